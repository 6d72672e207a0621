/*
 * Carries one setting both ways over MAVLink's extended-parameter messages, with a single-shot
 * timer each for write and read. A changed value gets a write number, goes out through
 * _sendParameter() and is sent again on time-outs until handleParamAck() finds an answer to that
 * latest write. A write that fails for good turns into a read, so that the setting shows what the
 * camera holds. handleParamValue() has the camera control approve a received value before it
 * reaches the Fact. The flag _refreshPending joins the two paths: it keeps a read-back's own
 * signals from being handled as a new change.
 */
#include "TavCameraIO.h"

#include "Fact.h"
#include "MAVLinkProtocol.h"
#include "TavCameraControl.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QQmlEngine>

#include <cmath>
#include <cstring>
#include <type_traits>

TAV_LOGGING_CATEGORY(CameraIOLog, "CameraIOLog")
TAV_LOGGING_CATEGORY(CameraIOLogVerbose, "CameraIOLogVerbose")

namespace {

constexpr int paramIdSize = MAVLINK_MSG_PARAM_EXT_SET_FIELD_PARAM_ID_LEN;

// Lays a number at the start of a full-size, zeroed value field. A quint16 of 258 gives the bytes
// 02 01 and then 126 zeros, so results have one length and can be compared whole.
template<typename T>
QByteArray bytesOf(T number)
{
    static_assert(std::is_arithmetic_v<T>, "numbers only");
    // MAVLink fields are little-endian, as is every platform we build for.
    QByteArray bytes(TavCameraParamIO::valueFieldSize, '\0');
    std::memcpy(bytes.data(), &number, sizeof(number));
    return bytes;
}

// Copies instead of casting the pointer, because a char array in a message struct need not be
// aligned for T. The first sizeof(T) bytes of the field must be readable.
template<typename T>
T numberAt(const char* field)
{
    T number;
    std::memcpy(&number, field, sizeof(number));
    return number;
}

// Integers go out cut to the wire type's width, as the camera stores them.
qint64 asSigned(const QVariant& value)
{
    return value.toLongLong();
}

quint64 asUnsigned(const QVariant& value)
{
    return value.toULongLong();
}

} // namespace

// The setting must not be null, as the initialiser list already reads it. The vehicle may be null:
// then nothing is sent, but the timers still run, so a read or write ends through its time-outs.
TavCameraParamIO::TavCameraParamIO(TavCameraControl* camera, Fact* setting, Vehicle* vehicle)
    : QObject(camera)
    , _camera(camera)
    , _setting(setting)
    , _hostVehicle(vehicle)
    , _writeTimer(new QTimer(this))
    , _readTimer(new QTimer(this))
    , _settled(setting->writeOnly())
    , _wireType(wireTypeOf(setting->type()))
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    const TavCameraControl::Timing& timing = TavCameraControl::timing();
    _writeTimer->setObjectName(QStringLiteral("writeTimer"));
    _writeTimer->setSingleShot(true);
    _writeTimer->setInterval(timing.paramWriteMs);
    _readTimer->setObjectName(QStringLiteral("readTimer"));
    _readTimer->setSingleShot(true);
    _readTimer->setInterval(timing.paramReadMs);
    if (!_setting->writeOnly()) {
        connect(_readTimer, &QTimer::timeout, this, &TavCameraParamIO::_paramRequestTimeout);
    }
    connect(_writeTimer, &QTimer::timeout, this, &TavCameraParamIO::_paramWriteTimeout);
    connect(_setting, &Fact::rawValueChanged, this, &TavCameraParamIO::_factChanged);
    connect(_setting, &Fact::_containerRawValueChanged, this, &TavCameraParamIO::_containerRawValueChanged);
    if (_hostVehicle && _hostVehicle->toolbox()) {
        _protocol = _hostVehicle->toolbox()->mavlinkProtocol();
    }
    if (_setting->type() == FactMetaData::ValueType_t::ElapsedSeconds) {
        qCWarning(CameraIOLog) << "Unsupported fact type" << static_cast<int>(_setting->type()) << "for"
                               << _setting->name();
    }
}

