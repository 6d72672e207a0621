/*
 * Declares a setup entry that cannot hold up a vehicle's setup: it reports itself complete, asks
 * for nothing and stays open while armed or flying.
 */
#pragma once

#include "VehicleComponent.h"

// How a PX4 vehicle responds to the sticks; only multirotors have a page.
class PX4FlightBehavior : public VehicleComponent
{
    Q_OBJECT

public:
    PX4FlightBehavior(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/TuningComponentIcon.png"); }
    bool requiresSetup() const override { return false; }
    bool setupComplete() const override { return true; }
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override { return QUrl(); }
    bool allowSetupWhileArmed() const override { return true; }
    bool allowSetupWhileFlying() const override { return true; }
    // setupComplete() is a constant, so no parameter change could alter it and there is nothing to
    // watch.
    QStringList setupCompleteTriggerList() const override { return {}; }

private:
    const QString _name;
};
