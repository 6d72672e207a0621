/*
 * Chooses the safety texts and pages by the vehicle's type. Both page getters hand their pair of
 * addresses to _pageByType, so setup and summary go by the same sorting of types.
 */
#include "APMSafetyComponent.h"

#include "APMAutoPilotPlugin.h"
#include "MAVLinkLib.h"
#include "Vehicle.h"

APMSafetyComponent::APMSafetyComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Safety"))
{
}

QString APMSafetyComponent::description() const
{
    if (APMAutoPilotPlugin::isSubmarine(_vehicle)) {
        return tr("Safety Setup is used to setup failsafe actions, leak detection, and arming checks.");
    }
    return tr("Safety Setup is used to setup triggers for Return to Land as well as the settings for Return to Land "
              "itself.");
}

QUrl APMSafetyComponent::setupSource() const
{
    return _pageByType(QStringLiteral("qrc:/qml/APMSafetyComponent.qml"),
                       QStringLiteral("qrc:/qml/APMSafetyComponentSub.qml"));
}

QUrl APMSafetyComponent::summaryQmlSource() const
{
    return _pageByType(QStringLiteral("qrc:/qml/APMSafetyComponentSummary.qml"),
                       QStringLiteral("qrc:/qml/APMSafetyComponentSummarySub.qml"));
}

// Reads the type on each call, so _vehicle must be set by then.
QUrl APMSafetyComponent::_pageByType(const QString& page, const QString& submarinePage) const
{
    switch (_vehicle->vehicleType()) {
    case MAV_TYPE_FIXED_WING:
    case MAV_TYPE_QUADROTOR:
    case MAV_TYPE_COAXIAL:
    case MAV_TYPE_HELICOPTER:
    case MAV_TYPE_GROUND_ROVER:
    case MAV_TYPE_HEXAROTOR:
    case MAV_TYPE_OCTOROTOR:
    case MAV_TYPE_TRICOPTER:
        return _pageUrl(page);
    case MAV_TYPE_SUBMARINE:
        return _pageUrl(submarinePage);
    // A type not listed above gets the same page for setup and summary. A newly supported type
    // needs a case here, or both stay on this page.
    default:
        return _pageUrl(QStringLiteral("qrc:/qml/APMNotSupported.qml"));
    }
}