TavCameraParamIO::~TavCameraParamIO() = default;

uint8_t TavCameraParamIO::wireTypeOf(FactMetaData::ValueType_t type)
{
    // With no default label, a compiler that checks enum switches can point out a value type added
    // later.
    switch (type) {
    case FactMetaData::ValueType_t::Uint8:
    case FactMetaData::ValueType_t::Bool:
        return MAV_PARAM_EXT_TYPE_UINT8;
    case FactMetaData::ValueType_t::Int8:
        return MAV_PARAM_EXT_TYPE_INT8;
    case FactMetaData::ValueType_t::Uint16:
        return MAV_PARAM_EXT_TYPE_UINT16;
    case FactMetaData::ValueType_t::Int16:
        return MAV_PARAM_EXT_TYPE_INT16;
    case FactMetaData::ValueType_t::Uint32:
        return MAV_PARAM_EXT_TYPE_UINT32;
    case FactMetaData::ValueType_t::Uint64:
        return MAV_PARAM_EXT_TYPE_UINT64;
    case FactMetaData::ValueType_t::Int64:
        return MAV_PARAM_EXT_TYPE_INT64;
    case FactMetaData::ValueType_t::Float:
        return MAV_PARAM_EXT_TYPE_REAL32;
    case FactMetaData::ValueType_t::Double:
        return MAV_PARAM_EXT_TYPE_REAL64;
    case FactMetaData::ValueType_t::String:
    case FactMetaData::ValueType_t::Custom:
        return MAV_PARAM_EXT_TYPE_CUSTOM;
    case FactMetaData::ValueType_t::Int32:
    case FactMetaData::ValueType_t::ElapsedSeconds:
        break;
    }
    return MAV_PARAM_EXT_TYPE_INT32;
}

QByteArray TavCameraParamIO::encodeValue(const QVariant& value, uint8_t wireType)
{
    switch (wireType) {
    case MAV_PARAM_EXT_TYPE_UINT8:
        // The cast keeps only the low byte: 300 goes out as 44, which is 300 - 256.
        return bytesOf(static_cast<quint8>(asUnsigned(value)));
    case MAV_PARAM_EXT_TYPE_INT8:
        return bytesOf(static_cast<qint8>(asSigned(value)));
    case MAV_PARAM_EXT_TYPE_UINT16:
        return bytesOf(static_cast<quint16>(asUnsigned(value)));
    case MAV_PARAM_EXT_TYPE_INT16:
        return bytesOf(static_cast<qint16>(asSigned(value)));
    case MAV_PARAM_EXT_TYPE_UINT32:
        return bytesOf(static_cast<quint32>(asUnsigned(value)));
    case MAV_PARAM_EXT_TYPE_UINT64:
        return bytesOf(asUnsigned(value));
    case MAV_PARAM_EXT_TYPE_INT64:
        return bytesOf(asSigned(value));
    case MAV_PARAM_EXT_TYPE_REAL32:
        return bytesOf(value.toFloat());
    case MAV_PARAM_EXT_TYPE_REAL64:
        return bytesOf(value.toDouble());
    case MAV_PARAM_EXT_TYPE_CUSTOM: {
        // Raw bytes are taken as they are, since a detour through a string would replace those
        // that are not valid UTF-8.
        QByteArray bytes = value.type() == QVariant::ByteArray ? value.toByteArray() : value.toString().toUtf8();
        bytes.truncate(valueFieldSize);
        return bytes.leftJustified(valueFieldSize, '\0');
    }
    default:
        return bytesOf(static_cast<qint32>(asSigned(value)));
    }
}

