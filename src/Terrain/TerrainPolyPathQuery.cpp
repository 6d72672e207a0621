/*
 * Collects the heights along a polyline by sending one path query along its segments in turn.
 * requestData asks for the first segment; each answer is stored and leads to the next request. The
 * last segment or a failure ends the run with a single signal.
 */
#include "TerrainPolyPathQuery.h"

TerrainPolyPathQuery::TerrainPolyPathQuery(bool autoDelete)
    : _autoDelete(autoDelete)
{
    qRegisterMetaType<QList<TerrainPathQuery::PathHeightInfo_t>>("QList<TerrainPathQuery::PathHeightInfo_t>");
    connect(&_pathQuery, &TerrainPathQuery::terrainDataReceived, this, &TerrainPolyPathQuery::_terrainDataReceived);
}

void TerrainPolyPathQuery::requestData(const QList<QGeoCoordinate>& polyPath)
{
    qCDebug(TerrainQueryLog) << "TerrainPolyPathQuery::requestData count" << polyPath.count();
    if (polyPath.count() < 2) {
        qCWarning(TerrainQueryLog) << "TerrainPolyPathQuery::requestData a polyline needs two vertices at least";
        _rgPathHeightInfo.clear();
        // Like every terrain answer, after the asking call has returned.
        QMetaObject::invokeMethod(this, [this] { _signalTerrainData(false); }, Qt::QueuedConnection);
        return;
    }
    _rgCoords = polyPath;
    _curIndex = 0;
    _pathQuery.requestData(_rgCoords[0], _rgCoords[1]);
}

void TerrainPolyPathQuery::_terrainDataReceived(bool success, TerrainPathQuery::PathHeightInfo_t pathHeightInfo)
{
    if (!success) {
        // Drops the segments already answered, so that a failure never carries a partial list.
        _rgPathHeightInfo.clear();
        _signalTerrainData(false);
        return;
    }
    _rgPathHeightInfo.append(pathHeightInfo);
    // Three vertices make two segments: after the first answer _curIndex is 1 and the second
    // segment is asked, after the second it is 2 and the run ends.
    if (++_curIndex >= _rgCoords.count() - 1) {
        qCDebug(TerrainQueryLog) << "TerrainPolyPathQuery::_terrainDataReceived complete";
        _signalTerrainData(true);
        return;
    }
    _pathQuery.requestData(_rgCoords[_curIndex], _rgCoords[_curIndex + 1]);
}

void TerrainPolyPathQuery::_signalTerrainData(bool success)
{
    emit terrainDataReceived(success, _rgPathHeightInfo);
    if (_autoDelete) {
        deleteLater();
    }
}
