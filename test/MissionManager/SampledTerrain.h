#pragma once

#include "TerrainPathQuery.h"
#include "TransectStyleComplexItem.h"

#include <functional>

// Path answers for terrain-following patterns without a tile: each leg
// between consecutive transect records sampled as the terrain tiles sample
// a path, so an answer holds the heights a real query over the same
// records would bring.
namespace SampledTerrain {

using Transects = QList<QList<TransectStyleComplexItem::CoordRecord>>;
// The height of the sample at index along its leg, from 0 at the leg's start.
using Height = std::function<double(int index)>;

QList<TerrainPathQuery::PathHeightInfo_t> answer(const Transects& transects, const Height& height);
// The heights inside the legs of an answer: the points the path gains before thinning.
int innerHeightCount(const QList<TerrainPathQuery::PathHeightInfo_t>& answer);

} // namespace SampledTerrain
