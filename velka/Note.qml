import QtQuick 2.15

import "Theme.js" as Theme

// A muted explanation under a panel's fields, wrapped to the panel's width.
VkText {
    width: parent ? parent.width : implicitWidth
    color: Theme.muted
    wrapMode: Text.Wrap
}
