// The guided actions of PX4FirmwarePlugin.

#include "PX4FirmwarePlugin.h"

#include "TavApplication.h"
#include "TavMAVLink.h"

#include <QGeoCoordinate>

#include <cmath>
#include <limits>

namespace {

// NaN in a command parameter asks the vehicle to keep its present value. It is sent for yaw,
// latitude, longitude and altitude, so a position that is accidentally NaN would be read as a
// request for no change.
constexpr float unchanged = std::numeric_limits<float>::quiet_NaN();
constexpr float defaultSpeed = -1.0f;
constexpr float noPitch = -1.0f;

} // namespace

// Leaving guided mode does not restore an earlier mode: it sends the same reposition as a pause.
void PX4FirmwarePlugin::setGuidedMode(Vehicle* vehicle, bool guidedMode)
{
    if (guidedMode) {
        _setFlightModeAndValidate(vehicle, _holdFlightMode);
    } else {
        pauseVehicle(vehicle);
    }
}

// A reposition without a target: every coordinate is unchanged, so the vehicle holds where it is.
// No handler is attached, and failures are shown to the user.
void PX4FirmwarePlugin::pauseVehicle(Vehicle* vehicle)
{
    _sendReposition(vehicle, true, nullptr, unchanged);
}

// The smartRTL choice is ignored; both variants switch to the same return mode.
void PX4FirmwarePlugin::guidedModeRTL(Vehicle* vehicle, bool /*smartRTL*/)
{
    _setFlightModeAndValidate(vehicle, _rtlFlightMode);
}

void PX4FirmwarePlugin::guidedModeLand(Vehicle* vehicle)
{
    _setFlightModeAndValidate(vehicle, _landingFlightMode);
}

// The height is added to the vehicle's current altitude above sea level, not to the home altitude.
// At 488 m, a takeoffAltRel of 10 commands 498 m.
void PX4FirmwarePlugin::guidedModeTakeoff(Vehicle* vehicle, double takeoffAltRel)
{
    const double currentAltitude = vehicle->altitudeAMSL()->rawValue().toDouble();
    if (std::isnan(currentAltitude)) {
        tavApp()->showAppMessage(tr("Unable to takeoff, vehicle position not known."));
        return;
    }
    // Arming waits for the acceptance of this take-off, so a vehicle that
    // refuses it never arms, and another sender's take-off arms nothing.
    Vehicle::MavCmdAckHandlerInfo_s handlerInfo;
    handlerInfo.onResult = _takeoffResultHandler;
    handlerInfo.resultContext = vehicle;
    handlerInfo.bindTo(vehicle);
    vehicle->_sendMavCommandWorker(false, true, &handlerInfo, vehicle->defaultComponentId(), MAV_CMD_NAV_TAKEOFF,
        MAV_FRAME_GLOBAL, noPitch, 0.0f, 0.0f, unchanged, unchanged, unchanged,
        static_cast<float>(currentAltitude + takeoffAltRel));
}

void PX4FirmwarePlugin::_takeoffResultHandler(void* resultContext, int /*componentId*/,
    const mavlink_command_ack_t& ack, Vehicle::MavCmdResultFailureCode_t failureCode)
{
    if (ack.result != MAV_RESULT_ACCEPTED) {
        // MavCmdFailureNone with a result other than accepted means the vehicle answered and
        // refused. The other failure codes leave without a message from this handler, and no path
        // through this block arms.
        if (failureCode == Vehicle::MavCmdFailureNone) {
            Vehicle::showMavCommandRefusal(MAV_CMD_NAV_TAKEOFF, ack.result);
        }
        return;
    }
    auto* vehicle = static_cast<Vehicle*>(resultContext);
    // A vehicle that is already armed gets no second arm command.
    if (!vehicle->armed()) {
        vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_COMPONENT_ARM_DISARM, true, 1.0f);
    }
}

// The mode change comes before arming, so a vehicle that does not enter the mission mode is never
// armed by this call.
void PX4FirmwarePlugin::startMission(Vehicle* vehicle)
{
    if (!_setFlightModeAndValidate(vehicle, missionFlightMode())) {
        tavApp()->showAppMessage(
            tr("Unable to start mission: Vehicle not changing to %1 flight mode.").arg(missionFlightMode()));
        return;
    }
    if (!_armVehicleAndValidate(vehicle)) {
        tavApp()->showAppMessage(tr("Unable to start mission: Vehicle rejected arming."));
    }
}

void PX4FirmwarePlugin::guidedModeGotoLocation(Vehicle* vehicle, const QGeoCoordinate& gotoCoord)
{
    const double currentAltitude = vehicle->altitudeAMSL()->rawValue().toDouble();
    // Without this check the NaN would go out as the altitude parameter and mean "unchanged"
    // instead of a known height.
    if (std::isnan(currentAltitude)) {
        tavApp()->showAppMessage(tr("Unable to go to location, vehicle position not known."));
        return;
    }
    // The vehicle keeps its altitude; only the horizontal position changes.
    if (vehicle->capabilityBits() & MAV_PROTOCOL_CAPABILITY_COMMAND_INT) {
        vehicle->sendMavCommandAsInt(vehicle->defaultComponentId(), MAV_CMD_DO_REPOSITION, MAV_FRAME_GLOBAL, true,
            defaultSpeed, MAV_DO_REPOSITION_FLAGS_CHANGE_MODE, 0.0f, unchanged, gotoCoord.latitude(),
            gotoCoord.longitude(), static_cast<float>(currentAltitude));
    } else {
        // This form carries the coordinates as floats. Near 47 degrees neighbouring floats lie
        // about 0.0000038 degrees apart, roughly 0.4 m of latitude, which is why the integer form
        // is preferred when the vehicle supports it.
        vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_DO_REPOSITION, true, defaultSpeed,
            MAV_DO_REPOSITION_FLAGS_CHANGE_MODE, 0.0f, unchanged, static_cast<float>(gotoCoord.latitude()),
            static_cast<float>(gotoCoord.longitude()), static_cast<float>(currentAltitude));
    }
}

