/*
 * Sends the operator's Open Drone ID data over the vehicle's primary link while a transmitter is
 * alive, and turns the transmitter's reports into flags that signal their changes. The first
 * accepted arm status starts a repeating send timer, and each one restarts a single-shot watchdog
 * that stops the sending when it expires. Each tick reads the settings afresh and builds its
 * messages from them, so edits take effect on the next tick. SYSTEM goes first and also refreshes
 * the GPS flag; the other messages depend on checks made earlier, when an ID was edited or
 * accepted.
 */
#include "RemoteIDManager.h"

#include "Fact.h"
#include "MAVLinkProtocol.h"
#include "RemoteIDSettings.h"
#include "Tav.h"
#include "TavLoggingCategory.h"
#include "TavPositionManager.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"

#include <cmath>
#include <cstring>
#include <optional>

TAV_LOGGING_CATEGORY(RemoteIDManagerLog, "RemoteIDManagerLog")

namespace {

// The autopilot and the three Open Drone ID transmitter components.
bool isArmStatusSender(uint8_t componentId)
{
    return componentId == MAV_COMP_ID_AUTOPILOT1 || componentId == MAV_COMP_ID_ODID_TXRX_1 ||
           componentId == MAV_COMP_ID_ODID_TXRX_2 || componentId == MAV_COMP_ID_ODID_TXRX_3;
}

constexpr uint8_t regionFAA = 0;
constexpr uint8_t regionEU = 1;
constexpr uint8_t locationFixed = MAV_ODID_OPERATOR_LOCATION_TYPE_FIXED;
constexpr int selfIDFree = MAV_ODID_DESC_TYPE_TEXT;
constexpr int selfIDEmergency = MAV_ODID_DESC_TYPE_EMERGENCY;
constexpr int selfIDExtended = MAV_ODID_DESC_TYPE_EXTENDED_STATUS;
constexpr qint64 maxPositionAgeMs = 5000;
// Open Drone ID time stamps count from 2019-01-01 00:00:00 UTC.
constexpr qint64 odidEpochUnixSeconds = 1546300800;
// Scales degrees to the message's integers: 47.5 becomes 475000000. Even 180 degrees gives
// 1800000000, which fits in an int32_t.
constexpr double degE7 = 1.0e7;
// Open Drone ID's "unknown" for heights.
constexpr float unknownAreaHeight = -1000.0f;
constexpr uint16_t singleAircraft = 1;
// Compared with the whole text the device sends, so a different wording leaves the basic ID flag
// as it was.
const char* const missingBasicIdError = "missing basic_id message";

// The EU number: three letters of country, twelve of number, one checksum
// and, after a dash in the stored form, three secret characters.
constexpr int euLengthWithDash = 20;
// 3 + 12 + 1 + 3 = 19; the dash adds the twentieth character.
constexpr int euLengthWithoutDash = 19;
constexpr int euCountryLength = 3;
constexpr int euNumberStart = 3;
constexpr int euNumberLength = 12;
constexpr int euChecksumPosition = 15;
constexpr int euSecretLength = 3;
// With a dash at index 16 the secret part fills 17 to 19; without one it fills 16 to 18.
constexpr int euSecretStartWithDash = 17;
constexpr int euSecretStartWithoutDash = 16;
constexpr int euPublicLength = 16;
const QString luhn36Alphabet = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz");

// A setting that the message sends as one byte; none when the stored value
// does not fit.
std::optional<uint8_t> byteSetting(Fact* fact)
{
    bool ok = false;
    // Reading through double lets one range check serve facts of different types. A value that
    // does not convert gives none, as does one that does not fit.
    const double value = fact->rawValue().toDouble(&ok);
    return ok ? Tav::checkedIntegral<uint8_t>(value) : std::nullopt;
}

// Suits fields that must hold something. Where 0 would be misleading, the caller has to test
// byteSetting() first, as _checkGCSBasicID() does for the basic ID.
uint8_t byteOrZero(Fact* fact)
{
    return byteSetting(fact).value_or(0);
}

// The text in the local 8-bit encoding, cut to the field and zero-padded.
template<size_t Size>
void copyText(const QString& text, char (&field)[Size])
{
    const QByteArray bytes = text.toLocal8Bit();
    std::memset(field, 0, Size);
    // The limit counts bytes, not characters: 25 bytes of text for a 20-byte field leave the first
    // 20. A text that fills the field has no terminator, which these fixed-length fields allow.
    std::memcpy(field, bytes.constData(), std::min<size_t>(Size, static_cast<size_t>(bytes.size())));
}

// For fields that MAVLink declares as uint8_t, such as uas_id. The cast keeps the array's size, so
// the same limit applies.
template<size_t Size>
void copyText(const QString& text, uint8_t (&field)[Size])
{
    copyText(text, reinterpret_cast<char(&)[Size]>(field));
}

// Luhn mod 36: from the last character backwards, the indexes are weighted 2, 1, 2 and so on, and
// the two base-36 digits of each product are added up. For "z", 35 * 2 = 70 gives 1 + 34 = 35, and
// (36 - 35) % 36 = 1 selects '1'. For "a", 10 * 2 = 20 gives 20, and 16 selects 'g'. The alphabet
// is lower case, so an upper-case letter does not count as its lower-case twin.
QChar luhn36CheckCharacter(const QString& text)
{
    const int base = static_cast<int>(luhn36Alphabet.size());
    int factor = 2;
    int sum = 0;
    for (int i = static_cast<int>(text.size()) - 1; i >= 0; --i) {
        const int addend = factor * static_cast<int>(luhn36Alphabet.indexOf(text.at(i)));
        factor = factor == 2 ? 1 : 2;
        sum += addend / base + addend % base;
    }
    // A character outside the alphabet counts as -1; the remainder of a
    // negative sum still lands in the alphabet.
    return luhn36Alphabet.at((base - sum % base) % base);
}

} // namespace

