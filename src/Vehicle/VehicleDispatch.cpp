/*
 * Takes the MAVLink messages that links deliver and turns them into vehicle state, facts and
 * signals. A message passes a sender check, the link manager, the counters and two plugins, then
 * goes to the terrain protocol, the protocol managers, the fact groups and a handler chosen by
 * message id, before a signal and _uas pass it on whole. The position and altitude handlers share
 * two flags that rank their sources: ALTITUDE takes over the altitude facts from both position
 * messages, and GLOBAL_POSITION_INT takes over the position from GPS_RAW_INT.
 */
#include "Vehicle.h"

#include "ADSBVehicleManager.h"
#include "EventHandler.h"
#include "FTPManager.h"
#include "FirmwarePlugin.h"
#include "ImageProtocolManager.h"
#include "MAVLinkProtocol.h"
#include "MissionManager.h"
#include "Tav.h"
#include "TavCorePlugin.h"
#include "TavImageProvider.h"
#include "TavToolbox.h"
#include "TerrainProtocolHandler.h"
#include "UAS.h"
#include "VehicleBatteryFactGroup.h"
#include "VehicleLinkManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// RAW_IMU carries hundredths of a degree Celsius, so 2534 becomes 25.34.
constexpr double imuTemperatureScale = 0.01;
// The size of the data array in SERIAL_CONTROL; a larger count would read past it.
constexpr uint8_t maxSerialControlCount = 70;
// The size of the data array in both LOGGING_DATA and LOGGING_DATA_ACKED.
constexpr uint8_t maxLoggingDataLength = 249;
// In seconds, the unit of the message's tslc field.
constexpr uint32_t maxAdsbTimeSinceLastContact = 15;
constexpr uint16_t maxAdsbHeadingCentidegrees = 36000;
constexpr uint8_t gpsFix3D = GPS_FIX_TYPE_3D_FIX;

// Turns MAVLink's scaled integers into degrees and metres: a latitude of 473977420 becomes
// 47.397742 degrees, and an altitude of 488000 becomes 488 metres.
QGeoCoordinate coordinateE7(int32_t latitude, int32_t longitude, int32_t altitudeMillimetres)
{
    return QGeoCoordinate(latitude / Tav::degreesE7, longitude / Tav::degreesE7,
                          altitudeMillimetres / Tav::millimetresPerMetre);
}

// The messages that feed the vehicle's own flight facts (attitude, speeds,
// altitudes, position).
bool carriesFlightTelemetry(uint32_t msgid)
{
    switch (msgid) {
    case MAVLINK_MSG_ID_ATTITUDE:
    case MAVLINK_MSG_ID_ATTITUDE_QUATERNION:
    case MAVLINK_MSG_ID_VFR_HUD:
    case MAVLINK_MSG_ID_GLOBAL_POSITION_INT:
    case MAVLINK_MSG_ID_GPS_RAW_INT:
    case MAVLINK_MSG_ID_ALTITUDE:
    case MAVLINK_MSG_ID_HIGH_LATENCY:
    case MAVLINK_MSG_ID_HIGH_LATENCY2:
        return true;
    default:
        return false;
    }
}

} // namespace

