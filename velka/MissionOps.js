.pragma library
.import "RouteMath.js" as Geo

// Whole-route operations of the route planner on the plan's mission
// controller: snapshots and their re-application (the basis of undo, redo
// and every whole-route edit), moves, rotations, templates and the
// generation of an executable mission. Item 0 of the mission's visual items
// is the mission-settings item (the planned home) and is never created or
// removed here. Coordinates come from a factory the caller passes in:
// factory(latitude, longitude) makes one, factory() an invalid one.

var _waypoint = 16
var _loiterUnlimited = 17
var _returnToLaunch = 20
var _land = 21
var _takeoff = 22
var _jump = 177
var _changeSpeed = 178
var _frameMission = 2
var _frameGlobalRelativeAlt = 3
var _altitudeModeRelative = 1

function _fail(message) {
    throw new Error(message)
}

function _finite(value) {
    return typeof value === "number" && isFinite(value)
}

function _given(value) {
    return value !== undefined && value !== null
}

// Parameters and the frame are read as the item sends them, and written
// through the item's raw editing view, which is switched back to what it was
// even when the write fails. Every switch rebuilds the item's editing facts,
// so the writes of one item share one switch.
function _inRawEdit(item, access) {
    var rawEdit = item.rawEdit
    item.rawEdit = true
    try {
        return access()
    } finally {
        item.rawEdit = rawEdit
    }
}

function _rawFact(list, index) {
    var fact = index >= 0 && index < list.count ? list.get(index) : null
    if (!fact) {
        _fail("任务参数不可用")
    }
    return fact
}

function _rawWrite(item, list, index, value) {
    return _inRawEdit(item, function () {
        var fact = _rawFact(list(), index)
        fact.rawValue = value
        return Number(fact.rawValue)
    })
}

function parameter(item, n, value, write) {
    if (write) {
        return _rawWrite(item, function () { return item.textFieldFacts }, n - 1, value)
    }
    var params = item.rawParameters()
    if (!(n >= 1 && n <= params.length && n === Math.floor(n))) {
        _fail("任务参数不可用")
    }
    return params[n - 1]
}

function frame(item, value, write) {
    return write ? _rawWrite(item, function () { return item.comboboxFacts }, 1, value) : item.rawFrame()
}

// A record of a snapshot may be shared with other snapshots and is frozen:
// a caller that changes one changes a copy made here.
function copyRecord(record) {
    var copy = Object.assign({}, record)
    if (record.params) {
        copy.params = record.params.slice()
    }
    return copy
}

// Numbers per item in the mission controller's route fields.
var _routeFieldCount = 17

// A record read from an item keeps the fields it was read from, which hold
// its parameters, and its offset in them: a record is made without an array
// or a function of its own, on routes of thousands of items. Symbols, not
// enumerable, so that neither a listing nor a copy of the record shows them;
// so they also tell a read record from others.
var _readFields = Symbol("route fields")
var _readOffset = Symbol("route fields offset")

var _readParams = {
    enumerable: true,
    // A copy at every read: the engine lets a script write into the
    // elements of a frozen array.
    get: function () {
        var fields = this[_readFields]
        var offset = this[_readOffset]
        return [fields[offset + 7], fields[offset + 8], fields[offset + 9], fields[offset + 10],
                fields[offset + 11], fields[offset + 12], fields[offset + 13]]
    }
}

// Whether the item a record was read from, unchanged since, is what the
// record makes of it, with no jump target to follow: an apply passes over
// such an item when the very record comes back to it. A name, not a symbol,
// so that the loop over every record of the route reads it as it reads a
// field (the engine looks a symbol up in full at every read); not
// enumerable either.
var _standsAsRead = "_standsAsRead"

// The last snapshot keeps the positions of its records that do not stand
// as read, in order: an apply given that snapshot as the route's current
// one passes over every other position whose record is the very one,
// without reading the record (on a long route, each read is a cache miss).
// None beyond the limit: the records are then asked one by one.
var _unstandingLimit = 16

// One descriptor for every hidden value, which defineProperty only reads.
var _hidden = { value: undefined }

function _defineHidden(record, key, value) {
    _hidden.value = value
    Object.defineProperty(record, key, _hidden)
}

