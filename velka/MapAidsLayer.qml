import QtQuick 2.15
import QtLocation 5.15
import QtPositioning 5.15

import "Theme.js" as Theme

// What the map's aids draw: the measuring line, the cross axes with their
// ends, labels and delete button, the drag ghosts and the crossing marker.
// The real markers stay where they are until a drag is released.
MapItemGroup {
    id: layer

    property var aids
    // Read by the verification mode's input report.
    property alias deleteAxesButton: deleteAxesButton
    property alias crossingMarker: crossingMarker

    readonly property var _pointState: aids.pointDragState
    readonly property var _homeState: aids.homeDragState

    function _coordinate(point) {
        return point ? QtPositioning.coordinate(point.latitude, point.longitude) : QtPositioning.coordinate()
    }

    MapPolyline {
        objectName: "measureLine"
        line.width: 2
        line.color: Theme.warning
        path: layer.aids.measurePath.map(layer._coordinate)
    }

    MapPolyline {
        objectName: "northSouthAxis"
        visible: layer.aids.axesOrigin !== null
        line.width: 3
        line.color: Theme.primary
        path: visible ? [layer.aids.axesPoint(180), layer.aids.axesPoint(0)] : []
    }

    MapPolyline {
        objectName: "eastWestAxis"
        visible: layer.aids.axesOrigin !== null
        line.width: 3
        line.color: Theme.warning
        path: visible ? [layer.aids.axesPoint(270), layer.aids.axesPoint(90)] : []
    }

    AxisEnd { aids: layer.aids; bearing: 0; letter: "N"; colour: Theme.primary }
    AxisEnd { aids: layer.aids; bearing: 90; letter: "E"; colour: Theme.warning }
    AxisEnd { aids: layer.aids; bearing: 180; letter: "S"; colour: Theme.primary }
    AxisEnd { aids: layer.aids; bearing: 270; letter: "W"; colour: Theme.warning }

    MapQuickItem {
        objectName: "deleteAxesButton"
        visible: layer.aids.axesOrigin !== null
        coordinate: layer._coordinate(layer.aids.axesOrigin)
        anchorPoint.x: -18
        anchorPoint.y: -18

        sourceItem: VkButton {
            id: deleteAxesButton
            text: "删除坐标轴"
            onClicked: layer.aids.deleteAxes()
        }
    }

    MapQuickItem {
        objectName: "waypointGhost"
        visible: layer._pointState !== null && layer._pointState.moved
        coordinate: layer._coordinate(layer._pointState ? layer._pointState.target : null)
        anchorPoint.x: 17
        anchorPoint.y: 17

        sourceItem: Rectangle {
            width: 34
            height: 34
            radius: 17
            color: "#884bd8c5"
            border.width: 2
            border.color: "white"

            Text {
                anchors.centerIn: parent
                text: layer._pointState ? layer._pointState.index : ""
                color: "white"
                font.family: Theme.textFont
                font.pixelSize: 14
                font.bold: true
            }
        }
    }

    MapQuickItem {
        objectName: "homeGhost"
        visible: layer._homeState !== null && layer._homeState.moved
        coordinate: layer._coordinate(layer._homeState ? layer._homeState.target : null)
        anchorPoint.x: 19
        anchorPoint.y: 19

        sourceItem: Rectangle {
            width: 38
            height: 38
            radius: 19
            color: "#88269ee6"
            border.width: 2
            border.color: "white"

            Text {
                anchors.centerIn: parent
                text: "H"
                color: "white"
                font.family: Theme.textFont
                font.pixelSize: 24
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.bottom
                anchors.topMargin: 4
                text: layer._homeState ? layer.aids.homeDragDistance(layer._homeState).toFixed(1) + " m" : ""
                color: "white"
                style: Text.Outline
                styleColor: "black"
                font.family: Theme.textFont
                font.pixelSize: 17
            }
        }
    }

    MapQuickItem {
        id: crossingMarker
        objectName: "crossingMarker"
        visible: layer.aids.intersectionPreview !== null && !layer.aids.measureMode && !layer.aids.routeDragEnabled
        coordinate: layer._coordinate(layer.aids.intersectionPreview)
        anchorPoint.x: 17
        anchorPoint.y: 17
        z: 3

        sourceItem: Rectangle {
            width: 34
            height: 34
            radius: 17
            color: Theme.active
            border.width: 2
            border.color: "white"

            Text {
                anchors.centerIn: parent
                text: "+"
                color: "#102824"
                font.family: Theme.textFont
                font.pixelSize: 26
            }

            Text {
                anchors.left: parent.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "交点加点"
                color: "white"
                style: Text.Outline
                styleColor: "black"
                font.family: Theme.textFont
                font.pixelSize: Theme.body
            }

            MouseArea {
                anchors.fill: parent
                onClicked: layer.aids.clickIntersection()
            }
        }
    }
}
