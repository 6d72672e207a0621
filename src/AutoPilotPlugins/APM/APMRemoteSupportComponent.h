/*
 * Describes an optional setup entry that reports itself complete from the start, so it has no
 * triggers to name and gives no summary page.
 */
#pragma once

#include "VehicleComponent.h"

// Forwarding an ArduPilot vehicle's telemetry to a support engineer.
class APMRemoteSupportComponent : public VehicleComponent
{
    Q_OBJECT

public:
    APMRemoteSupportComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/ForwardingSupportIcon.svg"); }
    bool requiresSetup() const override { return false; }
    bool setupComplete() const override { return true; }
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override { return QUrl(); }
    // Stricter than the flight check below: arming alone is enough to close this page, even while
    // the vehicle is still on the ground.
    bool allowSetupWhileArmed() const override { return false; }
    bool allowSetupWhileFlying() const override { return false; }
    QStringList setupCompleteTriggerList() const override { return {}; }

private:
    const QString _name;
};
