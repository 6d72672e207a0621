#pragma once

#include "TerrainPathQuery.h"

#include <QGeoCoordinate>
#include <QList>
#include <QObject>

// The terrain heights along a polyline, asked segment after segment and
// answered once, with one record per segment, through terrainDataReceived.
// One object serves one polyline. GUI thread.
class TerrainPolyPathQuery : public QObject
{
    Q_OBJECT

public:
    // With autoDelete the query deletes itself, from the event loop, after
    // its answer.
    explicit TerrainPolyPathQuery(bool autoDelete);

    // A polyline of fewer than two vertices fails without asking.
    void requestData(const QList<QGeoCoordinate>& polyPath);

signals:
    // Empty on failure; on success each segment's heights run from its first
    // vertex to its second.
    void terrainDataReceived(bool success, QList<TerrainPathQuery::PathHeightInfo_t> rgPathHeightInfo);

private slots:
    void _terrainDataReceived(bool success, TerrainPathQuery::PathHeightInfo_t pathHeightInfo);

private:
    void _signalTerrainData(bool success);

    const bool _autoDelete;
    int _curIndex = 0;
    QList<QGeoCoordinate> _rgCoords;
    QList<TerrainPathQuery::PathHeightInfo_t> _rgPathHeightInfo;
    TerrainPathQuery _pathQuery{false};
};
