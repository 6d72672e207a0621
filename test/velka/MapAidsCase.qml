import QtQuick 2.15
import QtPositioning 5.15
import QtTest 1.15

import "qrc:/velka/RouteMath.js" as Geo

// The real root window and the helpers of the map aids' tests. The window
// here lets the test say when the plan synchronises, which otherwise only a
// vehicle transfer does.
TestCase {
    id: test

    when: windowShown

    property var app: null
    property var aids: null
    readonly property var origin: ({ latitude: 31.55788, longitude: 119.46315 })

    function at(east, north) {
        return Geo.offset(origin, east, north)
    }

    function errorOf(action) {
        try {
            action()
        } catch (error) {
            return error.message
        }
        return ""
    }

    function item(index) {
        return app.mission.visualItems.get(index)
    }

    function routeCount() {
        return app.mission.visualItems.count - 1
    }

    function distance(a, b) {
        return Geo.inverse(a, b).distance
    }

    function near(actual, expected, what, tolerance) {
        var gap = distance(actual, expected)
        verify(gap < (tolerance || 0.01), what + " is " + gap + " m off")
    }

    // A live coordinate read from a property follows the property.
    function plain(point) {
        return { latitude: point.latitude, longitude: point.longitude }
    }

    function screenOf(point) {
        return app.map.fromCoordinate(QtPositioning.coordinate(point.latitude, point.longitude), false)
    }

    function shifted(point, dx, dy) {
        return Qt.point(point.x + dx, point.y + dy)
    }

    // Three waypoints east of the origin, 100 m apart.
    function threeWaypoints() {
        app.appendPoints([at(0, 0), at(100, 0), at(200, 0)], false)
    }

    function initTestCase() {
        // The flag shadows the window's own, which follows the mission's transfer.
        app = Qt.createQmlObject("import \"qrc:/qml\"; MainRootWindow { property bool masterSyncInProgress: false }",
                                 test)
        verify(app)
        aids = app.aids
        verify(aids)
        aids.intersectionDelay = 100
    }

    function cleanupTestCase() {
        app.forceClose = true
        app.destroy()
    }

    function init() {
        aids.cancelAll()
        aids.clearAids()
        app.clearRoute()
        item(0).coordinate = QtPositioning.coordinate()
        app.setOrigin(at(0, -500))
        app.selectedIndex = -1
        app.undoHistory = []
        app.redoHistory = []
        app.map.zoomLevel = 16
        app.map.center = QtPositioning.coordinate(origin.latitude, origin.longitude)
        app.notify("")
    }
}
