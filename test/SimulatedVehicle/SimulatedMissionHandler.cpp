/*
 * Plays the vehicle's side of the MAVLink mission protocol over lists indexed by mission type.
 * Downloads keep no state: each request is answered straight from its list. An upload lives in
 * _upload: a count opens it, each expected item moves it on and triggers the next request, and a
 * timer repeats a request that brings nothing. It closes through _endUpload, with or without
 * storing what was gathered. The autopilot chosen decides on the home item, list ids, rounding of
 * stored items and what a broken upload leaves behind, while the faults set by a test bend single
 * steps.
 */
#include "SimulatedMissionHandler.h"
#include "SimulatedMavlinkEndpoint.h"
#include "SimulatedParameterHandler.h"
#include "SimulatedTelemetry.h"

#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

// Positions travel as whole numbers of 1e-7 degree: 47.5 degrees becomes 475000000.
constexpr double degreesToE7 = 1.0e7;
// An upload that gets no item for this many retries is given up, as an
// autopilot ends a transfer whose ground station went away.
constexpr int maxUploadRetries = 20;
constexpr uint8_t guidedModeItem = 2;
// MIS_TKO_LAND_REQ: the mission must hold a landing.
constexpr double landingRequired = 2;

// A CRC-32 over what each item flies, as PX4 identifies its lists.
uint32_t itemsCrc32(const QList<mavlink_mission_item_int_t>& items)
{
    constexpr uint32_t polynomial = 0xEDB88320u;
    uint32_t crc = 0xFFFFFFFFu;
    // Each field is added on its own, byte by byte as it lies in memory, so the layout of the item
    // struct does not matter.
    const auto add = [&crc](const auto& value) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        for (size_t index = 0; index < sizeof(value); ++index) {
            crc ^= bytes[index];
            for (int bit = 0; bit < 8; ++bit) {
                // 0 - 1 wraps to all ones and 0 - 0 stays 0, so the polynomial is applied only
                // when the lowest bit is set.
                crc = (crc >> 1) ^ (polynomial & (0u - (crc & 1u)));
            }
        }
    };
    // seq, current and the target ids are left out, so the same items from another ground station
    // give the same id. The order of the items still counts.
    for (const mavlink_mission_item_int_t& item : items) {
        add(item.command);
        add(item.frame);
        add(item.autocontinue);
        add(item.param1);
        add(item.param2);
        add(item.param3);
        add(item.param4);
        add(item.x);
        add(item.y);
        add(item.z);
    }
    // For an empty list nothing is added and the inverted start value gives 0.
    return ~crc;
}

// A parameter as ArduPilot's 16-bit field takes it: whole, wrapped past 65535.
uint16_t storedWord(float value)
{
    constexpr float wordLimit = 4294967296.0f;
    // Written as a negation so that NaN, which fails both comparisons, also ends as 0.
    if (!(value > 0 && value < wordLimit)) {
        return 0;
    }
    // Goes through 32 bits because a float too large for 16 bits has no defined direct conversion:
    // 65541 becomes 5, and 10.7 becomes 10.
    return static_cast<uint16_t>(static_cast<uint32_t>(value));
}

// A parameter as ArduPlane's byte takes it: whole, capped at 255.
uint8_t storedByte(float value)
{
    constexpr float byteLimit = 255.0f;
    // Catches NaN along with zero and negative values. Above that, 12.7 is stored as 12 and 300 as
    // 255.
    if (!(value > 0)) {
        return 0;
    }
    return static_cast<uint8_t>(std::min(value, byteLimit));
}

} // namespace

SimulatedMissionHandler::SimulatedMissionHandler(SimulatedMavlinkEndpoint& endpoint,
                                                 const SimulatedTelemetry& telemetry,
                                                 const SimulatedParameterHandler& parameters, QObject* parent)
    : QObject(parent)
    , _endpoint(endpoint)
    , _telemetry(telemetry)
    , _parameters(parameters)
    , _retryTimer(new QTimer(this))
{
    _retryTimer->setInterval(defaultRetryIntervalMs);
    connect(_retryTimer, &QTimer::timeout, this, &SimulatedMissionHandler::_retryRequest);
}