RemoteIDManager::RemoteIDManager(Vehicle* vehicle, MAVLinkProtocol* mavlinkProtocol, RemoteIDSettings* settings,
                                 TavPositionManager* positionManager)
    : QObject(vehicle)
    , _vehicle(vehicle)
    , _mavlinkProtocol(mavlinkProtocol)
    , _settings(settings)
    , _positionManager(positionManager)
    , _targetSystem(vehicle->id())
{
    _odidTimeoutTimer.setSingleShot(true);
    // Single shot, so one silence is reported once. The timer first runs when an arm status
    // arrives, hence a vehicle without a transmitter does not time out.
    _odidTimeoutTimer.setInterval(odidTimeoutMs);
    connect(&_odidTimeoutTimer, &QTimer::timeout, this, &RemoteIDManager::_odidTimeout);
    _sendTimer.setInterval(sendIntervalMs);
    connect(&_sendTimer, &QTimer::timeout, this, &RemoteIDManager::_sendMessages);

    connect(_positionManager, &TavPositionManager::positionInfoUpdated, this,
            &RemoteIDManager::_updateLastGCSPositionInfo);
    // The verdict on the basic ID rests on these three facts together, so a change to one of them
    // has to renew it.
    for (Fact* fact : {_settings->basicID(), _settings->basicIDType(), _settings->basicIDUaType()}) {
        connect(fact, &Fact::rawValueChanged, this, &RemoteIDManager::_checkGCSBasicID);
    }
    // A stored EU number no longer holds its secret part and cannot be
    // tested again: its earlier test stands.
    if (_settings->operatorIDValid()->rawValue().toBool()) {
        _operatorIDGood = true;
        emit operatorIDGoodChanged();
    }
}