// The record of the item whose route fields start at offset, in the order
// the mission controller gives them.
function _recordAt(fields, offset) {
    var record = {
        latitude: fields[offset],
        longitude: fields[offset + 1],
        command: fields[offset + 2],
        altitude: fields[offset + 3],
        altitudeMode: fields[offset + 4],
        sequence: fields[offset + 5],
        frame: fields[offset + 6]
    }
    Object.defineProperty(record, "params", _readParams)
    record.speed = fields[offset + 15] !== 0 ? fields[offset + 14] : null
    record.unrecorded = fields[offset + 16] !== 0
    _defineHidden(record, _readFields, fields)
    _defineHidden(record, _readOffset, offset)
    _defineHidden(record, _standsAsRead, !record.unrecorded && _finite(record.altitude) && record.command !== _jump)
    return Object.freeze(record)
}

// The last reading's records, the mission they were read of, the number of
// the mission controller's call that found their items' route stamps, the
// positions that do not stand as read and the copy a snapshot handed out
// (none after an exchange). The next reading of that mission hears from
// the controller which items changed since that call, keeps the other
// records and reads only those items: a whole-route edit that changes one
// item costs about the same on a long route as on a short one, and undo
// histories share the records.
var _last = _noReading()

// The next reading of any mission reads the whole route.
function _noReading() {
    return { mission: null, call: 0, records: [], unstanding: [], copy: null }
}

function _failComplex() {
    _fail("文件包含复杂任务，请先另存备份；当前编辑器仅编辑普通航点")
}

// The positions that do not stand as read once the one at position turned,
// from not standing when was: a new array, none beyond the limit.
function _unstandingTurned(unstanding, position, was) {
    if (was) {
        return unstanding.filter(function (other) { return other !== position })
    }
    if (unstanding.length >= _unstandingLimit) {
        return null
    }
    var result = unstanding.concat()
    var at = result.length
    while (at > 0 && result[at - 1] > position) {
        --at
    }
    result.splice(at, 0, position)
    return result
}

// The records of the route as it stands, in the array the next reading
// starts from: neither kept nor changed by the caller.
function _read(mission) {
    var items = mission.visualItems
    var known = _last.mission === mission
    var changes = mission.routeChangesSince(known ? _last.call : 0)
    var count = Math.max(items.count - 1, 0)
    if (changes.length < 2 || changes[1] !== count) {
        _failComplex()
    }
    // The last reading's array is written over (every array of a route's
    // length costs the engine's collector, a long one grown item by item is
    // copied at every doubling). Positions past its end are all changed
    // ones, and are written in order.
    var records = known ? _last.records : []
    var unstanding = known ? _last.unstanding : []
    if (count < records.length) {
        records.length = count
        unstanding = unstanding && unstanding.filter(function (position) { return position < count })
    }
    var unread = changes.slice(2)
    if (unread.length > 0) {
        var fields = mission.routeFieldsAt(unread)
        if (fields.length !== unread.length * _routeFieldCount) {
            // The array was written over already.
            _last = _noReading()
            _failComplex()
        }
        for (var k = 0; k < unread.length; ++k) {
            var position = unread[k]
            var record = _recordAt(fields, k * _routeFieldCount)
            var old = records[position]
            var was = old !== undefined && old._standsAsRead !== true
            // A call only where a position turns: a re-read of the whole
            // route makes thousands of records.
            if (unstanding && was !== (record._standsAsRead !== true)) {
                unstanding = _unstandingTurned(unstanding, position, was)
            }
            records[position] = record
        }
        _hidden.value = undefined
    }
    _last = { mission: mission, call: changes[0], records: records, unstanding: unstanding, copy: null }
    return records
}

// The planned home, as the records of a route carry it.
function _homeOf(mission) {
    var items = mission.visualItems
    if (items.count === 0) {
        return undefined
    }
    var home = items.get(0).coordinate
    return { latitude: home.latitude, longitude: home.longitude, altitude: home.altitude }
}

function snapshot(mission) {
    // concat, not slice: it copies the array at once, where slice grows
    // its copy element by element.
    var copy = _read(mission).concat()
    _last.copy = copy
    copy.home = _homeOf(mission)
    return copy
}

// Undo and redo in one step: records applied over the route, and the
// records of the route as it stood before returned. Neither route is
// copied: the route's own array is handed out, and records takes its place
// for the next reading, so the caller keeps no reference to the array it
// gives (a history drops the state it restores). A failed apply takes
// nothing over.
function exchange(mission, records, factory) {
    if (records === _last.records) {
        _fail("该撤销记录已使用过")
    }
    var current = _read(mission)
    var reading = _last
    var home = _homeOf(mission)
    // A reading started by the apply's signals must not write into the
    // array the caller gets: it reads the route afresh.
    var none = _noReading()
    _last = none
    var differing
    try {
        differing = _applyOver(mission, records, factory, current, reading.unstanding)
    } finally {
        if (_last === none) {
            _last = reading
        }
    }
    // Where such a reading ran, it holds the route, and the array read
    // before is the caller's alone.
    var result = current
    if (_last === reading && records.length !== current.length) {
        // Positions moved: the route's array stays, and a copy goes out.
        result = current.concat()
    } else if (_last === reading) {
        // Elementwise the array the route was read as, which the next
        // reading brings up to date where the apply changed an item.
        for (var k = 0; k < differing.length; ++k) {
            records[differing[k]] = current[differing[k]]
        }
        reading.records = records
    }
    result.home = home
    return result
}