void SimulatedMissionHandler::setAutopilot(MAV_AUTOPILOT autopilot)
{
    _autopilot = autopilot;
    // ArduPilot keeps home as item 0 of its mission, so an empty one gets it here, at the position
    // the telemetry has now. A mission already set is left alone.
    if (_isArduPilot() && _lists[MAV_MISSION_TYPE_MISSION].isEmpty()) {
        _lists[MAV_MISSION_TYPE_MISSION].append(_homeItem());
    }
}

// Takes the items as they are, without the rounding of asStored. For ArduPilot the caller includes
// home as item 0, since none is added here.
void SimulatedMissionHandler::setItems(MAV_MISSION_TYPE type, const QList<mavlink_mission_item_int_t>& items)
{
    _lists[type] = items;
}

// With atItem at -1 the message that opens a transfer is refused; otherwise an upload is refused
// when the item of that seq arrives. MAV_MISSION_ACCEPTED as the result means no refusal.
void SimulatedMissionHandler::setRefusal(MAV_MISSION_RESULT result, int atItem)
{
    _refusal = result;
    _refusalItem = atItem;
}

// The -1 values switch their faults off, since no mission type or count of items taken equals -1.
// Settings such as the retry interval and the legacy requests are kept.
void SimulatedMissionHandler::clearFaults()
{
    _fault = Fault::None;
    _silentMessages = 0;
    setRefusal(MAV_MISSION_ACCEPTED);
    _requestsStopAfter = -1;
    _downloadStopType = -1;
}

void SimulatedMissionHandler::setDownloadStopsAt(MAV_MISSION_TYPE type, int item)
{
    _downloadStopType = type;
    _downloadStopItem = item;
}

bool SimulatedMissionHandler::_downloadStopped(uint8_t missionType, int item) const
{
    // The list request counts as item -1. A stop at -1 thus silences the count too, a stop at 0
    // sends the count but no item, and a stop at 3 still serves items 0 to 2.
    return missionType == _downloadStopType && item >= _downloadStopItem;
}

void SimulatedMissionHandler::setRetryInterval(int milliseconds)
{
    _retryTimer->setInterval(milliseconds);
}

// Does at once what the timer would do at its next timeout, and counts as one retry. While an
// upload goes on, the repeated request starts the timer again.
void SimulatedMissionHandler::expireUploadWait()
{
    _retryTimer->stop();
    _retryRequest();
}

// Serves the test as well as MISSION_SET_CURRENT, so the change is announced either way.
void SimulatedMissionHandler::setCurrentItem(uint16_t seq)
{
    _currentItem = seq;
    _sendMissionCurrent();
}

void SimulatedMissionHandler::_sendMissionCurrent()
{
    mavlink_mission_current_t current{};
    current.seq = _currentItem;
    // With this set, the message carries the seq alone and its other fields stay 0.
    if (!_missionCurrentSeqOnly) {
        const int homeItems = _isArduPilot() ? 1 : 0;
        // Home is no item of the flight: an ArduPilot list of home and 4 waypoints reports 4. The
        // maximum keeps a list without even home at 0 instead of -1.
        const int total = std::max(0, int(_lists[MAV_MISSION_TYPE_MISSION].count()) - homeItems);
        // ArduPilot reports an empty mission as 0 items, PX4 as the field's
        // "no mission".
        current.total = static_cast<uint16_t>(total == 0 && !_isArduPilot() ? UINT16_MAX : total);
        current.mission_state = total == 0 ? MISSION_STATE_NO_MISSION : MISSION_STATE_ACTIVE;
        current.mission_id = _listId(MAV_MISSION_TYPE_MISSION);
        current.fence_id = _listId(MAV_MISSION_TYPE_FENCE);
        current.rally_points_id = _listId(MAV_MISSION_TYPE_RALLY);
    }
    _endpoint.send(MAVLINK_MSG_ID_MISSION_CURRENT, current);
}

