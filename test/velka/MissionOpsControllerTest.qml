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

    // Holds the route as a complete rebuild leaves it, beside the plan.
    PlanMasterController {
        id: referencePlan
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
            referencePlan.start()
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

        function test_takeoffInsertedFromAScript() {
            Ops.apply(mission, mixedRoute(), coordinate)
            var count = mission.visualItems.count
            var takeoff = mission.insertTakeoffItem(coordinate(), 1, false)
            verify(takeoff !== null)
            compare(takeoff.command, 22)
            compare(mission.visualItems.count, count + 1)
            compare(mission.visualItems.get(1), takeoff)
        }

        function test_ordinary() {
            Ops.apply(mission, mixedRoute(), coordinate)
            compare(Ops.ordinary(mission).length, 3)
            compare(Ops.ordinary(mission, 2, 4).length, 1)
            compare(Ops.ordinary(mission, 3).length, 2)
        }

        // The holds a vehicle keeps: ArduPilot's whole seconds in 16 bits,
        // PX4's any.
        function test_holdNotKept_data() {
            var arduPilot = { holdMaximum: 65535, holdWholeSeconds: true }
            var px4 = { holdMaximum: Infinity, holdWholeSeconds: false }
            return [
                { tag: "every hold kept", holds: [0, 65535, 12], rules: arduPilot, found: "" },
                { tag: "one past 16 bits", holds: [0, 70000, 86400], rules: arduPilot, found: "航点 2" },
                { tag: "a part of a second", holds: [1, 2, 2.5], rules: arduPilot, found: "航点 3" },
                { tag: "a vehicle that keeps any hold", holds: [86400, 2.5], rules: px4, found: "" }
            ]
        }

        function test_holdNotKept(data) {
            var records = data.holds.map(function (hold, index) {
                var record = Ops.navigation(at(100 * index, 0), 30)
                record.params[0] = hold
                return record
            })
            Ops.apply(mission, records, coordinate)
            compare(Ops.holdNotKept(mission, data.rules), data.found)
        }

        // What a vehicle does not carry out of the route: the holds of one
        // that keeps none, the speeds its airspeed limits refuse. Only
        // waypoints are asked; a loiter's time is its own.
        function test_notKeptIsNamedAndDropped_data() {
            var limits = function (minimum, maximum) {
                return function (speed) { return !(speed >= minimum && speed <= maximum) }
            }
            var keepsAll = function () { return false }
            return [
                { tag: "ArduPlane", rules: { holdKept: false, speedRefused: limits(10, 30) },
                  found: ["航点 1：停留 12 s，速度 5.0 m/s", "航点 4：停留 2.5 s"],
                  holds: [0, 0, 12, 0], speeds: [null, 18, null, null] },
                { tag: "PX4 fixed-wing", rules: { holdKept: true, speedRefused: limits(10, 16) },
                  found: ["航点 1：速度 5.0 m/s", "航点 2：速度 18.0 m/s"],
                  holds: [12, 0, 12, 2.5], speeds: [null, null, null, null] },
                { tag: "ArduCopter", rules: { holdKept: true, speedRefused: keepsAll },
                  found: [], holds: [12, 0, 12, 2.5], speeds: [5, 18, null, null] }
            ]
        }

        function test_notKeptIsNamedAndDropped(data) {
            var first = Ops.navigation(at(0, 0), 30)
            first.params[0] = 12
            first.speed = 5
            var second = Ops.navigation(at(100, 0), 30)
            second.speed = 18
            var loiter = Ops.navigation(at(200, 0), 30, 19)
            loiter.params[0] = 12
            var last = Ops.navigation(at(300, 0), 30)
            last.params[0] = 2.5
            Ops.apply(mission, [first, second, loiter, last], coordinate)

            var found = Ops.notKept(mission, data.rules)
            compare(found.map(function (setting) { return setting.text }), data.found)
            Ops.dropNotKept(mission, found)
            compare(Ops.notKept(mission, data.rules), [])
            var records = Ops.snapshot(mission)
            compare(records.map(function (record) { return record.params[0] }), data.holds)
            compare(records.map(function (record) { return record.speed }), data.speeds)
        }

        // The speeds that go up but that the vehicle may not fly: a speed
        // item's beyond a fixed-wing's airspeed limits (a waypoint's is
        // taken out by notKept), any on a fixed-wing whose limits are not
        // known. Climb speeds and "unchanged" (-1) are no airspeeds.
        function test_speedsUnchecked_data() {
            var flown = function () { return false }
            return [
                { tag: "ArduPlane", rules: { fixedWing: true, airspeedMinimum: 10, airspeedMaximum: 30,
                                             speedRefused: function (speed) { return !(speed >= 10 && speed <= 30) } },
                  found: ["速度设置：速度 40.0 m/s（超出飞控空速范围 10–30 m/s）"] },
                { tag: "fixed-wing, limits unknown", rules: { fixedWing: true, airspeedMinimum: NaN,
                                                              airspeedMaximum: NaN, speedRefused: flown },
                  found: ["航点 1：速度 5.0 m/s（飞控空速范围未知）", "速度设置：速度 12.0 m/s（飞控空速范围未知）",
                          "速度设置：速度 40.0 m/s（飞控空速范围未知）"] },
                { tag: "ArduCopter", rules: { fixedWing: false, airspeedMinimum: NaN, airspeedMaximum: NaN,
                                              speedRefused: flown },
                  found: [] }
            ]
        }

        function test_speedsUnchecked(data) {
            var first = Ops.navigation(at(0, 0), 30)
            first.speed = 5
            var records = [first,
                           Ops.action(178, [1, 12, -1, 0, 0, 0, 0]),
                           Ops.action(178, [0, 40, -1, 0, 0, 0, 0]),
                           Ops.action(178, [2, 50, -1, 0, 0, 0, 0]),
                           Ops.action(178, [1, -1, -1, 0, 0, 0, 0]),
                           Ops.navigation(at(100, 0), 30)]
            Ops.apply(mission, records, coordinate)
            compare(Ops.speedsUnchecked(mission, data.rules), data.found)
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

        // ---- Snapshots share the records of items that did not change ----

        // What the item holds, read through its own properties: the record a
        // snapshot taken now must give for it.
        function itemRecord(item) {
            var speedSection = item.speedSection
            var speedSet = !!speedSection && speedSection.specifyFlightSpeed
            var cameraSection = item.cameraSection
            return {
                latitude: item.coordinate.latitude,
                longitude: item.coordinate.longitude,
                command: item.command,
                altitude: Number(item.altitude.rawValue),
                altitudeMode: item.altitudeMode,
                sequence: item.sequenceNumber,
                frame: item.rawFrame(),
                params: item.rawParameters(),
                speed: speedSet ? Number(speedSection.flightSpeed.rawValue) : null,
                unrecorded: item.isTakeoffItem || (!!cameraSection && cameraSection.settingsSpecified)
            }
        }

        function setSpeed(item, speed) {
            item.speedSection.flightSpeed.rawValue = speed
            item.speedSection.specifyFlightSpeed = true
        }

        // Each change reaches the third waypoint of five, or the route.
        function test_snapshotAfterAChangeHoldsTheNewState_data() {
            return [
                { tag: "coordinate", change: function (item) { item.coordinate = coordinate(32.05, 118.79) } },
                { tag: "command", change: function (item) { item.command = 19 } },
                { tag: "altitude", change: function (item) { item.altitude.rawValue = 77 } },
                { tag: "altitude mode", change: function (item) { item.altitudeMode = 2 } },
                { tag: "parameter", change: function (item) { Ops.parameter(item, 1, 4.5, true) } },
                { tag: "frame", change: function (item) { Ops.frame(item, 0, true) } },
                { tag: "speed set", change: function (item) { setSpeed(item, 7) } },
                { tag: "speed value", prepare: function (item) { setSpeed(item, 7) },
                  change: function (item) { item.speedSection.flightSpeed.rawValue = 9 } },
                { tag: "speed unset", prepare: function (item) { setSpeed(item, 7) },
                  change: function (item) { item.speedSection.specifyFlightSpeed = false } },
                { tag: "camera settings", change: function (item) { item.cameraSection.cameraAction.rawValue = 1 } },
                { tag: "insertion before it", change: function (item, mission) {
                    mission.insertSimpleMissionItem(coordinate(32.03, 118.77), 2, false)
                } },
                { tag: "removal before it", change: function (item, mission) { mission.removeVisualItem(1) } },
                // The route keeps its length while every item moves, the
                // first position to a new one.
                { tag: "removal at the end, insertion at the start", change: function (item, mission) {
                    mission.removeVisualItem(mission.visualItems.count - 1)
                    mission.insertSimpleMissionItem(coordinate(32.03, 118.77), 1, false)
                } },
                { tag: "reorder", change: function (item, mission) {
                    Ops.apply(mission, Ops.reverseRoute(Ops.snapshot(mission)), coordinate)
                } },
                { tag: "replaced by an insert at its position", change: function (item, mission) {
                    mission.removeVisualItem(3)
                    mission.insertSimpleMissionItem(coordinate(32.03, 118.77), 3, false).altitude.rawValue = 61
                } }
            ]
        }

        // The snapshot taken after the change holds the route as it is now,
        // and the one taken before still holds the route as it was.
        function test_snapshotAfterAChangeHoldsTheNewState(data) {
            Ops.apply(mission, startRoute(5, false), coordinate)
            var items = mission.visualItems
            if (data.prepare) {
                data.prepare(items.get(3))
            }
            var before = Ops.snapshot(mission)
            var kept = before.map(function (record) { return Ops.copyRecord(record) })
            data.change(items.get(3), mission)
            var after = Ops.snapshot(mission)
            compare(after.length, items.count - 1)
            var changed = false
            for (var i = 0; i < after.length; ++i) {
                compare(differences(after[i], itemRecord(items.get(i + 1))).join("; "), "", "item " + (i + 1))
                changed = changed || i >= before.length || differences(after[i], before[i]).length > 0
            }
            verify(changed || after.length !== before.length, "the change reached the route")
            compare(before.length, kept.length)
            for (i = 0; i < before.length; ++i) {
                compare(differences(before[i], kept[i]).join("; "), "", "the earlier snapshot, item " + (i + 1))
            }
        }

        // A caller that writes into a record it was given, strict or not,
        // reaches neither the mission nor the next snapshot.
        function test_writesIntoASnapshotReachNoOtherSnapshot() {
            Ops.apply(mission, startRoute(3, false), coordinate)
            var first = Ops.snapshot(mission)
            var latitude = first[1].latitude
            try {
                first[1].latitude = 1
            } catch (error) {
            }
            try {
                first[1].params[4] = 1
            } catch (error) {
            }
            var second = Ops.snapshot(mission)
            compare(second[1].latitude, latitude)
            compare(second[1].params[4], latitude)
            compare(first[1].latitude, latitude)
            compare(first[1].params[4], latitude)
        }

        function itemRecords(target) {
            var items = target.visualItems
            var records = []
            for (var i = 1; i < items.count; ++i) {
                records.push(itemRecord(items.get(i)))
            }
            return records
        }

        function compareWithItems(records, itemsRecords, what) {
            compare(records.length, itemsRecords.length, what + ": records")
            for (var i = 0; i < records.length; ++i) {
                compare(differences(records[i], itemsRecords[i]).join("; "), "", what + ", item " + (i + 1))
            }
        }

        // Each change is undone and redone in turn, through the route a
        // snapshot gives and what exchange hands out.
        function test_exchangesInTurnReturnTheRouteAsItStood_data() {
            return [
                { tag: "one waypoint moved", change: function (records) {
                    var moved = Ops.copyRecord(records[5])
                    moved.latitude += 1e-4
                    moved.params[4] = moved.latitude
                    records[5] = moved
                    return records
                } },
                { tag: "a waypoint inserted before the jump", change: function (records) {
                    records.splice(3, 0, Ops.navigation(at(-40, 10), 33))
                    return records
                } },
                { tag: "the route reversed", change: function (records) {
                    return Ops.reverseRoute(records)
                } },
                // The apply has nothing to write: the reading must still
                // hold the record read from the waypoint.
                { tag: "a waypoint's record but for its sequence", change: function (records) {
                    var renumbered = Ops.copyRecord(records[4])
                    renumbered.sequence = 99
                    records[4] = renumbered
                    return records
                } }
            ]
        }

        // As the planner's histories run them: the array an exchange hands
        // out is the state the next one is given. Each returns the route as
        // it stood, read here from the items themselves, and a snapshot at
        // the end holds the route as it is.
        function test_exchangesInTurnReturnTheRouteAsItStood(data) {
            Ops.apply(mission, startRoute(12, true), coordinate)
            var state = data.change(Ops.snapshot(mission))
            for (var round = 0; round < 5; ++round) {
                var before = itemRecords(mission)
                state = Ops.exchange(mission, state, coordinate)
                compareWithItems(state, before, "round " + round)
            }
            compareWithItems(Ops.snapshot(mission), itemRecords(mission), "the last snapshot")
        }

        // The array an exchange took over is the route's own reading: given
        // again, it is refused and the route stays as it is.
        function test_exchangeRefusesTheArrayItTookOver() {
            Ops.apply(mission, startRoute(6, false), coordinate)
            var given = Ops.snapshot(mission)
            var moved = Ops.copyRecord(given[2])
            moved.altitude = 80
            moved.params[6] = 80
            given[2] = moved
            Ops.exchange(mission, given, coordinate)
            var before = itemRecords(mission)
            compare(errorOf(function () { Ops.exchange(mission, given, coordinate) }), "该撤销记录已使用过")
            compareWithItems(itemRecords(mission), before, "after the refusal")
        }

        // A snapshot taken from the item's own signal while the exchange
        // applies: the array returned is still the route as it stood, and
        // the next reading the route as it is.
        function test_readingDuringAnExchange() {
            Ops.apply(mission, startRoute(8, false), coordinate)
            var given = Ops.snapshot(mission)
            var moved = Ops.copyRecord(given[4])
            moved.latitude += 1e-4
            moved.params[4] = moved.latitude
            given[4] = moved
            var before = itemRecords(mission)
            var item = mission.visualItems.get(5)
            var readings = 0
            var read = function () {
                Ops.snapshot(mission)
                readings += 1
            }
            item.coordinateChanged.connect(read)
            try {
                compareWithItems(Ops.exchange(mission, given, coordinate), before, "the route returned")
            } finally {
                item.coordinateChanged.disconnect(read)
            }
            verify(readings > 0, "the route was read during the apply")
            compareWithItems(Ops.snapshot(mission), itemRecords(mission), "the next reading")
        }

        // An exchange whose apply fails takes nothing over: the array given
        // stays as it was, and the next reading is the route as the failed
        // apply left it.
        function test_failedExchangeTakesNothingOver() {
            Ops.apply(mission, startRoute(6, false), coordinate)
            var given = Ops.snapshot(mission)
            var broken = Ops.copyRecord(given[2])
            broken.latitude += 1e-4
            broken.params = [0, 0, 0, 0, broken.latitude, broken.longitude, broken.altitude, 1]
            given[2] = broken
            var kept = given.concat()
            compare(errorOf(function () { Ops.exchange(mission, given, coordinate) }), "任务参数不可用")
            compare(given.length, kept.length)
            for (var i = 0; i < given.length; ++i) {
                verify(given[i] === kept[i], "record " + i + " is the one given")
            }
            compareWithItems(Ops.snapshot(mission), itemRecords(mission), "the next reading")
        }

        // ---- Whole-route edits against a complete rebuild ----

        readonly property var reference: referencePlan.missionController

        // The route a removal of every item and an insert of every record in
        // turn gives, written field by field through the library's accessors:
        // what an edit that touches only what changed must leave.
        function rebuild(target, records) {
            var items = target.visualItems
            for (var i = items.count - 1; i >= 1; --i) {
                target.removeVisualItem(i)
            }
            var bySequence = {}
            var jumps = []
            records.forEach(function (record) {
                var finite = isFinite(record.latitude) && isFinite(record.longitude)
                var item = target.insertSimpleMissionItem(finite ? coordinate(record.latitude, record.longitude)
                                                                 : coordinate(), items.count, true)
                item.command = record.command
                if (record.frame !== undefined && record.frame !== null) {
                    Ops.frame(item, record.frame, true)
                }
                if (record.altitudeMode !== undefined && record.altitudeMode !== null) {
                    item.altitudeMode = record.altitudeMode
                }
                if (typeof record.altitude === "number" && isFinite(record.altitude)) {
                    item.altitude.rawValue = record.altitude
                }
                if (record.params) {
                    record.params.forEach(function (value, n) {
                        Ops.parameter(item, n + 1, value === null || value === undefined ? NaN : value, true)
                    })
                }
                if (record.speed !== null && record.speed !== undefined && item.speedSection
                        && item.speedSection.available) {
                    item.speedSection.flightSpeed.rawValue = record.speed
                    item.speedSection.specifyFlightSpeed = true
                }
                if (record.sequence !== undefined) {
                    bySequence[record.sequence] = item
                }
                if (record.command === 177 && record.params) {
                    jumps.push({ item: item, target: record.params[0], index: record.targetVisualIndex })
                }
            })
            jumps.forEach(function (jump) {
                var target = jump.index !== undefined ? items.get(jump.index)
                                                      : bySequence.hasOwnProperty(jump.target) ? bySequence[jump.target]
                                                                                              : null
                if (target) {
                    Ops.parameter(jump.item, 1, target.sequenceNumber, true)
                }
            })
            var home = records.home
            if (home) {
                var point = isFinite(home.latitude) && isFinite(home.longitude)
                        ? coordinate(home.latitude, home.longitude) : coordinate()
                if (isFinite(home.altitude)) {
                    point.altitude = home.altitude
                }
                items.get(0).coordinate = point
            }
        }

        // With known, as an undo runs it: the route as it stands is read
        // first and given along; "earlier", read twice and the first
        // reading given; "exchanged", as the planner's undo and redo run:
        // the route as it stood returned, which is returned here.
        function applied(target, records, known) {
            if (known === "exchanged") {
                // A copy: the edits use their arrays again, and the one
                // given is taken over.
                var given = records.concat()
                given.home = records.home
                return Ops.exchange(target, given, coordinate)
            }
            var current = known ? Ops.snapshot(target) : undefined
            if (known === "earlier") {
                Ops.snapshot(target)
            }
            Ops.apply(target, records, coordinate, current)
        }

        // Everything of the route that a plan keeps or the planner shows:
        // the snapshot's records, with what makes an item current, a take-off
        // or a carrier of camera settings, and the mission's own state.
        function missionState(target) {
            var items = target.visualItems
            var records = Ops.snapshot(target)
            var state = [{
                count: items.count,
                currentSequence: target.currentPlanViewSeqNum,
                currentIndex: target.currentPlanViewVIIndex,
                home: [records.home.latitude, records.home.longitude, records.home.altitude],
                homeValid: items.get(0).coordinate.isValid,
                dirty: target.dirty
            }]
            records.forEach(function (shared, index) {
                var item = items.get(index + 1)
                var record = Ops.copyRecord(shared)
                record.valid = item.coordinate.isValid
                record.current = item.isCurrentItem
                record.takeoff = item.isTakeoffItem
                record.rawEdit = item.rawEdit
                record.camera = item.cameraSection ? item.cameraSection.settingsSpecified : null
                state.push(record)
            })
            return state
        }

        // Numbers as the fact system compares them: values closer than its
        // fuzzy equality are one value, and writing one over the other
        // changes nothing.
        function sameValue(a, b) {
            if (typeof a === "number" && typeof b === "number") {
                if (isNaN(a) || isNaN(b)) {
                    return isNaN(a) && isNaN(b)
                }
                return a === b || Math.abs(a - b) <= 1e-12 * Math.min(Math.abs(a), Math.abs(b))
            }
            if (Array.isArray(a) && Array.isArray(b)) {
                return a.length === b.length && a.every(function (value, i) { return sameValue(value, b[i]) })
            }
            return a === b
        }

        function differences(actual, expected) {
            var keys = Object.keys(expected)
            Object.keys(actual).forEach(function (key) {
                if (keys.indexOf(key) < 0) {
                    keys.push(key)
                }
            })
            return keys.filter(function (key) {
                return !sameValue(actual[key], expected[key])
            }).map(function (key) {
                return key + ": " + JSON.stringify(actual[key]) + " instead of " + JSON.stringify(expected[key])
            })
        }

        function compareRecords(actual, expected, what) {
            compare(actual.length, expected.length, what + ": records")
            for (var i = 0; i < actual.length; ++i) {
                compare(differences(Ops.copyRecord(actual[i]), Ops.copyRecord(expected[i])).join("; "), "",
                        what + ", record " + i)
            }
            compare(differences(actual.home, expected.home).join("; "), "", what + ", home")
        }

        function compareStates(actual, expected, what) {
            compare(actual.length, expected.length, what + ": visual items")
            for (var i = 0; i < actual.length; ++i) {
                compare(differences(actual[i], expected[i]).join("; "), "", what + ", visual item " + i)
            }
        }

        // A zig-zag of plain waypoints of changing altitude; a mixed one also
        // holds loiters in another frame, waypoints with a speed and a hold,
        // and a jump back to the first waypoint.
        function startRoute(size, mixed) {
            var records = []
            for (var i = 0; i < size; ++i) {
                var record = Ops.navigation(at(20 * (i % 2), 15 * i), 30 + i % 7)
                record.sequence = i + 1
                if (mixed && i % 4 === 1) {
                    record.command = 19
                    record.params = [5, NaN, 25, NaN, record.latitude, record.longitude, record.altitude]
                    record.altitudeMode = 2
                    record.frame = 0
                } else if (mixed && i % 4 === 2) {
                    record.speed = 6 + i % 3
                    record.params[0] = 2
                }
                records.push(record)
            }
            if (mixed) {
                var jump = Ops.action(177, [1, 3, 0, 0, 0, 0, 0])
                jump.sequence = size + 1
                records.splice(Math.floor(size / 2), 0, jump)
            }
            records.home = { latitude: origin.latitude, longitude: origin.longitude, altitude: 8 }
            return records
        }

        function behaviour() {
            return { startIndex: 1, takeoff: true, takeoffAltitude: 12, groundSpeed: 5, verticalSpeed: 2,
                     stopTurn: true, climbMode: 1, closed: true, loopMode: 2, loopFrom: 2, loopTo: 3, loopCount: 2,
                     ending: 1, returnPoint: at(-50, -50) }
        }

        // Each edit runs the way the planner runs it and re-applies routes
        // through apply(target, records) as its edit, undo and redo do.
        function edits() {
            return {
                reverse: function (target, apply) {
                    apply(target, Ops.reverseRoute(Ops.snapshot(target)))
                },
                rotationUndoRedo: function (target, apply) {
                    var before = Ops.snapshot(target)
                    Ops.transform(Ops.ordinary(target), origin, 30, 0, 0, true, coordinate)
                    var after = Ops.snapshot(target)
                    apply(target, before)
                    apply(target, after)
                },
                templateUndoRedo: function (target, apply) {
                    var before = Ops.snapshot(target)
                    Ops.trainingTemplate(2, at(300, 300), 80, 40, 8, 15, true, 1, false).forEach(function (point) {
                        var item = target.insertSimpleMissionItem(coordinate(point.latitude, point.longitude),
                                                                  target.visualItems.count, true)
                        item.altitude.rawValue = 45
                        if (item.speedSection && item.speedSection.available) {
                            item.speedSection.flightSpeed.rawValue = 7
                            item.speedSection.specifyFlightSpeed = true
                        }
                    })
                    var after = Ops.snapshot(target)
                    apply(target, before)
                    apply(target, after)
                },
                loopGenerationUndoRedo: function (target, apply) {
                    var before = Ops.snapshot(target)
                    var generated = Ops.buildBehavior(before, behaviour())
                    apply(target, generated)
                    var after = Ops.snapshot(target)
                    apply(target, before)
                    apply(target, after)
                },
                dragCommitUndo: function (target, apply) {
                    var before = Ops.snapshot(target)
                    var items = Ops.ordinary(target)
                    var points = items.map(function (item) { return item.coordinate })
                    Ops.relocated(points, origin, at(40, -25)).forEach(function (point, k) {
                        Ops.setCoordinate(items[k], point, coordinate)
                    })
                    apply(target, before)
                },
                // The settings leave the waypoint's record as it was, and
                // the undo drops them as a rebuild does.
                cameraSettingsUndo: function (target, apply) {
                    var before = Ops.snapshot(target)
                    var items = target.visualItems
                    var cameraSection = items.get(items.count - 1).cameraSection
                    verify(cameraSection && cameraSection.available, "the last waypoint takes camera settings")
                    cameraSection.cameraAction.rawValue = 1
                    verify(cameraSection.settingsSpecified, "the last waypoint carries camera settings")
                    apply(target, before)
                },
                // Every waypoint keeps its record, which no longer says all
                // of it, but one moves: a rebuild drops the settings of all.
                cameraSettingsEverywhereMove: function (target, apply) {
                    var items = target.visualItems
                    for (var i = 1; i < items.count; ++i) {
                        var cameraSection = items.get(i).cameraSection
                        if (cameraSection && cameraSection.available) {
                            cameraSection.cameraAction.rawValue = 1
                        }
                    }
                    var records = Ops.snapshot(target).concat()
                    var moved = Ops.copyRecord(records[0])
                    moved.latitude += 1e-4
                    moved.params[4] = moved.latitude
                    records[0] = moved
                    apply(target, records)
                },
                oneWaypointChanged: function (target, apply) {
                    var records = Ops.snapshot(target)
                    var at = Math.floor(records.length / 3)
                    var changed = Ops.copyRecord(records[at])
                    records[at] = changed
                    changed.latitude += 1e-4
                    changed.params[4] = changed.latitude
                    changed.altitude = 77
                    changed.params[6] = 77
                    apply(target, records)
                    apply(target, records.slice(0, 2))
                    records.home = { latitude: NaN, longitude: NaN, altitude: NaN }
                    apply(target, records)
                }
            }
        }

        // Every edit on a short route, plain and mixed; the reverse and a
        // rotation's undo and redo on a plain route of several hundred
        // waypoints as well (a complete rebuild of it takes seconds here),
        // and settings on more waypoints than a snapshot keeps the positions
        // of. Each also with the route read just before every apply and
        // given along, as undo and the reverse do (the long rotation only
        // without), and on the short route with an earlier reading given.
        function test_wholeRouteEditsLeaveTheRouteOfACompleteRebuild_data() {
            var rows = []
            var reads = { "false": "", "true": ", route read first", earlier: ", an earlier reading given",
                          exchanged: ", exchanged" }
            Object.keys(edits()).forEach(function (name) {
                [false, true, "earlier", "exchanged"].forEach(function (known) {
                    var read = reads[known]
                    rows.push({ tag: name + " of 4" + read, edit: name, size: 4, mixed: false, known: known })
                    if (name !== "loopGenerationUndoRedo") {
                        rows.push({ tag: name + " of 4 mixed" + read, edit: name, size: 4, mixed: true, known: known })
                    }
                    if (known === "earlier") {
                        return
                    }
                    if (known !== "exchanged" && (name === "reverse" || (name === "rotationUndoRedo" && !known))) {
                        rows.push({ tag: name + " of 150" + read, edit: name, size: 150, mixed: false, known: known })
                    }
                    if (name === "cameraSettingsEverywhereMove") {
                        rows.push({ tag: name + " of 20" + read, edit: name, size: 20, mixed: false, known: known })
                    }
                })
            })
            return rows
        }

        function test_wholeRouteEditsLeaveTheRouteOfACompleteRebuild(data) {
            var start = startRoute(data.size, data.mixed)
            rebuild(reference, start)
            rebuild(mission, start)
            compareStates(missionState(mission), missionState(reference), "the same route to begin with")
            var edit = edits()[data.edit]
            var expected = []
            var expectedBefore = []
            edit(reference, function (target, records) {
                expectedBefore.push(Ops.snapshot(target))
                rebuild(target, records)
                expected.push(missionState(target))
            })
            var step = 0
            edit(mission, function (target, records) {
                var before = applied(target, records, data.known)
                if (before) {
                    compareRecords(before, expectedBefore[step], "the route returned at step " + step)
                }
                compareStates(missionState(target), expected[step], "step " + step)
                step += 1
            })
            compare(step, expected.length)
            tryVerify(function () {
                return Math.abs(mission.missionDistance - reference.missionDistance) < 1e-6
            }, arrivalMs, "the same mission statistics")
        }
    }
}