// Acts in two stages. Being heard at all proves that the transmitter is alive, whatever it
// reports; only then is the status itself decoded and turned into flags. A status that is neither
// good to arm nor a generic pre-arm failure therefore still keeps the sending going.
void RemoteIDManager::_handleArmStatus(const mavlink_message_t& message)
{
    if (message.sysid != _vehicle->id() || !isArmStatusSender(message.compid)) {
        return;
    }
    if (_targetSystem != message.sysid) {
        _targetSystem = message.sysid;
        qCDebug(RemoteIDManagerLog) << "Subscribing to ODID messages coming from system " << _targetSystem;
    }
    if (!_commsGood) {
        _commsGood = true;
        _sendTimer.start();
        // The facts signal only changes. Values loaded from storage and not edited since are
        // judged here, before the first tick needs the result.
        _checkGCSBasicID();
        emit commsGoodChanged();
        qCDebug(RemoteIDManagerLog) << "Receiving ODID_ARM_STATUS from RID device";
    }
    // Restarting a running timer begins its interval anew, so the timeout counts from the latest
    // arm status. This has to come before the early returns below, or a steady "good" would let
    // communication expire.
    _odidTimeoutTimer.start();

    mavlink_open_drone_id_arm_status_t armStatus;
    mavlink_msg_open_drone_id_arm_status_decode(&message, &armStatus);
    if (armStatus.status == MAV_ODID_ARM_STATUS_GOOD_TO_ARM) {
        // Nothing is left to update here: _basicIDGood is cleared only on the failure path, which
        // clears _armStatusGood first. While the arm status is good, the basic ID flag is
        // therefore good as well.
        if (_armStatusGood) {
            return;
        }
        // A device that is ready to arm has a basic ID, whether it came from this station or was
        // already stored in the device.
        if (!_basicIDGood) {
            _basicIDGood = true;
            emit basicIDGoodChanged();
        }
        _armStatusGood = true;
        emit armStatusGoodChanged();
        qCDebug(RemoteIDManagerLog) << "Arm status GOOD TO ARM.";
        return;
    }
    if (armStatus.status != MAV_ODID_ARM_STATUS_PRE_ARM_FAIL_GENERIC) {
        return;
    }
    // Cleared before any signal goes out, so that handlers of basicIDGoodChanged already see the
    // failed state.
    _armStatusGood = false;
    // The text fills its field without a terminator when it is 50 long.
    _armStatusError = QString::fromLocal8Bit(
        armStatus.error, static_cast<int>(qstrnlen(armStatus.error, sizeof(armStatus.error))));
    if (_armStatusError == QLatin1String(missingBasicIdError)) {
        _basicIDGood = false;
        qCDebug(RemoteIDManagerLog) << "Arm status error, basic_id is not set in RID device nor in GCS!";
        emit basicIDGoodChanged();
    }
    emit armStatusGoodChanged();
    emit armStatusErrorChanged();
    qCDebug(RemoteIDManagerLog) << "Arm status error:" << _armStatusError;
}

void RemoteIDManager::_odidTimeout()
{
    // With the flag down, the next accepted arm status takes the start-up branch of
    // _handleArmStatus() and resumes the sending.
    _commsGood = false;
    _sendTimer.stop();
    emit commsGoodChanged();
    qCDebug(RemoteIDManagerLog) << "We stopped receiving heartbeat from RID device.";
}

void RemoteIDManager::_sendMessages()
{
    // The timer keeps running while the feature is off, so switching it on needs no restart.
    if (!_settings->enable()->rawValue().toBool()) {
        return;
    }
    _sendSystem();
    if (_gcsBasicIDValid && _settings->sendBasicID()->rawValue().toBool()) {
        _sendBasicID();
    }
    // An emergency goes out even when the user has switched self ID off. _selfIDForced keeps the
    // message going after the emergency is cleared, so receivers also learn of the end.
    if (_settings->sendSelfID()->rawValue().toBool() || _emergencyDeclared || _selfIDForced) {
        _sendSelfID();
    }
    // An empty optional equals no value, so a region that does not fit a byte counts as neither EU
    // nor FAA.
    const bool euRegion = byteSetting(_settings->region()) == regionEU;
    // In the EU the operator ID is sent regardless of the user's switch, but in each region only
    // after setOperatorID(), or the constructor for a stored number, has accepted it.
    if ((_settings->sendOperatorID()->rawValue().toBool() || euRegion) && _operatorIDGood) {
        _sendOperatorID();
    }
}