uint32_t SimulatedMissionHandler::_listId(MAV_MISSION_TYPE type) const
{
    // ArduPilot's lists go without an id here and report 0; for the others the id follows from the
    // items and changes when they do.
    return _isArduPilot() ? 0 : itemsCrc32(_lists[type]);
}

void SimulatedMissionHandler::sendHighLatency2()
{
    const SimulatedVehicleState& state = _telemetry.state();
    mavlink_high_latency2_t highLatency2{};
    highLatency2.type = static_cast<uint8_t>(_vehicleType);
    highLatency2.autopilot = static_cast<uint8_t>(_autopilot);
    highLatency2.latitude = static_cast<int32_t>(state.latitude * degreesToE7);
    highLatency2.longitude = static_cast<int32_t>(state.longitude * degreesToE7);
    highLatency2.custom_mode = static_cast<uint16_t>(state.customMode);
    // The same item that MISSION_CURRENT reports, so the two messages agree.
    highLatency2.wp_num = _currentItem;
    _endpoint.send(MAVLINK_MSG_ID_HIGH_LATENCY2, highLatency2);
}

// Sent without a request. The target ids stay 0, so it is addressed to no ground station in
// particular.
void SimulatedMissionHandler::pushHomeItem()
{
    mavlink_mission_item_int_t home = _homeItem();
    _endpoint.send(MAVLINK_MSG_ID_MISSION_ITEM_INT, home);
}

// Built from the telemetry at the time of the call, so a home stored earlier does not follow the
// vehicle. Its seq stays 0, the place of home in ArduPilot's mission.
mavlink_mission_item_int_t SimulatedMissionHandler::_homeItem() const
{
    const SimulatedVehicleState& state = _telemetry.state();
    mavlink_mission_item_int_t home{};
    home.command = MAV_CMD_NAV_WAYPOINT;
    home.frame = MAV_FRAME_GLOBAL;
    home.x = static_cast<int32_t>(state.latitude * degreesToE7);
    home.y = static_cast<int32_t>(state.longitude * degreesToE7);
    home.z = state.altitudeMsl;
    home.autocontinue = 1;
    home.mission_type = MAV_MISSION_TYPE_MISSION;
    return home;
}

void SimulatedMissionHandler::handleMessage(const mavlink_message_t& message)
{
    switch (message.msgid) {
    case MAVLINK_MSG_ID_MISSION_REQUEST_LIST:
        _handleRequestList(message);
        break;
    case MAVLINK_MSG_ID_MISSION_REQUEST_INT:
        _handleRequest(message);
        break;
    case MAVLINK_MSG_ID_MISSION_COUNT:
        _handleCount(message);
        break;
    case MAVLINK_MSG_ID_MISSION_ITEM_INT:
        _handleItem(message);
        break;
    case MAVLINK_MSG_ID_MISSION_ITEM:
        _handleGuidedItem(message);
        break;
    case MAVLINK_MSG_ID_MISSION_CLEAR_ALL:
        _handleClearAll(message);
        break;
    case MAVLINK_MSG_ID_MISSION_SET_CURRENT: {
        mavlink_mission_set_current_t setCurrent;
        mavlink_msg_mission_set_current_decode(&message, &setCurrent);
        // Only the address is checked: this message is neither counted nor swallowed by the silent
        // messages, which concern the transfers.
        if (_endpoint.isForUs(setCurrent.target_system, setCurrent.target_component)) {
            setCurrentItem(setCurrent.seq);
        }
        break;
    }
    default:
        break;
    }
}

