/*
 * Describes an optional setup entry: it reports itself complete whatever the battery parameters
 * hold, so it has no triggers to name, yet it still offers a summary page.
 */
#pragma once

#include "VehicleComponent.h"

// An ArduPilot vehicle's battery monitoring.
class APMPowerComponent : public VehicleComponent
{
    Q_OBJECT

public:
    APMPowerComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/PowerComponentIcon.png"); }
    bool requiresSetup() const override { return false; }
    bool setupComplete() const override { return true; }
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override;
    bool allowSetupWhileArmed() const override { return true; }
    // An armed vehicle may still be set up while it is on the ground, but not once it flies.
    bool allowSetupWhileFlying() const override { return false; }
    QStringList setupCompleteTriggerList() const override { return {}; }

private:
    const QString _name;
};
