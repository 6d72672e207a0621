/*
 * Gives QML dialogs one object to bind to for offline tile sets: properties show the state,
 * invokable methods start work, and slots take in the worker's results. A call that needs the
 * cache only queues a task, and the outcome shows later in a property and its change signal. The
 * estimate fields link the calls, filled when an area is measured and read when its download
 * starts. Import and export share one action state and one progress value, so the dialogs can
 * follow either in the same way.
 */
#pragma once

#include "TavMapTask.h"
#include "TavTool.h"
#include "TileRange.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>

// Declared here and defined in the source file, so files that include this header can log to the
// same category.
Q_DECLARE_LOGGING_CATEGORY(TavMapEngineManagerLog)

class QmlObjectListModel;
class TavCachedTileSet;

// The offline-maps tool: estimates, creates, downloads, lists, renames,
// deletes, exports and imports tile sets through the cache worker's tasks.
class TavMapEngineManager : public TavTool
{
    Q_OBJECT

    Q_PROPERTY(quint64 tileCount READ tileCount NOTIFY tileCountChanged)
    Q_PROPERTY(QString tileCountStr READ tileCountStr NOTIFY tileCountChanged)
    Q_PROPERTY(quint64 tileSize READ tileSize NOTIFY tileSizeChanged)
    Q_PROPERTY(QString tileSizeStr READ tileSizeStr NOTIFY tileSizeChanged)
    Q_PROPERTY(QmlObjectListModel* tileSets READ tileSets NOTIFY tileSetsChanged)
    Q_PROPERTY(QStringList mapList READ mapList CONSTANT)
    Q_PROPERTY(QStringList mapProviderList READ mapProviderList CONSTANT)
    Q_PROPERTY(quint32 maxMemCache READ maxMemCache WRITE setMaxMemCache NOTIFY maxMemCacheChanged)
    Q_PROPERTY(quint32 maxDiskCache READ maxDiskCache WRITE setMaxDiskCache NOTIFY maxDiskCacheChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool fetchElevation READ fetchElevation WRITE setFetchElevation NOTIFY fetchElevationChanged)
    Q_PROPERTY(quint32 freeDiskSpace READ freeDiskSpace NOTIFY freeDiskSpaceChanged)
    Q_PROPERTY(quint32 diskSpace READ diskSpace CONSTANT)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)
    Q_PROPERTY(int actionProgress READ actionProgress NOTIFY actionProgressChanged)
    Q_PROPERTY(ImportAction importAction READ importAction WRITE setImportAction NOTIFY importActionChanged)
    Q_PROPERTY(bool importReplace READ importReplace WRITE setImportReplace NOTIFY importReplaceChanged)

