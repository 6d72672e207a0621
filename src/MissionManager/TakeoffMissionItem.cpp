/*
 * Keeps a take-off and its launch point in step. The launch point is held by the settings item;
 * this item adds a flag saying whether the two share one place, and while it is set, moving the
 * take-off moves the launch point as well. A new item settles that flag during construction,
 * whereas one built for loading outside the fly view waits until load has read its position.
 * Setting a launch point places the take-off only while it has none, a computed distance to the
 * north if the two stand apart.
 */
#include "TakeoffMissionItem.h"

#include "MissionSettingsItem.h"
#include "MultiVehicleManager.h"
#include "PlanViewSettings.h"
#include "SettingsManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavGeo.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QtMath>

#include <cmath>

TakeoffMissionItem::TakeoffMissionItem(int takeoffCommand, PlanMasterController* masterController, bool flyView,
                                       MissionSettingsItem* settingsItem, bool forLoad)
    : SimpleMissionItem(masterController, flyView, forLoad)
    , _settingsItem(settingsItem)
{
    // Set before _init, which asks specifiesCoordinate() and may place the item.
    setCommand(takeoffCommand);
    _init(forLoad);
}

TakeoffMissionItem::TakeoffMissionItem(PlanMasterController* masterController, bool flyView,
                                       MissionSettingsItem* settingsItem, bool forLoad)
    : SimpleMissionItem(masterController, flyView, forLoad)
    , _settingsItem(settingsItem)
{
    _init(forLoad);
}

TakeoffMissionItem::TakeoffMissionItem(const MissionItem& missionItem, PlanMasterController* masterController,
                                       bool flyView, MissionSettingsItem* settingsItem, bool forLoad)
    : SimpleMissionItem(masterController, flyView, missionItem)
    , _settingsItem(settingsItem)
{
    _init(forLoad);
}

void TakeoffMissionItem::_init(bool forLoad)
{
    // launchCoordinate() reads the settings item, so that item's change signal is passed on as
    // this one's.
    connect(_settingsItem, &VisualMissionItem::coordinateChanged, this,
            &TakeoffMissionItem::launchCoordinateChanged);

    if (_flyView) {
        _decideSharedLaunchLocation();
        return;
    }

    // A launch point already in the plan wins; the vehicle's home only fills a gap and is then
    // stored there.
    QGeoCoordinate home = _settingsItem->coordinate();
    if (!home.isValid()) {
        Vehicle* activeVehicle = tavApp()->toolbox()->multiVehicleManager()->activeVehicle();
        if (activeVehicle) {
            home = activeVehicle->homePosition();
            if (home.isValid()) {
                _settingsItem->setCoordinate(home);
            }
        }
    }

    if (forLoad) {
        return;
    }
    _decideSharedLaunchLocation();
    if (_launchAtTakeoffLocation && home.isValid()) {
        // The base setter is enough: the settings item already holds home, so nothing has to be
        // written back to it.
        SimpleMissionItem::setCoordinate(home);
    }
    if (!home.isValid() || _vehicleClass() == TavMAVLink::VehicleClassFixedWing) {
        // The user places the take-off.
        _wizardMode = true;
    }
    // Comes last, because deciding the shared location can mark the item dirty.
    SimpleMissionItem::setDirty(false);
}

int TakeoffMissionItem::_vehicleClass() const
{
    return TavMAVLink::vehicleClass(_controllerVehicle->vehicleType());
}

void TakeoffMissionItem::_decideSharedLaunchLocation()
{
    if (!specifiesCoordinate()) {
        setLaunchTakeoffAtSameLocation(true);
        return;
    }
    const int vehicleClass = _vehicleClass();
    if (vehicleClass == TavMAVLink::VehicleClassFixedWing || vehicleClass == TavMAVLink::VehicleClassVTOL) {
        setLaunchTakeoffAtSameLocation(false);
        return;
    }
    const QGeoCoordinate takeoff = coordinate();
    const QGeoCoordinate launch = _settingsItem->coordinate();
    if (takeoff.isValid() && launch.isValid()) {
        // Exact: a take-off a hair apart from the launch point stands apart.
        setLaunchTakeoffAtSameLocation(takeoff.latitude() == launch.latitude() &&
                                       takeoff.longitude() == launch.longitude());
    } else {
        // With either point missing there is nothing to compare, so the two count as shared.
        setLaunchTakeoffAtSameLocation(true);
    }
}