function _coordinateOf(record, factory) {
    return _finite(record.latitude) && _finite(record.longitude) ? factory(record.latitude, record.longitude)
                                                                 : factory()
}

// The record's fields in the order a new item takes them: the command
// first, since it sets the defaults of the rest. known, when given, is the
// record the item was read as, unchanged since.
function _write(item, record, factory, known) {
    item.coordinate = _coordinateOf(record, factory)
    item.command = record.command
    var params = record.params
    if (_given(record.frame) && record.frame !== item.rawFrame()) {
        _inRawEdit(item, function () {
            _rawFact(item.comboboxFacts, 1).rawValue = record.frame
            _writeModeAndAltitude(item, record)
            if (params) {
                _writeParams(item, params)
            }
        })
    } else {
        _writeModeAndAltitude(item, record)
        // The coordinate and the altitude often leave the parameters as the
        // record has them already.
        if (params && !_sameParams(params, item.rawParameters())) {
            _inRawEdit(item, function () {
                _writeParams(item, params)
            })
        }
    }
    // An item that sets no speed and is to set none is left without a speed
    // section: sections are made at their first use.
    if (!_given(record.speed) && known && known.speed === null) {
        return
    }
    var speedSection = item.speedSection
    if (_given(record.speed) && speedSection && speedSection.available) {
        speedSection.flightSpeed.rawValue = record.speed
        speedSection.specifyFlightSpeed = true
    } else if (speedSection && speedSection.specifyFlightSpeed) {
        speedSection.specifyFlightSpeed = false
    }
}

function _writeParams(item, params) {
    var texts = item.textFieldFacts
    for (var n = 0; n < params.length; ++n) {
        _rawFact(texts, n).rawValue = _given(params[n]) ? params[n] : NaN
    }
}

function _sameParams(params, current) {
    for (var n = 0; n < params.length; ++n) {
        if (!_sameNumber(params[n], current[n])) {
            return false
        }
    }
    return true
}

function _writeModeAndAltitude(item, record) {
    if (_given(record.altitudeMode)) {
        item.altitudeMode = record.altitudeMode
    }
    if (_finite(record.altitude)) {
        item.altitude.rawValue = record.altitude
    }
}

// Whether the item, once the record is written to it, is the item a new
// insert of the record would be: a plain waypoint item of the same command
// (a command change resets the parameters to the new command's defaults),
// carrying nothing the record does not set. A new item takes its altitude
// from the item before it when the record gives none. The known record of
// an item that keeps nothing beyond it answers for the camera settings
// without making the item's camera section.
function _reusable(item, record, known) {
    var cameraSection = known && !known.unrecorded ? null : item.cameraSection
    return item.isSimpleItem && !item.isTakeoffItem && item.command === record.command && _completeRecord(record)
            && !(cameraSection && cameraSection.settingsSpecified)
}

function _completeRecord(record) {
    // Read records have all fields and seven parameters; asking for these
    // would copy them, for every item of the route.
    if (record[_readFields] !== undefined) {
        return _finite(record.altitude)
    }
    var params = record.params
    return _finite(record.altitude) && _given(record.frame) && _given(record.altitudeMode) && !!params
            && params.length === 7
}

// Whether the item the known record was read from, unchanged since, already
// is what the record makes of it: the same values, on an item that keeps
// nothing beyond them. Decided on the records alone, so that the items that
// stay are not even read.
function _standsAsRecorded(record, known) {
    return !!known && !known.unrecorded && _sameRecord(record, known) && _completeRecord(record)
}

function _insertAt(mission, index, record, factory) {
    return mission.insertSimpleMissionItem(_coordinateOf(record, factory), index, false)
}

function _sameNumber(a, b) {
    var left = _given(a) ? a : NaN
    var right = _given(b) ? b : NaN
    return left === right || (left !== left && right !== right)
}

