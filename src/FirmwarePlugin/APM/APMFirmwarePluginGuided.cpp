// The guided actions of the ArduPilot plugins: start, pause, take-off,
// return, go to and altitude or speed changes.

#include "APMFirmwarePlugin.h"

#include "APMFirmwarePluginInstanceData.h"
#include "Fact.h"
#include "MAVLinkProtocol.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QGeoCoordinate>

#include <cmath>
#include <limits>

namespace {

// In metres. A smaller request moves nothing, though guidedModeChangeAltitude still pauses first
// if asked to.
constexpr double smallestAltitudeChange = 0.01;
// SET_POSITION_TARGET_LOCAL_NED: only x, y and z are valid.
constexpr uint16_t positionOnlyTypeMask = 0xFFF8;
// In MAV_CMD_DO_REPOSITION a speed of -1 asks for the vehicle's default ground speed.
constexpr float defaultGroundSpeed = -1.0f;

bool isMultiRotorOrVtol(const Vehicle* vehicle)
{
    const VehicleClass_t vehicleClass = TavMAVLink::vehicleClass(vehicle->vehicleType());
    return vehicleClass == TavMAVLink::VehicleClassMultiRotor || vehicleClass == TavMAVLink::VehicleClassVTOL;
}

bool isFixedWing(const Vehicle* vehicle)
{
    return TavMAVLink::vehicleClass(vehicle->vehicleType()) == TavMAVLink::VehicleClassFixedWing;
}

// NaN stands for an altitude that is not known; _guidedModeTakeoff refuses to go on with it.
double altitudeAMSL(Vehicle* vehicle)
{
    return vehicle->altitudeAMSL()->rawValue().toDouble();
}

double altitudeRelative(Vehicle* vehicle)
{
    return vehicle->altitudeRelative()->rawValue().toDouble();
}

// The context is the vehicle's instance data: it lives as long as the
// vehicle and its command queue, so nothing is left over when the vehicle
// goes with the command still pending.
void repositionResultHandler(void* resultContext, int /*componentId*/, const mavlink_command_ack_t& ack,
                             Vehicle::MavCmdResultFailureCode_t /*failureCode*/)
{
    // The cast is unchecked and relies on guidedModeGotoLocation passing the instance data as the
    // context.
    auto* instanceData = static_cast<APMFirmwarePluginInstanceData*>(resultContext);
    // Only the first conclusive answer counts; a missing answer proves nothing.
    if (instanceData->repositionAccepted || instanceData->repositionRejected) {
        return;
    }
    // At most one of the flags becomes true. Any other result, such as MAV_RESULT_DENIED, leaves
    // both false, so the next go-to sends the command again and its answer can still decide.
    instanceData->repositionAccepted = ack.result == MAV_RESULT_ACCEPTED;
    instanceData->repositionRejected = ack.result == MAV_RESULT_UNSUPPORTED;
}

// Climbs (positive) or descends by the change from where the vehicle is.
void sendLocalAltitudeChange(Vehicle* vehicle, double altitudeChange)
{
    // The zeroed x and y matter: in an offset frame they mean no horizontal movement. A change of
    // 5 sends z = -5, a climb of 5 m; a change of -3 sends z = 3.
    mavlink_set_position_target_local_ned_t target{};
    target.target_system = static_cast<uint8_t>(vehicle->id());
    target.target_component = static_cast<uint8_t>(vehicle->defaultComponentId());
    target.coordinate_frame = MAV_FRAME_LOCAL_OFFSET_NED;
    target.type_mask = positionOnlyTypeMask;
    // NED: up is negative z.
    target.z = static_cast<float>(-altitudeChange);
    const auto gcsSystemId = static_cast<uint8_t>(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId());
    // The lambda holds references to locals of this function, so it has to run before the function
    // returns.
    vehicle->sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_set_position_target_local_ned_encode_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId,
                                                                  channel, &message, &target);
        },
        "sendLocalAltitudeChange");
}

} // namespace

// Leaving guided mode is done by pausing. The outcome of the mode change is dropped here; methods
// that depend on it call _setFlightModeAndValidate themselves.
void APMFirmwarePlugin::setGuidedMode(Vehicle* vehicle, bool guidedMode)
{
    if (guidedMode) {
        _setFlightModeAndValidate(vehicle, gotoFlightMode());
    } else {
        pauseVehicle(vehicle);
    }
}

void APMFirmwarePlugin::pauseVehicle(Vehicle* vehicle)
{
    _setFlightModeAndValidate(vehicle, pauseFlightMode());
}

