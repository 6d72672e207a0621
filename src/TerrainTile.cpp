/*
 * Turns the elevation service's JSON into a compact binary tile and reads heights back from that
 * form. serializeFromAirMapJson checks the reply and _serialize writes a header and the grid of
 * 16-bit heights; the constructor reads these bytes, and elevation() picks the cell a coordinate
 * falls in. Reader and writer share the byte order, the fillers, the grid limit and the extent
 * check, so a change to one side concerns the other. Unusable JSON gives empty bytes, and an
 * invalid tile answers lookups with NaN.
 */
#include "TerrainTile.h"

#include "JsonHelper.h"
#include "Tav.h"
#include "TavLoggingCategory.h"

#include <QDataStream>
#include <QGeoCoordinate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <optional>

TAV_LOGGING_CATEGORY(TerrainTileLog, "TerrainTileLog")

namespace {

// Bytes without content after the lowest and highest height and again after the two counts,
// written as zeros and skipped on reading.
constexpr int headerFillerSize = 4;
// Far below a grid cell (1e-4 degree) and far above the rounding of a
// degree value (1e-14): about 0.1 mm on the ground.
constexpr double edgeToleranceDegrees = 1e-9;
constexpr int heightSize = 2;

const char* const jsonStatusKey = "status";
const char* const jsonDataKey = "data";
const char* const jsonBoundsKey = "bounds";
const char* const jsonSouthWestKey = "sw";
const char* const jsonNorthEastKey = "ne";
const char* const jsonStatsKey = "stats";
const char* const jsonMaxElevationKey = "max";
const char* const jsonMinElevationKey = "min";
const char* const jsonAvgElevationKey = "avg";
const char* const jsonCarpetKey = "carpet";
const char* const jsonSuccessStatus = "success";
const char* const jsonErrorPrefix = "TerrainTile::serializeFromAirMapJson:";

QDataStream& littleEndian(QDataStream& stream)
{
    // QDataStream starts out big-endian. Reading and writing both come through here; bytes written
    // with one setting and read with another would give wrong numbers.
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    return stream;
}

qint64 tileSize(qint64 rowCount, qint64 columnCount)
{
    // The header and two bytes per cell: a grid of 3 rows and 4 columns needs 24 bytes after the
    // header. The product is formed in 64 bits, so large counts do not overflow an int.
    return TerrainTile::headerSize + heightSize * rowCount * columnCount;
}

// Whole metres, truncated toward zero, kept in 16 bits; nothing for a
// height no terrain has, which only a damaged reply sends.
std::optional<qint16> heightOf(double metres)
{
    // -3.7 becomes -3 and 3.7 becomes 3; 40000 is above the 16-bit limit of 32767 and gives
    // nothing.
    return Tav::checkedIntegral<qint16>(std::trunc(metres));
}

bool isLatitude(double degrees)
{
    return degrees >= -90 && degrees <= 90;
}

bool isLongitude(double degrees)
{
    return degrees >= -180 && degrees <= 180;
}

// A tile covers a real rectangle on the globe: with a zero, infinite or NaN
// extent every cell is degenerate and each lookup reads NaN, and bounds off
// the globe place heights where no terrain is. The comparisons are false for
// NaN.
bool extentIsFeasible(double southWestLat, double southWestLon, double northEastLat, double northEastLon)
{
    const bool onGlobe = isLatitude(southWestLat) && isLatitude(northEastLat) && isLongitude(southWestLon) &&
                         isLongitude(northEastLon);
    // The corners must be in order, so bounds that cross the 180th meridian, such as 179.9 to
    // -179.9, are refused: their span comes out as -359.8.
    return onGlobe && northEastLat - southWestLat > 0 && northEastLon - southWestLon > 0;
}

bool validateKeys(const QJsonObject& object, const QList<JsonHelper::KeyValidateInfo>& keys)
{
    QString errorString;
    if (!JsonHelper::validateKeys(object, keys, errorString)) {
        qCWarning(TerrainTileLog) << jsonErrorPrefix << "Error in reading json: " << errorString;
        return false;
    }
    return true;
}

} // namespace

