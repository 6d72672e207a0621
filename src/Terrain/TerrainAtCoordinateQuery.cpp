#include "TerrainAtCoordinateQuery.h"

#include "TerrainAtCoordinateBatchManager.h"

TerrainAtCoordinateQuery::TerrainAtCoordinateQuery(bool autoDelete)
    : _autoDelete(autoDelete)
{
}

void TerrainAtCoordinateQuery::requestData(const QList<QGeoCoordinate>& coordinates)
{
    if (coordinates.isEmpty()) {
        return;
    }
    // The batch manager stops watching a query once it answered it: a
    // second question could outlive the query unnoticed.
    if (_waitingForAnswer) {
        qCWarning(TerrainQueryLog) << "TerrainAtCoordinateQuery::requestData refused: the previous request of this "
                                      "query has not been answered yet";
        return;
    }
    _waitingForAnswer = true;
    TerrainAtCoordinateBatchManager::instance()->addQuery(this, coordinates);
}

void TerrainAtCoordinateQuery::_signalTerrainData(bool success, const QList<double>& heights)
{
    _waitingForAnswer = false;
    emit terrainDataReceived(success, heights);
    if (_autoDelete) {
        deleteLater();
    }
}
