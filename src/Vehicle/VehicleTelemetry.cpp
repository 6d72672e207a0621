/*
 * Decodes the vehicle's telemetry messages into facts and members, converting units on the way,
 * and signals what changed. Several handlers lean on values that others stored: setpoints are
 * derived from the last speed and altitude, and the time to home from the last distance. The armed
 * state has two entrances: the ordinary one also starts or ends a flight with its trail, timers
 * and trigger points, while high-latency reports set only the state. Timers configured at the
 * start end an orbit that is no longer reported and keep the flight time running.
 */
#include "Vehicle.h"

#include "AudioOutput.h"
#include "FirmwarePlugin.h"
#include "MAVLinkProtocol.h"
#include "MissionManager.h"
#include "TavMAVLink.h"
#include "TavQGeoCoordinate.h"
#include "TavToolbox.h"
#include "Tav.h"
#include "TrajectoryPoints.h"

#include <QQmlEngine>

#include <cmath>
#include <limits>

namespace {

constexpr float rateDegreesPerRadian = 57.29578f;
constexpr double headingFullCircleDegrees = 360.0;
// Speeds arrive in fifths of a metre per second, so a raw 60 is 12 m/s.
constexpr double highLatency2SpeedScale = 5.0;
// The climb rate arrives in tenths of a metre per second, so a raw -15 is -1.5 m/s.
constexpr double highLatency2ClimbRateScale = 10.0;
// The heading is sent in steps of two degrees to fit into a byte: a raw 135 is 270 degrees.
constexpr int highLatency2HeadingScale = 2;
// A rotation has norm 1 and an offset that is not sent has norm 0; a limit halfway between them
// tolerates rounding on either side.
constexpr float minimumReprOffsetNorm = 0.5f;
constexpr int orbitTelemetryTimeoutMsecs = 3000;
constexpr int flightTimeUpdateMsecs = 1000;
constexpr double msecsPerSecond = 1000.0;
constexpr int rcChannelCount = 18;

// SiK radios report RSSI in their own units under the system id '3' and
// component id 'D'; everything else reports dBm as a signed byte.
constexpr uint8_t sikRadioSystemId = '3';
constexpr uint8_t sikRadioComponentId = 'D';
constexpr double sikRssiScale = 1.9;
constexpr double sikRssiOffset = 127.0;
constexpr int minimumRssiDbm = -120;
constexpr int maximumRssiDbm = 0;

const QString armingRequireParameter = QStringLiteral("ARMING_REQUIRE");
const QString subFrameConfigParameter = QStringLiteral("FRAME_CONFIG");

struct Quaternion {
    float w, x, y, z;
};

struct Vector3 {
    float x, y, z;
};

// The product is not commutative: swapping a and b gives a different rotation.
Quaternion hamiltonProduct(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Vector3 cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Rotates v by the quaternion: v + 2w(u x v) + 2u x (u x v), u the vector part.
Vector3 rotate(const Vector3& v, const Quaternion& q)
{
    // The formula holds for a quaternion of norm 1; another norm would distort the length of v.
    // For a quarter turn about z, w and z are 0.7071: v = (1, 0, 0) gives c = (0, 0.7071, 0), t =
    // (0, 1.4142, 0) and ut = (-1, 0, 0), so the result is (0, 1, 0).
    const Vector3 u{q.x, q.y, q.z};
    const Vector3 c = cross(u, v);
    const Vector3 t{2.0f * c.x, 2.0f * c.y, 2.0f * c.z};
    const Vector3 ut = cross(u, t);
    return {v.x + q.w * t.x + ut.x, v.y + q.w * t.y + ut.y, v.z + q.w * t.z + ut.z};
}

float norm(const Quaternion& q)
{
    return std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
}

// Shows a speed that the vehicle does not know as zero instead of handing NaN to the facts.
double zeroIfNaN(float value)
{
    return std::isnan(value) ? 0.0 : value;
}

int sikRssiToDbm(uint8_t value)
{
    // A raw 190 gives 100 - 127 = -27 dBm. The ends are clamped: a raw 0 gives -127 and becomes
    // -120, a raw 255 gives about 7 and becomes 0.
    const int dbm = static_cast<int>(std::lround(value / sikRssiScale - sikRssiOffset));
    return qBound(minimumRssiDbm, dbm, maximumRssiDbm);
}

// Stores a value; true when it changed, so the caller emits.
template <typename T>
bool store(T& member, T value)
{
    // Both arguments must have the very same type for the template to resolve, which is why
    // callers cast message fields to the member's type.
    if (member == value) {
        return false;
    }
    member = value;
    return true;
}

// HIGH_LATENCY2 reports failures; a failed sensor is taken as present and
// enabled, the way SYS_STATUS would report it.
uint32_t highLatency2FailureSensorBits(uint16_t failureFlags)
{
    static const struct {
        uint16_t failureFlag;
        uint32_t sensorBit;
    } failureSensors[] = {
        {HL_FAILURE_FLAG_GPS, MAV_SYS_STATUS_SENSOR_GPS},
        {HL_FAILURE_FLAG_DIFFERENTIAL_PRESSURE, MAV_SYS_STATUS_SENSOR_DIFFERENTIAL_PRESSURE},
        {HL_FAILURE_FLAG_ABSOLUTE_PRESSURE, MAV_SYS_STATUS_SENSOR_ABSOLUTE_PRESSURE},
        {HL_FAILURE_FLAG_3D_ACCEL, MAV_SYS_STATUS_SENSOR_3D_ACCEL},
        {HL_FAILURE_FLAG_3D_GYRO, MAV_SYS_STATUS_SENSOR_3D_GYRO},
        {HL_FAILURE_FLAG_3D_MAG, MAV_SYS_STATUS_SENSOR_3D_MAG},
    };
    uint32_t sensorBits = 0;
    // Each failure adds its bit, so several failures combine into one mask; a flag that is not in
    // the table is ignored.
    for (const auto& failureSensor : failureSensors) {
        if (failureFlags & failureSensor.failureFlag) {
            sensorBits |= failureSensor.sensorBit;
        }
    }
    return sensorBits;
}

QString batteryWarningText(uint8_t chargeState)
{
    // An empty text tells the caller that the state needs no announcement. The %1 is left in place
    // for the caller to fill with the battery's label.
    switch (chargeState) {
    case MAV_BATTERY_CHARGE_STATE_LOW:
        return Vehicle::tr("battery %1 level low");
    case MAV_BATTERY_CHARGE_STATE_CRITICAL:
        return Vehicle::tr("battery %1 level is critical");
    case MAV_BATTERY_CHARGE_STATE_EMERGENCY:
        return Vehicle::tr("battery %1 level emergency");
    case MAV_BATTERY_CHARGE_STATE_FAILED:
        return Vehicle::tr("battery %1 failed");
    case MAV_BATTERY_CHARGE_STATE_UNHEALTHY:
        return Vehicle::tr("battery %1 unhealthy");
    default:
        return QString();
    }
}

int subMotorCount(int frameConfig)
{
    // Several configurations share a motor count. One that is not listed gives -1, the same answer
    // that motorCount() gives for an unknown vehicle type.
    switch (frameConfig) {
    case 0:
    case 1:
        return 6;
    case 2:
    case 3:
        return 8;
    case 4:
        return 3;
    case 5:
        return 4;
    case 6:
        return 5;
    case 7:
        return 8;
    default:
        return -1;
    }
}

} // namespace

void Vehicle::_initTelemetry()
{
    // Created before the connections, which need it as their receiver.
    _trajectoryPoints = new TrajectoryPoints(this, this);
    // A new plan on the vehicle starts a new trail.
    connect(_missionManager, &MissionManager::sendComplete, _trajectoryPoints, &TrajectoryPoints::clear);
    connect(_missionManager, &MissionManager::newMissionItemsAvailable, _trajectoryPoints, &TrajectoryPoints::clear);

    // Single shot, so that it runs out only when no status has restarted it for the whole
    // interval.
    _orbitTelemetryTimer.setSingleShot(true);
    _orbitTelemetryTimer.setInterval(orbitTelemetryTimeoutMsecs);
    connect(&_orbitTelemetryTimer, &QTimer::timeout, this, &Vehicle::_orbitTelemetryTimeout);

    // Only configured here; _updateArmed() starts and stops it.
    _flightTimeUpdater.setInterval(flightTimeUpdateMsecs);
    connect(&_flightTimeUpdater, &QTimer::timeout, this, &Vehicle::_updateFlightTime);
}

void Vehicle::_handleVfrHud(const mavlink_message_t& message)
{
    mavlink_vfr_hud_t vfrHud;
    mavlink_msg_vfr_hud_decode(&message, &vfrHud);

    _airSpeedFact.setRawValue(zeroIfNaN(vfrHud.airspeed));
    _groundSpeedFact.setRawValue(zeroIfNaN(vfrHud.groundspeed));
    _climbRateFact.setRawValue(zeroIfNaN(vfrHud.climb));
    // The field is unsigned in the message; the cast brings back a negative throttle, so 65526
    // reads as -10.
    _throttlePctFact.setRawValue(static_cast<int16_t>(vfrHud.throttle));

    // Tuning watches altitude changes, so it starts from zero.
    if (std::isnan(_altitudeTuningOffset)) {
        // NaN stands for an offset not yet taken. A first altitude of 120 becomes the offset and
        // gives 0; a later 125 gives 5.
        _altitudeTuningOffset = vfrHud.alt;
    }
    _altitudeTuningFact.setRawValue(vfrHud.alt - _altitudeTuningOffset);

    const double distanceToHome = _distanceToHomeFact.rawValue().toDouble();
    // With either value unknown the last estimate stays as it is. Otherwise 300 m at 12 m/s gives
    // 25 s.
    if (!std::isnan(vfrHud.groundspeed) && !std::isnan(distanceToHome)) {
        _timeToHomeFact.setRawValue(distanceToHome / vfrHud.groundspeed);
    }
}

void Vehicle::_handleNavControllerOutput(const mavlink_message_t& message)
{
    mavlink_nav_controller_output_t navController;
    mavlink_msg_nav_controller_output_decode(&message, &navController);

    // The message carries errors instead of setpoints, so a setpoint is the current value less its
    // error: an altitude of 5 with an error of -2 gives 7. The current values are those last
    // stored by _handleVfrHud(), so the result is only as fresh as they are. The altitude setpoint
    // shares the tuning altitude's zero point and can be plotted against it.
    _altitudeTuningSetpointFact.setRawValue(_altitudeTuningFact.rawValue().toDouble() - navController.alt_error);
    _xTrackErrorFact.setRawValue(navController.xtrack_error);
    _airSpeedSetpointFact.setRawValue(_airSpeedFact.rawValue().toDouble() - navController.aspd_error);
    _distanceToNextWPFact.setRawValue(navController.wp_dist);
}

// The heading shows whole degrees from 0 to 359.
void Vehicle::_updateAttitude(double roll, double pitch, double yaw)
{
    _rollFact.setRawValue(Tav::wrapAngleToPi(roll) * Tav::degreesPerRadian);
    _pitchFact.setRawValue(Tav::wrapAngleToPi(pitch) * Tav::degreesPerRadian);
    // Wrapping gives a range around zero, so western headings come out negative and need a full
    // turn added: -90 becomes 270.
    double heading = Tav::wrapAngleToPi(yaw) * Tav::degreesPerRadian;
    if (heading < 0) {
        heading += headingFullCircleDegrees;
    }
    // Cut off instead of rounded: 359.7 stays at 359, where rounding would show 360.
    _headingFact.setRawValue(std::trunc(heading));
}

// The representation offset turns the attitude of the estimator's frame into
// that of the vehicle's body (tailsitters fly with a rotated frame); an
// all-zero offset means none is sent.
void Vehicle::_handleAttitudeQuaternion(const mavlink_message_t& message)
{
    // Other components, such as a gimbal, may send their own attitude; taking it would make the
    // display jump between two sources.
    if (message.sysid != _id || message.compid != _trackedComponentId) {
        return;
    }
    _attitudeQuaternionAvailable = true;

    mavlink_attitude_quaternion_t attitude;
    mavlink_msg_attitude_quaternion_decode(&message, &attitude);

    // MAVLink puts the scalar part first, so q1 is w.
    Quaternion q{attitude.q1, attitude.q2, attitude.q3, attitude.q4};
    Vector3 rates{attitude.rollspeed, attitude.pitchspeed, attitude.yawspeed};
    const Quaternion offset{attitude.repr_offset_q[0], attitude.repr_offset_q[1], attitude.repr_offset_q[2],
                            attitude.repr_offset_q[3]};
    // Attitude and rates are turned together; changing just one would leave the rates about axes
    // that no longer match the shown roll, pitch and yaw.
    if (norm(offset) >= minimumReprOffsetNorm) {
        q = hamiltonProduct(q, offset);
        rates = rotate(rates, offset);
    }

    // The converter expects the scalar part first, the same order as in the message.
    const float quaternion[4] = {q.w, q.x, q.y, q.z};
    float roll = 0.0f;
    float pitch = 0.0f;
    float yaw = 0.0f;
    mavlink_quaternion_to_euler(quaternion, &roll, &pitch, &yaw);
    _updateAttitude(roll, pitch, yaw);

    // The rates arrive in radians per second, and _updateAttitude() converts angles only.
    _rollRateFact.setRawValue(rates.x * rateDegreesPerRadian);
    _pitchRateFact.setRawValue(rates.y * rateDegreesPerRadian);
    _yawRateFact.setRawValue(rates.z * rateDegreesPerRadian);
}

// HIGH_LATENCY sends its speeds in whole metres per second and its heading
// in centidegrees. Its custom_mode is the firmware's full 32-bit mode, not
// the 16-bit form of HIGH_LATENCY2, and its base_mode tells the armed state.
void Vehicle::_handleHighLatency(const mavlink_message_t& message)
{
    mavlink_high_latency_t highLatency;
    mavlink_msg_high_latency_decode(&message, &highLatency);

    // Latitude and longitude are integers in units of 1e-7 degrees: 500000000 is 50 degrees. The
    // altitude is already in metres.
    _applyHighLatencyState(highLatency.custom_mode, highLatency.base_mode & MAV_MODE_FLAG_SAFETY_ARMED,
                           QGeoCoordinate(highLatency.latitude / Tav::degreesE7, highLatency.longitude / Tav::degreesE7,
                                          highLatency.altitude_amsl));

    _airSpeedFact.setRawValue(highLatency.airspeed);
    _groundSpeedFact.setRawValue(highLatency.groundspeed);
    _climbRateFact.setRawValue(highLatency.climb_rate);
    _headingFact.setRawValue(highLatency.heading / Tav::centidegreesPerDegree);
    // NaN marks the relative altitude as unknown; otherwise an older reading would stand beside
    // the new position.
    _altitudeRelativeFact.setRawValue(std::numeric_limits<double>::quiet_NaN());
    _altitudeAMSLFact.setRawValue(highLatency.altitude_amsl);
}

// HIGH_LATENCY2 has no armed state; a vehicle that reports over a
// high-latency link is taken to be flying.
void Vehicle::_handleHighLatency2(const mavlink_message_t& message)
{
    mavlink_high_latency2_t highLatency2;
    mavlink_msg_high_latency2_decode(&message, &highLatency2);

    // The message has room for only 16 bits of the mode, so the firmware plugin, which knows its
    // layout, rebuilds the full form that _customMode holds.
    _applyHighLatencyState(_firmwarePlugin->highLatencyCustomModeTo32Bits(highLatency2.custom_mode), true,
                           QGeoCoordinate(highLatency2.latitude / Tav::degreesE7,
                                          highLatency2.longitude / Tav::degreesE7, highLatency2.altitude));

    // The scales are floating point on purpose: dividing by an integer would drop the fraction,
    // making a raw 63 into 12 instead of 12.6.
    _airSpeedFact.setRawValue(highLatency2.airspeed / highLatency2SpeedScale);
    _groundSpeedFact.setRawValue(highLatency2.groundspeed / highLatency2SpeedScale);
    _climbRateFact.setRawValue(highLatency2.climb_rate / highLatency2ClimbRateScale);
    _headingFact.setRawValue(highLatency2.heading * highLatency2HeadingScale);
    _altitudeRelativeFact.setRawValue(std::numeric_limits<double>::quiet_NaN());
    _altitudeAMSLFact.setRawValue(highLatency2.altitude);

    const uint32_t failedSensors = highLatency2FailureSensorBits(highLatency2.failure_flags);
    if (failedSensors != _sensorsEnabledBits) {
        _sensorsEnabledBits = failedSensors;
        _sensorsPresentBits = failedSensors;
        _sensorsUnhealthyBits = 0;
    }
}

// The armed state of a high-latency report is set without the arming side
// effects: the report says nothing about when the flight began.
void Vehicle::_applyHighLatencyState(uint32_t customMode, bool armed, const QGeoCoordinate& coordinate)
{
    // Must be read before the members are overwritten. With both modes still zero no mode is
    // known, so the old name is taken as empty and the first report's mode is signalled.
    const QString previousFlightMode = (_baseMode == 0 && _customMode == 0) ? QString() : flightMode();
    // The flag also keeps _baseMode from being zero, so the next report compares against a real
    // mode name.
    _baseMode = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED;
    _customMode = customMode;
    const QString currentFlightMode = flightMode();
    if (currentFlightMode != previousFlightMode) {
        emit flightModeChanged(currentFlightMode);
    }

    _storeArmed(armed);

    _coordinate = coordinate;
    emit coordinateChanged(_coordinate);
}

void Vehicle::_handleExtendedSysState(const mavlink_message_t& message)
{
    mavlink_extended_sys_state_t extendedState;
    mavlink_msg_extended_sys_state_decode(&message, &extendedState);

    // Starting from the current state means that an undefined landed state changes nothing.
    bool flying = _flying;
    bool landing = _landing;
    switch (extendedState.landed_state) {
    case MAV_LANDED_STATE_ON_GROUND:
        flying = false;
        landing = false;
        break;
    // Taking off already counts as flying, and landing still does: flying turns false only on the
    // ground.
    case MAV_LANDED_STATE_IN_AIR:
    case MAV_LANDED_STATE_TAKEOFF:
        flying = true;
        landing = false;
        break;
    case MAV_LANDED_STATE_LANDING:
        flying = true;
        landing = true;
        break;
    default:
        break;
    }
    if (store(_flying, flying)) {
        emit flyingChanged(_flying);
    }
    // A disarmed vehicle is not landing, whatever its estimator says.
    if (_armed && store(_landing, landing)) {
        emit landingChanged(_landing);
    }

    // For other vehicle classes store() is not reached, so their vtol_state has no effect.
    if (TavMAVLink::vehicleClass(_vehicleType) == TavMAVLink::VehicleClassVTOL &&
        store(_vtolInFwdFlight, extendedState.vtol_state == MAV_VTOL_STATE_FW)) {
        emit vtolInFwdFlightChanged(_vtolInFwdFlight);
    }
}

// A battery is announced only when it gets worse than announced before;
// its first report sets the baseline silently.
void Vehicle::_handleBatteryStatus(const mavlink_message_t& message)
{
    mavlink_battery_status_t batteryStatus;
    mavlink_msg_battery_status_decode(&message, &batteryStatus);

    auto announced = _lowestBatteryChargeStateAnnounced.find(batteryStatus.id);
    if (announced == _lowestBatteryChargeStateAnnounced.end()) {
        // The first state is stored as if already announced, so the comparison below finds it no
        // worse and stays silent.
        announced = _lowestBatteryChargeStateAnnounced.insert(batteryStatus.id, batteryStatus.charge_state);
    }
    // Going back to OK resets the baseline. In the sequence low, low, critical, low, OK, low after
    // a silent OK, the first low, the critical and the last low are announced; the rest are not.
    if (batteryStatus.charge_state == MAV_BATTERY_CHARGE_STATE_OK) {
        *announced = MAV_BATTERY_CHARGE_STATE_OK;
        return;
    }
    const QString warning = batteryWarningText(batteryStatus.charge_state);
    // The comparison relies on MAVLink numbering worse charge states higher. States without a text
    // return before the baseline is touched, so an undefined or charging state does not raise it.
    if (warning.isEmpty() || *announced >= batteryStatus.charge_state) {
        return;
    }
    *announced = batteryStatus.charge_state;

    // The number is spoken only when there are at least two batteries to tell apart.
    const QString batteryLabel = _batteries.count() >= 2 ? QString::number(batteryStatus.id) : QString();
    AudioOutput* audioOutput = _toolbox->audioOutput();
    audioOutput->say(tr("warning").toLower());
    // The label goes into the warning first. The finished text then enters the outer pattern
    // together with the vehicle's name in one call, which replaces both places at once and does
    // not search the inserted text for further markers.
    audioOutput->say(QStringLiteral("%1 %2 ").arg(_vehicleIdSpeech(), warning.arg(batteryLabel)).toLower());
}

void Vehicle::_setHomePosition(const QGeoCoordinate& homePosition)
{
    // (0, 0) is what a vehicle, or a relay before it, tells while it knows
    // no home: no home, which neither the map nor a plan may take for one.
    const bool none = homePosition.latitude() == 0 && homePosition.longitude() == 0;
    // Qt regards (0, 0) as a valid coordinate, hence the separate test. An unchanged position is
    // dropped too, so repeated reports raise no signal.
    if (!homePosition.isValid() || none || homePosition == _homePosition) {
        return;
    }
    _homePosition = homePosition;
    qCDebug(VehicleLog) << "new home location set at coordinate: " << _homePosition;
    emit homePositionChanged(_homePosition);
}

void Vehicle::_handleRadioStatus(const mavlink_message_t& message)
{
    mavlink_radio_status_t radioStatus;
    mavlink_msg_radio_status_decode(&message, &radioStatus);

    const bool sikRadio = message.sysid == sikRadioSystemId && message.compid == sikRadioComponentId;
    // Outside SiK radios the byte is a signed dBm value: a raw 200 is -56.
    const int localRssi = sikRadio ? sikRssiToDbm(radioStatus.rssi) : static_cast<int8_t>(radioStatus.rssi);
    const int remoteRssi = sikRadio ? sikRssiToDbm(radioStatus.remrssi) : static_cast<int8_t>(radioStatus.remrssi);

    if (store(_telemetryLRSSI, localRssi)) {
        emit telemetryLRSSIChanged(_telemetryLRSSI);
    }
    if (store(_telemetryRRSSI, remoteRssi)) {
        emit telemetryRRSSIChanged(_telemetryRRSSI);
    }
    // The comparison with the stored value keeps a radio that reports steadily from raising
    // signals for values that did not change.
    if (store(_telemetryRXErrors, unsigned(radioStatus.rxerrors))) {
        emit telemetryRXErrorsChanged(_telemetryRXErrors);
    }
    if (store(_telemetryFixed, unsigned(radioStatus.fixed))) {
        emit telemetryFixedChanged(_telemetryFixed);
    }
    if (store(_telemetryTXBuffer, unsigned(radioStatus.txbuf))) {
        emit telemetryTXBufferChanged(_telemetryTXBuffer);
    }
    if (store(_telemetryLNoise, int(static_cast<int8_t>(radioStatus.noise)))) {
        emit telemetryLNoiseChanged(_telemetryLNoise);
    }
    if (store(_telemetryRNoise, int(static_cast<int8_t>(radioStatus.remnoise)))) {
        emit telemetryRNoiseChanged(_telemetryRNoise);
    }
}

void Vehicle::_handleRCChannels(const mavlink_message_t& message)
{
    mavlink_rc_channels_t channels;
    mavlink_msg_rc_channels_decode(&message, &channels);

    // The message has a separate field for each channel; gathering them in an array lets one loop
    // treat them alike.
    const uint16_t rawValues[rcChannelCount] = {
        channels.chan1_raw,  channels.chan2_raw,  channels.chan3_raw,  channels.chan4_raw,  channels.chan5_raw,
        channels.chan6_raw,  channels.chan7_raw,  channels.chan8_raw,  channels.chan9_raw,  channels.chan10_raw,
        channels.chan11_raw, channels.chan12_raw, channels.chan13_raw, channels.chan14_raw, channels.chan15_raw,
        channels.chan16_raw, channels.chan17_raw, channels.chan18_raw};
    QVector<int> pwmValues(rcChannelCount);
    for (int channel = 0; channel < rcChannelCount; ++channel) {
        // The list keeps its full length whatever the vehicle sends, with -1 for a channel without
        // a value. With a chancount of 8, the entries at index 8 to 17 are -1, as is an earlier
        // one that holds UINT16_MAX.
        const bool received = channel < channels.chancount && rawValues[channel] != UINT16_MAX;
        pwmValues[channel] = received ? rawValues[channel] : -1;
    }
    emit remoteControlRSSIChanged(channels.rssi);
    emit rcChannelsChanged(channels.chancount, pwmValues);
}

// Only ping requests (no target) are answered, on the link they came on.
void Vehicle::_handlePing(LinkInterface* link, const mavlink_message_t& message)
{
    if (_vehicleLinkManager->primaryLink().expired()) {
        qCDebug(VehicleLog) << "_handlePing: primary link gone!";
        return;
    }
    mavlink_ping_t ping;
    mavlink_msg_ping_decode(&message, &ping);
    // A ping with a target is itself a reply. Answering it could make two stations reply to each
    // other without end.
    if (ping.target_system != 0 || ping.target_component != 0) {
        return;
    }
    // Packed on the channel of the link it goes out on, not the primary
    // link's: another channel's sequence numbers would show as losses.
    const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    sendMessageOnLinkThreadSafe(link, [&](uint8_t channel, mavlink_message_t& reply) {
        // The time and sequence number go back unchanged, so the sender can match the reply and
        // measure the round trip. The sender's ids as the target mark this message as a reply.
        mavlink_msg_ping_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &reply, ping.time_usec,
                                   ping.seq, message.sysid, message.compid);
    });
}

