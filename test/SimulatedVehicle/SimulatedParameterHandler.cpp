/*
 * Answers parameter requests from an in-memory table and lets a test disturb the answers. Incoming
 * messages are dispatched by handleMessage; table values leave through _valueMessage, which builds
 * the packet, and _transmit, which applies loss, withholding and the countdown to silence. A list
 * request is instead spread over timer ticks, optionally after a wait for a hash acknowledgement.
 * The autopilot set beforehand selects how numbers are laid into the float field, and _encode and
 * _decode must agree on it.
 */
#include "SimulatedParameterHandler.h"
#include "SimulatedMavlinkEndpoint.h"

#include <QTimer>

#include <cmath>
#include <cstring>

namespace {

// The list goes out in batches, as an autopilot paces it, so that a burst
// does not overflow the receiver's socket buffer.
constexpr int listBatchSize = 10;
// With ten values per tick, a table of 1000 parameters takes 100 ticks.
constexpr int listBatchIntervalMs = 1;
constexpr int paramIdLength = MAVLINK_MSG_PARAM_VALUE_FIELD_PARAM_ID_LEN;
// How long the list waits for the acknowledgement of an announced hash.
constexpr int hashGraceMs = 1000;
// Marks a value that is not sent as the answer for a table index, so a receiver does not take it
// for a list entry.
constexpr uint16_t unrequestedIndex = 65535;
const QString hashCheckName = QStringLiteral("_HASH_CHECK");

// ArduPilot's stream-rate parameter of each MAV_DATA_STREAM, on the first link.
struct StreamRateParameter {
    uint8_t stream;
    const char* name;
};
constexpr StreamRateParameter streamRateParameters[] = {
    {MAV_DATA_STREAM_RAW_SENSORS, "MAV1_RAW_SENS"}, {MAV_DATA_STREAM_EXTENDED_STATUS, "MAV1_EXT_STAT"},
    {MAV_DATA_STREAM_RC_CHANNELS, "MAV1_RC_CHAN"},  {MAV_DATA_STREAM_POSITION, "MAV1_POSITION"},
    {MAV_DATA_STREAM_EXTRA1, "MAV1_EXTRA1"},        {MAV_DATA_STREAM_EXTRA2, "MAV1_EXTRA2"},
    {MAV_DATA_STREAM_EXTRA3, "MAV1_EXTRA3"},
};

QString paramName(const char* paramId)
{
    // A name of 16 characters fills the field and has no terminating zero, so the search for the
    // end must stop at the field's length.
    return QString::fromLatin1(paramId, int(strnlen(paramId, paramIdLength)));
}

// Copies the bytes instead of converting the number: on a little-endian host a uint8_t 5 becomes
// the bit pattern 0x00000005, not 5.0f. The field starts at zero so that the bytes a shorter type
// does not fill are defined.
template<typename T>
float packBytes(T value)
{
    float field = 0.0f;
    std::memcpy(&field, &value, sizeof(T));
    return field;
}

// The reverse of packBytes: takes the first bytes of the field, as many as the type has, and
// ignores the rest.
template<typename T>
T unpackBytes(float field)
{
    T value;
    std::memcpy(&value, &field, sizeof(T));
    return value;
}

} // namespace

SimulatedParameterHandler::SimulatedParameterHandler(SimulatedMavlinkEndpoint& endpoint, QObject* parent)
    : QObject(parent)
    , _endpoint(endpoint)
    , _listTimer(new QTimer(this))
    , _hashGraceTimer(new QTimer(this))
{
    _listTimer->setInterval(listBatchIntervalMs);
    connect(_listTimer, &QTimer::timeout, this, &SimulatedParameterHandler::_sendListBatch);
    _hashGraceTimer->setSingleShot(true);
    _hashGraceTimer->setInterval(hashGraceMs);
    // An unacknowledged hash lets this timer run out, which starts the list. Stopping the timer in
    // time is all it takes to skip the list.
    connect(_hashGraceTimer, &QTimer::timeout, _listTimer, qOverload<>(&QTimer::start));
}

void SimulatedParameterHandler::setValueLoss(const SimulatedPacketLoss& loss)
{
    _valueLoss = loss;
}

void SimulatedParameterHandler::setWithheld(const QString& name)
{
    _withheld = name;
}

