#pragma once

#include "TavCacheWorker.h"
#include "TempHome.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSignalSpy>
#include <QString>
#include <QtGlobal>

#include <memory>

class TavCachedTileSet;
class TavMapEngine;
class TavMapTask;

// A map engine over a fresh tile database under its own HOME, with the
// worker's idle wait shortened and its reachability test kept local.
class TileCacheFixture
{
public:
    static constexpr const char* mapType = "Bing Satellite";

    // The settings are written before the engine (and its URL factory) exists.
    explicit TileCacheFixture(const QMap<QString, QVariant>& settings = {});
    ~TileCacheFixture();

    QString databasePath() const;

    // Ends the engine; start() makes a new one over the same HOME, as the
    // next run of the program would.
    void stop();
    // True once the new engine's database is open.
    bool start();

    // Queues the task and returns once it ran and all its signals arrived.
    bool run(TavMapTask* task);
    void save(int x, int y, int zoom, const QByteArray& image, quint64 set = UINT64_MAX);
    // A scalar read on a connection of the test's own.
    qint64 scalar(const QString& sql);
    // The stored set, or null with the task's error text.
    TavCachedTileSet* createSet(const QString& name, double left, double top, double right, double bottom,
                                int minZoom, int maxZoom, QString* error = nullptr,
                                const QString& type = QLatin1String(mapType));
    QList<TavCachedTileSet*> fetchSets();
    // The hash and server path of every tile of an area.
    QList<QPair<QString, QByteArray>> tilePaths(const QString& type, int zoom, double left, double top, double right,
                                                double bottom) const;
    // Waits until the worker thread has ended after its idle wait.
    bool waitIdle() const;

    TempHome home;
    // Given to the worker of every engine start() makes.
    quint64 relistTileLimit = TavCacheWorker::defaultRelistTileLimit;
    TavMapEngine* engine = nullptr;
    // The reports of the reachability test, the one at init included.
    std::unique_ptr<QSignalSpy> internet;
    // What the engine told the user about its cache.
    std::unique_ptr<QSignalSpy> cacheFailed;
    bool ready = false;

private:
    QString _cachePath;
};