// Whether writing record a to an item that holds what record b was read
// from changes nothing. This runs for every item of the route on every
// whole-route edit: equal values are settled without a call.
function _sameRecord(a, b) {
    if (a === b) {
        return true
    }
    if (!((a.latitude === b.latitude || _sameNumber(a.latitude, b.latitude))
          && (a.longitude === b.longitude || _sameNumber(a.longitude, b.longitude))
          && (a.command === b.command || _sameNumber(a.command, b.command))
          && (a.altitude === b.altitude || _sameNumber(a.altitude, b.altitude))
          && (a.altitudeMode === b.altitudeMode || _sameNumber(a.altitudeMode, b.altitudeMode))
          && (a.frame === b.frame || _sameNumber(a.frame, b.frame))
          && (a.speed === b.speed || _sameNumber(a.speed, b.speed)))) {
        return false
    }
    var left = a.params
    var right = b.params
    if (!left || !right || left.length !== right.length) {
        return false
    }
    for (var n = 0; n < left.length; ++n) {
        if (left[n] !== right[n] && !_sameNumber(left[n], right[n])) {
            return false
        }
    }
    return true
}

// The record written to the item at position, which is replaced by a new
// insert when it cannot take the record. known, when given, is the record
// the item at position was read as.
function _place(mission, position, record, factory, known) {
    var items = mission.visualItems
    var item = position < items.count ? items.get(position) : null
    if (!item || !_reusable(item, record, known)) {
        if (item) {
            mission.removeVisualItem(position)
        }
        _write(_insertAt(mission, position, record, factory), record, factory)
        return
    }
    _write(item, record, factory, known)
}

// The position each recorded sequence number ends at; where two records
// give one number, the later one's.
function _positionsBySequence(records) {
    var bySequence = {}
    records.forEach(function (record, index) {
        if (_given(record.sequence)) {
            bySequence[record.sequence] = index + 1
        }
    })
    return bySequence
}

// Only the items that differ from the records are touched: an edit of a few
// waypoints of a long route costs what those waypoints cost. The result is
// the route a removal of every item and an insert of every record gives.
// current, when the caller has it, is the snapshot the mission matches at
// this moment, as it was given: items whose record equals theirs in it are
// not read or written.
function apply(mission, records, factory, current) {
    var known = current && current.length === mission.visualItems.count - 1 ? current : []
    var unstanding = mission === _last.mission && known === _last.copy ? _last.unstanding : null
    _applyOver(mission, records, factory, known, unstanding)
}

// The apply over the known records, the route as it stands, of which
// unstanding, when given, lists the positions whose records do not stand
// as read. Returns the positions it did not pass over.
function _applyOver(mission, records, factory, known, unstanding) {
    var items = mission.visualItems
    var touched = items.count > 1 || records.length > 0
    for (var i = items.count - 1; i > records.length; --i) {
        mission.removeVisualItem(i)
    }
    // A replaced item's successor takes its position, so positions name the
    // items the route ends with.
    // A loop of its own, not forEach: the engine hands forEach's index over
    // as a floating-point number, and reading known[] with one makes a
    // string of it, for every item of the route.
    var jumps = []
    var differing = []
    var count = records.length
    // The next listed position, count past the last: a read past the end
    // of the list would look the index up along the prototypes, at every
    // position of the route.
    var nextUnstanding = 0
    var unstandingAt = unstanding !== null && unstanding.length > 0 ? unstanding[0] : count
    for (var index = 0; index < count; ++index) {
        var record = records[index]
        var knownRecord = known[index]
        // Most records of a whole-route edit are the very records the items
        // were read as: settled here without reading them.
        var stands
        if (unstanding === null) {
            stands = record === knownRecord && record._standsAsRead === true
        } else if (index === unstandingAt) {
            ++nextUnstanding
            unstandingAt = nextUnstanding < unstanding.length ? unstanding[nextUnstanding] : count
            stands = false
        } else {
            stands = record === knownRecord
        }
        if (stands) {
            continue
        }
        differing.push(index)
        if (!_standsAsRecorded(record, knownRecord)) {
            _place(mission, index + 1, record, factory, knownRecord)
        }
        if (record.command === _jump && record.params) {
            jumps.push({ position: index + 1, target: record.params[0], targetVisualIndex: record.targetVisualIndex })
        }
    }
    var bySequence = jumps.length > 0 ? _positionsBySequence(records) : null
    if (records.length > 0) {
        mission.setCurrentPlanViewSeqNum(items.get(records.length).sequenceNumber, true)
    }
    // A jump follows the item it pointed to, wherever that item now stands.
    jumps.forEach(function (jump) {
        var target = null
        if (_given(jump.targetVisualIndex)) {
            target = items.get(jump.targetVisualIndex)
        } else if (bySequence.hasOwnProperty(jump.target)) {
            target = items.get(bySequence[jump.target])
        }
        if (target) {
            parameter(items.get(jump.position), 1, target.sequenceNumber, true)
        }
    })
    var home = records.home
    if (home && items.count > 0) {
        var coordinate = _coordinateOf(home, factory)
        if (_finite(home.altitude)) {
            coordinate.altitude = home.altitude
        }
        items.get(0).coordinate = coordinate
    }
    if (touched) {
        mission.dirty = true
    }
    return differing
}

