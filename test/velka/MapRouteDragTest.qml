import QtQuick 2.15
import QtTest 1.15

// Drags of the whole route on the map of the real root window, and their
// refusals.
MapAidsCase {
    name: "MapRouteDragTest"

    function test_routeDrag() {
        threeWaypoints()
        app.setPlannedHome(at(-100, -100))
        var oldOrigin = app.origin()
        var steps = app.undoHistory.length
        compare(errorOf(function () {
            aids.beginRouteDrag(at(0, 0))
        }), "")
        verify(aids.dragState === null, "no drag outside whole-route drag mode")

        app.routeDragEnabled = true
        aids.beginRouteDrag(at(50, 0))
        aids.previewRouteDrag(at(50, 300))
        near(item(3).coordinate, at(200, 300), "the third waypoint while dragging", 0.05)
        compare(app.routePath.length, 3)
        aids.finishRouteDrag(true)
        for (var i = 1; i <= 3; ++i) {
            near(item(i).coordinate, at(100 * (i - 1), 0), "waypoint " + i + " after the cancel")
        }
        compare(app.undoHistory.length, steps)

        aids.beginRouteDrag(at(50, 0))
        aids.previewRouteDrag(at(50, 300))
        aids.finishRouteDrag(false)
        compare(app.undoHistory.length, steps + 1)
        near(item(1).coordinate, at(0, 300), "the first waypoint", 0.05)
        near(app.plannedHome, at(-100, -100), "the home, which stays")
        app.setOrigin(at(0, 900))
        app.undo(false)
        near(item(1).coordinate, at(0, 0), "the first waypoint after undo")
        near(app.origin(), at(0, 900), "the origin, which the drag's undo leaves alone")
        app.routeDragEnabled = false
    }

    function test_vehicleHomeDuringDragIsKept_data() {
        return [
            { tag: "drag cancelled", cancel: true },
            { tag: "drag undone", cancel: false }
        ]
    }

    // A vehicle's home that fills the empty take-off point during a drag is
    // no edit of the pilot's: neither the cancel nor the drag's undo takes
    // it away again.
    function test_vehicleHomeDuringDragIsKept(data) {
        threeWaypoints()
        app.undoHistory = []
        verify(!app.plannedHome.isValid)
        app.routeDragEnabled = true
        aids.beginRouteDrag(at(50, 0))
        aids.previewRouteDrag(at(50, 300))
        var home = at(-100, -100)
        item(0).coordinate = app.coordinate(home.latitude, home.longitude)
        app.mission.plannedHomeTakenFromVehicle()
        aids.finishRouteDrag(data.cancel)
        if (!data.cancel) {
            app.undo(false)
        }
        near(item(1).coordinate, at(0, 0), "the first waypoint")
        verify(app.plannedHome.isValid, "the vehicle's home is kept")
        near(app.plannedHome, at(-100, -100), "the vehicle's home")
        app.routeDragEnabled = false
    }

    function test_routeDragRefusals_data() {
        return [
            { tag: "no waypoints", when: "empty", message: "请先添加航点" },
            { tag: "press while synchronising", when: "begin", message: "任务正在同步，请稍后编辑" },
            { tag: "move while synchronising", when: "preview", message: "任务正在同步，已取消拖动" },
            { tag: "farther than 10000 m", when: "far", message: "单次拖动不能超过 10000 m" }
        ]
    }

    function test_routeDragRefusals(data) {
        if (data.when !== "empty") {
            threeWaypoints()
        }
        app.routeDragEnabled = true
        var steps = app.undoHistory.length
        app.masterSyncInProgress = data.when === "begin"
        var message = errorOf(function () {
            aids.beginRouteDrag(at(50, 0))
            aids.previewRouteDrag(at(50, 100))
            app.masterSyncInProgress = data.when === "preview"
            aids.previewRouteDrag(data.when === "far" ? at(50, 10100) : at(50, 200))
        })
        app.masterSyncInProgress = false
        compare(message, data.message)
        // The map's own handler cancels the drag of a failed preview.
        aids.finishRouteDrag(true)
        compare(app.undoHistory.length, steps)
        if (data.when !== "empty") {
            near(item(1).coordinate, at(0, 0), "the first waypoint")
        }
        app.routeDragEnabled = false
    }

    function test_failedPreviewCancelsTheDrag() {
        threeWaypoints()
        app.routeDragEnabled = true
        aids.beginRouteDrag(at(50, 0))
        aids.previewOrCancel(aids.previewRouteDrag, aids.finishRouteDrag, at(50, 100))
        aids.previewOrCancel(aids.previewRouteDrag, aids.finishRouteDrag, at(50, 10100))
        verify(aids.dragState === null)
        compare(app.statusText, "单次拖动不能超过 10000 m")
        near(item(1).coordinate, at(0, 0), "the first waypoint")
        app.routeDragEnabled = false
    }
}
