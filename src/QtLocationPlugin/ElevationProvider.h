#pragma once

#include "MapProvider.h"

// A provider whose tiles are blocks of terrain heights, not images.
class ElevationProvider : public MapProvider
{
    Q_OBJECT

public:
    using MapProvider::MapProvider;

    bool isElevationProvider() const override { return true; }
};
