#pragma once

#include "VehicleComponent.h"

// The sensors of a PX4 vehicle: whether its gyro, accelerometer, compass
// and, on fixed-wing, airship and VTOL vehicles, its airspeed sensor are
// calibrated.
class SensorsComponent : public VehicleComponent
{
    Q_OBJECT
    Q_PROPERTY(bool airspeedCalSupported READ airspeedCalSupported NOTIFY setupCompleteChanged)
    Q_PROPERTY(bool airspeedCalRequired READ airspeedCalRequired NOTIFY setupCompleteChanged)

public:
    SensorsComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/SensorsComponentIcon.png"); }
    bool requiresSetup() const override { return true; }
    bool setupComplete() const override;
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override;
    QStringList setupCompleteTriggerList() const override;

    bool airspeedCalSupported() const;
    bool airspeedCalRequired() const;

private:
    // Fixed wing, airship or VTOL: the vehicles that may fly on an airspeed sensor.
    bool _aircraft() const;
    // Before 1.14 PX4 enabled the airspeed sensor through other parameters.
    bool _oldAirspeedParameters() const;
    QVariant _value(const QString& name) const;

    const QString _name;
    const QStringList _deviceIdParameters;
    QStringList _airspeedTriggerParameters;
};