void Vehicle::_mavlinkMessageReceived(LinkInterface* link, mavlink_message_t message)
{
    const unsigned protocolVersion = _mavlinkProtocol->currentVersion();
    // The limit follows the link only from MAVLink 2 upwards, so a link still speaking version 1
    // leaves it as it was.
    if (protocolVersion != _maxProtoVersion && protocolVersion >= MAVLinkProtocol::mavlink2Version) {
        qCDebug(VehicleLog) << "_mavlinkMessageReceived Link already running Mavlink v2. Setting _maxProtoVersion"
                            << protocolVersion;
        _maxProtoVersion = protocolVersion;
    }

    if (!_acceptsMessage(link, message)) {
        return;
    }
    // System id 0 is the broadcast address, never a sender: such a message
    // may concern every vehicle, but it is no sign of life and no telemetry
    // of this one.
    const bool broadcast = message.sysid == 0;

    // Its system id on a link that is not its own may be another vehicle's.
    if (!broadcast && !_vehicleLinkManager->mavlinkMessageReceived(link, message)) {
        return;
    }

    // Broadcasts count as received but stay out of the loss count, since their sequence numbers
    // are not this vehicle's. Counting must come before the plugins, because a message they drop
    // would otherwise look like one lost on the way.
    ++_messagesReceived;
    emit messagesReceivedChanged();
    if (!broadcast) {
        _countMessage(message);
    }

    // The message was passed by value, so the plugin may rewrite it in place: every step below
    // sees the change, the caller does not. The core plugin filters what the firmware plugin has
    // already adjusted.
    if (!_firmwarePlugin->adjustIncomingMavlinkMessage(this, &message)) {
        return;
    }
    if (!_toolbox->corePlugin()->filterMavlinkMessage(this, link, message)) {
        return;
    }

    // A broadcast skips the vehicle's own handlers and goes straight to the signal and to _uas, so
    // it cannot alter facts or state here.
    if (!broadcast) {
        // A message the terrain protocol takes ends here; neither the listeners of
        // mavlinkMessageReceived nor _uas see it.
        if (_handleTerrainMessage(message)) {
            return;
        }
        _feedProtocolManagers(message);
        _feedFactGroups(message);
        _handleMessageById(link, message);
    }

    emit mavlinkMessageReceived(message);

    if (_uas) {
        _uas->receiveMessage(message);
    }
}

bool Vehicle::_acceptsMessage(LinkInterface* link, const mavlink_message_t& message) const
{
    // System id 0 must pass here for the broadcast branch of _mavlinkMessageReceived to be reached
    // at all.
    if (message.sysid == _id || message.sysid == 0) {
        return true;
    }
    // A radio reports its link quality under its own system id.
    return message.msgid == MAVLINK_MSG_ID_RADIO_STATUS && _vehicleLinkManager->containsLink(link);
}

// Lost messages are counted on the sequence of the first component heard,
// so that other components' interleaved sequences do not count as loss.
void Vehicle::_countMessage(const mavlink_message_t& message)
{
    // Counting starts at the first heartbeat, which picks the component to follow. It has no
    // predecessor to compare with, so it sets the expected number and counts no loss.
    // _handleAttitude relies on the same _trackedComponentId.
    if (!_heardFrom) {
        if (message.msgid != MAVLINK_MSG_ID_HEARTBEAT) {
            return;
        }
        _heardFrom = true;
        _trackedComponentId = message.compid;
        _nextExpectedSequence = static_cast<uint8_t>(message.seq + 1);
        return;
    }
    if (message.compid != _trackedComponentId) {
        return;
    }
    // Sequence numbers wrap after 255, and the cast back to eight bits makes the difference wrap
    // with them. With 254 expected and 1 received, 1 - 254 is -253, which becomes 3: the messages
    // 254, 255 and 0 are missing.
    const uint8_t lost = static_cast<uint8_t>(message.seq - _nextExpectedSequence);
    _nextExpectedSequence = static_cast<uint8_t>(message.seq + 1);
    if (lost != 0) {
        _messagesLost += lost;
        emit messagesLostChanged();
    }
}

// Terrain traffic belongs to the terrain protocol alone.
bool Vehicle::_handleTerrainMessage(const mavlink_message_t& message)
{
    // The terrain handler returns false for a message it has taken, so the result is inverted:
    // true here means consumed.
    return !_terrainProtocolHandler->mavlinkMessageReceived(message);
}

