/*
 * Turns one shared vehicle state into MAVLink messages and sends them through the endpoint when
 * timers fire. The heartbeat has its own timer, each streamed message id gets one in setRate(),
 * and a further timer walks the path by rewriting position and yaw in that same state. A message
 * is built at the moment it is sent, so a changed state shows in the next one without any
 * notification. The identity should be set before start(), or the first heartbeat carries the
 * default one.
 */
#include "SimulatedTelemetry.h"
#include "SimulatedMavlinkEndpoint.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr int defaultHeartbeatIntervalMs = 1000;
constexpr double degreesToE7 = 1.0e7;
constexpr uint16_t unknownAccuracy = UINT16_MAX;

// These are the ids _send() has a case for, and the two must be kept in step: an id listed only
// here would be accepted by setRate() and get a timer that sends nothing.
constexpr uint32_t streamable[] = {MAVLINK_MSG_ID_ATTITUDE,      MAVLINK_MSG_ID_GLOBAL_POSITION_INT,
                                   MAVLINK_MSG_ID_SYS_STATUS,    MAVLINK_MSG_ID_GPS_RAW_INT,
                                   MAVLINK_MSG_ID_VFR_HUD,       MAVLINK_MSG_ID_HOME_POSITION,
                                   MAVLINK_MSG_ID_BATTERY_STATUS, MAVLINK_MSG_ID_WIND,
                                   MAVLINK_MSG_ID_RC_CHANNELS};
constexpr uint16_t unknownCellVoltage = UINT16_MAX;

float headingDegrees(float yaw)
{
    // Adding a full turn before the modulo brings negative angles into 0 to 360: a yaw of -π/2
    // gives -90, then 270. This holds for a yaw down to -2π, as fmod keeps the sign of its first
    // argument.
    const float degrees = yaw * 180.0f / float(M_PI);
    return std::fmod(degrees + 360.0f, 360.0f);
}

// Bearing in radians, clockwise from north, over a short distance.
float bearingRadians(double fromLatitude, double fromLongitude, double toLatitude, double toLongitude)
{
    const double north = toLatitude - fromLatitude;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees north, one
    // degree east counts as half a degree north. Both parts stay in degrees, since only their
    // ratio matters.
    const double east = (toLongitude - fromLongitude) * std::cos(fromLatitude * M_PI / 180.0);
    // East comes first, so the angle runs clockwise from north: a point due east gives π/2, one
    // due west -π/2. Two equal points give 0, which is north.
    return static_cast<float>(std::atan2(east, north));
}

} // namespace

SimulatedTelemetry::SimulatedTelemetry(SimulatedMavlinkEndpoint& endpoint, QObject* parent)
    : QObject(parent)
    , _endpoint(endpoint)
    , _heartbeatTimer(new QTimer(this))
    , _pathTimer(new QTimer(this))
{
    // Boot time counts from construction, not from start(), so the first timestamps may already be
    // above 0.
    _bootClock.start();
    _heartbeatTimer->setInterval(defaultHeartbeatIntervalMs);
    connect(_heartbeatTimer, &QTimer::timeout, this, &SimulatedTelemetry::sendHeartbeat);
    connect(_pathTimer, &QTimer::timeout, this, &SimulatedTelemetry::_step);
}

void SimulatedTelemetry::setIdentity(MAV_AUTOPILOT autopilot, MAV_TYPE vehicleType)
{
    _autopilot = autopilot;
    _vehicleType = vehicleType;
}

void SimulatedTelemetry::start()
{
    // Remembered even when the interval is 0, so that a later setHeartbeatInterval() can set the
    // heartbeat going.
    _started = true;
    if (_heartbeatTimer->interval() > 0) {
        // Queued, so that what the caller sets up right after start (such as
        // a UDP peer) sees the first heartbeat too.
        QTimer::singleShot(0, this, &SimulatedTelemetry::sendHeartbeat);
        _heartbeatTimer->start();
    }
}

void SimulatedTelemetry::setHeartbeatInterval(int milliseconds)
{
    // Before start() only the interval is stored. Afterwards the next beat comes one full new
    // interval from now. The timer must not run with 0, because a QTimer of interval 0 fires on
    // each pass of the event loop.
    _heartbeatTimer->stop();
    _heartbeatTimer->setInterval(milliseconds);
    if (_started && milliseconds > 0) {
        _heartbeatTimer->start();
    }
}

bool SimulatedTelemetry::setRate(uint32_t msgid, double hertz)
{
    if (std::find(std::begin(streamable), std::end(streamable), msgid) == std::end(streamable)) {
        return false;
    }
    // A reference into the hash: a new id gets a null entry, and the timer made below is stored
    // through it. The timer stays there when the rate drops to 0 and is used again later.
    QTimer*& timer = _streams[msgid];
    if (timer == nullptr) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, msgid] { _send(msgid); });
    }
    timer->stop();
    if (hertz > 0.0) {
        // The period is rounded to whole milliseconds: 50 Hz gives 20 ms, 3 Hz gives 333 ms. At
        // 5000 Hz it would round to 0, so 1 ms is the floor. The first message comes after one
        // period, not at once.
        timer->start(qMax(1, qRound(1000.0 / hertz)));
    }
    return true;
}

