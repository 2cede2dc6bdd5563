import QtQuick
import Tobrix

Rectangle {
    implicitHeight: 1
    color: Theme.opacity(Theme.primary, 0.12)
}