// None of these calls can stop the message; it goes on to the fact groups and the handlers
// whatever the managers do with it. The arm status is picked out by id here because it goes
// directly to the handler for that one message.
void Vehicle::_feedProtocolManagers(const mavlink_message_t& message)
{
    _ftpManager->_mavlinkMessageReceived(message);
    _parameterManager->mavlinkMessageReceived(message);
    _waitForMavlinkMessageMessageReceived(message);
    _imageProtocolManager->mavlinkMessageReceived(message);
    if (message.msgid == MAVLINK_MSG_ID_OPEN_DRONE_ID_ARM_STATUS) {
        _remoteIDManager->_handleArmStatus(message);
    }
}

void Vehicle::_feedFactGroups(const mavlink_message_t& message)
{
    // The battery lookup runs before the loop below, so that a group added through this callback
    // can still receive the very message that made it necessary.
    const auto addBatteryGroup = [this](FactGroup* group, const QString& name) { _addFactGroup(group, name); };
    switch (message.msgid) {
    case MAVLINK_MSG_ID_BATTERY_STATUS: {
        mavlink_battery_status_t batteryStatus;
        mavlink_msg_battery_status_decode(&message, &batteryStatus);
        VehicleBatteryFactGroup::groupForBatteryId(&_batteries, batteryStatus.id, addBatteryGroup);
        break;
    }
    // These messages name no battery, so their charge is kept under a fixed id of its own.
    case MAVLINK_MSG_ID_HIGH_LATENCY:
    case MAVLINK_MSG_ID_HIGH_LATENCY2:
        VehicleBatteryFactGroup::groupForBatteryId(&_batteries, VehicleBatteryFactGroup::highLatencyBatteryId,
                                                   addBatteryGroup);
        break;
    default:
        break;
    }

    // The map is ordered by name, the order the groups see messages in.
    for (FactGroup* factGroup : qAsConst(_nameToFactGroupMap)) {
        factGroup->handleMessage(this, message);
    }
}

