/*
 * Answers terrain height questions from elevation tiles held in memory and fetches the tiles that
 * are missing. A question is turned into coordinates and looked up; if a tile is missing, the
 * lookup starts its download and the question joins _requestQueue. When _terrainDone brings the
 * tile, the queue is looked up again, which answers questions or starts the next download. _state
 * keeps downloads to one at a time, so a path over several missing tiles goes through this round
 * more than once. A coordinate or path question is held back behind an earlier waiting one of the
 * same query.
 */
#include "TerrainTileManager.h"

#include "MapProvider.h"
#include "Tav.h"
#include "TavMapEngine.h"
#include "TerrainOfflineAirMapQuery.h"
#include "UrlFactory.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace {

const QString elevationType = QStringLiteral("Copernicus Elevation");
// The elevation grid is the same at every zoom level; tiles are kept under 1.
constexpr int elevationZoom = 1;

// Created once by instance() and null again after deleteManager; the once flag does not create a
// second one.
TerrainTileManager* theManager = nullptr;

void deleteManager()
{
    delete theManager;
    theManager = nullptr;
}

MapProvider* elevationProvider()
{
    return TavMapEngine::instance()->urlFactory()->provider(elevationType);
}

} // namespace

TerrainTileManager* TerrainTileManager::instance()
{
    static std::once_flag created;
    std::call_once(created, [] {
        theManager = new TerrainTileManager();
        // Gone with the application, while the network layer still works.
        qAddPostRoutine(deleteManager);
    });
    return theManager;
}

TerrainTileManager::TerrainTileManager() = default;

void TerrainTileManager::addCoordinateQuery(TerrainOfflineAirMapQuery* query,
                                            const QList<QGeoCoordinate>& coordinates)
{
    // Without this check an empty list would count as found in memory and be answered with success
    // and no heights.
    if (coordinates.isEmpty()) {
        return;
    }
    _answerOrQueue({query, QueryType::Coordinate, 0, 0, coordinates}, "addCoordinateQuery");
}

void TerrainTileManager::addPathQuery(TerrainOfflineAirMapQuery* query, const QGeoCoordinate& startPoint,
                                      const QGeoCoordinate& endPoint)
{
    QueuedRequestInfo_t request{query, QueryType::Path, 0, 0, {}};
    // Fills in the request's two distances as well, which is why a failed path answer still
    // carries them.
    request.coordinates =
        pathQueryToCoords(startPoint, endPoint, request.distanceBetween, request.finalDistanceBetween);
    _answerOrQueue(request, "addPathQuery");
}

void TerrainTileManager::addCarpetQuery(TerrainOfflineAirMapQuery* query)
{
    qWarning() << "Carpet queries are currently not supported from offline air map data";
    _answer({{query, QueryType::Carpet, 0, 0, {}}, false, {}});
}

void TerrainTileManager::_answerOrQueue(const QueuedRequestInfo_t& request, const char* context)
{
    // An answer from memory must not overtake an earlier question of the
    // same query that waits for a tile.
    if (!_isWaiting(request.query)) {
        if (const std::optional<Answer_t> answer = _answerFromMemory(request, context)) {
            _answer(*answer);
            return;
        }
    }
    // Behind an earlier question no lookup was made, so no download was started for this one;
    // _retryQueue looks it up later. A request is queued only while a download is running, whose
    // end brings the retry.
    _requestQueue.append(request);
}

bool TerrainTileManager::_isWaiting(const TerrainOfflineAirMapQuery* query) const
{
    return std::any_of(_requestQueue.cbegin(), _requestQueue.cend(),
                       [query](const QueuedRequestInfo_t& request) { return request.query == query; });
}

