/*
 * Describes the flight modes entry to the setup view with mostly constant answers, and refuses
 * setup while the vehicle is armed or flying.
 */
#pragma once

#include "VehicleComponent.h"

// The transmitter switches that select an ArduPilot vehicle's flight modes.
class APMFlightModesComponent : public VehicleComponent
{
    Q_OBJECT

public:
    APMFlightModesComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/FlightModesComponentIcon.png"); }
    bool requiresSetup() const override { return true; }
    bool setupComplete() const override { return true; }
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override;
    bool allowSetupWhileArmed() const override { return false; }
    bool allowSetupWhileFlying() const override { return false; }
    // Empty because setupComplete() is a constant: no parameter change can alter its answer, so
    // there is none to watch for.
    QStringList setupCompleteTriggerList() const override { return {}; }

private:
    const QString _name;
};
