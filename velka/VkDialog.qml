import QtQuick 2.15
import QtQuick.Controls 2.15

import "Theme.js" as Theme

Dialog {
    background: Rectangle {
        radius: 8
        color: Theme.surface
        border.width: 1
        border.color: Theme.edgeStrong
    }
}
