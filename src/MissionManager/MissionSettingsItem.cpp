/*
 * Holds the planned home position of a plan together with the camera and speed settings flown at
 * its start. The home coordinate and the altitude fact are linked: writing the fact moves the
 * coordinate, and terrain heights arrive through the fact. Changes in the number of section items
 * mark the item dirty and announce its last sequence number. For upload and saving the item
 * expands into a home waypoint followed by the camera items and then the speed items. In the fly
 * view it follows the vehicle's home.
 */
#include "MissionSettingsItem.h"

#include "FactMetaData.h"
#include "MissionItem.h"
#include "PlanMasterController.h"
#include "Tav.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QJsonObject>

#include <cmath>

TAV_LOGGING_CATEGORY(MissionSettingsItemLog, "MissionSettingsItemLog")

namespace {

const char* const missionSettingsMetaDataFile = ":/json/MissionSettings.FactMetaData.json";
const char* const missionSettingsEditorQml = "qrc:/qml/MissionSettingsEditor.qml";

// Loaded by the first item and kept for the life of the process.
const QMap<QString, FactMetaData*>& missionSettingsMetaDataMap()
{
    // Created without a parent, so the metadata outlives the items whose facts use it.
    static const auto* const map = new QMap<QString, FactMetaData*>(
        FactMetaData::createMapFromJsonFile(QLatin1String(missionSettingsMetaDataFile), nullptr));
    return *map;
}

} // namespace

MissionSettingsItem::MissionSettingsItem(PlanMasterController* masterController, bool flyView)
    : ComplexMissionItem(masterController, flyView)
    , _managerVehicle(masterController->managerVehicle())
    , _plannedHomePositionAltitudeFact(0, QLatin1String(plannedHomePositionAltitudeName),
                                       FactMetaData::ValueType_t::Double, nullptr)
    , _cameraSection(masterController, this)
    , _speedSection(masterController, this)
{
    _editorQml = QLatin1String(missionSettingsEditorQml);
    // Done before the connections below, so loading the default altitude does not run
    // _updateAltitudeInCoordinate.
    _plannedHomePositionAltitudeFact.setMetaData(
        missionSettingsMetaDataMap().value(QLatin1String(plannedHomePositionAltitudeName)),
        true /* setDefaultFromMetaData */);

    _isPlannedHomeItem = true;
    _isIncomplete = false;
    _cameraSection.setAvailable(true);
    _speedSection.setAvailable(true);

    connect(&_cameraSection, &Section::itemCountChanged, this,
            &MissionSettingsItem::_setDirtyAndUpdateLastSequenceNumber);
    connect(&_speedSection, &Section::itemCountChanged, this,
            &MissionSettingsItem::_setDirtyAndUpdateLastSequenceNumber);
    connect(this, &VisualMissionItem::terrainAltitudeChanged, this, &MissionSettingsItem::_setHomeAltFromTerrain);
    connect(&_cameraSection, &Section::dirtyChanged, this, &MissionSettingsItem::_sectionDirtyChanged);
    connect(&_speedSection, &Section::dirtyChanged, this, &MissionSettingsItem::_sectionDirtyChanged);
    connect(&_cameraSection, &CameraSection::specifiedGimbalYawChanged, this,
            &VisualMissionItem::specifiedGimbalYawChanged);
    connect(&_cameraSection, &CameraSection::specifiedGimbalPitchChanged, this,
            &VisualMissionItem::specifiedGimbalPitchChanged);
    connect(&_speedSection, &SpeedSection::specifiedFlightSpeedChanged, this,
            &VisualMissionItem::specifiedFlightSpeedChanged);
    connect(this, &VisualMissionItem::coordinateChanged, this, &MissionSettingsItem::_amslEntryAltChanged);
    // The item is a single point, so entry, exit, minimum and maximum altitude are announced
    // together, all from one change of the entry altitude.
    connect(this, &VisualMissionItem::amslEntryAltChanged, this, &VisualMissionItem::amslExitAltChanged);
    connect(this, &VisualMissionItem::amslEntryAltChanged, this, &ComplexMissionItem::minAMSLAltitudeChanged);
    connect(this, &VisualMissionItem::amslEntryAltChanged, this, &ComplexMissionItem::maxAMSLAltitudeChanged);
    connect(&_plannedHomePositionAltitudeFact, &Fact::rawValueChanged, this,
            &MissionSettingsItem::_updateAltitudeInCoordinate);
    connect(_managerVehicle, &Vehicle::homePositionChanged, this, &MissionSettingsItem::_updateHomePosition);

    // homePositionChanged reports later changes only, so a home the vehicle already has is fetched
    // here.
    if (_flyView) {
        setCoordinate(_managerVehicle->homePosition());
    }
}

QString MissionSettingsItem::abbreviation() const
{
    return _flyView ? tr("L") : tr("Launch");
}

double MissionSettingsItem::specifiedFlightSpeed() const
{
    return _speedSection.specifyFlightSpeed() ? _speedSection.flightSpeed()->rawValue().toDouble() : Tav::notANumber;
}

double MissionSettingsItem::specifiedGimbalYaw() const
{
    return _cameraSection.specifiedGimbalYaw();
}

double MissionSettingsItem::specifiedGimbalPitch() const
{
    return _cameraSection.specifiedGimbalPitch();
}

int MissionSettingsItem::lastSequenceNumber() const
{
    // The home takes sequenceNumber() itself: at number 0 with 2 camera items and 1 speed item the
    // last is 3. The counts must match what appendMissionItems adds.
    return sequenceNumber() + _cameraSection.itemCount() + _speedSection.itemCount();
}

