/*
 * Declares an optional setup entry: it counts as complete from the start, has no summary page and
 * may be opened while the vehicle is armed or flying.
 */
#pragma once

#include "VehicleComponent.h"

// The controller tuning of a PX4 vehicle, with a page per kind of airframe.
class PX4TuningComponent : public VehicleComponent
{
    Q_OBJECT

public:
    PX4TuningComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/TuningComponentIcon.png"); }
    bool requiresSetup() const override { return false; }
    bool setupComplete() const override { return true; }
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override { return QUrl(); }
    bool allowSetupWhileArmed() const override { return true; }
    bool allowSetupWhileFlying() const override { return true; }
    // Completeness here depends on no parameter, so no change needs to be watched.
    QStringList setupCompleteTriggerList() const override { return {}; }

private:
    const QString _name;
};