// Waypoints keep their own sequence, so a jump still reaches the same
// waypoint once the result is applied.
function reverseRoute(records) {
    var positions = []
    records.forEach(function (record, index) {
        if (record.command === _waypoint) {
            positions.push(index)
        }
    })
    // The record each position takes: waypoints in reverse, the rest in place.
    var sources = records.map(function (record, index) {
        return index
    })
    positions.forEach(function (position, k) {
        sources[position] = positions[positions.length - 1 - k]
    })
    var result = sources.map(function (source) {
        return copyRecord(records[source])
    })
    result.home = records.home
    return result
}

// An item of the route list named as its card names it: a waypoint by its
// list index, an action by what it does.
function itemTitle(item, index) {
    var names = {}
    names[_jump] = "循环任务"
    names[_takeoff] = "任务起飞"
    names[_changeSpeed] = "速度设置"
    names[_returnToLaunch] = "返航"
    names[_land] = "降落"
    names[_loiterUnlimited] = "悬停等待"
    if (item.command === _waypoint) {
        return "航点 " + index
    }
    return names.hasOwnProperty(item.command) ? names[item.command] : "任务点 " + index
}

// The first waypoint whose hold (s) the vehicle would not keep as it stands,
// longer than it keeps or in part seconds where it keeps whole ones, named
// as its card names it, or "" where none is: such a hold would reach the
// vehicle cut, however it came into the route.
function holdNotKept(mission, rules) {
    var items = mission.visualItems
    for (var i = 1; i < items.count; ++i) {
        var item = items.get(i)
        if (!item.isSimpleItem || item.command !== _waypoint) {
            continue
        }
        var hold = parameter(item, 1, 0, false)
        if (hold > rules.holdMaximum || (rules.holdWholeSeconds && hold !== Math.floor(hold))) {
            return itemTitle(item, i)
        }
    }
    return ""
}

// The waypoint settings the vehicle would not carry out as the route holds
// them: a hold on a vehicle that keeps none (it flies on at once), and a
// speed its limits refuse (it flies its own). Each names its waypoint as
// its card does: { index, hold, speed, text }, with hold and speed true for
// the settings it drops. Empty where the vehicle carries out all.
function notKept(mission, rules) {
    var items = mission.visualItems
    var found = []
    for (var i = 1; i < items.count; ++i) {
        var item = items.get(i)
        if (!item.isSimpleItem || item.command !== _waypoint) {
            continue
        }
        var hold = parameter(item, 1, 0, false)
        var holdDropped = !rules.holdKept && _finite(hold) && hold !== 0
        var speed = _horizontalSpeed(item)
        var speedDropped = _finite(speed) && rules.speedRefused(speed)
        if (!holdDropped && !speedDropped) {
            continue
        }
        var settings = []
        if (holdDropped) {
            settings.push("停留 " + hold + " s")
        }
        if (speedDropped) {
            settings.push(_speedText(speed))
        }
        found.push({ index: i, hold: holdDropped, speed: speedDropped,
                     text: itemTitle(item, i) + "：" + settings.join("，") })
    }
    return found
}

// A speed's value (m/s) in the confirmation's lists.
function _speedText(speed) {
    return "速度 " + speed.toFixed(1) + " m/s"
}

// The horizontal speed (m/s) the item sets, NaN where it sets none: a
// waypoint's own, a speed item's airspeed or ground speed (a speed of -1
// leaves the vehicle's as it is).
function _horizontalSpeed(item) {
    if (item.command === _waypoint) {
        var section = item.speedSection
        return section && section.specifyFlightSpeed ? Number(section.flightSpeed.rawValue) : NaN
    }
    if (item.command !== _changeSpeed) {
        return NaN
    }
    var kind = parameter(item, 1, 0, false)
    var speed = parameter(item, 2, 0, false)
    return (kind === 0 || kind === 1) && speed > 0 ? speed : NaN
}

