// Plan, mission and waypoint files and the KML export of PlanMasterController.

#include "PlanMasterController.h"

#include "JsonHelper.h"
#include "KMLPlanDomDocument.h"
#include "TavApplication.h"
#include "TavCorePlugin.h"
#include "TavFileWriter.h"
#include "TavToolbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJsonObject>

namespace {

// Written by saveToJson and handed to the envelope check in _loadPlanJson, so raising it changes
// what is saved and what is accepted together.
constexpr int planFileVersion = 1;
constexpr int kmlIndent = 1;

const char* const planFileTypeValue = "Plan";
const char* const jsonGroundStationValue = "Tavrion";
// The three blocks under these keys must be present as objects for a plan document to load. The
// block under jsonVelkaKey may be missing.
const char* const jsonMissionKey = "mission";
const char* const jsonGeoFenceKey = "geoFence";
const char* const jsonRallyPointsKey = "rallyPoints";
const char* const jsonVelkaKey = "velka";

// Held without the dot, because they are compared with QFileInfo::suffix(), which returns only the
// text after the last dot.
const char* const missionFileSuffix = "mission";
const char* const waypointsFileSuffix = "waypoints";
const char* const textFileSuffix = "txt";

// Other programs and file systems write suffixes in any case ("ROUTE.TXT").
bool isSuffix(const QString& suffix, const char* expected)
{
    return suffix.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

// Saving and loading both choose the text format through this test, so a name written as text is
// also read back as text.
bool isTextMissionSuffix(const QString& suffix)
{
    return isSuffix(suffix, waypointsFileSuffix) || isSuffix(suffix, textFileSuffix);
}

} // namespace

// The order of writes decides who wins: the route settings are in place before beforePlanSave
// runs, while the envelope keys and the three blocks are set after it and replace earlier values
// under the same keys. afterPlanSave runs last, on the complete document.
QJsonDocument PlanMasterController::saveToJson()
{
    TavCorePlugin* corePlugin = tavApp()->toolbox()->corePlugin();
    QJsonObject planJson;
    planJson[jsonVelkaKey] = QJsonObject::fromVariantMap(_velkaSettings);
    corePlugin->beforePlanSave(this, planJson);
    planJson[JsonHelper::jsonGroundStationKey] = jsonGroundStationValue;
    planJson[JsonHelper::jsonFileTypeKey] = planFileTypeValue;
    planJson[JsonHelper::jsonVersionKey] = planFileVersion;

    QJsonObject missionJson;
    corePlugin->beforeMissionSave(this, missionJson);
    _missionController.save(missionJson);
    corePlugin->afterMissionSave(this, missionJson);
    QJsonObject geoFenceJson;
    _geoFenceController.save(geoFenceJson);
    QJsonObject rallyPointsJson;
    _rallyPointController.save(rallyPointsJson);

    // Inserting into a QJsonObject stores a copy of the value, so each block goes in only once it
    // is filled; one inserted earlier would stay empty.
    planJson[jsonMissionKey] = missionJson;
    planJson[jsonGeoFenceKey] = geoFenceJson;
    planJson[jsonRallyPointsKey] = rallyPointsJson;
    corePlugin->afterPlanSave(this, planJson);
    return QJsonDocument(planJson);
}

void PlanMasterController::saveToFile(const QString& filename)
{
    if (filename.isEmpty()) {
        return;
    }
    // The format is chosen from the completed name, not the one passed in: "route" gets the plan
    // extension and is written as a plan, "route.txt" keeps its name and is written as text.
    const QString targetName = _targetName(filename, fileExtension());
    // A waypoint file holds the mission only; anything else gets the whole plan.
    const bool textMission = isTextMissionSuffix(QFileInfo(targetName).suffix());
    const auto write = [this, textMission](QIODevice& file) {
        if (textMission) {
            _missionController.saveTextMissionFile(file);
        } else {
            file.write(saveToJson().toJson(QJsonDocument::Indented));
        }
    };
    QString errorString;
    // A mission that would not open again leaves the file as it was.
    const bool written =
        _missionController.checkSave(textMission, errorString) && TavFileWriter::write(targetName, write, errorString);
    // A mission refused by checkSave skips the write through the short circuit, so errorString
    // holds the reason of whichever step failed.
    if (!written) {
        tavApp()->showAppMessage(tr("Plan save error %1 : %2").arg(filename, errorString));
        _currentPlanFile.clear();
        emit currentPlanFileChanged();
        // The plan was not saved: it stays as dirty as it was.
        return;
    }
    if (_currentPlanFile != targetName) {
        _currentPlanFile = targetName;
        emit currentPlanFileChanged();
    }
    // With a vehicle active, saving to a file does not clear the dirty state, just as _endFileLoad
    // marks a loaded plan dirty in that case.
    if (!_offline) {
        return;
    }
    // Marked clean, the rest of the plan would be lost at close without a prompt.
    if (textMission && (_geoFenceController.containsItems() || _rallyPointController.containsItems() ||
                        !_velkaSettings.isEmpty())) {
        tavApp()->showAppMessage(tr("%1 holds the mission only. Save the plan as a .plan file to keep its "
                                    "geofence, rally points and route settings.")
                                     .arg(QFileInfo(targetName).fileName()));
        // The file was written and stays the current one; only the dirty state is kept.
        return;
    }
    setDirty(false);
}

// An export only: neither the current plan file nor the dirty state changes, whether or not the
// write succeeds.
void PlanMasterController::saveToKml(const QString& filename)
{
    if (filename.isEmpty()) {
        return;
    }
    KMLPlanDomDocument planKml(tr("%1 Plan KML").arg(QCoreApplication::applicationName()));
    _missionController.addMissionToKml(planKml);
    QString errorString;
    const bool written = TavFileWriter::write(
        _targetName(filename, kmlFileExtension()),
        [&planKml](QIODevice& file) { file.write(planKml.toByteArray(kmlIndent)); }, errorString);
    if (!written) {
        tavApp()->showAppMessage(tr("KML save error %1 : %2").arg(filename, errorString));
    }
}

// Looks for a dot in the last path component alone, so "plans.v2/route" still gets the extension,
// while "route.v2" is kept as it is and, not having a text suffix, is saved as a whole plan.
QString PlanMasterController::_targetName(const QString& filename, const QString& extension)
{
    if (QFileInfo(filename).fileName().contains(QLatin1Char('.'))) {
        return filename;
    }
    return filename + QStringLiteral(".%1").arg(extension);
}

bool PlanMasterController::loadFromFile(const QString& filename, const QJSValue& settingsCheck)
{
    if (filename.isEmpty() || _refusedDuringTransfer("loadFromFile")) {
        return false;
    }
    // Comes after the refusal test, so a refused call leaves a file still being read undisturbed.
    _dropPendingLoad();
    QString errorString;
    const LoadResult result = _loadFile(filename, settingsCheck, false, errorString);
    return _endFileLoad(filename, result, errorString);
}

// A file that is not read in steps, such as a text mission, has already ended when this returns:
// fileOpened is emitted first and true returned, even if loading failed. Only a refusal returns
// false, with the message shown but no signal.
bool PlanMasterController::openFile(const QString& filename, const QJSValue& settingsCheck)
{
    if (filename.isEmpty() || _refusedDuringTransfer("openFile")) {
        return false;
    }
    _dropPendingLoad();
    QString errorString;
    const LoadResult result = _loadFile(filename, settingsCheck, true, errorString);
    if (result == LoadResult::Pending) {
        return true;
    }
    const bool loaded = _endOpen(filename, result, errorString);
    if (result == LoadResult::Refused) {
        return false;
    }
    emit fileOpened(loaded);
    return true;
}

void PlanMasterController::_dropPendingLoad()
{
    // Dropped first: the mission's end of the load is no longer waited for.
    if (_pendingLoad) {
        _pendingLoad.reset();
        _missionController.cancelLoad();
    }
}

void PlanMasterController::_missionLoadFinished(bool loaded, const QString& loadError)
{
    // With nothing pending, this end belongs to a dropped load or to one openFile did not start,
    // and must not be completed or reported here.
    if (!_pendingLoad) {
        return;
    }
    // Taken out of the member before anything else runs, so a fileOpened handler can open another
    // file at once without destroying the load still in use here.
    const std::unique_ptr<PlanLoad> load = std::move(_pendingLoad);
    QString errorString = loadError;
    const LoadResult result = _completePlanLoad(*load, loaded, errorString);
    emit fileOpened(_endOpen(load->filename, result, errorString));
}

bool PlanMasterController::_endOpen(const QString& filename, LoadResult result, const QString& errorString)
{
    // The planner's failed open has left the plan as it was, as a refused
    // one does: its file name and dirty state stay with it.
    return _endFileLoad(filename, result == LoadResult::Failed ? LoadResult::Refused : result, errorString);
}

// A refused file only produces the message. A failed one also clears the current file name, since
// the plan may no longer match any file.
bool PlanMasterController::_endFileLoad(const QString& filename, LoadResult result, const QString& errorString)
{
    if (result != LoadResult::Loaded) {
        tavApp()->showAppMessage(tr("Error loading Plan file (%1). %2").arg(filename, errorString));
    }
    if (result == LoadResult::Refused) {
        return false;
    }
    if (result == LoadResult::Loaded) {
        // The name is rebuilt with the plan extension, whatever was read: "/plans/route.v2.txt"
        // has the complete base name "route.v2" and becomes "/plans/route.v2." plus that
        // extension. The current file is thus a plan file name even after a text mission was
        // loaded.
        const QFileInfo fileInfo(filename);
        _currentPlanFile =
            QStringLiteral("%1/%2.%3").arg(fileInfo.absolutePath(), fileInfo.completeBaseName(), fileExtension());
    } else {
        _currentPlanFile.clear();
    }
    emit currentPlanFileChanged();
    // The loaded plan has not been sent to the active vehicle, so it counts as unsaved. Offline,
    // the dirty state stays as the loading left it.
    if (!_offline) {
        setDirty(true);
    }
    return result == LoadResult::Loaded;
}

// The suffix picks the reader, and any unrecognised suffix is tried as a plan document. Mission
// and text files are loaded at once even when stepped is set, and do not use settingsCheck.
PlanMasterController::LoadResult PlanMasterController::_loadFile(const QString& filename,
                                                                 const QJSValue& settingsCheck, bool stepped,
                                                                 QString& errorString)
{
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errorString = file.errorString() + QLatin1Char(' ') + filename;
        return LoadResult::Refused;
    }
    const QString suffix = QFileInfo(filename).suffix();
    if (isSuffix(suffix, missionFileSuffix)) {
        return _missionController.loadMissionJsonFile(file, errorString) ? LoadResult::Loaded : LoadResult::Failed;
    }
    if (isTextMissionSuffix(suffix)) {
        return _missionController.loadTextMissionFile(file, errorString) ? LoadResult::Loaded : LoadResult::Failed;
    }
    return _loadPlanJson(filename, file.readAll(), settingsCheck, stepped, errorString);
}

