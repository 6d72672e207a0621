import QtQuick 2.15
import QtPositioning 5.15
import QtTest 1.15

import "qrc:/velka/RouteMath.js" as Geo

// The map's tools, measuring, drawing aids and route crossings, on the real
// root window.
MapAidsCase {
    name: "MapAidsTest"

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
        tryCompare(dialog, "opened", true, arrivalMs)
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
        tryCompare(dialog, "opened", data.message !== "", arrivalMs)
        dialog.close()
        tryCompare(dialog, "visible", false, arrivalMs)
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
        }, arrivalMs)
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
        tryCompare(aids, "suppressIntersectionDoubleClick", false, arrivalMs)

        aids.addIntersection(crossing)
        compare(routeCount(), 3)
        compare(app.statusText, "交点已有航点 3")
        compare(errorOf(function () {
            aids.addIntersection(null)
        }), "交点已失效，请重新选择")
    }
}
