/*
 * Builds the list of setup components for a PX4 vehicle and names the step that has to come before
 * some of them. The constructor loads the airframe catalogue; vehicleComponents() then builds the
 * list on demand, in full only when the parameters are ready, since several components depend on
 * which parameters exist. The component pointers kept while building are what prerequisiteSetup()
 * later compares its argument with, so it recognises a component only after the list has been
 * built.
 */
#include "PX4AutoPilotPlugin.h"

#include "AirframeComponent.h"
#include "CameraComponent.h"
#include "ESP8266Component.h"
#include "Fact.h"
#include "FlightModesComponent.h"
#include "MAVLinkLib.h"
#include "MotorComponent.h"
#include "PX4FlightBehavior.h"
#include "PX4RadioComponent.h"
#include "PX4TuningComponent.h"
#include "ParameterManager.h"
#include "PowerComponent.h"
#include "SafetyComponent.h"
#include "SensorsComponent.h"
#include "SyslinkComponent.h"
#include "TavApplication.h"
#include "Vehicle.h"

PX4AutoPilotPlugin::PX4AutoPilotPlugin(Vehicle* vehicle, QObject* parent)
    : AutoPilotPlugin(vehicle, parent)
{
    // An empty path makes the loader fall back to the built-in file, so the tests do not depend on
    // a cached one.
    _airframeLoader.loadAirframeMetaData(tavApp()->runningUnitTests() ? QString()
                                                                      : tavApp()->cachedAirframeMetaDataFile());
}

const char* PX4AutoPilotPlugin::hitlWarning()
{
    // Only marks the text for translation; parametersReadyPreChecks() translates it with tr().
    return QT_TR_NOOP("Warning: Hardware In The Loop (HITL) simulation is enabled for this vehicle.");
}

bool PX4AutoPilotPlugin::_parameterExists(int componentId, const char* name) const
{
    return _vehicle->parameterManager()->parameterExists(componentId, QString::fromLatin1(name));
}

void PX4AutoPilotPlugin::parametersReadyPreChecks()
{
    AutoPilotPlugin::parametersReadyPreChecks();
    const QString hitl = QStringLiteral("SYS_HITL");
    ParameterManager* parameters = _vehicle->parameterManager();
    if (parameters->parameterExists(ParameterManager::defaultComponentId, hitl) &&
        parameters->getParameter(ParameterManager::defaultComponentId, hitl)->rawValue().toBool()) {
        tavApp()->showAppMessage(tr(hitlWarning()), QString());
    }
}

const QVariantList& PX4AutoPilotPlugin::vehicleComponents()
{
    if (_vehicle == nullptr) {
        qCWarning(AutoPilotPluginLog) << "Internal error";
        return _components;
    }
    const bool parametersReady = _vehicle->parameterManager()->parametersReady();
    // The list is kept once it was built with parameters, or while they are still missing. An
    // early list holding only Syslink is rebuilt when they become ready, and an empty one is tried
    // again on each call.
    if (!_components.isEmpty() && (_builtWithParameters || !parametersReady)) {
        return _components;
    }
    const bool replacesEarlyList = !_components.isEmpty();
    // Drops only the pointers; the component objects live on, which lets the Syslink one be added
    // again below.
    _components.clear();
    if (parametersReady) {
        _buildComponents();
        _builtWithParameters = true;
        if (replacesEarlyList) {
            // Bindings that took the early list learn of the full one; queued,
            // as this runs inside a read of the list.
            QMetaObject::invokeMethod(this, &AutoPilotPlugin::vehicleComponentsChanged, Qt::QueuedConnection);
        }
    } else {
        qCWarning(AutoPilotPluginLog) << "Call to vehicleCompenents prior to parametersReady";
    }
    if (_parameterExists(ParameterManager::defaultComponentId, "SLNK_RADIO_CHAN")) {
        // An early list's Syslink component stays the one the user may already see.
        if (_syslinkComponent == nullptr) {
            _syslinkComponent = _addComponent<SyslinkComponent>(_components);
        } else {
            _components.append(QVariant::fromValue(static_cast<VehicleComponent*>(_syslinkComponent)));
        }
    }
    return _components;
}

void PX4AutoPilotPlugin::_buildComponents()
{
    _airframeComponent = _addComponent<AirframeComponent>(_components);
    if (!(_vehicle->baseMode() & MAV_MODE_FLAG_HIL_ENABLED)) {
        _sensorsComponent = _addComponent<SensorsComponent>(_components);
    }
    _radioComponent = _addComponent<PX4RadioComponent>(_components);
    _flightModesComponent = _addComponent<FlightModesComponent>(_components);
    _powerComponent = _addComponent<PowerComponent>(_components);
    _addActuatorsOrMotors();
    _safetyComponent = _addComponent<SafetyComponent>(_components);
    _tuningComponent = _addComponent<PX4TuningComponent>(_components);
    if (_parameterExists(ParameterManager::defaultComponentId, "SYS_VEHICLE_RESP")) {
        _flightBehavior = _addComponent<PX4FlightBehavior>(_components);
    }
    if (_parameterExists(ParameterManager::defaultComponentId, "TRIG_MODE")) {
        _cameraComponent = _addComponent<CameraComponent>(_components);
    }
    // Looked up on the bridge's own component id, not on the autopilot's as in the checks above.
    if (_parameterExists(MAV_COMP_ID_UDP_BRIDGE, "SW_VER")) {
        _esp8266Component = _addComponent<ESP8266Component>(_components);
    }
}

void PX4AutoPilotPlugin::_addActuatorsOrMotors()
{
    if (_actuatorComponentFactory) {
        _actuatorComponent = _actuatorComponentFactory(_vehicle, this);
    }
    // Null both when no factory is set and when the factory returns none; the motor step then
    // takes the same place in the list.
    if (_actuatorComponent == nullptr) {
        _motorComponent = _addComponent<MotorComponent>(_components);
        return;
    }
    _actuatorComponent->setupTriggerSignals();
    _components.append(QVariant::fromValue(_actuatorComponent));
}

bool PX4AutoPilotPlugin::_joystickOnly() const
{
    return PX4RadioComponent::joystickOnly(_vehicle);
}

QString PX4AutoPilotPlugin::_airframePrerequisite() const
{
    // Having no airframe component yet counts as nothing to wait for.
    if (_airframeComponent != nullptr && !_airframeComponent->setupComplete()) {
        return _airframeComponent->name();
    }
    return QString();
}

QString PX4AutoPilotPlugin::prerequisiteSetup(VehicleComponent* component) const
{
    // Without this a null argument would match any member below that is null.
    if (component == nullptr) {
        return QString();
    }
    if (component == _flightModesComponent) {
        if (_joystickOnly()) {
            return QString();
        }
        // The airframe comes before the radio: with both unfinished the user is sent to the
        // airframe first, and the radio's name is returned only once that is done.
        const QString airframe = _airframePrerequisite();
        if (!airframe.isEmpty()) {
            return airframe;
        }
        if (_radioComponent != nullptr && !_radioComponent->setupComplete()) {
            return _radioComponent->name();
        }
        return QString();
    }
    if (component == _radioComponent) {
        return _joystickOnly() ? QString() : _airframePrerequisite();
    }
    if (component == _tuningComponent || component == _powerComponent || component == _safetyComponent ||
        component == _sensorsComponent) {
        return _airframePrerequisite();
    }
    // Components not named above, such as the camera or the motors, have no prerequisite.
    return QString();
}
