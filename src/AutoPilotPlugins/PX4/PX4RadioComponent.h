#pragma once

#include "VehicleComponent.h"

// The transmitter calibration of a PX4 vehicle: complete when the four
// sticks are mapped, or when the vehicle takes no radio input at all.
class PX4RadioComponent : public VehicleComponent
{
    Q_OBJECT

public:
    PX4RadioComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/RadioComponentIcon.png"); }
    bool requiresSetup() const override { return !joystickOnly(_vehicle); }
    bool setupComplete() const override;
    QUrl setupSource() const override { return _pageUrl(QStringLiteral("qrc:/qml/RadioComponent.qml")); }
    QUrl summaryQmlSource() const override
    {
        return _pageUrl(QStringLiteral("qrc:/qml/PX4RadioComponentSummary.qml"));
    }
    QStringList setupCompleteTriggerList() const override;

    // COM_RC_IN_MODE 1: RC input handling is off, the vehicle flies by joystick.
    static bool joystickOnly(Vehicle* vehicle);

private:
    const QString _name;
};
