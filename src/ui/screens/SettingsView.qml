pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// The settings: cards for privacy, the AI provider, engines, release channel, runs, the desktop
// (file managers' menus, the palette's shortcut), history and about. The
// AI values are read once when the screen is created; every edit is stored at once (the API key
// in the keyring). The engines are looked for again whenever the screen is shown or the window
// comes back to the front.
ScrollView {
    id: root
    objectName: "settingsView"
    readonly property SettingsModel settings: AppModel.settings
    contentWidth: availableWidth
    // The page's margins are part of what scrolls, so the last card does not end at the edge.
    contentHeight: page.height + 48
    clip: true

    Component.onCompleted: settings.load()
    Window.onActiveChanged: if (Window.active) settings.refreshEngines()
    // A control reached with Tab below the fold scrolls into sight.
    Window.onActiveFocusItemChanged: {
        const item = Window.activeFocusItem
        for (let p = item; p; p = p.parent) {
            if (p === page) {
                Ui.revealItem(item)
                return
            }
        }
    }

    // The labels in front of the AI and channel controls share one width.
    TextMetrics { id: widestLabel; font.pixelSize: Theme.fontSize(12); text: "Fournisseur" }
    readonly property real labelWidth: Math.ceil(widestLabel.advanceWidth) + Theme.space(4)

    // A card: its section title, then its rows in a column.
    component Card: Rectangle {
        id: card
        property string title
        property string symbol
        default property alias content: rows.data
        width: parent ? parent.width : 0
        implicitHeight: rows.implicitHeight + 2 * Theme.space(16)
        radius: 12
        color: Theme.opacity(Theme.primary, 0.04)
        Column {
            id: rows
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: Theme.space(16) }
            spacing: Theme.space(12)
            SectionHeader { title: card.title; systemImage: card.symbol; accent: Theme.brand }
        }
    }

    // A symbol in a colour beside a title and a detail line.
    component DetailRow: Row {
        id: detailRow
        property string symbol
        property color tint
        property string title
        property string detail
        spacing: Theme.space(10)
        Accessible.role: Accessible.StaticText
        Accessible.name: title + " : " + detail
        SymbolIcon { id: rowSymbol; name: detailRow.symbol; size: 16; color: detailRow.tint }
        Column {
            width: detailRow.width - rowSymbol.width - detailRow.spacing
            spacing: 2
            Text {
                width: parent.width
                text: detailRow.title
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSize(12)
                font.weight: Font.Medium
                color: Theme.primary
            }
            Text {
                objectName: "detail"
                width: parent.width
                text: detailRow.detail
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSize(11)
                color: Theme.secondary
            }
        }
    }

    // A short remark under a control.
    component Note: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontSize(10)
        color: Theme.tertiary
    }

    component FieldLabel: Text {
        font.pixelSize: Theme.fontSize(12)
        color: Theme.primary
        elide: Text.ElideRight
        Layout.alignment: Qt.AlignVCenter
    }

    // A text field that shows the keyboard focus with the window's ring.
    component SettingField: TextField {
        id: field
        property string label
        font.pixelSize: Theme.fontSize(12)
        selectByMouse: true
        Layout.fillWidth: true
        Accessible.name: label
        FocusRing { shown: field.activeFocus; cornerRadius: 4 }
    }

    component SettingMenu: ComboBox {
        id: menu
        property string label
        font.pixelSize: Theme.fontSize(12)
        // As wide as its longest choice, whatever the desktop's font.
        implicitContentWidthPolicy: ComboBox.WidestText
        Accessible.name: label
        FocusRing { shown: menu.visualFocus; cornerRadius: 4 }
    }

    Column {
        id: page
        objectName: "settingsPage"
        x: 24
        y: 24
        width: root.availableWidth - 48
        spacing: 20

        Card {
            objectName: "privacyCard"
            title: "Confidentialité"
            symbol: "lock.shield"
            DetailRow {
                width: parent.width
                symbol: "checkmark.seal.fill"
                tint: Theme.green
                title: "Local-first"
                detail: "Vos fichiers sont traités sur votre ordinateur par défaut. Aucun fichier n'est envoyé sans action explicite."
            }
            DetailRow {
                width: parent.width
                symbol: "hand.raised.fill"
                tint: Theme.green
                title: "Aucun entraînement"
                detail: "Vos fichiers ne servent jamais à entraîner de modèle."
            }
            DetailRow {
                width: parent.width
                symbol: "cloud"
                tint: Theme.blue
                title: "Cloud transparent"
                detail: "Les outils marqués Cloud / Hybride indiquent clairement quand un traitement distant est nécessaire."
            }
        }

        Card {
            id: aiCard
            objectName: "aiCard"
            title: "Intelligence artificielle"
            symbol: "sparkles"
            readonly property var providers: [
                { text: "Tobrix Cloud (recommandé)", value: "tobrix" },
                { text: "Ollama (local, gratuit)", value: "ollama" },
                { text: "Clé API perso", value: "openai" }
            ]
            readonly property string provider: root.settings.aiProvider

            RowLayout {
                width: parent.width
                spacing: Theme.space(10)
                FieldLabel { text: "Fournisseur"; Layout.preferredWidth: root.labelWidth }
                SettingMenu {
                    objectName: "providerMenu"
                    label: "Fournisseur"
                    Layout.minimumWidth: Theme.space(240)
                    model: aiCard.providers
                    textRole: "text"
                    currentIndex: aiCard.providers.findIndex(p => p.value === aiCard.provider)
                    onActivated: index => root.settings.aiProvider = aiCard.providers[index].value
                }
                Item { Layout.fillWidth: true }
            }

            Note {
                objectName: "tobrixNote"
                visible: aiCard.provider === "tobrix"
                text: "Rien à installer : l'IA tourne sur les serveurs de Tobrix."
            }

            Column {
                objectName: "ollamaSettings"
                visible: aiCard.provider === "ollama"
                width: parent.width
                spacing: Theme.space(8)
                RowLayout {
                    width: parent.width
                    spacing: Theme.space(10)
                    FieldLabel { text: "Modèle"; Layout.preferredWidth: root.labelWidth }
                    SettingField {
                        objectName: "ollamaModelField"
                        label: "Modèle Ollama"
                        text: root.settings.ollamaModel
                        placeholderText: root.settings.defaultOllamaModel
                        onTextEdited: root.settings.ollamaModel = text
                    }
                }
                Note {
                    objectName: "ollamaNote"
                    text: "Lancez Ollama (ollama serve) puis : ollama pull " + root.settings.ollamaModel
                }
            }

            Column {
                objectName: "cloudSettings"
                visible: aiCard.provider !== "tobrix" && aiCard.provider !== "ollama"
                width: parent.width
                spacing: Theme.space(8)
                RowLayout {
                    width: parent.width
                    spacing: Theme.space(10)
                    FieldLabel { text: "Base"; Layout.preferredWidth: root.labelWidth }
                    SettingField {
                        objectName: "cloudBaseField"
                        label: "Base"
                        text: root.settings.cloudBase
                        placeholderText: root.settings.defaultCloudBase
                        onTextEdited: root.settings.cloudBase = text
                    }
                }
                RowLayout {
                    width: parent.width
                    spacing: Theme.space(10)
                    FieldLabel { text: "Modèle"; Layout.preferredWidth: root.labelWidth }
                    SettingField {
                        objectName: "cloudModelField"
                        label: "Modèle"
                        text: root.settings.cloudModel
                        placeholderText: "gpt-4o-mini"
                        onTextEdited: root.settings.cloudModel = text
                    }
                }
                RowLayout {
                    width: parent.width
                    spacing: Theme.space(10)
                    FieldLabel { text: "Clé API"; Layout.preferredWidth: root.labelWidth }
                    SettingField {
                        objectName: "cloudKeyField"
                        label: "Clé API"
                        echoMode: TextInput.Password
                        // Not before the keyring has answered: its answer would replace the typing.
                        enabled: !root.settings.cloudKeyLoading
                        text: root.settings.cloudKey
                        placeholderText: root.settings.cloudKeyLoading ? "Lecture du trousseau…" : "sk-…"
                        onTextEdited: root.settings.cloudKey = text
                    }
                }
                Note {
                    objectName: "keyNote"
                    text: "La clé est stockée dans le trousseau du système."
                }
                Note {
                    objectName: "keyringWarning"
                    visible: root.settings.keyringUnavailable
                    color: Theme.orange
                    text: "Aucun trousseau n'a répondu : la clé n'est pas enregistrée."
                }
            }
        }

        Card {
            objectName: "enginesCard"
            title: "Moteurs"
            symbol: "cpu"
            DetailRow {
                objectName: "ffmpegRow"
                width: parent.width
                symbol: root.settings.ffmpegFound ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                tint: root.settings.ffmpegFound ? Theme.green : Theme.orange
                title: "FFmpeg (vidéo / audio)"
                detail: root.settings.ffmpegFound ? "Détecté — outils vidéo actifs."
                                                  : "Introuvable — installez-le : sudo apt install ffmpeg"
            }
            DetailRow {
                width: parent.width
                symbol: "checkmark.circle.fill"
                tint: Theme.green
                title: "Images · PDF · OCR · Dév"
                detail: "Bibliothèques intégrées (Qt, Poppler, Tesseract) — aucune installation requise."
            }
            // The speech model, and a menu to choose another; the row says whether its file is
            // here or will be downloaded at the first transcription.
            RowLayout {
                width: parent.width
                spacing: Theme.space(10)
                DetailRow {
                    objectName: "whisperRow"
                    Layout.fillWidth: true
                    symbol: root.settings.whisperModelPresent ? "checkmark.circle.fill" : "arrow.down.circle"
                    tint: root.settings.whisperModelPresent ? Theme.green : Theme.blue
                    title: "Transcription (Whisper)"
                    detail: root.settings.whisperStatus
                }
                SettingMenu {
                    objectName: "whisperMenu"
                    label: "Modèle de transcription"
                    Layout.alignment: Qt.AlignVCenter
                    model: root.settings.whisperModelLabels
                    currentIndex: root.settings.whisperModelIndex
                    // A name set by other means than this menu still shows.
                    displayText: currentIndex < 0 ? root.settings.whisperModel : currentText
                    onActivated: index => root.settings.whisperModel = root.settings.whisperModels[index]
                }
            }
            Note {
                text: "La transcription se fait entièrement sur votre ordinateur."
            }
        }

        Card {
            objectName: "channelCard"
            title: "Canal de mise à jour"
            symbol: "arrow.triangle.branch"
            RowLayout {
                width: parent.width
                spacing: Theme.space(10)
                FieldLabel { text: "Canal"; Layout.preferredWidth: root.labelWidth }
                SegmentedControl {
                    objectName: "channelControl"
                    Accessible.role: Accessible.Grouping
                    Accessible.name: "Canal"
                    choices: [
                        { text: "Stable", value: "stable" },
                        { text: "Beta", value: "beta" },
                        { text: "Expérimental", value: "experimental" }
                    ]
                    selected: root.settings.channel
                    onPicked: value => root.settings.setChannel(value)
                }
                Item { Layout.fillWidth: true }
            }
            Note {
                font.pixelSize: Theme.fontSize(11)
                text: "Stable = recommandé. Beta / Expérimental reçoivent les nouveaux outils en avance."
            }
        }

        Card {
            objectName: "runsCard"
            title: "Traitements"
            symbol: "list.bullet.rectangle"
            RowLayout {
                width: parent.width
                spacing: Theme.space(10)
                // Wider than the shared label column: its own width.
                FieldLabel { text: "Lourds à la fois" }
                SegmentedControl {
                    objectName: "heavyRunsControl"
                    Accessible.role: Accessible.Grouping
                    Accessible.name: "Traitements lourds à la fois"
                    choices: [
                        { text: "1", value: "1" },
                        { text: "2", value: "2" },
                        { text: "3", value: "3" },
                        { text: "4", value: "4" }
                    ]
                    selected: String(root.settings.heavyRunsAtOnce)
                    onPicked: value => root.settings.heavyRunsAtOnce = Number(value)
                }
                Item { Layout.fillWidth: true }
            }
            Note {
                font.pixelSize: Theme.fontSize(11)
                text: "Vidéo, transcription, détourage, OCR et agrandissement occupent toute la machine : les suivants attendent leur tour."
            }
        }

        Card {
            objectName: "desktopCard"
            title: "Partout sur le bureau"
            symbol: "folder"
            Note {
                font.pixelSize: Theme.fontSize(11)
                text: "Les outils dans le clic droit du gestionnaire de fichiers, sous « Tobrix », pour les fichiers qu'ils acceptent."
            }
            Repeater {
                model: root.settings.fileManagers
                delegate: CheckBox {
                    id: managerSwitch
                    required property string modelData
                    required property int index
                    objectName: "fileManager_" + modelData
                    text: root.settings.fileManagerLabels[index] ?? modelData
                    font.pixelSize: Theme.fontSize(12)
                    checked: root.settings.fileManagerStates[index] ?? false
                    onToggled: root.settings.setFileManagerIntegrated(modelData, checked)
                    Accessible.name: "Outils dans le menu de " + text
                    FocusRing { shown: managerSwitch.visualFocus; cornerRadius: 4 }
                }
            }
            Note {
                visible: root.settings.fileManagers.length === 0
                font.pixelSize: Theme.fontSize(11)
                text: "Aucun gestionnaire de fichiers reconnu (Dolphin, Fichiers, Nemo, Thunar). En ligne de commande : tobrix integrate --install --file-manager NOM."
            }
            Note {
                objectName: "fileManagerError"
                visible: root.settings.fileManagerError.length > 0
                font.pixelSize: Theme.fontSize(11)
                color: Theme.red
                text: root.settings.fileManagerError
            }
            DetailRow {
                objectName: "globalShortcutRow"
                width: parent.width
                symbol: "keyboard"
                tint: Theme.brand
                title: "Raccourci global de la palette"
                detail: root.settings.globalShortcutPortal
                    ? "Choisissez sa touche dans les réglages clavier du bureau (Tobrix, « Palette de commandes »)."
                    : "Ce bureau ne propose pas de raccourcis globaux aux applications : associez la commande « tobrix --palette » à une touche dans ses réglages clavier (raccourcis personnalisés)."
            }
        }

        Card {
            objectName: "historyCard"
            title: "Historique"
            symbol: "clock.arrow.circlepath"
            RowLayout {
                width: parent.width
                spacing: Theme.space(10)
                Text {
                    objectName: "historySummary"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: AppModel.runs.count + " exécution(s) · " + Ui.bytes(AppModel.runs.totalBytesSaved) + " gagnés"
                    font.pixelSize: Theme.fontSize(11)
                    color: Theme.secondary
                }
                Button {
                    id: clearHistory
                    objectName: "clearHistoryButton"
                    text: "Effacer l'historique"
                    font.pixelSize: Theme.fontSize(11)
                    padding: 4
                    leftPadding: 9
                    rightPadding: 9
                    Accessible.name: text
                    // No confirmation: the history is emptied at once.
                    onClicked: root.settings.clearHistory()
                    contentItem: Text {
                        text: clearHistory.text
                        font: clearHistory.font
                        color: Theme.red
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    FocusRing { shown: clearHistory.visualFocus; cornerRadius: 4 }
                }
            }
        }

        Card {
            objectName: "aboutCard"
            title: "À propos"
            symbol: "drop.fill"
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "TOBRIX — Drop it. Done."
                font.pixelSize: Theme.fontSize(13)
                font.weight: Font.Bold
                color: Theme.primary
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Une app. Des dizaines de micro-outils pour fichiers, audio, vidéo, PDF et IA."
                font.pixelSize: Theme.fontSize(12)
                color: Theme.secondary
            }
            Text {
                objectName: "aboutCounts"
                width: parent.width
                wrapMode: Text.Wrap
                text: root.settings.toolCount + " outils au catalogue · " + root.settings.readyToolCount + " déjà actifs."
                font.pixelSize: Theme.fontSize(11)
                color: Theme.tertiary
            }
        }

        Item { width: 1; height: 4 }
    }
}
