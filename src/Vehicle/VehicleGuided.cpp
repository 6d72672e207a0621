/*
 * Turns operator requests such as mode changes, go-to, orbit, motor tests or a reboot into MAVLink
 * traffic. Guided actions first check a firmware capability and then hand the work to the firmware
 * plugin, which knows how its autopilot flies them. The remaining actions build their command here
 * and give it to sendMavCommand. Orbit and ROI also look at the vehicle's capability bits to
 * choose between the integer command form and the plain one. A mode change runs from name to
 * numbers and then leaves as a command or as a SET_MODE message. The reboot alone attaches a
 * result handler here, because its outcome decides whether the vehicle is closed.
 */
#include "Vehicle.h"

#include "FirmwarePlugin.h"
#include "FlyViewSettings.h"
#include "MAVLinkProtocol.h"
#include "SettingsManager.h"
#include "StandardModes.h"
#include "TavApplication.h"
#include "TavToolbox.h"

#include <cmath>
#include <limits>

namespace {

// In a MAVLink command a NaN parameter means "not given", so the vehicle uses its own default.
// Zero would not do, as it can be a real value for the same field.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
// ArduPilot takes altitudes this far out as "no altitude", not as a place.
constexpr double apmRoiAltitudeLimit = 83000.0;

constexpr float disarm = 0.0f;
constexpr float arm = 1.0f;
constexpr float forceDisarmMagic = 21196.0f;
constexpr float forceArmMagic = 2989.0f;
constexpr float allLandingGear = -1.0f;
constexpr float landingGearDown = 0.0f;
constexpr float landingGearUp = 1.0f;
constexpr float firstGripper = 0.0f;
constexpr float motorTestThrottlePercent = 0.0f;
// Makes the motor number in a motor test mean the output as labelled on the board, not a position
// in the frame's test sequence.
constexpr float motorTestOrderBoard = 2.0f;
constexpr float digicamTrigger = 1.0f;
constexpr float flashBootloaderMagic = 290876.0f;
constexpr float rebootAutopilot = 1.0f;

} // namespace

// An unknown name ends in a log warning only: nothing is sent and the user sees no message.
void Vehicle::setFlightMode(const QString& flightMode)
{
    uint8_t baseMode = 0;
    uint32_t customMode = 0;
    if (!_flightModeEncoding(flightMode, baseMode, customMode)) {
        qCWarning(VehicleLog) << "FirmwarePlugin::setFlightMode failed, flightMode:" << flightMode;
        return;
    }
    setFlightModeNumbers(baseMode, customMode);
}

// Takes numbers that are already encoded, so no name lookup stands between the caller and the
// vehicle. The link test comes before either way of sending, and it also catches the case where no
// primary link was ever set, since an empty weak pointer counts as expired.
void Vehicle::setFlightModeNumbers(uint8_t baseMode, uint32_t customMode)
{
    if (_vehicleLinkManager->primaryLink().expired()) {
        qCDebug(VehicleLog) << "setFlightMode: primary link gone!";
        return;
    }

    if (_firmwarePlugin->doSetModeCommandSupported()) {
        // DO_SET_MODE always says "custom mode"; the plugin's base mode is
        // for SET_MODE only.
        sendMavCommand(_defaultComponentId, MAV_CMD_DO_SET_MODE, true, MAV_MODE_FLAG_CUSTOM_MODE_ENABLED,
                       static_cast<float>(customMode));
        return;
    }
    _sendSetMode(baseMode, customMode);
}

// Until the vehicle has listed its modes, every number counts as offered. Afterwards only the
// numbers that are keys of its list do.
bool Vehicle::flightModeOffered(uint32_t customMode) const
{
    return !_standardModes->hasModes() || _standardModes->modes().contains(customMode);
}

// A vehicle that listed its own modes is asked in its own numbers; the
// names are compared exactly, as the vehicle spelled them.
bool Vehicle::_flightModeEncoding(const QString& flightMode, uint8_t& baseMode, uint32_t& customMode) const
{
    // Without a list from the vehicle, the plugin's own table of names decides.
    if (!_standardModes->hasModes()) {
        return _firmwarePlugin->setFlightMode(flightMode, &baseMode, &customMode);
    }
    const QMap<uint32_t, StandardModes::Mode>& modes = _standardModes->modes();
    for (auto mode = modes.cbegin(); mode != modes.cend(); ++mode) {
        if (mode->name == flightMode) {
            // The keys of the list are custom mode numbers, which a vehicle reads as such only
            // when this flag is set.
            baseMode = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED;
            customMode = mode.key();
            return true;
        }
    }
    // There is no fallback to the plugin here: once the vehicle has listed its modes, a name that
    // only the plugin knows is refused.
    return false;
}

