import QtQuick
import QtQuick.Controls
import Tobrix

// A modal sheet over the main window, shown while `shown` is true. Its content is built afresh
// each time it opens; every way of closing it (Escape, a close button) emits dismissed().
Popup {
    id: sheet
    property bool shown: false
    property real sheetWidth: 600
    property real sheetHeight: 440
    property bool escapeCloses: true
    default property Component content
    // What had the keyboard focus when the sheet opened (set by its owner): it gets it back,
    // visibly, when the sheet closes.
    property Item returnFocus: null
    // What screen readers call the sheet, a dialog.
    property string title
    property string description
    // Another modal panel is open over this sheet (the file chooser, the palette). Qt's overlay
    // hands the mouse wheel to whichever modal popup it ranks first, and it ranks an open sheet
    // above a panel opened over it: the panel's list would not scroll. The sheet stops being modal
    // meanwhile (the panel over it is, so nothing behind takes input) and keeps its dimming.
    property bool covered: false
    signal dismissed()

    parent: Overlay.overlay
    width: Math.min(sheetWidth, parent ? parent.width - 24 : sheetWidth)
    height: Math.min(sheetHeight, parent ? parent.height - 24 : sheetHeight)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    modal: !covered
    dim: true
    focus: true
    padding: 0
    closePolicy: escapeCloses ? Popup.CloseOnEscape : Popup.NoAutoClose

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: {
        dismissed()
        const target = returnFocus
        returnFocus = null
        // Once the closing is done; a sheet or dialog still open above the window keeps the focus.
        Qt.callLater(() => {
            if (!target || !target.visible)
                return
            const above = parent ? parent.children : []
            for (let i = 0; i < above.length; ++i)
                if (above[i].visible && above[i].objectName !== "sharedFocusRing")
                    return
            target.forceActiveFocus(Qt.TabFocusReason)
        })
    }

    // Files dragged over a modal sheet, or the dimmed window around it, reach nothing behind it;
    // drop areas inside the sheet still take them.
    component DropBlocker: DropArea {
        anchors.fill: parent
        onEntered: drag => {
            drag.accepted = true
            drag.action = Qt.IgnoreAction
        }
        onDropped: drop => { drop.accepted = false }
    }

    component Dimming: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.25)
        DropBlocker {}
    }
    Overlay.modal: Dimming {}
    Overlay.modeless: Dimming {}

    background: Item {
        DropBlocker {}
        SoftShadow {
            anchors.fill: parent
            cornerRadius: 12
            blur: 16
            offset: 6
            strength: 0.30
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.windowBackground
            border.width: 1
            border.color: Theme.opacity(Theme.primary, 0.12)
        }
    }

    // The popup's own content item holds these.
    Loader {
        objectName: "sheetContent"
        anchors.fill: parent
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        Accessible.description: sheet.description
        active: sheet.visible
        focus: true
        sourceComponent: sheet.content
    }
    // Menu shortcuts are held back by a modal sheet; these keep them working over it.
    Shortcut {
        sequence: "Ctrl+K"
        enabled: sheet.visible
        onActivated: AppModel.showCommandPalette = true
    }
    Shortcut {
        sequence: Ui.openShortcut
        enabled: sheet.visible
        onActivated: AppModel.importFilesPanel()
    }
}