// Reads the header, checks it and then copies the heights. _tileInfo and _isValid are set last,
// after every check. The counts must be known to be positive and bounded before they divide the
// extent and size the height array.
TerrainTile::TerrainTile(const QByteArray& bytes)
{
    if (bytes.size() < headerSize) {
        qCWarning(TerrainTileLog) << "Terrain tile binary data too small for TileInfo_s header";
        return;
    }

    QDataStream stream(bytes);
    littleEndian(stream);
    TileInfo_s info;
    stream >> info.southWestLat >> info.southWestLon >> info.northEastLat >> info.northEastLon >> info.lowestHeight >>
        info.highestHeight;
    stream.skipRawData(headerFillerSize);
    stream >> info.averageHeight >> info.rowCount >> info.columnCount;
    stream.skipRawData(headerFillerSize);

    if (!extentIsFeasible(info.southWestLat, info.southWestLon, info.northEastLat, info.northEastLon)) {
        qCWarning(TerrainTileLog) << "Tile extent is infeasible";
        return;
    }
    // A negative count announces no sensible amount of data, and a tile
    // without a cell answers every lookup with NaN.
    if (info.rowCount < 1 || info.columnCount < 1) {
        qCWarning(TerrainTileLog) << "Terrain tile grid is empty or negative:" << info.rowCount << info.columnCount;
        return;
    }
    if (info.rowCount > maxGridSide || info.columnCount > maxGridSide) {
        qCWarning(TerrainTileLog) << "Terrain tile grid too large:" << info.rowCount << "x" << info.columnCount;
        return;
    }

    // The counts are cells, not points: an extent of 0.01 degree with 100 rows gives cells of 1e-4
    // degree.
    _latitudeStep = (info.northEastLat - info.southWestLat) / info.rowCount;
    _longitudeStep = (info.northEastLon - info.southWestLon) / info.columnCount;
    qCDebug(TerrainTileLog) << "Tile info: south west" << info.southWestLat << info.southWestLon << "north east"
                            << info.northEastLat << info.northEastLon << "heights" << info.lowestHeight
                            << info.highestHeight << info.averageHeight << "grid" << info.rowCount << "x"
                            << info.columnCount << "cell" << _latitudeStep << _longitudeStep;

    if (bytes.size() < tileSize(info.rowCount, info.columnCount)) {
        qCWarning(TerrainTileLog) << "Terrain tile binary data too small for tile data";
        return;
    }

    // Stored row by row, each row from west to east; elevation() takes row 0 as the southernmost.
    _heights.resize(info.rowCount * info.columnCount);
    for (qint16& height : _heights) {
        stream >> height;
    }
    _tileInfo = info;
    _isValid = true;
}