std::optional<TerrainTileManager::Answer_t> TerrainTileManager::_answerFromMemory(const QueuedRequestInfo_t& request,
                                                                                 const char* context)
{
    QList<double> heights;
    bool error = false;
    // On false a download has been started or was already running, so the caller only has to queue
    // the request. The heights found so far are dropped and looked up again on the retry.
    if (!getAltitudesForCoordinates(request.coordinates, heights, error)) {
        return std::nullopt;
    }
    if (error) {
        qCWarning(TerrainQueryLog) << context << ": signalling failure due to internal error";
        return Answer_t{request, false, {}};
    }
    qCDebug(TerrainQueryLog) << context << ": All altitudes taken from cached data";
    return Answer_t{request, heights.count() == request.coordinates.count(), heights};
}

void TerrainTileManager::_answer(const Answer_t& answer)
{
    TerrainOfflineAirMapQuery* const query = answer.request.query;
    if (!query) {
        return;
    }
    // Always from the event loop: an asker that asks again from its handler,
    // segment after segment, would otherwise nest one call per answer. The
    // query is the context, so an answer to a query deleted meanwhile is
    // dropped; posted events keep their order, and so do the answers.
    QMetaObject::invokeMethod(
        query,
        [query, answer] {
            const QueuedRequestInfo_t& request = answer.request;
            switch (request.queryType) {
            case QueryType::Coordinate:
                emit query->coordinateHeightsReceived(answer.success, answer.heights);
                break;
            case QueryType::Path:
                emit query->pathHeightsReceived(answer.success, request.distanceBetween,
                                                request.finalDistanceBetween, answer.heights);
                break;
            case QueryType::Carpet:
                emit query->carpetHeightsReceived(false, Tav::notANumber, Tav::notANumber, {});
                break;
            }
        },
        Qt::QueuedConnection);
}

// Goes through the coordinates in order and stops at the first missing tile, so one call starts
// one download at most. A path over three missing tiles thus needs three rounds. An invalid
// coordinate or a NaN height does not stop it: error is set, NaN takes its place in altitudes and
// the rest is still looked up. altitudes is appended to and not cleared, so it must come in empty.
bool TerrainTileManager::getAltitudesForCoordinates(const QList<QGeoCoordinate>& coordinates,
                                                    QList<double>& altitudes, bool& error)
{
    error = false;
    for (const QGeoCoordinate& coordinate : coordinates) {
        // Outside the world there is no tile, and no tile number to compute.
        if (!coordinate.isValid()) {
            qCWarning(TerrainQueryLog) << "TerrainTileManager::getAltitudesForCoordinates invalid coordinate"
                                       << coordinate;
            error = true;
            altitudes.append(std::nan(""));
            continue;
        }
        const QString tileHash = _getTileHash(coordinate);
        {
            QMutexLocker lock(&_tilesMutex);
            const auto tile = _tiles.constFind(tileHash);
            if (tile != _tiles.constEnd()) {
                const double elevation = tile->elevation(coordinate);
                if (std::isnan(elevation)) {
                    error = true;
                    qCWarning(TerrainQueryLog)
                        << "TerrainTileManager::getAltitudesForCoordinates Internal Error: missing elevation in "
                           "tile cache";
                }
                altitudes.append(elevation);
                continue;
            }
        }
        // With another download running, the missing tile is not noted anywhere; the retry after
        // that download comes upon it again.
        if (_state != State::Downloading) {
            _startDownload(coordinate);
        }
        return false;
    }
    return true;
}

// x comes from the longitude and y from the latitude. They travel in the tile spec, from which
// _terrainDone rebuilds the key that _getTileHash computes for the coordinate.
void TerrainTileManager::_startDownload(const QGeoCoordinate& coordinate)
{
    const MapProvider* const provider = elevationProvider();
    const int x = provider->lonToTileX(coordinate.longitude(), elevationZoom);
    const int y = provider->latToTileY(coordinate.latitude(), elevationZoom);
    const QNetworkRequest request =
        TavMapEngine::instance()->urlFactory()->getTileURL(elevationType, x, y, elevationZoom, &_networkManager);
    const QGeoTileSpec spec(QStringLiteral("Tavrion"), UrlFactory::mapIdFromType(elevationType), elevationZoom, x, y, -1);
    // The reply looks in the tile database first; its answer comes through
    // the event loop. A child, so that a download still running at exit goes
    // with the manager.
    auto* reply = new QGeoTiledMapReplyTav(&_networkManager, request, spec, this);
    reply->networkTimeoutMs = tileTimeoutMs;
    connect(reply, &QGeoTiledMapReplyTav::terrainDone, this, &TerrainTileManager::_terrainDone);
    _state = State::Downloading;
}

