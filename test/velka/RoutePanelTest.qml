import QtQuick 2.15
import QtQuick.Controls 2.15
import QtPositioning 5.15
import QtTest 1.15

import Tavrion 1.0

import "qrc:/velka/RouteMath.js" as Geo
import "qrc:/velka/MissionOps.js" as Ops

// The route panel's pages on the real root window: page choice, the list's
// cards, the waypoint editor (for each firmware and vehicle class the
// offline planning vehicle takes), the relative page and the templates,
// each with the field texts a user types and the first message they get.
TestCase {
    id: test

    name: "RoutePanelTest"
    when: windowShown

    property var app: null
    property var panel: null
    readonly property var origin: ({ latitude: 31.55788, longitude: 119.46315 })

    // The offline planning vehicle's settings, put back after each case.
    readonly property var firmwareSetting: Tavrion.settingsManager.appSettings.offlineEditingFirmwareClass
    readonly property var vehicleSetting: Tavrion.settingsManager.appSettings.offlineEditingVehicleClass
    property int firmwareAtStart: 0
    property int vehicleAtStart: 0
    // Their firmware classes and vehicle classes.
    readonly property int arduPilot: 3
    readonly property int px4: 12
    readonly property int fixedWing: 1
    readonly property int multiRotor: 2
    readonly property int rover: 10
    readonly property int sub: 12
    readonly property int vtol: 20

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

    function field(name) {
        var found = findChild(panel, name)
        verify(found, name)
        return found
    }

    function setText(name, text) {
        field(name).text = text
    }

    function near(actual, expected, what) {
        var gap = Geo.inverse(actual, expected).distance
        verify(gap < 0.01, what + " is " + gap + " m off")
    }

    // The offline vehicle follows its settings only while the route is
    // empty, and picks its firmware's plugin for the class it has then.
    function planFor(firmware, vehicleClass) {
        compare(routeCount(), 0)
        vehicleSetting.rawValue = vehicleClass
        firmwareSetting.rawValue = firmware
    }

    // One waypoint at 50 m, with its own speed or none (null) and the
    // heading its param4 holds, selected in the editor.
    function selectWaypoint(speed, heading) {
        var record = Ops.navigation(at(0, 0), 50)
        record.speed = speed
        record.params[3] = heading
        app.edit(function () {
            Ops.apply(app.mission, [record], app.coordinate)
        })
        app.selectedIndex = 1
    }

    function speedSpecified(waypoint) {
        return !!(waypoint.speedSection && waypoint.speedSection.specifyFlightSpeed)
    }

    // What the task details show under a label.
    function detail(label) {
        function valueIn(parent) {
            for (var i = 0; i < parent.children.length; ++i) {
                var child = parent.children[i]
                var value = child.text === label ? parent.children[i + 1].text : valueIn(child)
                if (value !== undefined) {
                    return value
                }
            }
            return undefined
        }
        return valueIn(findChild(app.contentItem, "taskDetails"))
    }

    // Four waypoints east of the origin, 100 m apart: list indices 1 to 4.
    function fourWaypoints() {
        app.appendPoints([at(0, 0), at(100, 0), at(200, 0), at(300, 0)], false)
    }

    function initTestCase() {
        var component = Qt.createComponent("qrc:/qml/MainRootWindow.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        verify(app)
        panel = findChild(app.contentItem, "routePanel")
        verify(panel)
        firmwareAtStart = firmwareSetting.rawValue
        vehicleAtStart = vehicleSetting.rawValue
    }

    function cleanupTestCase() {
        app.forceClose = true
        app.destroy()
    }

    function init() {
        app.clearRoute()
        item(0).coordinate = QtPositioning.coordinate()
        app.setOrigin(at(0, -500))
        app.selectedIndex = -1
        app.undoHistory = []
        app.redoHistory = []
        app.panel = "waypoints"
        app.notify("")
        field("rangeCheck").checked = false
        field("referenceSelector").currentIndex = 0
        field("angleTypeSelector").currentIndex = 0
        field("placementSelector").currentIndex = 0
    }

    function cleanup() {
        app.clearRoute()
        vehicleSetting.rawValue = vehicleAtStart
        firmwareSetting.rawValue = firmwareAtStart
    }

    function test_pageAndTitle_data() {
        return [
            { tag: "waypoints", panel: "waypoints", title: "航点列表", page: "waypointPage" },
            { tag: "global", panel: "global", title: "全局设置", page: "globalSettings" },
            { tag: "relative", panel: "relative", title: "相对坐标编辑器", page: "relativePage" },
            { tag: "templates", panel: "templates", title: "模板编辑器", page: "templatePage" },
            { tag: "any other name", panel: "other", title: "模板编辑器", page: "templatePage" }
        ]
    }

    function test_pageAndTitle(data) {
        app.panel = data.panel
        compare(panel.title, data.title)
        verify(panel.visible)
        var pages = ["waypointPage", "globalSettings", "relativePage", "templatePage"]
        pages.forEach(function (name) {
            compare(field(name).visible, name === data.page, name)
        })
        app.panel = ""
        verify(!panel.visible)
    }

    function test_cards_data() {
        return [
            { tag: "waypoint with speed", command: 16, navigation: true, speed: 7, title: "航点 1", subtitle: "高度 40.0 m  ·  7.0 m/s" },
            { tag: "waypoint", command: 16, navigation: true, speed: null, title: "航点 1", subtitle: "高度 40.0 m  ·  默认速度" },
            { tag: "loop", command: 177, title: "循环任务", subtitle: "按设定起止点重复航线" },
            { tag: "speed", command: 178, title: "速度设置", subtitle: "按配置调整任务速度" },
            { tag: "return", command: 20, title: "返航", subtitle: "返回飞控返航点" },
            { tag: "takeoff", command: 22, navigation: true, title: "任务起飞", subtitle: "高度 40.0 m  ·  默认速度" },
            { tag: "land", command: 21, navigation: true, title: "降落", subtitle: "高度 40.0 m  ·  默认速度" },
            { tag: "loiter", command: 17, navigation: true, title: "悬停等待", subtitle: "高度 40.0 m  ·  默认速度" },
            { tag: "servo", command: 183, title: "任务点 1", subtitle: "任务动作" }
        ]
    }

    function test_cards(data) {
        var list = field("waypointList")
        verify(field("emptyListText").visible)
        var record = data.navigation ? Ops.navigation(at(0, 0), 40, data.command)
                                     : Ops.action(data.command, [1, 2, 0, 0, 0, 0, 0])
        record.speed = data.speed === undefined ? null : data.speed
        app.edit(function () {
            Ops.apply(app.mission, [record], app.coordinate)
        })
        verify(!field("emptyListText").visible)
        compare(Ops.itemTitle(item(1), 1), data.title)
        compare(panel.cardSubtitle(item(1)), data.subtitle)
        // The cards of the replaced items go a moment later.
        tryVerify(function () {
            var card = list.itemAtIndex(1)
            return card !== null && findChild(card, "cardTitle").text === data.title
        }, arrivalMs)
        compare(findChild(list.itemAtIndex(1), "cardSubtitle").text, data.subtitle)
        compare(list.itemAtIndex(0).height, 0)

        // A click on the card selects it and fills the editor from it.
        panel.choose(1)
        compare(app.selectedIndex, 1)
        compare(field("waypointEditor").visible, data.command === 16)
        if (data.command !== 16) {
            compare(panel.holdText, "—")
            compare(panel.yawText, "—")
        }
    }

    function test_loadSelectedFillsTheEditor() {
        fourWaypoints()
        Ops.parameter(item(2), 1, 12.5, true)
        Ops.parameter(item(2), 4, 271.26, true)
        app.selectedIndex = 2
        compare(field("latitudeField").text, item(2).coordinate.latitude.toFixed(8))
        compare(field("longitudeField").text, item(2).coordinate.longitude.toFixed(8))
        compare(field("altitudeField").text, "50.0")
        compare(field("speedField").text, "5.0")
        compare(field("holdField").text, "12.5")
        compare(field("headingField").text, "271.3")
        compare(panel.yawText, "271°")
        compare(panel.holdText, "12.5s")

        app.selectedIndex = 3
        compare(field("headingField").text, "")
        compare(field("holdField").text, "0")
        compare(panel.yawText, "默认")

        app.selectedIndex = 0
        compare(panel.yawText, "—")
        compare(panel.holdText, "—")
        verify(!field("waypointEditor").visible)
    }

    // In the smallest window the list and the editor overflow: both show
    // their scroll bars without being scrolled first, and the apply button
    // stays inside the panel, below the scrolled fields.
    function test_smallWindowKeepsEditorInReach() {
        app.width = 1280
        app.height = 800
        fourWaypoints()
        app.selectedIndex = 1
        var list = field("waypointList")
        var editor = field("waypointEditor")
        var apply = field("applyButton")
        tryVerify(function () { return editor.visible && editor.height > 0 }, arrivalMs)
        // The window's new size reaches the list and the editor with the
        // next layout pass, not at once.
        tryVerify(function () { return list.contentHeight > list.height }, arrivalMs, "four rows fit the list")
        tryVerify(function () { return field("waypointListScrollBar").contentItem.opacity > 0 }, arrivalMs)
        tryVerify(function () { return editor.contentHeight > editor.availableHeight }, arrivalMs, "the editor's fields fit")
        tryVerify(function () { return editor.ScrollBar.vertical.contentItem.opacity > 0 }, arrivalMs)
        verify(apply.visible)
        var top = apply.mapToItem(panel, 0, 0).y
        var bottom = apply.mapToItem(panel, 0, apply.height).y
        verify(top >= editor.mapToItem(panel, 0, editor.height).y, "apply button starts at " + top + ", inside the scrolled fields")
        verify(bottom <= panel.height, "apply button ends at " + bottom + " of " + panel.height)
        app.width = 1440
        app.height = 900
    }

    function test_saveSelected_data() {
        return [
            { tag: "accepted", latitude: "31.5", heading: "90", message: "" },
            { tag: "hold 86400", hold: "86400", message: "" },
            { tag: "hold 86400.5", hold: "86400.5", message: "停留时间须在 0 至 86400 之间" },
            { tag: "empty heading", heading: "", message: "" },
            { tag: "heading 360.5", heading: "360.5", message: "航向须在 0 至 360 之间" },
            { tag: "latitude empty", latitude: " ", message: "纬度不能为空" },
            { tag: "latitude 91 before a bad altitude", latitude: "91", altitude: "-501", message: "纬度须在 -90 至 90 之间" },
            { tag: "longitude -180.5", longitude: "-180.5", message: "经度须在 -180 至 180 之间" },
            { tag: "altitude -501 before a bad speed", altitude: "-501", speed: "0", message: "高度须在 -500 至 10000 之间" },
            { tag: "speed 0 before a bad hold", speed: "0", hold: "-1", message: "速度须在 0.1 至 100 之间" },
            { tag: "speed text", speed: "fast", message: "速度须在 0.1 至 100 之间" }
        ]
    }

    function test_saveSelected(data) {
        fourWaypoints()
        app.selectedIndex = 2
        var steps = app.undoHistory.length
        var values = { latitude: "31.56", longitude: "119.47", altitude: "75", speed: "8", hold: "3", heading: "45" }
        for (var key in values) {
            setText(key + "Field", data.hasOwnProperty(key) ? data[key] : values[key])
        }
        compare(errorOf(panel.saveSelected), data.message)
        if (data.message !== "") {
            compare(app.undoHistory.length, steps)
            near(item(2).coordinate, at(100, 0), "the waypoint")
            compare(Number(item(2).altitude.rawValue), 50)
            return
        }
        compare(app.undoHistory.length, steps + 1)
        var hold = Number(data.hold || values.hold)
        compare(Ops.parameter(item(2), 1, 0, false), hold)
        compare(Ops.parameter(item(2), 7, 0, false), 75)
        compare(Number(item(2).altitude.rawValue), 75)
        compare(Number(item(2).speedSection.flightSpeed.rawValue), 8)
        verify(item(2).speedSection.specifyFlightSpeed)
        var heading = Ops.parameter(item(2), 4, 0, false)
        if (data.heading === "") {
            verify(isNaN(heading), "an empty heading writes NaN, not " + heading)
            compare(panel.yawText, "默认")
        } else {
            compare(heading, Number(data.heading || values.heading))
        }
        compare(item(2).coordinate.latitude, Number(data.latitude || values.latitude))
        compare(panel.holdText, hold + "s")
        compare(app.statusText, "航点已更新；飞控航线需重新上传后生效。")
    }

    function test_saveNeedsOrdinaryWaypoint() {
        app.edit(function () {
            Ops.apply(app.mission, [Ops.action(20)], app.coordinate)
        })
        app.selectedIndex = 1
        compare(errorOf(panel.saveSelected), "仅支持编辑普通航点；请选择普通航点")
    }

    // The speed a waypoint gets depends on the class of the vehicle it is
    // planned for: only multirotors and fixed-wings take one with a
    // waypoint, and a speed is written only where the pilot changed what the
    // field showed. A waypoint with no speed of its own shows the vehicle's
    // default, not the planner's. Fields not typed keep what the editor
    // loaded.
    function test_saveSpeedByVehicle_data() {
        var noSpeed = "默认速度"
        var refused = "当前任务点不支持速度设置"
        var outOfRange = "速度须在 0.1 至 100 之间"
        return [
            { tag: "ArduPilot rover: altitude and hold applied", firmware: arduPilot, vehicle: rover, shown: noSpeed,
              typed: { altitude: "75", hold: "3" }, message: "", specify: false },
            { tag: "PX4 rover: heading applied", firmware: px4, vehicle: rover, shown: noSpeed,
              typed: { altitude: "75", heading: "90" }, message: "", specify: false },
            { tag: "ArduPilot rover: a typed speed is refused", firmware: arduPilot, vehicle: rover, shown: noSpeed,
              typed: { altitude: "75", speed: "8" }, message: refused },
            { tag: "ArduPilot sub: altitude applied", firmware: arduPilot, vehicle: sub, shown: noSpeed,
              typed: { altitude: "75" }, message: "", specify: false },
            { tag: "PX4 VTOL: altitude applied", firmware: px4, vehicle: vtol, shown: noSpeed,
              typed: { altitude: "75" }, message: "", specify: false },
            { tag: "multirotor without own speed: altitude only adds no speed", firmware: px4, vehicle: multiRotor,
              shown: noSpeed, typed: { altitude: "75" }, message: "", specify: false },
            { tag: "ArduCopter without own speed: altitude only adds no speed", firmware: arduPilot, vehicle: multiRotor,
              shown: noSpeed, typed: { altitude: "75" }, message: "", specify: false },
            { tag: "multirotor with own speed: untouched speed kept", firmware: px4, vehicle: multiRotor, speed: 7,
              shown: "7.0", typed: { altitude: "75" }, message: "", specify: true, flightSpeed: 7 },
            { tag: "multirotor with own speed: changed speed written", firmware: px4, vehicle: multiRotor, speed: 7,
              shown: "7.0", typed: { altitude: "75", speed: "9" }, message: "", specify: true, flightSpeed: 9 },
            { tag: "multirotor without own speed: typed speed written", firmware: px4, vehicle: multiRotor,
              shown: noSpeed, typed: { speed: "8" }, message: "", specify: true, flightSpeed: 8 },
            { tag: "multirotor without own speed: the planner's default typed is written", firmware: px4,
              vehicle: multiRotor, shown: noSpeed, typed: { speed: "5" }, message: "", specify: true, flightSpeed: 5 },
            { tag: "multirotor without own speed: typed text refused", firmware: px4, vehicle: multiRotor,
              shown: noSpeed, typed: { altitude: "75", speed: "fast" }, message: outOfRange },
            { tag: "multirotor with own speed: changed to 0 refused", firmware: px4, vehicle: multiRotor, speed: 7,
              shown: "7.0", typed: { altitude: "75", speed: "0" }, message: outOfRange },
            { tag: "fixed-wing without own speed: altitude only adds no speed", firmware: px4, vehicle: fixedWing,
              shown: noSpeed, typed: { altitude: "75" }, message: "", specify: false },
            { tag: "fixed-wing with own speed: untouched speed kept", firmware: px4, vehicle: fixedWing, speed: 18,
              shown: "18.0", typed: { altitude: "75" }, message: "", specify: true, flightSpeed: 18 },
            { tag: "fixed-wing without own speed: typed speed written", firmware: px4, vehicle: fixedWing,
              shown: noSpeed, typed: { speed: "20" }, message: "", specify: true, flightSpeed: 20 },
            { tag: "fixed-wing with own speed: changed to 120 refused", firmware: px4, vehicle: fixedWing, speed: 18,
              shown: "18.0", typed: { altitude: "75", speed: "120" }, message: outOfRange }
        ]
    }

    function test_saveSpeedByVehicle(data) {
        planFor(data.firmware, data.vehicle)
        var ownSpeed = data.speed === undefined ? null : data.speed
        selectWaypoint(ownSpeed, NaN)
        var waypoint = item(1)
        compare(speedSpecified(waypoint), ownSpeed !== null, "the waypoint's own speed")
        compare(field("speedField").text, data.shown)
        compare(field("speedField").input.enabled, data.vehicle === multiRotor || data.vehicle === fixedWing)
        var steps = app.undoHistory.length
        for (var key in data.typed) {
            setText(key + "Field", data.typed[key])
        }
        compare(errorOf(panel.saveSelected), data.message)
        if (data.message !== "") {
            compare(app.undoHistory.length, steps)
            compare(Number(waypoint.altitude.rawValue), 50)
            compare(speedSpecified(waypoint), ownSpeed !== null)
            if (ownSpeed !== null) {
                compare(Number(waypoint.speedSection.flightSpeed.rawValue), ownSpeed)
            }
            return
        }
        compare(app.undoHistory.length, steps + 1)
        compare(Number(waypoint.altitude.rawValue), Number(data.typed.altitude || 50))
        compare(Ops.parameter(waypoint, 1, 0, false), Number(data.typed.hold || 0))
        if (data.typed.heading !== undefined) {
            compare(Ops.parameter(waypoint, 4, 0, false), Number(data.typed.heading))
        }
        compare(speedSpecified(waypoint), data.specify)
        if (data.specify) {
            compare(Number(waypoint.speedSection.flightSpeed.rawValue), data.flightSpeed)
        }
    }

    // ArduPilot keeps no heading of a waypoint and reads it back as 0: the
    // editor and the task details show the vehicle's default, and a save
    // leaves param4 as it was, whatever the heading field holds. PX4 keeps
    // the heading.
    function test_headingByFirmware_data() {
        return [
            { tag: "ArduCopter, heading 0", firmware: arduPilot, vehicle: multiRotor, heading: 0,
              kept: false, shown: "", yaw: "默认", saved: 0 },
            { tag: "ArduCopter, heading 45", firmware: arduPilot, vehicle: multiRotor, heading: 45,
              kept: false, shown: "", yaw: "默认", saved: 45 },
            { tag: "ArduPlane, heading 45", firmware: arduPilot, vehicle: fixedWing, heading: 45,
              kept: false, shown: "", yaw: "默认", saved: 45 },
            { tag: "ArduRover, heading 0", firmware: arduPilot, vehicle: rover, heading: 0,
              kept: false, shown: "", yaw: "默认", saved: 0 },
            { tag: "ArduCopter, a heading in the field is not written", firmware: arduPilot, vehicle: multiRotor,
              heading: 45, typed: "90", kept: false, shown: "", yaw: "默认", saved: 45 },
            { tag: "ArduCopter, a heading out of range in the field is not checked", firmware: arduPilot,
              vehicle: multiRotor, heading: 45, typed: "400", kept: false, shown: "", yaw: "默认", saved: 45 },
            { tag: "PX4 copter, heading 0", firmware: px4, vehicle: multiRotor, heading: 0,
              kept: true, shown: "0.0", yaw: "0°", saved: 0 },
            { tag: "PX4 copter, heading 45 changed to 90", firmware: px4, vehicle: multiRotor, heading: 45, typed: "90",
              kept: true, shown: "45.0", yaw: "45°", saved: 90 }
        ]
    }

    function test_headingByFirmware(data) {
        planFor(data.firmware, data.vehicle)
        selectWaypoint(null, data.heading)
        compare(field("headingField").text, data.shown)
        compare(field("headingField").input.enabled, data.kept)
        compare(field("headingNotKeptNote").visible, !data.kept)
        compare(panel.yawText, data.yaw)
        compare(detail("航线朝向"), data.yaw)
        setText("altitudeField", "75")
        if (data.typed !== undefined) {
            setText("headingField", data.typed)
        }
        compare(errorOf(panel.saveSelected), "")
        compare(Number(item(1).altitude.rawValue), 75)
        compare(Ops.parameter(item(1), 4, 0, false), data.saved)
    }

    // ArduPlane stores other values where a copter keeps the hold and reads
    // it back as 0: nothing shows a hold, and a save leaves param1 as it was.
    // ArduCopter and ArduRover keep the hold in whole seconds in 16 bits;
    // PX4 keeps the planner's whole range, parts of a second too.
    function test_holdByFirmware_data() {
        var ardupilotRange = "停留时间须在 0 至 65535 之间"
        return [
            { tag: "ArduPlane, a hold in the route", firmware: arduPilot, vehicle: fixedWing, hold: 12,
              kept: false, shown: "", detail: "—", message: "", saved: 12 },
            { tag: "ArduPlane, a hold in the field is not written", firmware: arduPilot, vehicle: fixedWing, hold: 0,
              typed: "30", kept: false, shown: "", detail: "—", message: "", saved: 0 },
            { tag: "ArduCopter, the longest hold it keeps", firmware: arduPilot, vehicle: multiRotor, hold: 0,
              typed: "65535", kept: true, shown: "0", detail: "0s", message: "", saved: 65535 },
            { tag: "ArduCopter, a hold past 16 bits", firmware: arduPilot, vehicle: multiRotor, hold: 5,
              typed: "70000", kept: true, shown: "5", detail: "5s", message: ardupilotRange, saved: 5 },
            { tag: "ArduRover, the planner's longest hold", firmware: arduPilot, vehicle: rover, hold: 5,
              typed: "86400", kept: true, shown: "5", detail: "5s", message: ardupilotRange, saved: 5 },
            { tag: "PX4 copter, a hold past 16 bits", firmware: px4, vehicle: multiRotor, hold: 0,
              typed: "70000", kept: true, shown: "0", detail: "0s", message: "", saved: 70000 },
            { tag: "ArduCopter, a hold in part seconds", firmware: arduPilot, vehicle: multiRotor, hold: 5,
              typed: "2.5", kept: true, shown: "5", detail: "5s", message: "停留时间须为整数秒", saved: 5 },
            { tag: "ArduRover, a hold in part seconds", firmware: arduPilot, vehicle: rover, hold: 5,
              typed: "0.5", kept: true, shown: "5", detail: "5s", message: "停留时间须为整数秒", saved: 5 },
            { tag: "PX4 copter, a hold in part seconds", firmware: px4, vehicle: multiRotor, hold: 0,
              typed: "2.5", kept: true, shown: "0", detail: "0s", message: "", saved: 2.5 }
        ]
    }

    function test_holdByFirmware(data) {
        planFor(data.firmware, data.vehicle)
        var record = Ops.navigation(at(0, 0), 50)
        record.params[0] = data.hold
        app.edit(function () {
            Ops.apply(app.mission, [record], app.coordinate)
        })
        app.selectedIndex = 1
        compare(field("holdField").text, data.shown)
        compare(field("holdField").input.enabled, data.kept)
        compare(field("holdNotKeptNote").visible, !data.kept)
        compare(panel.holdText, data.detail)
        compare(detail("停留时间"), data.detail)
        setText("altitudeField", "75")
        if (data.typed !== undefined) {
            setText("holdField", data.typed)
        }
        compare(errorOf(panel.saveSelected), data.message)
        compare(Ops.parameter(item(1), 1, 0, false), data.saved)
    }

    // A new waypoint takes the planner's default speed only where the
    // vehicle is known to fly it: a fixed-wing planned with no vehicle to
    // tell its airspeed limits flies its own.
    function test_placedWaypointSpeedByVehicle_data() {
        return [
            { tag: "PX4 multirotor", firmware: px4, vehicle: multiRotor, speed: 5, subtitle: "高度 50.0 m  ·  5.0 m/s" },
            { tag: "ArduCopter", firmware: arduPilot, vehicle: multiRotor, speed: 5, subtitle: "高度 50.0 m  ·  5.0 m/s" },
            { tag: "PX4 fixed-wing", firmware: px4, vehicle: fixedWing, speed: null, subtitle: "高度 50.0 m  ·  默认速度" },
            { tag: "ArduPlane", firmware: arduPilot, vehicle: fixedWing, speed: null, subtitle: "高度 50.0 m  ·  默认速度" },
            { tag: "ArduRover", firmware: arduPilot, vehicle: rover, speed: null, subtitle: "高度 50.0 m  ·  默认速度" }
        ]
    }

    function test_placedWaypointSpeedByVehicle(data) {
        planFor(data.firmware, data.vehicle)
        app.appendPoints([at(0, 0)], false)
        compare(speedSpecified(item(1)), data.speed !== null)
        if (data.speed !== null) {
            compare(Number(item(1).speedSection.flightSpeed.rawValue), data.speed)
        }
        compare(panel.cardSubtitle(item(1)), data.subtitle)
    }

    // The fields show values rounded; a value whose field the pilot left as
    // shown stays what it was, however fine, while the changed one is written.
    // The half of the position not typed keeps its value to the last digit.
    function test_untouchedFieldsKeepFineValues_data() {
        return [
            { tag: "hold changed", typed: { holdField: "4" } },
            { tag: "altitude changed", typed: { altitudeField: "80" } },
            { tag: "latitude changed", typed: { latitudeField: "31.56" } },
            { tag: "longitude changed", typed: { longitudeField: "119.47" } },
            { tag: "nothing changed", typed: {} }
        ]
    }

    function test_untouchedFieldsKeepFineValues(data) {
        planFor(px4, multiRotor)
        var record = Ops.navigation(at(0.123456, 0.654321), 50.25)
        record.speed = 7.25
        record.params[0] = 2.5
        record.params[3] = 45.25
        app.edit(function () {
            Ops.apply(app.mission, [record], app.coordinate)
        })
        app.selectedIndex = 1
        var waypoint = item(1)
        var before = { latitude: waypoint.coordinate.latitude, longitude: waypoint.coordinate.longitude }
        for (var name in data.typed) {
            setText(name, data.typed[name])
        }
        compare(errorOf(panel.saveSelected), "")
        // Exact: compare passes numbers 0.00001 apart, a metre of latitude.
        var latitude = data.typed.latitudeField ? 31.56 : before.latitude
        var longitude = data.typed.longitudeField ? 119.47 : before.longitude
        verify(waypoint.coordinate.latitude === latitude, "latitude " + waypoint.coordinate.latitude + ", not " + latitude)
        verify(waypoint.coordinate.longitude === longitude,
               "longitude " + waypoint.coordinate.longitude + ", not " + longitude)
        compare(Number(waypoint.altitude.rawValue), data.typed.altitudeField ? 80 : 50.25)
        compare(Number(waypoint.speedSection.flightSpeed.rawValue), 7.25)
        compare(Ops.parameter(waypoint, 1, 0, false), data.typed.holdField ? 4 : 2.5)
        compare(Ops.parameter(waypoint, 4, 0, false), 45.25)
    }

    // The offline vehicle keeps the firmware a route was planned for, so
    // the pilot switches it on an empty route: the route brought back by an
    // undo shows, on PX4, the heading ArduPilot's editor left alone.
    function test_headingShownAgainOnPX4() {
        planFor(arduPilot, multiRotor)
        selectWaypoint(null, 45)
        setText("altitudeField", "75")
        compare(errorOf(panel.saveSelected), "")
        compare(panel.yawText, "默认")
        app.clearRoute()
        planFor(px4, multiRotor)
        app.undo(false)
        app.selectedIndex = 1
        compare(Number(item(1).altitude.rawValue), 75)
        compare(field("headingField").text, "45.0")
        verify(field("headingField").input.enabled)
        verify(!field("headingNotKeptNote").visible)
        compare(panel.yawText, "45°")
        compare(detail("航线朝向"), "45°")
    }

    function test_translateSelected_data() {
        return [
            { tag: "east 30", east: "30", north: "0", message: "" },
            { tag: "north beyond the limit", east: "30", north: "10001", message: "向北距离须在 -10000 至 10000 之间" },
            { tag: "east empty", east: "", north: "5", message: "向东距离不能为空" }
        ]
    }

    function test_translateSelected(data) {
        fourWaypoints()
        app.selectedIndex = 2
        setText("pointEastField", data.east)
        setText("pointNorthField", data.north)
        compare(errorOf(panel.translateSelected), data.message)
        if (data.message === "") {
            near(item(2).coordinate, at(130, 0), "the moved waypoint")
            compare(field("pointEastField").text, "0")
            compare(field("pointNorthField").text, "0")
        } else {
            near(item(2).coordinate, at(100, 0), "the waypoint")
            compare(field("pointEastField").text, data.east)
            compare(field("pointNorthField").text, data.north)
        }
    }

    function test_selectedRange_data() {
        return [
            { tag: "no range", checked: false, count: 4, message: "" },
            { tag: "3 to 4", start: "3", end: "4", count: 2, message: "" },
            { tag: "start 3 limits the end", start: "3", end: "2", message: "终点须在 3 至 4 之间" },
            { tag: "end 5", start: "3", end: "5", message: "终点须在 3 至 4 之间" },
            { tag: "start 0", start: "0", end: "4", message: "起点须在 1 至 4 之间" },
            { tag: "start 1.5", start: "1.5", end: "4", message: "航点范围须为整数" },
            { tag: "end 3.5", start: "1", end: "3.5", message: "航点范围须为整数" }
        ]
    }

    function test_selectedRange(data) {
        fourWaypoints()
        field("rangeCheck").checked = data.checked !== false
        if (data.start !== undefined) {
            setText("rangeStartField", data.start)
            setText("rangeEndField", data.end)
        }
        var range = []
        compare(errorOf(function () {
            range = panel.selectedRange()
        }), data.message)
        if (data.message === "") {
            compare(range.length, data.count)
        }
    }

    function test_transform() {
        fourWaypoints()
        field("rangeCheck").checked = true
        setText("rangeStartField", "2")
        setText("rangeEndField", "3")
        setText("routeEastField", "0")
        setText("routeNorthField", "50")
        panel.transform(false)
        compare(app.statusText, "平移2 个航点，支持撤销。")
        near(item(1).coordinate, at(0, 0), "waypoint 1, outside the range")
        near(item(2).coordinate, at(100, 50), "waypoint 2")

        field("referenceSelector").currentIndex = 1
        app.selectedIndex = 1
        setText("rotateField", "90")
        panel.transform(true)
        compare(app.statusText, "旋转2 个航点，支持撤销。")
        var leg = Geo.inverse(item(1).coordinate, item(3).coordinate)
        fuzzyCompare(leg.bearing, Geo.inverse(at(0, 0), at(200, 50)).bearing + 90, 1e-4)

        setText("rotateField", "361")
        compare(errorOf(function () {
            panel.transform(true)
        }), "旋转角度须在 -360 至 360 之间")
        app.clearRoute()
        field("rangeCheck").checked = false
        compare(errorOf(function () {
            panel.transform(false)
        }), "范围内没有普通航点")
    }

    function test_batchAltitudeAndSpeed() {
        fourWaypoints()
        setText("batchAltitudeField", "80")
        setText("batchSpeedField", "9")
        panel.batchAltitude()
        panel.batchSpeed()
        for (var i = 1; i <= 4; ++i) {
            compare(Number(item(i).altitude.rawValue), 80)
            compare(Number(item(i).speedSection.flightSpeed.rawValue), 9)
        }
        setText("batchAltitudeField", "10001")
        compare(errorOf(panel.batchAltitude), "高度须在 -500 至 10000 之间")
        setText("batchSpeedField", "0.05")
        compare(errorOf(panel.batchSpeed), "速度须在 0.1 至 100 之间")

        // Mixed altitude modes: nothing changes.
        item(3).altitudeMode = 2
        var steps = app.undoHistory.length
        setText("batchAltitudeField", "120")
        compare(errorOf(panel.batchAltitude), "航点高度基准不一致，不能直接批量修改")
        compare(Number(item(1).altitude.rawValue), 80)
        compare(app.undoHistory.length, steps)

        app.clearRoute()
        setText("batchSpeedField", "9")
        compare(errorOf(panel.batchAltitude), "没有普通航点")
        compare(errorOf(panel.batchSpeed), "没有普通航点")
    }

    function test_addRelative_data() {
        return [
            { tag: "bearing from the origin", distance: "100", angle: "90", message: "", expected: [100, -500] },
            { tag: "angle to the previous leg, waypoint 1 selected", angleType: 1, reference: 1, selected: 1,
              distance: "0", message: "夹角模式请先选中至少第 2 个航点作为基准点" },
            { tag: "angle to the previous leg, global reference", angleType: 1, selected: 2,
              distance: "100", message: "夹角模式请选择“选中航点”基准" },
            { tag: "angle to the previous leg", angleType: 1, reference: 1, selected: 2, distance: "100", angle: "90",
              message: "", expected: [100, -100] },
            { tag: "selected reference without selection", reference: 1, distance: "100", message: "请先选择一个有效航点" },
            { tag: "distance 0", distance: "0", message: "距离须在 0.01 至 10000 之间" },
            { tag: "angle 400", distance: "10", angle: "400", message: "角度须在 -360 至 360 之间" }
        ]
    }

    function test_addRelative(data) {
        app.appendPoints([at(0, 0), at(100, 0)], false)
        app.selectedIndex = data.selected || -1
        field("angleTypeSelector").currentIndex = data.angleType || 0
        field("referenceSelector").currentIndex = data.reference || 0
        setText("relativeDistanceField", data.distance)
        setText("relativeAngleField", data.angle || "0")
        compare(errorOf(panel.addRelative), data.message)
        compare(routeCount(), data.message === "" ? 3 : 2)
        if (data.expected) {
            var added = item(3).coordinate
            var expected = Geo.offset(origin, data.expected[0], data.expected[1])
            verify(Geo.inverse(added, expected).distance < 0.05, "the new point is at " + JSON.stringify(data.expected))
        }
    }

    function test_addRelativeInsertsBeforeSelection() {
        app.appendPoints([at(0, 0), at(100, 0)], false)
        app.selectedIndex = 2
        field("placementSelector").currentIndex = 1
        setText("relativeDistanceField", "100")
        setText("relativeAngleField", "0")
        panel.addRelative()
        compare(routeCount(), 3)
        near(item(2).coordinate, at(0, -400), "the inserted point")
        near(item(3).coordinate, at(100, 0), "the old second point")
    }

    function test_templates_data() {
        return [
            { tag: "circle", kind: 0, count: "10", added: 10, message: "" },
            { tag: "circle of 2", kind: 0, count: "2", message: "航点数量须在 3 至 100 之间" },
            { tag: "hexagon", kind: 1, count: "2", added: 6, message: "" },
            { tag: "bow", kind: 2, added: 8, message: "" },
            { tag: "bow of 7", kind: 2, count: "7", message: "弓形航点数须为 4 至 100 的偶数" },
            { tag: "star ignores the count", kind: 3, count: "2", added: 5, message: "" },
            { tag: "star, hidden width invalid", kind: 3, width: "0", message: "宽度须在 0.01 至 10000 之间" },
            { tag: "circle, hidden width invalid", kind: 0, width: "", message: "宽度不能为空" },
            { tag: "size 0", kind: 1, size: "0", message: "尺寸须在 0.01 至 10000 之间" },
            { tag: "angle 361", kind: 0, angle: "361", message: "旋转角度须在 -360 至 360 之间" }
        ]
    }

    function test_templates(data) {
        app.panel = "templates"
        panel.chooseTemplate(data.kind)
        compare(field("templateCountField").text, data.kind === 2 ? "8" : "10")
        if (data.count !== undefined) {
            setText("templateCountField", data.count)
        }
        setText("templateSizeField", data.size || "100")
        setText("templateWidthField", data.width !== undefined ? data.width : "50")
        setText("templateAngleField", data.angle || "0")
        compare(errorOf(panel.addTemplate), data.message)
        compare(routeCount(), data.message === "" ? data.added : 0)
        setText("templateWidthField", "50")
    }

    function test_closedTemplateReturnsToItsStart() {
        app.closeRoute = true
        panel.chooseTemplate(1)
        setText("templateSizeField", "100")
        setText("templateAngleField", "0")
        panel.addTemplate()
        app.closeRoute = false
        compare(routeCount(), 7)
        near(item(7).coordinate, item(1).coordinate, "the closing point")
        near(item(1).coordinate, at(0, -400), "the first corner, 100 m north of the origin")
    }
}