void Vehicle::_handleCameraFeedback(const mavlink_message_t& message)
{
    mavlink_camera_feedback_t feedback;
    mavlink_msg_camera_feedback_decode(&message, &feedback);

    const QGeoCoordinate coordinate(feedback.lat / Tav::degreesE7, feedback.lng / Tav::degreesE7, feedback.alt_msl);
    qCDebug(VehicleLog) << "_handleCameraFeedback coord:index" << coordinate << feedback.img_idx;
    _addCameraTriggerPoint(coordinate);
}

// The message gives the altitude in millimetres; trigger points carry
// metres like every other coordinate.
void Vehicle::_handleCameraImageCaptured(const mavlink_message_t& message)
{
    mavlink_camera_image_captured_t captured;
    mavlink_msg_camera_image_captured_decode(&message, &captured);

    const QGeoCoordinate coordinate(captured.lat / Tav::degreesE7, captured.lon / Tav::degreesE7,
                                    captured.alt / Tav::millimetresPerMetre);
    qCDebug(VehicleLog) << "_handleCameraFeedback coord:index" << coordinate << captured.image_index
                        << captured.capture_result;
    // MAVLink reports a successful capture as 1; any other result is logged but puts no point on
    // the map.
    if (captured.capture_result == 1) {
        _addCameraTriggerPoint(coordinate);
    }
}

