/*
 * Declares a setup entry with a setup page but no summary, since its summary URL is empty.
 */
#pragma once

#include "VehicleComponent.h"

// The Syslink radio of a Crazyflie: channel, data rate and address.
class SyslinkComponent : public VehicleComponent
{
    Q_OBJECT

public:
    SyslinkComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override;
    bool requiresSetup() const override { return false; }
    // Constant, so this entry never makes the vehicle's setup count as incomplete, and there is no
    // trigger to list below.
    bool setupComplete() const override { return true; }
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override { return QUrl(); }
    QStringList setupCompleteTriggerList() const override { return {}; }

private:
    const QString _name;
};