// Returns the height of the one cell the coordinate falls in, without interpolation, or NaN for an
// invalid tile or a coordinate outside it. With a south edge at 47 and cells of 1e-4 degree,
// latitude 47.00257 is 25.7 cells up and belongs to row 25.
double TerrainTile::elevation(const QGeoCoordinate& coordinate) const
{
    if (!_isValid) {
        qCWarning(TerrainTileLog) << "Request for elevation, but tile is invalid.";
        return std::nan("");
    }

    // Kept as doubles until checked: a 0 x 0 grid has infinite cells. No
    // neighbour lies beyond the globe's north and east edges: a tile that
    // reaches one keeps it in its last row or column.
    const auto lastCellKeepsGlobeEdge = [](double index, int cellCount, double tileEdge, double globeEdge) {
        // With 100 rows up to latitude 90, the pole computes as row 100 and is put in row 99. In a
        // tile ending at latitude 48 that edge keeps index 100, and the check below refuses it.
        return index == cellCount && tileEdge >= globeEdge ? cellCount - 1.0 : index;
    };
    const double latIndex =
        lastCellKeepsGlobeEdge(cellIndex(coordinate.latitude() - _tileInfo.southWestLat, _latitudeStep),
                               _tileInfo.rowCount, _tileInfo.northEastLat, 90.0);
    const double lonIndex =
        lastCellKeepsGlobeEdge(cellIndex(coordinate.longitude() - _tileInfo.southWestLon, _longitudeStep),
                               _tileInfo.columnCount, _tileInfo.northEastLon, 180.0);
    // A NaN index fails these comparisons and counts as outside, so nothing but a real cell number
    // reaches the casts to int.
    const bool inside = latIndex >= 0 && latIndex <= _tileInfo.rowCount - 1 && lonIndex >= 0 &&
                        lonIndex <= _tileInfo.columnCount - 1;
    if (!inside) {
        qCWarning(TerrainTileLog) << "Internal error: coordinate" << coordinate << "outside tile bounds";
        return std::nan("");
    }

    // Row 25 and column 3 of a grid with 100 columns is entry 2503.
    const qint16 height =
        _heights.at(static_cast<int>(latIndex) * _tileInfo.columnCount + static_cast<int>(lonIndex));
    if (height < _tileInfo.lowestHeight) {
        qCWarning(TerrainTileLog) << "Warning: elevation read is below min elevation in tile:" << height << "<"
                                  << _tileInfo.lowestHeight;
    } else if (height > _tileInfo.highestHeight) {
        qCWarning(TerrainTileLog) << "Warning: elevation read is above max elevation in tile:" << height << ">"
                                  << _tileInfo.highestHeight;
    }
    return height;
}

double TerrainTile::cellIndex(double offsetDegrees, double cellDegrees)
{
    // The tolerance absorbs rounding on cell edges. With cells of 1e-4 degree, an offset that
    // should be 0.0003 but comes out as 0.00029999999999 would fall to cell 2; with 1e-9 added it
    // gives 3. An offset of -1e-10 gives cell 0 instead of -1.
    return std::floor((offsetDegrees + edgeToleranceDegrees) / cellDegrees);
}

