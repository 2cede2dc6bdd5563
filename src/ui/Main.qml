import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// The one main window: the sidebar, the screen of the selected place under a toolbar, and the
// three sheets tied to the model (command palette, suggestions, tool detail).
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1180
    height: 780
    minimumWidth: 940
    minimumHeight: 620
    // Never larger than the screen, even at 144 dpi or with a large font.
    Component.onCompleted: Ui.fitToScreen(window)
    visible: true
    title: "Tobrix"
    color: Theme.windowBackground

    // The controls (buttons, fields, menus) take the desktop's palette too, also when it changes
    // while the application runs.
    palette.window: Theme.palette.window
    palette.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.alternateBase: Theme.palette.alternateBase
    palette.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.buttonText: Theme.palette.buttonText
    palette.light: Theme.palette.light
    palette.midlight: Theme.palette.midlight
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.shadow: Theme.palette.shadow
    palette.highlight: Theme.brand
    palette.highlightedText: "white"
    palette.placeholderText: Theme.tertiary

    function openPalette() { AppModel.showCommandPalette = true }
    function importFiles() { AppModel.importFilesPanel() }
    // The desktop's chooser when the session has one, else the built-in panel.
    function choose(folders) {
        const title = folders ? "Importer un dossier" : "Importer des fichiers"
        const filters = AppModel.importFilters()
        importDialog.foldersOnly = folders
        importDialog.filters = filters
        importDialog.returnFocus = window.activeFocusItem
        if (!fileChooser.open(folders, title, AppModel.importFolder, folders ? [] : filters, window))
            importDialog.open()
    }

    // A menu entry that shows its action's shortcut at the right, as desktop menus do.
    // A menu entry that shows its action's shortcut at the right, as desktop menus do.
    component ShortcutMenuItem: MenuItem {
        id: entry
        readonly property string keys: entry.action && entry.action.shortcut ? Ui.shortcutText(String(entry.action.shortcut)) : ""
        objectName: entry.action ? entry.action.objectName + "Item" : ""
        implicitWidth: Math.max(Theme.space(220), implicitContentWidth + leftPadding + rightPadding)
        Accessible.name: entry.keys ? entry.text + ", " + entry.keys : entry.text
        // No ids inside: the content item is deferred.
        contentItem: RowLayout {
            spacing: Theme.space(32)
            Text {
                Layout.fillWidth: true
                text: entry.text.replace("&", "")
                font: entry.font
                color: entry.highlighted ? entry.palette.highlightedText : entry.palette.windowText
            }
            Text {
                objectName: "shortcutText"
                text: entry.keys
                font: entry.font
                color: entry.highlighted ? entry.palette.highlightedText : Theme.secondary
            }
        }
    }

    menuBar: MenuBar {
        objectName: "menuBar"
        // Screen readers say the title without its mnemonic marker ("Fichier", not "&Fichier").
        delegate: MenuBarItem {
            objectName: "menuBarItem"
            Accessible.name: text.replace("&", "")
        }
        Menu {
            title: "&Fichier"
            delegate: ShortcutMenuItem {}
            Action {
                objectName: "paletteAction"
                text: "Recherche rapide…"
                shortcut: "Ctrl+K"
                onTriggered: window.openPalette()
            }
            Action {
                objectName: "importAction"
                text: "Importer des fichiers…"
                shortcut: Ui.openShortcut
                onTriggered: window.importFiles()
            }
            Action {
                objectName: "importFolderAction"
                text: "Importer un dossier…"
                onTriggered: AppModel.importFolderPanel()
            }
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: "Quitter"
                shortcut: Ui.quitShortcut
                onTriggered: Qt.quit()
            }
        }
        Menu {
            title: "&Aide"
            delegate: ShortcutMenuItem {}
            Action {
                objectName: "aboutAction"
                text: "À propos de Tobrix"
                onTriggered: aboutDialog.open()
            }
        }
    }

    Dialog {
        id: aboutDialog
        objectName: "aboutDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "À propos de Tobrix"
        // Qt's own standard buttons would say "Close": the button is French here.
        footer: Item {
            implicitHeight: aboutClose.implicitHeight + Theme.space(24)
            Button {
                id: aboutClose
                objectName: "aboutClose"
                anchors { right: parent.right; rightMargin: Theme.space(12); verticalCenter: parent.verticalCenter }
                text: "Fermer"
                onClicked: aboutDialog.close()
            }
        }
        Column {
            spacing: Theme.space(8)
            Row {
                spacing: Theme.space(8)
                SymbolIcon { name: "drop.fill"; size: 28; color: Theme.brand; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: "TOBRIX"
                    font.pixelSize: Theme.fontSize(20)
                    font.weight: Font.Black
                    color: Theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Text {
                objectName: "aboutVersion"
                text: "Version " + Ui.version
                font.pixelSize: Theme.fontSize(13)
                color: Theme.secondary
            }
            Text {
                width: Theme.space(340)
                wrapMode: Text.WordWrap
                text: "Déposez un fichier, Tobrix propose les bons outils. Les traitements se font sur votre ordinateur dès que possible."
                font.pixelSize: Theme.fontSize(13)
                color: Theme.primary
            }
        }
    }

    Connections {
        target: AppModel
        function onImportFilesRequested() { window.choose(false) }
        function onImportFolderRequested() { window.choose(true) }
    }
    FileChooser {
        id: fileChooser
        onChosen: urls => AppModel.importChosen(urls)
        onFailed: importDialog.open()
    }

    // Short messages of the desktop's file services ("no application opens this file").
    Connections {
        target: Ui
        function onOpenFailed(message) { notice.show(message) }
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        Sidebar {
            objectName: "sidebar"
            id: sidebar
            // Wider with a larger desktop font, so the places' names still show whole; in a narrow
            // window (a large font on a small screen) no wider than those names need, so the
            // tools keep the room.
            SplitView.minimumWidth: Math.min(Theme.space(210), sidebar.neededWidth)
            SplitView.preferredWidth: Math.min(Theme.space(230), Math.max(sidebar.neededWidth, Math.round(window.width * 0.24)))
            SplitView.maximumWidth: Theme.space(280)
        }

        Item {
            SplitView.fillWidth: true

            Toolbar {
                id: toolbar
                anchors { left: parent.left; right: parent.right; top: parent.top }
                title: Ui.placeTitle(AppModel.selectionKey)
                onSearch: window.openPalette()
                onImportFiles: window.importFiles()
                onShowRuns: {
                    AppModel.dismissTool()
                    AppModel.selectionKey = "runs"
                }
            }

            Loader {
                id: detail
                objectName: "detailLoader"
                anchors { left: parent.left; right: parent.right; top: toolbar.bottom; bottom: parent.bottom }
                readonly property string key: AppModel.selectionKey
                sourceComponent: key.startsWith("category:") ? categoryScreen
                               : key === "favorites" ? favoritesScreen
                               : key === "recent" ? recentScreen
                               : key === "whatsNew" ? whatsNewScreen
                               : key === "requestTool" ? requestToolScreen
                               : key === "settings" ? settingsScreen
                               : key === "runs" ? runsScreen
                               : key === "recipes" ? recipesScreen
                               : key === "watch" ? watchScreen
                               : homeScreen
            }
        }
    }

    Component { id: homeScreen; HomeView {} }
    Component { id: settingsScreen; SettingsView {} }
    Component { id: categoryScreen; CategoryView { categoryId: AppModel.selectionKey.substring(9) } }
    Component {
        id: favoritesScreen
        CollectionView {
            title: "Favoris"
            systemImage: "star.fill"
            tools: AppModel.favoriteTools
            emptyText: "Ajoutez des outils en favoris avec l'étoile."
        }
    }
    Component {
        id: recentScreen
        CollectionView {
            title: "Récents"
            systemImage: "clock"
            tools: AppModel.recentTools
            emptyText: "Vos derniers outils utilisés apparaîtront ici."
        }
    }
    Component { id: whatsNewScreen; WhatsNewView {} }
    Component { id: runsScreen; RunsView {} }
    Component { id: recipesScreen; RecipesView {} }
    Component { id: watchScreen; WatchFoldersView {} }
    Component { id: requestToolScreen; RequestToolView {} }

    // Sheets, each shown while its flag or value is set; any way of closing resets it.
    Sheet {
        id: paletteSheet
        objectName: "paletteSheet"
        title: "Recherche rapide"
        onAboutToShow: returnFocus = window.activeFocusItem
        shown: AppModel.showCommandPalette
        sheetWidth: 600
        sheetHeight: 440
        covered: importDialog.visible
        onDismissed: AppModel.showCommandPalette = false
        CommandPalette { onCloseRequested: AppModel.showCommandPalette = false }
    }
    Sheet {
        id: suggestionsSheet
        objectName: "suggestionsSheet"
        title: "Outils pour les fichiers déposés"
        onAboutToShow: returnFocus = window.activeFocusItem
        shown: AppModel.showSuggestions
        sheetWidth: 720
        sheetHeight: 560
        covered: importDialog.visible || paletteSheet.visible
        onDismissed: AppModel.showSuggestions = false
        SuggestionsView { onCloseRequested: AppModel.showSuggestions = false }
    }
    Sheet {
        id: toolSheet
        objectName: "toolSheet"
        title: AppModel.session.name
        description: AppModel.session.summary
        onAboutToShow: returnFocus = window.activeFocusItem
        shown: AppModel.session.isOpen
        // While a run goes, Escape cancels it (see the footer) instead of closing the sheet.
        escapeCloses: !AppModel.session.running
        sheetWidth: 640
        sheetHeight: 620
        covered: importDialog.visible || paletteSheet.visible || aboutDialog.visible
        onDismissed: AppModel.session.dismiss()
        ToolDetailView { onCloseRequested: AppModel.session.dismiss() }
    }

    ImportDialog { id: importDialog }

    // The keyboard focus of the controls that draw no ring of their own (Qt's plain buttons, menus
    // and check boxes draw a faint 1-pixel frame): the same 2-pixel ring as the others, above
    // everything, following the control while it moves (a scrolled page).
    FocusRing {
        id: sharedFocusRing
        objectName: "sharedFocusRing"
        readonly property Item target: window.activeFocusItem
        function ownsRing(item, depth) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === "focusRing" || (depth > 0 && ownsRing(child, depth - 1)))
                    return true
            }
            return false
        }
        function place() {
            if (!target || !parent)
                return
            const at = target.mapToItem(parent, 0, 0)
            x = at.x - 3
            y = at.y - 3
            width = target.width + 6
            height = target.height + 6
        }
        parent: Overlay.overlay
        anchors.fill: undefined
        anchors.margins: 0
        cornerRadius: 4
        z: 1000
        // Controls have visualFocus (a keyboard focus), other items do not.
        function keyboardFocus(item) { return !!item && item.visualFocus === true }
        shown: keyboardFocus(target) && target.visible && !ownsRing(target, 2)
        onShownChanged: place()
        onTargetChanged: place()
        Connections {
            target: window
            enabled: sharedFocusRing.shown
            function onFrameSwapped() { sharedFocusRing.place() }
        }
    }

    Popup {
        id: notice
        objectName: "notice"
        property string message
        function show(text) {
            message = text
            open()
            noticeTimer.restart()
        }
        parent: Overlay.overlay
        x: Math.round((window.width - width) / 2)
        y: window.height - height - 28
        padding: 12
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: 10
            color: Theme.dark ? "#2c2c2e" : "#1d1d1f"
        }
        contentItem: Text {
            objectName: "noticeText"
            text: notice.message
            color: "white"
            font.pixelSize: 12
        }
        Timer { id: noticeTimer; interval: 3500; onTriggered: notice.close() }
    }
}
