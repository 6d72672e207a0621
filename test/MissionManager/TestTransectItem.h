#pragma once

#include "TransectStyleComplexItem.h"

#include <QJsonArray>

// The least transect-style pattern: it lays the transects it is given and
// reaches into the base for tests and benchmarks.
class TestTransectItem : public TransectStyleComplexItem
{
    Q_OBJECT

public:
    explicit TestTransectItem(PlanMasterController* masterController);

    static constexpr const char* settingsGroup = "TestTransects";

    // Rebuilds the pattern over these transects.
    void lay(const QList<QList<CoordRecord>>& transects);

    QString patternName() const override { return QStringLiteral("Test Transects"); }
    void save(QJsonArray& missionItems) override;
    bool load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString) override;

    using TransectStyleComplexItem::_adjustForMaxRates;
    using TransectStyleComplexItem::_adjustForTolerance;
    using TransectStyleComplexItem::_buildFlightPathCoordInfoFromPathHeightInfoForCalcAboveTerrain;
    using TransectStyleComplexItem::_flightPathPoints;
    using TransectStyleComplexItem::_polyPathTerrainData;
    using TransectStyleComplexItem::_rgPathHeightInfo;
    using TransectStyleComplexItem::_terrainQueryTimer;
    using TransectStyleComplexItem::_transects;

protected:
    void _rebuildTransectsPhase1() override;
    void _recalcCameraShots() override;

private:
    QList<QList<CoordRecord>> _laid;
};
