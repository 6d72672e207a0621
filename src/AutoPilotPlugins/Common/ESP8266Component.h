/*
 * Declares a setup entry that has both a setup page and a summary but asks for no setup.
 */
#pragma once

#include "VehicleComponent.h"

// The Wi-Fi bridge between the vehicle's serial MAVLink and Wi-Fi, itself component 240.
class ESP8266Component : public VehicleComponent
{
    Q_OBJECT

public:
    ESP8266Component(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override;
    bool requiresSetup() const override { return false; }
    // Constant, so the bridge cannot hold back the plugin's overall completeness; with nothing to
    // change it, the trigger list below is empty.
    bool setupComplete() const override { return true; }
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override;
    QStringList setupCompleteTriggerList() const override { return {}; }

private:
    const QString _name;
};
