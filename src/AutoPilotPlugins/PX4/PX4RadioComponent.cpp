/*
 * Decides from the vehicle's parameters whether its radio is set up. Both the decision and the
 * list of parameters that should trigger a new one draw on the names defined at the top.
 */
#include "PX4RadioComponent.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "Vehicle.h"

namespace {

const QString rcInMode = QStringLiteral("COM_RC_IN_MODE");
constexpr int rcInModeJoystickOnly = 1;
const QStringList stickMaps = {QStringLiteral("RC_MAP_ROLL"), QStringLiteral("RC_MAP_PITCH"),
                               QStringLiteral("RC_MAP_YAW"), QStringLiteral("RC_MAP_THROTTLE")};

// The fact is dereferenced unchecked, so the parameters must be loaded and the name must exist.
int intValue(Vehicle* vehicle, const QString& name)
{
    return vehicle->parameterManager()->getParameter(ParameterManager::defaultComponentId, name)->rawValue().toInt();
}

} // namespace

PX4RadioComponent::PX4RadioComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Radio"))
{
}

QString PX4RadioComponent::description() const
{
    return tr("Radio Setup is used to calibrate your transmitter. It also assign channels for Roll, Pitch, Yaw and "
              "Throttle vehicle control as well as determining whether they are reversed.");
}

bool PX4RadioComponent::joystickOnly(Vehicle* vehicle)
{
    return intValue(vehicle, rcInMode) == rcInModeJoystickOnly;
}

bool PX4RadioComponent::setupComplete() const
{
    if (joystickOnly(_vehicle)) {
        return true;
    }
    for (const QString& name : stickMaps) {
        // Channel 0 means not mapped: maps of 1, 2, 3 and 0 leave the setup incomplete.
        if (intValue(_vehicle, name) == 0) {
            return false;
        }
    }
    return true;
}

QStringList PX4RadioComponent::setupCompleteTriggerList() const
{
    // Holds each parameter setupComplete() reads; one left out could change without the state
    // being evaluated again.
    return QStringList{rcInMode} + stickMaps;
}
