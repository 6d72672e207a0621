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

    // Answered through the query's coordinateHeightsReceived, now or later;
    // an empty list never.
    void addCoordinateQuery(TerrainOfflineAirMapQuery* query, const QList<QGeoCoordinate>& coordinates);
    // Answered through the query's pathHeightsReceived, now or later.
    void addPathQuery(TerrainOfflineAirMapQuery* query, const QGeoCoordinate& startPoint,
                      const QGeoCoordinate& endPoint);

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
    enum class QueryType { Coordinate, Path };
    enum class State { Idle, Downloading };

    struct QueuedRequestInfo_t {
        // Guarded: a query destroyed while its request waits is not answered.
        QPointer<TerrainOfflineAirMapQuery> query;
        QueryType queryType = QueryType::Coordinate;
        double distanceBetween = 0;
        double finalDistanceBetween = 0;
        QList<QGeoCoordinate> coordinates;
    };

    TerrainTileManager();

    // Answers the request when its tiles are in memory; context names the
    // caller in the log.
    bool _answerFromMemory(const QueuedRequestInfo_t& request, const char* context);
    void _answer(const QueuedRequestInfo_t& request, bool success, const QList<double>& heights);
    void _answerOrQueue(const QueuedRequestInfo_t& request, const char* context);
    void _startDownload(const QGeoCoordinate& coordinate);
    void _failRequestsInTile(const QString& tileHash);
    void _retryQueue();
    void _tileFailed();

    QList<QueuedRequestInfo_t> _requestQueue;
    State _state = State::Idle;
    QNetworkAccessManager _networkManager;

    // Guarded by _tilesMutex.
    QMutex _tilesMutex;
    QHash<QString, TerrainTile> _tiles;
};
