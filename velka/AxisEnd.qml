import QtQuick 2.15
import QtLocation 5.15
import QtPositioning 5.15

import "Theme.js" as Theme

// One end of the cross axes: an arrowhead pointing outwards and the letter
// of its direction, set off to the outside of the arm.
MapQuickItem {
    id: end

    property var aids
    property real bearing
    property string letter
    property color colour

    objectName: "axisEnd" + letter
    visible: aids.axesOrigin !== null
    coordinate: visible ? aids.axesPoint(bearing) : QtPositioning.coordinate()
    anchorPoint.x: 20
    anchorPoint.y: 20

    sourceItem: Item {
        width: 40
        height: 40

        Text {
            anchors.centerIn: parent
            text: "▲"
            rotation: end.bearing
            color: end.colour
            font.pixelSize: 24
        }

        Rectangle {
            x: end.letter === "E" ? 32 : end.letter === "W" ? -18 : 7
            y: end.letter === "S" ? 34 : end.letter === "N" ? -22 : 7
            width: 26
            height: 26
            radius: 4
            color: "#e6101c2a"

            Text {
                anchors.centerIn: parent
                text: end.letter
                color: "white"
                font.family: Theme.textFont
                font.pixelSize: 18
            }
        }
    }
}
