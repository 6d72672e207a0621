import QtQuick 2.15
import QtTest 1.15

import "qrc:/velka/RouteMath.js" as Geo

TestCase {
    name: "RouteMathTest"

    readonly property var nanjing: ({ latitude: 32.04, longitude: 118.78 })

    function errorOf(action) {
        try {
            action()
        } catch (error) {
            return error.message
        }
        return ""
    }

    function test_number_data() {
        return [
            { tag: "blank", text: "  ", min: -500, max: 10000, value: undefined, error: "高度不能为空" },
            { tag: "trailing letters", text: "12abc", min: -500, max: 10000, value: undefined,
              error: "高度须在 -500 至 10000 之间" },
            { tag: "exponent", text: "1e3", min: -500, max: 10000, value: 1000, error: "" },
            { tag: "hexadecimal", text: " 0x10 ", min: -500, max: 10000, value: 16, error: "" },
            { tag: "number argument", text: 12.5, min: -500, max: 10000, value: 12.5, error: "" },
            { tag: "inclusive bound", text: "-500", min: -500, max: 10000, value: -500, error: "" },
            { tag: "bounds written shortest", text: "0", min: 0.01, max: 10000, value: undefined,
              error: "高度须在 0.01 至 10000 之间" },
            { tag: "infinity", text: "Infinity", min: -1, max: 1e9, value: undefined, error: "高度须在 -1 至 1000000000 之间" },
            { tag: "null is not zero", text: null, min: -500, max: 10000, value: undefined,
              error: "高度须在 -500 至 10000 之间" },
            { tag: "true is not one", text: true, min: -500, max: 10000, value: undefined,
              error: "高度须在 -500 至 10000 之间" },
            { tag: "list of one number", text: [5], min: -500, max: 10000, value: undefined,
              error: "高度须在 -500 至 10000 之间" }
        ]
    }

    function test_number(data) {
        var value
        compare(errorOf(function () { value = Geo.number(data.text, "高度", data.min, data.max) }), data.error)
        compare(value, data.value)
    }

    function test_coordinate() {
        compare(Geo.coordinate("32.04", 118.78), { latitude: 32.04, longitude: 118.78 })
        compare(errorOf(function () { Geo.coordinate(95, 0) }), "纬度须在 -90 至 90 之间")
        compare(errorOf(function () { Geo.coordinate(0, "") }), "经度不能为空")
    }

    function test_parseAngle_data() {
        return [
            { tag: "degrees minutes seconds", text: "32°2′24″", latitude: true, value: 32.04, error: "" },
            { tag: "Chinese separators", text: "32 度 2 分 24 秒", latitude: true, value: 32.04, error: "" },
            { tag: "mixed separators", text: "32°2分24\"", latitude: true, value: 32.04, error: "" },
            { tag: "fractional seconds", text: "118°46'48.0000″", latitude: false, value: 118.78, error: "" },
            { tag: "negative zero degrees", text: "-0°30′0″", latitude: false, value: -0.5, error: "" },
            { tag: "plain decimal", text: " -118.5 ", latitude: false, value: -118.5, error: "" },
            { tag: "point first", text: ".5", latitude: true, value: 0.5, error: "" },
            { tag: "blank", text: "", latitude: true, value: undefined, error: "坐标不能为空" },
            { tag: "no seconds", text: "32°2′", latitude: true, value: undefined, error: "请输入十进制度或 度°分′秒″" },
            { tag: "fractional degrees", text: "32.5°0′0″", latitude: true, value: undefined,
              error: "请输入十进制度或 度°分′秒″" },
            { tag: "exponent", text: "1e1", latitude: true, value: undefined, error: "请输入十进制度或 度°分′秒″" },
            { tag: "text after seconds", text: "32°2′24″N", latitude: true, value: undefined,
              error: "请输入十进制度或 度°分′秒″" },
            { tag: "sixty minutes", text: "32°60′0″", latitude: true, value: undefined, error: "分、秒必须小于 60" },
            { tag: "sixty seconds", text: "32°0′60″", latitude: true, value: undefined, error: "分、秒必须小于 60" },
            { tag: "latitude out of range", text: "95", latitude: true, value: undefined, error: "坐标须在 -90 至 90 之间" },
            { tag: "longitude in range", text: "95", latitude: false, value: 95, error: "" },
            { tag: "longitude out of range", text: "180°0′0.1″", latitude: false, value: undefined,
              error: "坐标须在 -180 至 180 之间" }
        ]
    }

    function test_parseAngle(data) {
        var value
        compare(errorOf(function () { value = Geo.parseAngle(data.text, data.latitude) }), data.error)
        if (data.value === undefined) {
            compare(value, undefined)
        } else {
            fuzzyCompare(value, data.value, 1e-12)
        }
    }

    function test_formatAngle_data() {
        return [
            { tag: "Nanjing longitude", angle: 118.78, text: "118°46′48.0000″" },
            { tag: "negative below one degree", angle: -0.5, text: "-0°30′0.0000″" },
            { tag: "four decimals", angle: 31.55788, text: "31°33′28.3680″" },
            { tag: "rounding carries into degrees", angle: 59.999999999, text: "60°0′0.0000″" },
            { tag: "zero", angle: 0, text: "0°0′0.0000″" }
        ]
    }

    function test_formatAngle(data) {
        compare(Geo.formatAngle(data.angle), data.text)
    }

    function test_formatThenParse() {
        fuzzyCompare(Geo.parseAngle(Geo.formatAngle(-33.123456), true), -33.123456, 1e-7)
    }

    function test_destination() {
        var east = Geo.destination({ latitude: 0, longitude: 179.9 }, 30000, 90)
        verify(east.longitude >= -180 && east.longitude < 180, east.longitude)
        fuzzyCompare(east.longitude, 179.9 + Geo.degrees(30000 / Geo.radius) - 360, 1e-9)
        fuzzyCompare(east.latitude, 0, 1e-9)

        var west = Geo.destination({ latitude: 10, longitude: -179.95 }, 20000, 270)
        verify(west.longitude >= -180 && west.longitude < 180, west.longitude)
        verify(west.longitude > 179, west.longitude)

        compare(Geo.destination(nanjing, 0, 45), { latitude: 32.04, longitude: 118.78 })
        compare(errorOf(function () { Geo.destination(nanjing, -1, 0) }), "距离或方位角无效")
        compare(errorOf(function () { Geo.destination(nanjing, 10, NaN) }), "距离或方位角无效")
        compare(errorOf(function () { Geo.destination({ latitude: 91, longitude: 0 }, 10, 0) }),
                "纬度须在 -90 至 90 之间")
    }

    function test_inverse() {
        var leg = Geo.inverse({ latitude: 0, longitude: 0 }, { latitude: 0, longitude: 1 })
        fuzzyCompare(leg.distance, 2 * Math.PI * Geo.radius / 360, 1e-6)
        verify(Math.abs(leg.distance - 111195) < 1, leg.distance)
        fuzzyCompare(leg.bearing, 90, 1e-9)
        compare(Geo.inverse(nanjing, nanjing).distance, 0)
        fuzzyCompare(Geo.inverse({ latitude: 0, longitude: 1 }, { latitude: 0, longitude: 0 }).bearing, -90, 1e-9)
    }

    function test_offsetIsDistanceAndBearing() {
        var moved = Geo.offset(nanjing, 300, 400)
        var leg = Geo.inverse(nanjing, moved)
        fuzzyCompare(leg.distance, 500, 1e-6)
        fuzzyCompare(leg.bearing, Geo.degrees(Math.atan2(300, 400)), 1e-6)
        compare(errorOf(function () { Geo.offset(nanjing, NaN, 0) }), "偏移量无效")
    }

    function test_rotateAndTranslate() {
        var north = Geo.offset(nanjing, 0, 1000)
        var turned = Geo.rotate([north], nanjing, 90)[0]
        var leg = Geo.inverse(nanjing, turned)
        fuzzyCompare(leg.distance, 1000, 1e-6)
        fuzzyCompare(leg.bearing, 90, 1e-6)
        compare(errorOf(function () { Geo.rotate([north], nanjing, Infinity) }), "旋转角度无效")

        var moved = Geo.translate([nanjing, north], 100, 0)
        fuzzyCompare(Geo.inverse(nanjing, moved[0]).distance, 100, 1e-6)
        fuzzyCompare(Geo.inverse(north, moved[1]).bearing, 90, 1e-3)
    }

    // Positions in metres east and north of Nanjing.
    function at(east, north) {
        return Geo.offset(nanjing, east, north)
    }

    function test_segmentIntersection_data() {
        return [
            { tag: "X of two 200 m diagonals", a: [-70.7107, -70.7107], b: [70.7107, 70.7107],
              c: [-70.7107, 70.7107], d: [70.7107, -70.7107], crossing: [0, 0] },
            { tag: "crossing 2 cm from an end", a: [0, 0], b: [200, 0], c: [0.02, 10], d: [0.02, -10], crossing: [0.02, 0] },
            { tag: "shared end", a: [0, 0], b: [200, 0], c: [200, 0], d: [300, 100], crossing: null },
            { tag: "touch within 1 cm of an end", a: [0, 0], b: [200, 0], c: [0.005, 10], d: [0.005, -10], crossing: null },
            { tag: "end within 1 cm of the other segment", a: [0, 0], b: [200, 0], c: [100, 0.005], d: [100, 50],
              crossing: null },
            { tag: "collinear overlap", a: [0, 0], b: [200, 0], c: [100, 0], d: [300, 0], crossing: null },
            { tag: "parallel", a: [0, 0], b: [200, 0], c: [0, 10], d: [200, 10], crossing: null },
            { tag: "apart", a: [0, 0], b: [200, 0], c: [300, 10], d: [300, -10], crossing: null },
            { tag: "segment shorter than 1 cm", a: [0, 0], b: [0.005, 0], c: [0.002, 1], d: [0.002, -1], crossing: null }
        ]
    }

    function test_segmentIntersection(data) {
        var crossing = Geo.segmentIntersection(at(data.a[0], data.a[1]), at(data.b[0], data.b[1]),
                                               at(data.c[0], data.c[1]), at(data.d[0], data.d[1]))
        if (data.crossing === null) {
            compare(crossing, null)
        } else {
            verify(crossing !== null)
            verify(Geo.inverse(crossing, at(data.crossing[0], data.crossing[1])).distance < 0.001)
        }
    }

    function test_segmentIntersectionAcrossTheAntimeridian() {
        var crossing = Geo.segmentIntersection({ latitude: -0.001, longitude: 179.999 }, { latitude: 0.001, longitude: -179.999 },
                                               { latitude: 0.001, longitude: 179.999 }, { latitude: -0.001, longitude: -179.999 })
        verify(crossing !== null)
        verify(Geo.inverse(crossing, { latitude: 0, longitude: -180 }).distance < 0.01)
        compare(errorOf(function () { Geo.segmentIntersection(nanjing, nanjing, nanjing, { latitude: "", longitude: 0 }) }),
                "纬度不能为空")
    }

    function test_template_data() {
        return [
            { tag: "square", kind: 0, size: 100, count: 3, points: 5, error: "" },
            { tag: "closed polygon", kind: 1, size: 100, count: 6, points: 7, error: "" },
            { tag: "legs", kind: 2, size: 100, count: 4, points: 8, error: "" },
            { tag: "size zero", kind: 0, size: 0, count: 4, points: 0, error: "尺寸须大于 0 且不超过 10000 米" },
            { tag: "size too large", kind: 0, size: 10001, count: 4, points: 0, error: "尺寸须大于 0 且不超过 10000 米" },
            { tag: "fractional count", kind: 1, size: 100, count: 4.5, points: 0, error: "顶点数须为 3 至 100 的整数" },
            { tag: "count below three", kind: 1, size: 100, count: 2, points: 0, error: "顶点数须为 3 至 100 的整数" },
            { tag: "unknown kind", kind: 5, size: 100, count: 4, points: 0, error: "未知模板" }
        ]
    }

    function test_template(data) {
        var points = []
        compare(errorOf(function () { points = Geo.template(data.kind, nanjing, data.size, data.count, 30) }), data.error)
        compare(points.length, data.points)
    }

    function test_templateShapes() {
        var polygon = Geo.template(1, nanjing, 100, 4, 0)
        fuzzyCompare(Geo.inverse(nanjing, polygon[1]).distance, 100, 1e-6)
        fuzzyCompare(Geo.inverse(nanjing, polygon[1]).bearing, 90, 1e-6)
        verify(Geo.inverse(polygon[0], polygon[4]).distance < 1e-6)

        var square = Geo.template(0, nanjing, 100, 3, 90)
        verify(Geo.inverse(nanjing, square[0]).distance < 1e-6)
        fuzzyCompare(Math.abs(Geo.inverse(nanjing, square[1]).bearing), 180, 1e-6)

        var legs = Geo.template(2, nanjing, 100, 3, 0)
        verify(Geo.inverse(legs[2], at(50, 100)).distance < 1e-3)
        verify(Geo.inverse(legs[3], at(50, 0)).distance < 1e-3)
    }
}
