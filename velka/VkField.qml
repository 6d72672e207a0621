import QtQuick 2.15
import QtQuick.Controls 2.15

import "Theme.js" as Theme

TextField {
    id: control

    implicitHeight: 44
    color: Theme.text
    placeholderTextColor: Theme.subdued
    selectByMouse: true
    selectionColor: Theme.primaryPressed
    selectedTextColor: Theme.text
    font.family: Theme.textFont
    font.pixelSize: Theme.body
    font.weight: Font.Normal
    horizontalAlignment: TextInput.AlignHCenter

    background: Rectangle {
        radius: 5
        border.width: 1
        color: control.enabled ? Theme.inset : Theme.canvas
        border.color: control.activeFocus ? Theme.active : control.hovered ? Theme.edgeStrong : Theme.edge

        Behavior on border.color {
            ColorAnimation { duration: Theme.motion }
        }
    }
}
