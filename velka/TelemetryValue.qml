import QtQuick 2.15

import "Theme.js" as Theme

// One column of the telemetry bar: label over value and unit, shrinking to
// fit the column.
Column {
    id: column

    property string label
    property string value
    property string unit
    // Kept free at both ends of the column: the compass and the next value
    // stand right beside it.
    readonly property real clearance: 6

    spacing: 2

    Text {
        width: column.width
        horizontalAlignment: Text.AlignHCenter
        text: column.label
        color: "white"
        font.family: Theme.textFont
        font.bold: true
        font.pixelSize: 20
        minimumPixelSize: 16
        fontSizeMode: Text.HorizontalFit
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4

        Text {
            id: valueText
            objectName: "telemetryValue"
            text: column.value
            color: "white"
            font.family: Theme.numberFont
            font.bold: true
            font.pixelSize: 32
            // Six characters still fit the narrowest column.
            minimumPixelSize: 14
            fontSizeMode: Text.HorizontalFit
            width: Math.min(implicitWidth, column.width - 2 * column.clearance - unitText.implicitWidth - 4)
        }

        Text {
            id: unitText
            anchors.baseline: valueText.baseline
            text: column.unit
            color: "white"
            font.family: Theme.textFont
            font.bold: true
            font.pixelSize: 18
        }
    }
}