// Packing waits until the link's channel is known, because MAVLink keeps sequence numbers per
// channel. The packers refer to the caller's local struct, so they must not be kept beyond the
// call.
void RemoteIDManager::_send(
    const std::function<void(uint8_t systemId, uint8_t channel, mavlink_message_t& message)>& pack)
{
    // Locking the weak pointer keeps the link alive while the message is handed over. Without a
    // primary link the message is dropped, and the next tick builds a new one.
    const SharedLinkInterfacePtr link = _vehicle->vehicleLinkManager()->primaryLink().lock();
    if (!link) {
        return;
    }
    const auto systemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    _vehicle->sendMessageOnLinkThreadSafe(
        link.get(), [&](uint8_t channel, mavlink_message_t& message) { pack(systemId, channel, message); });
}

void RemoteIDManager::_setGcsGPSGood(bool good, const char* lostReason)
{
    // Called once per tick, so only a change may signal and log; otherwise a lasting fault would
    // fill the log each second.
    if (good == _gcsGPSGood) {
        return;
    }
    _gcsGPSGood = good;
    emit gcsGPSGoodChanged();
    if (!good && lostReason != nullptr) {
        qCDebug(RemoteIDManagerLog) << lostReason;
    }
}

// Chooses between the fixed position from the settings and the station's own GPS, and sets
// _gcsGPSGood on the way. A true result does not mean that the position is usable: SYSTEM then
// goes out, but _sendSystem() fills in the operator's position only if the flag is good.
bool RemoteIDManager::_operatorPosition(QGeoCoordinate& position)
{
    if (byteSetting(_settings->locationType()) == locationFixed) {
        const double latitude = _settings->latitudeFixed()->rawValue().toDouble();
        const double longitude = _settings->longitudeFixed()->rawValue().toDouble();
        const double altitude = _settings->altitudeFixed()->rawValue().toDouble();
        // NaN and infinity are tested explicitly, and the limits themselves are valid: latitude 90
        // passes, 90.1 does not.
        if (std::isfinite(latitude) && std::isfinite(longitude) && std::isfinite(altitude) &&
            std::abs(latitude) <= 90.0 && std::abs(longitude) <= 180.0) {
            position = QGeoCoordinate(latitude, longitude, altitude);
            _setGcsGPSGood(true, nullptr);
        } else {
            position = QGeoCoordinate(0, 0, 0);
            _setGcsGPSGood(false, "The provided coordinates for FIXED position are invalid.");
        }
        return true;
    }

    position = _positionManager->gcsPosition();
    const QGeoPositionInfo info = _positionManager->positionInfo();
    if (!info.isValid()) {
        _gcsGPSGood = false;
        emit gcsGPSGoodChanged();
        qCDebug(RemoteIDManagerLog) << "GCS GPS data is not valid.";
        return true;
    }
    // Missing altitude is NaN, which is not 0 or more either.
    if (byteSetting(_settings->region()) == regionFAA && !(position.altitude() >= 0.0)) {
        _setGcsGPSGood(false, "GCS GPS data error (no altitude): Altitude data is mandatory for GCS GPS data in "
                              "FAA regions.");
        return false;
    }
    // No valid update yet means not fresh. A fix 5000 ms old still passes, one of 5001 ms does
    // not.
    const bool fresh = _lastGcsPositionTime.isValid() &&
                       _lastGcsPositionTime.msecsTo(_clock()) <= maxPositionAgeMs;
    _setGcsGPSGood(fresh, "GCS GPS data is older than 5 seconds");
    return true;
}