void PX4FirmwarePlugin::guidedModeChangeAltitude(Vehicle* vehicle, double altitudeChange, bool pauseVehicle)
{
    const QGeoCoordinate home = vehicle->homePosition();
    if (!home.isValid()) {
        tavApp()->showAppMessage(tr("Unable to change altitude, home position unknown."));
        return;
    }
    // A QGeoCoordinate with only latitude and longitude is valid yet has a NaN altitude, so the
    // check above does not cover this case.
    if (std::isnan(home.altitude())) {
        tavApp()->showAppMessage(tr("Unable to change altitude, home position altitude unknown."));
        return;
    }
    const double currentRelative = vehicle->altitudeRelative()->rawValue().toDouble();
    // The target is fixed before the pause is sent, so height gained or lost while stopping does
    // not shift it. With home at 488 m, a relative altitude of 20 m and a change of -5 m, the
    // target is 503 m above sea level.
    auto request = new AltitudeChangeRequest(this, vehicle, home.altitude() + currentRelative + altitudeChange);
    if (!pauseVehicle) {
        _continueAltitudeChange(request, true);
        return;
    }
    // The queue calls the handler exactly once, which ends the request.
    Vehicle::MavCmdAckHandlerInfo_s handlerInfo;
    handlerInfo.onResult = _pauseVehicleThenChangeAltResultHandler;
    handlerInfo.resultContext = request;
    // Errors are not shown by the send itself, because _continueAltitudeChange reports a failed
    // pause.
    _sendReposition(vehicle, false, &handlerInfo, unchanged);
}

void PX4FirmwarePlugin::_pauseVehicleThenChangeAltResultHandler(void* resultContext, int /*componentId*/,
    const mavlink_command_ack_t& ack, Vehicle::MavCmdResultFailureCode_t failureCode)
{
    const bool accepted = ack.result == MAV_RESULT_ACCEPTED;
    if (!accepted) {
        switch (failureCode) {
        case Vehicle::MavCmdFailureNone:
            qCDebug(FirmwarePluginLog) << QStringLiteral("MAV_CMD_DO_REPOSITION error(%1)").arg(ack.result);
            break;
        case Vehicle::MavCmdFailureNoResponse:
            qCDebug(FirmwarePluginLog) << "MAV_CMD_DO_REPOSITION no response from vehicle";
            break;
        case Vehicle::MavCmdFailureDuplicate:
            qCDebug(FirmwarePluginLog)
                << "Internal Error: MAV_CMD_DO_REPOSITION could not be sent due to duplicate command";
            break;
        }
    }
    // Runs for both outcomes, since this call also frees the request.
    _continueAltitudeChange(static_cast<AltitudeChangeRequest*>(resultContext), accepted);
}

// Deletes the request on both paths, so callers must not touch it afterwards. It is static because
// it is reached from a plain function pointer, and takes the plugin from the request.
void PX4FirmwarePlugin::_continueAltitudeChange(AltitudeChangeRequest* request, bool success)
{
    if (success) {
        request->plugin->_sendReposition(
            request->vehicle, true, nullptr, static_cast<float>(request->targetAltitudeAmsl));
    } else {
        tavApp()->showAppMessage(tr("Unable to pause vehicle."));
    }
    delete request;
}

// Serves both the pause and the altitude change: a NaN altitude holds position, while a number
// climbs or descends at the present place. Yaw, latitude and longitude are always left unchanged.
void PX4FirmwarePlugin::_sendReposition(
    Vehicle* vehicle, bool showError, const Vehicle::MavCmdAckHandlerInfo_s* ackHandlerInfo, float altitudeAmsl)
{
    vehicle->_sendMavCommandWorker(false, showError, ackHandlerInfo, vehicle->defaultComponentId(),
        MAV_CMD_DO_REPOSITION, MAV_FRAME_GLOBAL, defaultSpeed, MAV_DO_REPOSITION_FLAGS_CHANGE_MODE, 0.0f, unchanged,
        unchanged, unchanged, altitudeAmsl);
}

// Differs from the airspeed variant below only in the speed type; both leave the throttle alone.
void PX4FirmwarePlugin::guidedModeChangeGroundSpeedMetersSecond(Vehicle* vehicle, double groundspeed)
{
    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_DO_CHANGE_SPEED, true, SPEED_TYPE_GROUNDSPEED,
                            static_cast<float>(groundspeed), TavMAVLink::changeSpeedThrottleUnchanged, 0.0f, unchanged,
                            unchanged, unchanged);
}

void PX4FirmwarePlugin::guidedModeChangeEquivalentAirspeedMetersSecond(Vehicle* vehicle, double airspeed)
{
    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_DO_CHANGE_SPEED, true, SPEED_TYPE_AIRSPEED,
                            static_cast<float>(airspeed), TavMAVLink::changeSpeedThrottleUnchanged, 0.0f, unchanged,
                            unchanged, unchanged);
}
