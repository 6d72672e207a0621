import QtQuick 2.15
import QtQuick.Controls 2.15

import "Theme.js" as Theme

Button {
    id: control

    property bool active: false
    property bool round: false
    property color accent: Theme.active
    // Accepted so that callers can mark their main action; the look is the same.
    property bool prominent: false
    property bool danger: false
    property string iconName: ""

    implicitWidth: round ? 48 : Math.max(82, contentItem.implicitWidth + 28)
    implicitHeight: round ? 48 : 44
    padding: 0
    hoverEnabled: true
    font.family: Theme.textFont
    font.pixelSize: Theme.body
    font.weight: Font.DemiBold

    ToolTip.visible: hovered && ToolTip.text !== ""
    ToolTip.delay: 600
    Accessible.name: text !== "" ? text : ToolTip.text
    Accessible.description: active ? "已选中" : ""

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8

            Image {
                readonly property int side: control.round ? 26 : 24

                anchors.verticalCenter: parent.verticalCenter
                visible: control.iconName !== ""
                width: side
                height: side
                sourceSize.width: side * 2
                sourceSize.height: side * 2
                source: visible ? "qrc:/velka/icons/" + control.iconName + "-light.svg" : ""
                opacity: !control.enabled ? 0.45 : control.active || control.hovered ? 1 : 0.9
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: text !== ""
                height: 24
                verticalAlignment: Text.AlignVCenter
                text: control.text
                font: control.font
                color: !control.enabled ? Theme.disabled : control.danger ? Theme.danger : Theme.text
            }
        }
    }

    background: Rectangle {
        radius: control.round ? 8 : 6
        border.width: 1
        color: {
            if (!control.enabled) return Theme.canvas
            if (control.danger && (control.hovered || control.pressed)) return Theme.dangerSurface
            if (control.pressed) return Theme.pressed
            if (control.hovered) return Theme.hover
            if (control.active) return Theme.raised
            return Theme.surface
        }
        border.color: {
            if (!control.enabled) return Theme.divider
            if (control.danger && control.hovered) return Theme.danger
            if (control.visualFocus) return Theme.active
            if (control.hovered) return Theme.edgeStrong
            return Theme.edge
        }

        Behavior on color {
            ColorAnimation { duration: Theme.motion }
        }
        Behavior on border.color {
            ColorAnimation { duration: Theme.motion }
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height - 2
            width: Math.min(control.contentItem.implicitWidth, control.width - 16)
            height: 1
            visible: control.enabled && control.active
            color: control.accent
        }
    }
}