void APMFirmwarePlugin::guidedModeRTL(Vehicle* vehicle, bool smartRTL)
{
    _setFlightModeAndValidate(vehicle, smartRTL ? smartRTLFlightMode() : rtlFlightMode());
}

void APMFirmwarePlugin::guidedModeTakeoff(Vehicle* vehicle, double takeoffAltRel)
{
    _guidedModeTakeoff(vehicle, takeoffAltRel);
}

// The checks that need no contact with the vehicle come first, then mode, arming and the take-off
// command, each step only after the one before has succeeded. If arming fails, the vehicle stays
// in guided mode, as nothing switches it back.
bool APMFirmwarePlugin::_guidedModeTakeoff(Vehicle* vehicle, double takeoffAltRel)
{
    if (!isMultiRotorOrVtol(vehicle)) {
        tavApp()->showAppMessage(tr("Vehicle does not support guided takeoff"));
        return false;
    }
    if (std::isnan(altitudeAMSL(vehicle))) {
        tavApp()->showAppMessage(tr("Unable to takeoff, vehicle position not known."));
        return false;
    }
    // The vehicle's minimum is a floor for the request. With a minimum of 2.5 m, a request of 1 m
    // or NaN gives 2.5 m and a request of 10 m gives 10 m.
    double takeoffAltitude = minimumTakeoffAltitude(vehicle);
    if (!std::isnan(takeoffAltRel) && takeoffAltRel > takeoffAltitude) {
        takeoffAltitude = takeoffAltRel;
    }
    if (!_setFlightModeAndValidate(vehicle, gotoFlightMode())) {
        tavApp()->showAppMessage(tr("Unable to takeoff: Vehicle failed to change to Guided mode."));
        return false;
    }
    if (!_armVehicleAndValidate(vehicle)) {
        tavApp()->showAppMessage(tr("Unable to takeoff: Vehicle failed to arm."));
        return false;
    }
    // The altitude is the seventh parameter of MAV_CMD_NAV_TAKEOFF; the six zeros fill the places
    // before it.
    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_NAV_TAKEOFF, true, 0, 0, 0, 0, 0, 0,
                            static_cast<float>(takeoffAltitude));
    return true;
}

// Returns metres for either parameter: a PILOT_TKOFF_ALT of 250 gives 2.5, a Q_RTL_ALT of 15 stays
// 15.
double APMFirmwarePlugin::minimumTakeoffAltitude(Vehicle* vehicle)
{
    const bool vtol = TavMAVLink::vehicleClass(vehicle->vehicleType()) == TavMAVLink::VehicleClassVTOL;
    // PILOT_TKOFF_ALT is in centimetres, Q_RTL_ALT in metres.
    const QString parameterName = vtol ? QStringLiteral("Q_RTL_ALT") : QStringLiteral("PILOT_TKOFF_ALT");
    const double divisor = vtol ? 1.0 : Tav::centimetresPerMetre;
    Fact* parameter = _parameterOf(vehicle, parameterName);
    if (!parameter) {
        return _defaultMinimumTakeoffAltitude;
    }
    const double altitude = parameter->rawValue().toDouble() / divisor;
    // A parameter of 0 counts as not set and gets the same default as a missing one.
    return altitude == 0.0 ? _defaultMinimumTakeoffAltitude : altitude;
}

// Takes one of three routes: a flying vehicle just changes mode, a disarmed one is put in the
// right mode and armed, and one already armed on the ground is told to start, unless it is a
// plane. Each failure shows a message and ends the attempt.
void APMFirmwarePlugin::startMission(Vehicle* vehicle)
{
    const QString autoMode = missionFlightMode();
    if (vehicle->flying()) {
        if (!_setFlightModeAndValidate(vehicle, autoMode)) {
            tavApp()->showAppMessage(tr("Unable to start mission: Vehicle failed to change to Auto mode."));
        }
        return;
    }
    const bool fixedWing = isFixedWing(vehicle);
    if (!vehicle->armed()) {
        // A plane starts its mission by arming in Auto; other kinds arm in
        // Guided and are then told to start.
        if (fixedWing) {
            if (!_setFlightModeAndValidate(vehicle, autoMode)) {
                tavApp()->showAppMessage(tr("Unable to start mission: Vehicle failed to change to Auto mode."));
                return;
            }
        } else if (!_setFlightModeAndValidate(vehicle, gotoFlightMode())) {
            tavApp()->showAppMessage(tr("Unable to start mission: Vehicle failed to change to Guided mode."));
            return;
        }
        // The mode has to be set before this step, because for a plane arming in Auto is itself
        // the start of the mission.
        if (!_armVehicleAndValidate(vehicle)) {
            tavApp()->showAppMessage(tr("Unable to start mission: Vehicle failed to arm."));
            return;
        }
    } else if (fixedWing) {
        // Nothing would be sent: an armed plane on the ground starts only by
        // being armed in Auto, so say why the button did nothing.
        tavApp()->showAppMessage(tr("Unable to start mission: the fixed-wing vehicle is already armed. "
                                    "Disarm it and start the mission again."));
        return;
    }
    // Reached by vehicles armed just now and by those armed earlier on the ground. The latter get
    // the start command without a mode change.
    if (!fixedWing) {
        vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_MISSION_START, true);
    }
}

