.pragma library

// Geometry on the earth and checking of typed input, shared by every screen
// of the route planner so that all of them use one earth model, one set of
// limits and one wording of errors. Every failure is thrown as an Error whose
// message the caller shows to the user unchanged.

// IUGG mean earth radius, metres.
var radius = 6371008.8

function fail(message) {
    throw new Error(message)
}

function number(value, name, min, max) {
    if (String(value).trim() === "") {
        fail(name + "不能为空")
    }
    // Only numbers and typed text count: null and true would pass as 0 and 1.
    var result = typeof value === "number" || typeof value === "string" ? Number(value) : NaN
    if (!isFinite(result) || result < min || result > max) {
        fail(name + "须在 " + min + " 至 " + max + " 之间")
    }
    return result
}

function coordinate(latitude, longitude) {
    return {
        latitude: number(latitude, "纬度", -90, 90),
        longitude: number(longitude, "经度", -180, 180)
    }
}

// Accepts any object with latitude and longitude members, live or plain.
function _checked(point) {
    return point ? coordinate(point.latitude, point.longitude) : coordinate(undefined, undefined)
}

function radians(angle) {
    return angle * Math.PI / 180
}

function degrees(angle) {
    return angle * 180 / Math.PI
}

var _decimalPattern = /^[+-]?(\d+(\.\d*)?|\.\d+)$/
var _dmsPattern = /^([+-]?\d+)\s*[°度]\s*(\d+(?:\.\d+)?)\s*['′分]\s*(\d+(?:\.\d+)?)\s*["″秒]$/

function parseAngle(text, latitude) {
    var trimmed = String(text === undefined || text === null ? "" : text).trim()
    if (trimmed === "") {
        fail("坐标不能为空")
    }
    var range = latitude ? 90 : 180
    if (_decimalPattern.test(trimmed)) {
        return number(trimmed, "坐标", -range, range)
    }
    var parts = _dmsPattern.exec(trimmed)
    if (!parts) {
        fail("请输入十进制度或 度°分′秒″")
    }
    var minutes = Number(parts[2])
    var seconds = Number(parts[3])
    if (minutes >= 60 || seconds >= 60) {
        fail("分、秒必须小于 60")
    }
    var value = Math.abs(Number(parts[1])) + minutes / 60 + seconds / 3600
    // The sign belongs to the whole angle, also when the degrees are 0.
    if (parts[1].charAt(0) === "-") {
        value = -value
    }
    return number(value, "坐标", -range, range)
}

// Counted in whole 1/10000 arc-seconds first, so that rounding can never
// produce 60 seconds or 60 minutes.
function formatAngle(angle) {
    var unitsPerDegree = 36000000
    var unitsPerMinute = 600000
    var units = Math.floor(Math.abs(angle) * unitsPerDegree + 0.5)
    var whole = Math.floor(units / unitsPerDegree)
    var minutes = Math.floor((units % unitsPerDegree) / unitsPerMinute)
    var seconds = ((units % unitsPerMinute) / 10000).toFixed(4)
    var sign = angle < 0 && units > 0 ? "-" : ""
    return sign + whole + "°" + minutes + "′" + seconds + "″"
}

function destination(origin, distance, bearing) {
    var from = _checked(origin)
    var metres = Number(distance)
    var heading = Number(bearing)
    if (!isFinite(metres) || metres < 0 || !isFinite(heading)) {
        fail("距离或方位角无效")
    }
    var phi1 = radians(from.latitude)
    var lambda1 = radians(from.longitude)
    var delta = metres / radius
    var theta = radians(heading)
    var sinPhi2 = Math.sin(phi1) * Math.cos(delta) + Math.cos(phi1) * Math.sin(delta) * Math.cos(theta)
    var phi2 = Math.asin(Math.max(-1, Math.min(1, sinPhi2)))
    var lambda2 = lambda1 + Math.atan2(Math.sin(theta) * Math.sin(delta) * Math.cos(phi1),
                                       Math.cos(delta) - Math.sin(phi1) * Math.sin(phi2))
    return {
        latitude: degrees(phi2),
        longitude: ((degrees(lambda2) + 540) % 360) - 180
    }
}

// A great-circle distance and bearing from the origin, not a shift on a flat grid.
function offset(origin, east, north) {
    var e = Number(east)
    var n = Number(north)
    if (!isFinite(e) || !isFinite(n)) {
        fail("偏移量无效")
    }
    return destination(origin, Math.sqrt(e * e + n * n), degrees(Math.atan2(e, n)))
}

function inverse(a, b) {
    var from = _checked(a)
    var to = _checked(b)
    var phi1 = radians(from.latitude)
    var phi2 = radians(to.latitude)
    var deltaLambda = radians(to.longitude - from.longitude)
    var sinHalfPhi = Math.sin((phi2 - phi1) / 2)
    var sinHalfLambda = Math.sin(deltaLambda / 2)
    var h = sinHalfPhi * sinHalfPhi + Math.cos(phi1) * Math.cos(phi2) * sinHalfLambda * sinHalfLambda
    h = Math.max(0, Math.min(1, h))
    return {
        distance: 2 * radius * Math.asin(Math.sqrt(h)),
        bearing: degrees(Math.atan2(Math.sin(deltaLambda) * Math.cos(phi2),
                                    Math.cos(phi1) * Math.sin(phi2) - Math.sin(phi1) * Math.cos(phi2) * Math.cos(deltaLambda)))
    }
}

function rotate(points, centre, angle) {
    var pivot = _checked(centre)
    var turn = Number(angle)
    if (!isFinite(turn)) {
        fail("旋转角度无效")
    }
    return points.map(function (point) {
        var leg = inverse(pivot, point)
        return destination(pivot, leg.distance, leg.bearing + turn)
    })
}

function translate(points, east, north) {
    return points.map(function (point) {
        return offset(point, east, north)
    })
}

// Worked in a plane around a, so that neither the map's centre nor the
// longitude wrap affects the result.
function segmentIntersection(a, b, c, d) {
    var origin = _checked(a)
    _checked(b)
    _checked(c)
    _checked(d)
    function local(point) {
        var leg = inverse(origin, point)
        var beta = radians(leg.bearing)
        return { x: leg.distance * Math.sin(beta), y: leg.distance * Math.cos(beta) }
    }
    var r = local(b)
    var q = local(c)
    var dEnd = local(d)
    var s = { x: dEnd.x - q.x, y: dEnd.y - q.y }
    var lengthR = Math.sqrt(r.x * r.x + r.y * r.y)
    var lengthS = Math.sqrt(s.x * s.x + s.y * s.y)
    var margin = 0.01
    if (lengthR < margin || lengthS < margin) {
        return null
    }
    var den = r.x * s.y - r.y * s.x
    // Parallel or collinear: overlapping segments do not count as crossing.
    if (Math.abs(den) < lengthR * lengthS * 1e-9) {
        return null
    }
    var t = (q.x * s.y - q.y * s.x) / den
    var u = (q.x * r.y - q.y * r.x) / den
    var marginR = margin / lengthR
    var marginS = margin / lengthS
    // Crossings within 1 cm of an end, such as at a shared waypoint, are none.
    if (!(t > marginR && t < 1 - marginR && u > marginS && u < 1 - marginS)) {
        return null
    }
    return offset(origin, t * r.x, t * r.y)
}

function template(kind, centre, size, count, angle) {
    var length = Number(size)
    if (!isFinite(length) || length <= 0 || length > 10000) {
        fail("尺寸须大于 0 且不超过 10000 米")
    }
    var corners = Number(count)
    if (!isFinite(corners) || corners !== Math.floor(corners) || corners < 3 || corners > 100) {
        fail("顶点数须为 3 至 100 的整数")
    }
    var points = []
    var i
    if (kind === 0) {
        var square = [[0, 0], [length, 0], [length, length], [0, length], [0, 0]]
        for (i = 0; i < square.length; ++i) {
            points.push(offset(centre, square[i][0], square[i][1]))
        }
    } else if (kind === 1) {
        for (i = 0; i <= corners; ++i) {
            points.push(destination(centre, length, 360 * (i % corners) / corners))
        }
    } else if (kind === 2) {
        for (i = 0; i < corners; ++i) {
            var east = i * length / (corners - 1)
            var northward = i % 2 === 0
            points.push(offset(centre, east, northward ? 0 : length))
            points.push(offset(centre, east, northward ? length : 0))
        }
    } else {
        fail("未知模板")
    }
    return rotate(points, centre, angle)
}
