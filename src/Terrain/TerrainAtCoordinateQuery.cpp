#include "TerrainAtCoordinateQuery.h"

#include "TavLoggingCategory.h"

#include <QPointer>
#include <QTimer>

#include <utility>

TAV_LOGGING_CATEGORY(TerrainQueryLog, "TerrainQueryLog")
TAV_LOGGING_CATEGORY(TerrainQueryVerboseLog, "TerrainQueryVerboseLog")

namespace {

TerrainAtCoordinateQuery::HeightSource& heightSource()
{
    static TerrainAtCoordinateQuery::HeightSource source;
    return source;
}

} // namespace

void TerrainAtCoordinateQuery::setHeightSource(HeightSource source)
{
    heightSource() = std::move(source);
}

TerrainAtCoordinateQuery::TerrainAtCoordinateQuery(bool autoDelete)
    : _autoDelete(autoDelete)
{
}

void TerrainAtCoordinateQuery::requestData(const QList<QGeoCoordinate>& coordinates)
{
    QPointer<TerrainAtCoordinateQuery> query(this);
    const Answer answer = [query](bool success, const QList<double>& heights) {
        if (query) {
            query->_answer(success, heights);
        }
    };
    if (!heightSource()) {
        // Asynchronous like every other answer, so callers see one behaviour.
        QTimer::singleShot(0, this, [answer] { answer(false, {}); });
        return;
    }
    heightSource()(coordinates, answer);
}

void TerrainAtCoordinateQuery::_answer(bool success, const QList<double>& heights)
{
    emit terrainDataReceived(success, heights);
    if (_autoDelete) {
        deleteLater();
    }
}
