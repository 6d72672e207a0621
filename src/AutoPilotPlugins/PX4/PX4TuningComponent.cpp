/*
 * Maps the vehicle's MAVLink type to one of three tuning pages: plane, copter or VTOL. The type is
 * read at each call of setupSource(), so the result follows the vehicle's current type.
 */
#include "PX4TuningComponent.h"

#include "MAVLinkLib.h"
#include "Vehicle.h"

PX4TuningComponent::PX4TuningComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("PID Tuning"))
{
}

QString PX4TuningComponent::description() const
{
    return tr("Tuning Setup is used to tune the flight controllers.");
}

QUrl PX4TuningComponent::setupSource() const
{
    switch (_vehicle->vehicleType()) {
    case MAV_TYPE_FIXED_WING:
        return _pageUrl(QStringLiteral("qrc:/qml/PX4TuningComponentPlane.qml"));
    case MAV_TYPE_QUADROTOR:
    case MAV_TYPE_COAXIAL:
    case MAV_TYPE_HELICOPTER:
    case MAV_TYPE_HEXAROTOR:
    case MAV_TYPE_OCTOROTOR:
    case MAV_TYPE_TRICOPTER:
        return _pageUrl(QStringLiteral("qrc:/qml/PX4TuningComponentCopter.qml"));
    // VTOL types are listed one by one, so a type missing here falls to the default, not to the
    // copter or plane page.
    case MAV_TYPE_VTOL_TAILSITTER_DUOROTOR:
    case MAV_TYPE_VTOL_TAILSITTER_QUADROTOR:
    case MAV_TYPE_VTOL_TILTROTOR:
    case MAV_TYPE_VTOL_FIXEDROTOR:
    case MAV_TYPE_VTOL_TAILSITTER:
    case MAV_TYPE_VTOL_TILTWING:
    case MAV_TYPE_VTOL_RESERVED5:
        return _pageUrl(QStringLiteral("qrc:/qml/PX4TuningComponentVTOL.qml"));
    default:
        // A ground rover, for example, gets no tuning page.
        return QUrl();
    }
}