void SimulatedTelemetry::setPath(const QList<SimulatedPathPoint>& path, int stepMs)
{
    // Replaces what is left of an earlier path. The first point is reached after stepMs, and until
    // then the vehicle stays where it is.
    _path = path;
    _pathTimer->stop();
    if (!_path.isEmpty()) {
        _pathTimer->start(stepMs);
    }
}

void SimulatedTelemetry::_step()
{
    // Reached one step after the last point was taken; position and yaw stay as that point left
    // them.
    if (_path.isEmpty()) {
        _pathTimer->stop();
        return;
    }
    const SimulatedPathPoint next = _path.takeFirst();
    // The yaw has to be worked out before the position is overwritten, or it would be the bearing
    // from the point to itself. Altitude and speeds in the state are not touched by the path.
    _state.yaw = bearingRadians(_state.latitude, _state.longitude, next.latitude, next.longitude);
    _state.latitude = next.latitude;
    _state.longitude = next.longitude;
}

uint32_t SimulatedTelemetry::_timeBootMs() const
{
    return static_cast<uint32_t>(_bootClock.elapsed());
}

void SimulatedTelemetry::greetPeer()
{
    // The timer is active only once start() has run with an interval above 0, so this one test
    // covers both a vehicle not yet started and a stopped heartbeat.
    if (_heartbeatTimer->isActive()) {
        sendHeartbeat();
    }
}

void SimulatedTelemetry::sendHeartbeat()
{
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = _vehicleType;
    heartbeat.autopilot = _autopilot;
    // The custom mode flag is set in every heartbeat, telling the receiver to read the flight mode
    // from custom_mode; the armed and HIL flags follow the state.
    heartbeat.base_mode = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED | (_state.armed ? MAV_MODE_FLAG_SAFETY_ARMED : 0) |
                          (_state.hilEnabled ? MAV_MODE_FLAG_HIL_ENABLED : 0);
    heartbeat.custom_mode = _state.customMode;
    heartbeat.system_status = _state.systemStatus;
    heartbeat.mavlink_version = MAVLINK_VERSION;
    _endpoint.send(MAVLINK_MSG_ID_HEARTBEAT, heartbeat);
}

