// The mission block of plan files, the stand-alone JSON mission files and the
// text waypoint files of MissionController.

#include "MissionController.h"

#include "AppSettings.h"
#include "CorridorScanComplexItem.h"
#include "FixedWingLandingComplexItem.h"
#include "JsonHelper.h"
#include "LandingComplexItem.h"
#include "MissionCommandTree.h"
#include "MissionFileValidator.h"
#include "MissionSettingsItem.h"
#include "PlanMasterController.h"
#include "SimpleMissionItem.h"
#include "StructureScanComplexItem.h"
#include "SurveyComplexItem.h"
#include "TakeoffMissionItem.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "VTOLLandingComplexItem.h"
#include "Vehicle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTextStream>

#include <functional>

// Moves missions between the plan's list of visual items and three formats: the JSON mission
// block, stand-alone JSON files of version 1 or 2, and text waypoint files. Each load fills a new
// list while the current plan stays in place; _adoptLoadedItems swaps the list in on success, and
// _abandonLoadedList drops it and puts back the settings on failure. A load runs in one call
// through _loadIntoNewList, or in timed steps from startLoad through _loadStep to _endPendingLoad,
// and both ways share the per-item readers. The settings item, which holds the planned home, must
// be in the new list before any other item is read. Jump targets are dealt with last, once every
// item has its number.
Q_DECLARE_LOGGING_CATEGORY(MissionControllerLog)

namespace {

// Picks _loadJsonMissionFileV1 in loadMissionJsonFile; save() writes version 2.
constexpr int missionFileVersion1 = 1;
constexpr int missionFileVersion2 = 2;

// Filled in by loadMissionJsonFile when a file names no type, so such a file is read as a mission.
const char* const missionFileTypeValue = "Mission";
const char* const jsonItemsKey = "items";
// The same key holds an array of coordinate values in version 2 and a whole mission item object in
// version 1, so each reader checks its own JSON type for it.
const char* const jsonPlannedHomePositionKey = "plannedHomePosition";
const char* const jsonFirmwareTypeKey = "firmwareType";
const char* const jsonVehicleTypeKey = "vehicleType";
const char* const jsonCruiseSpeedKey = "cruiseSpeed";
const char* const jsonHoverSpeedKey = "hoverSpeed";
const char* const jsonGlobalPlanAltitudeModeKey = "globalPlanAltitudeMode";
const char* const jsonSimpleItemValue = "SimpleItem";
// This key and the next two are read by the version 1 loader only. There the surveys stand in an
// array of their own, and the ids say where they belong among the simple items.
const char* const jsonV1MavAutopilotKey = "MAV_AUTOPILOT";
const char* const jsonV1ComplexItemsKey = "complexItems";
const char* const jsonV1IdKey = "id";


// The header line is three words parted by single spaces, such as "Tav WPL 110".
const char* const textFileHeaderProgram = "Tav";
const char* const textFileHeaderFormat = "WPL";
// With 110 the first item line is the planned home; with 120 the first item line is already a
// mission item and the home has to be added.
const char* const textFileVersionWithHome = "110";
const char* const textFileVersionWithoutHome = "120";

// The validator keeps its own copy of these numbers. If the enum is renumbered, the build stops
// here instead of files being checked against the wrong modes.
static_assert(MissionFileValidator::altitudeModeMixed == TavrionQmlGlobal::AltitudeModeMixed &&
                  MissionFileValidator::altitudeModeRelative == TavrionQmlGlobal::AltitudeModeRelative &&
                  MissionFileValidator::altitudeModeTerrainFrame == TavrionQmlGlobal::AltitudeModeTerrainFrame &&
                  MissionFileValidator::altitudeModeNone == TavrionQmlGlobal::AltitudeModeNone,
              "the file check knows the altitude modes by number");

// The planned home that every mission sends as item 0.
constexpr int plannedHomeItemCount = 1;

// How the mission block names a pattern and how it is made for loading.
struct PatternLoader {
    // Compared exactly, including case, with the type string of the file, so changing one makes
    // files saved with the old string fail to load.
    const char* complexItemType;
    // Both texts go to the debug log only, each followed by a sequence number.
    const char* loadingText;
    const char* completeText;
    // The bool is the fly view flag. The caller must delete the new item itself if the item fails
    // to load, because it is in no list yet.
    std::function<ComplexMissionItem*(PlanMasterController*, bool)> create;
};

// Looks the type up in a fixed table and returns null for a type it does not hold, which
// _loadComplexItem reports as an error. A new kind of pattern needs an entry here before it can be
// loaded.
const PatternLoader* patternLoader(const QString& complexItemType)
{
    // Static, so the returned pointer stays valid after the call and the table is built once.
    static const PatternLoader loaders[] = {
        {"survey", "Loading Survey: nextSequenceNumber", "Survey load complete: nextSequenceNumber",
         [](PlanMasterController* master, bool flyView) { return new SurveyComplexItem(master, flyView, {}); }},
        {"fwLandingPattern", "Loading Fixed Wing Landing Pattern: nextSequenceNumber",
         "FW Landing Pattern load complete: nextSequenceNumber",
         [](PlanMasterController* master, bool flyView) { return new FixedWingLandingComplexItem(master, flyView); }},
        {"vtolLandingPattern", "Loading VTOL Landing Pattern: nextSequenceNumber",
         "VTOL Landing Pattern load complete: nextSequenceNumber",
         [](PlanMasterController* master, bool flyView) { return new VTOLLandingComplexItem(master, flyView); }},
        {"StructureScan", "Loading Structure Scan: nextSequenceNumber",
         "Structure Scan load complete: nextSequenceNumber",
         [](PlanMasterController* master, bool flyView) {
             return new StructureScanComplexItem(master, flyView, {});
         }},
        {"CorridorScan", "Loading Corridor Scan: nextSequenceNumber", "Corridor Scan load complete: nextSequenceNumber",
         [](PlanMasterController* master, bool flyView) {
             return new CorridorScanComplexItem(master, flyView, {});
         }},
    };
    for (const PatternLoader& loader : loaders) {
        if (complexItemType == QLatin1String(loader.complexItemType)) {
            return &loader;
        }
    }
    return nullptr;
}

// Returns pointers into the list, which still owns the items, so callers can rewrite the jump
// targets in place. Entries that are not simple items come back null from value() and are passed
// over.
QList<SimpleMissionItem*> jumpItems(QmlObjectListModel* visualItems, int fromIndex)
{
    QList<SimpleMissionItem*> jumps;
    for (int index = fromIndex; index < visualItems->count(); ++index) {
        auto* item = visualItems->value<SimpleMissionItem>(index);
        if (item && item->command() == MAV_CMD_DO_JUMP) {
            jumps.append(item);
        }
    }
    return jumps;
}

// One item line of a text waypoint file and where it stands (the header is line 1).
struct TextFileLine {
    // Counts blank lines too, so the number in an error message matches what a text editor shows.
    qint64 number;
    QString text;
};

// Blank lines, between items or at the end, are formatting. The count is
// checked before any item is made; lines beyond the limit are not kept.
bool readTextFileLines(QTextStream& stream, bool plannedHomeInFile, QList<TextFileLine>& lines, QString& errorString)
{
    // A file without a home line still gets a home in the mission, so the count starts at 1 for
    // it. In a file with one, the home line counts itself.
    qint64 itemCount = plannedHomeInFile ? 0 : plannedHomeItemCount;
    qint64 lineNumber = 1;
    while (!stream.atEnd()) {
        const QString text = stream.readLine();
        ++lineNumber;
        if (text.trimmed().isEmpty()) {
            continue;
        }
        // Counting goes on past the limit while keeping stops. Memory stays bounded, yet
        // checkItemCount sees the real total. In a file without a home line the last place is thus
        // reached one line earlier.
        if (++itemCount <= MissionFileValidator::maxItemCount) {
            lines.append({lineNumber, text});
        }
    }
    return MissionFileValidator::checkItemCount(itemCount, errorString);
}

// What the file's items send, counted before one of them is made: a
// pattern the mission items it carries, any other item one. An empty
// pattern still counts one: each entry is an object the load makes, so the
// entries themselves stay within what a mission holds.
bool countFileItems(const QJsonArray& items, qint64& itemCount, QString& errorString)
{
    itemCount = 0;
    // An entry that is not an object turns into an empty one here and counts as one; the item
    // loaders are the ones to refuse it.
    for (const QJsonValue& value : items) {
        const QJsonObject itemObject = value.toObject();
        // The presence of this block, not the type string, decides whether the entry is asked for
        // the items it carries.
        if (!itemObject.contains(QLatin1String(TransectStyleComplexItem::jsonBlockKey))) {
            ++itemCount;
            continue;
        }
        int carried = 0;
        QString patternError;
        if (!TransectStyleComplexItem::countCarriedItems(itemObject, carried, patternError)) {
            // The pattern's type is put in front, since the inner error alone would not tell which
            // kind of entry it came from.
            errorString = QStringLiteral("%1: %2").arg(
                itemObject[QLatin1String(ComplexMissionItem::jsonComplexItemTypeKey)].toString(), patternError);
            return false;
        }
        // A pattern carrying 40 items, an empty pattern and a waypoint give 40 + 1 + 1 = 42.
        itemCount += qMax(carried, 1);
    }
    return true;
}

// A speed out of its setting's range would carry over to every later plan.
void applyFileSpeed(const QJsonObject& json, const char* key, Fact* setting)
{
    // A file without the key leaves the setting as the user has it.
    if (!json.contains(key)) {
        return;
    }
    QString speedError;
    // A bad speed is logged and skipped, and the load goes on: it is not a reason to refuse the
    // mission.
    if (!MissionFileValidator::checkSettingValue(key, json[key], *setting, speedError)) {
        qCWarning(MissionControllerLog).noquote()
            << "Mission file:" << speedError << "- the setting keeps" << setting->rawValue().toDouble();
        return;
    }
    setting->setRawValue(json[key].toDouble());
}

} // namespace