QVariant TavCameraParamIO::_valueFromMessage(const char* field, uint8_t paramType)
{
    switch (paramType) {
    case MAV_PARAM_EXT_TYPE_UINT8:
        // Values of the 8-bit and 16-bit types all fit a qint32, so these four cases share one
        // variant type. From 32 bits on the sign matters: 4294967295 fits a quint32 but not a
        // qint32.
        return QVariant(static_cast<qint32>(numberAt<quint8>(field)));
    case MAV_PARAM_EXT_TYPE_INT8:
        return QVariant(static_cast<qint32>(numberAt<qint8>(field)));
    case MAV_PARAM_EXT_TYPE_UINT16:
        return QVariant(static_cast<qint32>(numberAt<quint16>(field)));
    case MAV_PARAM_EXT_TYPE_INT16:
        return QVariant(static_cast<qint32>(numberAt<qint16>(field)));
    case MAV_PARAM_EXT_TYPE_UINT32:
        return QVariant(numberAt<quint32>(field));
    case MAV_PARAM_EXT_TYPE_INT32:
        return QVariant(numberAt<qint32>(field));
    case MAV_PARAM_EXT_TYPE_UINT64:
        return QVariant(numberAt<quint64>(field));
    case MAV_PARAM_EXT_TYPE_INT64:
        return QVariant(numberAt<qint64>(field));
    case MAV_PARAM_EXT_TYPE_REAL32: {
        const float number = numberAt<float>(field);
        return std::isfinite(number) ? QVariant(number) : QVariant();
    }
    case MAV_PARAM_EXT_TYPE_REAL64: {
        const double number = numberAt<double>(field);
        return std::isfinite(number) ? QVariant(number) : QVariant();
    }
    case MAV_PARAM_EXT_TYPE_CUSTOM:
        return QVariant(QByteArray(field, valueFieldSize));
    default:
        qCCritical(CameraIOLog) << "Invalid param_type used for camera setting:" << paramType;
        return QVariant(0);
    }
}

void TavCameraParamIO::_copyParamId(char* paramId) const
{
    // Cut after the UTF-8 conversion, because the field is measured in bytes. A name that fills it
    // has no terminating zero.
    const QByteArray name = _setting->name().toUtf8().left(paramIdSize);
    std::memset(paramId, 0, paramIdSize);
    std::memcpy(paramId, name.constData(), static_cast<size_t>(name.size()));
}

void TavCameraParamIO::_containerRawValueChanged(const QVariant& /*value*/)
{
    if (_setting->readOnly()) {
        return;
    }
    qCDebug(CameraIOLog) << "Update Fact from camera" << _setting->name();
    // The first write gets number 1, which leaves 0 free to mean "no send matched" in
    // handleParamAck().
    ++_write;
    _writeTries = 0;
    _writePending = true;
    _sendParameter();
}

void TavCameraParamIO::_factChanged(const QVariant& value)
{
    // During a read-back the value comes from the camera, and handleParamValue() passes it on
    // through _applyRefreshedSetting() instead.
    if (_refreshPending) {
        return;
    }
    qCDebug(CameraIOLog) << "UI Fact" << _setting->name() << "changed to" << value;
    _camera->applySettingChange(_setting);
}

void TavCameraParamIO::_sendParameter()
{
    if (_setting->type() == FactMetaData::ValueType_t::ElapsedSeconds) {
        qCCritical(CameraIOLog) << "Unsupported fact type" << static_cast<int>(_setting->type()) << "for"
                                << _setting->name();
    }
    const QByteArray bytes = encodeValue(_setting->rawValue(), _wireType);
    // Recorded before sending, so the entry exists by the time an answer comes. Re-sends are
    // recorded too, under the same write number, as each may get its own answer.
    _unansweredSends.add(bytes, _write);
    if (_hostVehicle && _protocol) {
        mavlink_param_ext_set_t set{};
        set.target_system = static_cast<uint8_t>(_hostVehicle->id());
        set.target_component = static_cast<uint8_t>(_camera->compID());
        set.param_type = _wireType;
        _copyParamId(set.param_id);
        std::memcpy(set.param_value, bytes.constData(), valueFieldSize);
        const int gcsSystemId = _protocol->gcsSystemId();
        _hostVehicle->sendMessageOnPrimaryLinkThreadSafe(
            [&](uint8_t channel, mavlink_message_t& message) {
                mavlink_msg_param_ext_set_encode_chan(static_cast<uint8_t>(gcsSystemId),
                                                      MAVLinkProtocol::gcsComponentId, channel, &message, &set);
            },
            "TavCameraParamIO");
    }
    // Started even when there was no vehicle to send to, so that the write still ends in
    // _writeGivenUp().
    _writeTimer->start();
}