// An id without a case is no error: the managers and fact groups have already had the message, and
// the caller still passes it on by signal.
void Vehicle::_handleMessageById(LinkInterface* link, const mavlink_message_t& message)
{
    // Screens show the vehicle's values only once any of them has arrived.
    if (carriesFlightTelemetry(message.msgid)) {
        _setTelemetryAvailable(true);
    }
    switch (message.msgid) {
    case MAVLINK_MSG_ID_SYS_STATUS:
        _handleSysStatus(message);
        break;
    case MAVLINK_MSG_ID_PING:
        _handlePing(link, message);
        break;
    case MAVLINK_MSG_ID_ATTITUDE:
        _handleAttitude(message);
        break;
    case MAVLINK_MSG_ID_ATTITUDE_QUATERNION:
        _handleAttitudeQuaternion(message);
        break;
    case MAVLINK_MSG_ID_NAV_CONTROLLER_OUTPUT:
        _handleNavControllerOutput(message);
        break;
    case MAVLINK_MSG_ID_RC_CHANNELS:
        _handleRCChannels(message);
        break;
    case MAVLINK_MSG_ID_VFR_HUD:
        _handleVfrHud(message);
        break;
    case MAVLINK_MSG_ID_RADIO_STATUS:
        _handleRadioStatus(message);
        break;
    case MAVLINK_MSG_ID_MISSION_CURRENT:
        // Only the primary link's reports reach the mission manager. Once that link is gone the
        // weak pointer yields null, which matches no live link.
        if (link == _vehicleLinkManager->primaryLink().lock().get()) {
            _missionManager->missionCurrentOnTransferLink(message);
        }
        break;
    case MAVLINK_MSG_ID_BATTERY_STATUS:
        _handleBatteryStatus(message);
        break;
    case MAVLINK_MSG_ID_CAMERA_FEEDBACK:
        _handleCameraFeedback(message);
        break;
    case MAVLINK_MSG_ID_HIGH_LATENCY:
        _handleHighLatency(message);
        break;
    case MAVLINK_MSG_ID_HIGH_LATENCY2:
        _handleHighLatency2(message);
        break;
    case MAVLINK_MSG_ID_HOME_POSITION:
        _handleHomePosition(message);
        break;
    case MAVLINK_MSG_ID_EXTENDED_SYS_STATE:
        _handleExtendedSysState(message);
        break;
    case MAVLINK_MSG_ID_CAMERA_IMAGE_CAPTURED:
        _handleCameraImageCaptured(message);
        break;
    case MAVLINK_MSG_ID_ORBIT_EXECUTION_STATUS:
        _handleOrbitExecutionStatus(message);
        break;
    case MAVLINK_MSG_ID_COMMAND_ACK:
        _handleCommandAck(message);
        break;
    case MAVLINK_MSG_ID_COMPASSMOT_STATUS:
        _handleCompassMotStatus(message);
        break;
    case MAVLINK_MSG_ID_HEARTBEAT:
        _handleHeartbeat(message);
        break;
    case MAVLINK_MSG_ID_GPS_RAW_INT:
        _handleGpsRawInt(message);
        break;
    case MAVLINK_MSG_ID_SCALED_IMU:
        // The scaled IMU messages go out undecoded, one signal for each sensor, and leave decoding
        // to the receivers.
        emit mavlinkScaledImu1(message);
        break;
    case MAVLINK_MSG_ID_RAW_IMU:
        emit mavlinkRawImu(message);
        _handleRawImu(message);
        break;
    case MAVLINK_MSG_ID_GLOBAL_POSITION_INT:
        _handleGlobalPositionInt(message);
        break;
    case MAVLINK_MSG_ID_SCALED_IMU2:
        emit mavlinkScaledImu2(message);
        break;
    case MAVLINK_MSG_ID_SERIAL_CONTROL:
        _handleSerialControl(message);
        break;
    case MAVLINK_MSG_ID_SCALED_IMU3:
        emit mavlinkScaledImu3(message);
        break;
    case MAVLINK_MSG_ID_ALTITUDE:
        _handleAltitude(message);
        break;
    case MAVLINK_MSG_ID_RANGEFINDER:
        _handleRangefinder(message);
        break;
    case MAVLINK_MSG_ID_ADSB_VEHICLE:
        _handleADSBVehicle(message);
        break;
    case MAVLINK_MSG_ID_LOGGING_DATA:
        _handleLoggingData(message);
        break;
    case MAVLINK_MSG_ID_LOGGING_DATA_ACKED:
        _handleLoggingDataAcked(message);
        break;
    case MAVLINK_MSG_ID_OBSTACLE_DISTANCE:
        _handleObstacleDistance(message);
        break;
    case MAVLINK_MSG_ID_STATUSTEXT:
        _handleStatusText(message);
        break;
    case MAVLINK_MSG_ID_FENCE_STATUS:
        _handleFenceStatus(message);
        break;
    case MAVLINK_MSG_ID_EVENT:
    case MAVLINK_MSG_ID_CURRENT_EVENT_SEQUENCE:
    case MAVLINK_MSG_ID_RESPONSE_EVENT_ERROR:
        // Events are handled per sending component, and the first one from a component creates its
        // handler.
        _eventHandler(message.compid)->handleEvents(message);
        break;
    default:
        break;
    }
}

