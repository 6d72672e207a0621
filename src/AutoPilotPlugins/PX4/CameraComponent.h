/*
 * Describes an optional camera step with its texts, icon and pages.
 */
#pragma once

#include "VehicleComponent.h"

// The camera trigger and gimbal settings of a PX4 vehicle that has a trigger.
class CameraComponent : public VehicleComponent
{
    Q_OBJECT

public:
    CameraComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/CameraComponentIcon.png"); }
    // The step is optional, which is why setupComplete() can be true from the start, whatever the
    // camera settings are.
    bool requiresSetup() const override { return false; }
    bool setupComplete() const override { return true; }
    QUrl setupSource() const override { return _pageUrl(QStringLiteral("qrc:/qml/CameraComponent.qml")); }
    QUrl summaryQmlSource() const override
    {
        return _pageUrl(QStringLiteral("qrc:/qml/CameraComponentSummary.qml"));
    }
    // No parameter can change setupComplete(), which is a constant true, so there is none to
    // watch.
    QStringList setupCompleteTriggerList() const override { return {}; }

private:
    const QString _name;
};
