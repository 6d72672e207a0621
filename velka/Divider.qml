import QtQuick 2.15

import "Theme.js" as Theme

// The line between two groups of a panel.
Rectangle {
    width: parent ? parent.width : 0
    height: 1
    color: Theme.divider
}
