/*
 * Gathers what the firmware plugin and the parameters say about a vehicle into cached members, and
 * signals each one that changes. The constructor hooks _refresh to the vehicle's firmware type,
 * its vehicle type and the arrival of its parameters, then runs it once. _refresh copies the
 * plugin's answers, then picks the airspeed parameters to watch and reads the limits from them.
 * From then on a changed parameter value leads straight to _readAirspeedLimits, and the speed
 * checks look only at the cached limits.
 */
#include "WaypointRules.h"

#include "Fact.h"
#include "FirmwarePlugin.h"
#include "ParameterManager.h"
#include "TavMAVLink.h"
#include "Vehicle.h"

#include <QString>

namespace {

// Emits only on a real change; NaN counts as equal to NaN.
template <typename T, typename Signal>
void update(WaypointRules* rules, T& member, T value, Signal changed)
{
    // NaN never equals itself, so without the second test an unknown limit would be signalled
    // again on each refresh. The casts let the same test compile for bool members.
    const bool same = member == value || (std::isnan(double(member)) && std::isnan(double(value)));
    if (same) {
        return;
    }
    member = value;
    emit(rules->*changed)(value);
}

// A parameter's value as the vehicle shows it: a REAL32 limit of 9.8 is
// 9.8, not the double nearest the float.
double shownValue(const Fact* fact)
{
    // QString::number keeps six significant digits: the float 9.8 widens to 9.80000019, prints as
    // "9.8" and parses back to 9.8. Read straight as a double, that minimum would refuse a speed
    // of 9.8.
    bool ok = false;
    const double value = QString::number(fact->rawValue().toFloat()).toDouble(&ok);
    return ok ? value : NAN;
}

} // namespace

WaypointRules::WaypointRules(Vehicle* vehicle)
    : QObject(vehicle)
    , _vehicle(vehicle)
{
    connect(vehicle, &Vehicle::firmwareTypeChanged, this, &WaypointRules::_refresh);
    connect(vehicle, &Vehicle::vehicleTypeChanged, this, &WaypointRules::_refresh);
    ParameterManager* parameters = vehicle->parameterManager();
    connect(parameters, &ParameterManager::parametersReadyChanged, this, &WaypointRules::_refresh);
    // A vehicle's parameters arrive one by one; the limits are read once both are there.
    connect(parameters, &ParameterManager::factAdded, this, [this] {
        // Once names are held, further facts need no refresh here; value changes come through the
        // connections made in _watchAirspeedParameters.
        if (_airspeedNames.isEmpty()) {
            _refresh();
        }
    });
    _refresh();
}

bool WaypointRules::speedFlown(double speed) const
{
    if (!_fixedWing) {
        return true;
    }
    // With the limits unknown, a fixed-wing's speed is neither flown nor refused: both checks
    // answer false.
    return _airspeedLimitsKnown() && !speedRefused(speed);
}

bool WaypointRules::speedRefused(double speed) const
{
    // Both ends are allowed: with limits 10 and 20, 10 passes and 9.9 is refused. The negated
    // range also refuses a NaN speed.
    return _airspeedLimitsKnown() && !(speed >= _airspeedMinimum && speed <= _airspeedMaximum);
}

bool WaypointRules::_airspeedLimitsKnown() const
{
    return !std::isnan(_airspeedMinimum) && !std::isnan(_airspeedMaximum);
}

void WaypointRules::_refresh()
{
    const FirmwarePlugin* plugin = _vehicle->firmwarePlugin();
    update(this, _headingKept, plugin->waypointHeadingKept(), &WaypointRules::headingKeptChanged);
    update(this, _holdKept, plugin->waypointHoldKept(), &WaypointRules::holdKeptChanged);
    update(this, _holdMaximum, plugin->waypointHoldMaximum(), &WaypointRules::holdMaximumChanged);
    update(this, _holdWholeSeconds, plugin->waypointHoldWholeSeconds(), &WaypointRules::holdWholeSecondsChanged);
    update(this, _missionHoldsHome, plugin->sendHomePositionToVehicle(), &WaypointRules::missionHoldsHomeChanged);
    const bool fixedWing = TavMAVLink::vehicleClass(_vehicle->vehicleType()) == TavMAVLink::VehicleClassFixedWing;
    update(this, _fixedWing, fixedWing, &WaypointRules::fixedWingChanged);
    // An empty list for other classes drops the old connections and makes the read below reset
    // both limits to NaN.
    _watchAirspeedParameters(fixedWing ? plugin->airspeedLimitParameters(_vehicle) : QStringList());
    _readAirspeedLimits();
}

void WaypointRules::_watchAirspeedParameters(const QStringList& names)
{
    if (names == _airspeedNames) {
        return;
    }
    // Old connections go first, or parameters no longer in use would still trigger reads.
    for (const QMetaObject::Connection& connection : qAsConst(_airspeedConnections)) {
        disconnect(connection);
    }
    _airspeedConnections.clear();
    _airspeedNames = names;
    ParameterManager* parameters = _vehicle->parameterManager();
    for (const QString& name : names) {
        Fact* fact = parameters->getParameter(ParameterManager::defaultComponentId, name);
        _airspeedConnections.append(
            connect(fact, &Fact::rawValueChanged, this, &WaypointRules::_readAirspeedLimits));
    }
}

// Limits that are no speed, or a lowest above the highest, are no limits
// at all: nothing is refused by them and no speed is taken as flown.
void WaypointRules::_readAirspeedLimits()
{
    double minimum = NAN;
    double maximum = NAN;
    // The order of the names matters: the first is the minimum, the last the maximum.
    if (_airspeedNames.size() == 2) {
        ParameterManager* parameters = _vehicle->parameterManager();
        minimum = shownValue(parameters->getParameter(ParameterManager::defaultComponentId, _airspeedNames.first()));
        maximum = shownValue(parameters->getParameter(ParameterManager::defaultComponentId, _airspeedNames.last()));
        if (!(std::isfinite(minimum) && std::isfinite(maximum) && minimum > 0 && minimum <= maximum)) {
            minimum = NAN;
            maximum = NAN;
        }
    }
    update(this, _airspeedMinimum, minimum, &WaypointRules::airspeedMinimumChanged);
    update(this, _airspeedMaximum, maximum, &WaypointRules::airspeedMaximumChanged);
}
