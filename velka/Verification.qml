import QtQuick 2.15
import QtPositioning 5.15

import Tavrion 1.0
import Tavrion.Controllers 1.0

import "MissionOps.js" as Ops
import "RouteMath.js" as Geo

// The planner checking itself for an outside program: the layout check on
// its own panels, then the offline self-check of the whole editing model,
// which writes three route files and may open a TCP link to a local
// MAVLink server. Results go to the window title and the log. Runs only in
// the window's verification mode.
Item {
    id: verification

    property var app
    property var routeFiles
    property var connector
    // The window's panels and tools whose places the layout check compares.
    property var taskDetails
    property var flightData
    property var mapTools
    property var attitude
    property var telemetry
    property var vehicleStatus

    property alias layoutTickMs: layoutTimer.interval
    property alias selfCheckDelayMs: selfCheckTimer.interval
    property alias tcpRetryMs: tcpTimer.interval

    readonly property string passTitle: "Orvane TEST PASS · 维卡地面站"
    readonly property string failTitlePrefix: "Orvane TEST FAIL · "
    readonly property string tcpName: "Velka isolated TCP verification"
    readonly property string tcpSwitch: "--velka-test-tcp-port="
    readonly property string folderSwitch: "--velka-test-dir="
    // Layout comparisons allow this much for fractional positions.
    readonly property real pixelTolerance: 0.5
    readonly property size smallWindow: Qt.size(1280, 800)
    readonly property size normalWindow: Qt.size(1440, 900)

    // Where the self-check wrote its files, once it has run.
    property string folder: ""
    property bool layoutEnded: false
    property bool selfCheckRan: false
    property bool _selfCheckDue: false
    property int _layoutStep: 0
    property var _toolsAtStart: null

    // ---- Helpers ----

    // An item's box in window coordinates.
    function _box(item) {
        var corner = item.mapToItem(null, 0, 0)
        return { left: corner.x, top: corner.y, right: corner.x + item.width, bottom: corner.y + item.height }
    }

    function _require(condition, message) {
        if (!condition) {
            throw new Error(message)
        }
    }

    function _close(a, b, metres) {
        return a.isValid && b.isValid && a.distanceTo(b) <= metres
    }

    function _item(index) {
        return app.mission.visualItems.get(index)
    }

    // A coordinate of its own: one read from a property follows the
    // property, and the item behind it may be replaced by an undo.
    function _coordinate(point) {
        return QtPositioning.coordinate(point.latitude, point.longitude)
    }

    function _arguments(prefix) {
        return Qt.application.arguments.filter(function (argument) {
            return argument.indexOf(prefix) === 0
        }).map(function (argument) {
            return argument.substring(prefix.length)
        })
    }

    function _fail(message) {
        app.title = failTitlePrefix + message
    }

    // ---- Layout check ----

    function _toolsUnmoved() {
        var now = _box(mapTools)
        return Math.abs(now.left - _toolsAtStart.left) <= pixelTolerance
                && Math.abs(now.top - _toolsAtStart.top) <= pixelTolerance
    }

    function _layoutTick() {
        _layoutStep += 1
        switch (_layoutStep) {
        case 1:
            _toolsAtStart = _box(mapTools)
            app.showTaskDetails = !app.showTaskDetails
            break
        case 2:
            _require(!taskDetails.visible && flightData.visible
                     && Math.abs(_box(flightData).top - _box(taskDetails).top) <= pixelTolerance,
                     "关闭任务详情后飞行数据未补位")
            _require(_toolsUnmoved(), "任务详情切换导致工具列移动")
            app.showTaskDetails = !app.showTaskDetails
            break
        case 3:
            _require(taskDetails.visible && _box(flightData).top >= _box(taskDetails).bottom && _toolsUnmoved(),
                     "重新打开任务详情时布局错误")
            app.width = smallWindow.width
            app.height = smallWindow.height
            break
        case 4:
            var tools = _box(mapTools)
            var instrument = _box(attitude)
            _require(instrument.top >= _box(flightData).bottom && tools.right <= instrument.left
                     && tools.right <= _box(taskDetails).left, "小窗口面板、姿态仪或工具列发生遮挡")
            var bar = _box(telemetry)
            _require(Math.abs((bar.left + bar.right) / 2 - app.width / 2) <= pixelTolerance, "底部数据栏未按窗口水平居中")
            app.panel = "global"
            break
        case 5:
            var mode = vehicleStatus.flightModeText
            _require(vehicleStatus.flightModeInPlace(), "飞行模式未放在连接状态与卫星之间")
            _require(mode.visible && mode.text === "飞行模式 —", "离线飞行模式显示不正确")
            app.panel = ""
            app.width = normalWindow.width
            app.height = normalWindow.height
            app.verificationLayoutPassed = true
            _endLayout()
            break
        }
    }

    function _endLayout() {
        layoutTimer.stop()
        layoutEnded = true
        _selfCheckWhenReady()
    }

    function _runLayoutTick() {
        try {
            _layoutTick()
        } catch (error) {
            _fail(error.message)
            console.warn("VELKA_LAYOUT_TEST_FAIL", error.message)
            _endLayout()
        }
    }

    // ---- Offline self-check ----

    // Starts when it is due and the layout check has ended, whichever
    // comes later: the check needs the layout's result, which a slow start
    // may deliver after the due time.
    function _selfCheckWhenReady() {
        if (_selfCheckDue && layoutEnded && !selfCheckRan && !app.verificationMapInputMode) {
            selfCheckRan = true
            _runSelfCheck()
        }
    }

    function _privateFolder() {
        var given = _arguments(folderSwitch)
        if (given.length > 0 && given[0] !== "") {
            var refusal = localFiles.makeFolder(given[0])
            _require(refusal === "", "无法创建验证文件夹 " + given[0] + "：" + refusal)
            return given[0]
        }
        var made = localFiles.makePrivateFolder("Orvane-verification")
        _require(made !== "", "无法创建验证文件夹")
        return made
    }

    function _runSelfCheck() {
        try {
            _selfCheck()
            app.title = passTitle
            app.notify("离线任务模型验证通过")
            console.log("VELKA_NATIVE_TEST_PASS", folder)
        } catch (error) {
            var message = error && error.message !== undefined ? error.message : String(error)
            _fail(message)
            console.warn("VELKA_NATIVE_TEST_FAIL", message, folder)
        }
    }

    function _routeLength() {
        var length = 0
        for (var i = 1; i < app.routePath.length; ++i) {
            length += app.routePath[i - 1].distanceTo(app.routePath[i])
        }
        return length
    }

    function _plan() {
        return routeFiles.plan
    }

    function _startChecks() {
        _require(_plan().offline && !app.vehicle, "设备已连接，不能执行离线验证")
        _require(app.verificationLayoutPassed, "任务详情切换或小窗口布局验证未通过")
        _require(app.panel === "", "启动时应收起右侧面板")
        _require(taskDetails.visible && flightData.visible && _box(flightData).top >= _box(taskDetails).bottom
                 && _box(attitude).top >= _box(flightData).bottom, "任务详情、飞行数据与姿态仪布局发生重叠")
        _require(!app.plannedHome.isValid, "启动地图不应预设起飞点")
    }

    function _selfCheck() {
        var centre = { latitude: 32, longitude: 119 }
        var aids = app.aids

        _startChecks()
        folder = _privateFolder()

        app.appendPoints(Ops.trainingTemplate(0, centre, 100, 50, 10, 0, true, 0, false), false)
        _require(!app.plannedHome.isValid, "添加航点不应自动预设起飞点")

        var home = QtPositioning.coordinate(32.00072, 119)
        app.setPlannedHome(home)
        _require(_close(app.plannedHome, home, 0.01), "手动设置起飞点未生效")
        app.undo(false)
        _require(!app.plannedHome.isValid, "撤销应恢复未设置起飞点")
        app.undo(true)
        _require(app.mission.visualItems.count === 11, "模板未写入真实任务模型")
        _require(_item(1).specifiesAltitude && Math.abs(Ops.parameter(_item(1), 7, 0, false) - 50) <= 0.001,
                 "航点高度参数错误")

        app.selectedIndex = 1
        var first = _coordinate(_item(1).coordinate)
        app.edit(function () {
            Ops.transform(Ops.ordinary(app.mission), centre, 90, 0, 0, true, app.coordinate)
        })
        _require(_item(1).coordinate.distanceTo(first) >= 1, "旋转未生效")
        app.undo(false)
        _require(_close(_item(1).coordinate, first, 0.01), "撤销未恢复坐标")
        app.undo(true)
        app.undo(false)

        var altitude = Number(_item(1).altitude.rawValue)
        app.translateSelectedWaypoint(100, -40)
        _require(_item(1).coordinate.distanceTo(first) >= 50
                 && Math.abs(Number(_item(1).altitude.rawValue) - altitude) <= 0.001, "航点平移未正确保留高度")
        app.undo(false)
        _require(_close(_item(1).coordinate, first, 0.01), "航点平移撤销失败")

        app.translateByOffset(-60, 30)
        app.undo(false)
        _require(_close(_item(1).coordinate, first, 0.01), "航线平移撤销失败")

        aids.routeDragEnabled = true
        aids.beginRouteDrag(centre)
        aids.previewRouteDrag(Geo.offset(centre, 80, 20))
        aids.finishRouteDrag(true)
        aids.routeDragEnabled = false
        _require(_close(_item(1).coordinate, first, 0.01), "取消整体拖拽未恢复坐标")

        aids.placeAxes(centre)
        var north = aids.axesPoint(0)
        var south = aids.axesPoint(180)
        _require(Math.abs(north.distanceTo(south) - 300) <= 0.01 && north.latitude > south.latitude, "十字坐标轴方向错误")
        var length = _routeLength()
        aids.deleteAxes()
        _require(Math.abs(_routeLength() - length) <= 0.001, "删除坐标轴改变了任务")

        var saved = {
            state: app.captureState(),
            undo: app.undoHistory,
            redo: app.redoHistory,
            selected: app.selectedIndex
        }
        _homeDragChecks()
        _crossingChecks()
        app._inBatch(function () {
            app.restoreState(saved.state)
        })
        app.undoHistory = saved.undo
        app.redoHistory = saved.redo
        app.selectedIndex = saved.selected
        app.refreshPath()

        _fileChecks()

        var homeBefore = _coordinate(app.plannedHome)
        app.setPlannedHome({ latitude: 31.5, longitude: 119.4 })
        app.undo(false)
        _require(_close(app.plannedHome, homeBefore, 0.01), "撤销未恢复起飞点")

        var waypoints = Ops.ordinary(app.mission)
        var formerLast = _coordinate(waypoints[waypoints.length - 1].coordinate)
        app.reverseRoute()
        _require(_close(Ops.ordinary(app.mission)[0].coordinate, formerLast, 0.01), "航线反向未生效")
        app.undo(false)

        _behaviorChecks()
        _openTcpLinks()

        app.refreshPath()
        app.fitRoute()
    }

    function _homeDragChecks() {
        var aids = app.aids
        var map = app.map
        var start = _coordinate(app.plannedHome)
        var origin = Geo.offset(start, 30, 40)
        app.setOrigin(origin)
        var distance = start.distanceTo(_item(1).coordinate)
        var altitude = Number(_item(1).altitude.rawValue)

        var screen = map.fromCoordinate(start, false)
        aids.beginHomeDrag(screen)
        aids.previewHomeDrag(Qt.point(screen.x + 30, screen.y + 15))
        aids.finishHomeDrag(false)
        _require(app.plannedHome.distanceTo(start) >= 1, "起飞点拖动未生效")
        _require(Math.abs(app.plannedHome.distanceTo(_item(1).coordinate) - distance) <= 0.01
                 && Math.abs(Number(_item(1).altitude.rawValue) - altitude) <= 0.001, "起飞点联动丢失相对距离或高度")
        routeFiles.save(folder + "/Orvane-home-drag.vkplan")

        app.undo(false)
        _require(_close(app.plannedHome, start, 0.01)
                 && _close(_coordinate(app.origin()), _coordinate(origin), 0.01), "起飞点撤销未还原相对基准")
        app.undo(true)
        app.undo(false)

        screen = map.fromCoordinate(app.plannedHome, false)
        aids.beginHomeDrag(screen)
        aids.previewHomeDrag(Qt.point(screen.x + 20, screen.y))
        aids.finishHomeDrag(true)
        _require(_close(app.plannedHome, start, 0.01), "取消起飞点拖动改变了任务")
    }

    function _crossingChecks() {
        var aids = app.aids
        var centre = _coordinate(app.map.center)
        var records = [[-100, -100], [100, 100], [-100, 100], [100, -100]].map(function (offset) {
            return Ops.navigation(Geo.offset(centre, offset[0], offset[1]), 50)
        })
        app.edit(function () {
            Ops.apply(app.mission, records, app.coordinate)
        })
        aids.updateIntersections()
        var crossings = aids.routeIntersections
        _require(crossings.length === 1 && _close(_coordinate(crossings[0]), centre, 0.02), "航线交点计算失败")
        aids.addIntersection(crossings[0])
        aids.addIntersection(crossings[0])
        _require(app.mission.visualItems.count === 6, "交点添加失败或重复添加")
        app.undo(false)
        _require(app.mission.visualItems.count === 5, "交点添加撤销失败")
    }

    function _fileChecks() {
        _require(Ops.snapshot(app.mission).length === 10, "任务快照不完整")
        var path = folder + "/Orvane-native-verification.vkplan"
        routeFiles.save(path)
        app._inBatch(function () {
            for (var i = app.mission.visualItems.count - 1; i >= 1; --i) {
                app.mission.removeVisualItem(i)
            }
        })
        _plan().loadFromFile(path)
        app.refreshPath()
        _require(app.mission.visualItems.count === 11, "航线保存或读取失败")
        _require(Math.abs(Ops.parameter(_item(1), 7, 0, false) - 50) <= 0.001, "读写后高度丢失")
        var settings = _plan().velkaSettings
        _require(settings && settings.version === 2, "全局任务设置未随文件保存")
    }

    function _behaviorChecks() {
        var records = Ops.snapshot(app.mission)
        var generated = Ops.buildBehavior(records, {
            startIndex: 0,
            takeoff: true,
            takeoffAltitude: 10,
            groundSpeed: 5,
            verticalSpeed: 2,
            stopTurn: true,
            climbMode: 1,
            closed: true,
            loopMode: 1,
            loopCount: 2,
            ending: 0,
            returnPoint: null
        })
        app.edit(function () {
            Ops.apply(app.mission, generated, app.coordinate)
        })
        routeFiles.save(folder + "/Orvane-native-behavior.vkplan")

        var firstWaypoint = _coordinate(records[0])
        var target = -1
        var jumpTarget = NaN
        var items = app.mission.visualItems
        for (var i = 1; i < items.count; ++i) {
            var item = items.get(i)
            if (target < 0 && item.command === 16 && _close(item.coordinate, firstWaypoint, 0.01)) {
                target = item.sequenceNumber
            }
            if (item.command === 177) {
                jumpTarget = Ops.parameter(item, 1, 0, false)
            }
        }
        _require(target >= 0 && jumpTarget === target, "循环目标任务序号错误")
    }

    function _openTcpLinks() {
        var manager = Tavrion.linkManager
        _arguments(tcpSwitch).forEach(function (text) {
            var port = Geo.number(text, "验证端口", 1, 65535)
            var config = manager.createConfiguration(2, tcpName)
            config.host = "127.0.0.1"
            config.port = port
            config.dynamic = false
            config.autoConnect = true
            manager.endCreateConfiguration(config)
            app.verificationTcp = config
        })
    }

    // At close, before the link manager shuts down.
    function closeTcp() {
        var config = app.verificationTcp
        if (config) {
            app.verificationTcp = null
            Tavrion.linkManager.removeConfiguration(config)
        }
    }

    // A vehicle that connected on its own would fail the self-check and
    // replace its route: only the test's own TCP link may connect.
    Component.onCompleted: {
        if (app.verificationMode) {
            Tavrion.linkManager.setConnectionsSuspended(verification, "verification run")
        }
    }

    TavFileDialogController {
        id: localFiles
    }

    Timer {
        id: layoutTimer
        interval: 400
        repeat: true
        running: verification.app.verificationMode
        onTriggered: verification._runLayoutTick()
    }

    Timer {
        id: selfCheckTimer
        interval: 3000
        running: verification.app.verificationMode && !verification.app.verificationMapInputMode
        onTriggered: {
            verification._selfCheckDue = true
            verification._selfCheckWhenReady()
        }
    }

    Timer {
        id: tcpTimer
        interval: 200
        repeat: true
        running: verification.app.verificationMode && verification.app.verificationTcp !== null
        onTriggered: {
            var connector = verification.connector
            connector.retrySaved(connector.clock.now(), verification.app.verificationTcp)
        }
    }
}