// The speeds that go up as the route holds them but that the vehicle may
// not fly: a speed item's speed outside its airspeed limits (a waypoint's
// is taken out by notKept), and every speed on a fixed-wing whose limits
// are not known. Each named as its card names it.
function speedsUnchecked(mission, rules) {
    var limitsKnown = !rules.fixedWing || (_finite(rules.airspeedMinimum) && _finite(rules.airspeedMaximum))
    var items = mission.visualItems
    var found = []
    for (var i = 1; i < items.count; ++i) {
        var item = items.get(i)
        if (!item.isSimpleItem) {
            continue
        }
        var speed = _horizontalSpeed(item)
        if (!_finite(speed)) {
            continue
        }
        if (!limitsKnown) {
            found.push(itemTitle(item, i) + "：" + _speedText(speed) + "（飞控空速范围未知）")
        } else if (item.command === _changeSpeed && rules.speedRefused(speed)) {
            found.push(itemTitle(item, i) + "：" + _speedText(speed) + "（超出飞控空速范围 " + rules.airspeedMinimum
                       + "–" + rules.airspeedMaximum + " m/s）")
        }
    }
    return found
}

var _classNames = { 0: "通用机型", 1: "固定翼", 2: "多旋翼", 7: "飞艇", 10: "车船", 12: "潜航器", 20: "垂直起降固定翼" }

function _className(vehicleClass) {
    return _classNames.hasOwnProperty(vehicleClass) ? _classNames[vehicleClass] : _classNames[0]
}

// What the upload confirmation tells beyond what it takes out, "" where
// nothing: a route made for another class of vehicle, whose speeds go up as
// the receiving vehicle means them, and the speeds speedsUnchecked finds.
function uploadCautions(mission, rules) {
    var text = ""
    var planned = mission.plannedVehicleClass()
    var receiving = mission.receivingVehicleClass()
    if (planned !== receiving) {
        text += "\n\n此航线为" + _className(planned) + "规划，当前飞控为" + _className(receiving) + "；速度按当前飞控的"
                + (mission.receivingSpeedType() === 0 ? "空速" : "地速") + "上传，请核对航点与动作。"
    }
    var speeds = speedsUnchecked(mission, rules)
    if (speeds.length > 0) {
        text += "\n\n以下速度飞控可能不执行，仍按设定上传：\n" + speeds.join("\n")
    }
    return text
}

// Takes out of the route what notKept found: the hold set to none, the
// speed switched off, so that the route shows what the vehicle will do.
function dropNotKept(mission, found) {
    var items = mission.visualItems
    found.forEach(function (setting) {
        var item = items.get(setting.index)
        if (setting.hold) {
            parameter(item, 1, 0, true)
        }
        if (setting.speed) {
            item.speedSection.specifyFlightSpeed = false
        }
    })
}

function ordinary(mission, from, to) {
    var items = mission.visualItems
    var result = []
    for (var i = 1; i < items.count; ++i) {
        if ((_given(from) && i < from) || (_given(to) && i > to)) {
            continue
        }
        var item = items.get(i)
        if (item.isSimpleItem && item.command === _waypoint && item.coordinate.isValid) {
            result.push(item)
        }
    }
    return result
}

function _requireItems(items) {
    if (!items || items.length === 0) {
        _fail("范围内没有普通航点")
    }
}

function _writeAll(items, points, factory) {
    for (var i = 0; i < items.length; ++i) {
        setCoordinate(items[i], points[i], factory)
    }
}

function translateReference(items, reference, target, factory) {
    _requireItems(items)
    var from = Geo.coordinate(reference.latitude, reference.longitude)
    var to = Geo.coordinate(target.latitude, target.longitude)
    var points = items.map(function (item) {
        var leg = Geo.inverse(from, item.coordinate)
        return Geo.destination(to, leg.distance, leg.bearing)
    })
    _writeAll(items, points, factory)
}

function bearingRotation(a, b, target) {
    var leg = Geo.inverse(a, b)
    if (leg.distance < 0.01) {
        _fail("1、2 号参考点不能重合")
    }
    var turn = (target - leg.bearing + 540) % 360
    return (turn < 0 ? turn + 360 : turn) - 180
}

function navigation(point, altitude, command) {
    return {
        latitude: point.latitude,
        longitude: point.longitude,
        command: _given(command) ? command : _waypoint,
        altitude: altitude,
        altitudeMode: _altitudeModeRelative,
        frame: _frameGlobalRelativeAlt,
        params: [0, 0, 0, NaN, point.latitude, point.longitude, altitude],
        speed: null
    }
}

function action(command, params) {
    return {
        latitude: 0,
        longitude: 0,
        command: command,
        altitude: 0,
        altitudeMode: _altitudeModeRelative,
        frame: _frameMission,
        params: params ? params.slice() : [0, 0, 0, 0, 0, 0, 0],
        speed: null
    }
}

