#pragma once

#include "VehicleComponent.h"

// Whether a transmitter switch selects a PX4 vehicle's flight modes.
class FlightModesComponent : public VehicleComponent
{
    Q_OBJECT

public:
    // The transmitter channel of the mode switch; 0 when none is assigned.
    static constexpr const char* modeChannelParameter = "RC_MAP_FLTMODE";

    FlightModesComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QString name() const override { return _name; }
    QString description() const override;
    QString iconResource() const override { return QStringLiteral("/qmlimages/FlightModesComponentIcon.png"); }
    bool requiresSetup() const override;
    bool setupComplete() const override;
    QUrl setupSource() const override { return _pageUrl(QStringLiteral("qrc:/qml/PX4FlightModes.qml")); }
    QUrl summaryQmlSource() const override
    {
        return _pageUrl(QStringLiteral("qrc:/qml/FlightModesComponentSummary.qml"));
    }
    QStringList setupCompleteTriggerList() const override;

private:
    const QString _name;
};
