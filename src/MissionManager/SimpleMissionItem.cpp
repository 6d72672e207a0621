/*
 * Presents one mission command as an editable route item, whose camera and speed sections are made
 * on demand and append further commands after it. Edits land in the mission item's facts, and the
 * slots joined in _connectSignals derive the rest: dirty flag, frame, coordinate and altitude
 * signals, route stamp. _altitudeFact holds the altitude as entered, param7 what the command
 * carries; _altitudeMode and the terrain height decide how one gives the other. A command change
 * resets the parameters, and setCommand then replaces the sections. A load fills the fields before
 * anything is connected, and _finishLoad connects and rebuilds the editor's lists.
 */
#include "SimpleMissionItem.h"

#include "AppSettings.h"
#include "CameraSection.h"
#include "JsonHelper.h"
#include "MissionCmdParamInfo.h"
#include "MissionCommandTree.h"
#include "MissionCommandUIInfo.h"
#include "MissionCoordinate.h"
#include "MissionController.h"
#include "MissionFileValidator.h"
#include "MissionFlightStatus.h"
#include "PlanMasterController.h"
#include "SettingsManager.h"
#include "SpeedSection.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QJsonObject>
#include <QScopedValueRollback>
#include <QTextStream>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

// These four descriptions are shared by the items and stay null until the first call of
// _setupMetaData, which creates them without a parent.
FactMetaData* SimpleMissionItem::_altitudeMetaData = nullptr;
FactMetaData* SimpleMissionItem::_commandMetaData = nullptr;
FactMetaData* SimpleMissionItem::_defaultParamMetaData = nullptr;
FactMetaData* SimpleMissionItem::_frameMetaData = nullptr;