// Merges the requested base mode into the flags last stored for the vehicle. With the armed flag
// (128) and the custom flag (1) set, _baseMode is 129. A request with base mode 1 gives 128 | 1 =
// 129, while one with base mode 0 gives 128, so the custom flag goes and the vehicle stays armed.
void Vehicle::_sendSetMode(uint8_t baseMode, uint32_t customMode)
{
    const int gcsSystemId = _mavlinkProtocol->gcsSystemId();
    // Keeps the vehicle's own flags (armed and so on) but the custom-mode bit,
    // which the new mode brings itself when it needs it.
    const uint8_t newBaseMode =
        static_cast<uint8_t>((_baseMode & ~MAV_MODE_FLAG_CUSTOM_MODE_ENABLED) | baseMode);
    // The lambda holds references to local variables, so it has to run before this method returns.
    // It packs for the channel it is given because MAVLink keeps its sequence numbers per channel.
    sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_set_mode_pack_chan(static_cast<uint8_t>(gcsSystemId), MAVLinkProtocol::gcsComponentId,
                                           channel, &message, static_cast<uint8_t>(_id), newBaseMode, customMode);
        },
        "setFlightMode");
}

// The vehicle itself is passed along, so a plugin can answer differently for, say, a plane and a
// multirotor.
bool Vehicle::_isCapable(uint32_t capability) const
{
    return _firmwarePlugin->isCapable(this, capability);
}

bool Vehicle::flightModeSetAvailable() const
{
    return _isCapable(FirmwarePlugin::CapabilitySetFlightMode);
}

bool Vehicle::pauseVehicleSupported() const
{
    return _isCapable(FirmwarePlugin::CapabilityPauseVehicle);
}

bool Vehicle::guidedModeSupported() const
{
    return _isCapable(FirmwarePlugin::CapabilityGuidedMode);
}

bool Vehicle::orbitModeSupported() const
{
    return _isCapable(FirmwarePlugin::CapabilityOrbitMode);
}

bool Vehicle::takeoffVehicleSupported() const
{
    return _isCapable(FirmwarePlugin::CapabilityTakeoff);
}

bool Vehicle::roiModeSupported() const
{
    return _isCapable(FirmwarePlugin::CapabilityRoiMode);
}

// Tells the user about the refusal itself, so callers simply return on false and must not show a
// second message.
bool Vehicle::_guidedModeAvailable() const
{
    if (guidedModeSupported()) {
        return true;
    }
    FirmwarePlugin::showGuidedModeNotSupported();
    return false;
}

// Reads the bits that _setCapabilities stores, so the answer can change when they arrive. Without
// the bit, orbit and ROI fall back to the plain command with float coordinates.
bool Vehicle::_commandIntSupported() const
{
    return (_capabilityBits & MAV_PROTOCOL_CAPABILITY_COMMAND_INT) != 0;
}

void Vehicle::guidedModeRTL(bool smartRTL)
{
    if (_guidedModeAvailable()) {
        _firmwarePlugin->guidedModeRTL(this, smartRTL);
    }
}

void Vehicle::guidedModeLand()
{
    if (_guidedModeAvailable()) {
        _firmwarePlugin->guidedModeLand(this);
    }
}

void Vehicle::guidedModeTakeoff(double altitudeRelative)
{
    if (_guidedModeAvailable()) {
        _firmwarePlugin->guidedModeTakeoff(this, altitudeRelative);
    }
}

