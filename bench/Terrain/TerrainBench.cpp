#include "ElevationTestTiles.h"
#include "TavMapEngine.h"
#include "TerrainOfflineAirMapQuery.h"
#include "TerrainTile.h"
#include "TerrainTileManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

// Heights of tiles already in memory: 10 000 coordinates spread over a block
// of 10 x 10 tiles through the tile manager, and as baseline the same
// lookups straight on the same tiles. Manager time over baseline time is the
// cost of hashing and locking per coordinate. A 10 km path in the block is
// answered from memory too.
namespace {

constexpr int blockTiles = 10;
constexpr int westX = 18850;   // 8.50 E
constexpr int southY = 13700;  // 47.00 N
constexpr int coordinateCount = 10000;
constexpr double pathMetres = 10000.0;
constexpr qint64 loadTimeoutMs = 120000;
constexpr int databaseTimeoutMs = 10000;

struct Block {
    QList<QGeoCoordinate> coordinates;
    // The tile of each coordinate, for the baseline.
    QList<TerrainTile> tiles;
};

// The coordinates and their tiles, stored in the tile database and read into
// the manager's memory once for the whole run.
const Block& block()
{
    static const Block loaded = [] {
        Block result;
        // The tile database takes tiles once the engine's start-up has opened it.
        QEventLoop databaseOpen;
        QObject::connect(TavMapEngine::instance(), &TavMapEngine::updateTotals, &databaseOpen, &QEventLoop::quit);
        QTimer::singleShot(databaseTimeoutMs, &databaseOpen, &QEventLoop::quit);
        databaseOpen.exec();

        QHash<QPair<int, int>, TerrainTile> tiles;
        for (int x = westX; x < westX + blockTiles; ++x) {
            for (int y = southY; y < southY + blockTiles; ++y) {
                ElevationTestTiles::store(x, y);
                tiles.insert({x, y}, TerrainTile(TerrainTile::serializeFromAirMapJson(ElevationTestTiles::reply(x, y))));
            }
        }
        for (int i = 0; i < coordinateCount; ++i) {
            const int tile = i % (blockTiles * blockTiles);
            const int x = westX + tile % blockTiles;
            const int y = southY + tile / blockTiles;
            const int cell = (i * 37) % (ElevationTestTiles::gridSize * ElevationTestTiles::gridSize);
            result.coordinates.append(ElevationTestTiles::cellCentre(x, y, cell / ElevationTestTiles::gridSize,
                                                                     cell % ElevationTestTiles::gridSize));
            result.tiles.append(tiles.value({x, y}));
        }

        QList<double> heights;
        bool error = false;
        QElapsedTimer timer;
        timer.start();
        while (!TerrainTileManager::instance()->getAltitudesForCoordinates(result.coordinates, heights, error)) {
            if (timer.elapsed() > loadTimeoutMs) {
                std::fprintf(stderr, "elevation tiles did not reach memory\n");
                std::abort();
            }
            heights.clear();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        return result;
    }();
    return loaded;
}

void BM_TerrainTile_elevation(benchmark::State& state)
{
    const Block& coordinates = block();
    for (auto _ : state) {
        for (int i = 0; i < coordinateCount; ++i) {
            benchmark::DoNotOptimize(coordinates.tiles[i].elevation(coordinates.coordinates[i]));
        }
    }
    state.SetItemsProcessed(state.iterations() * coordinateCount);
}
BENCHMARK(BM_TerrainTile_elevation)->Unit(benchmark::kMicrosecond);

void BM_TerrainTileManager_getAltitudesForCoordinates(benchmark::State& state)
{
    const Block& coordinates = block();
    TerrainTileManager* const manager = TerrainTileManager::instance();
    QList<double> heights;
    heights.reserve(coordinateCount);
    bool error = false;
    for (auto _ : state) {
        heights.clear();
        if (!manager->getAltitudesForCoordinates(coordinates.coordinates, heights, error) || error) {
            state.SkipWithError("a tile left memory");
            break;
        }
        benchmark::DoNotOptimize(heights.constLast());
    }
    state.SetItemsProcessed(state.iterations() * coordinateCount);
}
BENCHMARK(BM_TerrainTileManager_getAltitudesForCoordinates)->Unit(benchmark::kMicrosecond);

void BM_TerrainTileManager_pathQuery(benchmark::State& state)
{
    block();
    const QGeoCoordinate from = ElevationTestTiles::cellCentre(westX, southY, 0, 0);
    const QGeoCoordinate to = from.atDistanceAndAzimuth(pathMetres, 10.0);
    TerrainOfflineAirMapQuery query;
    int answers = 0;
    int points = 0;
    QObject::connect(&query, &TerrainQueryInterface::pathHeightsReceived, &query,
                     [&answers, &points](bool success, double, double, const QList<double>& heights) {
                         answers += success ? 1 : 0;
                         points = heights.count();
                     });
    for (auto _ : state) {
        query.requestPathHeights(from, to);
        // The answer comes from the event loop, never inside the request.
        QCoreApplication::sendPostedEvents(&query, QEvent::MetaCall);
    }
    if (answers != state.iterations()) {
        state.SkipWithError("a path was not answered from memory");
    }
    state.counters["points"] = points;
}
BENCHMARK(BM_TerrainTileManager_pathQuery)->Unit(benchmark::kMicrosecond);

} // namespace
