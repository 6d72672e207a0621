#pragma once

#include "VehicleComponent.h"

class Actuators;

// The output assignment of a PX4 vehicle with an actuator model: complete
// once every function the airframe requires has an output.
class ActuatorComponent : public VehicleComponent
{
    Q_OBJECT

public:
    ActuatorComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, Actuators* actuators, QObject* parent);

    // The component, a child of the plugin, when the vehicle's model parses
    // and wants its page shown; else null (the plugin offers the motor test).
    static VehicleComponent* createFor(Vehicle* vehicle, AutoPilotPlugin* autopilot);

    QString name() const override { return _name; }
    QString description() const override { return QString(); }
    QString iconResource() const override { return QStringLiteral("/qmlimages/MotorComponentIcon.svg"); }
    bool requiresSetup() const override { return true; }
    bool setupComplete() const override;
    QUrl setupSource() const override { return _pageUrl(QStringLiteral("qrc:/qml/ActuatorComponent.qml")); }
    QUrl summaryQmlSource() const override { return QUrl(); }
    QStringList setupCompleteTriggerList() const override { return {}; }

private:
    const QString _name;
    Actuators* const _actuators;
};
