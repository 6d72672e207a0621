#pragma once

#include "TavCacheTile.h"
#include "TavCachedTileSet.h"
#include "TavMapTask.h"
#include "TavTile.h"

#include <QList>
#include <QString>
#include <QVector>

#include <memory>

// The tasks of the tile-cache worker: what each carries in, and the signals
// its result leaves by. The worker emits them from its own thread.

class TavTestInternetTask : public TavMapTask
{
    Q_OBJECT

public:
    TavTestInternetTask()
        : TavMapTask(TaskTestInternet)
    {
    }
};

class TavSaveTileTask : public TavMapTask
{
    Q_OBJECT

public:
    // Takes the tile over.
    explicit TavSaveTileTask(TavCacheTile* tile)
        : TavMapTask(TaskSaveTile)
        , _tile(tile)
    {
    }

    TavCacheTile* tile() const { return _tile.get(); }

signals:
    // A tile of a set is in the cache and off the set's download list; one
    // the cache did not take is told by error() and stays on the list.
    void tileSaved();

private:
    std::unique_ptr<TavCacheTile> _tile;
};

class TavFetchTileTask : public TavMapTask
{
    Q_OBJECT

public:
    explicit TavFetchTileTask(const QString& hash)
        : TavMapTask(TaskFetchTile)
        , _hash(hash)
    {
    }

    QString hash() const { return _hash; }

signals:
    // The receiver owns the tile.
    void tileFetched(TavCacheTile* tile);

private:
    const QString _hash;
};

class TavFetchTileSetTask : public TavMapTask
{
    Q_OBJECT

public:
    TavFetchTileSetTask()
        : TavMapTask(TaskFetchTileSets)
    {
    }

signals:
    // Once per stored set; the receiver owns it.
    void tileSetFetched(TavCachedTileSet* tileSet);
};

class TavCreateTileSetTask : public TavMapTask
{
    Q_OBJECT

public:
    // Owns the set until the worker stored it.
    explicit TavCreateTileSetTask(TavCachedTileSet* tileSet)
        : TavMapTask(TaskCreateTileSet)
        , _tileSet(tileSet)
    {
    }
    ~TavCreateTileSetTask() override
    {
        if (!_saved) {
            delete _tileSet;
        }
    }

    TavCachedTileSet* tileSet() const { return _tileSet; }
    void setTileSetSaved() { _saved = true; }

signals:
    void tileSetSaved(TavCachedTileSet* tileSet);

private:
    TavCachedTileSet* const _tileSet;
    bool _saved = false;
};

class TavGetTileDownloadListTask : public TavMapTask
{
    Q_OBJECT

public:
    TavGetTileDownloadListTask(quint64 setId, int count)
        : TavMapTask(TaskGetTileDownloadList)
        , _setId(setId)
        , _count(count)
    {
    }

    quint64 setId() const { return _setId; }
    int count() const { return _count; }

signals:
    // The receiver owns the tiles.
    void tileListFetched(QList<TavTile*> tiles);

private:
    const quint64 _setId;
    const int _count;
};

class TavUpdateTileDownloadStateTask : public TavMapTask
{
    Q_OBJECT

public:
    // A hash of "*" means every entry of the set.
    TavUpdateTileDownloadStateTask(quint64 setId, TavTile::TileState state, const QString& hash)
        : TavMapTask(TaskUpdateTileDownloadState)
        , _setId(setId)
        , _state(state)
        , _hash(hash)
    {
    }

    quint64 setId() const { return _setId; }
    TavTile::TileState state() const { return _state; }
    QString hash() const { return _hash; }

private:
    const quint64 _setId;
    const TavTile::TileState _state;
    const QString _hash;
};

class TavCountTileDownloadListTask : public TavMapTask
{
    Q_OBJECT

public:
    explicit TavCountTileDownloadListTask(quint64 setId)
        : TavMapTask(TaskCountTileDownloadList)
        , _setId(setId)
    {
    }

