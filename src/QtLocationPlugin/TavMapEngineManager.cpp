/*
 * Turns requests from the offline-maps screens into tasks for the map engine's cache worker and
 * folds the answers back into a list of tile sets and a few status values. A request wires the
 * task's result signal to a slot here and then passes through one common queueing step, which also
 * routes errors to the message the user sees. Sets enter the list when the worker reports them,
 * not when the request is made. A download needs an earlier area estimate, because the corners,
 * zoom range and tile totals are kept between the two calls.
 */
#include "TavMapEngineManager.h"

#include "Fact.h"
#include "OfflineMapsSettings.h"
#include "QmlObjectListModel.h"
#include "SettingsManager.h"
#include "TavCachedTileSet.h"
#include "TavLoggingCategory.h"
#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "TavToolbox.h"
#include "UrlFactory.h"

#include <QQmlEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QStorageInfo>

TAV_LOGGING_CATEGORY(TavMapEngineManagerLog, "TavMapEngineManagerLog")

namespace {

// Elevation is counted and stored at this one level, whatever zoom range is picked for the images.
constexpr int elevationZoom = 1;
const QString elevationSetSuffix = QStringLiteral(" Elevation");
// A set whose tiles are of several map types, such as the default set.
const QString invalidMapType = QStringLiteral("Invalid");
const QString variousMapTypes = QStringLiteral("Various");
// "<provider> <type>", split at the first blank.
const QRegularExpression providerAndType(QStringLiteral("^([^\\ ]*) (.*)$"));

// Works on its own copy of the list. From "Alpha Road", "Alpha Hybrid" and "Beta Road", the
// replacement \1 gives "Alpha" and "Beta", and \2 gives "Road" and "Hybrid". A name without a
// blank does not match and passes through whole.
QStringList replacedWithoutDuplicates(QStringList names, const QString& replacement)
{
    names.replaceInStrings(providerAndType, replacement);
    names.removeDuplicates();
    return names;
}

TavMapEngineManager::VolumeSpace storageVolumeSpace(const QString& folder)
{
    const QStorageInfo info(folder);
    // The braces fill VolumeSpace by position, so these values must keep the order of its fields;
    // swapping the two numbers would still compile.
    return {info.rootPath(), static_cast<quint64>(info.bytesTotal()), static_cast<quint64>(info.bytesFree())};
}

} // namespace

TavMapEngineManager::TavMapEngineManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , volumeSpace(storageVolumeSpace)
    , _tileSets(new QmlObjectListModel(this))
{
    // The engine exists from the tool's construction on; start-up only
    // initialises it later.
    TavMapEngine::instance();
}

void TavMapEngineManager::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    // Keeps the QML engine from taking ownership of this object, and later deleting it, when a
    // call hands it to QML.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    qmlRegisterUncreatableType<TavMapEngineManager>("Tavrion.TavMapEngineManager", 1, 0, "TavMapEngineManager",
                                                    QStringLiteral("Reference only"));
    TavMapEngine* engine = TavMapEngine::instance();
    connect(engine, &TavMapEngine::updateTotals, this, &TavMapEngineManager::_updateTotals);
    // The worker bounds every listing by the setting as it stands.
    if (toolbox && toolbox->settingsManager()) {
        Fact* maxTiles = toolbox->settingsManager()->offlineMapsSettings()->maxTilesForDownload();
        // Called once directly, because the change signal reports later edits only. The engine is
        // the context object of the connection, so the connection ends with it and the captured
        // engine pointer is not used after its deletion.
        const auto applyMaxTiles = [engine, maxTiles]() {
            engine->setMaxTilesForDownload(maxTiles->rawValue().toUInt());
        };
        applyMaxTiles();
        connect(maxTiles, &Fact::rawValueChanged, engine, applyMaxTiles);
    }
    _updateDiskFreeSpace();
}