void Vehicle::_handleHeartbeat(const mavlink_message_t& message)
{
    // Other components of the same system, such as a camera or gimbal, send heartbeats too; their
    // modes must not overwrite the autopilot's.
    if (message.compid != _defaultComponentId) {
        return;
    }
    mavlink_heartbeat_t heartbeat;
    mavlink_msg_heartbeat_decode(&message, &heartbeat);

    // An ArduPilot vehicle that needs no arming reports itself armed while
    // its motor outputs are enabled, which SYS_STATUS tells once it reports
    // them; its heartbeat's armed bit then does not count.
    const bool armedFromSysStatus = _firmwareType == MAV_AUTOPILOT_ARDUPILOTMEGA && _apmArmingNotRequired() &&
                                    (_sensorsPresentBits & MAV_SYS_STATUS_SENSOR_MOTOR_OUTPUTS);
    if (!armedFromSysStatus) {
        _updateArmed(heartbeat.base_mode & MAV_MODE_FLAG_SAFETY_ARMED);
    }

    // Arming is updated above this return, so a repeated heartbeat still refreshes it.
    if (heartbeat.base_mode == _baseMode && heartbeat.custom_mode == _customMode) {
        return;
    }
    // The old name must be read before the fields are overwritten. Two zero fields stand for no
    // mode received yet and give an empty name, so the first named mode is always announced.
    const QString previousFlightMode = (_baseMode == 0 && _customMode == 0) ? QString() : flightMode();
    _baseMode = heartbeat.base_mode;
    _customMode = heartbeat.custom_mode;
    const QString currentFlightMode = flightMode();
    // The armed bit is part of base_mode, so arming alone gets this far: base_mode going from 81
    // to 209 sets only bit 128. Comparing names keeps that from being announced as a mode change.
    // The signal follows both assignments because its receivers read _customMode.
    if (currentFlightMode != previousFlightMode) {
        emit flightModeChanged(currentFlightMode);
    }
}

void Vehicle::_setCoordinate(const QGeoCoordinate& coordinate)
{
    // The comparison includes altitude, so a climb on the spot is announced, while a repeated
    // position is not.
    if (coordinate == _coordinate) {
        return;
    }
    _coordinate = coordinate;
    emit coordinateChanged(_coordinate);
}

// A vehicle that sends ATTITUDE_QUATERNION is read from that alone, and
// only its tracked component speaks for its attitude.
void Vehicle::_handleAttitude(const mavlink_message_t& message)
{
    if (message.sysid != _id || message.compid != _trackedComponentId || _attitudeQuaternionAvailable) {
        return;
    }
    mavlink_attitude_t attitude;
    mavlink_msg_attitude_decode(&message, &attitude);
    // The angles are passed on in radians, as MAVLink sends them.
    _updateAttitude(attitude.roll, attitude.pitch, attitude.yaw);
}

void Vehicle::_handleHomePosition(const mavlink_message_t& message)
{
    mavlink_home_position_t homePosition;
    mavlink_msg_home_position_decode(&message, &homePosition);
    _setHomePosition(coordinateE7(homePosition.latitude, homePosition.longitude, homePosition.altitude));
}

void Vehicle::_handleGpsRawInt(const mavlink_message_t& message)
{
    mavlink_gps_raw_int_t gpsRawInt;
    mavlink_msg_gps_raw_int_decode(&message, &gpsRawInt);
    // Fix types are numbered so that differential and RTK fixes lie above a plain 3D fix and pass
    // as well. Raw GPS is a stopgap: it sets the position until GLOBAL_POSITION_INT has delivered
    // a usable one.
    if (gpsRawInt.fix_type < gpsFix3D || _globalPositionIntMessageAvailable) {
        return;
    }
    _setCoordinate(coordinateE7(gpsRawInt.lat, gpsRawInt.lon, gpsRawInt.alt));
    // The altitude fact has its own flag, as ALTITUDE may arrive from a vehicle whose position
    // still comes from raw GPS.
    if (!_altitudeMessageAvailable) {
        _altitudeAMSLFact.setRawValue(gpsRawInt.alt / Tav::millimetresPerMetre);
    }
}

void Vehicle::_handleRawImu(const mavlink_message_t& message)
{
    mavlink_raw_imu_t rawImu;
    mavlink_msg_raw_imu_decode(&message, &rawImu);
    _imuTempFact.setRawValue(rawImu.temperature * imuTemperatureScale);
}