public:
    // Covers export as well as import. A run goes from ActionNone to ActionImporting or
    // ActionExporting and then to ActionDone, which stays until resetAction or the next run sets
    // it back.
    enum ImportAction {
        ActionNone,
        ActionImporting,
        ActionExporting,
        ActionDone,
    };
    // Makes the value names known to the meta-object system, so QML can use them through the
    // registered type.
    Q_ENUM(ImportAction)

    // The volume holding a folder, with its total and free bytes.
    struct VolumeSpace {
        QString rootPath;
        quint64 total = 0;
        quint64 free = 0;
    };
    using VolumeSpaceReader = std::function<VolumeSpace(const QString& folder)>;

    // Prefix of the keys that saveSetting and loadSetting use; with another value, settings
    // already stored would no longer be found.
    static constexpr const char* settingsGroup = "TavOfflineMap";

    TavMapEngineManager(TavApplication* app, TavToolbox* toolbox);

    // Until this has run, the engine's totals do not reach the listed sets and the tile limit from
    // the settings does not reach the engine.
    void setToolbox(TavToolbox* toolbox) override;

    Q_INVOKABLE void loadTileSets();
    Q_INVOKABLE void updateForCurrentView(double lon0, double lat0, double lon1, double lat1, int minZoom, int maxZoom,
                                          const QString& mapName);
    // Expects an updateForCurrentView for the same area first; before that the image range is
    // empty and no image set is created.
    Q_INVOKABLE void startDownload(const QString& name, const QString& mapType);
    Q_INVOKABLE void saveSetting(const QString& key, const QString& value);
    Q_INVOKABLE QString loadSetting(const QString& key, const QString& defaultValue);
    Q_INVOKABLE void deleteTileSet(TavCachedTileSet* tileSet);
    Q_INVOKABLE void renameTileSet(TavCachedTileSet* tileSet, QString newName);
    Q_INVOKABLE QString getUniqueName() const;
    Q_INVOKABLE bool findName(const QString& name) const;
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void selectNone();
    // The path may be left out, but an empty one returns false and queues nothing.
    Q_INVOKABLE bool exportSets(const QString& path = QString());
    Q_INVOKABLE bool importSets(const QString& path = QString());
    Q_INVOKABLE void resetAction();
    Q_INVOKABLE QStringList mapTypeList(const QString& provider) const;

    // Adds images and elevation; the elevation part is empty if fetchElevation was off at the last
    // estimate.
    quint64 tileCount() const { return _imageSet.tileCount + _elevationSet.tileCount; }
    QString tileCountStr() const;
    quint64 tileSize() const { return _imageSet.tileSize + _elevationSet.tileSize; }
    QString tileSizeStr() const;
    QmlObjectListModel* tileSets() const { return _tileSets; }
    QStringList mapList() const;
    QStringList mapProviderList() const;
    quint32 maxMemCache() const;
    void setMaxMemCache(quint32 size);
    quint32 maxDiskCache() const;
    void setMaxDiskCache(quint32 size);
    QString errorMessage() const { return _errorMessage; }
    bool fetchElevation() const { return _fetchElevation; }
    void setFetchElevation(bool fetchElevation);
    quint32 freeDiskSpace() const { return _freeDiskSpace; }
    quint32 diskSpace() const { return _diskSpace; }
    // Counted from the sets on each call, so there is no stored number to keep in step.
    int selectedCount() const;
    int actionProgress() const { return _actionProgress; }
    ImportAction importAction() const { return _importAction; }
    void setImportAction(ImportAction action);
    bool importReplace() const { return _importReplace; }
    void setImportReplace(bool replace);

    // Reads the cache volume's space; tests put a fake volume in its place.
    VolumeSpaceReader volumeSpace;

signals:
    void tileCountChanged();
    void tileSizeChanged();
    void tileSetsChanged();
    void maxMemCacheChanged();
    void maxDiskCacheChanged();
    void errorMessageChanged();
    void fetchElevationChanged();
    void freeDiskSpaceChanged();
    void selectedCountChanged();
    void actionProgressChanged();
    void importActionChanged();
    void importReplaceChanged();

public slots:
    void taskError(TavMapTask::TaskType type, const QString& error);
    void _tileSetSaved(TavCachedTileSet* set);
    // Runs once per set: reloading a filled list with five stored sets signals tileSetsChanged six
    // times, once for the emptying and five times here.
    void _tileSetFetched(TavCachedTileSet* tileSet);
    void _tileSetDeleted(quint64 setID);
    void _updateTotals(quint32 totaltiles, quint64 totalsize, quint32 defaulttiles, quint64 defaultsize);
    void _resetCompleted();
    void _actionCompleted();
    void _actionProgressHandler(int percentage);

private:
    // Queues the task with its errors reported here.
    void _queueTask(TavMapTask* task);
    void _createTileSet(TavCachedTileSet* set);
    void _addToList(TavCachedTileSet* set);
    void _showError(const QString& message);
    void _updateDiskFreeSpace();

    // The last estimate; updateForCurrentView replaces both ranges and nothing adjusts them in
    // between.
    TileRange _imageSet;
    TileRange _elevationSet;
    // Corners and zoom range of the last estimate. An elevation set shares the corners but uses
    // its own fixed zoom level.
    double _topleftLat = 0.0;
    double _topleftLon = 0.0;
    double _bottomRightLat = 0.0;
    double _bottomRightLon = 0.0;
    int _minZoom = 0;
    int _maxZoom = 0;
    // Both hold bytes divided by 1024, so 2097152 free bytes are kept as 2048.
    // _updateDiskFreeSpace writes them together.
    quint32 _freeDiskSpace = 0;
    quint32 _diskSpace = 0;
    // A child of this tool, destroyed with it. The listed sets are children of the tool too, not
    // of the model.
    QmlObjectListModel* _tileSets = nullptr;
    // Keeps the text of the last failure; a later success does not clear it.
    QString _errorMessage;
    bool _fetchElevation = true;
    int _actionProgress = 0;
    ImportAction _importAction = ActionNone;
    bool _importReplace = false;
};