void Vehicle::_addCameraTriggerPoint(const QGeoCoordinate& coordinate)
{
    auto* point = new TavQGeoCoordinate(coordinate, this);
    // The list keeps using the point after QML has seen it, so the QML engine must not collect it.
    // The points stay until the next arming clears the list.
    QQmlEngine::setObjectOwnership(point, QQmlEngine::CppOwnership);
    _cameraTriggerPoints.append(point);
}

// The orbit ends when its status stops arriving.
void Vehicle::_handleOrbitExecutionStatus(const mavlink_message_t& message)
{
    mavlink_orbit_execution_status_t status;
    mavlink_msg_orbit_execution_status_decode(&message, &status);

    // The sign of the radius tells only the direction: -50 is a circle of radius 50 flown
    // counterclockwise.
    const double radius = std::fabs(static_cast<double>(status.radius));
    Fact* radiusFact = _orbitMapCircle.radius();
    // Status messages repeat while the orbit lasts; the tolerant comparison keeps tiny float
    // differences from rewriting the fact each time.
    if (!Tav::fuzzyCompare(radiusFact->rawValue().toDouble(), radius)) {
        radiusFact->setRawValue(radius);
    }
    _orbitMapCircle.setClockwiseRotation(status.radius > 0);
    _orbitMapCircle.setCenter(QGeoCoordinate(status.x / 1e7, status.y / 1e7));

    // Announced once at the beginning; later messages only update the circle and push the timeout
    // back.
    if (!_orbitActive) {
        _orbitActive = true;
        _orbitMapCircle.setShowRotation(true);
        emit orbitActiveChanged(true);
    }
    // Starting a running timer begins its interval anew, so it runs out three seconds after the
    // last status.
    _orbitTelemetryTimer.start();
}