// The limit is measured from the vehicle's present position, so without a valid position the
// request is dropped silently.
void Vehicle::guidedModeGotoLocation(const QGeoCoordinate& gotoCoord)
{
    if (!_guidedModeAvailable() || !_coordinate.isValid()) {
        return;
    }
    FlyViewSettings* flyViewSettings = _toolbox->settingsManager()->flyViewSettings();
    const double maxDistance = flyViewSettings->maxGoToLocationDistance()->rawValue().toDouble();
    // Compared in metres. The user's units come in only for the message.
    if (_coordinate.distanceTo(gotoCoord) > maxDistance) {
        // Rounds to the nearest whole unit: a limit of 1000 m is 3280.84 ft, plus 0.5 is 3281.34,
        // and floor gives 3281.
        const double shownMax =
            std::floor(FactMetaData::metersToAppSettingsHorizontalDistanceUnits(maxDistance).toDouble() + 0.5);
        tavApp()->showAppMessage(QStringLiteral("New location is too far. Must be less than %1 %2.")
                                     .arg(static_cast<qint64>(shownMax))
                                     .arg(FactMetaData::appSettingsHorizontalDistanceUnitsString()));
        return;
    }
    _firmwarePlugin->guidedModeGotoLocation(this, gotoCoord);
}

void Vehicle::guidedModeChangeAltitude(double altitudeChange, bool pauseVehicle)
{
    if (_guidedModeAvailable()) {
        _firmwarePlugin->guidedModeChangeAltitude(this, altitudeChange, pauseVehicle);
    }
}

void Vehicle::guidedModeChangeGroundSpeedMetersSecond(double groundspeed)
{
    if (_guidedModeAvailable()) {
        _firmwarePlugin->guidedModeChangeGroundSpeedMetersSecond(this, groundspeed);
    }
}

void Vehicle::guidedModeChangeEquivalentAirspeedMetersSecond(double airspeed)
{
    if (_guidedModeAvailable()) {
        _firmwarePlugin->guidedModeChangeEquivalentAirspeedMetersSecond(this, airspeed);
    }
}

// Checks the orbit capability alone, not the guided one, and sends the command itself instead of
// going through the plugin.
void Vehicle::guidedModeOrbit(const QGeoCoordinate& centerCoord, double radius, double amslAltitude)
{
    if (!orbitModeSupported()) {
        tavApp()->showAppMessage(QStringLiteral("Orbit mode not supported by Vehicle."));
        return;
    }
    // NaN velocity and yaw behaviour: the vehicle's defaults; yaw 0 faces the centre.
    const float yawTowardsCentre = 0.0f;
    // The integer form takes latitude and longitude as doubles and carries them in steps of 1e-7
    // degrees, about a centimetre. A float near 100 degrees moves in steps of about 7.6e-6
    // degrees, which is up to 0.85 m on the ground.
    if (_commandIntSupported()) {
        // MAV_FRAME_GLOBAL makes the vehicle read the altitude as metres above mean sea level,
        // which is what amslAltitude holds. Another frame would shift the orbit vertically.
        sendMavCommandAsInt(_defaultComponentId, MAV_CMD_DO_ORBIT, MAV_FRAME_GLOBAL, true,
                            static_cast<float>(radius), notANumber, yawTowardsCentre, notANumber,
                            centerCoord.latitude(), centerCoord.longitude(), static_cast<float>(amslAltitude));
        return;
    }
    sendMavCommand(_defaultComponentId, MAV_CMD_DO_ORBIT, true, static_cast<float>(radius), notANumber,
                   yawTowardsCentre, notANumber, static_cast<float>(centerCoord.latitude()),
                   static_cast<float>(centerCoord.longitude()), static_cast<float>(amslAltitude));
}