// Records the state outside the item list that a load changes. It has to be taken before a reader
// runs, because the readers write to these settings as they go.
MissionController::LoadSnapshot MissionController::_takeLoadSnapshot() const
{
    LoadSnapshot snapshot;
    snapshot.globalAltitudeMode = _globalAltitudeMode;
    snapshot.firmwareClass = _appSettings->offlineEditingFirmwareClass()->rawValue();
    snapshot.vehicleClass = _appSettings->offlineEditingVehicleClass()->rawValue();
    snapshot.cruiseSpeed = _appSettings->offlineEditingCruiseSpeed()->rawValue();
    snapshot.hoverSpeed = _appSettings->offlineEditingHoverSpeed()->rawValue();
    // The settings hold a class while the vehicle holds the exact type from the file, so both are
    // recorded and each is put back by its own route.
    snapshot.firmwareType = _controllerVehicle->firmwareType();
    snapshot.vehicleType = _controllerVehicle->vehicleType();
    return snapshot;
}

// A file that fails to load must not leave the plan edited for another vehicle.
void MissionController::_restoreLoadSnapshot(const LoadSnapshot& snapshot)
{
    // The readers set the altitude mode early, to mixed and then perhaps to the file's own, so it
    // needs restoring even after a failure in the first item.
    setGlobalAltitudeMode(snapshot.globalAltitudeMode);
    _appSettings->offlineEditingFirmwareClass()->setRawValue(snapshot.firmwareClass);
    _appSettings->offlineEditingVehicleClass()->setRawValue(snapshot.vehicleClass);
    _appSettings->offlineEditingCruiseSpeed()->setRawValue(snapshot.cruiseSpeed);
    _appSettings->offlineEditingHoverSpeed()->setRawValue(snapshot.hoverSpeed);
    // The vehicle is compared after the settings are back, so the change handler is called only if
    // the type still differs from the recorded one.
    if (_controllerVehicle->firmwareType() != snapshot.firmwareType) {
        _controllerVehicle->_offlineFirmwareTypeSettingChanged(snapshot.firmwareType);
    }
    if (_controllerVehicle->vehicleType() != snapshot.vehicleType) {
        _controllerVehicle->_offlineVehicleTypeSettingChanged(snapshot.vehicleType);
    }
    // Loading a version 2 mission stops the tracking. A plan with nothing but its settings item
    // follows the vehicle settings again, by the same rule as in _adoptLoadedItems; a plan with
    // items does not.
    if (_visualItems->count() < 2) {
        _controllerVehicle->trackFirmwareVehicleTypeChanges();
    }
}

