/*
 * Holds an optional flight speed for a mission item and turns it into a speed-change command and
 * back. Once the section is available, scanning can take such a command out of the item list and
 * keep its speed in a fact; appending writes an equal command again while the speed is specified.
 * The specify flag gates the output: with it off, speed edits neither mark the section dirty nor
 * announce a new speed. Both directions rely on the same mapping from vehicle class to speed type,
 * so a change to one must be matched in the other.
 */
#include "SpeedSection.h"

#include "FactMetaData.h"
#include "MissionItem.h"
#include "PlanMasterController.h"
#include "QmlObjectListModel.h"
#include "SimpleMissionItem.h"
#include "TavMAVLink.h"
#include "Vehicle.h"

namespace {

const char* const speedSectionMetaDataFile = ":/json/SpeedSection.FactMetaData.json";

// Loaded by the first section and shared by all for the life of the process.
const QMap<QString, FactMetaData*>& speedSectionMetaDataMap()
{
    // The map is held by a pointer that is never deleted, so facts can keep pointing at its
    // metadata even while the process shuts down.
    static const auto* const map = new QMap<QString, FactMetaData*>(
        FactMetaData::createMapFromJsonFile(QLatin1String(speedSectionMetaDataFile), nullptr));
    return *map;
}

} // namespace

SpeedSection::SpeedSection(PlanMasterController* masterController, QObject* parent)
    : Section(masterController, parent)
    , _flightSpeedFact(0, QLatin1String(flightSpeedName), FactMetaData::ValueType_t::Double, nullptr)
{
    // Multirotors start from the hover speed, every other class from the cruise speed. The vehicle
    // is asked once, here.
    Vehicle* vehicle = _masterController->controllerVehicle();
    const double speed = _vehicleClass() == TavMAVLink::VehicleClassMultiRotor ? vehicle->defaultHoverSpeed()
                                                                                : vehicle->defaultCruiseSpeed();
    // The metadata is shared: its default is that of the latest section.
    FactMetaData* metaData = speedSectionMetaDataMap().value(QLatin1String(flightSpeedName));
    metaData->setRawDefaultValue(speed);
    _flightSpeedFact.setMetaData(metaData);
    _flightSpeedFact.setRawValue(speed);

    // Connected after the starting value is set, so that value reaches none of these slots.
    connect(this, &SpeedSection::specifyFlightSpeedChanged, this, &SpeedSection::settingsSpecifiedChanged);
    connect(&_flightSpeedFact, &Fact::valueChanged, this, &SpeedSection::_flightSpeedChanged);
    connect(this, &SpeedSection::specifyFlightSpeedChanged, this, &SpeedSection::_updateSpecifiedFlightSpeed);
    connect(&_flightSpeedFact, &Fact::valueChanged, this, &SpeedSection::_updateSpecifiedFlightSpeed);
}

int SpeedSection::_vehicleClass() const
{
    return TavMAVLink::vehicleClass(_masterController->controllerVehicle()->vehicleType());
}

double SpeedSection::horizontalSpeedType(int vehicleType)
{
    // ArduPlane, its QuadPlanes (which tell a VTOL type) too, takes a ground
    // speed for its minimum ground speed; the other autopilots and classes
    // take either kind alike.
    const int vehicleClass = TavMAVLink::vehicleClass(vehicleType);
    return vehicleClass == TavMAVLink::VehicleClassFixedWing || vehicleClass == TavMAVLink::VehicleClassVTOL
               ? SPEED_TYPE_AIRSPEED
               : SPEED_TYPE_GROUNDSPEED;
}

// Changes parameter 1 alone and keeps the speed in parameter 2: for a fixed wing, a ground speed
// of 15 becomes an airspeed of 15. Speed changes of other types, such as climb speed, stay as they
// are.
void SpeedSection::setHorizontalSpeedType(const QList<MissionItem*>& items, int vehicleType)
{
    const double speedType = horizontalSpeedType(vehicleType);
    for (MissionItem* item : items) {
        if (item->command() == MAV_CMD_DO_CHANGE_SPEED &&
            (item->param1() == SPEED_TYPE_AIRSPEED || item->param1() == SPEED_TYPE_GROUNDSPEED)) {
            item->setParam1(speedType);
        }
    }
}