    quint64 setId() const { return _setId; }

signals:
    // The set's entries on its download list, in any state, the tiles
    // stored for it with their bytes, and the tiles of its area.
    void counted(quint64 entries, quint64 savedTiles, quint64 savedBytes, quint64 totalTiles);

private:
    const quint64 _setId;
};

class TavResumeTileSetTask : public TavMapTask
{
    Q_OBJECT

public:
    // Lists the set's area again: what the cache holds is linked to the
    // set, every other tile is pending, failed and handed out ones too.
    explicit TavResumeTileSetTask(quint64 setId)
        : TavMapTask(TaskResumeTileSet)
        , _setId(setId)
    {
    }

    quint64 setId() const { return _setId; }

private:
    const quint64 _setId;
};

class TavDeleteTileSetTask : public TavMapTask
{
    Q_OBJECT

public:
    explicit TavDeleteTileSetTask(quint64 setId)
        : TavMapTask(TaskDeleteTileSet)
        , _setId(setId)
    {
    }

    quint64 setId() const { return _setId; }

signals:
    void tileSetDeleted(quint64 setID);

private:
    const quint64 _setId;
};

class TavRenameTileSetTask : public TavMapTask
{
    Q_OBJECT

public:
    TavRenameTileSetTask(quint64 setId, const QString& newName)
        : TavMapTask(TaskRenameTileSet)
        , _setId(setId)
        , _newName(newName)
    {
    }

    quint64 setId() const { return _setId; }
    QString newName() const { return _newName; }

private:
    const quint64 _setId;
    const QString _newName;
};

class TavPruneCacheTask : public TavMapTask
{
    Q_OBJECT

public:
    explicit TavPruneCacheTask(quint64 amount)
        : TavMapTask(TaskPruneCache)
        , _amount(amount)
    {
    }

    quint64 amount() const { return _amount; }

signals:
    void pruned();

private:
    const quint64 _amount;
};

class TavResetTask : public TavMapTask
{
    Q_OBJECT

public:
    TavResetTask()
        : TavMapTask(TaskReset)
    {
    }

signals:
    void resetCompleted();
};

class TavExportTileTask : public TavMapTask
{
    Q_OBJECT

public:
    // What the export reads of one set, copied on the GUI thread that owns
    // the set objects: the worker never touches them.
    struct ExportedSet {
        quint64 id = 0;
        QString name;
        QString mapTypeStr;
        QString mapType;
        double topleftLat = 0.0;
        double topleftLon = 0.0;
        double bottomRightLat = 0.0;
        double bottomRightLon = 0.0;
        int minZoom = 0;
        int maxZoom = 0;
        quint32 totalTileCount = 0;
        quint32 uniqueTileCount = 0;
        bool defaultSet = false;
    };

    TavExportTileTask(const QVector<TavCachedTileSet*>& sets, const QString& path)
        : TavMapTask(TaskExport)
        , _sets(_copied(sets))
        , _path(path)
    {
    }

    const QVector<ExportedSet>& sets() const { return _sets; }
    QString path() const { return _path; }

signals:
    void actionCompleted();
    void actionProgress(int percentage);

private:
    static QVector<ExportedSet> _copied(const QVector<TavCachedTileSet*>& sets)
    {
        QVector<ExportedSet> copies;
        copies.reserve(sets.size());
        for (const TavCachedTileSet* set : sets) {
            copies.append({set->setID(), set->name(), set->mapTypeStr(), set->mapType(), set->topleftLat(),
                           set->topleftLon(), set->bottomRightLat(), set->bottomRightLon(), set->minZoom(),
                           set->maxZoom(), set->totalTileCount(), set->uniqueTileCount(), set->defaultSet()});
        }
        return copies;
    }

    const QVector<ExportedSet> _sets;
    const QString _path;
};

class TavImportTileTask : public TavMapTask
{
    Q_OBJECT

public:
    TavImportTileTask(const QString& path, bool replace)
        : TavMapTask(TaskImport)
        , _path(path)
        , _replace(replace)
    {
    }

    QString path() const { return _path; }
    bool replace() const { return _replace; }

signals:
    void actionCompleted();
    void actionProgress(int percentage);

private:
    const QString _path;
    const bool _replace;
};
