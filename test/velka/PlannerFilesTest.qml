import QtQuick 2.15
import QtTest 1.15

import Tavrion 1.0
import Tavrion.Controllers 1.0

import "qrc:/velka/RouteMath.js" as Geo

// Route files and route settings on the real root window: the settings map a
// route carries and its restoring, the names routes are saved under, opening
// a plain plan and generating the executable mission as one edit.
TestCase {
    id: test

    name: "PlannerFilesTest"

    property var app: null
    property var files: null
    readonly property var origin: ({ latitude: 31.55788, longitude: 119.46315 })
    readonly property string folder: Tavrion.settingsManager.appSettings.savePath.rawValue

    // The preferences every case starts from, in the map's own names.
    readonly property var start: ({
        version: 2,
        defaultAltitude: 50,
        defaultSpeed: 5,
        takeoffAltitude: 10,
        verticalSpeed: 2,
        turnMode: 0,
        climbMode: 0,
        closed: false,
        loopMode: 0,
        loopFrom: 1,
        loopTo: 1,
        loopCount: 1,
        ending: 0,
        includeTakeoff: true,
        originSet: true,
        originLatitude: 31.5,
        originLongitude: 119.5
    })
    // Every value differs from the start.
    readonly property var other: ({
        version: 2,
        defaultAltitude: 120,
        defaultSpeed: 8.5,
        takeoffAltitude: 30,
        verticalSpeed: 3,
        turnMode: 1,
        climbMode: 2,
        closed: true,
        loopMode: 2,
        loopFrom: 2,
        loopTo: 3,
        loopCount: -1,
        ending: 1,
        includeTakeoff: false,
        originSet: true,
        originLatitude: 30.25,
        originLongitude: 118.75
    })

    TavFileDialogController {
        id: localFiles
    }

    SignalSpy {
        id: openedSpy

        target: files ? files.plan : null
        signalName: "fileOpened"
    }

    // Opens as the window does and waits until the route is read whole; a
    // file refused at once is not read at all.
    function openFile(path) {
        openedSpy.clear()
        if (files.open(path)) {
            tryCompare(openedSpy, "count", 1, arrivalMs)
        }
    }

    function merged(base, changes) {
        var result = {}
        for (var key in base) {
            result[key] = base[key]
        }
        for (var changed in changes) {
            result[changed] = changes[changed]
        }
        return result
    }

    // The first keys of `other`, in the order they are restored.
    function otherUpTo(lastKey) {
        var result = {}
        for (var key in other) {
            result[key] = other[key]
            if (key === lastKey) {
                break
            }
        }
        return result
    }

    // The preferences as the window shows them; without a planned home the
    // window has an origin exactly when the origin is set.
    function preferences() {
        return {
            version: 2,
            defaultAltitude: app.defaultAltitude,
            defaultSpeed: app.defaultSpeed,
            takeoffAltitude: app.takeoffAltitude,
            verticalSpeed: app.verticalSpeed,
            turnMode: app.turnMode,
            climbMode: app.climbMode,
            closed: app.closeRoute,
            loopMode: app.loopMode,
            loopFrom: app.loopFrom,
            loopTo: app.loopTo,
            loopCount: app.loopCount,
            ending: app.endingBehavior,
            includeTakeoff: app.includeTakeoff,
            originSet: app.hasOrigin,
            originLatitude: app.originLatitude,
            originLongitude: app.originLongitude
        }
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

    function childNamed(objectName) {
        var objects = app.contentItem.data
        for (var i = 0; i < objects.length; ++i) {
            if (objects[i].objectName === objectName) {
                return objects[i]
            }
        }
        return null
    }

    function initTestCase() {
        var component = Qt.createComponent("qrc:/qml/MainRootWindow.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        verify(app)
        files = childNamed("routeFiles")
        verify(files)
        verify(folder !== "")
    }

    function cleanupTestCase() {
        app.forceClose = true
        app.destroy()
    }

    function init() {
        app.clearRoute()
        item(0).coordinate = app.coordinate()
        app.selectedIndex = -1
        app.undoHistory = []
        app.redoHistory = []
        files.plan.velkaSettings = {}
        app.restorePlanSettings(start)
        compare(preferences(), start)
    }

    function test_planSettingsCarryThePreferences() {
        app.restorePlanSettings(other)
        compare(app.planSettings(), other)
    }

    function test_restorePlanSettings_data() {
        return [
            { tag: "version 2", map: other, message: "", expected: other },
            { tag: "no map", map: undefined, message: "", expected: start },
            { tag: "version 1", map: merged(other, { version: 1 }), message: "", expected: start },
            { tag: "version as text", map: merged(other, { version: "2" }), message: "", expected: start },
            {
                tag: "origin not set keeps the coordinates",
                map: merged(other, { originSet: false }),
                message: "",
                expected: merged(other, { originSet: false, originLatitude: 31.5, originLongitude: 119.5 })
            },
            {
                tag: "origin flag not a boolean",
                map: merged(other, { originSet: "false" }),
                message: "",
                expected: merged(other, { originSet: true, originLatitude: 31.5, originLongitude: 119.5 })
            },
            {
                tag: "origin latitude 95 applies nothing",
                map: merged(other, { originLatitude: 95 }),
                message: "纬度须在 -90 至 90 之间",
                expected: start
            },
            {
                tag: "take-off altitude 0.5 applies nothing",
                map: merged(other, { takeoffAltitude: 0.5 }),
                message: "起飞高度须在 1 至 1000 之间",
                expected: start
            },
            {
                tag: "missing altitude applies nothing",
                map: { version: 2 },
                message: "高度不能为空",
                expected: start
            },
            {
                tag: "missing plain values keep their preferences",
                map: { version: 2, defaultAltitude: 120, defaultSpeed: 8.5, takeoffAltitude: 30, verticalSpeed: 3 },
                message: "",
                expected: merged(start, { defaultAltitude: 120, defaultSpeed: 8.5, takeoffAltitude: 30, verticalSpeed: 3 })
            }
        ]
    }

    function test_restorePlanSettings(data) {
        compare(errorOf(function () {
            app.restorePlanSettings(data.map)
        }), data.message)
        compare(preferences(), data.expected)
    }

    // Every row is a route-settings block with one bad value, named in the
    // refusal; the block is checked whole before anything is applied.
    function test_badSettingsBlock_data() {
        return [
            { tag: "origin latitude null", changes: { originLatitude: null }, message: "纬度不能为空" },
            { tag: "origin longitude true", changes: { originLongitude: true }, message: "经度须为数字" },
            { tag: "altitude null", changes: { defaultAltitude: null }, message: "高度不能为空" },
            { tag: "altitude as text", changes: { defaultAltitude: "80" }, message: "高度须为数字" },
            { tag: "speed true", changes: { defaultSpeed: true }, message: "速度须为数字" },
            { tag: "turn mode as text", changes: { turnMode: "1" }, message: "转弯方式须为数字" },
            { tag: "turn mode 2", changes: { turnMode: 2 }, message: "转弯方式须在 0 至 1 之间" },
            { tag: "climb mode -4", changes: { climbMode: -4 }, message: "爬升方式须在 0 至 2 之间" },
            { tag: "loop mode 1.5", changes: { loopMode: 1.5 }, message: "循环方式须为整数" },
            { tag: "loop start 0", changes: { loopFrom: 0 }, message: "循环起点须在 1 至 1000 之间" },
            { tag: "loop end null", changes: { loopTo: null }, message: "循环终点不能为空" },
            { tag: "loop count 0", changes: { loopCount: 0 }, message: "重复次数须为整数，不能为零" },
            { tag: "ending 9", changes: { ending: 9 }, message: "结束动作须在 0 至 3 之间" },
            { tag: "closed as 1", changes: { closed: 1 }, message: "闭合航线须为是或否" },
            { tag: "take-off flag null", changes: { includeTakeoff: null }, message: "任务包含起飞动作须为是或否" }
        ]
    }

    function test_badSettingsBlock(data) {
        var block = merged(other, data.changes)
        compare(errorOf(function () {
            app.restorePlanSettings(block)
        }), data.message)
        compare(preferences(), start)
    }

    // A file the plan cannot read, or whose settings block is bad, changes
    // nothing of what the user had: route, settings, selection, history.
    // Every kind of bad value is refused the same way: one of each kind.
    function test_refusedOpenKeepsEverything_data() {
        return [
            { tag: "origin latitude null", block: merged(other, { originLatitude: null }), fixture: "" },
            { tag: "altitude as text", block: merged(other, { defaultAltitude: "80" }), fixture: "" },
            { tag: "ending 9", block: merged(other, { ending: 9 }), fixture: "" },
            { tag: "truncated file", block: other, fixture: "TruncatedRoute.vkplan" },
            { tag: "missing file", block: other, fixture: "NoSuchRoute.vkplan" }
        ]
    }

    function test_refusedOpenKeepsEverything(data) {
        var path = data.fixture !== "" ? localFiles.urlToLocalFile(Qt.resolvedUrl(data.fixture))
                                        : folder + "/refused.vkplan"
        if (data.fixture === "") {
            app.appendPoints([origin], false)
            app.setPlannedHome(Geo.offset(origin, 50, 0))
            files.plan.velkaSettings = data.block
            files.plan.saveToFile(path)
            app.clearRoute()
        }
        var block = files.plan.velkaSettings
        app.appendPoints([Geo.offset(origin, 0, 100), Geo.offset(origin, 100, 100), Geo.offset(origin, 100, 0)], false)
        app.defaultAltitude = 80
        app.selectedIndex = 2
        var before = app.captureState()
        var preferencesBefore = preferences()
        var undoSteps = app.undoHistory.length
        verify(undoSteps > 0)

        openFile(path)
        compare(routeCount(), 3)
        compare(app.captureState(), before)
        compare(preferences(), preferencesBefore)
        compare(app.defaultAltitude, 80)
        compare(app.selectedIndex, 2)
        compare(app.undoHistory.length, undoSteps)
        compare(files.plan.velkaSettings, block)
    }

    // The home's altitude travels in the file, not null.
    function test_plannedHomeAltitudeIsSavedAndReadBack() {
        app.appendPoints([origin], false)
        app.setPlannedHome(Geo.offset(origin, 50, 0))
        var altitude = item(0).coordinate.altitude
        verify(isFinite(altitude), "home altitude " + altitude)
        var path = folder + "/home-altitude.vkplan"
        files.save(path)
        item(0).coordinate = app.coordinate()
        openFile(path)
        verify(item(0).coordinate.isValid)
        compare(item(0).coordinate.altitude, altitude)
    }

    function test_saveNames_data() {
        return [
            { tag: "no extension", name: "route", written: "route.vkplan", message: "" },
            { tag: "other extension kept", name: "route.bak", written: "route.bak", message: "" },
            { tag: "plan", name: "exchange.plan", written: "exchange.plan", message: "" },
            { tag: "waypoints", name: "route.waypoints", written: "", message: "该扩展名不能保存航线，请使用 .vkplan 或 .plan" },
            { tag: "txt", name: "route.txt", written: "", message: "该扩展名不能保存航线，请使用 .vkplan 或 .plan" },
            { tag: "mission", name: "route.plan.mission", written: "", message: "该扩展名不能保存航线，请使用 .vkplan 或 .plan" }
        ]
    }

    function test_saveNames(data) {
        app.appendPoints([origin], false)
        var path = folder + "/" + data.name
        compare(errorOf(function () {
            files.save(path)
        }), data.message)
        if (data.written === "") {
            verify(!localFiles.fileExists(path))
        } else {
            verify(localFiles.fileExists(folder + "/" + data.written))
        }
    }

    function test_saveNeedsPlannedHome() {
        app.appendPoints([origin], false)
        app.chooseFile(true)
        compare(app.statusText, "请先设置起飞点，再保存航线")
    }

    function test_openingWithUnsavedChangesAsks() {
        app.appendPoints([origin], false)
        verify(files.plan.dirty)
        app.chooseFile(false)
        compare(app.pendingTitle, "打开航线")
        compare(app.pendingText, "本地航线有未保存修改。确认打开其他文件？")
        childNamed("messageDialog").reject()
        compare(app.pendingTitle, "")
    }

    // A plan written elsewhere carries no route settings.
    function test_plainPlanLeavesThePreferences() {
        app.restorePlanSettings(other)
        app.appendPoints([origin], false)
        app.selectedIndex = 1
        openFile(localFiles.urlToLocalFile(Qt.resolvedUrl("PlainRoute.plan")))
        compare(routeCount(), 2)
        compare(item(2).altitude.rawValue, 35)
        verify(app.plannedHome.isValid)
        compare(preferences(), other)
        compare(app.undoHistory.length, 0)
        compare(app.selectedIndex, -1)
        compare(app.routePath.length, 2)
    }

    // Until the file is read whole the window shows the route it had and
    // refuses edits to it; then the file's route comes, without the notice
    // that ends a transfer with the vehicle.
    function test_routeBeingReadRefusesEdits() {
        app.appendPoints([origin, Geo.offset(origin, 0, 100), Geo.offset(origin, 100, 100)], false)
        app.notify("")
        openedSpy.clear()
        verify(files.open(localFiles.urlToLocalFile(Qt.resolvedUrl("PlainRoute.plan"))))
        verify(app.masterSyncInProgress)
        compare(routeCount(), 3)
        compare(errorOf(function () {
            app.appendPoints([Geo.offset(origin, 200, 0)], false)
        }), "任务正在同步，请稍后编辑")
        compare(routeCount(), 3)

        tryCompare(openedSpy, "count", 1, arrivalMs)
        verify(!app.masterSyncInProgress)
        verify(!files.opening)
        compare(routeCount(), 2)
        compare(app.routePath.length, 2)
        compare(app.undoHistory.length, 0)
        compare(app.statusText, "")
    }

    // While the plan is busy another route cannot be opened: the button
    // is off and the window says why.
    function test_openingWaitsForTheSync() {
        var openButton = findChild(app.contentItem, "openRouteButton")
        verify(openButton)
        verify(openButton.enabled)
        // Unsaved: an open that went on would ask first.
        app.appendPoints([origin], false)
        verify(files.plan.dirty)
        openedSpy.clear()
        verify(files.open(localFiles.urlToLocalFile(Qt.resolvedUrl("PlainRoute.plan"))))
        verify(app.masterSyncInProgress)
        verify(!openButton.enabled)
        app.chooseFile(false)
        compare(app.statusText, "正在同步，请稍后再打开航线")
        compare(app.pendingTitle, "")

        tryCompare(openedSpy, "count", 1, arrivalMs)
        verify(openButton.enabled)
    }

    function test_generateBehavior_data() {
        return [
            { tag: "whole route", start: -1, waypoints: 3 },
            { tag: "from the second waypoint", start: 2, waypoints: 2 }
        ]
    }

    // With the starting preferences: take-off, three speed changes, the
    // waypoints and the return to launch.
    function test_generateBehavior(data) {
        app.appendPoints([Geo.offset(origin, 0, 100), Geo.offset(origin, 100, 100), Geo.offset(origin, 100, 0)], false)
        app.setPlannedHome(origin)
        var steps = app.undoHistory.length
        app.generateBehavior(data.start, -1)
        compare(app.pendingTitle, "生成执行任务")
        compare(routeCount(), 3)

        childNamed("messageDialog").accept()
        compare(routeCount(), 1 + 3 + data.waypoints + 1)
        compare(item(1).command, 22)
        compare(item(routeCount()).command, 20)
        compare(app.undoHistory.length, steps + 1)
        compare(files.plan.velkaSettings, app.planSettings())
        compare(app.statusText, "执行任务已生成，上传前请核对指令和飞控支持情况")

        app.undo(false)
        compare(routeCount(), 3)
    }

    function test_generateBehaviorNeedsWaypointStart() {
        app.appendPoints([origin], false)
        compare(errorOf(function () {
            app.generateBehavior(2, -1)
        }), "起始点须为普通航点")
        compare(app.pendingTitle, "")
    }

    // A plan holding a survey and a corridor scan opens, but the planner
    // edits plain waypoints only: every edit, undo and redo is refused and
    // the patterns stay as they were.
    function test_patternPlanRefusesEdits() {
        var complexMessage = "文件包含复杂任务，请先另存备份；当前编辑器仅编辑普通航点"
        var plainState = app.captureState()
        var corner = Geo.offset(origin, 200, 0)
        var survey = app.mission.insertComplexMissionItem("Survey", app.coordinate(corner.latitude, corner.longitude), -1)
        survey.surveyAreaPolygon.appendVertices([corner, Geo.offset(corner, 0, 100), Geo.offset(corner, 100, 100),
                                                 Geo.offset(corner, 100, 0)].map(function (point) {
                                                     return app.coordinate(point.latitude, point.longitude)
                                                 }))
        var corridor = app.mission.insertComplexMissionItem("Corridor Scan", app.coordinate(origin.latitude, origin.longitude), -1)
        corridor.corridorPolyline.appendVertices([origin, Geo.offset(origin, 0, 300)].map(function (point) {
            return app.coordinate(point.latitude, point.longitude)
        }))
        var path = folder + "/patterns.plan"
        files.plan.saveToFile(path)
        openFile(path)
        compare(routeCount(), 2)
        verify(!item(1).isSimpleItem)
        verify(!item(2).isSimpleItem)

        var edits = [
            function () { app.appendPoints([origin], false) },
            function () { app.reverseRoute() },
            function () { app.setPlannedHome(origin) },
            function () { app.clearRoute() }
        ]
        for (var i = 0; i < edits.length; ++i) {
            compare(errorOf(edits[i]), complexMessage, "edit " + i)
        }
        app.undoHistory = [plainState]
        compare(errorOf(function () { app.undo(false) }), complexMessage)
        app.redoHistory = [plainState]
        compare(errorOf(function () { app.undo(true) }), complexMessage)
        compare(routeCount(), 2)
        verify(!item(1).isSimpleItem)
        verify(!item(2).isSimpleItem)

        // The next case starts from a plain route again.
        app.mission.removeVisualItem(2)
        app.mission.removeVisualItem(1)
    }
}
