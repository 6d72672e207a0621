/*
 * Judges from a vehicle's parameters whether its sensors are calibrated. The constructor picks the
 * airspeed parameters that matter for the vehicle type and firmware version, and
 * setupCompleteTriggerList() adds them to the names whose change can alter the verdict. The
 * verdict itself is not stored: setupComplete() reads the values anew on each call and leaves the
 * airspeed part to airspeedCalRequired().
 */
#include "SensorsComponent.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "TavMAVLink.h"
#include "Vehicle.h"

#include <utility>

namespace {

// CBRK_AIRSPD_CHK set to this turns the airspeed checks off.
constexpr double airspeedCheckBreaker = 162128;
const std::pair<int, int> firstNewAirspeedVersion = {1, 14};

const QString sysHasMag = QStringLiteral("SYS_HAS_MAG");
const QString calMag0Id = QStringLiteral("CAL_MAG0_ID");
const QString airspeedMode = QStringLiteral("FW_ARSP_MODE");
const QString airspeedBreaker = QStringLiteral("CBRK_AIRSPD_CHK");
const QString airspeedCount = QStringLiteral("SYS_HAS_NUM_ASPD");
const QString airspeedOffset = QStringLiteral("SENS_DPRES_OFF");

} // namespace

SensorsComponent::SensorsComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Sensors"))
    , _deviceIdParameters({QStringLiteral("CAL_GYRO0_ID"), QStringLiteral("CAL_ACC0_ID")})
{
    // Vehicle type and firmware version must be known by now: this list is built once, while the
    // later checks ask for both again.
    if (_aircraft()) {
        _airspeedTriggerParameters.append(airspeedOffset);
        if (_oldAirspeedParameters()) {
            _airspeedTriggerParameters << airspeedMode << airspeedBreaker;
        } else {
            _airspeedTriggerParameters.append(airspeedCount);
        }
    }
}

QString SensorsComponent::description() const
{
    return tr("Sensors Setup is used to calibrate the sensors within your vehicle.");
}

bool SensorsComponent::_aircraft() const
{
    if (_vehicle == nullptr) {
        return false;
    }
    switch (TavMAVLink::vehicleClass(_vehicle->vehicleType())) {
    case TavMAVLink::VehicleClassFixedWing:
    case TavMAVLink::VehicleClassAirship:
    case TavMAVLink::VehicleClassVTOL:
        return true;
    default:
        return false;
    }
}

// Uses _vehicle unchecked, so callers ask _aircraft() first, which is false without a vehicle.
bool SensorsComponent::_oldAirspeedParameters() const
{
    // The version as a whole: 2.0 is newer than 1.14 although its minor number is smaller.
    return std::make_pair(_vehicle->firmwareMajorVersion(), _vehicle->firmwareMinorVersion()) <
           firstNewAirspeedVersion;
}

QVariant SensorsComponent::_value(const QString& name) const
{
    return _vehicle->parameterManager()->getParameter(ParameterManager::defaultComponentId, name)->rawValue();
}

bool SensorsComponent::airspeedCalSupported() const
{
    if (!_aircraft()) {
        return false;
    }
    if (_oldAirspeedParameters()) {
        // Mode 0 with breaker 0 gives true; mode 1, or breaker 162128, gives false.
        return !_value(airspeedMode).toBool() && _value(airspeedBreaker).toDouble() != airspeedCheckBreaker;
    }
    return _value(airspeedCount).toBool();
}

bool SensorsComponent::airspeedCalRequired() const
{
    // An offset of exactly zero counts as not calibrated. The offset is read only where airspeed
    // calibration is supported.
    return airspeedCalSupported() && _value(airspeedOffset).toFloat() == 0.0f;
}

bool SensorsComponent::setupComplete() const
{
    if (_vehicle == nullptr) {
        return false;
    }
    // A sensor whose id the vehicle does not have is not calibrated; asking
    // for it would tell the user of a missing parameter on every check.
    ParameterManager* parameters = _vehicle->parameterManager();
    // An id of zero also means not calibrated; the existence test must come first, as it keeps
    // _value() from asking for a missing parameter.
    const auto calibrated = [&](const QString& name) {
        return parameters->parameterExists(ParameterManager::defaultComponentId, name) &&
               _value(name).toFloat() != 0.0f;
    };
    for (const QString& name : _deviceIdParameters) {
        if (!calibrated(name)) {
            return false;
        }
    }
    // Without SYS_HAS_MAG the compass counts as in use; only a value of 0 waives the check of
    // CAL_MAG0_ID.
    const bool compassInUse =
        !parameters->parameterExists(ParameterManager::defaultComponentId, sysHasMag) || _value(sysHasMag).toBool();
    if (compassInUse && !calibrated(calMag0Id)) {
        return false;
    }
    return !airspeedCalRequired();
}

QUrl SensorsComponent::setupSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/SensorsComponent.qml"));
}

QUrl SensorsComponent::summaryQmlSource() const
{
    // Airships and VTOLs share the fixed-wing summary; no vehicle gets the plain one.
    return _pageUrl(_aircraft() ? QStringLiteral("qrc:/qml/SensorsComponentSummaryFixedWing.qml")
                                : QStringLiteral("qrc:/qml/SensorsComponentSummary.qml"));
}

QStringList SensorsComponent::setupCompleteTriggerList() const
{
    QStringList triggers = _deviceIdParameters;
    // Both are listed even while the compass is off, since switching SYS_HAS_MAG on can make setup
    // incomplete.
    triggers << calMag0Id << sysHasMag;
    triggers += _airspeedTriggerParameters;
    return triggers;
}
