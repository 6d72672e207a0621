/*
 * Decides which setup pages a vehicle gets and which page must be finished before another. The
 * first call to vehicleComponents() after the parameters are ready runs _buildComponents(), which
 * keeps a typed pointer to each component it adds. prerequisiteSetup() later reads the airframe
 * and radio pointers, so one that stayed null makes no page wait.
 */
#include "APMAutoPilotPlugin.h"

#include "APMAirframeComponent.h"
#include "APMCameraComponent.h"
#include "APMFlightModesComponent.h"
#include "APMHeliComponent.h"
#include "APMLightsComponent.h"
#include "APMMotorComponent.h"
#include "APMPowerComponent.h"
#include "APMRadioComponent.h"
#include "APMRemoteSupportComponent.h"
#include "APMSafetyComponent.h"
#include "APMSensorsComponent.h"
#include "APMSubFrameComponent.h"
#include "APMTuningComponent.h"
#include "ESP8266Component.h"
#include "MAVLinkLib.h"
#include "ParameterManager.h"
#include "TavMAVLink.h"
#include "Vehicle.h"

APMAutoPilotPlugin::APMAutoPilotPlugin(Vehicle* vehicle, QObject* parent)
    : AutoPilotPlugin(vehicle, parent)
{
}

bool APMAutoPilotPlugin::isSubmarine(const Vehicle* vehicle)
{
    // Null is accepted and counts as no submarine, so the vehicle type is read only from an
    // existing vehicle.
    return vehicle != nullptr && TavMAVLink::vehicleClass(vehicle->vehicleType()) == TavMAVLink::VehicleClassSub;
}

const QVariantList& APMAutoPilotPlugin::vehicleComponents()
{
    if (!_components.isEmpty()) {
        return _components;
    }
    // The empty list returned here is not kept as a result: the next call tests again, so the
    // pages appear once the parameters are in.
    if (!_vehicle->parameterManager()->parametersReady()) {
        qCWarning(AutoPilotPluginLog) << "Call to vehicleCompenents prior to parametersReady";
        return _components;
    }
    _buildComponents();
    return _components;
}

void APMAutoPilotPlugin::_buildComponents()
{
    ParameterManager* parameters = _vehicle->parameterManager();
    const bool submarine = isSubmarine(_vehicle);
    // Compares with the vehicle's firmware version: for ArduSub 3.5.2, atLeast(3, 5, 0) holds and
    // atLeast(3, 5, 3) does not, so that vehicle gets neither the flight modes page nor the motor
    // page.
    const auto atLeast = [this](int major, int minor, int patch) {
        return _vehicle->versionCompare(major, minor, patch) >= 0;
    };

    _airframeComponent = _addComponent<APMAirframeComponent>(_components);
    if (_vehicle->supportsRadio()) {
        _radioComponent = _addComponent<APMRadioComponent>(_components);
    }
    // ArduSub 3.5 moved its flight modes to the joystick buttons.
    if (!submarine || !atLeast(3, 5, 0)) {
        _flightModesComponent = _addComponent<APMFlightModesComponent>(_components);
    }
    _sensorsComponent = _addComponent<APMSensorsComponent>(_components);
    _powerComponent = _addComponent<APMPowerComponent>(_components);
    // ArduSub's motor test came with 3.5.3.
    if (!submarine || atLeast(3, 5, 3)) {
        _motorComponent = _addComponent<APMMotorComponent>(_components);
    }
    _safetyComponent = _addComponent<APMSafetyComponent>(_components);
    if (_vehicle->vehicleType() == MAV_TYPE_HELICOPTER && atLeast(4, 0, 0)) {
        _heliComponent = _addComponent<APMHeliComponent>(_components);
    }
    _tuningComponent = _addComponent<APMTuningComponent>(_components);
    if (parameters->parameterExists(ParameterManager::defaultComponentId, QStringLiteral("MNT1_TYPE"))) {
        _cameraComponent = _addComponent<APMCameraComponent>(_components);
    }
    if (submarine) {
        _lightsComponent = _addComponent<APMLightsComponent>(_components);
        if (atLeast(3, 5, 0)) {
            _subFrameComponent = _addComponent<APMSubFrameComponent>(_components);
        }
    }
    // The parameter is looked up under the bridge's own component ID, not the default one, because
    // the bridge is a separate MAVLink component with its own parameters.
    if (parameters->parameterExists(MAV_COMP_ID_UDP_BRIDGE, QStringLiteral("SW_VER"))) {
        _esp8266Component = _addComponent<ESP8266Component>(_components);
    }
    _remoteSupportComponent = _addComponent<APMRemoteSupportComponent>(_components);
}

QString APMAutoPilotPlugin::_airframePrerequisite() const
{
    if (_airframeComponent != nullptr && !_airframeComponent->setupComplete()) {
        return _airframeComponent->name();
    }
    return QString();
}

QString APMAutoPilotPlugin::prerequisiteSetup(VehicleComponent* component) const
{
    // The frame comes before the radio: with both unfinished the frame's name is returned, and the
    // radio's only once the frame is done. A vehicle without a radio component waits for the frame
    // alone.
    if (qobject_cast<APMFlightModesComponent*>(component) != nullptr) {
        const QString airframe = _airframePrerequisite();
        if (!airframe.isEmpty()) {
            return airframe;
        }
        if (_radioComponent != nullptr && !_radioComponent->setupComplete()) {
            return _radioComponent->name();
        }
        return QString();
    }
    if (qobject_cast<APMRadioComponent*>(component) != nullptr || qobject_cast<APMCameraComponent*>(component) != nullptr ||
        qobject_cast<APMPowerComponent*>(component) != nullptr || qobject_cast<APMSafetyComponent*>(component) != nullptr ||
        qobject_cast<APMTuningComponent*>(component) != nullptr ||
        qobject_cast<APMSensorsComponent*>(component) != nullptr) {
        return _airframePrerequisite();
    }
    // The remaining pages, the frame page itself among them, wait for nothing.
    return QString();
}
