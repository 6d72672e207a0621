import QtQuick 2.15
import QtTest 1.15

// Waypoint drags on the map of the real root window, and their refusals.
MapAidsCase {
    name: "MapWaypointDragTest"

    function test_waypointDrag_data() {
        return [
            { tag: "moved 40 px", dx: 40, dy: 0, moved: true },
            { tag: "moved 4 px and 3 px", dx: 4, dy: 3, moved: true },
            { tag: "moved under 5 px", dx: 3, dy: 2, moved: false },
            { tag: "moved back to the press", dx: 0, dy: 0, moved: false }
        ]
    }

    function test_waypointDrag(data) {
        threeWaypoints()
        var steps = app.undoHistory.length
        var start = screenOf(item(2).coordinate)
        // Grabbed 6 px off centre: the point follows by the pointer's offset.
        var press = shifted(start, 6, -4)
        aids.beginWaypointDrag(2, press)
        verify(aids.pointDragState === null, "no drag outside waypoint drag mode")
        aids.addMode = true
        aids.beginWaypointDrag(2, press)
        aids.previewWaypointDrag(shifted(press, 60, 0))
        aids.previewWaypointDrag(shifted(press, data.dx, data.dy))
        compare(aids.pointDragState.moved, data.moved)
        near(item(2).coordinate, at(100, 0), "the waypoint before the release")
        var target = app.map.toCoordinate(shifted(start, data.dx, data.dy), false)
        aids.finishWaypointDrag(false)

        verify(aids.pointDragState === null)
        if (!data.moved) {
            compare(app.undoHistory.length, steps)
            near(item(2).coordinate, at(100, 0), "the waypoint")
            return
        }
        compare(app.undoHistory.length, steps + 1)
        near(item(2).coordinate, target, "the dragged waypoint")
        compare(Number(item(2).altitude.rawValue), 50)
        compare(app.selectedIndex, 2)
        compare(app.statusText, "航点 2 已移动，可撤销")
        app.undo(false)
        near(item(2).coordinate, at(100, 0), "the waypoint after undo")
    }

    function test_waypointDragRefusals_data() {
        return [
            { tag: "press while synchronising", when: "begin", message: "任务正在同步，请稍后编辑" },
            { tag: "move while synchronising", when: "preview", message: "任务已变化，航点拖动已取消" },
            { tag: "route line rebuilt before the move", when: "revisionBeforePreview", message: "任务已变化，航点拖动已取消" },
            { tag: "route line rebuilt before the release", when: "revisionBeforeFinish", message: "航点列表已变化，请重新选择" },
            { tag: "farther than 10000 m", when: "far", message: "单次拖动不能超过 10000 m" }
        ]
    }

    function test_waypointDragRefusals(data) {
        threeWaypoints()
        var steps = app.undoHistory.length
        aids.addMode = true
        var press = screenOf(item(2).coordinate)
        app.masterSyncInProgress = data.when === "begin"
        var message = errorOf(function () {
            aids.beginWaypointDrag(2, press)
            app.masterSyncInProgress = data.when === "preview"
            if (data.when === "revisionBeforePreview") {
                app.refreshPath()
            }
            if (data.when === "far") {
                app.map.zoomLevel = 6
            }
            aids.previewWaypointDrag(shifted(press, 40, 0))
            if (data.when === "revisionBeforeFinish") {
                app.refreshPath()
            }
            aids.finishWaypointDrag(false)
        })
        app.masterSyncInProgress = false
        compare(message, data.message)
        compare(app.undoHistory.length, steps)
        near(item(2).coordinate, at(100, 0), "the waypoint")
    }
}
