import QtQuick 2.15
import QtLocation 5.15
import QtPositioning 5.15

import "Theme.js" as Theme

// The vehicle on the map: its trail, the line back to its home and its
// marker, turned by its heading.
MapItemGroup {
    id: group
    objectName: "flightTrail"

    property var app

    readonly property var _vehicle: app.vehicle

    // The trail is drawn as consecutive lines of at most trailChunkPoints
    // points, each starting where the one before ends: a line draws all its
    // points again on every change, so a new point and a dropped one redraw
    // only the last and the first line instead of the whole trail.
    readonly property int trailChunkPoints: 50
    // The trail's lines, oldest first.
    property var trailLines: []
    // The map the trail's lines are added to.
    property var map

    Component {
        id: trailLine

        MapPolyline {
            objectName: "flightTrailLine"
            visible: group.app.showFlightTrail
            line.width: 2
            line.color: Theme.primary
        }
    }

    function _addTrailLine(points) {
        var line = trailLine.createObject(group.map, { path: points })
        group.map.addMapItem(line)
        trailLines.push(line)
        return line
    }

    function _dropFirstTrailLine() {
        var line = trailLines.shift()
        group.map.removeMapItem(line)
        line.destroy()
    }

    function _redrawTrail() {
        while (trailLines.length > 0) {
            _dropFirstTrailLine()
        }
        var points = group.app.flightTrail
        for (var start = 0; start < points.length; start += trailChunkPoints) {
            // Each line after the first begins at the point the one before ended on.
            _addTrailLine(points.slice(Math.max(0, start - 1), start + trailChunkPoints))
        }
    }

    function _extendTrail(point, dropped) {
        for (var i = 0; i < dropped && trailLines.length > 0; ++i) {
            var first = trailLines[0]
            first.removeCoordinate(0)
            // Its one point left is where the next line begins.
            if (first.pathLength() <= 1 && trailLines.length > 1) {
                _dropFirstTrailLine()
            }
        }
        var last = trailLines.length > 0 ? trailLines[trailLines.length - 1] : null
        if (!last) {
            _addTrailLine([point])
        } else if (last.pathLength() < trailChunkPoints) {
            last.addCoordinate(point)
        } else {
            _addTrailLine([last.coordinateAt(last.pathLength() - 1), point])
        }
    }

    // A new array (a cleared or replaced trail) is drawn again from its
    // first point; a point added in place extends the last line.
    Connections {
        target: group.app
        function onFlightTrailChanged() {
            group._redrawTrail()
        }
        function onFlightTrailExtended(point, dropped) {
            group._extendTrail(point, dropped)
        }
    }

    Component.onCompleted: _redrawTrail()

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
