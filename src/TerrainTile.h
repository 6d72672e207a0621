#pragma once

#include <QByteArray>
#include <QVector>

class QGeoCoordinate;

// Ground heights of one rectangle on a regular grid, parsed from the binary
// tile the tile cache stores: a 56-byte little-endian header followed by
// the heights, row 0 the southernmost band and each row from west to east.
// A tile never changes after construction, so copies share the grid and
// lookups may run on any thread.
class TerrainTile
{
public:
    // Invalid, without grid.
    TerrainTile() = default;
    explicit TerrainTile(const QByteArray& bytes);

    bool isValid() const { return _isValid; }

    // The height of the grid cell that holds the coordinate, without
    // interpolation; NaN outside the tile (the north and east edges belong
    // to the neighbours, but for the globe's own) or for an invalid tile.
    double elevation(const QGeoCoordinate& coordinate) const;

    // Which cell of a grid of cells cellDegrees wide holds a position
    // offsetDegrees past the grid's origin. A position on the line between
    // two cells belongs to the cell beyond it, also when the line's decimal
    // degrees (47.3) have no exact binary value and the division lands a
    // hair short of it. Tiles and the cells inside them are found with it
    // alike, so a coordinate never falls between a tile and its neighbour.
    static double cellIndex(double offsetDegrees, double cellDegrees);

    // The binary tile built from an elevation service's JSON reply; empty
    // when the reply cannot be used.
    static QByteArray serializeFromAirMapJson(const QByteArray& input);

    static constexpr int headerSize = 56;
    // Rows and columns a tile may have at most: a 0.01-degree tile of the
    // finest elevation data holds a few dozen, so anything far beyond that
    // is a damaged or hostile answer, never something to allocate for.
    static constexpr int maxGridSide = 1024;

private:
    struct TileInfo_s {
        double southWestLat = 0;
        double southWestLon = 0;
        double northEastLat = 0;
        double northEastLon = 0;
        qint16 lowestHeight = 0;
        qint16 highestHeight = 0;
        double averageHeight = 0;
        qint16 rowCount = 0;
        qint16 columnCount = 0;
    };

    static QByteArray _serialize(const TileInfo_s& info, const QVector<qint16>& heights);

    TileInfo_s _tileInfo;
    // Row-major, rowCount rows of columnCount heights.
    QVector<qint16> _heights;
    double _latitudeStep = 0;
    double _longitudeStep = 0;
    bool _isValid = false;
};