// Every check that can refuse the document comes before the snapshot and the first controller
// load, so Refused means that no list was touched. New checks belong above the snapshot.
PlanMasterController::LoadResult PlanMasterController::_loadPlanJson(const QString& filename, const QByteArray& bytes,
                                                                    const QJSValue& settingsCheck, bool stepped,
                                                                    QString& errorString)
{
    QJsonDocument document;
    if (!JsonHelper::isJsonFile(bytes, document, errorString)) {
        return LoadResult::Refused;
    }
    // A document whose root is an array gives an empty object here, which then lacks the required
    // keys.
    const QJsonObject json = document.object();
    TavCorePlugin* corePlugin = tavApp()->toolbox()->corePlugin();
    // Runs before validation, so the plugin also sees documents that are refused afterwards.
    corePlugin->beforePlanLoad(this, json);

    int version = 0;
    const QList<JsonHelper::KeyValidateInfo> envelopeKeys = {
        {JsonHelper::jsonGroundStationKey, QJsonValue::String, true},
    };
    if (!JsonHelper::validateKeys(json, envelopeKeys, errorString) ||
        !JsonHelper::validateExternalJsonFile(json, planFileTypeValue, planFileVersion, version, errorString)) {
        return LoadResult::Refused;
    }
    const QList<JsonHelper::KeyValidateInfo> blockKeys = {
        {jsonMissionKey, QJsonValue::Object, true},
        {jsonGeoFenceKey, QJsonValue::Object, true},
        {jsonRallyPointsKey, QJsonValue::Object, true},
    };
    // Without this check, a missing block would turn into an empty object in toObject() and be
    // loaded as an empty list.
    if (!JsonHelper::validateKeys(json, blockKeys, errorString)) {
        return LoadResult::Refused;
    }
    // A missing or non-object value gives an empty map, so a plan without route settings loads and
    // replaces the current ones with none.
    const QVariantMap velkaSettings = json[jsonVelkaKey].toObject().toVariantMap();
    if (!_settingsPassCheck(velkaSettings, settingsCheck, errorString)) {
        return LoadResult::Refused;
    }

    auto load = std::make_unique<PlanLoad>(PlanLoad{filename, json, velkaSettings, _takePlanSnapshot()});
    const QJsonObject mission = json[jsonMissionKey].toObject();
    if (!stepped) {
        const bool missionLoaded = _missionController.load(mission, errorString);
        return _completePlanLoad(*load, missionLoaded, errorString);
    }
    // Stored before startLoad, so that an end reported during that call already finds its load.
    _pendingLoad = std::move(load);
    _missionController.startLoad(mission);
    return LoadResult::Pending;
}

