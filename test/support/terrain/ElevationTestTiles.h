#pragma once

#include <QByteArray>
#include <QGeoCoordinate>

#include <functional>

// Elevation tiles for terrain tests: the elevation service's replies, where
// the map engine asks for them and how they are stored in the tile
// database. A tile is 0.01 by 0.01 degree, split into gridSize rows (south
// to north) of gridSize cells (west to east).
namespace ElevationTestTiles {

constexpr int gridSize = 100;

using Heights = std::function<int(int row, int column)>;

// Row * 100 + column: every cell of a tile has a height of its own.
int numberedHeight(int row, int column);
// Flat ground at 100 m with a 30 m step up halfway along each row.
int steppedHeight(int row, int column);

int tileX(const QGeoCoordinate& coordinate);
int tileY(const QGeoCoordinate& coordinate);
// The middle of one cell of tile (x, y).
QGeoCoordinate cellCentre(int x, int y, int row, int column);

// The height a tile of these heights holds at the coordinate: that of the
// cell the coordinate lies in.
int heightAt(const QGeoCoordinate& coordinate, const Heights& heights = numberedHeight);

// The service's JSON reply for tile (x, y). With fewer rows than gridSize
// the carpet stops short of the tile's north edge: the tile has no height
// north of its last row.
QByteArray reply(int x, int y, const Heights& heights = numberedHeight, int rows = gridSize);
// The path and query with which the map engine asks for tile (x, y).
QByteArray target(int x, int y);

// Stores tile (x, y) in the tile database, as a download would.
void store(int x, int y, const Heights& heights = numberedHeight);

} // namespace ElevationTestTiles
