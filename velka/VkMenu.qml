import QtQuick 2.15
import QtQuick.Controls 2.15

import "Theme.js" as Theme

Menu {
    implicitWidth: 292
    padding: 6
    overlap: 2
    font.family: Theme.textFont
    font.pixelSize: Theme.body
    font.weight: Font.Medium

    delegate: VkMenuItem {}

    background: Rectangle {
        implicitWidth: 292
        radius: 8
        color: Theme.surface
        border.width: 1
        border.color: Theme.edgeStrong
    }
}
