import QtQuick 2.15
import QtPositioning 5.15

import "RouteMath.js" as Geo
import "MissionOps.js" as Ops

// The map's drags, measuring and construction aids: the state behind them
// and the functions the map's mouse areas, menus and panels call. A waypoint
// or home drag writes nothing before its release, so a failure leaves the
// route as it was; the whole-route drag moves the route live and keeps a
// snapshot to go back to.
Item {
    id: aids

    property var app
    property var map

    property bool addMode: false
    property bool routeDragEnabled: false
    property var pointDragState: null
    property var homeDragState: null
    property var dragState: null
    property bool measureMode: false
    property var measureStart: null
    property var measurePath: []
    property var guides: []
    property var guideLines: []
    property int guideKind: 0
    property var axesOrigin: null
    property var routeIntersections: []
    property var intersectionPreview: null
    property bool suppressIntersectionDoubleClick: false
    // The crossing whose click the guard is for.
    property var guardedCrossing: null
    // The last right click, where the drawing dialog and the axes put their shapes.
    property var drawPoint: null

    readonly property bool dragging: pointDragState !== null || homeDragState !== null || dragState !== null

    // Below this many metres two points are the same point.
    readonly property real samePointMetres: 0.05
    readonly property real dragLimitMetres: 10000
    // A press that moves less than this many pixels is a click, not a drag.
    readonly property int dragThresholdPixels: 5
    readonly property int hoverRadiusPixels: 24
    readonly property real axisArmMetres: 150
    property alias intersectionDelay: intersectionTimer.interval
    property alias doubleClickGuard: doubleClickTimer.interval

    // ---- Tools ----

    function setMeasureMode(on) {
        measureMode = on
        measureStart = null
        measurePath = []
    }

    function toggleMeasure() {
        addMode = false
        setMeasureMode(!measureMode)
        app.notify(measureMode ? "依次点击地图两点，测量距离和方位角" : "已退出测量")
    }

    function toggleAddMode() {
        setMeasureMode(false)
        addMode = !addMode
        app.notify(addMode ? "可拖动航点调整位置；双击地图添加航点" : "已退出航点调整；双击地图添加航点")
    }

    function leaveModes() {
        addMode = false
        setMeasureMode(false)
    }

    // Escape: every drag ends without effect and every mode is left.
    function cancelAll() {
        finishWaypointDrag(true)
        finishHomeDrag(true)
        finishRouteDrag(true)
        routeDragEnabled = false
        leaveModes()
        intersectionPreview = null
    }

    function measureClick(point) {
        if (!measureStart) {
            measureStart = point
            measurePath = [point]
            app.notify("请选择测量终点")
            return
        }
        var leg = Geo.inverse(measureStart, point)
        measurePath = [measureStart, point]
        measureStart = null
        app.notify("距离 " + leg.distance.toFixed(2) + " m，方位角 " + ((leg.bearing + 360) % 360).toFixed(1) + "°")
    }

    // ---- Waypoint and home drags ----

    function _plain(point) {
        return { latitude: point.latitude, longitude: point.longitude }
    }

    function _pressRecord(start, press) {
        return {
            start: _plain(start),
            screen: map.fromCoordinate(start, false),
            press: press,
            target: _plain(start),
            moved: false,
            revision: app.missionRevision
        }
    }

    // The dragged point follows the pointer by its offset from the press, so
    // that grabbing a marker off its centre does not make it jump.
    function _previewed(state, point, changedMessage) {
        if (app.masterSyncInProgress || state.revision !== app.missionRevision) {
            Geo.fail(changedMessage)
        }
        var dx = point.x - state.press.x
        var dy = point.y - state.press.y
        var under = map.toCoordinate(Qt.point(state.screen.x + dx, state.screen.y + dy), false)
        var target = Geo.coordinate(under.latitude, under.longitude)
        if (Geo.inverse(state.start, target).distance > dragLimitMetres) {
            Geo.fail("单次拖动不能超过 10000 m")
        }
        var result = Object.assign({}, state)
        result.target = target
        result.moved = dx * dx + dy * dy >= dragThresholdPixels * dragThresholdPixels
        return result
    }

    function beginWaypointDrag(index, point) {
        if (!addMode) {
            return
        }
        if (app.masterSyncInProgress) {
            Geo.fail("任务正在同步，请稍后编辑")
        }
        var items = app.mission.visualItems
        var item = index >= 1 && index < items.count ? items.get(index) : null
        if (!item || !item.isSimpleItem || item.command !== 16 || !item.coordinate.isValid) {
            return
        }
        var state = _pressRecord(item.coordinate, point)
        state.index = index
        state.item = item
        pointDragState = state
    }

    function previewWaypointDrag(point) {
        if (pointDragState) {
            pointDragState = _previewed(pointDragState, point, "任务已变化，航点拖动已取消")
        }
    }

    function finishWaypointDrag(cancel) {
        var state = pointDragState
        pointDragState = null
        if (!state || cancel || !state.moved) {
            return
        }
        var items = app.mission.visualItems
        if (state.index >= items.count || items.get(state.index) !== state.item
                || state.revision !== app.missionRevision) {
            Geo.fail("航点列表已变化，请重新选择")
        }
        app.edit(function () {
            Ops.setCoordinate(state.item, state.target, app.coordinate)
        })
        app.selectedIndex = state.index
        app.notify("航点 " + state.index + " 已移动，可撤销")
    }

    function beginHomeDrag(point) {
        if (app.masterSyncInProgress) {
            Geo.fail("任务正在同步，请稍后编辑")
        }
        if (!app.plannedHome.isValid) {
            return
        }
        // A route the planner cannot snapshot cannot be moved either: refused here.
        Ops.snapshot(app.mission)
        homeDragState = _pressRecord(app.plannedHome, point)
        intersectionPreview = null
    }

    function previewHomeDrag(point) {
        if (homeDragState) {
            homeDragState = _previewed(homeDragState, point, "任务已变化，起飞点拖动已取消")
        }
    }

    function homeDragDistance(state) {
        return Geo.inverse(state.start, state.target).distance
    }

    function finishHomeDrag(cancel) {
        var state = homeDragState
        homeDragState = null
        if (!state || cancel || !state.moved) {
            return
        }
        if (app.masterSyncInProgress || state.revision !== app.missionRevision) {
            Geo.fail("任务已变化，请重新拖动起飞点")
        }
        var items = []
        var routeItems = app.mission.visualItems
        for (var i = 1; i < routeItems.count; ++i) {
            var item = routeItems.get(i)
            if (item.specifiesCoordinate && item.coordinate.isValid) {
                items.push(item)
            }
        }
        var points = Ops.relocated(items.map(function (routeItem) {
            return routeItem.coordinate
        }), state.start, state.target)
        var origin = app.captureState().origin
        var movedOrigin = origin.set ? Ops.relocated([origin], state.start, state.target)[0] : null
        app.edit(function () {
            Ops.setCoordinate(routeItems.get(0), state.target, app.coordinate)
            for (var k = 0; k < items.length; ++k) {
                Ops.setCoordinate(items[k], points[k], app.coordinate)
            }
            if (movedOrigin) {
                app.setOrigin(movedOrigin)
            }
        })
        app.notify("起飞点及航线已联动平移 " + homeDragDistance(state).toFixed(1) + " m；可撤销")
    }

    // ---- Whole-route drag ----

    function beginRouteDrag(point) {
        if (!routeDragEnabled) {
            return
        }
        if (app.masterSyncInProgress) {
            Geo.fail("任务正在同步，请稍后编辑")
        }
        var items = Ops.ordinary(app.mission)
        if (items.length === 0) {
            Geo.fail("请先添加航点")
        }
        var origin = Geo.coordinate(point.latitude, point.longitude)
        var records = Ops.snapshot(app.mission)
        dragState = {
            // No origin record: undoing the drag leaves the origin alone.
            before: { records: records, home: records.home },
            items: items,
            points: items.map(function (item) {
                return _plain(item.coordinate)
            }),
            origin: origin,
            moved: false
        }
    }

    function previewRouteDrag(point) {
        var state = dragState
        if (!state) {
            return
        }
        var pointer = Geo.coordinate(point.latitude, point.longitude)
        var distance = Geo.inverse(state.origin, pointer).distance
        if (distance > dragLimitMetres) {
            Geo.fail("单次拖动不能超过 10000 m")
        }
        if (app.masterSyncInProgress) {
            Geo.fail("任务正在同步，已取消拖动")
        }
        var moved = Ops.relocated(state.points, state.origin, pointer)
        app._inBatch(function () {
            for (var i = 0; i < state.items.length; ++i) {
                Ops.setCoordinate(state.items[i], moved[i], app.coordinate)
            }
        })
        state.moved = distance > samePointMetres
        app.refreshPath()
    }

    function finishRouteDrag(cancel) {
        var state = dragState
        dragState = null
        if (!state) {
            return
        }
        if (cancel) {
            app._inBatch(function () {
                app.restoreState(state.before)
            })
        } else if (state.moved) {
            app.undoHistory = app._recent(app.undoHistory, state.before)
            app.redoHistory = []
            app.mission.dirty = true
        }
        app.refreshPath()
    }

    // A failing preview ends its drag as cancelled and tells why.
    function previewOrCancel(preview, finish, point) {
        try {
            preview(point)
        } catch (error) {
            finish(true)
            app.notify(error.message)
        }
    }

    // ---- Circles, lines and axes ----

    function openDrawing(kind) {
        guideKind = kind
        drawPoint = _plain(app.cursorCoordinate)
        drawingDialog.open()
    }

    function addGuideCircle(point, radiusText) {
        var centre = Geo.coordinate(point.latitude, point.longitude)
        var radius = Geo.number(radiusText, "半径", 0.1, 10000)
        guides = guides.concat([{ latitude: centre.latitude, longitude: centre.longitude, radius: radius }])
    }

    function addGuideLine(point, bearingText, lengthText) {
        var start = Geo.coordinate(point.latitude, point.longitude)
        var bearing = Geo.number(bearingText, "方位角", -360, 360)
        var length = Geo.number(lengthText, "长度", 0.1, 10000)
        guideLines = guideLines.concat([[start, Geo.destination(start, length, bearing)]])
        scheduleIntersections()
    }

    function clearAids() {
        guides = []
        guideLines = []
        axesOrigin = null
        measureStart = null
        measurePath = []
        scheduleIntersections()
    }

    function placeAxes(point) {
        axesOrigin = Geo.coordinate(point.latitude, point.longitude)
        app.notify("已放置十字坐标轴：N 北、S 南、E 东、W 西，单臂 150 m")
    }

    function axesPoint(bearing) {
        if (!axesOrigin) {
            return QtPositioning.coordinate()
        }
        var end = Geo.destination(axesOrigin, axisArmMetres, bearing)
        return QtPositioning.coordinate(end.latitude, end.longitude)
    }

    function deleteAxes() {
        axesOrigin = null
        app.notify("坐标轴已删除；航点保持不变")
    }

    // ---- Route crossings ----

    // The route line was rebuilt: its crossings are looked for again.
    function routeChanged() {
        intersectionPreview = null
        scheduleIntersections()
    }

    function scheduleIntersections() {
        intersectionTimer.restart()
    }

    function _closeToAny(point, points) {
        for (var i = 0; i < points.length; ++i) {
            if (Geo.inverse(point, points[i]).distance < samePointMetres) {
                return true
            }
        }
        return false
    }

    // A segment with the box around it: segments whose boxes are apart
    // cannot cross, and most pairs of a long route are such pairs.
    function _boxed(a, b) {
        return {
            a: a,
            b: b,
            south: Math.min(a.latitude, b.latitude),
            north: Math.max(a.latitude, b.latitude),
            west: Math.min(a.longitude, b.longitude),
            east: Math.max(a.longitude, b.longitude)
        }
    }

    function _apart(first, second) {
        return first.north < second.south || second.north < first.south || first.east < second.west
                || second.east < first.west
    }

    function updateIntersections() {
        var path = app.routePath
        var segments = []
        for (var i = 1; i < path.length; ++i) {
            segments.push(_boxed(path[i - 1], path[i]))
        }
        guideLines.forEach(function (line) {
            segments.push(_boxed(line[0], line[1]))
        })
        var found = []
        for (var a = 0; a < segments.length; ++a) {
            for (var b = a + 1; b < segments.length; ++b) {
                if (_apart(segments[a], segments[b])) {
                    continue
                }
                var crossing = Geo.segmentIntersection(segments[a].a, segments[a].b, segments[b].a, segments[b].b)
                if (crossing && !_closeToAny(crossing, path) && !_closeToAny(crossing, found)) {
                    found.push(crossing)
                }
            }
        }
        routeIntersections = found
        intersectionPreview = null
    }

    function hoverIntersection(point) {
        var best = null
        var bestDistance = hoverRadiusPixels
        routeIntersections.forEach(function (crossing) {
            var screen = map.fromCoordinate(QtPositioning.coordinate(crossing.latitude, crossing.longitude), false)
            var distance = Math.hypot(screen.x - point.x, screen.y - point.y)
            if (distance < bestDistance) {
                best = crossing
                bestDistance = distance
            }
        })
        intersectionPreview = best
    }

    function addIntersection(point) {
        if (!point || !isFinite(point.latitude) || !isFinite(point.longitude)) {
            Geo.fail("交点已失效，请重新选择")
        }
        var crossing = Geo.coordinate(point.latitude, point.longitude)
        var items = app.mission.visualItems
        for (var i = 1; i < items.count; ++i) {
            var item = items.get(i)
            if (item.specifiesCoordinate && item.coordinate.isValid
                    && Geo.inverse(crossing, item.coordinate).distance < samePointMetres) {
                app.notify("交点已有航点 " + i)
                return
            }
        }
        app.appendPoints([crossing], false)
        app.notify("已在交点追加航点 " + (items.count - 1))
    }

    // A click on the crossing marker: its double click must not add a
    // second point where the first landed.
    function clickIntersection() {
        var crossing = intersectionPreview
        guardedCrossing = crossing
        suppressIntersectionDoubleClick = true
        doubleClickTimer.restart()
        app.safe(function () {
            addIntersection(crossing)
        })
    }

    // Only the double click on the clicked crossing is its own: one
    // elsewhere on the map still adds its waypoint.
    function doubleClickGuarded(point) {
        if (!suppressIntersectionDoubleClick || !guardedCrossing) {
            return false
        }
        var screen = map.fromCoordinate(QtPositioning.coordinate(guardedCrossing.latitude, guardedCrossing.longitude), false)
        return Math.hypot(screen.x - point.x, screen.y - point.y) < hoverRadiusPixels
    }

    Timer {
        id: intersectionTimer
        interval: 100
        onTriggered: aids.app.safe(aids.updateIntersections)
    }

    Timer {
        id: doubleClickTimer
        interval: 500
        onTriggered: {
            aids.suppressIntersectionDoubleClick = false
            aids.guardedCrossing = null
        }
    }

    DrawingDialog {
        id: drawingDialog
        objectName: "drawingDialog"
        aids: aids
    }
}