namespace {

constexpr int paramCount = 7;
constexpr int defaultParamDecimalPlaces = 7;
constexpr int altitudeDecimalPlaces = 2;

const char* const simpleItemEditorQml = "qrc:/qml/SimpleItemEditor.qml";

// Route stamps count up over all items of the run (GUI thread), so that no
// two items or states share one. A double counts exactly far beyond any run.
double nextRouteStamp()
{
    static double lastRouteStamp = 0;
    // The first stamp handed out is 1, which leaves 0 free to mean "never stamped" in routeStamp.
    return ++lastRouteStamp;
}

// The position in this array is the frame's number, since _setupMetaData offers the index as the
// enum value: entry 3 is MAV_FRAME_GLOBAL_RELATIVE_ALT, entry 10 MAV_FRAME_GLOBAL_TERRAIN_ALT. A
// name inserted in the middle would shift the value of those after it.
const char* const frameNames[] = {
    "MAV_FRAME_GLOBAL",
    "MAV_FRAME_LOCAL_NED",
    "MAV_FRAME_MISSION",
    "MAV_FRAME_GLOBAL_RELATIVE_ALT",
    "MAV_FRAME_LOCAL_ENU",
    "MAV_FRAME_GLOBAL_INT",
    "MAV_FRAME_GLOBAL_RELATIVE_ALT_INT",
    "MAV_FRAME_LOCAL_OFFSET_NED",
    "MAV_FRAME_BODY_NED",
    "MAV_FRAME_BODY_OFFSET_NED",
    "MAV_FRAME_GLOBAL_TERRAIN_ALT",
    "MAV_FRAME_GLOBAL_TERRAIN_ALT_INT",
};

// The fact names of raw editing, parameters 1 to 7.
const char* const rawParamNames[paramCount] = {"Param1", "Param2", "Param3", "Param4", "Lat/X", "Lon/Y", "Alt/Z"};

// Both loads and the construction from a mission item read the same frames.
TavrionQmlGlobal::AltMode altitudeModeOfFrame(int frame)
{
    // Only the two plain frames have modes of their own here. Whatever else comes in, the _INT
    // variants and MAV_FRAME_MISSION included, reads as absolute.
    switch (frame) {
    case MAV_FRAME_GLOBAL_TERRAIN_ALT:
        return TavrionQmlGlobal::AltitudeModeTerrainFrame;
    case MAV_FRAME_GLOBAL_RELATIVE_ALT:
        return TavrionQmlGlobal::AltitudeModeRelative;
    default:
        return TavrionQmlGlobal::AltitudeModeAbsolute;
    }
}

// The commands that carry their delay in parameter 1. additionalTimeDelay and its change signal
// both ask here, so that the value and its notification cover the same commands.
bool isTimeDelayCommand(int command)
{
    return command == MAV_CMD_NAV_WAYPOINT || command == MAV_CMD_NAV_DELAY || command == MAV_CMD_CONDITION_DELAY;
}

QJsonValue doubleOrNull(double value)
{
    // JSON has no number for NaN, so an unknown altitude is written as null; load turns it back
    // with doubleOrNaN.
    return std::isnan(value) ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

} // namespace

// Gives null when the entry at index is no simple item. The pointer leads into the item itself, so
// it is good only as long as that item lives.
const MissionItem* SimpleMissionItem::missionItemAt(const QmlObjectListModel* visualItems, int index)
{
    const auto* item = visualItems->value<SimpleMissionItem>(index);
    return item ? &item->missionItem() : nullptr;
}

SimpleMissionItem::SimpleMissionItem(PlanMasterController* masterController, bool flyView, bool forLoad)
    : VisualMissionItem(masterController, flyView)
    , _commandTree(tavApp()->toolbox()->missionCommandTree())
{
    _editorQml = QLatin1String(simpleItemEditorQml);
    _altitudeFact.setRawValue(Tav::notANumber);
    _amslAltAboveTerrainFact.setRawValue(Tav::notANumber);
    _setupMetaData();
    // An item made for loading stops here, unconnected and without defaults, so that load can
    // write its fields without setting off the slots. _finishLoad makes up for the skipped steps.
    if (forLoad) {
        return;
    }
    // The connections must come before the defaults: _setDefaultsForCommand only emits
    // altitudeModeChanged, and it is the connected slot that writes the matching frame. The
    // defaults mark the item dirty on the way, which is why the flag is cleared last.
    _connectSignals();
    _setDefaultsForCommand();
    _rebuildFacts();
    setDirty(false);
}

SimpleMissionItem::SimpleMissionItem(PlanMasterController* masterController, bool flyView,
                                     const MissionItem& missionItem)
    : VisualMissionItem(masterController, flyView)
    , _missionItem(missionItem, nullptr)
    , _commandTree(tavApp()->toolbox()->missionCommandTree())
{
    _editorQml = QLatin1String(simpleItemEditorQml);
    const int frame = _missionItem.frame();
    // Only these two frames choose a mode here; with another frame _altitudeMode keeps its initial
    // value.
    if (frame == MAV_FRAME_GLOBAL_TERRAIN_ALT || frame == MAV_FRAME_GLOBAL) {
        _altitudeMode = altitudeModeOfFrame(frame);
    }
    _isCurrentItem = missionItem.isCurrentItem();
    // Written before _connectSignals, so that taking over the altitude does not run
    // _altitudeChanged and write param7 back. A command without an altitude gets NaN, because its
    // param7 means something else.
    _altitudeFact.setRawValue(specifiesAltitude() ? _missionItem.param7() : Tav::notANumber);
    _amslAltAboveTerrainFact.setRawValue(Tav::notANumber);

    // The metadata and the fact lists serve editing, so an item of the fly view does without both.
    if (!_flyView) {
        _setupMetaData();
    }
    _connectSignals();
    if (!_flyView) {
        _rebuildFacts();
    }
    emit coordinateChanged(coordinate());
    setDirty(false);
}

void SimpleMissionItem::_setupMetaData()
{
    // The first item creates the descriptions for those that follow. _altitudeMetaData stands for
    // all four in this test, so they have to be created together inside this block.
    if (!_altitudeMetaData) {
        _altitudeMetaData = new FactMetaData(FactMetaData::ValueType_t::Double, nullptr);
        _altitudeMetaData->setRawUnits(QStringLiteral("m"));
        _altitudeMetaData->setRawIncrement(1);
        _altitudeMetaData->setDecimalPlaces(altitudeDecimalPlaces);

        QStringList commandNames;
        QVariantList commandIds;
        for (const MAV_CMD command : _commandTree->allCommandIds()) {
            commandNames.append(_commandTree->rawName(command));
            commandIds.append(static_cast<int>(command));
        }
        _commandMetaData = new FactMetaData(FactMetaData::ValueType_t::Uint32, nullptr);
        _commandMetaData->setEnumInfo(commandNames, commandIds);

        _defaultParamMetaData = new FactMetaData(FactMetaData::ValueType_t::Double, nullptr);
        _defaultParamMetaData->setDecimalPlaces(defaultParamDecimalPlaces);

        QStringList frameLabels;
        QVariantList frameValues;
        for (int frame = 0; frame < static_cast<int>(std::size(frameNames)); ++frame) {
            frameLabels.append(QLatin1String(frameNames[frame]));
            frameValues.append(frame);
        }
        _frameMetaData = new FactMetaData(FactMetaData::ValueType_t::Uint32, nullptr);
        _frameMetaData->setEnumInfo(frameLabels, frameValues);
    }

    _missionItem.commandFact()->setMetaData(_commandMetaData);
    _missionItem.frameFact()->setMetaData(_frameMetaData);
    _altitudeFact.setMetaData(_altitudeMetaData);
    _amslAltAboveTerrainFact.setMetaData(_altitudeMetaData);
}

// To be called once in an item's life, by the constructor or by _finishLoad. A second call would
// double the connections, and each follow-up would then run twice per change.
void SimpleMissionItem::_connectSignals()
{
    // One connection per signal, its follow-ups called in order from one
    // slot: a route of thousands of items makes each connection thousands
    // of times.
    //
    // What follows from a parameter follows its raw value: switching between
    // the raw and the friendly view gives the facts other metadata, which
    // reports a value change of each without changing any, and a route edit
    // switches every item it reads.
    for (int param = 1; param <= paramCount; ++param) {
        connect(_paramFact(param), &Fact::rawValueChanged, this, [this, param] { _afterParamChange(param); });
    }
    connect(_missionItem.frameFact(), &Fact::valueChanged, this, &SimpleMissionItem::_afterFrameChange);
    connect(_missionItem.commandFact(), &Fact::valueChanged, this, &SimpleMissionItem::_afterCommandFactChange);
    connect(&_missionItem, &MissionItem::sequenceNumberChanged, this, &SimpleMissionItem::_afterSequenceNumberChange);
    // setAltitudeMode merely stores the mode and emits; the frame and param7 follow through this
    // connection.
    connect(this, &SimpleMissionItem::altitudeModeChanged, this, &SimpleMissionItem::_afterAltitudeModeChange);

    connect(&_altitudeFact, &Fact::valueChanged, this, &SimpleMissionItem::_altitudeChanged);
    connect(this, &VisualMissionItem::terrainAltitudeChanged, this, &SimpleMissionItem::_afterTerrainAltitudeChange);
    connect(this, &VisualMissionItem::sequenceNumberChanged, this, &VisualMissionItem::lastSequenceNumberChanged);
    // Listening to one of the two section signals is enough, as _replaceSections emits both
    // together.
    connect(this, &SimpleMissionItem::cameraSectionChanged, this, &SimpleMissionItem::_afterSectionsReplaced);

    connect(this, &VisualMissionItem::amslEntryAltChanged, this, &VisualMissionItem::amslExitAltChanged);
    connect(this, &VisualMissionItem::wizardModeChanged, this, &VisualMissionItem::readyForSaveStateChanged);
    connect(this, &VisualMissionItem::coordinateChanged, this, &VisualMissionItem::exitCoordinateChanged);

    connect(_missionItem.autoContinueFact(), &Fact::valueChanged, this,
            &SimpleMissionItem::_sendFriendlyEditAllowedChanged);

    connect(this, &SimpleMissionItem::commandChanged, this, &SimpleMissionItem::_afterCommandChange);
    connect(this, &SimpleMissionItem::rawEditChanged, this, &SimpleMissionItem::_rebuildFacts);
    // The previous VTOL mode is part of the lookup in _commandInfo, so a change of it can alter
    // which parameters are shown and under which labels.
    connect(this, &VisualMissionItem::previousVTOLModeChanged, this, &SimpleMissionItem::_rebuildFacts);

    connect(&_missionItem, &MissionItem::specifiedFlightSpeedChanged, this,
            &VisualMissionItem::specifiedFlightSpeedChanged);

    connect(_missionController, &MissionController::plannedHomePositionChanged, this,
            &SimpleMissionItem::_afterPlannedHomeChange);
}

void SimpleMissionItem::_afterParamChange(int param)
{
    // The touch goes first, so that a listener who answers one of the signals below by asking for
    // routeStamp gets the stamp of the new values.
    _touchRouteFields();
    _setDirty();
    switch (param) {
    case 1:
        _possibleAdditionalTimeDelayChanged();
        _signalIfVTOLTransitionCommand();
        // The target of a jump stands in parameter 1, and readyForSaveState refuses a jump without
        // a whole number there.
        if (command() == MAV_CMD_DO_JUMP) {
            emit readyForSaveStateChanged();
        }
        break;
    case 2:
    // The radius sits in parameter 2 or 3 depending on the loiter command, so a change of either
    // reports it.
    case 3:
        _possibleRadiusChanged();
        break;
    case 4:
        _possibleVehicleYawChanged();
        break;
    case 5:
    case 6:
        _sendCoordinateChanged();
        emit readyForSaveStateChanged();
        break;
    // Parameter 7 is the altitude of the commands that have one. A change moves amslEntryAlt, and
    // a change to or from NaN moves the readiness.
    default:
        _amslEntryAltChanged();
        emit readyForSaveStateChanged();
        break;
    }
}

void SimpleMissionItem::_afterFrameChange()
{
    _touchRouteFields();
    _setDirty();
    emit readyForSaveStateChanged();
    // For a command with an altitude, friendly editing is allowed in three frames only, so a new
    // frame can switch it on or off.
    _sendFriendlyEditAllowedChanged();
}

void SimpleMissionItem::_afterCommandFactChange()
{
    _touchRouteFields();
    _setDirty();
    _sendFriendlyEditAllowedChanged();
    // The defaults are in place before the signals below go out, so listeners read the values of
    // the new command, not the old one's. commandChanged comes last and rebuilds the fact lists
    // from these values.
    _setDefaultsForCommand();
    emit commandNameChanged();
    emit commandDescriptionChanged();
    emit abbreviationChanged();
    emit specifiesCoordinateChanged();
    emit specifiesAltitudeOnlyChanged();
    emit isStandaloneCoordinateChanged();
    emit isLandCommandChanged();
    emit isLoiterItemChanged();
    emit showLoiterRadiusChanged();
    emit readyForSaveStateChanged();
    _sendCommandChanged();
}

void SimpleMissionItem::_afterSequenceNumberChange(int sequenceNumber)
{
    _touchRouteFields();
    _setDirty();
    emit sequenceNumberChanged(sequenceNumber);
}

void SimpleMissionItem::_afterAltitudeModeChange()
{
    _touchRouteFields();
    _setDirty();
    // Frame and param7 are brought in line with the mode first; only then is the entry altitude
    // announced, since amslEntryAlt is computed from both the mode and param7.
    _altitudeModeChanged();
    _amslEntryAltChanged();
}

void SimpleMissionItem::_afterTerrainAltitudeChange()
{
    // When the altitude is calculated above terrain, this call writes the new sum to param7, so it
    // has to precede the signal that makes listeners read amslEntryAlt.
    _terrainAltChanged();
    _amslEntryAltChanged();
}

void SimpleMissionItem::_afterSectionsReplaced()
{
    _touchRouteFields();
    _setDirty();
    _updateLastSequenceNumber();
}

void SimpleMissionItem::_afterCommandChange()
{
    _rebuildFacts();
    _signalIfVTOLTransitionCommand();
}

// In relative mode amslEntryAlt adds the altitude of the planned home. A moved home therefore
// changes the result although no field of the item did, so the item is neither touched nor made
// dirty.
void SimpleMissionItem::_afterPlannedHomeChange()
{
    _amslEntryAltChanged();
    _amslExitAltChanged();
}

const MissionCommandUIInfo* SimpleMissionItem::_commandInfo() const
{
    // The lookup depends on the vehicle and the previous VTOL mode as well as the command. The
    // result is null for an unknown command, and the callers check for that.
    return _commandTree->getUIInfo(_controllerVehicle, _previousVTOLMode, static_cast<MAV_CMD>(command()));
}

const MissionCmdParamInfo* SimpleMissionItem::_paramInfo(int param, bool& show) const
{
    // Set before the lookup, so that show is defined even when the command is unknown and null is
    // returned.
    show = false;
    const MissionCommandUIInfo* info = _commandInfo();
    return info ? info->getParamInfo(param, show) : nullptr;
}

Fact* SimpleMissionItem::_paramFact(int param)
{
    switch (param) {
    case 1:
        return _missionItem.param1Fact();
    case 2:
        return _missionItem.param2Fact();
    case 3:
        return _missionItem.param3Fact();
    case 4:
        return _missionItem.param4Fact();
    case 5:
        return _missionItem.param5Fact();
    case 6:
        return _missionItem.param6Fact();
    // Meant for 1 to 7; whatever is not 1 to 6 ends up at parameter 7.
    default:
        return _missionItem.param7Fact();
    }
}

QVariantList SimpleMissionItem::rawParameters() const
{
    return {_missionItem.param1(), _missionItem.param2(), _missionItem.param3(), _missionItem.param4(),
            _missionItem.param5(), _missionItem.param6(), _missionItem.param7()};
}

// The values whose change gives the item a new route stamp. appendRouteFields hands them on
// without names, so their order is their only label. Whatever is added here also needs a signal
// that leads to _touchRouteFields, or routeStamp keeps returning the old stamp.
std::array<double, SimpleMissionItem::routeFieldCount> SimpleMissionItem::_routeFields() const
{
    const QGeoCoordinate position = coordinate();
    const bool speedSpecified = _speedSection && _speedSection->specifyFlightSpeed();
    const bool cameraSpecified = _cameraSection && _cameraSection->settingsSpecified();
    return {position.latitude(),
            position.longitude(),
            double(command()),
            _altitudeFact.rawValue().toDouble(),
            double(static_cast<int>(_altitudeMode)),
            double(sequenceNumber()),
            double(rawFrame()),
            _missionItem.param1(),
            _missionItem.param2(),
            _missionItem.param3(),
            _missionItem.param4(),
            _missionItem.param5(),
            _missionItem.param6(),
            _missionItem.param7(),
            speedSpecified ? _speedSection->flightSpeed()->rawValue().toDouble() : Tav::notANumber,
            speedSpecified ? 1.0 : 0.0,
            isTakeoffItem() || cameraSpecified ? 1.0 : 0.0};
}

void SimpleMissionItem::appendRouteFields(QVector<double>& fields) const
{
    const std::array<double, routeFieldCount> values = _routeFields();
    for (const double value : values) {
        fields.append(value);
    }
}

// Returns a number that changes only when a route field did. A touch is a mere hint: the fields
// are then read and compared, and if, say, a parameter was set to 5 and back to 0 between two
// calls, the old stamp stays. Untouched items answer without reading their fields, apart from the
// check in debug builds.
double SimpleMissionItem::routeStamp()
{
    // Bits, not values: NaN stays NaN, and -0 is not 0 to a script.
    const auto sameBits = [](const std::array<double, routeFieldCount>& a,
                             const std::array<double, routeFieldCount>& b) {
        return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
    };
    if (!_routeFieldsTouched) {
        Q_ASSERT_X(sameBits(_routeFields(), _stampedRouteFields), "SimpleMissionItem::routeStamp",
                   "a route field changed without a signal the item hears");
        return _routeStamp;
    }
    // Cleared before the fields are read, so a touch that comes while reading counts for the next
    // call.
    _routeFieldsTouched = false;
    const std::array<double, routeFieldCount> values = _routeFields();
    // A stamp of 0 means none was given yet. The stored fields are then no real earlier state, and
    // a chance match with them must not count as unchanged.
    if (_routeStamp == 0 || !sameBits(values, _stampedRouteFields)) {
        _stampedRouteFields = values;
        _routeStamp = nextRouteStamp();
    }
    return _routeStamp;
}

void SimpleMissionItem::_touchRouteFields()
{
    _routeFieldsTouched = true;
    emit routeFieldsTouched();
}

bool SimpleMissionItem::isLandCommand() const
{
    return _commandTree->isLandCommand(static_cast<MAV_CMD>(command()));
}

bool SimpleMissionItem::isStandaloneCoordinate() const
{
    const MissionCommandUIInfo* info = _commandInfo();
    return info && info->isStandaloneCoordinate();
}

bool SimpleMissionItem::specifiesCoordinate() const
{
    const MissionCommandUIInfo* info = _commandInfo();
    return info && info->specifiesCoordinate();
}

bool SimpleMissionItem::specifiesAltitudeOnly() const
{
    const MissionCommandUIInfo* info = _commandInfo();
    return info && info->specifiesAltitudeOnly();
}

// When this is false, param7 is no altitude: _altitudeChanged and _terrainAltChanged then leave it
// alone, and save writes no altitude keys.
bool SimpleMissionItem::specifiesAltitude() const
{
    return specifiesCoordinate() || specifiesAltitudeOnly();
}

QString SimpleMissionItem::commandDescription() const
{
    const MissionCommandUIInfo* info = _commandInfo();
    if (info) {
        return info->description();
    }
    qWarning() << "Should not ask for command description on unknown command";
    return commandName();
}

QString SimpleMissionItem::commandName() const
{
    const MissionCommandUIInfo* info = _commandInfo();
    if (info) {
        return info->friendlyName();
    }
    qWarning() << "Request for command name on unknown command";
    return tr("Unknown: %1").arg(command());
}

QString SimpleMissionItem::abbreviation() const
{
    switch (command()) {
    case MAV_CMD_NAV_TAKEOFF:
        return tr("Takeoff");
    case MAV_CMD_NAV_LAND:
        return tr("Land");
    case MAV_CMD_NAV_VTOL_TAKEOFF:
        return tr("Transition Direction");
    case MAV_CMD_NAV_VTOL_LAND:
        return tr("VTOL Land");
    case MAV_CMD_DO_SET_ROI_LOCATION:
    case MAV_CMD_DO_SET_ROI:
        return tr("ROI");
    case MAV_CMD_NAV_LOITER_UNLIM:
    case MAV_CMD_NAV_LOITER_TURNS:
    case MAV_CMD_NAV_LOITER_TIME:
    case MAV_CMD_NAV_LOITER_TO_ALT:
        return tr("Loiter");
    default:
        return QString();
    }
}

QString SimpleMissionItem::category() const
{
    const MissionCommandUIInfo* info = _commandInfo();
    return info ? info->category() : QString();
}

QGeoCoordinate SimpleMissionItem::coordinate() const
{
    const double latitude = _missionItem.param5();
    const double longitude = _missionItem.param6();
    // A missing half makes the whole position invalid, so callers never see a coordinate with one
    // usable number. The altitude is left out on purpose of the result; it lives in _altitudeFact.
    if (std::isnan(latitude) || std::isnan(longitude)) {
        return QGeoCoordinate();
    }
    return QGeoCoordinate(latitude, longitude);
}

double SimpleMissionItem::amslEntryAlt() const
{
    switch (_altitudeMode) {
    case TavrionQmlGlobal::AltitudeModeRelative:
        // A param7 of 30 over a home at 400 m gives 430.
        return _missionItem.param7() + _missionController->plannedHomePosition().altitude();
    case TavrionQmlGlobal::AltitudeModeAbsolute:
    case TavrionQmlGlobal::AltitudeModeCalcAboveTerrain:
        // Both modes keep the altitude above sea level in param7. For the calculated mode
        // _terrainAltChanged has already added the ground height, and adding it here would count
        // it twice.
        return _missionItem.param7();
    case TavrionQmlGlobal::AltitudeModeTerrainFrame:
        // Here param7 stays the height above ground: 50 over terrain at 120 gives 170. While the
        // terrain height is unknown the sum is NaN.
        return _missionItem.param7() + _terrainAltitude;
    case TavrionQmlGlobal::AltitudeModeMixed:
        qWarning() << "Internal Error SimpleMissionItem::amslEntryAlt: Invalid altitudeMode:AltitudeModeMixed";
        return Tav::notANumber;
    case TavrionQmlGlobal::AltitudeModeNone:
        qWarning() << "Internal Error SimpleMissionItem::amslEntryAlt: Invalid altitudeMode:AltitudeModeNone";
        return Tav::notANumber;
    }
    qWarning() << "Internal Error SimpleMissionItem::amslEntryAlt: Invalid altitudeMode:" << _altitudeMode;
    return Tav::notANumber;
}

double SimpleMissionItem::specifiedFlightSpeed() const
{
    // A speed switched on in the section wins over the one the mission item itself specifies. A
    // section not yet made counts as one that specifies nothing.
    if (_speedSection && _speedSection->specifyFlightSpeed()) {
        return _speedSection->flightSpeed()->rawValue().toDouble();
    }
    return _missionItem.specifiedFlightSpeed();
}

double SimpleMissionItem::specifiedGimbalYaw() const
{
    return _cameraSection && _cameraSection->available() ? _cameraSection->specifiedGimbalYaw()
                                                         : _missionItem.specifiedGimbalYaw();
}

double SimpleMissionItem::specifiedGimbalPitch() const
{
    return _cameraSection && _cameraSection->available() ? _cameraSection->specifiedGimbalPitch()
                                                         : _missionItem.specifiedGimbalPitch();
}

double SimpleMissionItem::specifiedVehicleYaw() const
{
    // Parameter 4 is passed on as the vehicle's yaw for a waypoint only;
    // _possibleVehicleYawChanged keeps to the same command.
    return command() == MAV_CMD_NAV_WAYPOINT ? _missionItem.param4() : Tav::notANumber;
}

int SimpleMissionItem::lastSequenceNumber() const
{
    // The section commands are numbered straight after the item's own. With number 4, two camera
    // commands and one speed command, they take 5, 6 and 7, and 7 is returned. The item that
    // follows must start after that number.
    return sequenceNumber() + (_cameraSection ? _cameraSection->itemCount() : 0) +
           (_speedSection ? _speedSection->itemCount() : 0);
}

VisualMissionItem::ReadyForSaveState SimpleMissionItem::readyForSaveState() const
{
    if (_wizardMode) {
        return NotReadyForSaveData;
    }
    // An altitude calculated above terrain is NaN in param7 until the ground height arrives. That
    // state gets its own answer, and it is tested before the position check, which would report it
    // as missing data.
    if (specifiesAltitude() && std::isnan(_missionItem.param7())) {
        return NotReadyForSaveTerrain;
    }
    // A jump whose target was removed holds no number to jump to.
    if (command() == MAV_CMD_DO_JUMP && !MissionItem::integerParam(_missionItem.param1())) {
        return NotReadyForSaveData;
    }
    // As the upload refuses it: a position that is no position.
    const bool positionOptional = _commandTree->isPositionOptional(static_cast<MAV_CMD>(command()));
    if (!MissionCoordinate::refusal(_missionItem.frame(), _missionItem.param5(), _missionItem.param6(),
                                    _missionItem.param7(), positionOptional)
             .isEmpty()) {
        return NotReadyForSaveData;
    }
    return ReadyForSave;
}

double SimpleMissionItem::additionalTimeDelay() const
{
    return isTimeDelayCommand(command()) ? _missionItem.param1() : 0;
}

void SimpleMissionItem::setDirty(bool dirty)
{
    _dirty = dirty;
    // Clearing the flag goes down to the sections, setting it does not. In the other direction
    // _sectionDirtyChanged passes on only dirt, so the false signals of the sections cleared here
    // have no effect on the item.
    if (!dirty) {
        if (_cameraSection) {
            _cameraSection->setDirty(false);
        }
        if (_speedSection) {
            _speedSection->setDirty(false);
        }
    }
    // Also on no change: the list model re-reads the flag.
    emit dirtyChanged(dirty);
}

void SimpleMissionItem::setCoordinate(const QGeoCoordinate& coordinate)
{
    // The altitude is the altitude fact's, never the coordinate's.
    if (_missionItem.param5() == coordinate.latitude() && _missionItem.param6() == coordinate.longitude()) {
        return;
    }
    // One move, one change: the half-moved position in between was never the item's.
    _holdCoordinateChanged = true;
    // The flag holds back coordinateChanged alone. The slots of both parameters still run, mark
    // the item dirty and touch the route fields.
    _missionItem.setParam5(coordinate.latitude());
    _missionItem.setParam6(coordinate.longitude());
    _holdCoordinateChanged = false;
    emit coordinateChanged(this->coordinate());
}

void SimpleMissionItem::setSequenceNumber(int sequenceNumber)
{
    if (sequenceNumber == _missionItem.sequenceNumber()) {
        return;
    }
    _missionItem.setSequenceNumber(sequenceNumber);
    emit sequenceNumberChanged(sequenceNumber);
    emit abbreviationChanged();
}

void SimpleMissionItem::setCommand(int command)
{
    if (command == this->command()) {
        return;
    }
    // The command is written before the sections are replaced, because _sectionsOffered reads it
    // to decide whether the new ones are available.
    _missionItem.setCommand(command);
    _replaceSections();
}

void SimpleMissionItem::setAltitudeMode(TavrionQmlGlobal::AltMode altitudeMode)
{
    if (altitudeMode == _altitudeMode) {
        return;
    }
    _altitudeMode = altitudeMode;
    emit altitudeModeChanged();
}

void SimpleMissionItem::applyNewAltitude(double newAltitude)
{
    const MissionCommandUIInfo* info = _commandInfo();
    if (!info || !(info->specifiesCoordinate() || info->specifiesAltitudeOnly())) {
        return;
    }
    // Landing commands keep the altitude they have when a new one is applied to the items.
    if (command() == MAV_CMD_NAV_LAND || command() == MAV_CMD_NAV_VTOL_LAND) {
        return;
    }
    // Only the entered altitude is set. Its signal leads to _altitudeChanged, which puts into
    // param7 what the current mode calls for.
    _altitudeFact.setRawValue(newAltitude);
}

void SimpleMissionItem::appendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent)
{
    // The list receives copies that belong to missionItemParent, so later edits of this item do
    // not reach them.
    items.append(new MissionItem(_missionItem, missionItemParent));
    int seqNum = sequenceNumber() + 1;
    // Camera before speed: scanForSections absorbs them in the same order. seqNum runs on from one
    // section to the next, so the numbers stay without gaps.
    if (_cameraSection) {
        _cameraSection->appendSectionMissionItems(items, missionItemParent, seqNum);
    }
    if (_speedSection) {
        _speedSection->appendSectionMissionItems(items, missionItemParent, seqNum);
    }
}

