/*
 * Builds elevation tiles from a height function of row and column, as JSON that can be served or
 * put into the engine's tile storage. Tile numbers become degrees by arithmetic here, while the
 * engine's provider turns coordinates back into numbers, so both must use the same grid.
 */
#include "ElevationTestTiles.h"

#include "CopernicusElevationProvider.h"
#include "TavMapEngine.h"
#include "TerrainTile.h"
#include "UrlFactory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ElevationTestTiles {

namespace {

const QString elevationType = QStringLiteral("Copernicus Elevation");
constexpr double cellDegrees = CopernicusElevationProvider::tileSizeDegrees / gridSize;

double south(int y)
{
    // Tiles count north from the south pole: with 0.01 degree tiles, y = 9000 starts at the
    // equator.
    return y * CopernicusElevationProvider::tileSizeDegrees - 90.0;
}

double west(int x)
{
    return x * CopernicusElevationProvider::tileSizeDegrees - 180.0;
}

} // namespace

int numberedHeight(int row, int column)
{
    // Heights stay distinct because a column is below 100: row 3, column 7 gives 307.
    return row * 100 + column;
}

int steppedHeight(int /*row*/, int column)
{
    // Columns 0 to 49 get 100, columns 50 to 99 get 130.
    return column >= gridSize / 2 ? 130 : 100;
}

int tileX(const QGeoCoordinate& coordinate)
{
    return TavMapEngine::instance()->urlFactory()->provider(elevationType)->lonToTileX(coordinate.longitude(), 1);
}

int tileY(const QGeoCoordinate& coordinate)
{
    return TavMapEngine::instance()->urlFactory()->provider(elevationType)->latToTileY(coordinate.latitude(), 1);
}

QGeoCoordinate cellCentre(int x, int y, int row, int column)
{
    // The half cell keeps the point off cell borders, where rounding could make heightAt() pick
    // the neighbour.
    return QGeoCoordinate(south(y) + (row + 0.5) * cellDegrees, west(x) + (column + 0.5) * cellDegrees);
}

int heightAt(const QGeoCoordinate& coordinate, const Heights& heights)
{
    const int x = tileX(coordinate);
    const int y = tileY(coordinate);
    // A point 0.00256 degree north of the south edge is 25.6 cells up, so row 25.
    const int row = int(std::floor((coordinate.latitude() - south(y)) / cellDegrees));
    const int column = int(std::floor((coordinate.longitude() - west(x)) / cellDegrees));
    return heights(row, column);
}

// Needs at least one row, since the average divides by the number of cells.
QByteArray reply(int x, int y, const Heights& heights, int rows)
{
    QJsonArray carpet;
    int lowest = std::numeric_limits<int>::max();
    int highest = std::numeric_limits<int>::min();
    double sum = 0;
    for (int row = 0; row < rows; ++row) {
        QJsonArray cells;
        for (int column = 0; column < gridSize; ++column) {
            const int height = heights(row, column);
            lowest = std::min(lowest, height);
            highest = std::max(highest, height);
            sum += height;
            cells.append(height);
        }
        carpet.append(cells);
    }
    const double tileDegrees = CopernicusElevationProvider::tileSizeDegrees;
    // Only the north edge follows rows: 50 rows end 0.005 degree above the south edge.
    const QJsonObject bounds{{"sw", QJsonArray{south(y), west(x)}},
                             {"ne", QJsonArray{south(y) + rows * cellDegrees, west(x) + tileDegrees}}};
    const QJsonObject stats{{"min", lowest}, {"max", highest}, {"avg", sum / (rows * gridSize)}};
    const QJsonObject data{{"bounds", bounds}, {"stats", stats}, {"carpet", carpet}};
    return QJsonDocument(QJsonObject{{"status", "success"}, {"data", data}}).toJson(QJsonDocument::Compact);
}

QByteArray target(int x, int y)
{
    const QUrl url = TavMapEngine::instance()->urlFactory()->getTileURL(elevationType, x, y, 1, nullptr).url();
    return url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
}

void store(int x, int y, const Heights& heights)
{
    // The hash takes the same type, numbers and zoom 1 as target().
    TavMapEngine::instance()->saveTile(elevationType, UrlFactory::tileHash(elevationType, x, y, 1),
                                       TerrainTile::serializeFromAirMapJson(reply(x, y, heights)),
                                       QStringLiteral("bin"));
}

} // namespace ElevationTestTiles