// Counts a message addressed to us and answers whether it is answered.
bool SimulatedMissionHandler::_takeMessage(uint8_t targetSystem, uint8_t targetComponent)
{
    if (!_endpoint.isForUs(targetSystem, targetComponent)) {
        return false;
    }
    // Counted before the silence is applied, so a test also sees the messages that got no answer.
    ++_messagesReceived;
    if (_silentMessages > 0) {
        --_silentMessages;
        return false;
    }
    return true;
}

bool SimulatedMissionHandler::_refusesFirstMessage(const mavlink_message_t& message, uint8_t missionType)
{
    // The refusal is not used up: each new attempt is refused until the test clears it.
    if (_refusal == MAV_MISSION_ACCEPTED || _refusalItem != -1) {
        return false;
    }
    _sendAck(message.sysid, message.compid, missionType, _refusal);
    return true;
}

uint8_t SimulatedMissionHandler::_answeredType(uint8_t missionType) const
{
    if (_fault != Fault::WrongMissionType) {
        return missionType;
    }
    // Wraps around to stay a type that has a list: with three lists, 0 is answered as 1 and 2 as
    // 0.
    return static_cast<uint8_t>((missionType + 1) % _lists.size());
}

void SimulatedMissionHandler::_handleRequestList(const mavlink_message_t& message)
{
    mavlink_mission_request_list_t request;
    mavlink_msg_mission_request_list_decode(&message, &request);
    // The order matters. The type is checked first because it indexes the lists, _takeMessage then
    // counts the message, and a stopped download returns before a refusal could send an
    // acknowledgement.
    if (request.mission_type >= _lists.size() || !_takeMessage(request.target_system, request.target_component) ||
        _downloadStopped(request.mission_type, -1) || _refusesFirstMessage(message, request.mission_type)) {
        return;
    }
    mavlink_mission_count_t count{};
    count.target_system = message.sysid;
    count.target_component = message.compid;
    count.count = static_cast<uint16_t>(_lists[request.mission_type].count());
    count.mission_type = _answeredType(request.mission_type);
    // The id is that of the list asked for, even when the fault above makes the answer name
    // another type.
    count.opaque_id = _listId(static_cast<MAV_MISSION_TYPE>(request.mission_type));
    _endpoint.send(MAVLINK_MSG_ID_MISSION_COUNT, count);
}

void SimulatedMissionHandler::_handleRequest(const mavlink_message_t& message)
{
    mavlink_mission_request_int_t request;
    mavlink_msg_mission_request_int_decode(&message, &request);
    if (request.mission_type >= _lists.size() || !_takeMessage(request.target_system, request.target_component) ||
        _downloadStopped(request.mission_type, request.seq)) {
        return;
    }
    const QList<mavlink_mission_item_int_t>& list = _lists[request.mission_type];
    // A seq past the end is answered with an error, so the ground station need not wait for a
    // timeout.
    if (request.seq >= list.count()) {
        _sendAck(message.sysid, message.compid, request.mission_type, MAV_MISSION_INVALID_SEQUENCE);
        return;
    }
    // Works on a copy, so the address of one ground station does not end up in the stored list.
    // The seq is set from the place in the list, whatever the stored item says.
    mavlink_mission_item_int_t item = list[request.seq];
    item.seq = request.seq;
    item.target_system = message.sysid;
    item.target_component = message.compid;
    item.mission_type = _answeredType(request.mission_type);
    // One extra copy; the regular send further down makes it two.
    if (_fault == Fault::ItemsDuplicated) {
        _endpoint.send(MAVLINK_MSG_ID_MISSION_ITEM_INT, item);
    }
    if (_fault == Fault::ItemsUnrequested) {
        // As a vehicle answering a stale request late would: the next item,
        // then one the list does not hold, before the item asked for.
        for (int unasked : {request.seq + 1, int(list.count())}) {
            mavlink_mission_item_int_t extra = unasked < list.count() ? list[unasked] : item;
            extra.seq = static_cast<uint16_t>(unasked);
            extra.target_system = item.target_system;
            extra.target_component = item.target_component;
            extra.mission_type = item.mission_type;
            _endpoint.send(MAVLINK_MSG_ID_MISSION_ITEM_INT, extra);
        }
    }
    // Without this fault the answer ends here; with it, the item goes out once more as the older
    // float message.
    if (_fault != Fault::ItemsAsMissionItem) {
        _endpoint.send(MAVLINK_MSG_ID_MISSION_ITEM_INT, item);
        return;
    }
    mavlink_mission_item_t oldItem{};
    oldItem.param1 = item.param1;
    oldItem.param2 = item.param2;
    oldItem.param3 = item.param3;
    oldItem.param4 = item.param4;
    // A float is coarser than the integer: near 47 degrees its steps are about 4e-6 degree, so the
    // position read back can differ slightly.
    oldItem.x = static_cast<float>(item.x / degreesToE7);
    oldItem.y = static_cast<float>(item.y / degreesToE7);
    oldItem.z = item.z;
    oldItem.seq = item.seq;
    oldItem.command = item.command;
    oldItem.target_system = item.target_system;
    oldItem.target_component = item.target_component;
    oldItem.frame = item.frame;
    oldItem.current = item.current;
    oldItem.autocontinue = item.autocontinue;
    oldItem.mission_type = item.mission_type;
    _endpoint.send(MAVLINK_MSG_ID_MISSION_ITEM, oldItem);
}

