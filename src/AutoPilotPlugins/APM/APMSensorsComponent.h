#pragma once

#include "VehicleComponent.h"

class ParameterManager;

// The compass and accelerometer calibration of an ArduPilot vehicle.
class APMSensorsComponent : public VehicleComponent
{
    Q_OBJECT

public:
    APMSensorsComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/SensorsComponentIcon.png"); }
    bool requiresSetup() const override { return true; }
    bool setupComplete() const override;
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override;
    QStringList setupCompleteTriggerList() const override;

    // A compass in use with an offset still at 0 is uncalibrated; absent
    // and unused compasses never count.
    static bool compassSetupNeeded(ParameterManager* parameters);
    // Offsets all at 0: the accelerometers were never calibrated.
    static bool accelSetupNeeded(ParameterManager* parameters);

private:
    const QString _name;
};