void TavCameraParamIO::handleParamAck(const mavlink_param_ext_ack_t& ack)
{
    // The send's final answer follows.
    if (ack.param_result == PARAM_ACK_IN_PROGRESS) {
        // The wait starts over without counting as a try, and the send stays on record for its
        // final answer.
        if (_writePending) {
            qCDebug(CameraIOLogVerbose) << "Param set in progress:" << _setting->name();
            _writeTimer->start();
        }
        return;
    }
    const QVariant value = _valueFromMessage(ack.param_value, ack.param_type);
    // An acceptance carries the value the camera took, a refusal its
    // current value, which tells no send apart.
    const bool carriesSent = ack.param_result == PARAM_ACK_ACCEPTED && value.isValid();
    // An accepted value is encoded again with the setting's own wire type, so that it matches the
    // bytes _sendParameter() recorded even when the answer names another param_type.
    const quint64 write =
        _unansweredSends.takeAnswered(carriesSent ? QVariant(encodeValue(value, _wireType)) : QVariant());
    // A stray answer, or one to a write the user has since overtaken: the
    // camera goes on to take the later value, so what it says is no longer
    // what the camera holds.
    if (write == 0 || write != _write) {
        // For example, the user sets 5 as write 1 and then 7 as write 2. The answer to the 5
        // yields 1 while _write is 2, so it changes nothing and the timer goes on waiting for the
        // answer to the 7.
        qCDebug(CameraIOLog) << "Acknowledgement of no send of the latest write ignored:" << _setting->name();
        return;
    }
    // Answers to re-sends of the latest write, after its first, still say
    // what the camera holds; only the wait is over.
    switch (ack.param_result) {
    case PARAM_ACK_ACCEPTED:
        // The value sent, or one the camera chose instead of it.
        _endWrite();
        if (value.isValid() && value != _setting->rawValue()) {
            _setting->_containerSetRawValue(value);
        }
        return;
    case PARAM_ACK_FAILED:
        // A re-send that failed after the write had its answer asks for no
        // further try.
        if (!_writePending) {
            return;
        }
        if (++_writeTries >= maxWriteTries) {
            _writeGivenUp();
            return;
        }
        qCWarning(CameraIOLog) << "Param set failed:" << _setting->name() << _writeTries;
        // The next try is left to _paramWriteTimeout(), which spaces it by the write interval
        // instead of sending at once.
        _writeTimer->start();
        return;
    case PARAM_ACK_VALUE_UNSUPPORTED:
        qCWarning(CameraIOLog) << "Param set unsuported:" << _setting->name();
        break;
    default:
        break;
    }
    // A refusal carries the camera's current value.
    _endWrite();
    if (value.isValid() && value != _setting->rawValue() && _camera->acceptRestoredValue(_setting, value)) {
        _setting->_containerSetRawValue(value);
    }
}

// Stopping the timer ends the re-sends. With the flag cleared, late failures and progress reports
// for this write have no effect.
void TavCameraParamIO::_endWrite()
{
    _writeTimer->stop();
    _writePending = false;
}

void TavCameraParamIO::_paramWriteTimeout()
{
    // With no answers at all, time-outs 1 to 3 each send again and the fourth gives up: four
    // sends, counting the first.
    if (++_writeTries > maxWriteTries) {
        qCWarning(CameraIOLog) << "No response for param set:" << _setting->name();
        _writeGivenUp();
        return;
    }
    qCDebug(CameraIOLog) << "Param set retry:" << _setting->name() << _writeTries;
    _sendParameter();
}

