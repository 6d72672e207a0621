import QtQuick 2.15
import QtLocation 5.15
import QtPositioning 5.15

import "Theme.js" as Theme

// The vehicle on the map: its trail, the line back to its home and its
// marker, turned by its heading.
MapItemGroup {
    id: group

    property var app

    readonly property var _vehicle: app.vehicle

    MapPolyline {
        id: trail
        objectName: "flightTrail"
        visible: group.app.showFlightTrail
        line.width: 2
        line.color: Theme.primary
        path: group.app.flightTrail

        // A whole new path for every point would convert the full trail each time.
        Connections {
            target: group.app
            function onFlightTrailExtended(point, dropped) {
                for (var i = 0; i < dropped; ++i) {
                    trail.removeCoordinate(0)
                }
                trail.addCoordinate(point)
            }
        }
    }

    MapPolyline {
        objectName: "returnLine"
        visible: group.app.showReturnLine && group.app.validPosition && group._vehicle !== null
                 && group._vehicle.homePosition.isValid
        line.width: 2
        line.color: Theme.warning
        path: visible ? [group._vehicle.coordinate, group._vehicle.homePosition] : []
    }

    MapQuickItem {
        objectName: "vehicleMarker"
        visible: group.app.validPosition
        coordinate: group._vehicle ? group._vehicle.coordinate : QtPositioning.coordinate()
        anchorPoint.x: arrow.width / 2
        anchorPoint.y: arrow.height / 2
        z: 3

        sourceItem: Text {
            id: arrow
            text: "▲"
            color: Theme.danger
            font.pixelSize: 38
            readonly property real _heading: group.app.vehicleValue("heading")
            rotation: group.app.connected && isFinite(_heading) ? _heading : 0
        }
    }
}