void SimpleMissionItem::save(QJsonArray& missionItems)
{
    QList<MissionItem*> items;
    appendMissionItems(items, this);
    for (int index = 0; index < items.count(); ++index) {
        MissionItem* item = items[index];
        QJsonObject json;
        item->save(json);
        // The first entry is the item's own command; the rest come from the sections and carry no
        // altitude keys. The keys are needed because the frame alone cannot tell an absolute
        // altitude from one calculated above terrain, both being MAV_FRAME_GLOBAL.
        if (index == 0 && specifiesAltitude()) {
            json[QLatin1String(jsonAltitudeModeKey)] = static_cast<int>(_altitudeMode);
            json[QLatin1String(jsonAltitudeKey)] = doubleOrNull(_altitudeFact.rawValue().toDouble());
            json[QLatin1String(jsonAMSLAltAboveTerrainKey)] =
                doubleOrNull(_amslAltAboveTerrainFact.rawValue().toDouble());
        }
        missionItems.append(json);
        // The copies were made only for writing. Parented to this item, they would otherwise stay
        // until it is destroyed and pile up with each save.
        item->deleteLater();
    }
}

// Expects an item constructed with forLoad, which is still unconnected. On false the fields may be
// partly written already, and the item remains without connections and fact lists.
bool SimpleMissionItem::load(const QJsonObject& json, int sequenceNumber, QString& errorString)
{
    if (!_missionItem.load(json, sequenceNumber, errorString)) {
        return false;
    }
    if (specifiesAltitude()) {
        const QLatin1String modeKey(jsonAltitudeModeKey);
        const QLatin1String altitudeKey(jsonAltitudeKey);
        const QLatin1String amslKey(jsonAMSLAltAboveTerrainKey);
        // One of the three keys is enough to take this branch, which then reads all three. A plan
        // with none of them gets its mode from the frame and its altitude from param7.
        if (json.contains(modeKey) || json.contains(altitudeKey) || json.contains(amslKey)) {
            const QList<JsonHelper::KeyValidateInfo> keyInfo = {
                {modeKey, QJsonValue::Double, true},
                {altitudeKey, QJsonValue::Double, true},
                {amslKey, QJsonValue::Double, true},
            };
            int altitudeMode = 0;
            if (!JsonHelper::validateKeys(json, keyInfo, errorString) ||
                !MissionFileValidator::checkItemAltitudeMode(json[modeKey].toDouble(), altitudeMode, errorString)) {
                return false;
            }
            _altitudeMode = static_cast<TavrionQmlGlobal::AltMode>(altitudeMode);
            _altitudeFact.setRawValue(JsonHelper::doubleOrNaN(json[altitudeKey]));
            _amslAltAboveTerrainFact.setRawValue(JsonHelper::doubleOrNaN(json[amslKey]));
        } else {
            _altitudeMode = altitudeModeOfFrame(_missionItem.frame());
            _altitudeFact.setRawValue(_missionItem.param7());
            _amslAltAboveTerrainFact.setRawValue(Tav::notANumber);
        }
    }
    _finishLoad();
    return true;
}

