/*
 * Supplies behaviour common to the ArduPilot vehicle kinds: translating flight modes between names
 * and MAVLink numbers, answering capability queries, and reading limits from vehicle parameters.
 * The mode methods work from _modeRecords, which a derived class fills through _setModeTable;
 * before that no mode is listed and lookups end as unknown. Parameter answers are looked up afresh
 * on the vehicle's default component at each call, so they follow parameter changes, and an absent
 * parameter gives null, NaN or false.
 */
#include "APMFirmwarePlugin.h"

#include "APMAirframeComponentController.h"
#include "APMAutoPilotPlugin.h"
#include "APMFlightModesComponentController.h"
#include "APMFollowComponentController.h"
#include "APMFirmwarePluginInstanceData.h"
#include "APMSensorsComponentController.h"
#include "APMSubMotorComponentController.h"
#include "Fact.h"
#include "ParameterManager.h"
#include "Tav.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QQmlEngine>

#include <cmath>
#include <limits>

TAV_LOGGING_CATEGORY(APMFirmwarePluginLog, "APMFirmwarePluginLog")

namespace {

// The capabilities granted whatever the vehicle type; isCapable adds takeoff for some classes.
constexpr uint32_t availableCapabilities = FirmwarePlugin::CapabilitySetFlightMode |
                                           FirmwarePlugin::CapabilityPauseVehicle |
                                           FirmwarePlugin::CapabilityGuidedMode | FirmwarePlugin::CapabilityRoiMode;
// ParameterManager's id for the vehicle's default component.
const QString guidedModeName = QStringLiteral("Guided");

// Checks for existence first so that callers can use null as the sign that the vehicle has no such
// parameter.
Fact* defaultComponentParameter(const Vehicle* vehicle, const QString& name)
{
    ParameterManager* parameters = vehicle->parameterManager();
    if (!parameters->parameterExists(ParameterManager::defaultComponentId, name)) {
        return nullptr;
    }
    return parameters->getParameter(ParameterManager::defaultComponentId, name);
}

// NaN lets a caller tell an absent parameter from a real value of 0. It compares false with any
// number, so test it with std::isnan.
double parameterOrNaN(Vehicle* vehicle, const QString& name)
{
    if (Fact* fact = defaultComponentParameter(vehicle, name)) {
        return fact->rawValue().toDouble();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace

APMFirmwarePlugin::APMFirmwarePlugin()
    : _clock(Tav::monotonicMsecs)
    , _soloControllerHost(QStringLiteral("10.1.1.1"))
{
    // A QML page that creates one of these controllers needs this registration to have run before
    // it loads.
    qmlRegisterType<APMFlightModesComponentController>(_controllersModule, _controllersMajor, _controllersMinor,
                                                       "APMFlightModesComponentController");
    qmlRegisterType<APMAirframeComponentController>(_controllersModule, _controllersMajor, _controllersMinor,
                                                    "APMAirframeComponentController");
    qmlRegisterType<APMSensorsComponentController>(_controllersModule, _controllersMajor, _controllersMinor,
                                                   "APMSensorsComponentController");
    qmlRegisterType<APMFollowComponentController>(_controllersModule, _controllersMajor, _controllersMinor,
                                                  "APMFollowComponentController");
    qmlRegisterType<APMSubMotorComponentController>(_controllersModule, _controllersMajor, _controllersMinor,
                                                    "APMSubMotorComponentController");
}

APMFirmwarePlugin::~APMFirmwarePlugin() = default;

void APMFirmwarePlugin::setSoloControllerAddress(const QString& host, quint16 port)
{
    _soloControllerHost = host;
    _soloControllerPort = port;
}

void APMFirmwarePlugin::setMonotonicClock(Clock clock)
{
    // Calling an empty std::function throws, so the fallback keeps _clock callable.
    _clock = clock ? std::move(clock) : Clock(Tav::monotonicMsecs);
}

void APMFirmwarePlugin::_setModeTable(std::initializer_list<ModeRow> rows)
{
    // Two passes are needed because each record is given the complete number-to-name map, which
    // must be filled before the first record is built.
    APMModeRecord::ModeNames names;
    for (const ModeRow& row : rows) {
        names.insert(row.number, QString::fromLatin1(row.name));
    }
    QList<APMModeRecord> records;
    for (const ModeRow& row : rows) {
        records.append(APMModeRecord(row.number, row.settable, names));
    }
    // Replaces any earlier table as a whole, so a second call does not add to the first.
    _modeRecords = records;
}

Fact* APMFirmwarePlugin::_parameterOf(const Vehicle* vehicle, const QString& name)
{
    return defaultComponentParameter(vehicle, name);
}

APMFirmwarePluginInstanceData* APMFirmwarePlugin::_instanceData(Vehicle* vehicle)
{
    // The cast gives null both when no instance data is set and when it is of another class, so
    // the result needs a check before use.
    return qobject_cast<APMFirmwarePluginInstanceData*>(vehicle->pluginInstanceData());
}

bool APMFirmwarePlugin::isCapable(const Vehicle* vehicle, uint32_t capabilities) const
{
    uint32_t available = availableCapabilities;
    const VehicleClass_t vehicleClass = TavMAVLink::vehicleClass(vehicle->vehicleType());
    if (vehicleClass == TavMAVLink::VehicleClassMultiRotor || vehicleClass == TavMAVLink::VehicleClassVTOL) {
        available |= CapabilityTakeoff;
    }
    // Each requested bit must be available: guided mode plus takeoff is true for a multirotor but
    // false for a class without takeoff. A request of 0 is true.
    return (capabilities & available) == capabilities;
}

QStringList APMFirmwarePlugin::flightModes(Vehicle* /*vehicle*/)
{
    QStringList names;
    for (const APMModeRecord& record : _modeRecords) {
        // Modes that are not settable are left out of this list, yet flightMode still names them
        // when a vehicle reports one.
        if (record.settable()) {
            names.append(record.modeName());
        }
    }
    return names;
}

QString APMFirmwarePlugin::flightMode(uint8_t baseMode, uint32_t customMode) const
{
    // Without this flag customMode is not to be read as an ArduPilot mode number, so the table is
    // not consulted.
    if (!(baseMode & MAV_MODE_FLAG_CUSTOM_MODE_ENABLED)) {
        return QStringLiteral("Unknown");
    }
    for (const APMModeRecord& record : _modeRecords) {
        if (record.number() == customMode) {
            return record.modeName();
        }
    }
    return QStringLiteral("Unknown");
}

// Both outputs are zeroed before the search, so a failed call leaves 0 and 0 rather than the
// caller's earlier values. Both pointers are written unconditionally and must not be null.
bool APMFirmwarePlugin::setFlightMode(const QString& flightMode, uint8_t* baseMode, uint32_t* customMode)
{
    *baseMode = 0;
    *customMode = 0;
    for (const APMModeRecord& record : _modeRecords) {
        // Case is ignored, so "rtl" finds a mode named "RTL"; the first matching record in table
        // order wins.
        if (flightMode.compare(record.modeName(), Qt::CaseInsensitive) == 0) {
            *baseMode = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED;
            *customMode = record.number();
            return true;
        }
    }
    qCWarning(APMFirmwarePluginLog) << "Unknown flight Mode" << flightMode;
    return false;
}

bool APMFirmwarePlugin::doSetModeCommandSupported() const
{
    return true;
}

QString APMFirmwarePlugin::missionFlightMode() const
{
    // The mode names returned by this and the following methods must match the kind's table apart
    // from case, or setFlightMode will reject them.
    return QStringLiteral("Auto");
}

QString APMFirmwarePlugin::rtlFlightMode() const
{
    return QStringLiteral("RTL");
}

QString APMFirmwarePlugin::smartRTLFlightMode() const
{
    return QStringLiteral("Smart RTL");
}

bool APMFirmwarePlugin::isGuidedMode(const Vehicle* vehicle) const
{
    // Shares its constant with gotoFlightMode, so the mode tested for and the mode requested stay
    // the same.
    return _isInFlightMode(vehicle, guidedModeName);
}

QString APMFirmwarePlugin::gotoFlightMode() const
{
    return guidedModeName;
}

double APMFirmwarePlugin::maximumEquivalentAirspeed(Vehicle* vehicle)
{
    const QStringList names = airspeedLimitParameters(vehicle);
    // Relies on airspeedLimitParameters putting the minimum first and the maximum last; an
    // override must keep that order. NaN means that no limit is known.
    return names.isEmpty() ? std::numeric_limits<double>::quiet_NaN() : parameterOrNaN(vehicle, names.last());
}

double APMFirmwarePlugin::minimumEquivalentAirspeed(Vehicle* vehicle)
{
    const QStringList names = airspeedLimitParameters(vehicle);
    return names.isEmpty() ? std::numeric_limits<double>::quiet_NaN() : parameterOrNaN(vehicle, names.first());
}

bool APMFirmwarePlugin::hasGripper(const Vehicle* vehicle) const
{
    Fact* gripEnable = _parameterOf(vehicle, QStringLiteral("GRIP_ENABLE"));
    // Only the value 1 counts as enabled; an absent parameter or any other value gives false.
    return gripEnable && gripEnable->rawValue().toInt() == 1;
}

bool APMFirmwarePlugin::fixedWingAirSpeedLimitsAvailable(Vehicle* vehicle)
{
    return !airspeedLimitParameters(vehicle).isEmpty();
}

// ArduPlane 4.5 renamed its airspeed limits; earlier releases keep the old
// names.
QStringList APMFirmwarePlugin::airspeedLimitParameters(const Vehicle* vehicle) const
{
    const QList<QStringList> namings{{QStringLiteral("AIRSPEED_MIN"), QStringLiteral("AIRSPEED_MAX")},
                                     {QStringLiteral("ARSPD_FBW_MIN"), QStringLiteral("ARSPD_FBW_MAX")}};
    for (const QStringList& names : namings) {
        // Both names must exist, so a minimum is never paired with a maximum from the other
        // naming. A vehicle with only AIRSPEED_MIN falls through to the second pair, and with
        // neither pair complete the list is empty.
        if (_parameterOf(vehicle, names.first()) && _parameterOf(vehicle, names.last())) {
            return names;
        }
    }
    return {};
}

bool APMFirmwarePlugin::sendHomePositionToVehicle() const
{
    return true;
}

// Copter, plane and rover alike pack a waypoint into a record with no room
// for its yaw.
bool APMFirmwarePlugin::waypointHeadingKept() const
{
    return false;
}

// The same record keeps a copter's or a rover's hold in 16 bits, whole
// seconds.
double APMFirmwarePlugin::waypointHoldMaximum() const
{
    // That is 65535 seconds, a little over 18 hours.
    return std::numeric_limits<uint16_t>::max();
}

bool APMFirmwarePlugin::waypointHoldWholeSeconds() const
{
    return true;
}