// Runs a whole load inside one call. The reader gets an empty list and reports through its return
// value; on failure its text is passed on with the "Mission:" prefix, and on success errorString
// is left untouched.
bool MissionController::_loadIntoNewList(const std::function<bool(QmlObjectListModel*, QString&)>& reader,
                                         QString& errorString)
{
    // A load still running in steps has already changed the settings. Ending it first puts them
    // back, so the snapshot taken next holds the user's state and not that of a half-read file.
    cancelLoad();
    const LoadSnapshot snapshot = _takeLoadSnapshot();
    auto* loadedItems = new QmlObjectListModel(this);
    QString loadError;
    if (reader(loadedItems, loadError)) {
        _adoptLoadedItems(loadedItems);
        return true;
    }
    _abandonLoadedList(loadedItems, snapshot);
    errorString = tr("Mission: %1").arg(loadError);
    return false;
}

// Deletes the items read so far together with their list, then puts the settings back. The plan's
// own list is not touched, so the user keeps the plan that was open. An item that was never added
// to the list must already have been freed by its reader.
void MissionController::_abandonLoadedList(QmlObjectListModel* loadedItems, const LoadSnapshot& snapshot)
{
    loadedItems->deleteAllAndClear();
    loadedItems->deleteLater();
    _restoreLoadSnapshot(snapshot);
}

// Checks the block, applies its vehicle and reads the home at once, then leaves the items to
// _loadStep. The outcome is told by loadFinished and not by a return value; when the first part
// fails, that signal is sent before this call returns.
void MissionController::startLoad(const QJsonObject& json)
{
    // If a load was pending, its loadFinished(false) is emitted here, before the new load begins.
    cancelLoad();
    _pendingLoad = std::make_unique<PendingLoad>();
    _pendingLoad->snapshot = _takeLoadSnapshot();
    _pendingLoad->visualItems = new QmlObjectListModel(this);
    emit syncInProgressChanged(true);
    QString loadError;
    if (!_beginJsonMissionFileV2(json, _pendingLoad->visualItems, loadError)) {
        _endPendingLoad(false, loadError);
        return;
    }
    // The pending load keeps its own array, since the json argument need not outlive this call.
    _pendingLoad->items = json[jsonItemsKey].toArray();
    _loadStepTimer.start();
}

// Ends a stepwise load as a failed one, which restores the settings and emits loadFinished. Does
// nothing when no load is pending, so callers need not ask first.
void MissionController::cancelLoad()
{
    if (_pendingLoad) {
        _endPendingLoad(false, tr("the load was cancelled"));
    }
}

// Loads items until the time budget is used up, then restarts the timer and returns so that the
// event loop can run. Position and next sequence number live in the pending load, which must exist
// when this is called.
void MissionController::_loadStep()
{
    // _endPendingLoad destroys what this refers to, so nothing may use it after that call.
    PendingLoad& load = *_pendingLoad;
    QElapsedTimer step;
    step.start();
    QString loadError;
    while (load.next < load.items.count()) {
        if (!_loadJsonItem(load.items, load.next, load.nextSequenceNumber, load.visualItems, loadError)) {
            _endPendingLoad(false, loadError);
            return;
        }
        ++load.next;
        // The time is looked at after an item, so each step with items left gets at least one
        // done, and one slow pattern can overrun the budget. After the last item no new step is
        // started; the jumps are resolved right away.
        if (load.next < load.items.count() && step.elapsed() >= _loadStepBudgetMs) {
            _loadStepTimer.start();
            return;
        }
    }
    // A jump may point forward, so targets can be looked up only when the whole list is there. For
    // an empty items array the loop is skipped and the mission is just the home.
    const bool resolved = _resolveJumpTargets(load.visualItems, loadError);
    _endPendingLoad(resolved, loadError);
}

// The one way out of a stepwise load, whether it succeeded, failed or was cancelled. loadError is
// used only when loaded is false.
void MissionController::_endPendingLoad(bool loaded, const QString& loadError)
{
    _loadStepTimer.stop();
    // Moving the pointer out leaves _pendingLoad null before any signal goes out. A slot that
    // calls cancelLoad then finds nothing to end, and one that calls startLoad does not have its
    // new load destroyed here.
    const std::unique_ptr<PendingLoad> load = std::move(_pendingLoad);
    if (loaded) {
        _adoptLoadedItems(load->visualItems);
    } else {
        _abandonLoadedList(load->visualItems, load->snapshot);
    }
    emit syncInProgressChanged(syncInProgress());
    // Sent last, when the new list is adopted or the old settings are back, so receivers see the
    // final state.
    emit loadFinished(loaded, loaded ? QString() : tr("Mission: %1").arg(loadError));
}

// Writes the version 2 block that _beginJsonMissionFileV2 and _loadJsonItem read. The settings
// item must be the first in the list, since the planned home is taken from it; otherwise no more
// than the version is written.
void MissionController::save(QJsonObject& json)
{
    json[JsonHelper::jsonVersionKey] = missionFileVersion2;

    auto* settingsItem = _visualItems->value<MissionSettingsItem>(0);
    if (!settingsItem) {
        qWarning() << "First item is not MissionSettingsItem";
        return;
    }
    QJsonValue coordinateValue;
    // The altitude has to be written, because loading asks for it and refuses a home without one.
    JsonHelper::saveGeoCoordinate(settingsItem->coordinate(), true /* writeAltitude */, coordinateValue);
    json[jsonPlannedHomePositionKey] = coordinateValue;
    json[jsonFirmwareTypeKey] = _controllerVehicle->firmwareType();
    json[jsonVehicleTypeKey] = _controllerVehicle->vehicleType();
    json[jsonCruiseSpeedKey] = _controllerVehicle->defaultCruiseSpeed();
    json[jsonHoverSpeedKey] = _controllerVehicle->defaultHoverSpeed();
    // Saved as the number of the enum value, which is why the validator checks it by number on
    // loading.
    json[jsonGlobalPlanAltitudeModeKey] = static_cast<int>(_globalAltitudeMode);

    QJsonArray items;
    // Items add their own entries, and list order is kept because loading hands out sequence
    // numbers in that order.
    for (int index = 0; index < _visualItems->count(); ++index) {
        qobject_cast<VisualMissionItem*>(_visualItems->get(index))->save(items);
    }
    // A QJsonArray is a value, so it goes into the object only after it is filled; entries added
    // later would not show up there.
    json[jsonItemsKey] = items;
}

