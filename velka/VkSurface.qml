import QtQuick 2.15

import "Theme.js" as Theme

Rectangle {
    color: Theme.panel
    radius: 8
    border.width: 1
    border.color: Theme.edge
}
