/*
 * Supplies the texts and the two QML addresses, setup page and summary, of the flight modes entry.
 * Both addresses are fixed and go through _pageUrl(), whatever the vehicle type.
 */
#include "APMFlightModesComponent.h"

APMFlightModesComponent::APMFlightModesComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Flight Modes"))
{
}

QString APMFlightModesComponent::description() const
{
    return tr("Flight Modes Setup is used to configure the transmitter switches associated with Flight Modes.");
}

QUrl APMFlightModesComponent::setupSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMFlightModesComponent.qml"));
}

QUrl APMFlightModesComponent::summaryQmlSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMFlightModesComponentSummary.qml"));
}
