#pragma once

#include "VehicleComponent.h"

// An ArduPilot vehicle's failsafe actions and return settings; the pages follow the vehicle's type.
class APMSafetyComponent : public VehicleComponent
{
    Q_OBJECT

public:
    APMSafetyComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/SafetyComponentIcon.png"); }
    bool requiresSetup() const override { return false; }
    bool setupComplete() const override { return true; }
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override;
    bool allowSetupWhileArmed() const override { return true; }
    bool allowSetupWhileFlying() const override { return true; }
    QStringList setupCompleteTriggerList() const override { return {}; }

private:
    // The page for the types that have one, the submarine's, or the page
    // saying the type is not supported.
    QUrl _pageByType(const QString& page, const QString& submarinePage) const;

    const QString _name;
};