void SimulatedParameterHandler::setSilent(bool silent)
{
    _silent = silent;
    if (!silent) {
        // A countdown that has reached 0 makes _transmit refuse every value, so it has to be
        // lifted along with the silence.
        _valuesUntilSilence = -1;
    }
}

void SimulatedParameterHandler::setSilentAfterValues(int count)
{
    _valuesUntilSilence = qMax(0, count);
    // With a count of 0 the silence must begin here, because _transmit only switches it on when a
    // positive countdown reaches 0.
    _silent = _valuesUntilSilence == 0;
}

void SimulatedParameterHandler::setIgnoredSets(int count)
{
    _ignoredSets = count;
}

void SimulatedParameterHandler::setHashCheck(std::optional<quint32> hash)
{
    _hash = hash;
}

bool SimulatedParameterHandler::listing() const
{
    // The wait for the hash acknowledgement counts too, since the list may still follow it.
    return _listTimer->isActive() || _hashGraceTimer->isActive();
}

void SimulatedParameterHandler::setAutopilot(MAV_AUTOPILOT autopilot)
{
    _arduPilot = autopilot == MAV_AUTOPILOT_ARDUPILOTMEGA;
    _byteWise = !_arduPilot;
}

void SimulatedParameterHandler::setParameters(const QList<SimulatedParameter>& parameters)
{
    // A running list would otherwise go on with an index that belongs to the old table.
    _listTimer->stop();
    _parameters = parameters;
}

void SimulatedParameterHandler::addParameter(const SimulatedParameter& parameter)
{
    _parameters.append(parameter);
    // Sent after the append, so that the message already carries the new count.
    _sendValue(_parameters.size() - 1, false);
}

// An unknown name gives nullopt, which keeps it apart from a parameter whose value is 0.
std::optional<double> SimulatedParameterHandler::value(const QString& name) const
{
    for (const SimulatedParameter& parameter : _parameters) {
        if (parameter.name == name) {
            return parameter.value;
        }
    }
    return std::nullopt;
}

void SimulatedParameterHandler::handleMessage(const mavlink_message_t& message)
{
    // Silence ends the handling before anything is decoded, so a PARAM_SET is not applied either
    // and does not use up an ignored one.
    if (_silent) {
        return;
    }
    switch (message.msgid) {
    case MAVLINK_MSG_ID_PARAM_REQUEST_LIST: {
        mavlink_param_request_list_t request;
        mavlink_msg_param_request_list_decode(&message, &request);
        if (_endpoint.isForUs(request.target_system, request.target_component)) {
            _startList();
        }
        break;
    }
    case MAVLINK_MSG_ID_PARAM_REQUEST_READ:
        _handleRequestRead(message);
        break;
    case MAVLINK_MSG_ID_PARAM_SET:
        _handleSet(message);
        break;
    case MAVLINK_MSG_ID_REQUEST_DATA_STREAM:
        _handleDataStreamRequest(message);
        break;
    default:
        break;
    }
}

void SimulatedParameterHandler::_handleDataStreamRequest(const mavlink_message_t& message)
{
    mavlink_request_data_stream_t request;
    mavlink_msg_request_data_stream_decode(&message, &request);
    if (!_arduPilot || !_endpoint.isForUs(request.target_system, request.target_component)) {
        return;
    }
    // A stop request stores 0 whatever rate it carries; a start request with rate 4 stores 4.
    const double rate = request.start_stop ? request.req_message_rate : 0;
    for (const StreamRateParameter& parameter : streamRateParameters) {
        if (request.req_stream_id != MAV_DATA_STREAM_ALL && request.req_stream_id != parameter.stream) {
            continue;
        }
        const int index = _indexOf(parameter.name);
        // A stream whose parameter is missing from the table is passed over; nothing is added.
        if (index != -1) {
            _parameters[index].value = rate;
        }
    }
}

// A repeated request begins again at index 0, even in the middle of a list. With a hash set, the
// list timer is stopped first so that no values go out during the wait, and starting the grace
// timer again gives the full wait anew.
void SimulatedParameterHandler::_startList()
{
    _nextListIndex = 0;
    if (!_hash) {
        _listTimer->start();
        return;
    }
    _listTimer->stop();
    _sendHashCheck();
    _hashGraceTimer->start();
}

