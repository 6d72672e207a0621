import QtQuick 2.15

import "Theme.js" as Theme

// The title of a panel section.
VkText {
    font.pixelSize: Theme.section
    font.weight: Font.DemiBold
}
