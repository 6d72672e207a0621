import QtQuick 2.15
import QtPositioning 5.15
import QtTest 1.15

import "qrc:/velka/RouteMath.js" as Geo

// The real root window and the helpers of the route planner's edit tests.
// Every case starts from an empty route without home and with both
// histories empty.
TestCase {
    property var app: null
    readonly property var origin: ({ latitude: 31.55788, longitude: 119.46315 })

    function at(east, north) {
        return Geo.offset(origin, east, north)
    }

    function points(count) {
        var result = []
        for (var i = 0; i < count; ++i) {
            result.push(at(50 * i, 0))
        }
        return result
    }

    function errorOf(action) {
        try {
            action()
        } catch (error) {
            return error.message
        }
        return ""
    }

    function routeCount() {
        return app.mission.visualItems.count - 1
    }

    function item(index) {
        return app.mission.visualItems.get(index)
    }

    function near(actual, expected, what) {
        verify(Geo.inverse(actual, expected).distance < 0.01, what + ": " + actual + " is not at " + JSON.stringify(expected))
    }

    function initTestCase() {
        var component = Qt.createComponent("qrc:/qml/MainRootWindow.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        verify(app)
    }

    function cleanupTestCase() {
        app.forceClose = true
        app.destroy()
    }

    function init() {
        app.clearRoute()
        item(0).coordinate = QtPositioning.coordinate()
        app.selectedIndex = -1
        app.undoHistory = []
        app.redoHistory = []
        compare(routeCount(), 0)
    }
}