// Reads the mission block of a plan in one call and takes version 2 only; startLoad does the same
// work in steps.
bool MissionController::load(const QJsonObject& json, QString& errorString)
{
    return _loadIntoNewList(
        [this, &json](QmlObjectListModel* visualItems, QString& loadError) {
            return _loadJsonMissionFileV2(json, visualItems, loadError);
        },
        errorString);
}

// Checks the wrapping of a stand-alone file first, then hands the content to the reader for its
// version. Errors up to that point come before _loadIntoNewList, so they neither end a pending
// load nor touch the plan.
bool MissionController::loadMissionJsonFile(QIODevice& file, QString& errorString)
{
    QJsonDocument document;
    QString jsonError;
    if (!JsonHelper::isJsonFile(file.readAll(), document, jsonError)) {
        errorString = tr("Mission: %1").arg(jsonError);
        return false;
    }
    QJsonObject json = document.object();
    if (!json.contains(JsonHelper::jsonFileTypeKey)) {
        json[JsonHelper::jsonFileTypeKey] = missionFileTypeValue;
    }

    int fileVersion = 0;
    // Only the ground station key is asked for here; the keys of the mission itself differ between
    // versions and are checked by the readers.
    const QList<JsonHelper::KeyValidateInfo> envelopeKeys = {
        {JsonHelper::jsonGroundStationKey, QJsonValue::String, true},
    };
    // This also fills in fileVersion, which picks the reader below.
    if (!JsonHelper::validateKeys(json, envelopeKeys, jsonError) ||
        !JsonHelper::validateExternalJsonFile(json, missionFileTypeValue, missionFileVersion2, fileVersion,
                                              jsonError)) {
        errorString = tr("Mission: %1").arg(jsonError);
        return false;
    }

    return _loadIntoNewList(
        [this, &json, fileVersion](QmlObjectListModel* visualItems, QString& loadError) {
            return fileVersion == missionFileVersion1 ? _loadJsonMissionFileV1(json, visualItems, loadError)
                                                      : _loadJsonMissionFileV2(json, visualItems, loadError);
        },
        errorString);
}

bool MissionController::loadTextMissionFile(QIODevice& file, QString& errorString)
{
    // The whole file is read up front. The reader may hold a reference to the bytes because it
    // runs before this function returns.
    const QByteArray bytes = file.readAll();
    return _loadIntoNewList(
        [this, &bytes](QmlObjectListModel* visualItems, QString& loadError) {
            QTextStream stream(bytes);
            // A text file carries no altitude mode for the plan. It is set inside the reader,
            // after the snapshot, so that a failed load puts the old mode back.
            setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeMixed);
            return _loadTextMission(stream, visualItems, loadError);
        },
        errorString);
}

// Flattens the visual items into plain mission items and writes one after the other below the
// header. The home is the first of them, hence the 110 header, and jump numbers go out unchanged.
void MissionController::saveTextMissionFile(QIODevice& file)
{
    // Owns the mission items made for writing, so they go away at the end of the call and must not
    // be kept.
    QObject itemParent;
    QList<MissionItem*> missionItems;
    _convertToMissionItems(_visualItems, missionItems, &itemParent);
    QTextStream stream(&file);
    stream << textFileHeaderProgram << ' ' << textFileHeaderFormat << ' ' << textFileVersionWithHome << '\n';
    for (const MissionItem* item : qAsConst(missionItems)) {
        item->save(stream);
    }
}

// Tells before saving whether the mission could be loaded again, by putting the items through the
// same validator. Patterns are expanded into temporary mission items, so what they carry is
// checked too. The two formats differ in how they treat the home and the jumps.
bool MissionController::checkSave(bool textFile, QString& errorString) const
{
    QObject itemParent;
    QList<MissionItem*> missionItems;
    // A plan file names a jump's target by the number the target was saved
    // with, and only items it holds as simple items can be found by it:
    // not the planned home, nor what a pattern carries.
    QSet<int> namedNumbers;
    for (int index = 0; index < _visualItems->count(); ++index) {
        QObject* item = _visualItems->get(index);
        // Remembers where this visual item's mission items begin, as one visual item can add
        // several.
        const int first = missionItems.count();
        qobject_cast<VisualMissionItem*>(item)->appendMissionItems(missionItems, &itemParent);
        const bool settings = qobject_cast<MissionSettingsItem*>(item);
        // What a pattern sends stays in missionItems and is checked below, but its numbers are not
        // offered as jump targets.
        if (!settings && !qobject_cast<SimpleMissionItem*>(item)) {
            continue;
        }
        // The settings item's first mission item is the home and is left out; anything it sends
        // after that can be named. If it sends numbers 0 and 1, and a waypoint sends 2, then 1 and
        // 2 go in. A survey sending 3 to 20 adds none, so a jump to 5 is refused for a plan file.
        for (int named = settings ? first + 1 : first; named < missionItems.count(); ++named) {
            namedNumbers.insert(missionItems[named]->sequenceNumber());
        }
    }
    for (const MissionItem* item : qAsConst(missionItems)) {
        // A plan file holds the planned home as a position of its own.
        if (!textFile && item == missionItems.first()) {
            continue;
        }
        // The first item that fails ends the check, so the message names one item even if several
        // would fail.
        QString itemError;
        if (!MissionFileValidator::checkItem(*item, itemError)) {
            errorString = tr("Mission item %1 would not open again from the file: %2")
                              .arg(item->sequenceNumber())
                              .arg(itemError);
            return false;
        }
        // A waypoint file keeps a jump's number as it is.
        if (!textFile && item->command() == MAV_CMD_DO_JUMP &&
            !namedNumbers.contains(MissionItem::integerParam(item->param1()).value_or(-1))) {
            errorString = tr("Mission item %1 would not open again from the file: it jumps to %2, which is not a "
                             "simple item of the mission")
                              .arg(item->sequenceNumber())
                              .arg(item->param1());
            return false;
        }
    }
    return true;
}

// Takes over the item and returns the one to put in the list: the same one, or a take-off item
// read from the same source through the callback. The other is deleted, so callers must go on with
// the returned pointer only.
SimpleMissionItem* MissionController::_replaceTakeoffCommand(SimpleMissionItem* item,
                                                             QmlObjectListModel* visualItems,
                                                             const std::function<bool(TakeoffMissionItem*)>& load)
{
    const auto command = static_cast<MAV_CMD>(item->command());
    if (!tavApp()->toolbox()->missionCommandTree()->isTakeoffCommand(command)) {
        return item;
    }
    // The settings item comes from the list being loaded, not from _visualItems, which still holds
    // the old plan. Hence the settings item has to be added before any item is read.
    auto* takeoffItem =
        new TakeoffMissionItem(_masterController, _flyView, visualItems->value<MissionSettingsItem>(0), true);
    // A take-off that fails to read keeps the plain item, which did read.
    if (!load(takeoffItem)) {
        takeoffItem->deleteLater();
        return item;
    }
    // Only now is the plain item dropped, when its replacement has been read in full.
    item->deleteLater();
    return takeoffItem;
}

