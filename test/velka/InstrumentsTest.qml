import QtQuick 2.15
import QtTest 1.15

import "qrc:/velka"
import "qrc:/velka/Theme.js" as Theme

Item {
    id: root
    width: 400
    height: 400

    // The instruments are drawn over the planner's dark map panels.
    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    Attitude {
        id: attitude
        x: 20
        y: 20
        width: 240
        height: 240
    }

    HeadingCompass {
        id: compass
        x: 300
        y: 20
    }

    // A column of the telemetry bar as wide as in a window of 1280 × 800.
    TelemetryValue {
        id: telemetryValue
        x: 20
        y: 280
        width: 87
        label: "离家距离"
        unit: "m"
    }

    SignalSpy {
        id: connectSpy
        target: attitude
        signalName: "connectRequested"
    }

    TestCase {
        name: "InstrumentsTest"
        when: windowShown

        readonly property real r: attitude.width / 2 - 4
        readonly property real centre: attitude.width / 2

        function isGround(colour) {
            return colour.g > colour.b
        }

        // The first row, scanning down column x, that shows ground.
        function horizonRow(image, x, from, to) {
            for (var y = from; y <= to; ++y) {
                if (isGround(image.pixel(x, y))) {
                    return y
                }
            }
            return to + 1
        }

        function init() {
            attitude.valid = true
            attitude.roll = 0
            attitude.pitch = 0
            attitude.heading = 0
            connectSpy.clear()
        }

        function test_headingText_data() {
            return [
                { tag: "rounds up to north", heading: 359.6, attitude: "360", compass: "0°" },
                { tag: "north", heading: 0, attitude: "360", compass: "0°" },
                { tag: "rounds down", heading: 89.4, attitude: "89", compass: "89°" },
                { tag: "negative", heading: -90, attitude: "270", compass: "270°" },
                { tag: "beyond a turn", heading: 725, attitude: "5", compass: "5°" }
            ]
        }

        function test_headingText(data) {
            attitude.heading = data.heading
            compass.valid = true
            compass.heading = data.heading
            compare(attitude.headingText, data.attitude)
            compare(compass.children[0].text, data.compass)
            compare(compass.children[0].font.family, Theme.numberFont)
        }

        function test_notValidShowsDashes() {
            attitude.valid = false
            compass.valid = false
            compare(attitude.headingText, "—")
            compare(compass.children[0].text, "—")
            compare(compass.width, 78)
            compare(compass.height, 96)
        }

        // The horizon moves down by pitch × r / 45: at 45° it lies on the rim.
        // Columns and rows avoid the aircraft symbol and the heading box.
        function test_horizonFollowsPitch_data() {
            var belowHeadingBox = 0.62 * r + 31
            return [
                { tag: "nose down", pitch: -9, column: 0.6, from: -0.5 * r },
                { tag: "nose up 9", pitch: 9, column: 0.6, from: -0.5 * r },
                { tag: "nose up 22.5", pitch: 22.5, column: 0.6, from: -0.5 * r },
                { tag: "nose up 30", pitch: 30, column: 0.6, from: -0.5 * r },
                { tag: "nose up 43", pitch: 43, column: 0, from: belowHeadingBox },
                { tag: "nose up 45", pitch: 45, column: 0, from: belowHeadingBox }
            ]
        }

        function test_horizonFollowsPitch(data) {
            attitude.pitch = data.pitch
            var expected = centre + data.pitch * r / 45
            var x = centre + data.column * r
            var bottom = Math.floor(centre + Math.sqrt(r * r - Math.pow(data.column * r, 2)) - 3)
            var row
            tryVerify(function () {
                row = horizonRow(grabImage(attitude), x, Math.round(centre + data.from), bottom)
                return Math.abs(row - Math.min(expected, bottom + 1)) <= 1.5
            }, arrivalMs, "horizon at " + expected + ", seen at " + row)
            if (data.pitch === 45) {
                compare(expected, centre + r)
            }
        }

        // The band across the middle hides the horizon line itself.
        function test_horizonIsLevelWhileNotValid() {
            attitude.pitch = 20
            attitude.roll = 30
            attitude.valid = false
            var x = centre + 0.6 * r
            tryVerify(function () {
                var image = grabImage(attitude)
                return !isGround(image.pixel(x, centre - 30)) && isGround(image.pixel(x, centre + 30))
            }, arrivalMs)
            attitude.roll = 0
            attitude.valid = true
            tryVerify(function () { return !isGround(grabImage(attitude).pixel(x, centre + 30)) }, arrivalMs)
        }

        function test_clickConnectsOnlyWhileNotValid() {
            attitude.valid = false
            mouseClick(attitude, 30, centre)
            compare(connectSpy.count, 1)
            attitude.valid = true
            mouseClick(attitude, 30, centre)
            compare(connectSpy.count, 1)
        }

        // The north tick is the only one in the active colour: green well
        // above blue, where the grey ticks have them about equal.
        function northTickAt(image, x, y) {
            for (var dx = -2; dx <= 2; ++dx) {
                for (var dy = -2; dy <= 2; ++dy) {
                    var c = image.pixel(x + dx, y + dy)
                    if (c.g - c.b > 0.15 && c.r - c.b > 0.1) return true
                }
            }
            return false
        }

        function test_compassCardTurns_data() {
            // The tick runs from 3 to 11 px inside the ring, here 10 px from the edge.
            return [
                { tag: "north up", heading: 0, x: 39, y: 10 },
                { tag: "east up", heading: 90, x: 10, y: 39 },
                { tag: "south up", heading: 180, x: 39, y: 68 }
            ]
        }

        function test_compassCardTurns(data) {
            compass.valid = true
            compass.heading = data.heading
            var card = compass.children[1]
            compare(card.width, 78)
            // Grabbed through the compass: the test's grab maps only children of the window's root item.
            tryVerify(function () { return northTickAt(grabImage(compass), data.x, card.y + data.y) }, arrivalMs)
            compass.valid = false
            tryVerify(function () { return northTickAt(grabImage(compass), 39, card.y + 10) }, arrivalMs)
        }

        function test_telemetryValueFitsItsColumn_data() {
            return [
                { tag: "5 characters", value: "545.8" },
                { tag: "6 characters", value: "1234.5" },
                { tag: "negative", value: "-999.9" }
            ]
        }

        // Value and unit stay clear of the column's ends: beyond them lies the
        // compass.
        function test_telemetryValueFitsItsColumn(data) {
            telemetryValue.value = data.value
            var text = findChild(telemetryValue, "telemetryValue")
            var row = text.parent
            tryVerify(function () { return text.contentWidth <= text.width + 0.5 }, arrivalMs)
            var clearance = telemetryValue.clearance
            verify(clearance > 0)
            verify(row.x >= clearance - 0.5, "row starts at " + row.x)
            verify(row.x + row.width <= telemetryValue.width - clearance + 0.5,
                   "row ends at " + (row.x + row.width) + " of " + telemetryValue.width)
        }
    }
}