// Each refusal returns before the signal at the end, so the map never shows a point that was not
// sent. An invalid point or an out-of-range altitude is dropped without a message; only missing
// support is reported.
void Vehicle::guidedModeROI(const QGeoCoordinate& centerCoord)
{
    if (!centerCoord.isValid()) {
        return;
    }
    const bool apm = _firmwareType == MAV_AUTOPILOT_ARDUPILOTMEGA;
    // The sign does not matter: 90000 and -90000 are both dropped. Other firmware gets no such
    // limit.
    if (apm && std::abs(centerCoord.altitude()) >= apmRoiAltitudeLimit) {
        return;
    }
    if (!roiModeSupported()) {
        tavApp()->showAppMessage(QStringLiteral("ROI mode not supported by Vehicle."));
        return;
    }
    if (_commandIntSupported()) {
        // The altitude number is not converted. The frame alone tells ArduPilot to count it from
        // home, and other firmware to count it from mean sea level.
        const MAV_FRAME frame = apm ? MAV_FRAME_GLOBAL_RELATIVE_ALT : MAV_FRAME_GLOBAL;
        sendMavCommandAsInt(_defaultComponentId, MAV_CMD_DO_SET_ROI_LOCATION, frame, true, notANumber, notANumber,
                            notANumber, notANumber, centerCoord.latitude(), centerCoord.longitude(),
                            static_cast<float>(centerCoord.altitude()));
    } else {
        sendMavCommand(_defaultComponentId, MAV_CMD_DO_SET_ROI_LOCATION, true, notANumber, notANumber, notANumber,
                       notANumber, static_cast<float>(centerCoord.latitude()),
                       static_cast<float>(centerCoord.longitude()), static_cast<float>(centerCoord.altitude()));
    }
    // The map shows the point at once; isROIEnabled waits for the vehicle.
    emit roiCoordChanged(centerCoord);
}

// Ending an ROI needs no location, so all seven parameters are NaN in both command forms.
void Vehicle::stopGuidedModeROI()
{
    if (!roiModeSupported()) {
        tavApp()->showAppMessage(QStringLiteral("ROI mode not supported by Vehicle."));
        return;
    }
    if (_commandIntSupported()) {
        sendMavCommandAsInt(_defaultComponentId, MAV_CMD_DO_SET_ROI_NONE, MAV_FRAME_GLOBAL, true, notANumber,
                            notANumber, notANumber, notANumber, std::nan(""), std::nan(""), notANumber);
        return;
    }
    sendMavCommand(_defaultComponentId, MAV_CMD_DO_SET_ROI_NONE, true, notANumber, notANumber, notANumber,
                   notANumber, notANumber, notANumber, notANumber);
}

// Depends on the pause capability alone, so a vehicle without guided mode can still be paused if
// its plugin allows it.
void Vehicle::pauseVehicle()
{
    if (!pauseVehicleSupported()) {
        tavApp()->showAppMessage(QStringLiteral("Pause not supported by vehicle."));
        return;
    }
    _firmwarePlugin->pauseVehicle(this);
}

// No capability is checked here; whether and how a mission can start is left to the plugin.
void Vehicle::startMission()
{
    _firmwarePlugin->startMission(this);
}

// This limit and the three speed limits below are asked of the plugin on every call and not stored
// here, so a value may differ from one call to the next.
double Vehicle::minimumTakeoffAltitude()
{
    return _firmwarePlugin->minimumTakeoffAltitude(this);
}

double Vehicle::maximumHorizontalSpeedMultirotor()
{
    return _firmwarePlugin->maximumHorizontalSpeedMultirotor(this);
}

double Vehicle::maximumEquivalentAirspeed()
{
    return _firmwarePlugin->maximumEquivalentAirspeed(this);
}

double Vehicle::minimumEquivalentAirspeed()
{
    return _firmwarePlugin->minimumEquivalentAirspeed(this);
}

// The second parameter turns an ordinary disarm, which an autopilot may refuse in flight, into a
// forced one. Neither the flight state nor a capability is checked first, so the motors can stop
// in the air.
void Vehicle::emergencyStop()
{
    sendMavCommand(_defaultComponentId, MAV_CMD_COMPONENT_ARM_DISARM, true, disarm, forceDisarmMagic);
}

void Vehicle::forceArm()
{
    sendMavCommand(_defaultComponentId, MAV_CMD_COMPONENT_ARM_DISARM, true, arm, forceArmMagic);
}

void Vehicle::landingGearDeploy()
{
    sendMavCommand(_defaultComponentId, MAV_CMD_AIRFRAME_CONFIGURATION, true, allLandingGear, landingGearDown);
}

void Vehicle::landingGearRetract()
{
    sendMavCommand(_defaultComponentId, MAV_CMD_AIRFRAME_CONFIGURATION, true, allLandingGear, landingGearUp);
}

// The enum value goes out as it is, so GRIPPER_ACTIONS must keep the numbering of the MAVLink
// command. The false means that a failure is not shown to the user.
void Vehicle::applyGripperAction(GRIPPER_ACTIONS action)
{
    sendMavCommand(_defaultComponentId, MAV_CMD_DO_GRIPPER, false, firstGripper, static_cast<float>(action));
}