bool SimpleMissionItem::load(QTextStream& loadStream)
{
    if (!_missionItem.load(loadStream)) {
        return false;
    }
    if (specifiesAltitude()) {
        // The text format brings no altitude keys, so a saved altitude above calculated terrain
        // comes back as an absolute one.
        _altitudeMode = altitudeModeOfFrame(_missionItem.frame());
        _altitudeFact.setRawValue(_missionItem.param7());
        _amslAltAboveTerrainFact.setRawValue(Tav::notANumber);
    }
    _finishLoad();
    return true;
}

void SimpleMissionItem::_finishLoad()
{
    // A load writes the fields without their signals.
    _touchRouteFields();
    // Connected only now, so the values assigned by load ran no slots. The flag is cleared last,
    // since a plan just read counts as unedited.
    _connectSignals();
    _rebuildFacts();
    setDirty(false);
}

void SimpleMissionItem::setMissionFlightStatus(MissionFlightStatus& missionFlightStatus)
{
    VisualMissionItem::setMissionFlightStatus(missionFlightStatus);

    // The values in force are kept in the item even when it has no sections yet, so that a section
    // made later can show them at once.
    _speedInForce = missionFlightStatus.vehicleSpeed;
    // An unknown gimbal setting leaves the one shown before.
    if (!std::isnan(missionFlightStatus.gimbalYaw)) {
        _gimbalYawInForce = missionFlightStatus.gimbalYaw;
    }
    if (!std::isnan(missionFlightStatus.gimbalPitch)) {
        _gimbalPitchInForce = missionFlightStatus.gimbalPitch;
    }
    if (_speedSection) {
        _showSpeedInForce();
    }
    if (_cameraSection) {
        _showGimbalInForce();
    }
}