bool PlanMasterController::_settingsPassCheck(const QVariantMap& settings, const QJSValue& settingsCheck,
                                             QString& errorString)
{
    // The default argument is an undefined QJSValue, which is not callable, so callers without a
    // check pass here.
    if (!settingsCheck.isCallable()) {
        return true;
    }
    QJSEngine* const engine = qjsEngine(this);
    // A check was given but cannot be run, so the file is refused rather than loaded unchecked.
    if (!engine) {
        errorString = tr("The route settings cannot be checked");
        return false;
    }
    // Only an error refuses the file: a check that returns false still passes.
    const QJSValue result = QJSValue(settingsCheck).call({engine->toScriptValue(settings)});
    if (result.isError()) {
        errorString = result.property(QStringLiteral("message")).toString();
        return false;
    }
    return true;
}

PlanMasterController::LoadResult PlanMasterController::_completePlanLoad(const PlanLoad& load, bool missionLoaded,
                                                                        QString& errorString)
{
    // The snapshot is not restored here: the fence and rally points are still untouched, and this
    // path relies on the mission controller for the mission.
    if (!missionLoaded) {
        return LoadResult::Failed;
    }
    // The rally points are not loaded once the fence has failed, so errorString keeps the first
    // error. The restore uses its own string and does not overwrite it.
    if (!_geoFenceController.load(load.json[jsonGeoFenceKey].toObject(), errorString) ||
        !_rallyPointController.load(load.json[jsonRallyPointsKey].toObject(), errorString)) {
        _restorePlanSnapshot(load.snapshot);
        return LoadResult::Failed;
    }
    // Only a plan that loaded whole brings its route settings.
    _velkaSettings = load.velkaSettings;
    emit velkaSettingsChanged();
    tavApp()->toolbox()->corePlugin()->afterPlanLoad(this, load.json);
    return LoadResult::Loaded;
}

