#pragma once

#include "CameraCalc.h"
#include "ComplexMissionItem.h"
#include "SettingsFact.h"
#include "TavMapPolygon.h"
#include "TerrainPathQuery.h"

#include <QGeoCoordinate>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QVariantList>

class FactMetaData;
class MissionItem;
class TerrainAtCoordinateQuery;
class TerrainPolyPathQuery;

// Base of the patterns that fly straight lines ("transects") over an area
// and photograph them: a derived class only lays the transects out and
// counts the pictures; the base turns them into the path the vehicle flies
// (following the terrain when the camera calculator asks for it), into
// mission items and drawn segments, and keeps the area, the camera
// calculator, the transect settings and the plan-file block. GUI thread.
class TransectStyleComplexItem : public ComplexMissionItem
{
    Q_OBJECT
    Q_PROPERTY(TavMapPolygon* surveyAreaPolygon READ surveyAreaPolygon CONSTANT)
    Q_PROPERTY(CameraCalc* cameraCalc READ cameraCalc CONSTANT)
    Q_PROPERTY(Fact* turnAroundDistance READ turnAroundDistance CONSTANT)
    Q_PROPERTY(Fact* cameraTriggerInTurnAround READ cameraTriggerInTurnAround CONSTANT)
    Q_PROPERTY(Fact* hoverAndCapture READ hoverAndCapture CONSTANT)
    Q_PROPERTY(Fact* refly90Degrees READ refly90Degrees CONSTANT)
    Q_PROPERTY(Fact* terrainAdjustTolerance READ terrainAdjustTolerance CONSTANT)
    Q_PROPERTY(Fact* terrainAdjustMaxClimbRate READ terrainAdjustMaxClimbRate CONSTANT)
    Q_PROPERTY(Fact* terrainAdjustMaxDescentRate READ terrainAdjustMaxDescentRate CONSTANT)
    Q_PROPERTY(int cameraShots READ cameraShots NOTIFY cameraShotsChanged)
    Q_PROPERTY(double timeBetweenShots READ timeBetweenShots NOTIFY timeBetweenShotsChanged)
    Q_PROPERTY(double coveredArea READ coveredArea NOTIFY coveredAreaChanged)
    Q_PROPERTY(bool hoverAndCaptureAllowed READ hoverAndCaptureAllowed CONSTANT)
    Q_PROPERTY(QVariantList visualTransectPoints READ visualTransectPoints NOTIFY visualTransectPointsChanged)

public:
    // settingsGroup: the derived pattern's; its transect settings and its
    // camera calculator keep their values there.
    TransectStyleComplexItem(PlanMasterController* masterController, bool flyView, const QString& settingsGroup);

    enum CoordKind {
        CoordKindInterior = 0,
        CoordKindHoverAndCapture = 1,
        CoordKindTerrainAdded = 2,
        CoordKindSurveyEntry = 3,
        CoordKindSurveyExit = 4,
        CoordKindTurnaround = 5,
    };

    // One point of a transect or of the flight path; the altitude of the
    // coordinate is set once the flight path is built.
    struct CoordRecord {
        QGeoCoordinate coordinate;
        int kind = CoordKindInterior;
    };

    // The key of the block in the pattern's plan-file object.
    static constexpr const char* jsonBlockKey = "TransectStyleComplexItem";

    // The most terrain samples the path of a terrain-following pattern is
    // asked for, each a waypoint until the thinning: far above what a mission
    // holds, as thinning drops most of them, yet a bound on the query and on
    // the points built from its answer.
    static constexpr int terrainSampleLimit = 4 * itemLimit;

    // Milliseconds from the last rebuild to the terrain path query.
    static constexpr int terrainQueryDelayMs = 1000;
    static constexpr int terrainQueryDelayUnitTestMs = 10;

    // The mission items a pattern's plan-file object carries in its block,
    // counted before one of them or of its transect points is read; false
    // with the pattern's message when a mission cannot hold them.
    static bool countCarriedItems(const QJsonObject& complexObject, int& itemCount, QString& errorString);