void SimpleMissionItem::_showSpeedInForce()
{
    // Needs an existing speed section. A speed the user specified is never overwritten, and an
    // equal value is not written again, which avoids needless change signals on each pass over the
    // route.
    if (_speedInForce && _speedSection->available() && !_speedSection->specifyFlightSpeed() &&
        !Tav::fuzzyCompare(_speedSection->flightSpeed()->rawValue().toDouble(), *_speedInForce)) {
        _speedSection->flightSpeed()->setRawValue(*_speedInForce);
    }
}

void SimpleMissionItem::_showGimbalInForce()
{
    // Needs an existing camera section. Yaw and pitch are then judged separately, so an unknown
    // yaw does not keep a known pitch from being shown.
    if (!_cameraSection->available() || _cameraSection->specifyGimbal()) {
        return;
    }
    if (!std::isnan(_gimbalYawInForce) &&
        !Tav::fuzzyCompare(_gimbalYawInForce, _cameraSection->gimbalYaw()->rawValue().toDouble())) {
        _cameraSection->gimbalYaw()->setRawValue(_gimbalYawInForce);
    }
    if (!std::isnan(_gimbalPitchInForce) &&
        !Tav::fuzzyCompare(_gimbalPitchInForce, _cameraSection->gimbalPitch()->rawValue().toDouble())) {
        _cameraSection->gimbalPitch()->setRawValue(_gimbalPitchInForce);
    }
}

