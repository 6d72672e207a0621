import QtQuick 2.15
import QtQuick.Controls 2.15

import "Theme.js" as Theme

ComboBox {
    id: control

    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 40
        radius: 5
        border.width: 1
        color: !control.enabled ? Theme.canvas : control.pressed ? Theme.pressed : control.hovered ? Theme.hover : Theme.inset
        border.color: control.visualFocus ? Theme.active : control.hovered ? Theme.edgeStrong : Theme.edge

        Behavior on color {
            ColorAnimation { duration: Theme.motion }
        }
        Behavior on border.color {
            ColorAnimation { duration: Theme.motion }
        }
    }
}
