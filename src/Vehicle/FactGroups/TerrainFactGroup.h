#pragma once

#include "Fact.h"
#include "FactGroup.h"

// Progress of the terrain data the vehicle asks the ground station for,
// published as the vehicle's "terrain"; the terrain protocol handler writes
// it from TERRAIN_REPORT.
class TerrainFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* blocksPending READ blocksPending CONSTANT)
    Q_PROPERTY(Fact* blocksLoaded READ blocksLoaded CONSTANT)

public:
    explicit TerrainFactGroup(QObject* parent = nullptr);

    Fact* blocksPending() { return &_blocksPendingFact; }
    Fact* blocksLoaded() { return &_blocksLoadedFact; }

private:
    Fact _blocksPendingFact;
    Fact _blocksLoadedFact;
};