// Divides the path into equal steps of latitude and longitude, their number taken from its length.
// For 100 m, 100 / 30 rounds up to 4 steps, which gives 5 points about 25 m apart; for 30 m it is
// 1 step and the points are the two ends.
QList<QGeoCoordinate> TerrainTileManager::pathQueryToCoords(const QGeoCoordinate& fromCoord,
                                                            const QGeoCoordinate& toCoord, double& distanceBetween,
                                                            double& finalDistanceBetween)
{
    QList<QGeoCoordinate> coordinates;
    const double distance = fromCoord.distanceTo(toCoord);
    const int steps = static_cast<int>(std::ceil(distance / maxPathSampleSpacingMetres));
    // A zero distance gives no steps: two points are still returned, and the division by steps
    // below is avoided.
    if (steps == 0) {
        coordinates = {fromCoord, toCoord};
        distanceBetween = finalDistanceBetween = distance;
    } else {
        const double latitudeSpan = toCoord.latitude() - fromCoord.latitude();
        const double longitudeSpan = toCoord.longitude() - fromCoord.longitude();
        for (int i = 0; i <= steps; ++i) {
            coordinates.append(QGeoCoordinate(fromCoord.latitude() + (i * latitudeSpan) / steps,
                                              fromCoord.longitude() + (i * longitudeSpan) / steps));
        }
        // The computed last point may differ from the end by rounding; this makes it exact.
        coordinates.last() = toCoord;
        // Equal steps in degrees are not quite equal in metres, since a degree of longitude
        // shrinks towards the poles, so the first and last spacing are measured separately.
        distanceBetween = coordinates[0].distanceTo(coordinates[1]);
        finalDistanceBetween = coordinates[steps - 1].distanceTo(coordinates[steps]);
    }
    qCDebug(TerrainQueryLog)
        << "TerrainTileManager::pathQueryToCoords fromCoord:toCoord:distanceBetween:finalDisanceBetween:coordCount"
        << fromCoord << toCoord << distanceBetween << finalDistanceBetween << coordinates.count();
    return coordinates;
}

QString TerrainTileManager::_getTileHash(const QGeoCoordinate& coordinate)
{
    const MapProvider* const provider = elevationProvider();
    const QString tileHash =
        UrlFactory::tileHash(elevationType, provider->lonToTileX(coordinate.longitude(), elevationZoom),
                             provider->latToTileY(coordinate.latitude(), elevationZoom), elevationZoom);
    qCDebug(TerrainQueryVerboseLog) << "Computing unique tile hash for " << coordinate << tileHash;
    return tileHash;
}

void TerrainTileManager::_terrainDone(QByteArray responseBytes, QNetworkReply::NetworkError error)
{
    // Idle before anything else: the retry below starts the next download only in this state.
    _state = State::Idle;
    auto* const reply = qobject_cast<QGeoTiledMapReplyTav*>(sender());
    if (!reply) {
        qCWarning(TerrainQueryLog) << "Elevation tile fetched but invalid reply data type.";
        return;
    }
    reply->deleteLater();
    const QGeoTileSpec spec = reply->tileSpec();
    const QString tileHash = UrlFactory::tileHash(elevationType, spec.x(), spec.y(), spec.zoom());

    if (error != QNetworkReply::NoError) {
        qCWarning(TerrainQueryLog) << "Elevation tile fetching returned error (" << error << ")";
        _tileFailed();
        return;
    }
    if (responseBytes.isEmpty()) {
        qCWarning(TerrainQueryLog) << "Error in fetching elevation tile. Empty response.";
        _tileFailed();
        return;
    }

    qCDebug(TerrainQueryLog) << "Received some bytes of terrain data: " << responseBytes.size();
    const TerrainTile tile(responseBytes);
    if (tile.isValid()) {
        QMutexLocker lock(&_tilesMutex);
        if (!_tiles.contains(tileHash)) {
            _tiles.insert(tileHash, tile);
        }
    } else {
        // Asking again would bring the same bytes back, from the tile
        // database, on every retry.
        qCWarning(TerrainQueryLog) << "Received invalid tile";
        _failRequestsInTile(tileHash);
    }
    _retryQueue();
}