// Estimates the download for an area and keeps the inputs: startDownload takes its totals from
// here and _createTileSet its corners. Longitude comes before latitude in the parameters. The zoom
// range is inclusive, so 3 to 5 adds up three levels; a minimum above the maximum adds none and
// leaves the image range empty.
void TavMapEngineManager::updateForCurrentView(double lon0, double lat0, double lon1, double lat1, int minZoom,
                                               int maxZoom, const QString& mapName)
{
    _topleftLat = lat0;
    _topleftLon = lon0;
    _bottomRightLat = lat1;
    _bottomRightLon = lon1;
    _minZoom = minZoom;
    _maxZoom = maxZoom;
    // Both ranges start over, since the code below adds to them; otherwise each call would pile
    // onto the previous estimate.
    _imageSet = TileRange();
    _elevationSet = TileRange();
    const TavMapEngine* engine = TavMapEngine::instance();
    for (int zoom = minZoom; zoom <= maxZoom; zoom++) {
        _imageSet += engine->tileCountForArea(zoom, lon0, lat0, lon1, lat1, mapName);
    }
    if (_fetchElevation) {
        _elevationSet += engine->tileCountForArea(elevationZoom, lon0, lat0, lon1, lat1, UrlFactory::elevationMapType);
    }
    emit tileCountChanged();
    emit tileSizeChanged();
    qCDebug(TavMapEngineManagerLog) << "updateForCurrentView" << lat0 << lon0 << lat1 << lon1 << minZoom << maxZoom
                                    << mapName;
}

QString TavMapEngineManager::tileCountStr() const
{
    return TavMapEngine::locale().toString(tileCount());
}

QString TavMapEngineManager::tileSizeStr() const
{
    return TavMapEngine::byteSizeToString(tileSize());
}

// Creates up to two sets from the last estimate, one for the images and one for elevation: the
// name "Field" yields "Field" and "Field Elevation". The two are independent, so an empty image
// estimate is only logged and does not stop the elevation set.
void TavMapEngineManager::startDownload(const QString& name, const QString& mapType)
{
    if (_imageSet.tileSize > 0) {
        auto* set = new TavCachedTileSet(name);
        set->setMapTypeStr(mapType);
        set->setMapType(mapType);
        set->setMinZoom(_minZoom);
        set->setMaxZoom(_maxZoom);
        set->setTotalTileSize(_imageSet.tileSize);
        set->setTotalTileCount(static_cast<quint32>(_imageSet.tileCount));
        _createTileSet(set);
    } else {
        qCWarning(TavMapEngineManagerLog) << "TavMapEngineManager::startDownload() No Tiles to save";
    }
    // When the chosen map is elevation itself, the first set already covers that type and no
    // companion set is made.
    if (_fetchElevation && mapType != UrlFactory::elevationMapType) {
        auto* set = new TavCachedTileSet(name + elevationSetSuffix);
        set->setMapTypeStr(UrlFactory::elevationMapType);
        set->setMapType(UrlFactory::elevationMapType);
        set->setMinZoom(elevationZoom);
        set->setMaxZoom(elevationZoom);
        set->setTotalTileSize(_elevationSet.tileSize);
        set->setTotalTileCount(static_cast<quint32>(_elevationSet.tileCount));
        _createTileSet(set);
    }
}

// Adds the corners that image and elevation sets share and hands the set to the worker. The set is
// not listed yet; it enters the list through _tileSetSaved once the cache has stored it.
void TavMapEngineManager::_createTileSet(TavCachedTileSet* set)
{
    set->setTopleftLat(_topleftLat);
    set->setTopleftLon(_topleftLon);
    set->setBottomRightLat(_bottomRightLat);
    set->setBottomRightLon(_bottomRightLon);
    auto* task = new TavCreateTileSetTask(set);
    connect(task, &TavCreateTileSetTask::tileSetSaved, this, &TavMapEngineManager::_tileSetSaved);
    _queueTask(task);
}

void TavMapEngineManager::_queueTask(TavMapTask* task)
{
    connect(task, &TavMapTask::error, this, &TavMapEngineManager::taskError);
    // All connections must be made before this call. The worker owns the task from here on, even
    // if it refuses it, so neither this method nor its callers may use the pointer afterwards.
    TavMapEngine::instance()->queueTask(task);
}

void TavMapEngineManager::_tileSetSaved(TavCachedTileSet* set)
{
    qCDebug(TavMapEngineManagerLog) << "New tile set saved (" + set->name() + "). Starting download...";
    // Listing comes before the download starts, so the set already has its manager and a download
    // failure already reaches _showError.
    _addToList(set);
    emit tileSetsChanged();
    set->createDownloadTask();
}

void TavMapEngineManager::_addToList(TavCachedTileSet* set)
{
    // A set dropped from the list by a reload may still be downloading: it
    // stays alive with this tool.
    set->setParent(this);
    set->setManager(this);
    // A download failure shows its own text, without the task heading that taskError puts in
    // front.
    connect(set, &TavCachedTileSet::downloadFailed, this, &TavMapEngineManager::_showError);
    _tileSets->append(set);
}

