/*
 * Defines the terrain queries' two logging categories and the constructor of their common base
 * class.
 */
#include "TerrainQueryInterface.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(TerrainQueryLog, "TerrainQueryLog")
TAV_LOGGING_CATEGORY(TerrainQueryVerboseLog, "TerrainQueryVerboseLog")

TerrainQueryInterface::TerrainQueryInterface(QObject* parent)
    : QObject(parent)
{
}
