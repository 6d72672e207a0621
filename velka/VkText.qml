import QtQuick 2.15

import "Theme.js" as Theme

Text {
    id: label

    property bool numeric: false

    color: Theme.text
    font.pixelSize: Theme.body
    font.weight: Font.Normal
    // Chinese glyphs are missing from the number font; one of them switches
    // the whole text to the text font, so that its widths stay true.
    font.family: numeric && !/[\u4e00-\u9fff]/.test(text) ? Theme.numberFont : Theme.textFont
}