// Returns null with errorString set if the entry cannot be read. Otherwise the item is in no list
// yet and the caller has to add it.
SimpleMissionItem* MissionController::_loadSimpleItem(const QJsonObject& itemObject, int sequenceNumber,
                                                      QmlObjectListModel* visualItems, QString& errorString)
{
    auto* item = new SimpleMissionItem(_masterController, _flyView, true /* forLoad */);
    if (!item->load(itemObject, sequenceNumber, errorString)) {
        item->deleteLater();
        return nullptr;
    }
    // The second reading has its own error text, which is dropped: if it fails, the plain item is
    // used and the load still succeeds.
    return _replaceTakeoffCommand(item, visualItems, [&](TakeoffMissionItem* takeoffItem) {
        QString takeoffError;
        return takeoffItem->load(itemObject, sequenceNumber, takeoffError);
    });
}

// Does in one call what startLoad and _loadStep spread over time: the head of the block, the items
// in order, then the jumps. A change to the order here belongs there as well.
bool MissionController::_loadJsonMissionFileV2(const QJsonObject& json, QmlObjectListModel* visualItems,
                                               QString& errorString)
{
    if (!_beginJsonMissionFileV2(json, visualItems, errorString)) {
        return false;
    }
    const QJsonArray items = json[jsonItemsKey].toArray();
    // Number 0 is the planned home, so the first item of the file gets 1.
    int nextSequenceNumber = 1;
    for (int index = 0; index < items.count(); ++index) {
        if (!_loadJsonItem(items, index, nextSequenceNumber, visualItems, errorString)) {
            return false;
        }
    }
    return _resolveJumpTargets(visualItems, errorString);
}

// Reads all of the block but its items. Key types and item count are checked before anything
// changes; from there on a failure leaves changed settings behind, and the caller has to undo them
// with its snapshot.
bool MissionController::_beginJsonMissionFileV2(const QJsonObject& json, QmlObjectListModel* visualItems,
                                                QString& errorString)
{
    // The flag marks the required keys. The optional ones keep a current setting when absent,
    // apart from the altitude mode, which then ends up mixed.
    const QList<JsonHelper::KeyValidateInfo> rootKeys = {
        {jsonPlannedHomePositionKey, QJsonValue::Array, true},
        {jsonItemsKey, QJsonValue::Array, true},
        {jsonFirmwareTypeKey, QJsonValue::Double, true},
        {jsonVehicleTypeKey, QJsonValue::Double, false},
        {jsonCruiseSpeedKey, QJsonValue::Double, false},
        {jsonHoverSpeedKey, QJsonValue::Double, false},
        {jsonGlobalPlanAltitudeModeKey, QJsonValue::Double, false},
    };
    if (!JsonHelper::validateKeys(json, rootKeys, errorString)) {
        return false;
    }

    qint64 itemCount = 0;
    // The home is added to the count, so a file with three waypoints counts as four. Checking here
    // refuses an oversized file before a single item object exists.
    if (!countFileItems(json[jsonItemsKey].toArray(), itemCount, errorString) ||
        !MissionFileValidator::checkItemCount(plannedHomeItemCount + itemCount, errorString)) {
        return false;
    }
    // Set before _applyFileVehicle, which replaces it if the file names a mode. The other way
    // round, the file's mode would be lost.
    setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeMixed);
    qCDebug(MissionControllerLog) << "MissionController::_loadJsonMissionFileV2 itemCount:" << itemCount;

    if (!_applyFileVehicle(json, errorString)) {
        return false;
    }

    QGeoCoordinate plannedHome;
    if (!JsonHelper::loadGeoCoordinate(json[jsonPlannedHomePositionKey], true /* altitudeRequired */, plannedHome,
                                       errorString)) {
        return false;
    }
    // Made only after the home has been read, so the failures above have no item to free.
    auto* settingsItem = new MissionSettingsItem(_masterController, _flyView);
    settingsItem->setCoordinate(plannedHome);
    // Index 0 is where _replaceTakeoffCommand and _adoptLoadedItems look for the settings item.
    visualItems->insert(0, settingsItem);
    qCDebug(MissionControllerLog) << "plannedHomePosition" << plannedHome;
    return true;
}

// Reads one entry and adds it to the list. nextSequenceNumber moves on only on success. Both the
// one-call and the stepwise load use it, so all progress has to go through its arguments.
bool MissionController::_loadJsonItem(const QJsonArray& items, int index, int& nextSequenceNumber,
                                      QmlObjectListModel* visualItems, QString& errorString)
{
    if (!items[index].isObject()) {
        // The index counts from 0 within the file's items array and is not a sequence number.
        errorString = tr("Mission item %1 is not an object").arg(index);
        return false;
    }
    const QJsonObject itemObject = items[index].toObject();
    const QList<JsonHelper::KeyValidateInfo> itemKeys = {
        {VisualMissionItem::jsonTypeKey, QJsonValue::String, true},
    };
    if (!JsonHelper::validateKeys(itemObject, itemKeys, errorString)) {
        return false;
    }
    const QString itemType = itemObject[VisualMissionItem::jsonTypeKey].toString();
    if (itemType == QLatin1String(jsonSimpleItemValue)) {
        SimpleMissionItem* item = _loadSimpleItem(itemObject, nextSequenceNumber, visualItems, errorString);
        if (!item) {
            return false;
        }
        qCDebug(MissionControllerLog) << "Loading simple item: nextSequenceNumber:command" << nextSequenceNumber
                                      << item->command();
        // An item may take up several numbers. One that starts at 4 and ends at 6 makes the next
        // one start at 7.
        nextSequenceNumber = item->lastSequenceNumber() + 1;
        visualItems->append(item);
        return true;
    }
    if (itemType == QLatin1String(ComplexMissionItem::jsonComplexItemValue)) {
        return _loadComplexItem(itemObject, nextSequenceNumber, visualItems, errorString);
    }
    errorString = tr("Unknown item type: %1").arg(itemType);
    return false;
}