void SimulatedMissionHandler::_handleCount(const mavlink_message_t& message)
{
    mavlink_mission_count_t count;
    mavlink_msg_mission_count_decode(&message, &count);
    if (count.mission_type >= _lists.size() || !_takeMessage(count.target_system, count.target_component) ||
        _refusesFirstMessage(message, count.mission_type)) {
        return;
    }
    // A repeated count starts the upload over, as after a lost first request.
    _upload = Upload();
    _upload.type = static_cast<MAV_MISSION_TYPE>(count.mission_type);
    _upload.count = count.count;
    // Kept for the whole upload, because a retry starts from the timer and has no message to take
    // the address from.
    _upload.gcsSystemId = message.sysid;
    _upload.gcsComponentId = message.compid;
    // Asked only after the type is set, since the answer depends on it.
    if (_storesItemsAsTheyArrive()) {
        // Cut to the announced length at once; arriving items then replace
        // the old ones one by one.
        QList<mavlink_mission_item_int_t>& list = _lists[_upload.type];
        list = list.mid(0, count.count);
    }
    // With nothing to request, the upload is complete at once. The order would be empty and have
    // no first entry to ask for.
    if (count.count == 0) {
        _finishUpload(MAV_MISSION_ACCEPTED, true);
        return;
    }
    // The order holds the seqs to ask for: 0, 1, 2 for three items, or 2, 1, 0 when reversed by
    // the fault. _upload.position walks through it.
    for (int seq = 0; seq < count.count; ++seq) {
        _upload.order.append(seq);
    }
    if (_fault == Fault::RequestsOutOfOrder) {
        std::reverse(_upload.order.begin(), _upload.order.end());
    }
    _upload.active = true;
    _requestUploadItem(_upload.order.first());
}

