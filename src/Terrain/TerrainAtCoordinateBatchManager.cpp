/*
 * Collects height questions in a queue, sends several as one coordinate list and cuts the returned
 * list back into one answer per question. addQuery starts the timer, _sendNextBatch moves
 * questions from _requestQueue to _sentRequests, and _coordinateHeights hands each query its
 * slice. The heights carry no mark of whose they are, so _sentRequests must keep the order and the
 * coordinate counts of the batch. _state allows one batch at a time.
 */
#include "TerrainAtCoordinateBatchManager.h"

#include "TerrainAtCoordinateQuery.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace {

TerrainAtCoordinateBatchManager* theBatchManager = nullptr;

void deleteBatchManager()
{
    delete theBatchManager;
    theBatchManager = nullptr;
}

} // namespace

TerrainAtCoordinateBatchManager* TerrainAtCoordinateBatchManager::instance()
{
    static std::once_flag created;
    std::call_once(created, [] {
        theBatchManager = new TerrainAtCoordinateBatchManager();
        // Gone with the application, whose thread runs the batch timer.
        qAddPostRoutine(deleteBatchManager);
    });
    // Null once the post routine has run, since the once flag lets no second manager be made.
    return theBatchManager;
}

TerrainAtCoordinateBatchManager::TerrainAtCoordinateBatchManager()
{
    _batchTimer.setSingleShot(true);
    connect(&_batchTimer, &QTimer::timeout, this, &TerrainAtCoordinateBatchManager::_sendNextBatch);
    connect(&_terrainQuery, &TerrainQueryInterface::coordinateHeightsReceived, this,
            &TerrainAtCoordinateBatchManager::_coordinateHeights);
}

TerrainAtCoordinateBatchManager::~TerrainAtCoordinateBatchManager()
{
    // At exit no answer comes any more: queries that would have deleted
    // themselves after it go now, unanswered.
    QSet<TerrainAtCoordinateQuery*> waiting;
    // Gathered in a set, so that a query found in more than one entry is still deleted only once.
    for (const QueuedRequestInfo_t& request : qAsConst(_requestQueue)) {
        waiting.insert(request.terrainAtCoordinateQuery);
    }
    for (const SentRequestInfo_t& sentRequest : qAsConst(_sentRequests)) {
        if (!sentRequest.queryObjectDestroyed) {
            waiting.insert(sentRequest.terrainAtCoordinateQuery);
        }
    }
    for (TerrainAtCoordinateQuery* query : qAsConst(waiting)) {
        // Deleting the query emits destroyed, which would otherwise call back into this manager
        // during its own tear-down.
        disconnect(query, &QObject::destroyed, this, &TerrainAtCoordinateBatchManager::_queryObjectDestroyed);
        if (query->_autoDelete) {
            delete query;
        }
    }
}

void TerrainAtCoordinateBatchManager::addQuery(TerrainAtCoordinateQuery* terrainAtCoordinateQuery,
                                               const QList<QGeoCoordinate>& coordinates)
{
    if (coordinates.isEmpty()) {
        return;
    }
    connect(terrainAtCoordinateQuery, &QObject::destroyed, this,
            &TerrainAtCoordinateBatchManager::_queryObjectDestroyed);
    qCDebug(TerrainQueryLog) << "TerrainAtCoordinateBatchManager::addQuery count" << coordinates.count()
                             << _stateToString(_state);
    _requestQueue.append({terrainAtCoordinateQuery, coordinates});
    // A running timer is left alone: the batch goes out one period after
    // the question that found the timer idle.
    if (!_batchTimer.isActive()) {
        _startBatchTimer();
    }
}

void TerrainAtCoordinateBatchManager::_startBatchTimer()
{
    _batchTimer.start(batchTimeoutMs);
}