void SimulatedParameterHandler::_sendHashCheck()
{
    mavlink_param_value_t value{};
    const quint32 hash = *_hash;
    // The hash travels as its raw 32 bits for either autopilot form, because a float number could
    // not hold each of them exactly.
    std::memcpy(&value.param_value, &hash, sizeof(hash));
    value.param_count = static_cast<uint16_t>(_parameters.size());
    value.param_index = unrequestedIndex;
    const QByteArray name = hashCheckName.toLatin1();
    // The message was zeroed above, so this shorter name is followed by zeros.
    std::memcpy(value.param_id, name.constData(), size_t(name.size()));
    value.param_type = MAV_PARAM_TYPE_UINT32;
    ++_valuesSent;
    _endpoint.send(MAVLINK_MSG_ID_PARAM_VALUE, value);
}

void SimulatedParameterHandler::_sendListBatch()
{
    // A table of 25 sends 10, 10 and 5 values, and the third tick stops the timer. An empty table
    // stops it on the first tick with nothing sent.
    for (int sent = 0; sent < listBatchSize && _nextListIndex < _parameters.size(); ++sent) {
        _sendValue(_nextListIndex++);
    }
    if (_nextListIndex >= _parameters.size()) {
        _listTimer->stop();
    }
}

void SimulatedParameterHandler::_handleRequestRead(const mavlink_message_t& message)
{
    mavlink_param_request_read_t request;
    mavlink_msg_param_request_read_decode(&message, &request);
    if (!_endpoint.isForUs(request.target_system, request.target_component)) {
        return;
    }
    // An index of -1 asks by name; an unknown parameter gets no answer.
    const int index = request.param_index >= 0 ? request.param_index : _indexOf(request.param_id);
    // Covers both ways of asking: a name not found gives -1, and a requested index may lie past
    // the end of the table.
    if (index >= 0 && index < _parameters.size()) {
        _sendValue(index);
    }
}

void SimulatedParameterHandler::_handleSet(const mavlink_message_t& message)
{
    mavlink_param_set_t set;
    mavlink_msg_param_set_decode(&message, &set);
    if (!_endpoint.isForUs(set.target_system, set.target_component)) {
        return;
    }
    // Checked before the ignored sets, so that an acknowledgement neither uses one up nor gets
    // lost to them. A different hash leaves the grace timer running, and the list follows.
    if (_hash && paramName(set.param_id) == hashCheckName) {
        quint32 acknowledged = 0;
        std::memcpy(&acknowledged, &set.param_value, sizeof(acknowledged));
        if (acknowledged == *_hash) {
            _hashGraceTimer->stop();
        }
        return;
    }
    if (_ignoredSets != 0) {
        // A negative count is not decremented, so it ignores sets until setIgnoredSets is called
        // again.
        if (_ignoredSets > 0) {
            --_ignoredSets;
        }
        return;
    }
    const int index = _indexOf(set.param_id);
    if (index < 0) {
        return;
    }
    SimulatedParameter& parameter = _parameters[index];
    if (!_readOnly.contains(parameter.name)) {
        // A value from setStoredValue takes precedence over the one received. A read-only
        // parameter skips this step but is still answered, with its old value.
        parameter.value = _storedValues.value(parameter.name, _decode(set.param_value, set.param_type));
    }
    if (_setAnswersHeld) {
        // The message is built now and keeps the value of this moment, even if another set changes
        // the parameter before the release. Loss and silence are applied only when it is released.
        _heldSetAnswers.append(_valueMessage(index, true));
    } else {
        _sendValue(index);
    }
}

void SimulatedParameterHandler::releaseSetAnswers(int count)
{
    // A count above the number held is cut down to it: asking for 5 with 2 held sends 2.
    const int released = count < 0 ? _heldSetAnswers.size() : qMin(count, _heldSetAnswers.size());
    for (int sent = 0; sent < released; ++sent) {
        _transmit(_heldSetAnswers.takeFirst());
    }
}

void SimulatedParameterHandler::setStoredValue(const QString& name, double value)
{
    _storedValues.insert(name, value);
}

void SimulatedParameterHandler::setReadOnly(const QString& name, bool readOnly)
{
    if (readOnly) {
        _readOnly.insert(name);
    } else {
        _readOnly.remove(name);
    }
}

void SimulatedParameterHandler::announceChange(const QString& name, double value)
{
    const int index = _indexOf(name.toLatin1().constData());
    if (index < 0) {
        return;
    }
    _parameters[index].value = value;
    // Sent with the unrequested index, since no request asked for it.
    _sendValue(index, false);
}

