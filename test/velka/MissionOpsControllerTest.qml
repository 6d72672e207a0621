import QtQuick 2.15
import QtPositioning 5.15
import QtTest 1.15

import Tavrion.Controllers 1.0

import "qrc:/velka/RouteMath.js" as Geo
import "qrc:/velka/MissionOps.js" as Ops

// The operations of the library that read or write a live mission.
Item {
    id: root

    PlanMasterController {
        id: plan
        flyView: false
    }

    TestCase {
        name: "MissionOpsControllerTest"

        readonly property var mission: plan.missionController
        readonly property var origin: ({ latitude: 32.04, longitude: 118.78 })

        function coordinate(latitude, longitude) {
            return arguments.length === 0 ? QtPositioning.coordinate() : QtPositioning.coordinate(latitude, longitude)
        }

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

        function sameNumber(actual, expected, what) {
            if (isNaN(expected)) {
                verify(isNaN(actual), what + " is NaN, not " + actual)
            } else {
                fuzzyCompare(actual, expected, 1e-7, what)
            }
        }

        // Records of every kind of field value the planner writes.
        function mixedRoute() {
            var waypoint = Ops.navigation(at(0, 0), 40)
            waypoint.sequence = 1
            var loiter = Ops.navigation(at(200, 0), 55, 19)
            loiter.params = [12, NaN, 30, NaN, loiter.latitude, loiter.longitude, 55]
            loiter.altitudeMode = 2
            loiter.frame = 0
            loiter.sequence = 2
            var fast = Ops.navigation(at(200, 200), 70)
            fast.speed = 9
            fast.params[0] = 3
            fast.sequence = 3
            var jump = Ops.action(177, [1, 2, 0, 0, 0, 0, 0])
            jump.sequence = 5
            var last = Ops.navigation(at(0, 200), 35)
            last.sequence = 6
            var records = [waypoint, loiter, fast, jump, last]
            records.home = { latitude: origin.latitude, longitude: origin.longitude, altitude: 12 }
            return records
        }

        // Started here: the test case may complete, and so begin running,
        // before its sibling controller does.
        function initTestCase() {
            plan.start()
        }

        function init() {
            var empty = []
            empty.home = { latitude: NaN, longitude: NaN, altitude: NaN }
            Ops.apply(mission, empty, coordinate)
        }

        function test_parameterAndFrameRestoreRawEditing() {
            var records = [Ops.navigation(origin, 30)]
            Ops.apply(mission, records, coordinate)
            var item = mission.visualItems.get(1)
            compare(item.rawEdit, false)
            compare(Ops.parameter(item, 1, 4.5, true), 4.5)
            compare(Ops.parameter(item, 1, 0, false), 4.5)
            compare(Ops.frame(item, 0, false), 3)
            compare(item.rawEdit, false)
            compare(errorOf(function () { Ops.parameter(item, 8, 0, false) }), "任务参数不可用")
            compare(item.rawEdit, false)
            item.rawEdit = true
            Ops.parameter(item, 2, 0, false)
            compare(item.rawEdit, true)
            item.rawEdit = false
        }

        function test_applySnapshotReproducesEveryField() {
            var records = mixedRoute()
            Ops.apply(mission, records, coordinate)
            compare(mission.visualItems.count, 1 + records.length)
            var snapshot = Ops.snapshot(mission)
            compare(snapshot.length, records.length)
            fuzzyCompare(snapshot.home.latitude, origin.latitude, 1e-9)
            fuzzyCompare(snapshot.home.altitude, 12, 1e-9)

            var again = Ops.snapshot(mission)
            Ops.apply(mission, snapshot, coordinate)
            var copy = Ops.snapshot(mission)
            for (var i = 0; i < snapshot.length; ++i) {
                var what = "item " + i
                var a = again[i]
                var b = copy[i]
                compare(b.command, records[i].command, what)
                compare(b.frame, a.frame, what)
                compare(b.altitudeMode, a.altitudeMode, what)
                compare(b.sequence, a.sequence, what)
                compare(b.speed, a.speed, what)
                sameNumber(b.latitude, a.latitude, what + " latitude")
                sameNumber(b.longitude, a.longitude, what + " longitude")
                sameNumber(b.altitude, a.altitude, what + " altitude")
                for (var n = 0; n < 7; ++n) {
                    sameNumber(b.params[n], a.params[n], what + " param" + (n + 1))
                }
            }
            // The written values are those of the records.
            compare(copy[1].frame, 0)
            compare(copy[1].altitudeMode, 2)
            compare(copy[1].params[0], 12)
            verify(isNaN(copy[1].params[1]))
            compare(copy[2].speed, 9)
            compare(copy[0].speed, null)
        }

        function test_applyRestoresAnUnsetHome() {
            var records = mixedRoute()
            Ops.apply(mission, records, coordinate)
            verify(mission.visualItems.get(0).coordinate.isValid)
            var unset = [Ops.navigation(origin, 30)]
            unset.home = { latitude: NaN, longitude: NaN, altitude: NaN }
            Ops.apply(mission, unset, coordinate)
            verify(!mission.visualItems.get(0).coordinate.isValid)
            verify(!isFinite(Ops.snapshot(mission).home.latitude))
        }

        function jumpTargetCoordinate() {
            var items = mission.visualItems
            var jump = null
            for (var i = 1; i < items.count; ++i) {
                if (items.get(i).command === 177) jump = items.get(i)
            }
            var target = Ops.parameter(jump, 1, 0, false)
            for (i = 1; i < items.count; ++i) {
                if (items.get(i).sequenceNumber === target) return items.get(i).coordinate
            }
            return null
        }

        function test_reversedRouteKeepsItsJumpOnTheSameWaypoint() {
            Ops.apply(mission, mixedRoute(), coordinate)
            var before = jumpTargetCoordinate()
            verify(distance(before, at(0, 0)) < 0.01)
            Ops.apply(mission, Ops.reverseRoute(Ops.snapshot(mission)), coordinate)
            var after = jumpTargetCoordinate()
            verify(after !== null)
            verify(distance(after, at(0, 0)) < 0.01)
            // The waypoint now stands last.
            verify(distance(mission.visualItems.get(mission.visualItems.count - 1).coordinate, at(0, 0)) < 0.01)
        }

        function test_generatedJumpTargetsItsVisualIndex() {
            var records = []
            for (var i = 0; i < 3; ++i) records.push(Ops.navigation(at(100 * i, 0), 50))
            records.home = { latitude: origin.latitude, longitude: origin.longitude, altitude: 0 }
            var output = Ops.buildBehavior(records, { takeoff: true, takeoffAltitude: 10, groundSpeed: 5, loopMode: 1,
                                                      loopCount: 2, ending: 0 })
            Ops.apply(mission, output, coordinate)
            var target = jumpTargetCoordinate()
            verify(distance(target, records[0]) < 0.01)
        }

        function test_ordinary() {
            Ops.apply(mission, mixedRoute(), coordinate)
            compare(Ops.ordinary(mission).length, 3)
            compare(Ops.ordinary(mission, 2, 4).length, 1)
            compare(Ops.ordinary(mission, 3).length, 2)
        }

        function test_movesKeepAltitudes() {
            Ops.apply(mission, mixedRoute(), coordinate)
            var items = Ops.ordinary(mission)
            var altitudes = items.map(function (item) { return item.coordinate.altitude })
            Ops.transform(items, origin, 0, 100, 50, false, coordinate)
            for (var i = 0; i < items.length; ++i) {
                compare(items[i].coordinate.altitude, altitudes[i])
            }
            verify(distance(items[0].coordinate, at(100, 50)) < 0.01)

            Ops.translateReference(items, at(100, 50), at(0, 0), coordinate)
            verify(distance(items[0].coordinate, origin) < 0.01)

            // The moves there and back leave each point a little off its first
            // place on the sphere; the rotation turns it from where it now is.
            var before = Geo.inverse(origin, items[2].coordinate)
            Ops.transform(items, origin, 90, 0, 0, true, coordinate)
            var after = Geo.inverse(origin, items[2].coordinate)
            var turn = (after.bearing - before.bearing + 360) % 360
            fuzzyCompare(turn, 90, 1e-6)
            fuzzyCompare(after.distance, before.distance, 1e-3)

            Ops.setCoordinate(items[0], at(5, 5), coordinate)
            compare(items[0].coordinate.altitude, altitudes[0])
        }

        function test_failedMovesLeaveTheRouteUntouched_data() {
            return [
                { tag: "rotation out of range", rotate: true, angle: 400, east: 0, north: 0,
                  error: "旋转角度须在 -360 至 360 之间" },
                { tag: "east out of range", rotate: false, angle: 0, east: 10001, north: 0,
                  error: "向东距离须在 -10000 至 10000 之间" },
                { tag: "north blank", rotate: false, angle: 0, east: 0, north: "", error: "向北距离不能为空" }
            ]
        }

        function test_failedMovesLeaveTheRouteUntouched(data) {
            Ops.apply(mission, mixedRoute(), coordinate)
            var before = JSON.stringify(Ops.snapshot(mission))
            compare(errorOf(function () {
                Ops.transform(Ops.ordinary(mission), origin, data.angle, data.east, data.north, data.rotate, coordinate)
            }), data.error)
            compare(JSON.stringify(Ops.snapshot(mission)), before)
            compare(errorOf(function () { Ops.transform([], origin, 0, 0, 0, true, coordinate) }), "范围内没有普通航点")
            compare(errorOf(function () { Ops.translateReference([], origin, origin, coordinate) }), "范围内没有普通航点")
        }
    }
}