// Works down the JSON from the status to the heights, checking the keys of each object before
// reading them. The first thing it refuses ends it with empty bytes, so no partial tile comes out.
QByteArray TerrainTile::serializeFromAirMapJson(const QByteArray& input)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(input, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCWarning(TerrainTileLog) << jsonErrorPrefix << "Terrain tile json doc parse error" << parseError.errorString();
        return QByteArray();
    }
    if (!document.isObject()) {
        qCWarning(TerrainTileLog) << jsonErrorPrefix << "Terrain tile json doc is no object";
        return QByteArray();
    }

    const QJsonObject root = document.object();
    if (!validateKeys(root, {{jsonStatusKey, QJsonValue::String, true}, {jsonDataKey, QJsonValue::Object, true}})) {
        return QByteArray();
    }
    if (root[jsonStatusKey].toString() != QLatin1String(jsonSuccessStatus)) {
        qCWarning(TerrainTileLog) << jsonErrorPrefix << "Invalid terrain tile.";
        return QByteArray();
    }

    const QJsonObject data = root[jsonDataKey].toObject();
    if (!validateKeys(data, {{jsonBoundsKey, QJsonValue::Object, true},
                             {jsonStatsKey, QJsonValue::Object, true},
                             {jsonCarpetKey, QJsonValue::Array, true}})) {
        return QByteArray();
    }

    const QJsonObject bounds = data[jsonBoundsKey].toObject();
    if (!validateKeys(bounds,
                      {{jsonSouthWestKey, QJsonValue::Array, true}, {jsonNorthEastKey, QJsonValue::Array, true}})) {
        return QByteArray();
    }
    // Each corner is latitude first, then longitude; entries after the second are ignored.
    const QJsonArray southWest = bounds[jsonSouthWestKey].toArray();
    const QJsonArray northEast = bounds[jsonNorthEastKey].toArray();
    if (southWest.size() < 2 || northEast.size() < 2) {
        qCWarning(TerrainTileLog) << jsonErrorPrefix << "Incomplete bounding location";
        return QByteArray();
    }

    const QJsonObject stats = data[jsonStatsKey].toObject();
    if (!validateKeys(stats, {{jsonMinElevationKey, QJsonValue::Double, true},
                              {jsonMaxElevationKey, QJsonValue::Double, true},
                              {jsonAvgElevationKey, QJsonValue::Double, true}})) {
        return QByteArray();
    }

    const QJsonArray carpet = data[jsonCarpetKey].toArray();
    // The first row sets the width of the whole grid. toArray() gives an empty array for a value
    // that is none, so such a first row counts as no columns.
    const int columnCount = carpet.isEmpty() ? 0 : carpet.first().toArray().size();
    if (columnCount == 0) {
        qCWarning(TerrainTileLog) << jsonErrorPrefix << "Carpet without heights";
        return QByteArray();
    }
    // Every row is looked at before anything is allocated from the sizes.
    if (carpet.size() > maxGridSide || columnCount > maxGridSide) {
        qCWarning(TerrainTileLog) << jsonErrorPrefix << "Carpet too large:" << carpet.size() << "x" << columnCount;
        return QByteArray();
    }
    for (const QJsonValue& rowValue : carpet) {
        const int rowSize = rowValue.toArray().size();
        // Longer rows pass and lose their surplus: with a first row of 3 heights, a row of 5 gives
        // its first 3. A shorter one would leave cells without a height.
        if (rowSize < columnCount) {
            qCDebug(TerrainTileLog) << "Expected row array of " << columnCount << ", instead got " << rowSize;
            return QByteArray();
        }
    }

    TileInfo_s info;
    info.southWestLat = southWest[0].toDouble();
    info.southWestLon = southWest[1].toDouble();
    info.northEastLat = northEast[0].toDouble();
    info.northEastLon = northEast[1].toDouble();
    if (!extentIsFeasible(info.southWestLat, info.southWestLon, info.northEastLat, info.northEastLon)) {
        qCWarning(TerrainTileLog) << jsonErrorPrefix << "Tile extent is infeasible";
        return QByteArray();
    }
    info.lowestHeight = static_cast<qint16>(stats[jsonMinElevationKey].toInt());
    info.highestHeight = static_cast<qint16>(stats[jsonMaxElevationKey].toInt());
    info.averageHeight = stats[jsonAvgElevationKey].toDouble();
    info.rowCount = static_cast<qint16>(carpet.size());
    info.columnCount = static_cast<qint16>(columnCount);

    QVector<qint16> heights;
    heights.reserve(info.rowCount * info.columnCount);
    for (const QJsonValue& rowValue : carpet) {
        const QJsonArray row = rowValue.toArray();
        for (int column = 0; column < columnCount; ++column) {
            // toDouble() reads anything else as 0 m, a height that looks real.
            if (!row[column].isDouble()) {
                qCWarning(TerrainTileLog) << jsonErrorPrefix << "Height is no number:" << row[column];
                return QByteArray();
            }
            const std::optional<qint16> height = heightOf(row[column].toDouble());
            if (!height) {
                qCWarning(TerrainTileLog) << jsonErrorPrefix << "Height out of range:" << row[column].toDouble();
                return QByteArray();
            }
            heights.append(*height);
        }
    }
    return _serialize(info, heights);
}

// Writes the layout the constructor reads. heights must hold rowCount * columnCount values in row
// order, because no length is written with them and the reader has only the counts in the header.
QByteArray TerrainTile::_serialize(const TileInfo_s& info, const QVector<qint16>& heights)
{
    QByteArray bytes;
    bytes.reserve(tileSize(info.rowCount, info.columnCount));
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    littleEndian(stream);
    const QByteArray filler(headerFillerSize, '\0');
    stream << info.southWestLat << info.southWestLon << info.northEastLat << info.northEastLon << info.lowestHeight
           << info.highestHeight;
    // writeRawData puts no length in front, as streaming a QByteArray would, so the filler takes
    // exactly its own size.
    stream.writeRawData(filler.constData(), filler.size());
    stream << info.averageHeight << info.rowCount << info.columnCount;
    stream.writeRawData(filler.constData(), filler.size());
    for (const qint16 height : heights) {
        stream << height;
    }
    return bytes;
}
