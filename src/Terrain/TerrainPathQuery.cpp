/*
 * Asks for the heights along one straight path through its own query object and repacks that
 * object's answer, success or failure, as one record for the receiver.
 */
#include "TerrainPathQuery.h"

TerrainPathQuery::TerrainPathQuery(bool autoDelete)
    : _autoDelete(autoDelete)
{
    qRegisterMetaType<PathHeightInfo_t>("TerrainPathQuery::PathHeightInfo_t");
    connect(&_terrainQuery, &TerrainQueryInterface::pathHeightsReceived, this, &TerrainPathQuery::_pathHeights);
}

void TerrainPathQuery::requestData(const QGeoCoordinate& fromCoord, const QGeoCoordinate& toCoord)
{
    _terrainQuery.requestPathHeights(fromCoord, toCoord);
}

void TerrainPathQuery::_pathHeights(bool success, double distanceBetween, double finalDistanceBetween,
                                    QList<double> heights)
{
    PathHeightInfo_t pathHeightInfo;
    pathHeightInfo.distanceBetween = distanceBetween;
    pathHeightInfo.finalDistanceBetween = finalDistanceBetween;
    pathHeightInfo.heights = heights;
    emit terrainDataReceived(success, pathHeightInfo);
    if (_autoDelete) {
        // deleteLater() rather than delete, because this slot runs inside a signal of the member
        // _terrainQuery.
        deleteLater();
    }
}