// The file describes the vehicle the plan was made for; the plan follows it.
// Nothing changes unless the whole description is valid.
bool MissionController::_applyFileVehicle(const QJsonObject& json, QString& errorString)
{
    int firmwareType = 0;
    // Starts from the current setting, which is used further down when the file names no vehicle
    // type.
    int vehicleType = _appSettings->offlineEditingVehicleClass()->rawValue().toInt();
    int altitudeMode = _globalAltitudeMode;
    const bool hasVehicleType = json.contains(jsonVehicleTypeKey);
    const bool hasAltitudeMode = json.contains(jsonGlobalPlanAltitudeModeKey);
    // The optional values are checked only if present. All checks write to local variables, so a
    // bad value in the last one still leaves the settings and the vehicle as they were.
    if (!MissionFileValidator::checkFirmwareType(json[jsonFirmwareTypeKey].toDouble(), firmwareType, errorString) ||
        (hasVehicleType &&
         !MissionFileValidator::checkVehicleType(json[jsonVehicleTypeKey].toDouble(), vehicleType, errorString)) ||
        (hasAltitudeMode && !MissionFileValidator::checkPlanAltitudeMode(json[jsonGlobalPlanAltitudeModeKey].toDouble(),
                                                                         altitudeMode, errorString))) {
        return false;
    }

    // With a vehicle connected these settings are left alone. They take the class, while the
    // controller's vehicle gets the exact type from the file below.
    if (_masterController->offline()) {
        _appSettings->offlineEditingFirmwareClass()->setRawValue(TavMAVLink::firmwareClass(firmwareType));
        if (hasVehicleType) {
            _appSettings->offlineEditingVehicleClass()->setRawValue(TavMAVLink::vehicleClass(vehicleType));
        }
    }
    // Stopped before the file's types are set. It starts again in _adoptLoadedItems or
    // _restoreLoadSnapshot if the plan has no item beyond its settings item.
    _controllerVehicle->stopTrackingFirmwareVehicleTypeChanges();
    _controllerVehicle->_offlineFirmwareTypeSettingChanged(firmwareType);
    _controllerVehicle->_offlineVehicleTypeSettingChanged(vehicleType);

    applyFileSpeed(json, jsonCruiseSpeedKey, _appSettings->offlineEditingCruiseSpeed());
    applyFileSpeed(json, jsonHoverSpeedKey, _appSettings->offlineEditingHoverSpeed());
    if (hasAltitudeMode) {
        setGlobalAltitudeMode(static_cast<TavrionQmlGlobal::AltMode>(altitudeMode));
    }
    return true;
}

// Finds the maker for the type, creates the pattern and lets it read its own entry. As with simple
// items, the next sequence number moves past the last one the pattern uses, and only on success.
bool MissionController::_loadComplexItem(const QJsonObject& itemObject, int& nextSequenceNumber,
                                         QmlObjectListModel* visualItems, QString& errorString)
{
    const QList<JsonHelper::KeyValidateInfo> complexKeys = {
        {ComplexMissionItem::jsonComplexItemTypeKey, QJsonValue::String, true},
    };
    if (!JsonHelper::validateKeys(itemObject, complexKeys, errorString)) {
        return false;
    }
    const QString complexItemType = itemObject[ComplexMissionItem::jsonComplexItemTypeKey].toString();
    const PatternLoader* loader = patternLoader(complexItemType);
    if (!loader) {
        errorString = tr("Unsupported complex item type: %1").arg(complexItemType);
        return false;
    }
    ComplexMissionItem* item = loader->create(_masterController, _flyView);
    qCDebug(MissionControllerLog) << loader->loadingText << nextSequenceNumber;
    // The failed pattern is not in the list, so the clean-up of the list would miss it and it is
    // deleted here.
    if (!item->load(itemObject, nextSequenceNumber, errorString)) {
        item->deleteLater();
        return false;
    }
    nextSequenceNumber = item->lastSequenceNumber() + 1;
    qCDebug(MissionControllerLog) << loader->completeText << nextSequenceNumber;
    visualItems->append(item);
    return true;
}

// In the file a jump names its target by the id the target was saved with; afterwards param1 holds
// the target's present sequence number. If the item saved as 5 is now number 7, a jump to 5
// becomes a jump to 7. It must run once per load, as a second run would take the 7 for an id.
bool MissionController::_resolveJumpTargets(QmlObjectListModel* visualItems, QString& errorString) const
{
    // Built once: a plan may hold as many jumps as items. The first item
    // with an id is the one jumped to.
    QHash<int, SimpleMissionItem*> itemsByDoJumpId;
    // Only simple items are entered, so a jump to a pattern finds no target and fails the load.
    for (int index = 0; index < visualItems->count(); ++index) {
        auto* item = visualItems->value<SimpleMissionItem>(index);
        if (item && !itemsByDoJumpId.contains(item->missionItem().doJumpId())) {
            itemsByDoJumpId.insert(item->missionItem().doJumpId(), item);
        }
    }
    for (SimpleMissionItem* jumpItem : jumpItems(visualItems, 0)) {
        // A param1 that is not a whole number gives no value and is reported like an unknown id,
        // rather than being rounded to some other item.
        const std::optional<int> doJumpId = MissionItem::integerParam(jumpItem->missionItem().param1());
        SimpleMissionItem* target = doJumpId ? itemsByDoJumpId.value(*doJumpId) : nullptr;
        if (!target) {
            errorString = tr("Could not find doJumpId: %1").arg(jumpItem->missionItem().param1());
            return false;
        }
        jumpItem->missionItem().setParam1(target->sequenceNumber());
    }
    return true;
}

