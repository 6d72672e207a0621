import QtQuick 2.15
import QtPositioning 5.15
import QtTest 1.15

import "qrc:/velka/RouteMath.js" as Geo

// The route planner's edit bracket and editing functions, on the real root
// window: undo steps, failed edits, the home taken from the first waypoint
// and insertion before the selection.
PlannerEditCase {
    name: "PlannerEditTest"

    function test_thirtyFirstEditDropsOldestStep() {
        for (var i = 0; i < 31; ++i) {
            app.appendPoints([at(10 * i, 0)], false)
        }
        compare(app.undoHistory.length, 30)
        // The step back to the empty route was the oldest and is gone: the
        // oldest kept step holds the first point.
        compare(app.undoHistory[0].records.length, 1)
        app.undo(false)
        compare(routeCount(), 30)
        compare(app.redoHistory.length, 1)
    }

    function test_failedEditLeavesNoStepAndNoChange() {
        app.appendPoints(points(2), false)
        app.setPlannedHome(at(-100, 0))
        app.setOrigin(at(0, -100))
        var steps = app.undoHistory.length

        var message = errorOf(function () {
            app.edit(function () {
                app.mission.insertSimpleMissionItem(QtPositioning.coordinate(origin.latitude, origin.longitude), 1, true)
                item(0).coordinate = QtPositioning.coordinate(10, 10)
                app.setOrigin({ latitude: 20, longitude: 20 })
                item(2).coordinate = QtPositioning.coordinate(30, 30)
                Geo.fail("中途失败")
            })
        })
        compare(message, "中途失败")
        compare(app.undoHistory.length, steps)
        compare(routeCount(), 2)
        near(item(1).coordinate, at(0, 0), "the first point")
        near(item(2).coordinate, at(50, 0), "the second point")
        near(app.plannedHome, at(-100, 0), "the home")
        near(app.origin(), at(0, -100), "the origin")
        compare(app.routePath.length, 2)

        // A move out of range fails in the library and changes nothing either.
        compare(errorOf(function () {
            app.translateByOffset(20000, 0)
        }), "向东距离须在 -10000 至 10000 之间")
        compare(app.undoHistory.length, steps)
        near(item(2).coordinate, at(50, 0), "the second point after the refused move")
    }

    function test_firstWaypointToHomeIsOneStep() {
        app.appendPoints(points(3), false)
        app.setPlannedHome(at(-100, 0))
        var steps = app.undoHistory.length

        app.firstWaypointToHome()
        compare(app.undoHistory.length, steps + 1)
        compare(routeCount(), 2)
        near(app.plannedHome, at(0, 0), "the new home")
        near(item(1).coordinate, at(50, 0), "the new first point")

        app.undo(false)
        compare(routeCount(), 3)
        near(app.plannedHome, at(-100, 0), "the old home")
        near(item(1).coordinate, at(0, 0), "the old first point")
    }

    function test_insertBeforeSelectedItem() {
        app.appendPoints(points(4), false)
        app.selectedIndex = 3
        app.appendPoints([at(75, 40)], true)

        compare(routeCount(), 5)
        near(item(3).coordinate, at(75, 40), "the inserted point")
        near(item(4).coordinate, at(100, 0), "the old third point")
        compare(app.selectedIndex, 3)
        compare(app.selected, item(3))
    }

    // Adding points never sets the home; the home is a step of its own, and
    // undo brings back the origin with the route.
    function test_pointsThenHomeUndoInTwoSteps() {
        app.appendPoints(points(10), false)
        verify(!app.plannedHome.isValid)
        app.setPlannedHome(at(-100, 0))

        app.undo(false)
        verify(!app.plannedHome.isValid)
        compare(routeCount(), 10)
        app.undo(false)
        compare(routeCount(), 0)

        app.undo(true)
        compare(routeCount(), 10)
        verify(!app.plannedHome.isValid)
        app.undo(true)
        near(app.plannedHome, at(-100, 0), "the home")
    }

    function test_deleteNeedsSelection() {
        compare(errorOf(app.deleteSelected), "请选择要删除的航点")
        app.appendPoints(points(3), false)
        app.selectedIndex = 2
        app.deleteSelected()
        compare(routeCount(), 2)
        near(item(2).coordinate, at(100, 0), "the point after the deleted one")
    }
}