void MissionSettingsItem::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    _dirty = dirty;
    // Cleaning goes down to the sections, while marking this item dirty leaves them as they are.
    // Any dirtyChanged(false) they send comes back to _sectionDirtyChanged, which ignores it.
    if (!dirty) {
        _cameraSection.setDirty(false);
        _speedSection.setDirty(false);
    }
    emit dirtyChanged(dirty);
}

void MissionSettingsItem::setCoordinate(const QGeoCoordinate& coordinate)
{
    _setCoordinateWorker(coordinate);
}

void MissionSettingsItem::scanForMissionSettings(QmlObjectListModel* visualItems, int scanIndex)
{
    qCDebug(MissionSettingsItemLog) << "MissionSettingsItem::scanForMissionSettings count:scanIndex"
                                    << visualItems->count() << scanIndex;
    _cameraSection.scanForSection(visualItems, scanIndex);
    _speedSection.scanForSection(visualItems, scanIndex);
}

void MissionSettingsItem::setInitialHomePosition(const QGeoCoordinate& coordinate)
{
    _setCoordinateWorker(coordinate);
}

void MissionSettingsItem::_setCoordinateWorker(const QGeoCoordinate& coordinate)
{
    // A home placed on the map has no altitude of its own: it takes the one
    // this item holds, so that a saved plan carries a number, not null.
    QGeoCoordinate home = coordinate;
    // With the fact at 120, a home placed without altitude is stored at 120. A coordinate that
    // brings its own altitude keeps it, and the fact is not written from here.
    if (home.isValid() && std::isnan(home.altitude())) {
        home.setAltitude(_plannedHomePositionAltitudeFact.rawValue().toDouble());
    }
    // Compared after the altitude is filled in; otherwise placing the same point again would
    // differ by its NaN altitude and signal a change that is none.
    if (home == _plannedHomePositionCoordinate) {
        return;
    }
    _plannedHomePositionCoordinate = home;
    emit coordinateChanged(home);
    emit exitCoordinateChanged(home);
}

void MissionSettingsItem::appendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent)
{
    // The home's own altitude, as a file or the vehicle gives it; the fact,
    // when written, moves it too. Without a home only the fact has one.
    const double altitude = _plannedHomePositionCoordinate.isValid()
                                ? _plannedHomePositionCoordinate.altitude()
                                : _plannedHomePositionAltitudeFact.rawValue().toDouble();
    // The altitude is above sea level, as MAV_FRAME_GLOBAL requires. While no home has been set,
    // latitude and longitude go out as NaN, the values of a default QGeoCoordinate.
    items.append(new MissionItem(sequenceNumber(), MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL, 0, 0, 0, 0,
                                 _plannedHomePositionCoordinate.latitude(),
                                 _plannedHomePositionCoordinate.longitude(), altitude, true /* autoContinue */,
                                 false /* isCurrentItem */, missionItemParent));
    int seqNum = sequenceNumber() + 1;
    _cameraSection.appendSectionMissionItems(items, missionItemParent, seqNum);
    _speedSection.appendSectionMissionItems(items, missionItemParent, seqNum);
}

void MissionSettingsItem::save(QJsonArray& missionItems)
{
    QList<MissionItem*> items;
    // These items are made only to be written as JSON, so they are deleted at the end rather than
    // left as children until this item dies.
    appendMissionItems(items, this);
    // The planned home itself goes into the mission's own block of the file.
    for (int index = 1; index < items.count(); ++index) {
        QJsonObject json;
        items[index]->save(json);
        missionItems.append(json);
    }
    qDeleteAll(items);
}

void MissionSettingsItem::_setDirtyAndUpdateLastSequenceNumber()
{
    emit lastSequenceNumberChanged(lastSequenceNumber());
    _setDirty();
}

void MissionSettingsItem::_setDirty()
{
    if (_dirty) {
        return;
    }
    _dirty = true;
    emit dirtyChanged(true);
}

void MissionSettingsItem::_sectionDirtyChanged(bool dirty)
{
    // A section turning clean says nothing about the other one or about the home, so only
    // setDirty(false) cleans the item.
    if (dirty) {
        _setDirty();
    }
}

void MissionSettingsItem::_updateAltitudeInCoordinate(const QVariant& value)
{
    const double altitude = value.toDouble();
    if (Tav::fuzzyCompare(altitude, _plannedHomePositionCoordinate.altitude())) {
        return;
    }
    qCDebug(MissionSettingsItemLog) << "MissionSettingsItem::_updateAltitudeInCoordinate" << altitude;
    // Only the altitude changes; a home that is not placed yet stays invalid but remembers it.
    _plannedHomePositionCoordinate.setAltitude(altitude);
    emit coordinateChanged(_plannedHomePositionCoordinate);
    emit exitCoordinateChanged(_plannedHomePositionCoordinate);
}

void MissionSettingsItem::_setHomeAltFromTerrain(double terrainAltitude)
{
    // NaN stands for no terrain height; the altitude held so far stays.
    if (std::isnan(terrainAltitude)) {
        return;
    }
    qCDebug(MissionSettingsItemLog) << "MissionSettingsItem::_setHomeAltFromTerrain" << terrainAltitude;
    // Written to the fact, whose rawValueChanged brings the value on to the coordinate, so both
    // take it.
    _plannedHomePositionAltitudeFact.setRawValue(terrainAltitude);
}

void MissionSettingsItem::_updateHomePosition(const QGeoCoordinate& homePosition)
{
    // Outside the fly view the planned home stays where it was placed, and a vehicle reporting its
    // own does not move it.
    if (_flyView) {
        setCoordinate(homePosition);
    }
}