bool SimpleMissionItem::isLoiterItem() const
{
    const MissionCommandUIInfo* info = _commandInfo();
    return info && info->isLoiterCommand();
}

bool SimpleMissionItem::showLoiterRadius() const
{
    const int vehicleClass = TavMAVLink::vehicleClass(_controllerVehicle->vehicleType());
    // The radius is offered for fixed-wing and VTOL vehicles only, and only where the loiter
    // command has a place of its own.
    return specifiesCoordinate() &&
           (vehicleClass == TavMAVLink::VehicleClassFixedWing || vehicleClass == TavMAVLink::VehicleClassVTOL) &&
           isLoiterItem();
}

double SimpleMissionItem::loiterRadius() const
{
    if (!isLoiterItem()) {
        return Tav::notANumber;
    }
    // MAV_CMD_NAV_LOITER_TO_ALT has its radius in parameter 2, the other loiter commands in
    // parameter 3. setLoiterRadius must make the same choice, or it would write a field that is
    // not read back here.
    return command() == MAV_CMD_NAV_LOITER_TO_ALT ? _missionItem.param2() : _missionItem.param3();
}

void SimpleMissionItem::setLoiterRadius(double radius)
{
    if (!isLoiterItem()) {
        return;
    }
    if (command() == MAV_CMD_NAV_LOITER_TO_ALT) {
        _missionItem.setParam2(radius);
    } else {
        _missionItem.setParam3(radius);
    }
}

void SimpleMissionItem::scanForSections(QmlObjectListModel* visualItems, int scanIndex)
{
    // The sections' commands are none of navigation, where they begin: a
    // waypoint followed by a waypoint makes no sections to find none.
    const auto* next = visualItems->value<SimpleMissionItem>(scanIndex);
    if (!_sectionsOffered() || !next || next->command() < MAV_CMD_NAV_LAST) {
        return;
    }
    // Both scans start at the same index, because a section removes what it absorbs. With a camera
    // command at 1 and a speed command at 2, the camera scan takes the first, and the speed
    // command has moved to 1 when its scan begins.
    CameraSection* camera = _madeCameraSection();
    if (camera->available()) {
        camera->scanForSection(visualItems, scanIndex);
    }
    SpeedSection* speed = _madeSpeedSection();
    if (speed->available()) {
        speed->scanForSection(visualItems, scanIndex);
    }
}

bool SimpleMissionItem::friendlyEditAllowed() const
{
    const MissionCommandUIInfo* info = _commandInfo();
    if (!info || !info->friendlyEdit() || !_missionItem.autoContinue()) {
        return false;
    }
    // Without an altitude the frame does not matter. With one it must be among the three that
    // _altitudeModeChanged sets, since the friendly view offers modes, not frames.
    if (!specifiesAltitude()) {
        return true;
    }
    const int frame = _missionItem.frame();
    return frame == MAV_FRAME_GLOBAL || frame == MAV_FRAME_GLOBAL_RELATIVE_ALT || frame == MAV_FRAME_GLOBAL_TERRAIN_ALT;
}

bool SimpleMissionItem::rawEdit() const
{
    // The view in effect, not the stored wish: where friendly editing is not allowed the raw view
    // is shown even with _rawEdit false.
    return _rawEdit || !friendlyEditAllowed();
}

void SimpleMissionItem::setRawEdit(bool rawEdit)
{
    if (rawEdit == this->rawEdit()) {
        return;
    }
    _rawEdit = rawEdit;
    // The signal carries the view in effect. Asking for the friendly view where it is not allowed
    // stores the wish but still reports true.
    emit rawEditChanged(this->rawEdit());
}

bool SimpleMissionItem::_isTerrainMode() const
{
    return _altitudeMode == TavrionQmlGlobal::AltitudeModeCalcAboveTerrain ||
           _altitudeMode == TavrionQmlGlobal::AltitudeModeTerrainFrame;
}

QObject* SimpleMissionItem::speedSection()
{
    return _madeSpeedSection();
}

QObject* SimpleMissionItem::cameraSection()
{
    return _madeCameraSection();
}

bool SimpleMissionItem::_sectionsOffered() const
{
    // Sections exist for other commands too once asked for, but they stay unavailable there.
    return command() == MAV_CMD_NAV_WAYPOINT;
}

SpeedSection* SimpleMissionItem::_madeSpeedSection()
{
    // Made on first use, so a long route does not pay for sections nobody opens. Code that merely
    // reads tests _speedSection itself and takes null as "nothing specified".
    if (_speedSection) {
        return _speedSection;
    }
    _speedSection = new SpeedSection(_masterController, this);
    if (_sectionsOffered()) {
        _speedSection->setAvailable(true);
    }
    // Availability and the speed shown are set before the connections below, so making a section,
    // which may happen by just looking at the item, does not turn the item dirty.
    _showSpeedInForce();
    connect(_speedSection, &Section::dirtyChanged, this, &SimpleMissionItem::_sectionDirtyChanged);
    connect(_speedSection, &Section::itemCountChanged, this, &SimpleMissionItem::_updateLastSequenceNumber);
    connect(_speedSection, &SpeedSection::specifiedFlightSpeedChanged, this,
            &VisualMissionItem::specifiedFlightSpeedChanged);
    // The section tells only speeds it specifies; switched off, the item
    // specifies none, and what shows its speed must hear so.
    connect(_speedSection, &SpeedSection::specifyFlightSpeedChanged, this, [this](bool specify) {
        if (!specify) {
            emit specifiedFlightSpeedChanged();
        }
    });
    // The route fields hold both the speed and whether one is specified, so both kinds of change
    // have to touch them.
    connect(_speedSection, &SpeedSection::specifiedFlightSpeedChanged, this, &SimpleMissionItem::_touchRouteFields);
    connect(_speedSection, &Section::settingsSpecifiedChanged, this, &SimpleMissionItem::_touchRouteFields);
    return _speedSection;
}