function polar(origin, distance, angle, previous, relative) {
    var bearing = Number(angle)
    if (relative) {
        if (!previous) {
            _fail("夹角模式需要前一段航线作为方向参考")
        }
        bearing += Geo.inverse(previous, origin).bearing
    }
    return Geo.destination(origin, distance, bearing)
}

function _serpentine(origin, size, width, count, corner) {
    var rowWidth = Geo.number(width, "宽度", 0.01, 10000)
    if (count % 2 !== 0 || count < 4) {
        _fail("弓形航点数须为 4 至 100 的偶数")
    }
    var rows = count / 2
    var points = []
    for (var i = 0; i < count; ++i) {
        var row = Math.floor(i / 2)
        var side = i % 2
        var east = size * (row % 2 === 0 ? side : 1 - side)
        var north = -row * rowWidth / (rows - 1)
        if (corner === 1 || corner === 3) {
            east = size - east
        }
        if (corner === 2 || corner === 3) {
            north = -rowWidth - north
        }
        points.push(Geo.offset(origin, east, north))
    }
    return points
}

function _ring(origin, distance, corners, startBearing, step) {
    var points = []
    for (var i = 0; i < corners; ++i) {
        points.push(Geo.destination(origin, distance, startBearing + step * i))
    }
    return points
}

function trainingTemplate(kind, origin, size, width, count, angle, clockwise, corner, closed) {
    var centre = Geo.coordinate(origin.latitude, origin.longitude)
    var length = Geo.number(size, "尺寸", 0.01, 10000)
    var corners = Geo.number(count, "航点数", 3, 100)
    if (corners !== Math.floor(corners)) {
        _fail("航点数必须为整数")
    }
    var sign = clockwise ? 1 : -1
    var start = Number(angle)
    var points
    switch (kind) {
    case 0:
        points = _ring(centre, length / 2, corners, start, sign * 360 / corners)
        break
    case 1:
        points = _ring(centre, length, 6, start, sign * 60)
        break
    case 2:
        points = Geo.rotate(_serpentine(centre, length, width, corners, corner), centre, start)
        break
    case 3:
        // Each point skips one corner of the pentagon: a five-pointed star.
        points = _ring(centre, length / 2, 5, start, sign * 144)
        break
    default:
        _fail("未知模板")
    }
    if (closed && kind !== 2) {
        points.push({ latitude: points[0].latitude, longitude: points[0].longitude })
    }
    return points
}

function transform(items, centre, angle, east, north, rotate, factory) {
    _requireItems(items)
    var points = items.map(function (item) {
        return item.coordinate
    })
    var moved
    if (rotate) {
        moved = Geo.rotate(points, centre, Geo.number(angle, "旋转角度", -360, 360))
    } else {
        moved = Geo.translate(points, Geo.number(east, "向东距离", -10000, 10000),
                              Geo.number(north, "向北距离", -10000, 10000))
    }
    _writeAll(items, moved, factory)
}

// A move never changes an item's altitude.
function setCoordinate(item, point, factory) {
    var checked = Geo.coordinate(point.latitude, point.longitude)
    var coordinate = factory(checked.latitude, checked.longitude)
    var altitude = item.coordinate.altitude
    if (_finite(altitude)) {
        coordinate.altitude = altitude
    }
    item.coordinate = coordinate
}

function relocated(points, from, to) {
    var start = Geo.coordinate(from.latitude, from.longitude)
    var target = Geo.coordinate(to.latitude, to.longitude)
    if (Geo.inverse(start, target).distance > 10000) {
        _fail("单次平移不能超过 10000 m")
    }
    return points.map(function (point) {
        var leg = Geo.inverse(start, point)
        return Geo.destination(target, leg.distance, leg.bearing)
    })
}

function _waypointsOf(records) {
    var waypoints = records.filter(function (record) {
        return record.command === _waypoint
    })
    if (waypoints.length === 0) {
        _fail("请先添加航点")
    }
    if (waypoints.length !== records.length) {
        _fail("任务已有循环、起降等动作，请先撤销上次生成，避免重复动作")
    }
    return waypoints
}

function _startRun(waypoints, startIndex) {
    var start = _given(startIndex) ? startIndex : 0
    if (start !== Math.floor(start) || start < 0 || start > waypoints.length - 1) {
        _fail("起始点无效")
    }
    return waypoints.slice(start)
}

// What the vehicle keeps and flies of a waypoint; without a vehicle's
// rules, all that is asked.
var _keepsAll = {
    fixedWing: false,
    holdKept: true,
    holdMaximum: Infinity,
    speedFlown: function () { return true }
}

