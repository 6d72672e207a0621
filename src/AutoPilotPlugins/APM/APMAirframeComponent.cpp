/*
 * Tells whether a vehicle needs its frame class chosen and whether that has been done. The
 * constructor decides the need once, from the vehicle's parameters and type, and the other methods
 * answer from the stored flag: where no setup is needed there are no pages and no trigger, and the
 * component counts as complete.
 */
#include "APMAirframeComponent.h"

#include "Fact.h"
#include "MAVLinkLib.h"
#include "ParameterManager.h"
#include "Vehicle.h"

namespace {

const QString frameClassParameter = QStringLiteral("FRAME_CLASS");

} // namespace

APMAirframeComponent::APMAirframeComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Frame"))
{
    // Without a vehicle the flag keeps its default of false, so no setup is asked for.
    if (vehicle == nullptr) {
        return;
    }
    ParameterManager* parameters = vehicle->parameterManager();
    if (parameters->parameterExists(ParameterManager::defaultComponentId, frameClassParameter)) {
        _frameClassFact = parameters->getParameter(ParameterManager::defaultComponentId, frameClassParameter);
        // A helicopter's frame class is fixed by its firmware.
        _requiresFrameSetup = vehicle->vehicleType() != MAV_TYPE_HELICOPTER;
    }
}

QString APMAirframeComponent::description() const
{
    return tr("Frame Setup is used to select the airframe which matches your vehicle.");
}

bool APMAirframeComponent::setupComplete() const
{
    // A FRAME_CLASS of 0 means that no frame is chosen yet. A needed setup whose fact has gone
    // also counts as incomplete, as the QPointer is then null.
    return !_requiresFrameSetup || (_frameClassFact && _frameClassFact->rawValue().toInt() != 0);
}

QUrl APMAirframeComponent::setupSource() const
{
    return _requiresFrameSetup ? _pageUrl(QStringLiteral("qrc:/qml/APMAirframeComponent.qml")) : QUrl();
}

QUrl APMAirframeComponent::summaryQmlSource() const
{
    return _requiresFrameSetup ? _pageUrl(QStringLiteral("qrc:/qml/APMAirframeComponentSummary.qml")) : QUrl();
}

QStringList APMAirframeComponent::setupCompleteTriggerList() const
{
    return _requiresFrameSetup ? QStringList{frameClassParameter} : QStringList();
}