void Vehicle::_orbitTelemetryTimeout()
{
    // The circle keeps its last radius and centre. A later status makes the orbit active again and
    // signals it anew.
    _orbitActive = false;
    emit orbitActiveChanged(false);
}

void Vehicle::_updateFlightTime()
{
    // The elapsed time is in milliseconds and the fact in seconds; the floating-point divisor
    // keeps the fraction, so 90500 gives 90.5.
    _flightTimeFact.setRawValue(_flightTimer.elapsed() / msecsPerSecond);
}

bool Vehicle::_storeArmed(bool armed)
{
    // Shared by the ordinary and the high-latency path. The result tells _updateArmed() whether
    // the state really changed and the start or end of a flight has to be handled.
    if (!store(_armed, armed)) {
        return false;
    }
    emit armedChanged(_armed);
    return true;
}

// Arming starts a new flight: a new trail, flight time and distance, no
// trigger points and no battery warnings yet.
void Vehicle::_updateArmed(bool armed)
{
    // Reports repeat the same state again and again; without this return each one would restart
    // the flight time and wipe the trail.
    if (!_storeArmed(armed)) {
        return;
    }
    if (_armed) {
        _trajectoryPoints->clear();
        _trajectoryPoints->start();
        // Started before the updater, whose ticks read the time elapsed on this timer.
        _flightTimer.start();
        _flightTimeUpdater.start();
        _flightDistanceFact.setRawValue(0);
        _flightTimeFact.setRawValue(0);
        // Deletes the points as well as emptying the list, so pointers to them must not be kept
        // across an arming.
        _cameraTriggerPoints.deleteAllAndClear();
        // With the map empty, the next report of a battery sets its baseline again.
        _lowestBatteryChargeStateAnnounced.clear();
    } else {
        // Disarming only stops the recording: the trail, flight time and distance of the finished
        // flight remain until the next arming.
        _trajectoryPoints->stop();
        _flightTimeUpdater.stop();
    }
}