    TavMapPolygon* surveyAreaPolygon() { return &_surveyAreaPolygon; }
    CameraCalc* cameraCalc() const { return _cameraCalc; }
    Fact* turnAroundDistance() { return &_turnAroundDistanceFact; }
    Fact* cameraTriggerInTurnAround() { return &_cameraTriggerInTurnAroundFact; }
    Fact* hoverAndCapture() { return &_hoverAndCaptureFact; }
    Fact* refly90Degrees() { return &_refly90DegreesFact; }
    Fact* terrainAdjustTolerance() { return &_terrainAdjustToleranceFact; }
    Fact* terrainAdjustMaxClimbRate() { return &_terrainAdjustMaxClimbRateFact; }
    Fact* terrainAdjustMaxDescentRate() { return &_terrainAdjustMaxDescentRateFact; }
    int cameraShots() const { return _cameraShots; }
    // Square metres of the area polygon.
    double coveredArea() const;
    bool hoverAndCaptureAllowed() const;
    QVariantList visualTransectPoints() const;

    // Seconds between two pictures; the derived patterns compute it.
    virtual double timeBetweenShots() const { return 0; }

    // VisualMissionItem
    QString commandDescription() const override { return tr("Transect"); }
    QString commandName() const override { return tr("Transect"); }
    QString abbreviation() const override { return tr("T"); }
    QGeoCoordinate exitCoordinate() const override { return _exitCoordinate; }
    double amslEntryAlt() const override;
    double amslExitAlt() const override;
    void setMissionFlightStatus(MissionFlightStatus& missionFlightStatus) override;
    bool exitCoordinateSameAsEntry() const override { return false; }
    void setDirty(bool dirty) override;
    void setCoordinate(const QGeoCoordinate& /*coordinate*/) override {}
    int lastSequenceNumber() const override;
    ReadyForSaveState readyForSaveState() const override;
    bool askingForTerrain() const override;
    void appendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent) override;
    void applyNewAltitude(double newAltitude) override;

    // ComplexMissionItem
    double minAMSLAltitude() const override;
    double maxAMSLAltitude() const override;
    double complexDistance() const override { return _complexDistance; }
    double greatestDistanceTo(const QGeoCoordinate& other) const override;
    void addToKml(KMLPlanDomDocument& kmlDocument) override;

signals:
    void cameraShotsChanged();
    void timeBetweenShotsChanged();
    void visualTransectPointsChanged();
    void coveredAreaChanged();
    // Queued and compressed: a burst of changes rebuilds the segments once.
    void _updateFlightPathSegmentsSignal();

protected slots:
    void _setDirty();
    void _setIfDirty(bool dirty);
    void _updateCoordinateAltitudes();
    void _polyPathTerrainData(bool success, const QList<TerrainPathQuery::PathHeightInfo_t>& rgPathHeightInfo);
    void _missionItemCoordTerrainData(bool success, const QList<double>& heights);
    void _rebuildTransects();
    void _reallyQueryTransectsPathHeightInfo();
    void _handleHoverAndCaptureEnabled(const QVariant& enabled);
    void _updateFlightPathSegmentsDontCallDirectly();
    void _segmentTerrainCollisionChanged(bool terrainCollision) override;
    void _distanceModeChanged(int distanceMode);