// The user's value never reached the camera: show the camera's own again.
void TavCameraParamIO::_writeGivenUp()
{
    _endWrite();
    qCWarning(CameraIOLog) << "Write of" << _setting->name() << "given up; reading back the camera's value";
    paramRequest(true);
}

// Waits for a value without asking for it. If none comes in time, _paramRequestTimeout() takes
// over: time-outs 1 to 3 each send a request and the fourth gives up.
void TavCameraParamIO::awaitValue()
{
    if (_setting->writeOnly()) {
        return;
    }
    _readTries = 0;
    _readTimer->start();
}

void TavCameraParamIO::paramRequest(bool reset)
{
    if (_setting->writeOnly()) {
        return;
    }
    if (reset) {
        _readTries = 0;
        _refreshPending = true;
    }
    qCDebug(CameraIOLog) << "Request parameter:" << _setting->name();
    if (_hostVehicle && _protocol) {
        mavlink_param_ext_request_read_t request{};
        request.target_system = static_cast<uint8_t>(_hostVehicle->id());
        request.target_component = static_cast<uint8_t>(_camera->compID());
        // An index of -1 makes the camera look the parameter up by its id.
        request.param_index = -1;
        _copyParamId(request.param_id);
        const int gcsSystemId = _protocol->gcsSystemId();
        _hostVehicle->sendMessageOnPrimaryLinkThreadSafe(
            [&](uint8_t channel, mavlink_message_t& message) {
                mavlink_msg_param_ext_request_read_encode_chan(static_cast<uint8_t>(gcsSystemId),
                                                               MAVLinkProtocol::gcsComponentId, channel, &message,
                                                               &request);
            },
            "TavCameraParamIO");
    }
    _readTimer->start();
}

void TavCameraParamIO::_paramRequestTimeout()
{
    if (++_readTries > maxReadTries) {
        qCWarning(CameraIOLog) << "No response for param request:" << _setting->name();
        // Giving up settles the setting too, or one silent parameter would keep the camera from
        // completing. The flag makes sure _paramDone() runs once per setting, here or in
        // handleParamValue().
        if (!_settled) {
            _settled = true;
            _camera->_paramDone();
        }
        return;
    }
    qCDebug(CameraIOLog) << "Param request retry:" << _setting->name();
    paramRequest(false);
}

void TavCameraParamIO::handleParamValue(const mavlink_param_ext_value_t& value)
{
    const QVariant received = _valueFromMessage(value.param_value, value.param_type);
    if (!received.isValid()) {
        // The read stays armed, so its retries ask the camera again.
        qCWarning(CameraIOLog) << "Dropped a value that is not a finite number for" << _setting->name();
        return;
    }
    _readTimer->stop();
    // The camera control may turn the value down. The setting then keeps its own, but the read
    // still counts as answered.
    if (_camera->acceptIncomingValue(_setting, received)) {
        _setting->_containerSetRawValue(received);
        if (_refreshPending) {
            _camera->_applyRefreshedSetting(_setting);
        } else {
            _camera->applySettingChange(_setting);
        }
    }
    if (_refreshPending) {
        // Signalled by hand so that views show the stored value again even if it is unchanged or
        // the received one was turned down. The flag is cleared only afterwards, because
        // rawValueChanged runs _factChanged(), which must still see the refresh and return.
        emit _setting->rawValueChanged(_setting->rawValue());
        emit _setting->valueChanged(_setting->rawValue());
        _refreshPending = false;
    }
    if (!_settled) {
        _settled = true;
        _camera->_paramDone();
    }
    qCDebug(CameraIOLog) << QStringLiteral("handleParamValue() %1 %2").arg(_setting->name(), _setting->_variantToString(_setting->rawValue(), _setting->decimalPlaces()));
}
