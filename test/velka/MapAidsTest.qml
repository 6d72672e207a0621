import QtQuick 2.15
import QtPositioning 5.15
import QtTest 1.15

import "qrc:/velka/RouteMath.js" as Geo

// The map's drags, tools, measuring, drawing aids and route crossings, on
// the real root window. The window here lets the test say when the plan
// synchronises, which otherwise only a vehicle transfer does.
TestCase {
    id: test

    name: "MapAidsTest"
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

    function test_toolsTellTheirMode() {
        aids.toggleMeasure()
        verify(app.measureMode)
        compare(app.statusText, "依次点击地图两点，测量距离和方位角")
        aids.toggleAddMode()
        verify(app.addMode)
        verify(!app.measureMode, "the hand leaves measuring")
        compare(app.statusText, "可拖动航点调整位置；双击地图添加航点")
        aids.toggleMeasure()
        verify(!app.addMode, "the ruler leaves waypoint dragging")
        aids.toggleMeasure()
        compare(app.statusText, "已退出测量")
        aids.toggleAddMode()
        aids.toggleAddMode()
        compare(app.statusText, "已退出航点调整；双击地图添加航点")

        aids.toggleAddMode()
        aids.toggleMeasure()
        app.togglePanel("waypoints")
        verify(!app.addMode && !app.measureMode, "a panel page leaves both modes")
        app.togglePanel("waypoints")
    }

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

    function test_editsWaitForTheDrag() {
        threeWaypoints()
        aids.addMode = true
        aids.beginWaypointDrag(1, screenOf(item(1).coordinate))
        compare(errorOf(app.deleteSelected), "请先完成或取消当前拖动")
        compare(errorOf(function () {
            app.undo(false)
        }), "当前正在同步或拖动，请稍后撤销")
        aids.cancelAll()
        verify(aids.pointDragState === null)
        verify(!app.addMode)
    }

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

    function test_measuringTwoClicks() {
        aids.toggleMeasure()
        aids.measureClick(at(0, 0))
        compare(app.statusText, "请选择测量终点")
        compare(aids.measurePath.length, 1)
        aids.measureClick(at(300, -300))
        compare(aids.measurePath.length, 2)
        var leg = Geo.inverse(at(0, 0), at(300, -300))
        compare(app.statusText, "距离 " + leg.distance.toFixed(2) + " m，方位角 " + ((leg.bearing + 360) % 360).toFixed(1) + "°")
        verify(aids.measureStart === null)
        aids.measureClick(at(10, 10))
        compare(aids.measurePath.length, 1, "the next click begins a new measurement")
        aids.toggleMeasure()
        compare(aids.measurePath.length, 0)
    }

    function test_drawing_data() {
        return [
            { tag: "circle", kind: 0, values: ["250"], message: "", circles: 1, lines: 0 },
            { tag: "circle radius 0.1", kind: 0, values: ["0.1"], message: "", circles: 1, lines: 0 },
            { tag: "circle radius 0.05", kind: 0, values: ["0.05"], message: "半径须在 0.1 至 10000 之间", circles: 0, lines: 0 },
            { tag: "circle radius empty", kind: 0, values: [" "], message: "半径不能为空", circles: 0, lines: 0 },
            { tag: "line", kind: 1, values: ["45", "200"], message: "", circles: 0, lines: 1 },
            { tag: "line bearing -360", kind: 1, values: ["-360", "10"], message: "", circles: 0, lines: 1 },
            { tag: "line bearing 361", kind: 1, values: ["361", "200"], message: "方位角须在 -360 至 360 之间", circles: 0, lines: 0 },
            { tag: "line length 10001", kind: 1, values: ["0", "10001"], message: "长度须在 0.1 至 10000 之间", circles: 0, lines: 0 }
        ]
    }

    // Through the dialog, as the menu opens it: a refused value keeps it open.
    function test_drawing(data) {
        app.cursorCoordinate = QtPositioning.coordinate(origin.latitude, origin.longitude)
        aids.openDrawing(data.kind)
        var dialog = findChild(aids, "drawingDialog")
        verify(dialog)
        tryCompare(dialog, "opened", true)
        compare(dialog.title, data.kind === 0 ? "辅助圆" : "辅助线")
        var names = data.kind === 0 ? ["radiusField"] : ["bearingField", "lengthField"]
        var defaults = data.kind === 0 ? ["100"] : ["0", "200"]
        for (var i = 0; i < names.length; ++i) {
            var field = findChild(dialog.contentItem, names[i])
            verify(field, names[i])
            field.text = data.values[i]
        }
        dialog.draw()
        compare(app.statusText, data.message)
        compare(aids.guides.length, data.circles)
        compare(aids.guideLines.length, data.lines)
        if (data.circles > 0) {
            compare(aids.guides[0].radius, Number(data.values[0]))
            near(aids.guides[0], origin, "the circle's centre")
        }
        if (data.lines > 0) {
            var line = aids.guideLines[0]
            near(line[0], origin, "the line's start")
            fuzzyCompare(distance(line[0], line[1]), Number(data.values[1]), 0.01)
        }
        tryCompare(dialog, "opened", data.message !== "")
        dialog.close()
        tryCompare(dialog, "visible", false)
        for (i = 0; i < names.length; ++i) {
            findChild(dialog.contentItem, names[i]).text = defaults[i]
        }
    }

    function test_clearAidsRemovesAllShapes() {
        aids.addGuideCircle(origin, "100")
        aids.addGuideLine(origin, "0", "200")
        aids.placeAxes(origin)
        aids.toggleMeasure()
        aids.measureClick(at(0, 0))
        aids.measureClick(at(0, 50))
        aids.clearAids()
        compare(aids.guides.length, 0)
        compare(aids.guideLines.length, 0)
        verify(aids.axesOrigin === null)
        compare(aids.measurePath.length, 0)
        aids.toggleMeasure()
    }

    function test_axes() {
        verify(!aids.axesPoint(0).isValid, "no axes, no ends")
        threeWaypoints()
        var steps = app.undoHistory.length
        aids.placeAxes(at(0, 0))
        compare(app.statusText, "已放置十字坐标轴：N 北、S 南、E 东、W 西，单臂 150 m")
        var north = aids.axesPoint(0)
        var south = aids.axesPoint(180)
        near(north, at(0, 150), "the north end")
        var leg = Geo.inverse(at(0, 0), north)
        fuzzyCompare(leg.distance, 150, 0.01)
        fuzzyCompare(leg.bearing, 0, 1e-6)
        fuzzyCompare(distance(north, south), 300, 0.01)
        near(aids.axesPoint(90), at(150, 0), "the east end", 0.05)
        aids.deleteAxes()
        compare(app.statusText, "坐标轴已删除；航点保持不变")
        verify(aids.axesOrigin === null)
        compare(app.undoHistory.length, steps)
        near(item(1).coordinate, at(0, 0), "the first waypoint")
    }

    function test_crossingsAtWaypointsAreNone() {
        // Guide lines through the corner at waypoint 2 and through waypoint
        // 3 cross the route only where its waypoints are.
        app.appendPoints([at(0, 0), at(100, 0), at(100, 100)], false)
        aids.addGuideLine(at(0, 100), "90", "200")
        aids.addGuideLine(at(50, -50), "45", "150")
        aids.updateIntersections()
        compare(aids.routeIntersections.length, 0)
    }

    function test_crossingSearchWaitsAndAddsOnce() {
        app.appendPoints([at(0, 0), at(200, 0)], false)
        aids.addGuideLine(at(50, -100), "0", "200")
        compare(aids.routeIntersections.length, 0, "the search waits for the route and lines to settle")
        tryVerify(function () {
            return aids.routeIntersections.length === 1
        })
        var crossing = aids.routeIntersections[0]
        near(crossing, at(50, 0), "the crossing", 0.05)

        aids.hoverIntersection(shifted(screenOf(crossing), 20, 10))
        verify(aids.intersectionPreview !== null, "within 24 px")
        aids.hoverIntersection(shifted(screenOf(crossing), 20, 14))
        verify(aids.intersectionPreview === null, "24 px away")
        aids.hoverIntersection(screenOf(crossing))

        aids.clickIntersection()
        verify(aids.suppressIntersectionDoubleClick)
        compare(routeCount(), 3)
        compare(app.statusText, "已在交点追加航点 3")
        near(item(3).coordinate, crossing, "the added waypoint", 0.001)
        tryCompare(aids, "suppressIntersectionDoubleClick", false)

        aids.addIntersection(crossing)
        compare(routeCount(), 3)
        compare(app.statusText, "交点已有航点 3")
        compare(errorOf(function () {
            aids.addIntersection(null)
        }), "交点已失效，请重新选择")
    }
}