void SimulatedTelemetry::_send(uint32_t msgid)
{
    // MAVLink carries positions as integers in units of 1e-7 degrees: 47.3977 becomes 473977000.
    // Rounding instead of truncating keeps binary fractions from ending one unit low. The records
    // below start zeroed, so a field not assigned goes out as 0.
    const int32_t latitude = static_cast<int32_t>(std::lround(_state.latitude * degreesToE7));
    const int32_t longitude = static_cast<int32_t>(std::lround(_state.longitude * degreesToE7));
    const int32_t altitudeMm = static_cast<int32_t>(std::lround(_state.altitudeMsl * 1000.0));
    const float heading = headingDegrees(_state.yaw);
    switch (msgid) {
    case MAVLINK_MSG_ID_ATTITUDE: {
        mavlink_attitude_t attitude{};
        attitude.time_boot_ms = _timeBootMs();
        attitude.roll = _state.roll;
        attitude.pitch = _state.pitch;
        attitude.yaw = _state.yaw;
        _endpoint.send(msgid, attitude);
        break;
    }
    case MAVLINK_MSG_ID_GLOBAL_POSITION_INT: {
        mavlink_global_position_int_t position{};
        position.time_boot_ms = _timeBootMs();
        position.lat = latitude;
        position.lon = longitude;
        position.alt = altitudeMm;
        position.relative_alt = static_cast<int32_t>(std::lround(_state.relativeAltitude * 1000.0));
        // MAVLink counts vertical speed positive downwards, in cm/s, so a climb of 2.5 m/s goes
        // out as -250.
        position.vz = static_cast<int16_t>(std::lround(-_state.climbRate * 100.0));
        // Rounding to hundredths can reach a full turn: 359.996 degrees becomes 36000, which the
        // modulo turns into 0.
        position.hdg = static_cast<uint16_t>(std::lround(heading * 100.0f) % 36000);
        _endpoint.send(msgid, position);
        break;
    }
    case MAVLINK_MSG_ID_SYS_STATUS: {
        mavlink_sys_status_t status{};
        status.voltage_battery = static_cast<uint16_t>(std::lround(_state.batteryVoltage * 1000.0));
        // -1 is MAVLink's value for a current that is not measured.
        status.current_battery = -1;
        status.battery_remaining = _state.batteryRemaining;
        _endpoint.send(msgid, status);
        break;
    }
    case MAVLINK_MSG_ID_GPS_RAW_INT: {
        mavlink_gps_raw_int_t gps{};
        // Widened before the multiplication, since microseconds in 32 bits would wrap after about
        // 71 minutes.
        gps.time_usec = uint64_t(_timeBootMs()) * 1000;
        gps.fix_type = _state.gpsFixType;
        gps.lat = latitude;
        gps.lon = longitude;
        gps.alt = altitudeMm;
        gps.eph = unknownAccuracy;
        gps.epv = unknownAccuracy;
        gps.vel = static_cast<uint16_t>(std::lround(_state.groundSpeed * 100.0));
        gps.cog = static_cast<uint16_t>(std::lround(heading * 100.0f) % 36000);
        gps.satellites_visible = _state.satellitesVisible;
        _endpoint.send(msgid, gps);
        break;
    }
    case MAVLINK_MSG_ID_VFR_HUD: {
        mavlink_vfr_hud_t hud{};
        hud.airspeed = _state.airSpeed;
        hud.groundspeed = _state.groundSpeed;
        // The same wrap in whole degrees: 359.6 rounds to 360 and is sent as 0.
        hud.heading = static_cast<int16_t>(std::lround(heading) % 360);
        hud.alt = _state.altitudeMsl;
        hud.climb = _state.climbRate;
        _endpoint.send(msgid, hud);
        break;
    }
    case MAVLINK_MSG_ID_HOME_POSITION: {
        mavlink_home_position_t home{};
        home.latitude = static_cast<int32_t>(std::lround(_state.homeLatitude * degreesToE7));
        home.longitude = static_cast<int32_t>(std::lround(_state.homeLongitude * degreesToE7));
        home.altitude = static_cast<int32_t>(std::lround(_state.homeAltitudeMsl * 1000.0));
        // With the other three elements 0 this is the identity quaternion, no rotation; four zeros
        // would be no rotation value at all.
        home.q[0] = 1.0f;
        home.time_usec = uint64_t(_timeBootMs()) * 1000;
        _endpoint.send(msgid, home);
        break;
    }
    case MAVLINK_MSG_ID_BATTERY_STATUS: {
        mavlink_battery_status_t battery{};
        // The record is packed: its cells are written one by one, not
        // through references.
        battery.voltages[0] = static_cast<uint16_t>(std::lround(_state.batteryVoltage * 1000.0));
        // The first cell carries the voltage of the whole pack, 16.2 V as 16200, and the rest are
        // marked unused, so a receiver that adds up the valid cells gets the pack voltage.
        for (size_t cell = 1; cell < sizeof(battery.voltages) / sizeof(battery.voltages[0]); ++cell) {
            battery.voltages[cell] = unknownCellVoltage;
        }
        // MAVLink's markers for values not known: -1 for current, charge and energy, INT16_MAX for
        // the temperature.
        battery.current_battery = -1;
        battery.current_consumed = -1;
        battery.energy_consumed = -1;
        battery.temperature = INT16_MAX;
        battery.battery_remaining = _state.batteryRemaining;
        battery.battery_function = MAV_BATTERY_FUNCTION_ALL;
        battery.type = MAV_BATTERY_TYPE_LIPO;
        _endpoint.send(msgid, battery);
        break;
    }
    case MAVLINK_MSG_ID_WIND: {
        mavlink_wind_t wind{};
        wind.direction = _state.windDirection;
        wind.speed = _state.windSpeed;
        wind.speed_z = _state.windSpeedZ;
        _endpoint.send(msgid, wind);
        break;
    }
    case MAVLINK_MSG_ID_RC_CHANNELS: {
        // All 18 values are read whatever the channel count is, so the array must hold that many;
        // chancount tells the receiver how many are meant.
        const auto& pwm = _state.rcChannels;
        mavlink_rc_channels_t channels{};
        channels.time_boot_ms = _timeBootMs();
        channels.chancount = _state.rcChannelCount;
        // The record is packed: each field is written on its own.
        channels.chan1_raw = pwm[0];
        channels.chan2_raw = pwm[1];
        channels.chan3_raw = pwm[2];
        channels.chan4_raw = pwm[3];
        channels.chan5_raw = pwm[4];
        channels.chan6_raw = pwm[5];
        channels.chan7_raw = pwm[6];
        channels.chan8_raw = pwm[7];
        channels.chan9_raw = pwm[8];
        channels.chan10_raw = pwm[9];
        channels.chan11_raw = pwm[10];
        channels.chan12_raw = pwm[11];
        channels.chan13_raw = pwm[12];
        channels.chan14_raw = pwm[13];
        channels.chan15_raw = pwm[14];
        channels.chan16_raw = pwm[15];
        channels.chan17_raw = pwm[16];
        channels.chan18_raw = pwm[17];
        channels.rssi = UINT8_MAX;
        _endpoint.send(msgid, channels);
        break;
    }
    default:
        break;
    }
}