// Version 1 keeps surveys and simple items in two arrays. The surveys are all read first, then
// both are merged into one list by comparing survey ids with the running sequence number. Until a
// survey is placed, this method has to delete it on every failure.
bool MissionController::_loadJsonMissionFileV1(const QJsonObject& json, QmlObjectListModel* visualItems,
                                               QString& errorString)
{
    const QList<JsonHelper::KeyValidateInfo> rootKeys = {
        {jsonPlannedHomePositionKey, QJsonValue::Object, true},
        {jsonItemsKey, QJsonValue::Array, true},
        {jsonV1MavAutopilotKey, QJsonValue::Double, true},
        {jsonV1ComplexItemsKey, QJsonValue::Array, true},
    };
    if (!JsonHelper::validateKeys(json, rootKeys, errorString)) {
        return false;
    }
    const QJsonArray complexItems = json[jsonV1ComplexItemsKey].toArray();
    const QJsonArray simpleItems = json[jsonItemsKey].toArray();
    qint64 complexItemCount = 0;
    // Both arrays and the home count together against the limit, before any item is made.
    if (!countFileItems(complexItems, complexItemCount, errorString) ||
        !MissionFileValidator::checkItemCount(plannedHomeItemCount + simpleItems.count() + complexItemCount,
                                              errorString)) {
        return false;
    }
    setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeMixed);

    qCDebug(MissionControllerLog) << "Json load: complex item count" << complexItems.count();
    QList<SurveyComplexItem*> surveys;
    // Surveys not yet placed in the list belong to no one else.
    auto deleteUnplaced = [&surveys](int fromIndex) {
        for (int index = fromIndex; index < surveys.count(); ++index) {
            surveys[index]->deleteLater();
        }
    };
    for (const QJsonValue& value : complexItems) {
        if (!value.isObject()) {
            errorString = tr("Mission item is not an object");
            deleteUnplaced(0);
            return false;
        }
        const QJsonObject surveyObject = value.toObject();
        auto* survey = new SurveyComplexItem(_masterController, _flyView, QString());
        // Added before it is read, so that deleteUnplaced also covers the survey whose own load
        // fails.
        surveys.append(survey);
        // The id serves as the sequence number the merge below looks for. A missing id reads as 0.
        if (!survey->load(surveyObject, surveyObject[jsonV1IdKey].toInt(), errorString)) {
            deleteUnplaced(0);
            return false;
        }
    }

    MissionSettingsItem* settingsItem = _addMissionSettings(visualItems);
    if (json.contains(jsonPlannedHomePositionKey)) {
        // The home is a full mission item here, so a temporary simple item reads it, and
        // parameters 5 to 7 give the position.
        auto* homeItem = new SimpleMissionItem(_masterController, _flyView, true /* forLoad */);
        const bool homeLoaded = homeItem->load(json[jsonPlannedHomePositionKey].toObject(), 0, errorString);
        if (homeLoaded) {
            const MissionItem& home = homeItem->missionItem();
            settingsItem->setInitialHomePosition(
                MissionFileValidator::plannedHome(home.param5(), home.param6(), home.param7()));
        }
        // Needed on both paths, since the temporary item never enters the list. The settings item
        // does, so the caller's clean-up takes care of it on failure.
        homeItem->deleteLater();
        if (!homeLoaded) {
            deleteUnplaced(0);
            return false;
        }
    }

    int nextSimpleItemIndex = 0;
    int nextComplexItemIndex = 0;
    int nextSequenceNumber = 1;
    qCDebug(MissionControllerLog) << "Json load: simple item loop start simpleItemCount:ComplexItemCount"
                                  << simpleItems.count() << surveys.count();
    // With simple items 1, 2 and 10 and a survey with id 3 that ends at 9, the items go in as 1,
    // 2, survey, 10.
    while (nextSimpleItemIndex < simpleItems.count() || nextComplexItemIndex < surveys.count()) {
        qCDebug(MissionControllerLog) << "Json load: simple item loop nextSimpleItemIndex:nextComplexItemIndex:"
                                         "nextSequenceNumber"
                                      << nextSimpleItemIndex << nextComplexItemIndex << nextSequenceNumber;
        // Only the next survey in file order is looked at, so surveys have to be stored by rising
        // id. Bounds come first, because the index may already be past the last one.
        if (nextComplexItemIndex < surveys.count() &&
            surveys[nextComplexItemIndex]->sequenceNumber() == nextSequenceNumber) {
            // The index moves on before the survey is added, so from here a later failure leaves
            // this one to the list.
            SurveyComplexItem* survey = surveys[nextComplexItemIndex++];
            qCDebug(MissionControllerLog) << "Json load: injecting complex item expectedSequence:actualSequence:"
                                          << nextSequenceNumber << survey->sequenceNumber();
            visualItems->append(survey);
            nextSequenceNumber = survey->lastSequenceNumber() + 1;
            continue;
        }
        if (nextSimpleItemIndex >= simpleItems.count()) {
            // Only surveys are left and none is next: their ids skip a sequence number.
            errorString = tr("Complex item id %1 does not follow the mission's sequence numbers")
                              .arg(surveys[nextComplexItemIndex]->sequenceNumber());
            deleteUnplaced(nextComplexItemIndex);
            return false;
        }
        const QJsonValue value = simpleItems[nextSimpleItemIndex++];
        if (!value.isObject()) {
            errorString = tr("Mission item is not an object");
            deleteUnplaced(nextComplexItemIndex);
            return false;
        }
        const QJsonObject itemObject = value.toObject();
        SimpleMissionItem* item =
            _loadSimpleItem(itemObject, itemObject[jsonV1IdKey].toInt(), visualItems, errorString);
        if (!item) {
            deleteUnplaced(nextComplexItemIndex);
            return false;
        }
        qCDebug(MissionControllerLog) << "Json load: adding simple item expectedSequence:actualSequence"
                                      << nextSequenceNumber << item->sequenceNumber();
        // Continues from the number the item itself carries. If an item with id 5 follows number
        // 2, the next expected number is 6, and a survey with id 3 can no longer be placed by it.
        nextSequenceNumber = item->lastSequenceNumber() + 1;
        visualItems->append(item);
    }
    return true;
}