CameraSection* SimpleMissionItem::_madeCameraSection()
{
    if (_cameraSection) {
        return _cameraSection;
    }
    _cameraSection = new CameraSection(_masterController, this);
    if (_sectionsOffered()) {
        _cameraSection->setAvailable(true);
    }
    // As with the speed section, the values are filled in before the connections, so that showing
    // them is no edit.
    _showGimbalInForce();
    connect(_cameraSection, &Section::dirtyChanged, this, &SimpleMissionItem::_sectionDirtyChanged);
    connect(_cameraSection, &Section::itemCountChanged, this, &SimpleMissionItem::_updateLastSequenceNumber);
    // specifiedGimbalYaw and specifiedGimbalPitch take the section's value or the mission item's
    // depending on available(), so a switch of it can change both.
    connect(_cameraSection, &Section::availableChanged, this, &VisualMissionItem::specifiedGimbalYawChanged);
    connect(_cameraSection, &Section::availableChanged, this, &VisualMissionItem::specifiedGimbalPitchChanged);
    connect(_cameraSection, &CameraSection::specifiedGimbalPitchChanged, this,
            &VisualMissionItem::specifiedGimbalPitchChanged);
    connect(_cameraSection, &CameraSection::specifiedGimbalYawChanged, this,
            &VisualMissionItem::specifiedGimbalYawChanged);
    connect(_cameraSection, &Section::settingsSpecifiedChanged, this, &SimpleMissionItem::_touchRouteFields);
    return _cameraSection;
}

void SimpleMissionItem::_replaceSections()
{
    if (_cameraSection) {
        // The old section lives on until the event loop deletes it, so a call still running inside
        // it can finish. The pointer is cleared at once, because the functions below make a new
        // section only when it is null.
        _cameraSection->deleteLater();
        _cameraSection = nullptr;
    }
    if (_speedSection) {
        _speedSection->deleteLater();
        _speedSection = nullptr;
    }
    // The new command's sections show the values in force from the next pass on.
    _speedInForce.reset();
    _gimbalYawInForce = Tav::notANumber;
    _gimbalPitchInForce = Tav::notANumber;

    emit cameraSectionChanged(_madeCameraSection());
    emit speedSectionChanged(_madeSpeedSection());
    // Sent once more now that both sections exist: the signal set off by cameraSectionChanged was
    // computed while there was no speed section.
    emit lastSequenceNumberChanged(lastSequenceNumber());
}

void SimpleMissionItem::_setDefaultsForCommand()
{
    // A clean base: parameters the new command does not describe keep this zero instead of a value
    // left from the old command.
    for (int param = 1; param <= 4; ++param) {
        _paramFact(param)->setRawValue(0);
    }

    if (specifiesCoordinate() || isStandaloneCoordinate()) {
        // Zero for both stands for "no place yet". A position set earlier survives a change from
        // one command with a place to another, and only the missing one is taken from the map.
        if (_missionItem.param5() == 0 && _missionItem.param6() == 0) {
            // An invalid hint gives NaN: the item has no position until the user sets one.
            _missionItem.setParam5(_mapCenterHint.latitude());
            _missionItem.setParam6(_mapCenterHint.longitude());
        }
    } else {
        _missionItem.setParam5(0);
        _missionItem.setParam6(0);
    }

    // Assigned directly and announced in any case. setAltitudeMode would return silently if the
    // mode was relative already, and a frame of MAV_FRAME_MISSION left by the command before would
    // stay.
    _altitudeMode = TavrionQmlGlobal::AltitudeModeRelative;
    emit altitudeModeChanged();
    _amslAltAboveTerrainFact.setRawValue(Tav::notANumber);

    if (specifiesAltitude()) {
        const double defaultAltitude =
            tavApp()->toolbox()->settingsManager()->appSettings()->defaultMissionItemAltitude()->rawValue().toDouble();
        _altitudeFact.setRawValue(defaultAltitude);
        // Written besides the altitude fact, so param7 holds the default even where the fact had
        // that value before. The mode set below may then replace it, for instance by NaN while a
        // terrain height is awaited.
        _missionItem.setParam7(defaultAltitude);
        // A takeoff is always relative to home; the other commands follow the default mode of the
        // plan.
        const TavrionQmlGlobal::AltMode altitudeMode = isTakeoffItem()
                                                           ? TavrionQmlGlobal::AltitudeModeRelative
                                                           : _missionController->globalAltitudeModeDefault();
        setAltitudeMode(altitudeMode);
    } else {
        _altitudeFact.setRawValue(0);
        _missionItem.setParam7(0);
        // Must come after altitudeModeChanged above, whose slot has just written the relative
        // frame.
        _missionItem.setFrame(MAV_FRAME_MISSION);
    }

    // Defaults the command itself describes overwrite the zeros, so this loop has to follow them,
    // and the exceptions below have to follow the loop.
    for (int param = 1; param <= paramCount; ++param) {
        bool show = false;
        const MissionCmdParamInfo* paramInfo = _paramInfo(param, show);
        if (paramInfo) {
            _paramFact(paramInfo->param())->setRawValue(paramInfo->defaultValue());
        }
    }

    const MissionCommandUIInfo* info = _commandInfo();
    if (command() == MAV_CMD_NAV_WAYPOINT) {
        // Acceptance radius: the firmware's own.
        _missionItem.setParam2(0);
    } else if ((info && info->isLandCommand()) || command() == MAV_CMD_DO_SET_ROI_LOCATION) {
        // On the ground: a landing or a region of interest starts at altitude 0, not at the
        // default altitude set above.
        _altitudeFact.setRawValue(0);
        _missionItem.setParam7(0);
    }

    _missionItem.setAutoContinue(true);

    // A new command starts in the friendly view. If that is not allowed for it, the signal still
    // reports the raw one.
    if (rawEdit()) {
        _rawEdit = false;
        emit rawEditChanged(rawEdit());
    }
}

void SimpleMissionItem::_altitudeModeChanged()
{
    // Translates the mode into the frame the command is sent with. The calculated mode shares
    // MAV_FRAME_GLOBAL with the absolute one, because its terrain height is already added into
    // param7.
    switch (_altitudeMode) {
    case TavrionQmlGlobal::AltitudeModeRelative:
        _missionItem.setFrame(MAV_FRAME_GLOBAL_RELATIVE_ALT);
        break;
    case TavrionQmlGlobal::AltitudeModeAbsolute:
        _missionItem.setFrame(MAV_FRAME_GLOBAL);
        break;
    case TavrionQmlGlobal::AltitudeModeCalcAboveTerrain:
        // Unknown until the terrain height arrives.
        _missionItem.setFrame(MAV_FRAME_GLOBAL);
        _missionItem.setParam7(Tav::notANumber);
        _amslAltAboveTerrainFact.setRawValue(Tav::notANumber);
        break;
    case TavrionQmlGlobal::AltitudeModeTerrainFrame:
        _missionItem.setFrame(MAV_FRAME_GLOBAL_TERRAIN_ALT);
        break;
    case TavrionQmlGlobal::AltitudeModeMixed:
        qWarning() << "Internal Error SimpleMissionItem::_altitudeModeChanged: Invalid altitudeMode == "
                      "AltitudeModeMixed";
        break;
    case TavrionQmlGlobal::AltitudeModeNone:
        qWarning() << "Internal Error SimpleMissionItem::_altitudeModeChanged: Invalid altitudeMode == "
                      "AltitudeModeNone";
        break;
    }
    // Runs after the frame is set and fills param7 for the new mode, including the sum with the
    // terrain if that height is known already.
    _altitudeChanged();
}