void TavMapEngineManager::_showError(const QString& message)
{
    _errorMessage = message;
    emit errorMessageChanged();
}

// Empties the list at once and asks the worker for the stored sets, which arrive one by one
// through _tileSetFetched. A caller therefore cannot count on a full list when this returns.
void TavMapEngineManager::loadTileSets()
{
    if (_tileSets->count() > 0) {
        _tileSets->clear();
        emit tileSetsChanged();
    }
    auto* task = new TavFetchTileSetTask;
    connect(task, &TavFetchTileSetTask::tileSetFetched, this, &TavMapEngineManager::_tileSetFetched);
    _queueTask(task);
}

void TavMapEngineManager::_tileSetFetched(TavCachedTileSet* tileSet)
{
    // The default set's map type id is no registered type: its name is empty.
    if (tileSet->mapType() == invalidMapType || tileSet->mapType().isEmpty()) {
        tileSet->setMapTypeStr(variousMapTypes);
    }
    _addToList(tileSet);
    emit tileSetsChanged();
}

// Deleting the default set becomes a reset that concerns all sets, so each listed set is marked as
// deleting and the list is fetched again when the worker finishes. Any other set keeps its row,
// marked as deleting, until _tileSetDeleted confirms the removal.
void TavMapEngineManager::deleteTileSet(TavCachedTileSet* tileSet)
{
    qCDebug(TavMapEngineManagerLog) << "Deleting tile set " + tileSet->name();
    if (tileSet->defaultSet()) {
        for (int i = 0; i < _tileSets->count(); i++) {
            _tileSets->value<TavCachedTileSet>(i)->setDeleting(true);
        }
        auto* task = new TavResetTask;
        connect(task, &TavResetTask::resetCompleted, this, &TavMapEngineManager::_resetCompleted);
        _queueTask(task);
        return;
    }
    tileSet->setDeleting(true);
    auto* task = new TavDeleteTileSetTask(tileSet->setID());
    connect(task, &TavDeleteTileSetTask::tileSetDeleted, this, &TavMapEngineManager::_tileSetDeleted);
    // A set the cache could not delete stays, and is shown so.
    QPointer<TavCachedTileSet> kept = tileSet;
    // The guarded pointer turns null if the set is destroyed before the answer comes, so the
    // handler does not touch a dead object.
    connect(task, &TavMapTask::error, this, [kept]() {
        if (kept) {
            kept->setDeleting(false);
        }
    });
    _queueTask(task);
}

void TavMapEngineManager::_tileSetDeleted(quint64 setID)
{
    for (int i = 0; i < _tileSets->count(); i++) {
        // The row is looked up by set ID because positions may have shifted since the request was
        // queued.
        if (_tileSets->value<TavCachedTileSet>(i)->setID() == setID) {
            // deleteLater waits for the event loop, so code still using the set within the current
            // event keeps a live object.
            _tileSets->removeAt(i)->deleteLater();
            break;
        }
    }
    emit tileSetsChanged();
}

void TavMapEngineManager::_resetCompleted()
{
    // The reset affects the stored sets as a whole, so the list is fetched anew instead of being
    // edited row by row.
    loadTileSets();
}

// Shows the new name at once, while the worker stores it. A name already listed gets a counter:
// with "Field" and "Field (1)" present, asking for "Field" gives "Field (2)". Each try starts from
// newName, so suffixes do not stack up as "Field (1) (2)".
void TavMapEngineManager::renameTileSet(TavCachedTileSet* tileSet, QString newName)
{
    QString name = newName;
    for (int counter = 1; findName(name); counter++) {
        name = QStringLiteral("%1 (%2)").arg(newName).arg(counter);
    }
    qCDebug(TavMapEngineManagerLog) << "Renaming tile set " + tileSet->name() + "to" + name;
    auto* task = new TavRenameTileSetTask(tileSet->setID(), name);
    // A name the cache did not store is not shown either.
    QPointer<TavCachedTileSet> renamed = tileSet;
    // The previous name is captured before setName replaces it. It is restored only while the set
    // still shows the name of this request, so a late failure does not undo a newer rename.
    connect(task, &TavMapTask::error, this, [renamed, name, previous = tileSet->name()]() {
        if (renamed && renamed->name() == name) {
            renamed->setName(previous);
        }
    });
    _queueTask(task);
    tileSet->setName(name);
}

