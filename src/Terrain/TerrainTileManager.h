#pragma once

#include "QGeoTiledMapReplyTav.h"
#include "TerrainTile.h"

#include <QByteArray>
#include <QGeoCoordinate>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <optional>

class TerrainOfflineAirMapQuery;

// The process-wide keeper of elevation tiles. Answers heights at coordinates
// and along straight paths from the tiles in memory; a question that needs a
// missing tile waits until the tile has come from the tile database or the
// elevation service, one tile download at a time. Tiles stay in memory until
// the process ends. GUI thread; the tile hash has a lock of its own.
class TerrainTileManager : public QObject
{
    Q_OBJECT

public:
    static TerrainTileManager* instance();

    // Every answer comes from the event loop, never inside the call that
    // asked, and a query's answers come in the order it asked.

    // Answered through the query's coordinateHeightsReceived; an empty list
    // never.
    void addCoordinateQuery(TerrainOfflineAirMapQuery* query, const QList<QGeoCoordinate>& coordinates);
    // Answered through the query's pathHeightsReceived.
    void addPathQuery(TerrainOfflineAirMapQuery* query, const QGeoCoordinate& startPoint,
                      const QGeoCoordinate& endPoint);
    // The tiles hold no carpets: answered through the query's
    // carpetHeightsReceived with failure.
    void addCarpetQuery(TerrainOfflineAirMapQuery* query);

    // True when every coordinate's tile is in memory: altitudes then holds
    // one height per coordinate and error tells whether one of them is NaN.
    // False when a tile is missing: altitudes is partial, and the missing
    // tile is being fetched unless another download is running.
    bool getAltitudesForCoordinates(const QList<QGeoCoordinate>& coordinates, QList<double>& altitudes, bool& error);

    // The path as points no more than 30 m apart, its start and end
    // included, with the spacing of the first two and of the last two.
    static QList<QGeoCoordinate> pathQueryToCoords(const QGeoCoordinate& fromCoord, const QGeoCoordinate& toCoord,
                                                   double& distanceBetween, double& finalDistanceBetween);

    // The tile database key of the elevation tile that holds the coordinate.
    static QString _getTileHash(const QGeoCoordinate& coordinate);

    // How long each tile download may take; tests shorten it.
    int tileTimeoutMs = QGeoTiledMapReplyTav::defaultNetworkTimeoutMs;

    static constexpr double maxPathSampleSpacingMetres = 30.0;

private slots:
    void _terrainDone(QByteArray responseBytes, QNetworkReply::NetworkError error);

private:
    enum class QueryType { Coordinate, Path, Carpet };
    enum class State { Idle, Downloading };

    struct QueuedRequestInfo_t {
        // Guarded: a query destroyed while its request waits is not answered.
        QPointer<TerrainOfflineAirMapQuery> query;
        QueryType queryType = QueryType::Coordinate;
        double distanceBetween = 0;
        double finalDistanceBetween = 0;
        QList<QGeoCoordinate> coordinates;
        // Its failure is known and waits only for an earlier question of its
        // query: its tile is not asked for again.
        bool failed = false;
    };

    TerrainTileManager();

    struct Answer_t {
        QueuedRequestInfo_t request;
        bool success = false;
        QList<double> heights;
    };

    // The answer when the request's tiles are in memory; context names the
    // caller in the log.
    std::optional<Answer_t> _answerFromMemory(const QueuedRequestInfo_t& request, const char* context);
    void _answer(const Answer_t& answer);
    void _answerOrQueue(const QueuedRequestInfo_t& request, const char* context);
    bool _isWaiting(const TerrainOfflineAirMapQuery* query) const;
    void _startDownload(const QGeoCoordinate& coordinate);
    void _failRequestsInTile(const QString& tileHash);
    void _retryQueue();
    // Gives the answers found for the waiting requests, and those known to
    // fail, and queues the others again; answers[i] belongs to waiting[i].
    void _answerInOrder(const QList<QueuedRequestInfo_t>& waiting, const QVector<std::optional<Answer_t>>& answers);
    void _tileFailed();

    QList<QueuedRequestInfo_t> _requestQueue;
    State _state = State::Idle;
    QNetworkAccessManager _networkManager;

    // Guarded by _tilesMutex.
    QMutex _tilesMutex;
    QHash<QString, TerrainTile> _tiles;
};
