import QtQuick 2.15
import QtQuick.Controls 2.15

import "Theme.js" as Theme

MenuItem {
    id: control

    property bool destructive: false

    readonly property bool _lit: enabled && highlighted

    implicitWidth: 280
    implicitHeight: 46
    leftPadding: 16
    rightPadding: 30
    hoverEnabled: true
    font.family: Theme.textFont
    font.pixelSize: Theme.body
    font.weight: Font.Medium

    contentItem: Text {
        text: control.text
        font: control.font
        color: !control.enabled ? Theme.disabled : control.destructive ? Theme.danger : Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    arrow: Text {
        x: control.width - width - 12
        anchors.verticalCenter: parent.verticalCenter
        visible: control.subMenu !== null
        text: "›"
        font.pixelSize: 27
        font.bold: true
        color: control.enabled ? Theme.muted : Theme.disabled
    }

    background: Rectangle {
        radius: 5
        border.width: control._lit ? 1 : 0
        border.color: control.destructive ? Theme.danger : Theme.edgeStrong
        color: !control._lit ? "transparent" : control.destructive ? Theme.dangerSurface : Theme.activeSurface

        Behavior on color {
            ColorAnimation { duration: Theme.motion }
        }
    }
}
