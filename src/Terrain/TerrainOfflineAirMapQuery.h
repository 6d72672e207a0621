#pragma once

#include "TerrainQueryInterface.h"

// Puts each question to the process-wide terrain tile manager, which answers
// through this object's signals. Carpets are not served from the tiles.
class TerrainOfflineAirMapQuery : public TerrainQueryInterface
{
    Q_OBJECT

public:
    TerrainOfflineAirMapQuery();

    // An empty list is never answered.
    void requestCoordinateHeights(const QList<QGeoCoordinate>& coordinates) override;
    void requestPathHeights(const QGeoCoordinate& fromCoord, const QGeoCoordinate& toCoord) override;
    // Refused with a warning and answered with failure.
    void requestCarpetHeights(const QGeoCoordinate& swCoord, const QGeoCoordinate& neCoord, bool statsOnly) override;
};