// Checks the header, reads all item lines, then makes the items. A 110 file gives the home on its
// first item line; for a 120 file the home is added and the jumps are moved up by one.
bool MissionController::_loadTextMission(QTextStream& stream, QmlObjectListModel* visualItems,
                                         QString& errorString)
{
    // Spaces or a carriage return after the last header word are how editors save it.
    const QStringList header = stream.readLine().trimmed().split(QLatin1Char(' '));
    // The word count is checked before header[2] is touched. Splitting keeps empty parts, so two
    // spaces in a row make a fourth word and the header is refused.
    const bool knownVersion = header.count() == 3 &&
                              (header[2] == QLatin1String(textFileVersionWithHome) ||
                               header[2] == QLatin1String(textFileVersionWithoutHome));
    if (!knownVersion || header[0] != QLatin1String(textFileHeaderProgram) ||
        header[1] != QLatin1String(textFileHeaderFormat)) {
        errorString = tr("The mission file is not compatible with this version of %1.")
                          .arg(QCoreApplication::applicationName());
        return false;
    }
    const bool plannedHomeInFile = header[2] == QLatin1String(textFileVersionWithHome);

    QList<TextFileLine> lines;
    // Runs before the settings item is added, so a file with too many lines fails with the list
    // still empty.
    if (!readTextFileLines(stream, plannedHomeInFile, lines, errorString)) {
        return false;
    }
    MissionSettingsItem* settingsItem = _addMissionSettings(visualItems);

    for (int index = 0; index < lines.count(); ++index) {
        const TextFileLine& line = lines[index];
        MissionFileValidator::TextLine textLine;
        // Every line goes through the validator before an item is made from it, and the line
        // number lets the error point at the right place.
        if (!MissionFileValidator::readTextLine(line.text, line.number, textLine, errorString)) {
            return false;
        }
        // Only the home's position is used, from parameters 5 to 7, which have the indexes 4 to 6.
        // No item is made for the line.
        if (index == 0 && plannedHomeInFile) {
            const MissionFileValidator::Params& params = textLine.params;
            settingsItem->setInitialHomePosition(MissionFileValidator::plannedHome(params[4], params[5], params[6]));
            continue;
        }
        // The line is kept: a take-off command is read from it a second time.
        auto* item = new SimpleMissionItem(_masterController, _flyView, true /* forLoad */);
        QTextStream lineStream(line.text.toUtf8());
        if (!item->load(lineStream)) {
            item->deleteLater();
            errorString = tr("The mission file is corrupted.");
            return false;
        }
        // The callback opens a new stream on the same text, because the first stream has already
        // been read by the plain item.
        visualItems->append(_replaceTakeoffCommand(item, visualItems, [&line](TakeoffMissionItem* takeoffItem) {
            QTextStream takeoffStream(line.text.toUtf8());
            return takeoffItem->load(takeoffStream);
        }));
    }

    if (!plannedHomeInFile) {
        // The settings item takes sequence number 0, which the file's jumps did not count.
        // A jump to the file's last possible item would point past the mission.
        for (SimpleMissionItem* jumpItem : jumpItems(visualItems, 1)) {
            // A jump to 3 becomes a jump to 4. In a 110 file the home line already takes number 0,
            // so its jumps stay as they are.
            const double shifted = jumpItem->missionItem().param1() + 1;
            if (!MissionFileValidator::checkJumpTarget(shifted, errorString)) {
                return false;
            }
            jumpItem->missionItem().setParam1(shifted);
        }
    }
    return true;
}

// Makes the loaded list the plan and takes ownership of it. The old items go for good here, so
// this may be called only when the load has succeeded.
void MissionController::_adoptLoadedItems(QmlObjectListModel* loaded)
{
    // There may be no list yet. If there is one, its items are disconnected before they are
    // deleted, so that their end sets off no handlers.
    if (_visualItems) {
        _disconnectAllVisualItems();
        _visualItems->deleteAllAndClear();
        _visualItems->deleteLater();
    }
    _visualItems = loaded;
    // Both pointers referred to items of the old list and must not outlive it.
    _settingsItem = nullptr;
    _setTakeoffMissionItem(nullptr);

    // A mission always has a settings item, so an empty list is given one.
    if (_visualItems->count() == 0) {
        _addMissionSettings(_visualItems);
    } else {
        _settingsItem = _visualItems->value<MissionSettingsItem>(0);
    }
    // The scan can still change which items the list holds, so it comes before
    // _initAllVisualItems.
    _scanForAdditionalSettings(_visualItems, _masterController);
    _initAllVisualItems();
    _askForMissingTerrainHeights();

    // A plan with only its settings item follows the vehicle settings; one with items keeps the
    // vehicle it was made for.
    if (_visualItems->count() < 2) {
        _controllerVehicle->trackFirmwareVehicleTypeChanges();
    } else {
        _controllerVehicle->stopTrackingFirmwareVehicleTypeChanges();
    }
}

// A file may hold waypoints that follow the terrain without their heights
// (saved while the heights were missing): read as they are, they would wait
// for good without a question, and without a word when none can be answered.
// Items that hold their heights keep them: asking would put them at stake.
void MissionController::_askForMissingTerrainHeights()
{
    for (int index = 0; index < _visualItems->count(); ++index) {
        auto* item = _visualItems->value<SimpleMissionItem>(index);
        // Only simple items whose terrain heights are still missing are asked; patterns come back
        // null and are passed over.
        if (item && item->readyForSaveState() == VisualMissionItem::NotReadyForSaveTerrain) {
            item->askForTerrainAltitude();
        }
    }
}

// Rebuilds the richer items of the editor from plain commands: first a landing pattern, then the
// sections of the settings item and of simple items. VTOL landing is tried only if no fixed wing
// landing was found.
void MissionController::_scanForAdditionalSettings(QmlObjectListModel* visualItems,
                                                   PlanMasterController* masterController)
{
    if (!LandingComplexItem::_scanForItem(visualItems, _flyView, masterController,
                                          &FixedWingLandingComplexItem::_isValidLandItem,
                                          &FixedWingLandingComplexItem::_createItem)) {
        LandingComplexItem::_scanForItem(visualItems, _flyView, masterController,
                                         &VTOLLandingComplexItem::_isValidLandItem,
                                         &VTOLLandingComplexItem::_createItem);
    }

    int scanIndex = 0;
    // The count is read anew on each pass, because a scan is handed the list itself and may
    // shorten it.
    while (scanIndex < visualItems->count()) {
        QObject* item = visualItems->get(scanIndex);
        qCDebug(MissionControllerLog) << "MissionController::_scanForAdditionalSettings count:scanIndex"
                                      << visualItems->count() << scanIndex;
        // Moved on before the scans, so they start at the item after the current one.
        ++scanIndex;
        // The settings item gathers its sections only outside the fly view, while simple items do
        // so in both.
        if (!_flyView) {
            if (auto* settingsItem = qobject_cast<MissionSettingsItem*>(item)) {
                settingsItem->scanForMissionSettings(visualItems, scanIndex);
                continue;
            }
        }
        if (auto* simpleItem = qobject_cast<SimpleMissionItem*>(item)) {
            simpleItem->scanForSections(visualItems, scanIndex);
        }
    }
}