// Finds a failure for each waiting request with a coordinate in the given tile and leaves the
// others without an answer, which queues them again. An invalid coordinate has no tile number and
// is passed over here; the lookup reports it.
void TerrainTileManager::_failRequestsInTile(const QString& tileHash)
{
    const QList<QueuedRequestInfo_t> waiting = std::exchange(_requestQueue, {});
    QVector<std::optional<Answer_t>> answers(waiting.count());
    for (int i = 0; i < waiting.count(); ++i) {
        const QueuedRequestInfo_t& request = waiting[i];
        const bool needsTile =
            std::any_of(request.coordinates.cbegin(), request.coordinates.cend(), [&](const QGeoCoordinate& coordinate) {
                return coordinate.isValid() && _getTileHash(coordinate) == tileHash;
            });
        if (needsTile) {
            answers[i] = Answer_t{request, false, {}};
        }
    }
    _answerInOrder(waiting, answers);
}

void TerrainTileManager::_retryQueue()
{
    // The queue is taken out whole because _answerInOrder fills it again.
    const QList<QueuedRequestInfo_t> waiting = std::exchange(_requestQueue, {});
    // Looked up newest first: that decides which missing tile comes next.
    QVector<std::optional<Answer_t>> answers(waiting.count());
    // The first lookup that misses a tile starts its download, and later misses find one running.
    // With requests 0, 1 and 2 each missing a tile, the one for request 2 is fetched next.
    for (int i = waiting.count() - 1; i >= 0; --i) {
        const QueuedRequestInfo_t& request = waiting[i];
        // A request of a destroyed query, or one known to fail, must not start a download.
        if (request.query && !request.failed) {
            const char* const context = request.queryType == QueryType::Coordinate ? "_terrainDone(coordinateQuery)"
                                                                                     : "_terrainDone(pathQuery)";
            answers[i] = _answerFromMemory(request, context);
        }
    }
    _answerInOrder(waiting, answers);
}

// Both callers empty _requestQueue first, so what is appended here keeps its order. If a query's
// request 0 still waits and its request 1 has an answer, request 1 is queued again behind it: a
// success is looked up anew on the next retry, a failure is kept in the failed flag. Requests of
// other queries can be answered meanwhile, and those of destroyed queries drop out here.
void TerrainTileManager::_answerInOrder(const QList<QueuedRequestInfo_t>& waiting,
                                        const QVector<std::optional<Answer_t>>& answers)
{
    // Answered oldest first; behind a question that still waits, the later
    // questions of its query wait too, so that none overtakes it.
    QSet<const TerrainOfflineAirMapQuery*> heldBack;
    for (int i = 0; i < waiting.count(); ++i) {
        const QueuedRequestInfo_t& request = waiting[i];
        if (!request.query) {
            continue;
        }
        const std::optional<Answer_t> answer = request.failed ? Answer_t{request, false, {}} : answers[i];
        if (answer && !heldBack.contains(request.query)) {
            _answer(*answer);
        } else {
            heldBack.insert(request.query);
            _requestQueue.append(request);
            _requestQueue.last().failed = answer && !answer->success;
        }
    }
}

// Fails all waiting requests, also those that need another tile, and leaves the queue empty. No
// retry follows, so the next download starts with the next question.
void TerrainTileManager::_tileFailed()
{
    const QList<QueuedRequestInfo_t> failed = std::exchange(_requestQueue, {});
    for (const QueuedRequestInfo_t& request : failed) {
        _answer({request, false, {}});
    }
}