double TakeoffMissionItem::specifiedFlightSpeed() const
{
    // NaN stands for no value and is unequal even to itself, so test it with std::isnan and not
    // with ==.
    return Tav::notANumber;
}

double TakeoffMissionItem::specifiedGimbalYaw() const
{
    return Tav::notANumber;
}

double TakeoffMissionItem::specifiedGimbalPitch() const
{
    return Tav::notANumber;
}

void TakeoffMissionItem::setCoordinate(const QGeoCoordinate& coordinate)
{
    // coordinate() carries no altitude, so a coordinate with one always differs.
    if (coordinate == this->coordinate()) {
        return;
    }
    SimpleMissionItem::setCoordinate(coordinate);
    if (_launchAtTakeoffLocation) {
        _settingsItem->setCoordinate(coordinate);
    }
}

bool TakeoffMissionItem::load(const QJsonObject& json, int sequenceNumber, QString& errorString)
{
    const bool success = SimpleMissionItem::load(json, sequenceNumber, errorString);
    if (success) {
        // The constructor may have left this undecided, and it needs the position just read; after
        // a failed read the flag keeps its earlier value.
        _decideSharedLaunchLocation();
    }
    _wizardMode = false;
    return success;
}

bool TakeoffMissionItem::load(QTextStream& loadStream)
{
    const bool success = SimpleMissionItem::load(loadStream);
    if (success) {
        _decideSharedLaunchLocation();
    }
    _wizardMode = false;
    return success;
}

QGeoCoordinate TakeoffMissionItem::launchCoordinate() const
{
    return _settingsItem->coordinate();
}

void TakeoffMissionItem::setLaunchTakeoffAtSameLocation(bool launchTakeoffAtSameLocation)
{
    if (launchTakeoffAtSameLocation == _launchAtTakeoffLocation) {
        return;
    }
    _launchAtTakeoffLocation = launchTakeoffAtSameLocation;
    if (_launchAtTakeoffLocation) {
        // A take-off not yet placed has an invalid coordinate, which setLaunchCoordinate ignores,
        // so the launch point then stays where it is.
        setLaunchCoordinate(coordinate());
    }
    emit launchTakeoffAtSameLocationChanged(_launchAtTakeoffLocation);
    SimpleMissionItem::setDirty(true);
}

void TakeoffMissionItem::setLaunchCoordinate(const QGeoCoordinate& launchCoordinate)
{
    if (!launchCoordinate.isValid()) {
        return;
    }
    _settingsItem->setCoordinate(launchCoordinate);
    if (coordinate().isValid()) {
        return;
    }
    const QGeoCoordinate takeoff = _launchAtTakeoffLocation
                                       ? launchCoordinate
                                       : launchCoordinate.atDistanceAndAzimuth(_takeoffDistance(), TavGeo::north);
    setCoordinate(takeoff);
}

double TakeoffMissionItem::_takeoffDistance()
{
    const double transitionDistance = tavApp()
                                          ->toolbox()
                                          ->settingsManager()
                                          ->planViewSettings()
                                          ->vtolTransitionDistance()
                                          ->rawValue()
                                          .toDouble();
    if (_vehicleClass() != TavMAVLink::VehicleClassFixedWing) {
        return transitionDistance;
    }
    const double climb = altitude()->rawValue().toDouble();
    // Only a relative altitude is used as the height of a climb triangle; in other modes the
    // distance is a fixed multiple of the altitude.
    if (altitudeMode() != TavrionQmlGlobal::AltitudeModeRelative) {
        return climb * fixedWingDistancePerAltitude;
    }
    // Without this a zero climb would give a distance of 0 and put the take-off on the launch
    // point.
    if (climb == 0) {
        return transitionDistance;
    }
    // The ground leg of the climb: with an angle whose tangent is 0.2, 50 m of height takes 250 m.
    return climb / std::tan(qDegreesToRadians(fixedWingClimbAngleDegrees));
}
