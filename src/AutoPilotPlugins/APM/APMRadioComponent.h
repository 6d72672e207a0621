#pragma once

#include "VehicleComponent.h"

#include <QList>

class Fact;

// The stick mapping and calibration of an ArduPilot vehicle's transmitter.
// It watches the calibration values of the channels the sticks are mapped
// to, and follows a remapping to the new channels.
class APMRadioComponent : public VehicleComponent
{
    Q_OBJECT

public:
    APMRadioComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/RadioComponentIcon.png"); }
    bool requiresSetup() const override { return true; }
    bool setupComplete() const override;
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override;
    // Empty: the component wires its own triggers, which move with the
    // channel mapping.
    QStringList setupCompleteTriggerList() const override { return {}; }

public slots:
    void _triggerChanged();

private:
    void _connectChannelTriggers();
    Fact* _parameter(const QString& name) const;

    const QString _name;
    QList<Fact*> _channelTriggers;
};
