/*
 * Gives the base group its 1000 ms update rate and metadata resource, then registers the two block
 * counts with it under their own names.
 */
#include "TerrainFactGroup.h"

#include "TelemetryFacts.h"

TerrainFactGroup::TerrainFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/TerrainFactGroup.json"), parent)
    , _blocksPendingFact(0, QStringLiteral("blocksPending"), FactMetaData::ValueType_t::Double, this)
    , _blocksLoadedFact(0, QStringLiteral("blocksLoaded"), FactMetaData::ValueType_t::Double, this)
{
    _addFact(&_blocksPendingFact, _blocksPendingFact.name());
    _addFact(&_blocksLoadedFact, _blocksLoadedFact.name());
}