// Returns the first match, or -1 when there is none. The id may come straight from a message and
// lack a terminating zero, which paramName allows for.
int SimulatedParameterHandler::_indexOf(const char* paramId) const
{
    const QString name = paramName(paramId);
    for (int i = 0; i < _parameters.size(); ++i) {
        if (_parameters.at(i).name == name) {
            return i;
        }
    }
    return -1;
}

void SimulatedParameterHandler::_sendValue(int index, bool requested)
{
    _transmit(_valueMessage(index, requested));
}

mavlink_param_value_t SimulatedParameterHandler::_valueMessage(int index, bool requested) const
{
    const SimulatedParameter& parameter = _parameters.at(index);
    mavlink_param_value_t value{};
    value.param_value = _encode(parameter);
    value.param_count = static_cast<uint16_t>(_parameters.size());
    value.param_index = requested ? static_cast<uint16_t>(index) : unrequestedIndex;
    // Cutting the name to the field's length keeps the copy below within param_id.
    const QByteArray name = parameter.name.toLatin1().left(paramIdLength);
    std::memcpy(value.param_id, name.constData(), size_t(name.size()));
    value.param_type = parameter.type;
    return value;
}

// The countdown includes values that are lost or withheld: with 3 left, the third call still goes
// through the loss check and then switches to silence.
void SimulatedParameterHandler::_transmit(const mavlink_param_value_t& value)
{
    if (_valuesUntilSilence == 0) {
        return;
    }
    ++_valuesSent;
    // The loss is asked first, so a withheld value also counts as a packet in its pattern.
    if (!_valueLoss.dropNext() && paramName(value.param_id) != _withheld) {
        _endpoint.send(MAVLINK_MSG_ID_PARAM_VALUE, value);
    }
    if (_valuesUntilSilence > 0 && --_valuesUntilSilence == 0) {
        _silent = true;
        // Silence in handleMessage only stops new requests; a list already running has to be
        // stopped here.
        _listTimer->stop();
    }
}

// In the number form an integer 5 is sent as 5.0f, and integers beyond 24 bits may be rounded:
// 16777217 becomes 16777216. The byte-wise form keeps all bits of an integer, while the default
// branch sends the number as a float.
float SimulatedParameterHandler::_encode(const SimulatedParameter& parameter) const
{
    if (!_byteWise) {
        return static_cast<float>(parameter.value);
    }
    const double value = parameter.value;
    switch (parameter.type) {
    case MAV_PARAM_TYPE_UINT8:
        return packBytes(static_cast<uint8_t>(value));
    case MAV_PARAM_TYPE_INT8:
        return packBytes(static_cast<int8_t>(value));
    case MAV_PARAM_TYPE_UINT16:
        return packBytes(static_cast<uint16_t>(value));
    case MAV_PARAM_TYPE_INT16:
        return packBytes(static_cast<int16_t>(value));
    case MAV_PARAM_TYPE_UINT32:
        return packBytes(static_cast<uint32_t>(value));
    case MAV_PARAM_TYPE_INT32:
        return packBytes(static_cast<int32_t>(value));
    default:
        return static_cast<float>(value);
    }
}

double SimulatedParameterHandler::_decode(float value, uint8_t type) const
{
    if (!_byteWise) {
        // An integer parameter drops the fraction toward zero: 3.7 is stored as 3 and -3.7 as -3.
        return type == MAV_PARAM_TYPE_REAL32 || type == MAV_PARAM_TYPE_REAL64 ? double(value)
                                                                              : std::trunc(double(value));
    }
    // The type comes from the received message, not from the table, and decides how many bytes of
    // the field are read.
    switch (type) {
    case MAV_PARAM_TYPE_UINT8:
        return unpackBytes<uint8_t>(value);
    case MAV_PARAM_TYPE_INT8:
        return unpackBytes<int8_t>(value);
    case MAV_PARAM_TYPE_UINT16:
        return unpackBytes<uint16_t>(value);
    case MAV_PARAM_TYPE_INT16:
        return unpackBytes<int16_t>(value);
    case MAV_PARAM_TYPE_UINT32:
        return unpackBytes<uint32_t>(value);
    case MAV_PARAM_TYPE_INT32:
        return unpackBytes<int32_t>(value);
    default:
        return double(value);
    }
}
