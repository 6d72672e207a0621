/*
 * Describes a setup entry that asks for nothing: it reports itself complete from the start, so it
 * lists no parameters to watch and gives no summary page.
 */
#pragma once

#include "VehicleComponent.h"

// The settings only an ArduPilot helicopter has.
class APMHeliComponent : public VehicleComponent
{
    Q_OBJECT

public:
    APMHeliComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/res/helicoptericon.svg"); }
    bool requiresSetup() const override { return false; }
    bool setupComplete() const override { return true; }
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override { return QUrl(); }
    bool allowSetupWhileArmed() const override { return true; }
    // Together with the line above, this opens the page to an armed vehicle on the ground but not
    // in flight.
    bool allowSetupWhileFlying() const override { return false; }
    QStringList setupCompleteTriggerList() const override { return {}; }

private:
    const QString _name;
};
