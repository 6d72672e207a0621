#pragma once

#include "TerrainOfflineAirMapQuery.h"

#include <QGeoCoordinate>
#include <QList>
#include <QObject>
#include <QTimer>

class TerrainAtCoordinateQuery;

// Gathers the coordinate questions of many queries for a short while and
// sends them to the terrain tile manager in batches of whole questions,
// about 50 coordinates each, one batch at a time. Process-wide; GUI thread.
class TerrainAtCoordinateBatchManager : public QObject
{
    Q_OBJECT

public:
    static TerrainAtCoordinateBatchManager* instance();
    // Deletes the waiting queries that were to delete themselves.
    ~TerrainAtCoordinateBatchManager() override;

    // Queues the question; the query is answered once, through its
    // terrainDataReceived, unless it is destroyed first.
    void addQuery(TerrainAtCoordinateQuery* terrainAtCoordinateQuery, const QList<QGeoCoordinate>& coordinates);

    // How long questions are gathered before a batch goes out; tests
    // shorten it.
    int batchTimeoutMs = defaultBatchTimeoutMs;
    static constexpr int defaultBatchTimeoutMs = 500;
    // A batch closes with the question that brings it above this many
    // coordinates; questions are never split.
    static constexpr int batchCoordinateCount = 50;

private slots:
    void _sendNextBatch();
    void _queryObjectDestroyed(QObject* elevationProvider);
    void _coordinateHeights(bool success, QList<double> heights);

private:
    enum class State { Idle, Downloading };

    struct QueuedRequestInfo_t {
        TerrainAtCoordinateQuery* terrainAtCoordinateQuery;
        QList<QGeoCoordinate> coordinates;
    };

    struct SentRequestInfo_t {
        TerrainAtCoordinateQuery* terrainAtCoordinateQuery;
        bool queryObjectDestroyed;
        int cCoord;
    };

    TerrainAtCoordinateBatchManager();

    void _startBatchTimer();
    void _answer(const SentRequestInfo_t& sentRequest, bool success, const QList<double>& heights);
    static QString _stateToString(State state);

    QList<QueuedRequestInfo_t> _requestQueue;
    QList<SentRequestInfo_t> _sentRequests;
    State _state = State::Idle;
    QTimer _batchTimer;
    TerrainOfflineAirMapQuery _terrainQuery;
};
