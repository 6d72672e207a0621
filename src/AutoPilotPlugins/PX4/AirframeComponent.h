/*
 * Describes the airframe setup step: its texts, its icon, its pages and the parameter its
 * completion depends on. The page getters pass their addresses through _pageUrl(), while the icon
 * is a plain path.
 */
#pragma once

#include "VehicleComponent.h"

// Whether a PX4 vehicle has its airframe chosen (SYS_AUTOSTART set).
class AirframeComponent : public VehicleComponent
{
    Q_OBJECT

public:
    AirframeComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/AirframeComponentIcon.png"); }
    bool requiresSetup() const override { return true; }
    bool setupComplete() const override;
    QUrl setupSource() const override { return _pageUrl(QStringLiteral("qrc:/qml/AirframeComponent.qml")); }
    QUrl summaryQmlSource() const override
    {
        return _pageUrl(QStringLiteral("qrc:/qml/AirframeComponentSummary.qml"));
    }
    // Has to name the parameter that setupComplete() reads.
    QStringList setupCompleteTriggerList() const override { return {QStringLiteral("SYS_AUTOSTART")}; }

private:
    const QString _name;
};