void Vehicle::_handleGlobalPositionInt(const mavlink_message_t& message)
{
    mavlink_global_position_int_t globalPosition;
    mavlink_msg_global_position_int_decode(&message, &globalPosition);
    // The altitudes are taken before the position is checked, so they update even while latitude
    // and longitude are still zero.
    if (!_altitudeMessageAvailable) {
        _altitudeRelativeFact.setRawValue(globalPosition.relative_alt / Tav::millimetresPerMetre);
        _altitudeAMSLFact.setRawValue(globalPosition.alt / Tav::millimetresPerMetre);
    }
    // A zero position is "no fix yet", not a place in the Gulf of Guinea.
    if (globalPosition.lat == 0 && globalPosition.lon == 0) {
        return;
    }
    // Set only after a usable position, so that GPS_RAW_INT keeps supplying one until then.
    _globalPositionIntMessageAvailable = true;
    _setCoordinate(coordinateE7(globalPosition.lat, globalPosition.lon, globalPosition.alt));
}

void Vehicle::_handleSerialControl(const mavlink_message_t& message)
{
    mavlink_serial_control_t serialControl;
    mavlink_msg_serial_control_decode(&message, &serialControl);
    // The count comes from the sender and is checked before it is used as a length; 70 passes, 71
    // is discarded.
    if (serialControl.count > maxSerialControlCount) {
        qCWarning(VehicleLog) << "Invalid count for SERIAL_CONTROL, discarding." << int(serialControl.count);
        return;
    }
    // QByteArray copies the bytes, so receivers do not depend on the decoded message, which ends
    // with this function.
    emit mavlinkSerialControl(serialControl.device, serialControl.flags, serialControl.timeout, serialControl.baudrate,
                              QByteArray(reinterpret_cast<const char*>(serialControl.data), serialControl.count));
}

void Vehicle::_handleAltitude(const mavlink_message_t& message)
{
    mavlink_altitude_t altitude;
    mavlink_msg_altitude_decode(&message, &altitude);
    // From here on the GPS_RAW_INT and GLOBAL_POSITION_INT handlers leave the altitude facts
    // alone. ALTITUDE sends floats in metres, so nothing is scaled.
    _altitudeMessageAvailable = true;
    _altitudeRelativeFact.setRawValue(altitude.altitude_relative);
    _altitudeAMSLFact.setRawValue(altitude.altitude_amsl);
}

void Vehicle::_handleRangefinder(const mavlink_message_t& message)
{
    mavlink_rangefinder_t rangefinder;
    mavlink_msg_rangefinder_decode(&message, &rangefinder);
    // A reading that is not a number is shown as distance zero.
    _rangeFinderDistFact.setRawValue(std::isnan(rangefinder.distance) ? 0.0f : rangefinder.distance);
}

void Vehicle::_handleADSBVehicle(const mavlink_message_t& message)
{
    mavlink_adsb_vehicle_t adsbVehicle;
    mavlink_msg_adsb_vehicle_decode(&message, &adsbVehicle);
    // A contact last heard 15 seconds ago still counts; at 16 it is ignored. Without valid
    // coordinates there is nothing to place on a map, so the whole report is dropped.
    if (!(adsbVehicle.flags & ADSB_FLAGS_VALID_COORDS) || adsbVehicle.tslc > maxAdsbTimeSinceLastContact) {
        return;
    }
    const QGeoCoordinate coordinate(adsbVehicle.lat / Tav::degreesE7, adsbVehicle.lon / Tav::degreesE7);
    // Rejects values outside the range of latitude and longitude, which the flag alone does not
    // rule out.
    if (!coordinate.isValid()) {
        return;
    }
    ADSBVehicle::ADSBVehicleInfo_t vehicleInfo;
    vehicleInfo.icaoAddress = adsbVehicle.ICAO_address;
    vehicleInfo.coordinate = coordinate;
    // The mask records which fields are filled. It starts with the location and gains a bit for
    // each optional field set below; the others must not be read.
    vehicleInfo.availableMask = ADSBVehicle::LocationValid;
    // The call sign need not be terminated within its field; one with bytes
    // that are no printable ASCII is not shown.
    const QByteArray callsign(adsbVehicle.callsign,
                              static_cast<int>(qstrnlen(adsbVehicle.callsign, sizeof(adsbVehicle.callsign))));
    // The test holds whether char is signed or not: bytes above 127 are either negative or greater
    // than '~'. An empty call sign passes, as all_of is true for no characters.
    if (std::all_of(callsign.cbegin(), callsign.cend(), [](char c) { return c >= ' ' && c <= '~'; })) {
        vehicleInfo.callsign = QString::fromLatin1(callsign);
        vehicleInfo.availableMask |= ADSBVehicle::CallsignValid;
    }
    if (adsbVehicle.flags & ADSB_FLAGS_VALID_ALTITUDE) {
        vehicleInfo.altitude = adsbVehicle.altitude / Tav::millimetresPerMetre;
        vehicleInfo.availableMask |= ADSBVehicle::AltitudeValid;
    }
    // Headings are in hundredths of a degree, so 9000 is 90 degrees and 36000, a full circle, is
    // still accepted.
    if ((adsbVehicle.flags & ADSB_FLAGS_VALID_HEADING) && adsbVehicle.heading <= maxAdsbHeadingCentidegrees) {
        vehicleInfo.heading = adsbVehicle.heading / Tav::centidegreesPerDegree;
        vehicleInfo.availableMask |= ADSBVehicle::HeadingValid;
    }
    _toolbox->adsbVehicleManager()->adsbVehicleUpdate(vehicleInfo);
}

