#pragma once

#include "AutoPilotPlugin.h"

class APMAirframeComponent;
class APMCameraComponent;
class APMFlightModesComponent;
class APMHeliComponent;
class APMLightsComponent;
class APMMotorComponent;
class APMPowerComponent;
class APMRadioComponent;
class APMRemoteSupportComponent;
class APMSafetyComponent;
class APMSensorsComponent;
class APMSubFrameComponent;
class APMTuningComponent;
class ESP8266Component;

// The setup plugin of an ArduPilot vehicle: which components the vehicle
// has follows from its type, its firmware version and its parameters, once
// they are ready; the list then stays as built.
class APMAutoPilotPlugin : public AutoPilotPlugin
{
    Q_OBJECT

public:
    APMAutoPilotPlugin(Vehicle* vehicle, QObject* parent);

    const QVariantList& vehicleComponents() override;
    QString prerequisiteSetup(VehicleComponent* component) const override;

    // ArduSub's vehicles, which set up differently from the others.
    static bool isSubmarine(const Vehicle* vehicle);

private:
    void _buildComponents();
    // The frame's name while it is not set up, else empty.
    QString _airframePrerequisite() const;

    QVariantList _components;
    APMAirframeComponent* _airframeComponent = nullptr;
    APMRadioComponent* _radioComponent = nullptr;
    APMFlightModesComponent* _flightModesComponent = nullptr;
    APMSensorsComponent* _sensorsComponent = nullptr;
    APMPowerComponent* _powerComponent = nullptr;
    APMMotorComponent* _motorComponent = nullptr;
    APMSafetyComponent* _safetyComponent = nullptr;
    APMHeliComponent* _heliComponent = nullptr;
    APMTuningComponent* _tuningComponent = nullptr;
    APMCameraComponent* _cameraComponent = nullptr;
    APMLightsComponent* _lightsComponent = nullptr;
    APMSubFrameComponent* _subFrameComponent = nullptr;
    ESP8266Component* _esp8266Component = nullptr;
    APMRemoteSupportComponent* _remoteSupportComponent = nullptr;
};