protected:
    // A turnaround point takes its altitude from the transect it leads into.
    static QGeoCoordinate _withoutAltitude(QGeoCoordinate coordinate);

    // Fills _transects, in flight order, after refusing through
    // _plannedItemsFitMission a pattern of more items than a mission holds.
    virtual void _rebuildTransectsPhase1() = 0;
    // Sets _cameraShots and emits cameraShotsChanged.
    virtual void _recalcCameraShots() = 0;

    // Writes the block under jsonBlockKey into the pattern's object; the
    // derived class's save adds its own keys after it.
    void _saveBlock(QJsonObject& complexObject);
    // Reads the block of the pattern's object. A preset keeps the item's
    // transect points and items. The derived class sets _loadInProgress
    // around its whole load.
    bool _loadBlock(const QJsonObject& complexObject, bool forPresets, QString& errorString);
    // From now on the mission items come from the transects.
    void _dropLoadedItems();
    // The most mission items of transectCount transects whose inner points
    // write innerItems items in all, reckoned before any point of them is
    // laid out. Terrain following adds the waypoints that survive thinning;
    // they are counted once the heights are known.
    double _plannedTransectItems(double transectCount, double innerItems) const;
    // The heights the terrain path query of the laid transects brings
    // between their records, counted as the terrain tiles sample the legs:
    // the points the terrain builder adds before thinning.
    double _terrainSampleCount() const;
    // The sum of the legs between the visual transect points.
    void _updateComplexDistance();
    // Metres between pictures; 0 when the camera is not triggered.
    double _triggerDistance() const;
    bool _triggerCamera() const { return _triggerDistance() != 0; }
    bool _hasTurnaround() const;
    double _distanceToSurface() const;

    void _buildAndAppendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent);
    void _queryMissionItemCoordHeights();
    void _adjustForAvailableTerrainData();
    void _buildFlightPathCoordInfoFromTransects();
    void _buildFlightPathCoordInfoFromPathHeightInfoForCalcAboveTerrain();
    void _buildFlightPathCoordInfoFromPathHeightInfoForTerrainFrame();
    void _buildFlightPathCoordInfoFromMissionItems();
    void _adjustForMaxRates();
    void _adjustForTolerance();

    QGeoCoordinate _exitCoordinate;
    TavMapPolygon _surveyAreaPolygon;
    QList<QGeoCoordinate> _visualTransectPoints;
    QList<QList<CoordRecord>> _transects;
    QList<TerrainPathQuery::PathHeightInfo_t> _rgPathHeightInfo;
    QList<QGeoCoordinate> _rgFlyThroughMissionItemCoords;
    QList<double> _rgFlyThroughMissionItemCoordsTerrainHeights;
    QList<CoordRecord> _flightPathPoints;
    bool _loadInProgress = false;
    double _complexDistance;
    int _cameraShots = 0;
    // m/s; the mission flight status gives it.
    double _terrainFlightSpeed = 5.0;
    CameraCalc* const _cameraCalc;
    double _minAMSLAltitude;
    double _maxAMSLAltitude;
    QObject* _loadedItemsOwner = nullptr;
    QList<MissionItem*> _loadedItems;
    QMap<QString, FactMetaData*> _metaDataMap;
    SettingsFact _turnAroundDistanceFact;
    SettingsFact _cameraTriggerInTurnAroundFact;
    SettingsFact _hoverAndCaptureFact;
    SettingsFact _refly90DegreesFact;
    SettingsFact _terrainAdjustToleranceFact;
    SettingsFact _terrainAdjustMaxClimbRateFact;
    SettingsFact _terrainAdjustMaxDescentRateFact;
    QPointer<TerrainPolyPathQuery> _currentPolyPathQuery;
    QPointer<TerrainAtCoordinateQuery> _currentCoordQuery;
    QTimer _terrainQueryTimer;

private:
    // What one flight-path record writes: nothing, a waypoint, a waypoint
    // with a hold and one photo, or a start or stop of distance triggering.
    enum class MissionStep { None, Plain, Hover, TriggerStart, TriggerStop };

    struct BuildFlags {
        bool imagesInTurnarounds;
        bool hasTurnarounds;
        bool triggerCamera;
        bool hoverAndCapture;
        bool triggerWholePattern;
        bool useConditionGate;
    };

    BuildFlags _buildFlags() const;
    static MissionStep _missionStep(const BuildFlags& flags, int kind, int index, int lastIndex);
    static int _missionStepItemCount(MissionStep step);
    // The mission items the flight path writes.
    int _flightPathItemCount() const;
    // A terrain-following path whose thinned waypoints a mission cannot
    // hold: the pattern is refused and left empty.
    void _refuseBuiltPath();
    // The laid transects as the map, the mission's figures and the legs to
    // the neighbouring items see them.
    void _showTransects();
    int _missionFrame() const;
    // The command has a coordinate of the flight path.
    bool _specifiesFlownCoordinate(const MissionItem& item) const;
    // The answer of the path query has one leg per pair of consecutive
    // transect records, each with heights.
    bool _pathHeightInfoFitsTransects(const QList<TerrainPathQuery::PathHeightInfo_t>& rgPathHeightInfo) const;
    void _dropPendingTerrainQueries();
    void _reportTerrainFailure();
    void _setAMSLRangeFromFlightPath();
    double _amslEndAlt(bool entry) const;
    QString _distanceModeName() const;
};