// Tries MAV_CMD_DO_REPOSITION and remembers in the instance data how the vehicle answered, so that
// a vehicle that reported it as unsupported is not asked again.
void APMFirmwarePlugin::guidedModeGotoLocation(Vehicle* vehicle, const QGeoCoordinate& gotoCoord)
{
    if (std::isnan(altitudeRelative(vehicle))) {
        tavApp()->showAppMessage(QStringLiteral("Unable to go to location, vehicle position not known."));
        return;
    }
    APMFirmwarePluginInstanceData* instanceData = _instanceData(vehicle);
    // As the handler sets at most one flag, this means "not known to be unsupported". A vehicle
    // without instance data skips the command, since there would be nowhere to keep the answer.
    if (instanceData && (instanceData->repositionAccepted || !instanceData->repositionRejected)) {
        Vehicle::MavCmdAckHandlerInfo_s handlerInfo;
        handlerInfo.onResult = repositionResultHandler;
        handlerInfo.resultContext = instanceData;
        // The frame is global, so the height is above mean sea level: the vehicle's present
        // altitude is sent, not that of gotoCoord. NaN as the yaw leaves the heading to the
        // vehicle.
        vehicle->_sendMavCommandWorker(true, false, &handlerInfo, vehicle->defaultComponentId(),
                                       MAV_CMD_DO_REPOSITION, MAV_FRAME_GLOBAL, defaultGroundSpeed,
                                       MAV_DO_REPOSITION_FLAGS_CHANGE_MODE, 0,
                                       std::numeric_limits<float>::quiet_NaN(), gotoCoord.latitude(),
                                       gotoCoord.longitude(),
                                       static_cast<float>(altitudeAMSL(vehicle)));
        // The flag may stem from an earlier go-to. While no acceptance is recorded, for instance
        // because the answer is still on its way, control goes on to the mode change below.
        if (instanceData->repositionAccepted) {
            return;
        }
    }
    // Firmware without DO_REPOSITION flies to a guided mission item.
    setGuidedMode(vehicle, true);
}

// The parameter pauseVehicle hides the method of the same name, so the pause is made through
// _setFlightModeAndValidate, which also tells whether it worked.
void APMFirmwarePlugin::guidedModeChangeAltitude(Vehicle* vehicle, double altitudeChange, bool pauseVehicle)
{
    // The altitude serves only as a sign that the position is known; its value is not needed, as
    // the change is sent as an offset.
    if (std::isnan(altitudeRelative(vehicle))) {
        tavApp()->showAppMessage(tr("Unable to change altitude, vehicle altitude not known."));
        return;
    }
    if (pauseVehicle && !_setFlightModeAndValidate(vehicle, pauseFlightMode())) {
        tavApp()->showAppMessage(tr("Unable to pause vehicle."));
        return;
    }
    // Tested after the pause on purpose of order: a change of 0 with pauseVehicle set works as a
    // plain pause.
    if (std::fabs(altitudeChange) < smallestAltitudeChange) {
        return;
    }
    // ArduPilot follows position targets in guided mode, so the mode is requested before the
    // target goes out, also when the vehicle was paused just above.
    setGuidedMode(vehicle, true);
    sendLocalAltitudeChange(vehicle, altitudeChange);
}

// The speed type marks the value as an airspeed rather than a ground speed, and the last argument
// leaves the throttle as it is.
void APMFirmwarePlugin::guidedModeChangeEquivalentAirspeedMetersSecond(Vehicle* vehicle, double airspeed)
{
    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_DO_CHANGE_SPEED, true, SPEED_TYPE_AIRSPEED,
                            static_cast<float>(airspeed), TavMAVLink::changeSpeedThrottleUnchanged);
}