void SimulatedMissionHandler::_handleItem(const mavlink_message_t& message)
{
    mavlink_mission_item_int_t item;
    mavlink_msg_mission_item_int_decode(&message, &item);
    // _takeMessage comes before the check for a running upload, so a late item is counted although
    // nothing else happens with it.
    if (!_takeMessage(item.target_system, item.target_component) || !_upload.active ||
        item.mission_type != _upload.type) {
        return;
    }
    // An item that was not asked for, such as a second copy of the previous one, changes nothing
    // in the upload, and the retry timer runs on. Only ArduPilot answers it with an error.
    if (item.seq != _upload.order[_upload.position]) {
        if (_isArduPilot()) {
            _sendAck(message.sysid, message.compid, item.mission_type, MAV_MISSION_INVALID_SEQUENCE);
        }
        return;
    }
    // Ends the upload without the final store. The old list then stays as it was, unless items are
    // stored as they arrive, in which case those before this one remain.
    if (_refusal != MAV_MISSION_ACCEPTED && _refusalItem == item.seq) {
        _finishUpload(_refusal, false);
        return;
    }
    // Sent before the last item is taken in, so it still describes the list without it;
    // _finishUpload sends a second report afterwards.
    if (_reportsAroundUploadEnd && _upload.type == MAV_MISSION_TYPE_MISSION &&
        _upload.position + 1 == _upload.order.count()) {
        _sendMissionCurrent();
    }
    const mavlink_mission_item_int_t stored = asStored(item);
    // Gathered in every case, even when the item also goes straight into the list, because
    // _endUpload stores from here.
    _upload.items.append(stored);
    _storeArrivedItem(stored);
    ++_upload.position;
    // Retries are counted per item, so a long upload over a poor link is not given up for their
    // sum.
    _upload.retries = 0;
    // Accepts after the first item and skips the final store, so the acknowledgement claims more
    // than was taken.
    if (_fault == Fault::AcceptEarly) {
        _finishUpload(MAV_MISSION_ACCEPTED, false);
        return;
    }
    if (_upload.position < _upload.order.count()) {
        // The position already counts this item: a value of 2 takes items 0 and 1 and then falls
        // silent without asking for a third.
        if (_upload.position == _requestsStopAfter) {
            _endUpload(false);
            return;
        }
        _requestUploadItem(_upload.order[_upload.position]);
        return;
    }
    // Asks for the seq equal to the count, one past the last. The request starts the retry timer,
    // so the upload has to be ended after it for the timer to stop.
    if (_fault == Fault::RequestBeyondCount) {
        _requestUploadItem(_upload.count);
        _endUpload(false);
        return;
    }
    // With the last item in, the vehicle takes the list before it answers,
    // so a link lost then loses only the answer.
    if (_fault == Fault::AckLost || _upload.position == _requestsStopAfter) {
        _endUpload(true);
        return;
    }
    _finishUpload(MAV_MISSION_ACCEPTED, true);
}

void SimulatedMissionHandler::_handleGuidedItem(const mavlink_message_t& message)
{
    mavlink_mission_item_t item;
    mavlink_msg_mission_item_decode(&message, &item);
    // The marker is checked first, so a float item without it is not even counted.
    if (item.current != guidedModeItem || !_takeMessage(item.target_system, item.target_component) ||
        _refusesFirstMessage(message, item.mission_type)) {
        return;
    }
    // A guided target is acknowledged but not stored, so the mission stays as it is.
    _sendAck(message.sysid, message.compid, item.mission_type, MAV_MISSION_ACCEPTED);
}

void SimulatedMissionHandler::_handleClearAll(const mavlink_message_t& message)
{
    mavlink_mission_clear_all_t clearAll;
    mavlink_msg_mission_clear_all_decode(&message, &clearAll);
    if (clearAll.mission_type >= _lists.size() || !_takeMessage(clearAll.target_system, clearAll.target_component) ||
        _refusesFirstMessage(message, clearAll.mission_type)) {
        return;
    }
    _lists[clearAll.mission_type].clear();
    // ArduPilot's mission keeps its home item through a clearing, made new from the present
    // position.
    if (_isArduPilot() && clearAll.mission_type == MAV_MISSION_TYPE_MISSION) {
        _lists[MAV_MISSION_TYPE_MISSION].append(_homeItem());
    }
    _sendAck(message.sysid, message.compid, _answeredType(clearAll.mission_type), MAV_MISSION_ACCEPTED);
}

