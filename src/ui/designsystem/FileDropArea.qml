import QtQuick
import Tobrix

// Drop target for files only: a drag that carries no local file URL (text, an image from a web
// page) is refused; the files of a drop are handed over once, in drop order.
DropArea {
    id: root
    property bool targeted: false
    signal filesDropped(var urls)

    keys: ["text/uri-list"]

    onEntered: drag => {
        const ok = drag.hasUrls && Ui.fileUrls(drag.urls).length > 0
        drag.accepted = ok
        root.targeted = ok
    }
    onExited: root.targeted = false
    onDropped: drop => {
        root.targeted = false
        const urls = Ui.fileUrls(drop.urls)
        if (urls.length === 0) {
            drop.accepted = false
            return
        }
        drop.acceptProposedAction()
        root.filesDropped(urls)
    }
}
