/*
 * Declares a setup step that the vehicle requires, whose completeness is worked out from
 * parameters and which may be opened while armed.
 */
#pragma once

#include "VehicleComponent.h"

// Whether a PX4 vehicle's battery is described: source, full and empty
// cell voltage and cell count.
class PowerComponent : public VehicleComponent
{
    Q_OBJECT

public:
    PowerComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/PowerComponentIcon.png"); }
    bool requiresSetup() const override { return true; }
    bool setupComplete() const override;
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override
    {
        return _pageUrl(QStringLiteral("qrc:/qml/PowerComponentSummary.qml"));
    }
    bool allowSetupWhileArmed() const override { return true; }
    // Also read by setupComplete(), so it names both what to watch and what must exist.
    QStringList setupCompleteTriggerList() const override;

private:
    const QString _name;
};
