import QtQuick 2.15
import QtTest 1.15

import "qrc:/velka/RouteMath.js" as Geo

// Drags of the home on the map of the real root window, which move the
// route with it, and their refusals.
MapAidsCase {
    name: "MapHomeDragTest"

    function test_homeDragMovesHomeRouteAndOrigin() {
        threeWaypoints()
        app.setPlannedHome(at(-100, -100))
        var oldOrigin = app.origin()
        var steps = app.undoHistory.length
        var home = plain(app.plannedHome)
        var homeToFirst = Geo.inverse(home, item(1).coordinate)

        var press = screenOf(home)
        aids.beginHomeDrag(press)
        aids.previewHomeDrag(shifted(press, 30, 15))
        verify(aids.homeDragState.moved)
        near(app.plannedHome, home, "the home before the release")
        var target = app.map.toCoordinate(shifted(press, 30, 15), false)
        aids.finishHomeDrag(false)

        compare(app.undoHistory.length, steps + 1)
        near(app.plannedHome, target, "the home")
        var moved = Geo.inverse(app.plannedHome, item(1).coordinate)
        fuzzyCompare(moved.distance, homeToFirst.distance, 0.01)
        fuzzyCompare(moved.bearing, homeToFirst.bearing, 1e-4)
        compare(Number(item(1).altitude.rawValue), 50)
        fuzzyCompare(Geo.inverse(app.plannedHome, app.origin()).distance, Geo.inverse(home, oldOrigin).distance, 0.01)
        verify(app.statusText.indexOf("起飞点及航线已联动平移 ") === 0, app.statusText)
        verify(/ m；可撤销$/.test(app.statusText), app.statusText)

        app.undo(false)
        near(app.plannedHome, home, "the home after undo")
        near(item(1).coordinate, at(0, 0), "the first waypoint after undo")
        near(app.origin(), oldOrigin, "the origin after undo")
    }

    function test_homeDragRefusals_data() {
        return [
            { tag: "press while synchronising", when: "begin", message: "任务正在同步，请稍后编辑" },
            { tag: "move while synchronising", when: "preview", message: "任务已变化，起飞点拖动已取消" },
            { tag: "released while synchronising", when: "finish", message: "任务已变化，请重新拖动起飞点" },
            { tag: "route line rebuilt before the release", when: "revision", message: "任务已变化，请重新拖动起飞点" },
            { tag: "farther than 10000 m", when: "far", message: "单次拖动不能超过 10000 m" }
        ]
    }

    function test_homeDragRefusals(data) {
        threeWaypoints()
        app.setPlannedHome(at(-100, -100))
        var home = plain(app.plannedHome)
        var steps = app.undoHistory.length
        var press = screenOf(home)
        app.masterSyncInProgress = data.when === "begin"
        var message = errorOf(function () {
            aids.beginHomeDrag(press)
            app.masterSyncInProgress = data.when === "preview"
            if (data.when === "far") {
                app.map.zoomLevel = 6
            }
            aids.previewHomeDrag(shifted(press, 30, 15))
            app.masterSyncInProgress = data.when === "finish"
            if (data.when === "revision") {
                app.refreshPath()
            }
            aids.finishHomeDrag(false)
        })
        app.masterSyncInProgress = false
        compare(message, data.message)
        compare(app.undoHistory.length, steps)
        near(app.plannedHome, home, "the home")
        near(item(1).coordinate, at(0, 0), "the first waypoint")
    }
}