function _rulesOf(options) {
    return options.rules || _keepsAll
}

// A fixed-wing flies a waypoint's speed as airspeed, and one outside its
// airspeed limits not at all: it then gets no speed item.
function _speedActions(options) {
    var actions = []
    var keepThrottle = -1
    var rules = _rulesOf(options)
    if (options.groundSpeed > 0 && rules.speedFlown(options.groundSpeed)) {
        var speedType = rules.fixedWing ? 0 : 1
        actions.push(action(_changeSpeed, [speedType, options.groundSpeed, keepThrottle, 0, 0, 0, 0]))
    }
    if (options.verticalSpeed > 0) {
        actions.push(action(_changeSpeed, [2, options.verticalSpeed, keepThrottle, 0, 0, 0, 0]))
        actions.push(action(_changeSpeed, [3, options.verticalSpeed, keepThrottle, 0, 0, 0, 0]))
    }
    return actions
}

// A stop at each waypoint is a hold, which a vehicle that keeps none drops.
function _waypointCopy(record, stopTurn, rules) {
    var copy = copyRecord(record)
    if (!record.params) {
        copy.params = [0, 0, 0, NaN, record.latitude, record.longitude, record.altitude]
    }
    if (stopTurn && rules.holdKept) {
        var hold = copy.params[0]
        copy.params[0] = Math.max(1, _finite(hold) ? hold : 0)
    }
    return copy
}

function _climbPoint(mode, previous, waypoint) {
    if (mode === 1) {
        return navigation(previous, waypoint.altitude)
    }
    return navigation(waypoint, previous.altitude)
}

function _loopJump(options, run, positions) {
    var from = options.loopMode === 1 ? 0 : options.loopFrom - 1
    var to = options.loopMode === 1 ? run.length - 1 : options.loopTo - 1
    if (!(from >= 0 && to <= run.length - 1 && from <= to) || from !== Math.floor(from) || to !== Math.floor(to)) {
        _fail("循环起止点超出本次航线")
    }
    var count = Geo.number(options.loopCount, "循环次数", -1, 1000)
    if (count === 0 || count !== Math.floor(count)) {
        _fail("循环次数须为正整数或 -1（无限）")
    }
    var jump = action(_jump, [0, count, 0, 0, 0, 0, 0])
    // Item 0 of the applied route is the mission-settings item.
    jump.targetVisualIndex = positions[from] + 1
    return { jump: jump, after: to }
}

function buildBehavior(records, options) {
    var run = _startRun(_waypointsOf(records), options.startIndex)
    var output = []
    var previous = null
    if (options.takeoff) {
        var home = records.home
        if (!home || !_finite(home.latitude) || !_finite(home.longitude)) {
            _fail("请先设置起飞点")
        }
        previous = navigation(home, options.takeoffAltitude, _takeoff)
        output.push(previous)
    }
    output = output.concat(_speedActions(options))

    var climbMode = options.climbMode || 0
    var positions = []
    run.forEach(function (waypoint) {
        if (climbMode !== 0 && previous && Math.abs(waypoint.altitude - previous.altitude) > 0.01) {
            output.push(_climbPoint(climbMode, previous, waypoint))
        }
        positions.push(output.length)
        output.push(_waypointCopy(waypoint, options.stopTurn, _rulesOf(options)))
        previous = waypoint
    })

    var first = run[0]
    var last = run[run.length - 1]
    if (options.closed && Geo.inverse(first, last).distance > 0.05) {
        output.push(navigation(first, first.altitude))
    }

    if (options.loopMode) {
        var loop = _loopJump(options, run, positions)
        if (options.loopMode === 1) {
            output.push(loop.jump)
        } else {
            output.splice(positions[loop.after] + 1, 0, loop.jump)
        }
    }

    var lastPosition = last
    if (options.returnPoint) {
        output.push(navigation(options.returnPoint, last.altitude))
        lastPosition = options.returnPoint
    }

    switch (options.ending) {
    case 0:
        output.push(action(_returnToLaunch))
        break
    case 1:
        // A fixed-wing lands along an approach of its own length and glide
        // slope, never straight below a waypoint.
        if (_rulesOf(options).fixedWing) {
            _fail("固定翼降落需要进近航线，不能在末航点正下方直接降落；请选择其他结束动作")
        }
        output.push(navigation(lastPosition, 0, _land))
        break
    case 2:
        output.push(navigation(lastPosition, last.altitude, _loiterUnlimited))
        break
    default:
        break
    }
    output.home = records.home
    return output
}
