#pragma once

#include <QtGlobal>

// The tiles of one rectangular area at one zoom level. Ranges of several
// zoom levels are summed field by field; in such a sum only the count and
// the size still mean something.
struct TileRange {
    int tileX0 = 0;
    int tileX1 = 0;
    int tileY0 = 0;
    int tileY1 = 0;
    quint64 tileCount = 0;
    // Estimated bytes: the provider's average tile size times the count.
    quint64 tileSize = 0;

    TileRange& operator+=(const TileRange& other)
    {
        tileX0 += other.tileX0;
        tileX1 += other.tileX1;
        tileY0 += other.tileY0;
        tileY1 += other.tileY1;
        tileCount += other.tileCount;
        tileSize += other.tileSize;
        return *this;
    }
};
