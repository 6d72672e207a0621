/*
 * Chooses the setup page from the vehicle's MAVLink type each time setupSource() is asked; types
 * outside its list get an empty URL.
 */
#include "PX4FlightBehavior.h"

#include "MAVLinkLib.h"
#include "Vehicle.h"

PX4FlightBehavior::PX4FlightBehavior(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Flight Behavior"))
{
}

QString PX4FlightBehavior::description() const
{
    return tr("Flight Behavior is used to configure flight characteristics.");
}

QUrl PX4FlightBehavior::setupSource() const
{
    switch (_vehicle->vehicleType()) {
    case MAV_TYPE_QUADROTOR:
    case MAV_TYPE_COAXIAL:
    case MAV_TYPE_HELICOPTER:
    case MAV_TYPE_HEXAROTOR:
    case MAV_TYPE_OCTOROTOR:
    case MAV_TYPE_TRICOPTER:
        return _pageUrl(QStringLiteral("qrc:/qml/PX4FlightBehaviorCopter.qml"));
    // A fixed wing or a VTOL ends here, because the case list names rotor types alone.
    default:
        return QUrl();
    }
}