void RemoteIDManager::_sendSystem()
{
    QGeoCoordinate position;
    if (!_operatorPosition(position)) {
        return;
    }
    // Value initialization zeroes the struct, so the operator's position stays 0 when the GPS flag
    // is bad, while the rest of the message is still sent.
    mavlink_open_drone_id_system_t system{};
    system.target_system = static_cast<uint8_t>(_targetSystem);
    // The autopilot passes the messages on to its transmitter.
    system.target_component = MAV_COMP_ID_ALL;
    system.operator_location_type = byteOrZero(_settings->locationType());
    system.classification_type = byteOrZero(_settings->classificationType());
    // Read after _operatorPosition(), which has just set the flag for this very position.
    if (_gcsGPSGood) {
        system.operator_latitude =
            Tav::checkedIntegral<int32_t>(std::trunc(position.latitude() * degE7)).value_or(0);
        system.operator_longitude =
            Tav::checkedIntegral<int32_t>(std::trunc(position.longitude() * degE7)).value_or(0);
        // A position without altitude gives the field's own "unknown".
        system.operator_altitude_geo =
            std::isfinite(position.altitude()) ? static_cast<float>(position.altitude()) : unknownAreaHeight;
    }
    system.area_count = singleAircraft;
    system.area_radius = 0;
    system.area_ceiling = unknownAreaHeight;
    system.area_floor = unknownAreaHeight;
    system.category_eu = byteOrZero(_settings->categoryEU());
    system.class_eu = byteOrZero(_settings->classEU());
    // Seconds since the Open Drone ID epoch: a clock at Unix time 1546300860 gives 60. The
    // subtraction is done in 64 bits, and a result that does not fit the field is sent as 0.
    system.timestamp = Tav::checkedIntegral<uint32_t>(
                           static_cast<double>(_clock().toSecsSinceEpoch() - odidEpochUnixSeconds))
                           .value_or(0);
    _send([&system](uint8_t systemId, uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_open_drone_id_system_encode_chan(systemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                    &system);
    });
}

void RemoteIDManager::_sendBasicID()
{
    // byteOrZero() does not hide a bad type here, because _sendMessages() calls this only while
    // _gcsBasicIDValid holds.
    mavlink_open_drone_id_basic_id_t basicID{};
    basicID.target_system = static_cast<uint8_t>(_targetSystem);
    basicID.target_component = MAV_COMP_ID_ALL;
    basicID.id_type = byteOrZero(_settings->basicIDType());
    basicID.ua_type = byteOrZero(_settings->basicIDUaType());
    copyText(_settings->basicID()->rawValue().toString(), basicID.uas_id);
    _send([&basicID](uint8_t systemId, uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_open_drone_id_basic_id_encode_chan(systemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                      &basicID);
    });
}

QString RemoteIDManager::_selfIDText() const
{
    // A declared emergency overrides the chosen type. _sendSelfID() makes the same choice for
    // description_type, so text and type must be changed together.
    if (_emergencyDeclared) {
        return _settings->selfIDEmergency()->rawValue().toString();
    }
    switch (byteSetting(_settings->selfIDType()).value_or(selfIDEmergency)) {
    case selfIDFree:
        return _settings->selfIDFree()->rawValue().toString();
    case selfIDExtended:
        return _settings->selfIDExtended()->rawValue().toString();
    default:
        return _settings->selfIDEmergency()->rawValue().toString();
    }
}

void RemoteIDManager::_sendSelfID()
{
    mavlink_open_drone_id_self_id_t selfID{};
    selfID.target_system = static_cast<uint8_t>(_targetSystem);
    selfID.target_component = MAV_COMP_ID_ALL;
    selfID.description_type =
        _emergencyDeclared ? uint8_t(MAV_ODID_DESC_TYPE_EMERGENCY) : byteOrZero(_settings->selfIDType());
    copyText(_selfIDText(), selfID.description);
    _send([&selfID](uint8_t systemId, uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_open_drone_id_self_id_encode_chan(systemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                     &selfID);
    });
}

void RemoteIDManager::_sendOperatorID()
{
    mavlink_open_drone_id_operator_id_t operatorID{};
    operatorID.target_system = static_cast<uint8_t>(_targetSystem);
    operatorID.target_component = MAV_COMP_ID_ALL;
    operatorID.operator_id_type = byteOrZero(_settings->operatorIDType());
    copyText(_settings->operatorID()->rawValue().toString(), operatorID.operator_id);
    _send([&operatorID](uint8_t systemId, uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_open_drone_id_operator_id_encode_chan(systemId, MAVLinkProtocol::gcsComponentId, channel,
                                                         &message, &operatorID);
    });
}