// ArduPilot packs a plain waypoint into a record with no room for its yaw:
// it reads back as 0, whatever was sent. Its one 16-bit field holds a
// copter's or a rover's hold, cut to 16 bits, and ArduPlane's acceptance
// radius and pass-by distance, a byte each, the hold dropped. PX4 keeps
// every item as it came.
mavlink_mission_item_int_t SimulatedMissionHandler::asStored(const mavlink_mission_item_int_t& item) const
{
    mavlink_mission_item_int_t stored = item;
    if (!_isArduPilot() || stored.mission_type != MAV_MISSION_TYPE_MISSION ||
        stored.command != MAV_CMD_NAV_WAYPOINT) {
        return stored;
    }
    stored.param4 = 0;
    // A pass-by distance of 300 reads back as 255 on a plane, while on other vehicles a hold of
    // 70000 reads back as 70000 - 65536 = 4464.
    if (_vehicleType == MAV_TYPE_FIXED_WING) {
        stored.param1 = 0;
        stored.param2 = float(storedByte(item.param2));
        stored.param3 = float(storedByte(item.param3));
    } else {
        stored.param1 = float(storedWord(item.param1));
    }
    return stored;
}

void SimulatedMissionHandler::_storeArrivedItem(const mavlink_mission_item_int_t& item)
{
    if (!_storesItemsAsTheyArrive()) {
        return;
    }
    QList<mavlink_mission_item_int_t>& list = _lists[_upload.type];
    // Replaces an old item or extends the list by one. A seq further on, as when items are
    // requested in reverse, is skipped here and comes in with the final store.
    if (item.seq < list.count()) {
        list[item.seq] = item;
    } else if (item.seq == list.count()) {
        list.append(item);
    }
}

// Decides what a broken upload leaves: new items followed by old ones where this is true, the
// untouched old list where it is false. Reads _upload.type, so it holds for the upload last begun.
bool SimulatedMissionHandler::_storesItemsAsTheyArrive() const
{
    // ArduPilot gathers a fence apart and takes it into use once it is whole.
    return _isArduPilot() && _upload.type != MAV_MISSION_TYPE_FENCE;
}

void SimulatedMissionHandler::_requestUploadItem(int seq)
{
    mavlink_mission_request_int_t request{};
    request.target_system = _upload.gcsSystemId;
    request.target_component = _upload.gcsComponentId;
    request.seq = static_cast<uint16_t>(seq);
    request.mission_type = _answeredType(_upload.type);
    // Each copy is counted in _requestsSent, so with this fault the count is double the number of
    // items asked for.
    const int copies = _fault == Fault::RequestsRepeated ? 2 : 1;
    for (int copy = 0; copy < copies; ++copy) {
        ++_requestsSent;
        // MISSION_REQUEST has the same record, but for the float items it asks for.
        _endpoint.send(_legacyRequests ? MAVLINK_MSG_ID_MISSION_REQUEST : MAVLINK_MSG_ID_MISSION_REQUEST_INT, request);
    }
    // Starting a running timer begins its interval anew, so the wait is measured from the latest
    // request.
    _retryTimer->start();
}

void SimulatedMissionHandler::_retryRequest()
{
    // Reached when a test expires the wait while no upload is running.
    if (!_upload.active) {
        _endUpload(false);
        return;
    }
    // The first request is followed by up to 20 repeats; the next timeout after them gives up.
    if (++_upload.retries > maxUploadRetries) {
        // ArduPilot tells the upload it gives up; PX4 ends it silently.
        _endUpload(false);
        if (_isArduPilot()) {
            // _endUpload leaves the address and type in _upload, so they can still be used here.
            _sendAck(_upload.gcsSystemId, _upload.gcsComponentId, _answeredType(_upload.type),
                     MAV_MISSION_OPERATION_CANCELLED);
        }
        return;
    }
    _requestUploadItem(_upload.order[_upload.position]);
}

