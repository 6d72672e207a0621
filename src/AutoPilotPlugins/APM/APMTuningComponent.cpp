/*
 * Chooses the tuning page from the vehicle's MAVLink type and supplies the component's title and
 * description.
 */
#include "APMTuningComponent.h"

#include "MAVLinkLib.h"
#include "Vehicle.h"

APMTuningComponent::APMTuningComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Tuning"))
{
}

QString APMTuningComponent::description() const
{
    return tr("Tuning Setup is used to tune the flight characteristics of the Vehicle.");
}

QUrl APMTuningComponent::setupSource() const
{
    // A hexarotor gets the Copter page and a submarine the Sub page; a type not listed, such as a
    // fixed wing, gets an empty URL.
    switch (_vehicle->vehicleType()) {
    case MAV_TYPE_QUADROTOR:
    case MAV_TYPE_COAXIAL:
    case MAV_TYPE_HELICOPTER:
    case MAV_TYPE_HEXAROTOR:
    case MAV_TYPE_OCTOROTOR:
    case MAV_TYPE_TRICOPTER:
        return _pageUrl(QStringLiteral("qrc:/qml/APMTuningComponentCopter.qml"));
    case MAV_TYPE_SUBMARINE:
        return _pageUrl(QStringLiteral("qrc:/qml/APMTuningComponentSub.qml"));
    default:
        return QUrl();
    }
}
