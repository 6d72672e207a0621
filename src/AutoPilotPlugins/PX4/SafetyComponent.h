/*
 * Answers what the setup view asks about the safety page, with constants, a name stored at
 * construction and two page addresses built by _pageUrl(). Setup counts as complete from the
 * start.
 */
#pragma once

#include "VehicleComponent.h"

// A PX4 vehicle's failsafe and return settings; nothing to complete.
class SafetyComponent : public VehicleComponent
{
    Q_OBJECT

public:
    SafetyComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override { return QString(); }
    QString iconResource() const override { return QStringLiteral("/qmlimages/SafetyComponentIcon.png"); }
    bool requiresSetup() const override { return false; }
    bool setupComplete() const override { return true; }
    QUrl setupSource() const override { return _pageUrl(QStringLiteral("qrc:/qml/SafetyComponent.qml")); }
    QUrl summaryQmlSource() const override
    {
        return _pageUrl(QStringLiteral("qrc:/qml/SafetyComponentSummary.qml"));
    }
    // Armed or flying, the page stays open for changes.
    bool allowSetupWhileArmed() const override { return true; }
    bool allowSetupWhileFlying() const override { return true; }
    // Empty because setupComplete() is constant: no parameter change could alter it.
    QStringList setupCompleteTriggerList() const override { return {}; }

private:
    const QString _name;
};