// Availability goes one way: once true it stays, and a request for false is ignored. VTOLs are
// refused here, although the speed type mapping covers them.
void SpeedSection::setAvailable(bool available)
{
    const int vehicleClass = _vehicleClass();
    if (!available || _available ||
        (vehicleClass != TavMAVLink::VehicleClassFixedWing && vehicleClass != TavMAVLink::VehicleClassMultiRotor)) {
        return;
    }
    _available = true;
    emit availableChanged(true);
}

void SpeedSection::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    _dirty = dirty;
    emit dirtyChanged(dirty);
}

void SpeedSection::setSpecifyFlightSpeed(bool specifyFlightSpeed)
{
    if (specifyFlightSpeed == _specifyFlightSpeed) {
        return;
    }
    // Set before the signals, since the slots they reach read the flag.
    _specifyFlightSpeed = specifyFlightSpeed;
    emit specifyFlightSpeedChanged(specifyFlightSpeed);
    setDirty(true);
    emit itemCountChanged(itemCount());
}

void SpeedSection::appendSectionMissionItems(QList<MissionItem*>& items, QObject* missionItemParent, int& seqNum)
{
    if (!_specifyFlightSpeed) {
        return;
    }
    // The caller's number moves on with the item: with seqNum 5 the command gets 5 and the caller
    // continues at 6.
    items.append(new MissionItem(seqNum++, MAV_CMD_DO_CHANGE_SPEED, MAV_FRAME_MISSION,
                                 horizontalSpeedType(_masterController->controllerVehicle()->vehicleType()),
                                 _flightSpeedFact.rawValue().toDouble(), TavMAVLink::changeSpeedThrottleUnchanged, 0, 0,
                                 0, 0, true /* autoContinue */, false /* isCurrentItem */, missionItemParent));
}

bool SpeedSection::scanForSection(QmlObjectListModel* visualItems, int scanIndex)
{
    if (!_available || scanIndex >= visualItems->count()) {
        return false;
    }
    auto* item = visualItems->value<SimpleMissionItem>(scanIndex);
    if (!item) {
        return false;
    }
    const MissionItem& missionItem = item->missionItem();
    // Exact comparisons: only what this section itself writes is absorbed.
    if (missionItem.command() != MAV_CMD_DO_CHANGE_SPEED ||
        missionItem.param3() != TavMAVLink::changeSpeedThrottleUnchanged || missionItem.param4() != 0 ||
        missionItem.param5() != 0 || missionItem.param6() != 0 || missionItem.param7() != 0) {
        return false;
    }
    // The type must be the one this section would write for the class. A ground speed command on a
    // fixed wing stays an item of its own; absorbed, it would be written back as an airspeed.
    const int vehicleClass = _vehicleClass();
    if ((vehicleClass == TavMAVLink::VehicleClassMultiRotor && missionItem.param1() != SPEED_TYPE_GROUNDSPEED) ||
        (vehicleClass == TavMAVLink::VehicleClassFixedWing && missionItem.param1() != SPEED_TYPE_AIRSPEED)) {
        return false;
    }
    // The speed goes in before the flag, so switching on announces the scanned value and not the
    // previous one.
    _flightSpeedFact.setRawValue(missionItem.param2());
    // Removal moves the next item to scanIndex.
    visualItems->removeAt(scanIndex)->deleteLater();
    setSpecifyFlightSpeed(true);
    return true;
}

void SpeedSection::_updateSpecifiedFlightSpeed()
{
    if (_specifyFlightSpeed) {
        emit specifiedFlightSpeedChanged(_flightSpeedFact.rawValue().toDouble());
    }
}

void SpeedSection::_flightSpeedChanged()
{
    // A speed change without a specified speed leaves the section clean.
    if (_specifyFlightSpeed) {
        setDirty(true);
    }
}
