#pragma once

#include "AutoPilotPlugin.h"
#include "PX4AirframeLoader.h"

#include <functional>

class AirframeComponent;
class CameraComponent;
class ESP8266Component;
class FlightModesComponent;
class MotorComponent;
class PX4FlightBehavior;
class PowerComponent;
class PX4RadioComponent;
class PX4TuningComponent;
class SafetyComponent;
class SensorsComponent;
class SyslinkComponent;

// The setup plugin of a PX4 vehicle, parented to the vehicle: which setup
// components the vehicle has, in which order, and which must come first.
class PX4AutoPilotPlugin : public AutoPilotPlugin {
    Q_OBJECT

public:
    // Makes the actuators component, a child of the plugin, when the
    // vehicle's actuator model is ready and wants its page; else null. The
    // actuator model lies above this area, so the application hands it in.
    using ActuatorComponentFactory = std::function<VehicleComponent*(Vehicle* vehicle, AutoPilotPlugin* plugin)>;

    PX4AutoPilotPlugin(Vehicle* vehicle, QObject* parent);

    void setActuatorComponentFactory(ActuatorComponentFactory factory) { _actuatorComponentFactory = std::move(factory); }

    void parametersReadyPreChecks() override;
    const QVariantList& vehicleComponents() override;
    QString prerequisiteSetup(VehicleComponent* component) const override;

    static const char* hitlWarning();

private:
    void _buildComponents();
    void _addActuatorsOrMotors();
    bool _parameterExists(int componentId, const char* name) const;
    // The airframe's name while it is not set up, else empty.
    QString _airframePrerequisite() const;
    bool _joystickOnly() const;

    QVariantList _components;
    // Whether the list was built with the parameters ready; a list built
    // before then holds only the Syslink component and is built again.
    bool _builtWithParameters = false;
    ActuatorComponentFactory _actuatorComponentFactory;

    PX4AirframeLoader _airframeLoader;
    AirframeComponent* _airframeComponent = nullptr;
    PX4RadioComponent* _radioComponent = nullptr;
    ESP8266Component* _esp8266Component = nullptr;
    FlightModesComponent* _flightModesComponent = nullptr;
    SensorsComponent* _sensorsComponent = nullptr;
    SafetyComponent* _safetyComponent = nullptr;
    CameraComponent* _cameraComponent = nullptr;
    PowerComponent* _powerComponent = nullptr;
    MotorComponent* _motorComponent = nullptr;
    VehicleComponent* _actuatorComponent = nullptr;
    PX4TuningComponent* _tuningComponent = nullptr;
    PX4FlightBehavior* _flightBehavior = nullptr;
    SyslinkComponent* _syslinkComponent = nullptr;
};
