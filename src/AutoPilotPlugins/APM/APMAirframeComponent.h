#pragma once

#include "VehicleComponent.h"

#include <QPointer>

class Fact;

// The frame class of an ArduPilot vehicle. A vehicle without FRAME_CLASS,
// or a helicopter, has nothing to set up here.
class APMAirframeComponent : public VehicleComponent
{
    Q_OBJECT

public:
    APMAirframeComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/AirframeComponentIcon.png"); }
    bool requiresSetup() const override { return _requiresFrameSetup; }
    bool setupComplete() const override;
    QUrl setupSource() const override;
    QUrl summaryQmlSource() const override;
    QStringList setupCompleteTriggerList() const override;

private:
    const QString _name;
    bool _requiresFrameSetup = false;
    QPointer<Fact> _frameClassFact;
};
