pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tobrix

// The maker's what's-new feed, filtered by kind, under the maker's banner when there is one; the
// time of the last sync when nothing shows, and a button that syncs at once.
ScrollView {
    id: root
    objectName: "whatsNewView"
    contentWidth: availableWidth
    clip: true

    WhatsNewFeed {
        id: feed
        app: AppModel
    }

    Column {
        id: page
        x: 24
        y: 24
        // Left-aligned; on a wide window the rows stop at a width that still reads as a list.
        width: Math.min(root.availableWidth - 48, Theme.space(880))
        spacing: 16

        SegmentedControl {
            objectName: "whatsNewFilter"
            choices: feed.filters
            selected: feed.filter
            onPicked: value => feed.filter = String(value)
        }

        Rectangle {
            objectName: "whatsNewBanner"
            visible: feed.hasBanner
            width: page.width
            height: bannerRow.implicitHeight + 24
            radius: 10
            color: Theme.opacity(Theme.brand, 0.10)
            Accessible.role: Accessible.StaticText
            Accessible.name: feed.bannerText

            Row {
                id: bannerRow
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                SymbolIcon {
                    id: megaphone
                    name: "megaphone.fill"
                    size: 14
                    color: Theme.brand
                }
                Text {
                    objectName: "bannerText"
                    width: bannerRow.width - megaphone.width - bannerRow.spacing
                    text: feed.bannerText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontSize(12)
                    color: Theme.primary
                }
            }
        }

        Column {
            objectName: "emptyState"
            visible: feed.count === 0
            width: page.width
            topPadding: 50
            bottomPadding: 24
            spacing: 10
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "sparkles"
                size: 44
                color: Theme.tertiary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Aucune nouveauté"
                font.pixelSize: Theme.fontSize(20)
                font.weight: Font.Bold
                color: Theme.primary
            }
            Text {
                objectName: "emptyDescription"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, Theme.space(440))
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: "Le catalogue se met à jour automatiquement (toutes les 24 h).\nDernière synchro : " + feed.syncLabel
                font.pixelSize: Theme.fontSize(13)
                color: Theme.secondary
            }
        }

        Repeater {
            model: feed
            delegate: Rectangle {
                id: row
                required property string title
                required property string detail
                required property string date
                required property string badgeText
                required property string badgeTint
                readonly property color tint: Ui.systemColor(badgeTint, Theme.dark)

                objectName: "whatsNewRow"
                width: page.width
                height: Math.max(badge.implicitHeight, texts.implicitHeight) + 24
                radius: 12
                color: Theme.opacity(Theme.primary, 0.04)
                Accessible.role: Accessible.ListItem
                Accessible.name: badgeText + ", " + title + ", " + detail + ", " + date

                PillBadge {
                    id: badge
                    objectName: "whatsNewBadge"
                    x: 12
                    y: 12
                    text: row.badgeText
                    tint: row.tint
                    surface: Theme.windowBackground
                }
                Column {
                    id: texts
                    x: badge.x + badge.width + 10
                    y: 12
                    width: row.width - x - 12
                    spacing: 2
                    Text {
                        objectName: "whatsNewTitle"
                        width: parent.width
                        text: row.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontSize(13)
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                    Text {
                        width: parent.width
                        text: row.detail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontSize(11)
                        color: Theme.secondary
                    }
                    Text {
                        width: parent.width
                        text: row.date
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontSize(10)
                        color: Theme.tertiary
                    }
                }
            }
        }

        DetailButton {
            id: syncButton
            objectName: "syncButton"
            text: "Synchroniser maintenant"
            symbol: "arrow.clockwise"
            Accessible.name: text
            onClicked: feed.syncNow()
            onActiveFocusChanged: if (activeFocus) Ui.revealItem(syncButton)
            FocusRing { shown: syncButton.visualFocus; cornerRadius: 4 }
        }

        Item { width: 1; height: 8 }
    }
}