// Takes the lowest free number, so gaps are reused: with "Tile Set 001" and "Tile Set 003" listed,
// the result is "Tile Set 002". The format pads to three digits but does not cut, so 999 is
// followed by 1000.
QString TavMapEngineManager::getUniqueName() const
{
    for (int number = 1;; number++) {
        const QString candidate = QStringLiteral("Tile Set ") + QString::asprintf("%03d", number);
        if (!findName(candidate)) {
            return candidate;
        }
    }
}

// The comparison is exact and case-sensitive, and covers listed sets only; one still waiting to be
// saved is not found.
bool TavMapEngineManager::findName(const QString& name) const
{
    for (int i = 0; i < _tileSets->count(); i++) {
        if (_tileSets->value<TavCachedTileSet>(i)->name() == name) {
            return true;
        }
    }
    return false;
}

// The selection is kept in the sets themselves; selectedCount and exportSets read it back from
// there.
void TavMapEngineManager::selectAll()
{
    for (int i = 0; i < _tileSets->count(); i++) {
        _tileSets->value<TavCachedTileSet>(i)->setSelected(true);
    }
}

void TavMapEngineManager::selectNone()
{
    for (int i = 0; i < _tileSets->count(); i++) {
        _tileSets->value<TavCachedTileSet>(i)->setSelected(false);
    }
}

int TavMapEngineManager::selectedCount() const
{
    int count = 0;
    for (int i = 0; i < _tileSets->count(); i++) {
        if (_tileSets->value<TavCachedTileSet>(i)->selected()) {
            count++;
        }
    }
    return count;
}

void TavMapEngineManager::saveSetting(const QString& key, const QString& value)
{
    QSettings settings;
    // The group belongs to this local object, so no endGroup is needed. A key "zoom" ends up as
    // "TavOfflineMap/zoom".
    settings.beginGroup(QLatin1String(settingsGroup));
    settings.setValue(key, value);
}

QString TavMapEngineManager::loadSetting(const QString& key, const QString& defaultValue)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(settingsGroup));
    return settings.value(key, defaultValue).toString();
}

// Puts a label for the task before the worker's text: a failed delete reads "Error in task: Delete
// Tile Set", followed by the description. A type without a case of its own is headed "Database
// Error".
void TavMapEngineManager::taskError(TavMapTask::TaskType type, const QString& error)
{
    QString task;
    switch (type) {
    case TavMapTask::TaskFetchTileSets:
        task = QStringLiteral("Fetch Tile Set");
        break;
    case TavMapTask::TaskCreateTileSet:
        task = QStringLiteral("Create Tile Set");
        break;
    case TavMapTask::TaskGetTileDownloadList:
        task = QStringLiteral("Get Tile Download List");
        break;
    case TavMapTask::TaskUpdateTileDownloadState:
        task = QStringLiteral("Update Tile Download Status");
        break;
    case TavMapTask::TaskDeleteTileSet:
        task = QStringLiteral("Delete Tile Set");
        break;
    case TavMapTask::TaskReset:
        task = QStringLiteral("Reset Tile Sets");
        break;
    case TavMapTask::TaskExport:
        task = QStringLiteral("Export Tile Sets");
        break;
    default:
        task = QStringLiteral("Database Error");
        break;
    }
    qCWarning(TavMapEngineManagerLog) << "TavMapEngineManager::_taskError()";
    _showError(tr("Error in task: ") + task + tr("\nError description:\n") + error);
}

void TavMapEngineManager::_updateTotals(quint32 totaltiles, quint64 totalsize, quint32 defaulttiles,
                                        quint64 defaultsize)
{
    for (int i = 0; i < _tileSets->count(); i++) {
        TavCachedTileSet* set = _tileSets->value<TavCachedTileSet>(i);
        if (set->defaultSet()) {
            // The saved figures of the default set come from the overall totals, its total figures
            // from the default set's own.
            set->setSavedTileSize(totalsize);
            set->setSavedTileCount(totaltiles);
            set->setTotalTileCount(defaulttiles);
            set->setTotalTileSize(defaultsize);
            return;
        }
    }
    _updateDiskFreeSpace();
}

