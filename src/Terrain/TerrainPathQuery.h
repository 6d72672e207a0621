#pragma once

#include "TerrainOfflineAirMapQuery.h"

#include <QGeoCoordinate>
#include <QList>
#include <QMetaType>
#include <QObject>

// The terrain heights sampled along a straight path, answered once through
// terrainDataReceived. GUI thread.
class TerrainPathQuery : public QObject
{
    Q_OBJECT

public:
    struct PathHeightInfo_t {
        // Metres between the first two samples.
        double distanceBetween = 0;
        // Metres between the last two samples.
        double finalDistanceBetween = 0;
        // From the path's start to its end, no more than 30 m apart.
        QList<double> heights;
    };

    // With autoDelete the query deletes itself, from the event loop, after
    // its answer.
    explicit TerrainPathQuery(bool autoDelete);

    void requestData(const QGeoCoordinate& fromCoord, const QGeoCoordinate& toCoord);

signals:
    // On failure the heights are empty; the distances are always those of
    // the sampled path.
    void terrainDataReceived(bool success, TerrainPathQuery::PathHeightInfo_t pathHeightInfo);

private slots:
    void _pathHeights(bool success, double distanceBetween, double finalDistanceBetween, QList<double> heights);

private:
    const bool _autoDelete;
    TerrainOfflineAirMapQuery _terrainQuery;
};

Q_DECLARE_METATYPE(TerrainPathQuery::PathHeightInfo_t)