// The dirty flags are kept beside the saved blocks because loading a block back does not tell
// them. The route settings need no copy, as they are replaced only after the last step that can
// fail.
PlanMasterController::PlanSnapshot PlanMasterController::_takePlanSnapshot()
{
    PlanSnapshot snapshot;
    _missionController.save(snapshot.mission);
    _geoFenceController.save(snapshot.geoFence);
    _rallyPointController.save(snapshot.rallyPoints);
    snapshot.missionDirty = _missionController.dirty();
    snapshot.geoFenceDirty = _geoFenceController.dirty();
    snapshot.rallyPointsDirty = _rallyPointController.dirty();
    return snapshot;
}

void PlanMasterController::_restorePlanSnapshot(const PlanSnapshot& snapshot)
{
    QString errorString;
    // The blocks were saved by these controllers a moment ago; they load back.
    if (!_missionController.load(snapshot.mission, errorString) ||
        !_geoFenceController.load(snapshot.geoFence, errorString) ||
        !_rallyPointController.load(snapshot.rallyPoints, errorString)) {
        qCWarning(PlanMasterControllerLog) << "plan before the load does not load back:" << errorString;
    }
    // Set after the loads, which may change the flags themselves, and also when a block did not
    // load back.
    _missionController.setDirty(snapshot.missionDirty);
    _geoFenceController.setDirty(snapshot.geoFenceDirty);
    _rallyPointController.setDirty(snapshot.rallyPointsDirty);
}
