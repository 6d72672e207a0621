import QtQuick 2.15

import "Theme.js" as Theme

Rectangle {
    id: panel

    property string title
    property string badge: ""
    default property alias content: body.data

    color: Theme.panel
    radius: 8
    border.width: 1
    border.color: Theme.edge
    clip: true

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 48

        VkText {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: panel.title
            font.pixelSize: Theme.section
            font.weight: Font.DemiBold
        }

        VkText {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: panel.badge
            color: Theme.subdued
            font.pixelSize: Theme.small
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            height: 1
            color: Theme.divider
        }
    }

    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
    }
}