bool Vehicle::_apmArmingNotRequired()
{
    // The existence check has to come first, as the second part uses the parameter straight away.
    // While the parameter is absent the answer is false, and SYS_STATUS then does not touch the
    // armed state.
    return _parameterManager->parameterExists(_defaultComponentId, armingRequireParameter) &&
           _parameterManager->getParameter(_defaultComponentId, armingRequireParameter)->rawValue().toInt() == 0;
}

int Vehicle::motorCount()
{
    // A result of -1 means that the number is unknown, so callers must test for it before using it
    // as a count.
    switch (_vehicleType) {
    case MAV_TYPE_HELICOPTER:
        return 1;
    case MAV_TYPE_VTOL_TAILSITTER_DUOROTOR:
        return 2;
    case MAV_TYPE_TRICOPTER:
        return 3;
    case MAV_TYPE_QUADROTOR:
    case MAV_TYPE_VTOL_TAILSITTER_QUADROTOR:
        return 4;
    case MAV_TYPE_HEXAROTOR:
        return 6;
    case MAV_TYPE_OCTOROTOR:
        return 8;
    case MAV_TYPE_SUBMARINE: {
        // For a submarine the type alone does not settle the count; it depends on a parameter.
        // Until the vehicle has that parameter the count is unknown.
        if (!_parameterManager->parameterExists(_trackedComponentId, subFrameConfigParameter)) {
            return -1;
        }
        return subMotorCount(
            _parameterManager->getParameter(_trackedComponentId, subFrameConfigParameter)->rawValue().toInt());
    }
    default:
        return -1;
    }
}