void RemoteIDManager::_updateLastGCSPositionInfo(const QGeoPositionInfo& update)
{
    if (update.isValid()) {
        // The time of the fix itself, not of its arrival, so a late delivery counts as old.
        // Invalid updates leave the former time in place, and its age keeps growing until
        // _operatorPosition() calls it stale.
        _lastGcsPositionTime = update.timestamp().toUTC();
    }
}

void RemoteIDManager::_checkGCSBasicID()
{
    _gcsBasicIDValid = !_settings->basicID()->rawValue().toString().isEmpty() &&
                       byteSetting(_settings->basicIDType()).has_value() &&
                       byteSetting(_settings->basicIDUaType()).has_value();
}

void RemoteIDManager::checkOperatorID(const QString& operatorID)
{
    // After acceptance the stored EU number has only 16 characters and would fail the length test.
    // Text equal to the stored one therefore keeps its earlier verdict, which also means that new
    // text has to be checked before it is stored.
    if (operatorID == _settings->operatorID()->rawValue().toString()) {
        return;
    }
    _settings->operatorIDValid()->setRawValue(_isEUOperatorIDValid(operatorID));
}

void RemoteIDManager::setOperatorID()
{
    // An EU number relies on the verdict left by checkOperatorID(), since the shortened form
    // cannot be tested. Elsewhere any text that is not empty will do, provided its type fits the
    // byte that is sent.
    if (byteSetting(_settings->region()) == regionEU) {
        _operatorIDGood = _settings->operatorIDValid()->rawValue().toBool();
        if (_operatorIDGood) {
            // Drops the dash and the secret part, which are never sent.
            Fact* operatorID = _settings->operatorID();
            operatorID->setRawValue(operatorID->rawValue().toString().left(euPublicLength));
        }
    } else {
        _operatorIDGood = !_settings->operatorID()->rawValue().toString().isEmpty() &&
                          byteSetting(_settings->operatorIDType()).has_value();
    }
    emit operatorIDGoodChanged();
}

void RemoteIDManager::setEmergency(bool declare)
{
    _emergencyDeclared = declare;
    emit emergencyDeclaredChanged();
    // From now on the operator's declaration, or its clearance, goes out.
    _selfIDForced = true;
    qCDebug(RemoteIDManagerLog) << (declare ? "Emergency declared." : "Emergency cleared.");
}

// Tests length, country code and checksum in that order. The length test comes first because the
// fixed positions read below exist only in a text of 19 or 20 characters.
bool RemoteIDManager::_isEUOperatorIDValid(const QString& operatorID)
{
    const bool hasDash = operatorID.contains(QLatin1Char('-'));
    const int length = static_cast<int>(operatorID.size());
    if (!((length == euLengthWithDash && hasDash) || (length == euLengthWithoutDash && !hasDash))) {
        qCDebug(RemoteIDManagerLog) << "OperatorID not long enough";
        return false;
    }
    for (int i = 0; i < euCountryLength; ++i) {
        const QChar character = operatorID.at(i);
        if (!character.isLetter() || !character.isUpper()) {
            qCDebug(RemoteIDManagerLog) << "OperatorID country code not uppercase";
            return false;
        }
    }
    const QString number = operatorID.mid(euNumberStart, euNumberLength);
    const QChar checksum = operatorID.at(euChecksumPosition);
    const QString secret =
        operatorID.mid(hasDash ? euSecretStartWithDash : euSecretStartWithoutDash, euSecretLength);
    // The checksum covers the twelve characters of the number and the three secret ones, 15 in
    // all; country code and dash stay out. The comparison is case-sensitive, so an upper-case
    // checksum letter does not match.
    const bool valid = luhn36CheckCharacter(number + secret) == checksum;
    qCDebug(RemoteIDManagerLog) << "Operator ID checksum " << (valid ? "valid" : "invalid");
    return valid;
}