void SimulatedMissionHandler::_finishUpload(MAV_MISSION_RESULT result, bool store)
{
    // Stored before the acknowledgement is sent, because _sendAck puts the id of the stored list
    // into it. The other way round it would carry the id of the old one.
    _endUpload(store);
    _sendAck(_upload.gcsSystemId, _upload.gcsComponentId, _answeredType(_upload.type), result);
    if (_reportsAroundUploadEnd && _upload.type == MAV_MISSION_TYPE_MISSION) {
        _sendMissionCurrent();
    }
    // Runs last, so the complaint follows an acknowledgement that accepted the mission.
    if (result == MAV_MISSION_ACCEPTED && store && _upload.type == MAV_MISSION_TYPE_MISSION) {
        _checkMissionFeasible();
    }
}

// PX4 takes the upload whole and only then checks it; a mission that fails
// stays stored but is not flown.
void SimulatedMissionHandler::_checkMissionFeasible()
{
    if (_isArduPilot() || _parameters.value(QStringLiteral("MIS_TKO_LAND_REQ")) != landingRequired) {
        return;
    }
    const QList<mavlink_mission_item_int_t>& mission = _lists[MAV_MISSION_TYPE_MISSION];
    const bool lands = std::any_of(mission.cbegin(), mission.cend(), [](const mavlink_mission_item_int_t& item) {
        return item.command == MAV_CMD_NAV_LAND || item.command == MAV_CMD_NAV_VTOL_LAND;
    });
    // One landing anywhere in the mission is enough, and an empty mission raises no complaint.
    if (mission.isEmpty() || lands) {
        return;
    }
    // Longer than one STATUSTEXT: sent in chunks of one id, as PX4 sends it.
    const QByteArray text(landingRequiredText);
    constexpr int chunkBytes = MAVLINK_MSG_STATUSTEXT_FIELD_TEXT_LEN;
    // A new id for each text lets the receiver tell its chunks from those of an earlier one.
    ++_statusTextId;
    // Chunks are numbered from 0: a text of 120 bytes goes as 50, 50 and 20, the last one padded
    // with zeros.
    for (int offset = 0, sequence = 0; offset < text.size(); offset += chunkBytes, ++sequence) {
        mavlink_statustext_t chunk{};
        chunk.severity = MAV_SEVERITY_CRITICAL;
        chunk.id = _statusTextId;
        chunk.chunk_seq = static_cast<uint8_t>(sequence);
        const QByteArray part = text.mid(offset, chunkBytes);
        std::memcpy(chunk.text, part.constData(), static_cast<size_t>(part.size()));
        _endpoint.send(MAVLINK_MSG_ID_STATUSTEXT, chunk);
    }
}

void SimulatedMissionHandler::_endUpload(bool store)
{
    _upload.active = false;
    _retryTimer->stop();
    if (store) {
        // Items arrive in the order they were requested, which may be reversed, while the list is
        // read by index and so has to be sorted by seq.
        std::sort(_upload.items.begin(), _upload.items.end(),
                  [](const mavlink_mission_item_int_t& a, const mavlink_mission_item_int_t& b) {
                      return a.seq < b.seq;
                  });
        // Replaces the whole list, including what was stored item by item during the upload.
        _lists[_upload.type] = _upload.items;
    }
}

void SimulatedMissionHandler::_sendAck(uint8_t gcsSystemId, uint8_t gcsComponentId, uint8_t missionType,
                                       MAV_MISSION_RESULT result)
{
    mavlink_mission_ack_t ack{};
    ack.target_system = gcsSystemId;
    ack.target_component = gcsComponentId;
    ack.type = static_cast<uint8_t>(result);
    ack.mission_type = missionType;
    // The bound is checked here because a guided item's type arrives unchecked. A refusal carries
    // no id.
    if (result == MAV_MISSION_ACCEPTED && missionType < _lists.size()) {
        ack.opaque_id = _listId(static_cast<MAV_MISSION_TYPE>(missionType));
    }
    _endpoint.send(MAVLINK_MSG_ID_MISSION_ACK, ack);
}