void Vehicle::abortLanding(double climbOutAltitude)
{
    sendMavCommand(_defaultComponentId, MAV_CMD_DO_GO_AROUND, true, static_cast<float>(climbOutAltitude));
}

// The parameters go out as motor, throttle type, throttle, timeout, motor count and order. Motor 3
// at 10 percent for 2 seconds is sent as 3, 0, 10, 2, 0, 2, where a count of 0 tests just the one
// motor.
void Vehicle::motorTest(int motor, int percent, int timeoutSecs, bool showError)
{
    sendMavCommand(_defaultComponentId, MAV_CMD_DO_MOTOR_TEST, showError, static_cast<float>(motor),
                   motorTestThrottlePercent, static_cast<float>(percent), static_cast<float>(timeoutSecs), 0.0f,
                   motorTestOrderBoard);
}

// The trigger is the fifth parameter, so the four zeros before it hold its place.
void Vehicle::triggerSimpleCamera()
{
    sendMavCommand(_defaultComponentId, MAV_CMD_DO_DIGICAM_CONTROL, true, 0.0f, 0.0f, 0.0f, 0.0f, digicamTrigger);
}

void Vehicle::flashBootloader()
{
    sendMavCommand(_defaultComponentId, MAV_CMD_FLASH_BOOTLOADER, true, 0.0f, 0.0f, 0.0f, 0.0f,
                   flashBootloaderMagic);
}

// Only asks for the transition and leaves _vtolInFwdFlight alone. Until that field changes, the
// same request is sent again on each call, and a request for the state it already holds sends
// nothing.
void Vehicle::setVtolInFwdFlight(bool vtolInFwdFlight)
{
    if (vtolInFwdFlight == _vtolInFwdFlight) {
        return;
    }
    const float vtolState = vtolInFwdFlight ? MAV_VTOL_STATE_FW : MAV_VTOL_STATE_MC;
    sendMavCommand(_defaultComponentId, MAV_CMD_DO_VTOL_TRANSITION, true, vtolState);
}

// Uses the worker instead of sendMavCommand because the result needs its own handler. The handler
// is a plain function pointer, so the vehicle travels along as the context.
void Vehicle::rebootVehicle()
{
    MavCmdAckHandlerInfo_s handlerInfo;
    handlerInfo.onResult = &Vehicle::_rebootCommandResultHandler;
    handlerInfo.resultContext = this;
    _sendMavCommandWorker(false, false, &handlerInfo, _defaultComponentId, MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN,
                          MAV_FRAME_GLOBAL, rebootAutopilot, 0.0f, 0.0f, 0.0f, 0.0, 0.0, 0.0f);
}

// resultContext must be the Vehicle that rebootVehicle stored; the cast does not check it.
void Vehicle::_rebootCommandResultHandler(void* resultContext, int /*componentId*/, const mavlink_command_ack_t& ack,
                                          MavCmdResultFailureCode_t failureCode)
{
    auto* vehicle = static_cast<Vehicle*>(resultContext);
    // A rebooting vehicle drops off its links, so it is closed now rather than left to time out.
    // closeVehicle announces that all links are gone, so nothing here touches the vehicle
    // afterwards.
    if (ack.result == MAV_RESULT_ACCEPTED) {
        vehicle->_vehicleLinkManager->closeVehicle();
        return;
    }
    // "None" means that the command did get an answer, but a refusing one, so ack.result holds the
    // reason. The other two cases have no such answer to report. The difference goes to the log
    // only; the user gets the same message for all three.
    switch (failureCode) {
    case MavCmdFailureNone:
        qCDebug(VehicleLog) << QStringLiteral("MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN error(%1)").arg(ack.result);
        break;
    case MavCmdFailureNoResponse:
        qCDebug(VehicleLog) << "MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN failed: no response from vehicle";
        break;
    case MavCmdFailureDuplicate:
        qCDebug(VehicleLog) << "MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN failed: duplicate command";
        break;
    }
    tavApp()->showAppMessage(tr("Vehicle reboot failed."));
}

// A failure to stop is not shown to the user, as the false turns that message off.
void Vehicle::stopMavlinkLog()
{
    sendMavCommand(_defaultComponentId, MAV_CMD_LOGGING_STOP, false);
}