void TavMapEngineManager::_updateDiskFreeSpace()
{
    const QString folder = TavMapEngine::instance()->cachePath();
    // Without a cache path there is no volume to ask, and the last figures stay.
    if (folder.isEmpty()) {
        return;
    }
    // The reader can be replaced but must hold a function, since calling an empty std::function
    // throws.
    const VolumeSpace space = volumeSpace(folder);
    const auto free = static_cast<quint32>(space.free / 1024);
    const auto total = static_cast<quint32>(space.total / 1024);
    qCDebug(TavMapEngineManagerLog) << space.rootPath << "has" << free << "Mbytes available.";
    // The total is refreshed only along with the free space, so a change of the total alone is
    // neither stored nor signalled.
    if (free != _freeDiskSpace) {
        _freeDiskSpace = free;
        _diskSpace = total;
        emit freeDiskSpaceChanged();
    }
}

QStringList TavMapEngineManager::mapList() const
{
    return TavMapEngine::instance()->mapTypeNames();
}

QStringList TavMapEngineManager::mapProviderList() const
{
    return replacedWithoutDuplicates(mapList(), QStringLiteral("\\1"));
}

// The provider is used as a regular expression that may match anywhere in the full name; an empty
// one keeps all names. The provider part is then cut off.
QStringList TavMapEngineManager::mapTypeList(const QString& provider) const
{
    return replacedWithoutDuplicates(mapList().filter(QRegularExpression(provider)), QStringLiteral("\\2"));
}

quint32 TavMapEngineManager::maxMemCache() const
{
    // The cache limits live in the engine; this class holds no copy that could go stale.
    return TavMapEngine::instance()->maxMemoryCacheMB();
}

void TavMapEngineManager::setMaxMemCache(quint32 size)
{
    TavMapEngine::instance()->setMaxMemoryCacheMB(size);
}

quint32 TavMapEngineManager::maxDiskCache() const
{
    return TavMapEngine::instance()->maxDiskCacheMB();
}

void TavMapEngineManager::setMaxDiskCache(quint32 size)
{
    TavMapEngine::instance()->setMaxDiskCacheMB(size);
}

// The dialogs rebind on every write of these three: they signal even
// without a change.
void TavMapEngineManager::setFetchElevation(bool fetchElevation)
{
    _fetchElevation = fetchElevation;
    emit fetchElevationChanged();
}

void TavMapEngineManager::setImportAction(ImportAction action)
{
    _importAction = action;
    emit importActionChanged();
}

void TavMapEngineManager::setImportReplace(bool replace)
{
    _importReplace = replace;
    emit importReplaceChanged();
}

void TavMapEngineManager::resetAction()
{
    setImportAction(ActionNone);
}

// True means the export was queued, not that it succeeded. The action is set back first, so an
// earlier ActionDone is gone even when an empty path or an empty selection ends the call.
bool TavMapEngineManager::exportSets(const QString& path)
{
    setImportAction(ActionNone);
    if (path.isEmpty()) {
        return false;
    }
    QVector<TavCachedTileSet*> sets;
    for (int i = 0; i < _tileSets->count(); i++) {
        TavCachedTileSet* set = _tileSets->value<TavCachedTileSet>(i);
        if (set->selected()) {
            sets.append(set);
        }
    }
    if (sets.isEmpty()) {
        return false;
    }
    // Set before queueing, so that it cannot overwrite the ActionDone of a completed task.
    setImportAction(ActionExporting);
    auto* task = new TavExportTileTask(sets, path);
    connect(task, &TavExportTileTask::actionCompleted, this, &TavMapEngineManager::_actionCompleted);
    connect(task, &TavExportTileTask::actionProgress, this, &TavMapEngineManager::_actionProgressHandler);
    _queueTask(task);
    return true;
}

bool TavMapEngineManager::importSets(const QString& path)
{
    setImportAction(ActionNone);
    if (path.isEmpty()) {
        return false;
    }
    setImportAction(ActionImporting);
    // The replace choice is read at this moment, so it must be set before the import starts.
    auto* task = new TavImportTileTask(path, _importReplace);
    connect(task, &TavImportTileTask::actionCompleted, this, &TavMapEngineManager::_actionCompleted);
    connect(task, &TavImportTileTask::actionProgress, this, &TavMapEngineManager::_actionProgressHandler);
    _queueTask(task);
    return true;
}

void TavMapEngineManager::_actionProgressHandler(int percentage)
{
    _actionProgress = percentage;
    emit actionProgressChanged();
}

void TavMapEngineManager::_actionCompleted()
{
    // Saved first, because setImportAction overwrites the state that tells an import from an
    // export. An import can change the stored sets, so the list is reloaded; an export leaves them
    // as they are.
    const ImportAction previous = _importAction;
    setImportAction(ActionDone);
    if (previous == ActionImporting) {
        loadTileSets();
    }
}