void Vehicle::_handleLoggingData(const mavlink_message_t& message)
{
    mavlink_logging_data_t loggingData;
    mavlink_msg_logging_data_decode(&message, &loggingData);
    _emitLogData(loggingData.target_system, loggingData.target_component, loggingData.sequence,
                 loggingData.first_message_offset, loggingData.data, loggingData.length, "LOGGING_DATA");
}

void Vehicle::_handleLoggingDataAcked(const mavlink_message_t& message)
{
    mavlink_logging_data_acked_t loggingData;
    mavlink_msg_logging_data_acked_decode(&message, &loggingData);
    // The acknowledgement goes out before the length is checked, so a block that _emitLogData
    // discards is acknowledged all the same.
    _ackMavlinkLogData(loggingData.sequence);
    _emitLogData(loggingData.target_system, loggingData.target_component, loggingData.sequence,
                 loggingData.first_message_offset, loggingData.data, loggingData.length, "LOGGING_DATA_ACKED");
}

// Shared by both logging messages, whose payloads are alike; messageName serves only the warning.
// A length of zero is valid and emits an empty array.
void Vehicle::_emitLogData(uint8_t targetSystem, uint8_t targetComponent, uint16_t sequence, uint8_t firstMessage,
                           const uint8_t* data, uint8_t length, const char* messageName)
{
    if (length > maxLoggingDataLength) {
        qCWarning(VehicleLog).noquote()
            << QStringLiteral("Invalid length for %1, discarding.").arg(QLatin1String(messageName)) << int(length);
        return;
    }
    emit mavlinkLogData(this, targetSystem, targetComponent, sequence, firstMessage,
                        QByteArray(reinterpret_cast<const char*>(data), length), false);
}

void Vehicle::_handleObstacleDistance(const mavlink_message_t& message)
{
    mavlink_obstacle_distance_t obstacleDistance;
    mavlink_msg_obstacle_distance_decode(&message, &obstacleDistance);
    // The pointer is to a local variable, so it must not be kept beyond this call.
    _objectAvoidance->update(&obstacleDistance);
}

void Vehicle::_imageProtocolImageReady()
{
    // The manager logs why an image does not decode; the last good one stays.
    const QImage image = _imageProtocolManager->getImage();
    if (image.isNull()) {
        return;
    }
    // Flips the image top to bottom. It is stored before the index changes, so that whoever reacts
    // to flowImageIndexChanged finds the new image in place.
    _toolbox->imageProvider()->setImage(image.mirrored(false, true));
    ++_flowImageIndex;
    emit flowImageIndexChanged();
}