void SimpleMissionItem::_altitudeChanged()
{
    // Touched before the early return, as the altitude fact is a route field whatever the command.
    _touchRouteFields();
    if (!specifiesAltitude()) {
        return;
    }
    if (_isTerrainMode()) {
        _amslAltAboveTerrainFact.setRawValue(Tav::notANumber);
        _terrainAltChanged();
        if (_altitudeMode == TavrionQmlGlobal::AltitudeModeCalcAboveTerrain) {
            // param7 holds the altitude above sea level here, written by _terrainAltChanged or
            // NaN. Going on would replace it by the bare height above ground.
            return;
        }
    }
    _missionItem.setParam7(_altitudeFact.rawValue().toDouble());
}

void SimpleMissionItem::_terrainAltChanged()
{
    if (!specifiesAltitude() || !_isTerrainMode()) {
        return;
    }
    const bool calcAboveTerrain = _altitudeMode == TavrionQmlGlobal::AltitudeModeCalcAboveTerrain;
    if (std::isnan(_terrainAltitude)) {
        // Writing NaN over NaN counts as an edit: a plan opened without its
        // heights would turn dirty by failing to get them.
        if (calcAboveTerrain && !std::isnan(_missionItem.param7())) {
            _missionItem.setParam7(Tav::notANumber);
        }
        _amslAltAboveTerrainFact.setRawValue(Tav::notANumber);
    } else {
        // With 50 entered and terrain at 120 the sum is 170. The calculated mode sends 170 in
        // param7; the terrain frame keeps 50 there and 170 is only shown.
        const double amslAltitude = _altitudeFact.rawValue().toDouble() + _terrainAltitude;
        // An unchanged sum writes nothing, so a loaded plan whose saved 170 is confirmed by the
        // arriving terrain height stays unedited.
        if (!Tav::fuzzyCompare(amslAltitude, _amslAltAboveTerrainFact.rawValue().toDouble())) {
            if (calcAboveTerrain) {
                _missionItem.setParam7(amslAltitude);
            }
            _amslAltAboveTerrainFact.setRawValue(amslAltitude);
        }
    }
    emit readyForSaveStateChanged();
}

void SimpleMissionItem::_setDirty()
{
    // Set while _rebuildFacts runs. It silences only this path; setDirty and the sections' signals
    // still take effect.
    if (_suppressDirtySignals) {
        return;
    }
    _dirty = true;
    emit dirtyChanged(true);
}

void SimpleMissionItem::_sectionDirtyChanged(bool dirty)
{
    // Only dirt is passed up. One section becoming clean says nothing about the item's own fields
    // or the other section.
    if (dirty) {
        _dirty = true;
        emit dirtyChanged(true);
    }
}

void SimpleMissionItem::_sendCommandChanged()
{
    emit commandChanged(command());
}

void SimpleMissionItem::_sendCoordinateChanged()
{
    // setCoordinate sets the flag while it writes latitude and longitude one after the other, then
    // sends the signal once itself.
    if (!_holdCoordinateChanged) {
        emit coordinateChanged(coordinate());
    }
}

void SimpleMissionItem::_sendFriendlyEditAllowedChanged()
{
    emit friendlyEditAllowedChanged(friendlyEditAllowed());
}

void SimpleMissionItem::_updateLastSequenceNumber()
{
    emit lastSequenceNumberChanged(lastSequenceNumber());
}

void SimpleMissionItem::_possibleAdditionalTimeDelayChanged()
{
    if (isTimeDelayCommand(command())) {
        emit additionalTimeDelayChanged();
    }
}

void SimpleMissionItem::_possibleVehicleYawChanged()
{
    if (command() == MAV_CMD_NAV_WAYPOINT) {
        emit specifiedVehicleYawChanged();
    }
}

void SimpleMissionItem::_signalIfVTOLTransitionCommand()
{
    if (command() == MAV_CMD_DO_VTOL_TRANSITION) {
        emit currentVTOLModeChanged();
    }
}

void SimpleMissionItem::_possibleRadiusChanged()
{
    if (isLoiterItem()) {
        emit loiterRadiusChanged(loiterRadius());
    }
}

void SimpleMissionItem::_rebuildFacts()
{
    // Switching between the raw and the friendly view reconfigures the
    // same values; the route planner switches to read a parameter, which
    // must not make the route look edited.
    const QScopedValueRollback<bool> quiet(_suppressDirtySignals, true);
    _rebuildTextFieldFacts();
    _rebuildNaNFacts();
    _rebuildComboBoxFacts();
}

void SimpleMissionItem::_configureParamFact(QmlObjectListModel& list, int param, const MissionCmdParamInfo* paramInfo)
{
    // The lists show the mission item's own facts, not copies, so an edit in the list is an edit
    // of the command. Name and metadata are replaced each time, since the same parameter has
    // another meaning under another command.
    Fact* fact = _paramFact(param);
    fact->setName(paramInfo->label());
    fact->setMetaData(paramInfo->factMetaData());
    list.append(fact);
}

void SimpleMissionItem::_rebuildTextFieldFacts()
{
    _textFieldFacts.clear();
    if (rawEdit()) {
        for (int param = 1; param <= paramCount; ++param) {
            Fact* fact = _paramFact(param);
            // The names count from 0 and the parameters from 1: parameter 5 takes entry 4,
            // "Lat/X".
            fact->setName(QLatin1String(rawParamNames[param - 1]));
            fact->setMetaData(_defaultParamMetaData);
            _textFieldFacts.append(fact);
        }
        return;
    }
    // The rollback restores the value found, not false. Called from _rebuildFacts, the inner guard
    // therefore leaves the outer one in force when it ends.
    const QScopedValueRollback<bool> quiet(_suppressDirtySignals, true);
    for (int param = 1; param <= paramCount; ++param) {
        bool show = false;
        const MissionCmdParamInfo* paramInfo = _paramInfo(param, show);
        // Plain numbers only: parameters with a fixed choice of values go to the combo boxes, and
        // those where NaN means "unchanged" to the NaN list.
        if (paramInfo && show && paramInfo->enumStrings().isEmpty() && !paramInfo->nanUnchanged()) {
            _configureParamFact(_textFieldFacts, param, paramInfo);
        }
    }
}

void SimpleMissionItem::_rebuildNaNFacts()
{
    _nanFacts.clear();
    // The raw view lists all seven parameters as text fields already, so this list stays empty.
    if (rawEdit()) {
        return;
    }
    const QScopedValueRollback<bool> quiet(_suppressDirtySignals, true);
    for (int param = 1; param <= paramCount; ++param) {
        bool show = false;
        const MissionCmdParamInfo* paramInfo = _paramInfo(param, show);
        if (paramInfo && show && paramInfo->nanUnchanged()) {
            _configureParamFact(_nanFacts, param, paramInfo);
        }
    }
}

void SimpleMissionItem::_rebuildComboBoxFacts()
{
    _comboboxFacts.clear();
    if (rawEdit()) {
        // In the raw view the command and the frame themselves become choices, using the enum
        // names set up in _setupMetaData; the parameters are plain text fields there.
        _comboboxFacts.append(_missionItem.commandFact());
        _comboboxFacts.append(_missionItem.frameFact());
        return;
    }
    for (int param = 1; param <= paramCount; ++param) {
        bool show = false;
        const MissionCmdParamInfo* paramInfo = _paramInfo(param, show);
        if (paramInfo && show && !paramInfo->enumStrings().isEmpty()) {
            _configureParamFact(_comboboxFacts, param, paramInfo);
        }
    }
}

#include "moc_SimpleMissionItem.cpp"
