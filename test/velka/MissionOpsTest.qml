import QtQuick 2.15
import QtTest 1.15

import "qrc:/velka/RouteMath.js" as Geo
import "qrc:/velka/MissionOps.js" as Ops

// The operations that take records and points and give records and points;
// those that work on a live mission controller are in MissionOpsControllerTest.
TestCase {
    name: "MissionOpsTest"

    readonly property var origin: ({ latitude: 32.04, longitude: 118.78 })

    function errorOf(action) {
        try {
            action()
        } catch (error) {
            return error.message
        }
        return ""
    }

    function at(east, north) {
        return Geo.offset(origin, east, north)
    }

    function distance(a, b) {
        return Geo.inverse(a, b).distance
    }

    // A route of n waypoints 100 m apart going east, all at one altitude,
    // numbered the way a mission controller numbers them.
    function route(n, altitude, home) {
        var records = []
        for (var i = 0; i < n; ++i) {
            var record = Ops.navigation(at(100 * i, 0), altitude)
            record.sequence = i + 1
            records.push(record)
        }
        records.home = home === undefined ? { latitude: origin.latitude, longitude: origin.longitude, altitude: 5 } : home
        return records
    }

    function test_generatedRecords() {
        var nav = Ops.navigation(origin, 40)
        compare(nav.command, 16)
        compare([nav.altitude, nav.altitudeMode, nav.frame, nav.speed], [40, 1, 3, null])
        compare(nav.params.slice(0, 3), [0, 0, 0])
        verify(isNaN(nav.params[3]))
        compare(nav.params.slice(4), [32.04, 118.78, 40])
        compare(Ops.navigation(origin, 0, 21).command, 21)

        var rtl = Ops.action(20)
        compare([rtl.latitude, rtl.longitude, rtl.command, rtl.altitude, rtl.altitudeMode, rtl.frame, rtl.speed],
                [0, 0, 20, 0, 1, 2, null])
        compare(rtl.params, [0, 0, 0, 0, 0, 0, 0])
        compare(Ops.action(178, [1, 5, -1, 0, 0, 0, 0]).params, [1, 5, -1, 0, 0, 0, 0])
    }

    function test_trainingTemplate_data() {
        return [
            { tag: "closed circle", kind: 0, width: 0, count: 10, closed: true, points: 11, error: "" },
            { tag: "open circle", kind: 0, width: 0, count: 10, closed: false, points: 10, error: "" },
            { tag: "hexagon ignores count", kind: 1, width: 0, count: 40, closed: false, points: 6, error: "" },
            { tag: "closed hexagon", kind: 1, width: 0, count: 3, closed: true, points: 7, error: "" },
            { tag: "closed serpentine", kind: 2, width: 50, count: 8, closed: true, points: 8, error: "" },
            { tag: "closed star", kind: 3, width: 0, count: 3, closed: true, points: 6, error: "" },
            { tag: "serpentine of five", kind: 2, width: 50, count: 5, closed: false, points: 0,
              error: "弓形航点数须为 4 至 100 的偶数" },
            { tag: "serpentine of three", kind: 2, width: 50, count: 3, closed: false, points: 0,
              error: "弓形航点数须为 4 至 100 的偶数" },
            { tag: "serpentine without width", kind: 2, width: 0, count: 4, closed: false, points: 0,
              error: "宽度须在 0.01 至 10000 之间" },
            { tag: "hexagon of count two", kind: 1, width: 0, count: 2, closed: false, points: 0,
              error: "航点数须在 3 至 100 之间" },
            { tag: "fractional count", kind: 0, width: 0, count: 4.5, closed: false, points: 0, error: "航点数必须为整数" },
            { tag: "unknown kind", kind: 4, width: 0, count: 4, closed: false, points: 0, error: "未知模板" }
        ]
    }

    function test_trainingTemplate(data) {
        var points = []
        compare(errorOf(function () {
            points = Ops.trainingTemplate(data.kind, origin, 200, data.width, data.count, 0, true, 0, data.closed)
        }), data.error)
        compare(points.length, data.points)
        if (data.closed && data.kind !== 2) {
            compare(points[points.length - 1], points[0])
        }
    }

    function test_trainingTemplateSizes() {
        compare(errorOf(function () { Ops.trainingTemplate(0, origin, 0, 0, 4, 0, true, 0, false) }),
                "尺寸须在 0.01 至 10000 之间")
        compare(errorOf(function () { Ops.trainingTemplate(0, { latitude: 100, longitude: 0 }, 10, 0, 4, 0, true, 0, false) }),
                "纬度须在 -90 至 90 之间")

        var circle = Ops.trainingTemplate(0, origin, 200, 0, 4, 10, true, 0, false)
        fuzzyCompare(distance(origin, circle[1]), 100, 1e-6)
        fuzzyCompare(Geo.inverse(origin, circle[1]).bearing, 100, 1e-6)
        var anticlockwise = Ops.trainingTemplate(0, origin, 200, 0, 4, 10, false, 0, false)
        fuzzyCompare(Geo.inverse(origin, anticlockwise[1]).bearing, -80, 1e-6)

        var hexagon = Ops.trainingTemplate(1, origin, 200, 0, 3, 0, true, 0, false)
        fuzzyCompare(distance(origin, hexagon[2]), 200, 1e-6)
        fuzzyCompare(Geo.inverse(origin, hexagon[2]).bearing, 120, 1e-6)

        var star = Ops.trainingTemplate(3, origin, 200, 0, 3, 0, true, 0, false)
        fuzzyCompare(distance(origin, star[1]), 100, 1e-6)
        fuzzyCompare(Geo.inverse(origin, star[1]).bearing, 144, 1e-6)
    }

    // The rectangle spans east 0..size and north -width..0 from the origin
    // whatever the corner; only the first point moves.
    function test_serpentineCorners_data() {
        return [
            { tag: "top left", corner: 0, first: [0, 0], second: [300, 0], third: [300, -50], last: [300, -100] },
            { tag: "top right", corner: 1, first: [300, 0], second: [0, 0], third: [0, -50], last: [0, -100] },
            { tag: "bottom left", corner: 2, first: [0, -100], second: [300, -100], third: [300, -50], last: [300, 0] },
            { tag: "bottom right", corner: 3, first: [300, -100], second: [0, -100], third: [0, -50], last: [0, 0] }
        ]
    }

    function test_serpentineCorners(data) {
        var points = Ops.trainingTemplate(2, origin, 300, 100, 6, 0, false, data.corner, true)
        compare(points.length, 6)
        verify(distance(points[0], at(data.first[0], data.first[1])) < 1e-3)
        verify(distance(points[1], at(data.second[0], data.second[1])) < 1e-3)
        verify(distance(points[2], at(data.third[0], data.third[1])) < 1e-3)
        verify(distance(points[5], at(data.last[0], data.last[1])) < 1e-3)
    }

    function test_serpentineRotatesAboutTheOrigin() {
        var points = Ops.trainingTemplate(2, origin, 300, 100, 4, 90, true, 0, false)
        verify(distance(points[0], origin) < 1e-6)
        fuzzyCompare(Math.abs(Geo.inverse(origin, points[1]).bearing), 180, 1e-6)
    }

    function test_bearingRotation() {
        var a = origin
        var north = at(0, 500)
        fuzzyCompare(Ops.bearingRotation(a, north, 90), 90, 1e-9)
        var bearing170 = Geo.destination(a, 500, 170)
        fuzzyCompare(Ops.bearingRotation(a, bearing170, 0), -170, 1e-9)
        fuzzyCompare(Ops.bearingRotation(a, Geo.destination(a, 500, 100), -100), 160, 1e-9)
        fuzzyCompare(Ops.bearingRotation(a, north, -400), -40, 1e-9)
        compare(errorOf(function () { Ops.bearingRotation(a, at(0.005, 0), 0) }), "1、2 号参考点不能重合")
    }

    function test_polar() {
        var point = Ops.polar(origin, 250, 90, null, false)
        fuzzyCompare(distance(origin, point), 250, 1e-6)
        fuzzyCompare(Geo.inverse(origin, point).bearing, 90, 1e-6)

        // The previous leg runs north, so 90 to it is east, and -90 west.
        var south = at(0, -300)
        fuzzyCompare(Geo.inverse(origin, Ops.polar(origin, 250, 90, south, true)).bearing, 90, 1e-6)
        fuzzyCompare(Geo.inverse(origin, Ops.polar(origin, 250, -90, south, true)).bearing, -90, 1e-6)
        compare(errorOf(function () { Ops.polar(origin, 250, 90, null, true) }), "夹角模式需要前一段航线作为方向参考")
        compare(errorOf(function () { Ops.polar(origin, -1, 90, null, false) }), "距离或方位角无效")
    }

    function test_relocated() {
        var points = [at(100, 0), at(0, 200)]
        var target = at(1000, 1000)
        var moved = Ops.relocated(points, origin, target)
        compare(moved.length, 2)
        fuzzyCompare(distance(target, moved[0]), 100, 1e-6)
        fuzzyCompare(Geo.inverse(target, moved[1]).bearing, Geo.inverse(origin, points[1]).bearing, 1e-9)
        compare(errorOf(function () { Ops.relocated(points, origin, at(0, 10001)) }), "单次平移不能超过 10000 m")
        compare(errorOf(function () { Ops.relocated(points, origin, { latitude: 0, longitude: 200 }) }),
                "经度须在 -180 至 180 之间")
    }

    function test_reverseRouteKeepsJumpsAndOtherRecords() {
        var records = route(4, 30)
        var jump = Ops.action(177, [2, 3, 0, 0, 0, 0, 0])
        jump.sequence = 5
        records.splice(2, 0, jump)

        var reversed = Ops.reverseRoute(records)
        compare(reversed.map(function (record) { return record.sequence }), [4, 3, 5, 2, 1])
        compare(reversed[2].params[0], 2)
        compare(reversed.home, records.home)
        // The snapshot reversed is a new one; the old one is unchanged.
        compare(records.map(function (record) { return record.sequence }), [1, 2, 5, 3, 4])
        reversed[0].params[0] = 99
        compare(records[4].params[0], 0)
    }

    function test_buildBehaviorTenWaypointExample() {
        var records = route(10, 50)
        var output = Ops.buildBehavior(records, {
            startIndex: 0, takeoff: true, takeoffAltitude: 10, groundSpeed: 5, verticalSpeed: 2, stopTurn: true,
            climbMode: 1, closed: true, loopMode: 1, loopFrom: 1, loopTo: 1, loopCount: 2, ending: 0, returnPoint: null
        })
        compare(output.length, 1 + 3 + 1 + 10 + 1 + 1 + 1)
        compare(output.home, records.home)

        compare([output[0].command, output[0].altitude, output[0].latitude, output[0].longitude], [22, 10, 32.04, 118.78])
        compare(output[1].command, 178)
        compare(output[1].params, [1, 5, -1, 0, 0, 0, 0])
        compare(output[2].params, [2, 2, -1, 0, 0, 0, 0])
        compare(output[3].params, [3, 2, -1, 0, 0, 0, 0])

        compare([output[4].command, output[4].altitude], [16, 50])
        verify(distance(output[4], records.home) < 1e-9)

        for (var i = 0; i < 10; ++i) {
            var waypoint = output[5 + i]
            compare(waypoint.command, 16, "waypoint " + i)
            compare(waypoint.sequence, i + 1)
            compare(waypoint.params[0], 1, "hold of waypoint " + i)
            compare(waypoint.altitude, 50)
            verify(distance(waypoint, records[i]) < 1e-9)
        }
        // The copies are deep: the route itself keeps its hold times.
        compare(records[0].params[0], 0)

        compare([output[15].command, output[15].altitude], [16, 50])
        verify(distance(output[15], records[0]) < 1e-9)
        compare(output[15].params[0], 0)

        compare(output[16].command, 177)
        compare(output[16].params, [0, 2, 0, 0, 0, 0, 0])
        compare(output[16].targetVisualIndex, 6)

        compare(output[17].command, 20)
        compare(output[17].params, [0, 0, 0, 0, 0, 0, 0])
    }

    function test_buildBehaviorRefuses_data() {
        var withSpeed = route(3, 50)
        withSpeed.splice(1, 0, Ops.action(178, [1, 5, -1, 0, 0, 0, 0]))
        var withJump = route(3, 50)
        withJump.push(Ops.action(177, [0, 2, 0, 0, 0, 0, 0]))
        var withTakeoff = route(3, 50)
        withTakeoff.unshift(Ops.navigation(origin, 10, 22))
        var onlyTakeoff = route(0, 50)
        onlyTakeoff.push(Ops.navigation(origin, 10, 22))
        var repeated = "任务已有循环、起降等动作，请先撤销上次生成，避免重复动作"
        return [
            { tag: "speed record", records: withSpeed, options: {}, error: repeated },
            { tag: "jump record", records: withJump, options: {}, error: repeated },
            { tag: "take-off record", records: withTakeoff, options: {}, error: repeated },
            { tag: "no waypoint", records: onlyTakeoff, options: {}, error: "请先添加航点" },
            { tag: "empty route", records: route(0, 50), options: {}, error: "请先添加航点" },
            { tag: "start past the end", records: route(3, 50), options: { startIndex: 3 }, error: "起始点无效" },
            { tag: "negative start", records: route(3, 50), options: { startIndex: -1 }, error: "起始点无效" },
            { tag: "take-off without home", records: route(3, 50, { latitude: NaN, longitude: NaN, altitude: NaN }),
              options: { takeoff: true, takeoffAltitude: 10 }, error: "请先设置起飞点" },
            { tag: "fixed-wing landing below the last waypoint", records: route(3, 50),
              options: { ending: 1, rules: vehicleRules(true, false, 10, 30) },
              error: "固定翼降落需要进近航线，不能在末航点正下方直接降落；请选择其他结束动作" }
        ]
    }

    function test_buildBehaviorRefuses(data) {
        compare(errorOf(function () { Ops.buildBehavior(data.records, data.options) }), data.error)
    }

    function test_buildBehaviorStartsAtTheStartWaypoint() {
        var records = route(5, 50)
        var output = Ops.buildBehavior(records, { startIndex: 2, ending: 3 })
        compare(output.map(function (record) { return record.sequence }), [3, 4, 5])
    }

    function test_buildBehaviorLoop_data() {
        var outOfRun = "循环起止点超出本次航线"
        var countMessage = "循环次数须为正整数或 -1（无限）"
        return [
            { tag: "part, from after to", mode: 2, from: 3, to: 2, count: 1, error: outOfRun },
            { tag: "part, from before the run", mode: 2, from: 0, to: 2, count: 1, error: outOfRun },
            { tag: "part, to beyond the run", mode: 2, from: 1, to: 5, count: 1, error: outOfRun },
            { tag: "count zero", mode: 1, from: 1, to: 1, count: 0, error: countMessage },
            { tag: "fractional count", mode: 1, from: 1, to: 1, count: 1.5, error: countMessage },
            { tag: "count beyond range", mode: 1, from: 1, to: 1, count: 1001, error: "循环次数须在 -1 至 1000 之间" },
            { tag: "count blank", mode: 1, from: 1, to: 1, count: "", error: "循环次数不能为空" },
            { tag: "for ever", mode: 1, from: 1, to: 1, count: -1, error: "", jumpAt: 4, target: 1, repeat: -1 },
            { tag: "part of the route", mode: 2, from: 2, to: 3, count: 3, error: "", jumpAt: 3, target: 2, repeat: 3 },
            { tag: "single waypoint", mode: 2, from: 4, to: 4, count: 1, error: "", jumpAt: 4, target: 4, repeat: 1 }
        ]
    }

    function test_buildBehaviorLoop(data) {
        var output = []
        compare(errorOf(function () {
            output = Ops.buildBehavior(route(4, 50), { loopMode: data.mode, loopFrom: data.from, loopTo: data.to,
                                                       loopCount: data.count, ending: 3 })
        }), data.error)
        if (data.error !== "") {
            return
        }
        compare(output.length, 5)
        var jump = output[data.jumpAt]
        compare(jump.command, 177)
        compare(jump.params[1], data.repeat)
        // Visual index: item 0 is the mission-settings item, waypoint n is output n - 1.
        compare(jump.targetVisualIndex, data.target)
    }

    function test_buildBehaviorJumpSkipsClimbPoints() {
        var records = route(3, 50)
        records[1].altitude = 80
        var output = Ops.buildBehavior(records, { climbMode: 2, loopMode: 2, loopFrom: 2, loopTo: 3, loopCount: 2, ending: 3 })
        // waypoint 1, climb at waypoint 2 with the old altitude, waypoint 2,
        // climb at waypoint 3 with 80 m, waypoint 3, jump.
        compare(output.map(function (record) { return record.command }), [16, 16, 16, 16, 16, 177])
        verify(distance(output[1], records[1]) < 1e-9)
        compare(output[1].altitude, 50)
        compare(output[3].altitude, 80)
        compare(output[5].targetVisualIndex, 3)
    }

    function test_buildBehaviorEndings_data() {
        var returnPoint = at(-500, 500)
        return [
            { tag: "return to launch", ending: 0, returnPoint: null, commands: [20], at: null, altitude: 0 },
            { tag: "land at the return point", ending: 1, returnPoint: returnPoint, commands: [16, 21], at: returnPoint,
              altitude: 0 },
            { tag: "land at the last waypoint", ending: 1, returnPoint: null, commands: [21], at: at(200, 0), altitude: 0 },
            { tag: "hold at the last waypoint", ending: 2, returnPoint: null, commands: [17], at: at(200, 0), altitude: 60 },
            { tag: "hold at the return point", ending: 2, returnPoint: returnPoint, commands: [16, 17], at: returnPoint,
              altitude: 60 },
            { tag: "none", ending: 3, returnPoint: null, commands: [], at: null, altitude: 0 },
            { tag: "none after the return point", ending: 3, returnPoint: returnPoint, commands: [16], at: returnPoint,
              altitude: 60 }
        ]
    }

    function test_buildBehaviorEndings(data) {
        var output = Ops.buildBehavior(route(3, 60), { ending: data.ending, returnPoint: data.returnPoint })
        var tail = output.slice(3)
        compare(tail.map(function (record) { return record.command }), data.commands)
        if (data.returnPoint) {
            verify(distance(tail[0], data.returnPoint) < 1e-9)
            compare(tail[0].altitude, 60)
        }
        if (data.at) {
            var last = tail[tail.length - 1]
            verify(distance(last, data.at) < 1e-6)
            compare(last.altitude, data.altitude)
        }
    }

    // A vehicle's answers as its waypoint rules give them: a fixed-wing flies
    // only speeds within its airspeed limits (none known: none for certain).
    function vehicleRules(fixedWing, holdKept, airspeedMinimum, airspeedMaximum) {
        return {
            fixedWing: fixedWing,
            holdKept: holdKept,
            holdMaximum: 65535,
            speedFlown: function (speed) {
                return !fixedWing || (speed >= airspeedMinimum && speed <= airspeedMaximum)
            }
        }
    }

    // The generator writes only the speed and the holds the vehicle flies
    // and keeps; the climb and descent speeds stay as they are.
    function test_buildBehaviorAsksTheVehicle_data() {
        var climb = [[2, 2, -1, 0, 0, 0, 0], [3, 2, -1, 0, 0, 0, 0]]
        return [
            { tag: "multirotor: ground speed and a stop at each waypoint", rules: vehicleRules(false, true),
              speed: 5, speeds: [[1, 5, -1, 0, 0, 0, 0]].concat(climb), holds: [1, 5, 1] },
            { tag: "no vehicle's rules: as on a multirotor", rules: undefined,
              speed: 5, speeds: [[1, 5, -1, 0, 0, 0, 0]].concat(climb), holds: [1, 5, 1] },
            { tag: "fixed-wing: a default below its minimum airspeed sets no speed", rules: vehicleRules(true, true, 10, 20),
              speed: 5, speeds: climb, holds: [1, 5, 1] },
            { tag: "fixed-wing: limits unknown, no speed", rules: vehicleRules(true, true, NaN, NaN),
              speed: 15, speeds: climb, holds: [1, 5, 1] },
            { tag: "fixed-wing: a default within its limits set as airspeed", rules: vehicleRules(true, true, 10, 20),
              speed: 15, speeds: [[0, 15, -1, 0, 0, 0, 0]].concat(climb), holds: [1, 5, 1] },
            { tag: "ArduPlane: no stop written where it keeps no hold", rules: vehicleRules(true, false, 10, 30),
              speed: 22, speeds: [[0, 22, -1, 0, 0, 0, 0]].concat(climb), holds: [0, 5, 0] }
        ]
    }

    function test_buildBehaviorAsksTheVehicle(data) {
        var records = route(3, 50)
        records[1].params[0] = 5
        var output = Ops.buildBehavior(records, { groundSpeed: data.speed, verticalSpeed: 2, stopTurn: true, ending: 3,
                                                 rules: data.rules })
        var speeds = output.filter(function (record) { return record.command === 178 })
        compare(speeds.map(function (record) { return record.params }), data.speeds)
        var waypoints = output.filter(function (record) { return record.command === 16 })
        compare(waypoints.map(function (record) { return record.params[0] }), data.holds)
    }

    function test_buildBehaviorClosureAndHoldTimes() {
        var records = route(3, 50)
        records[1].params[0] = 5
        records[2].params = null
        var output = Ops.buildBehavior(records, { stopTurn: true, closed: true, ending: 3 })
        compare(output.length, 4)
        compare(output[0].params[0], 1)
        compare(output[1].params[0], 5)
        compare(output[2].params.slice(0, 3), [1, 0, 0])
        compare(output[2].params.slice(4), [records[2].latitude, records[2].longitude, 50])
        verify(distance(output[3], records[0]) < 1e-9)

        // A route that ends where it began is not closed again.
        var loop = route(3, 50)
        loop.push(Ops.navigation(loop[0], 50))
        compare(Ops.buildBehavior(loop, { closed: true, ending: 3 }).length, 4)
    }
}
