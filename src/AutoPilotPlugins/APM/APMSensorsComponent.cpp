/*
 * Judges from parameters whether compasses and accelerometers have been calibrated. setupComplete
 * combines two static checks that take just a ParameterManager, so they also serve callers without
 * a component. The tables of names feed both the checks and setupCompleteTriggerList, which keeps
 * the watched parameters the same as the ones read.
 */
#include "APMSensorsComponent.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "Vehicle.h"

#include <array>

namespace {

// Ties one compass's id, use switch and three offsets together, so that a check cannot mix the
// parameters of two compasses.
struct CompassParameters {
    const char* deviceId;
    const char* use;
    std::array<const char*, 3> offsets;
};

const std::array<CompassParameters, 3> compasses = {{
    {"COMPASS_DEV_ID", "COMPASS_USE", {"COMPASS_OFS_X", "COMPASS_OFS_Y", "COMPASS_OFS_Z"}},
    {"COMPASS_DEV_ID2", "COMPASS_USE2", {"COMPASS_OFS2_X", "COMPASS_OFS2_Y", "COMPASS_OFS2_Z"}},
    {"COMPASS_DEV_ID3", "COMPASS_USE3", {"COMPASS_OFS3_X", "COMPASS_OFS3_Y", "COMPASS_OFS3_Z"}},
}};

const std::array<const char*, 3> accelOffsets = {"INS_ACCOFFS_X", "INS_ACCOFFS_Y", "INS_ACCOFFS_Z"};

QVariant valueOf(ParameterManager* parameters, const char* name)
{
    return parameters->getParameter(ParameterManager::defaultComponentId, QString::fromLatin1(name))->rawValue();
}

// Compares exactly: 0 is taken as not calibrated, while 0.001 already counts as a calibrated
// offset.
bool offsetIsZero(ParameterManager* parameters, const char* name)
{
    return valueOf(parameters, name).toFloat() == 0.0f;
}

} // namespace

APMSensorsComponent::APMSensorsComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Sensors"))
{
}

QString APMSensorsComponent::description() const
{
    return tr("Sensors Setup is used to calibrate the sensors within your vehicle.");
}

bool APMSensorsComponent::compassSetupNeeded(ParameterManager* parameters)
{
    for (const CompassParameters& compass : compasses) {
        // Skipped before its offsets are read, so a compass with id 0 or one switched off cannot
        // ask for setup by its zeros.
        if (valueOf(parameters, compass.deviceId).toInt() == 0 || valueOf(parameters, compass.use).toInt() == 0) {
            continue;
        }
        for (const char* offset : compass.offsets) {
            if (offsetIsZero(parameters, offset)) {
                return true;
            }
        }
    }
    return false;
}

bool APMSensorsComponent::accelSetupNeeded(ParameterManager* parameters)
{
    for (const char* offset : accelOffsets) {
        // Unlike the compass check, one nonzero axis is enough: offsets of 0, 0 and 0.02 count as
        // calibrated.
        if (!offsetIsZero(parameters, offset)) {
            return false;
        }
    }
    return true;
}

bool APMSensorsComponent::setupComplete() const
{
    if (_vehicle == nullptr) {
        return false;
    }
    ParameterManager* parameters = _vehicle->parameterManager();
    return !compassSetupNeeded(parameters) && !accelSetupNeeded(parameters);
}

QUrl APMSensorsComponent::setupSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMSensorsComponent.qml"));
}

QUrl APMSensorsComponent::summaryQmlSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMSensorsComponentSummary.qml"));
}

// Names the 18 parameters setupComplete depends on: three ids, three use switches, nine compass
// offsets and three accelerometer offsets.
QStringList APMSensorsComponent::setupCompleteTriggerList() const
{
    QStringList triggers;
    for (const CompassParameters& compass : compasses) {
        triggers.append(QString::fromLatin1(compass.deviceId));
    }
    for (const CompassParameters& compass : compasses) {
        triggers.append(QString::fromLatin1(compass.use));
    }
    for (const CompassParameters& compass : compasses) {
        for (const char* offset : compass.offsets) {
            triggers.append(QString::fromLatin1(offset));
        }
    }
    for (const char* offset : accelOffsets) {
        triggers.append(QString::fromLatin1(offset));
    }
    return triggers;
}
