pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tobrix

// The built-in open panel, for a desktop without a file chooser portal: several files and folders
// can be picked together (Ctrl+click adds to the choice); "Ouvrir" hands them to the model,
// "Annuler" changes nothing. With `foldersOnly` it lists folders alone, to pick one.
Popup {
    id: dialog
    objectName: "importDialog"
    property bool foldersOnly: false
    property string folder: AppModel.importFolder
    // Listed as the panel opens (see show()), never while the window starts.
    property var entries: []
    property var chosen: ({})
    readonly property int chosenCount: Object.keys(chosen).length

    parent: Overlay.overlay
    width: Math.min(640, parent ? parent.width - 24 : 640)
    height: Math.min(480, parent ? parent.height - 24 : 480)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    function listed(path) {
        const all = Ui.folderEntries(path)
        if (!foldersOnly)
            return all
        const folders = []
        for (let i = 0; i < all.length; ++i)
            if (all[i].isDir)
                folders.push(all[i])
        return folders
    }
    function show(path) {
        folder = path
        entries = listed(path)
        chosen = ({})
        list.currentIndex = entries.length > 0 ? 0 : -1
    }
    function toggle(index, add) {
        const e = entries[index]
        const next = add ? Object.assign({}, chosen) : ({})
        if (add && next[e.path] !== undefined)
            delete next[e.path]
        else
            next[e.path] = e.url
        chosen = next
        list.currentIndex = index
    }
    function accept() {
        const urls = []
        for (let i = 0; i < entries.length; ++i)
            if (chosen[entries[i].path] !== undefined)
                urls.push(entries[i].url)
        if (urls.length === 0)
            return
        close()
        AppModel.importChosen(urls)
    }
    onAboutToShow: show(AppModel.importFolder)

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.25) }
    background: Rectangle {
        radius: 12
        color: Theme.windowBackground
        border.width: 1
        border.color: Theme.opacity(Theme.primary, 0.12)
    }

    // The popup's own content item holds these.
    Text {
        id: heading
        anchors { left: parent.left; top: parent.top; margins: 18 }
        text: dialog.foldersOnly ? "Importer un dossier" : "Importer des fichiers"
        font.pixelSize: 17
        font.weight: Font.Bold
        color: Theme.primary
    }
    Row {
        id: pathRow
        anchors { left: parent.left; right: parent.right; top: heading.bottom; margins: 18; topMargin: 10 }
        spacing: 8
        ToolButton {
            objectName: "parentFolderButton"
            width: 30
            height: 28
            ToolTip.text: "Dossier parent"
            ToolTip.visible: hovered
            onClicked: dialog.show(Ui.parentFolder(dialog.folder))
            contentItem: SymbolIcon { name: "arrow.up"; size: 16; color: Theme.primary }
        }
        ToolButton {
            width: 30
            height: 28
            ToolTip.text: "Dossier personnel"
            ToolTip.visible: hovered
            onClicked: dialog.show(Ui.homeFolder())
            contentItem: SymbolIcon { name: "house"; size: 16; color: Theme.primary }
        }
        Text {
            width: pathRow.width - 76
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.folder
            font.pixelSize: 12
            color: Theme.secondary
            elide: Text.ElideLeft
        }
    }
    Rectangle {
        id: frame
        anchors { left: parent.left; right: parent.right; top: pathRow.bottom; bottom: buttons.top; margins: 18; topMargin: 10; bottomMargin: 12 }
        radius: 8
        color: Theme.opacity(Theme.primary, 0.03)
        border.width: 1
        border.color: Theme.opacity(Theme.primary, 0.10)
        ListView {
            id: list
            objectName: "importList"
            anchors { fill: parent; margins: 4 }
            clip: true
            focus: true
            model: dialog.entries
            keyNavigationEnabled: true
            ScrollBar.vertical: ScrollBar {}
            Keys.onReturnPressed: {
                if (dialog.chosenCount > 0)
                    dialog.accept()
                else if (currentIndex >= 0 && dialog.entries[currentIndex].isDir)
                    dialog.show(dialog.entries[currentIndex].path)
            }
            Keys.onSpacePressed: if (currentIndex >= 0) dialog.toggle(currentIndex, true)
            delegate: Rectangle {
                id: entry
                required property var modelData
                required property int index
                readonly property bool isChosen: dialog.chosen[modelData.path] !== undefined
                width: ListView.view.width
                height: 28
                radius: 6
                color: isChosen ? Theme.opacity(Theme.brand, 0.22)
                     : ListView.isCurrentItem && list.activeFocus ? Theme.opacity(Theme.primary, 0.06) : "transparent"
                SymbolIcon {
                    id: icon
                    anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                    width: 20
                    name: entry.modelData.isDir ? "folder" : "doc"
                    size: 16
                    color: entry.modelData.isDir ? Theme.brand : Theme.secondary
                }
                Text {
                    anchors { left: icon.right; leftMargin: 8; right: sizeText.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    text: entry.modelData.name
                    font.pixelSize: 12
                    color: Theme.primary
                    elide: Text.ElideMiddle
                }
                Text {
                    id: sizeText
                    anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                    text: entry.modelData.isDir ? "" : Ui.bytes(entry.modelData.byteSize)
                    font.pixelSize: 11
                    color: Theme.secondary
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: mouse => dialog.toggle(entry.index, !dialog.foldersOnly
                                                      && (mouse.modifiers & (Qt.ControlModifier | Qt.ShiftModifier)))
                    onDoubleClicked: {
                        if (entry.modelData.isDir)
                            dialog.show(entry.modelData.path)
                        else
                            dialog.accept()
                    }
                }
            }
        }
    }
    Row {
        id: buttons
        anchors { right: parent.right; bottom: parent.bottom; margins: 16 }
        spacing: 10
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: dialog.chosenCount > 0
            text: dialog.chosenCount + " élément(s) choisi(s)"
            font.pixelSize: 11
            color: Theme.secondary
        }
        Button {
            objectName: "importCancel"
            text: "Annuler"
            onClicked: dialog.close()
        }
        BrandButton {
            objectName: "importOpen"
            anchors.verticalCenter: parent.verticalCenter
            text: "Ouvrir"
            minimumWidth: 80
            enabled: dialog.chosenCount > 0
            onClicked: dialog.accept()
        }
    }
}