void TerrainAtCoordinateBatchManager::_sendNextBatch()
{
    if (_state != State::Idle) {
        qCDebug(TerrainQueryLog)
            << "TerrainAtCoordinateBatchManager::_sendNextBatch waiting for current batch, restarting timer";
        _startBatchTimer();
        return;
    }
    // The queries that started the timer may all have been destroyed since.
    if (_requestQueue.isEmpty()) {
        return;
    }

    _sentRequests.clear();
    QList<QGeoCoordinate> batch;
    int questionCount = 0;
    for (const QueuedRequestInfo_t& request : qAsConst(_requestQueue)) {
        _sentRequests.append({request.terrainAtCoordinateQuery, false, request.coordinates.count()});
        batch += request.coordinates;
        ++questionCount;
        // Questions of 30, 15 and 10 coordinates bring the batch to 30, 45 and 55, so it closes
        // after the third; at exactly 50 it would still take another. A first question of 200 goes
        // out alone and whole.
        if (batch.count() > batchCoordinateCount) {
            break;
        }
    }
    _requestQueue.erase(_requestQueue.begin(), _requestQueue.begin() + questionCount);

    qCDebug(TerrainQueryLog) << "TerrainAtCoordinateBatchManager::_sendNextBatch requesting next batch"
                             << "questions:coordinates" << questionCount << batch.count();
    // Set before the request: if the answer came from within the call, setting it afterwards would
    // overwrite Idle and hold back every later batch.
    _state = State::Downloading;
    _terrainQuery.requestCoordinateHeights(batch);
}

// QObject's destructor emits destroyed when the derived part is already gone, so the pointer may
// be compared but not used as a query.
void TerrainAtCoordinateBatchManager::_queryObjectDestroyed(QObject* elevationProvider)
{
    qCDebug(TerrainQueryLog) << "TerrainAtCoordinateBatchManager::_queryObjectDestroyed" << elevationProvider;
    const auto isDestroyedQuery = [elevationProvider](const QueuedRequestInfo_t& request) {
        return static_cast<QObject*>(request.terrainAtCoordinateQuery) == elevationProvider;
    };
    _requestQueue.erase(std::remove_if(_requestQueue.begin(), _requestQueue.end(), isDestroyedQuery),
                        _requestQueue.end());
    // A sent question keeps its entry, because its coordinate count is still needed to find the
    // heights of those after it.
    for (SentRequestInfo_t& sentRequest : _sentRequests) {
        if (static_cast<QObject*>(sentRequest.terrainAtCoordinateQuery) == elevationProvider) {
            sentRequest.queryObjectDestroyed = true;
        }
    }
}

void TerrainAtCoordinateBatchManager::_coordinateHeights(bool success, QList<double> heights)
{
    _state = State::Idle;
    qCDebug(TerrainQueryLog) << "TerrainAtCoordinateBatchManager::_coordinateHeights success:count" << success
                             << heights.count();

    // By index: an answered query's handler may destroy a query further on,
    // which marks that entry.
    int heightIndex = 0;
    for (int i = 0; i < _sentRequests.count(); ++i) {
        // Copied only when its turn comes, so that it shows a mark set by an earlier query's
        // handler.
        const SentRequestInfo_t sentRequest = _sentRequests[i];
        if (!sentRequest.queryObjectDestroyed) {
            _answer(sentRequest, success, success ? heights.mid(heightIndex, sentRequest.cCoord) : QList<double>());
        }
        // Moves on for destroyed queries too: with counts of 3, 2 and 4 and the second query gone,
        // the third still reads from index 5.
        heightIndex += sentRequest.cCoord;
    }
    _sentRequests.clear();

    // Also after a failed batch: the questions behind it must not wait for
    // a newcomer to start the timer.
    if (!_requestQueue.isEmpty()) {
        // If a handler above queued a new question, the timer may be running already; this starts
        // its period afresh.
        _startBatchTimer();
    }
}

void TerrainAtCoordinateBatchManager::_answer(const SentRequestInfo_t& sentRequest, bool success,
                                              const QList<double>& heights)
{
    // The watch ends before the answer goes out, because a handler may ask again at once through
    // the same query. Disconnecting afterwards would also remove the watch that addQuery has just
    // made for the new question.
    disconnect(sentRequest.terrainAtCoordinateQuery, &QObject::destroyed, this,
               &TerrainAtCoordinateBatchManager::_queryObjectDestroyed);
    sentRequest.terrainAtCoordinateQuery->_signalTerrainData(success, heights);
}

QString TerrainAtCoordinateBatchManager::_stateToString(State state)
{
    switch (state) {
    case State::Idle:
        return QStringLiteral("Idle");
    case State::Downloading:
        return QStringLiteral("Downloading");
    }
    return QStringLiteral("State unknown");
}
