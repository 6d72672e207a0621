import QtQuick 2.15
import QtQuick.Controls 2.15

import "Theme.js" as Theme

MenuSeparator {
    topPadding: 6
    bottomPadding: 6
    leftPadding: 10
    rightPadding: 10

    contentItem: Rectangle {
        implicitWidth: 250
        implicitHeight: 1
        color: Theme.divider
    }
}
