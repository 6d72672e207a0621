#pragma once

#include "SettingsFact.h"
#include "TransectStyleComplexItem.h"

#include <QGeoCoordinate>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPolygonF>

#include <optional>

class FactMetaData;

// The area survey: parallel transects laid over a polygon at a grid angle,
// spaced by the camera's side footprint, optionally split into convex regions
// flown one after the other, and a second pass at 90 degrees. Reads the plan
// formats of versions 2 to 5 and writes version 5. GUI thread.
class SurveyComplexItem : public TransectStyleComplexItem
{
    Q_OBJECT
    Q_PROPERTY(Fact* gridAngle READ gridAngle CONSTANT)
    Q_PROPERTY(Fact* flyAlternateTransects READ flyAlternateTransects CONSTANT)
    Q_PROPERTY(Fact* splitConcavePolygons READ splitConcavePolygons CONSTANT)
    Q_PROPERTY(QGeoCoordinate centerCoordinate READ centerCoordinate WRITE setCenterCoordinate)

public:
    // kmlOrShpFile: a file whose polygon becomes the survey area; empty for none.
    SurveyComplexItem(PlanMasterController* masterController, bool flyView, const QString& kmlOrShpFile);

    static constexpr const char* name = "Survey";
    static constexpr const char* jsonComplexItemTypeValue = "survey";
    static constexpr const char* settingsGroup = "Survey";
    static constexpr int jsonVersion = 5;
    // The convex split of an outline with more reflex corners than this
    // takes longer than a user waits for an edit (bench/MissionManager's
    // SurveyComplexItemBench); such an area is surveyed as one polygon.
    static constexpr int maxSplitReflexCorners = 4;

    Q_INVOKABLE void rotateEntryPoint();

    Fact* gridAngle() { return &_gridAngleFact; }
    Fact* flyAlternateTransects() { return &_flyAlternateTransectsFact; }
    Fact* splitConcavePolygons() { return &_splitConcavePolygonsFact; }
    // 0 to 3: which corner of the area the first transect starts from.
    int entryLocation() const { return _entryLocation; }
    QGeoCoordinate centerCoordinate() const { return _surveyAreaPolygon.center(); }
    void setCenterCoordinate(const QGeoCoordinate& coordinate) { _surveyAreaPolygon.setCenter(coordinate); }

    // VisualMissionItem
    bool isSurveyItem() const override { return true; }
    bool specifiesCoordinate() const override { return true; }
    QString commandDescription() const override { return tr("Survey"); }
    QString commandName() const override { return tr("Survey"); }
    QString abbreviation() const override { return tr("S"); }
    void save(QJsonArray& missionItems) override;
    QString mapVisualQML() const override { return QStringLiteral("SurveyMapVisual.qml"); }
    double additionalTimeDelay() const override;

    // ComplexMissionItem
    QString patternName() const override;
    bool load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString) override;
    void loadPreset(const QString& name) override;
    void savePreset(const QString& name) override;
    QString presetsSettingsGroup() override { return QString::fromLatin1(settingsGroup); }

    // TransectStyleComplexItem
    double timeBetweenShots() const override;

signals:
    void refly90DegreesChanged(bool refly90Degrees);

private slots:
    void _updateWizardMode();
    void _rebuildTransectsPhase1() override;
    void _recalcCameraShots() override;

private:
    using GeoTransects = QList<QList<QGeoCoordinate>>;

    QJsonObject _saveObject();
    bool _loadV4V5(const QJsonObject& complexObject, int sequenceNumber, QString& errorString, int version,
                   bool forPresets);
    bool _loadV3(const QJsonObject& complexObject, int sequenceNumber, QString& errorString);
    bool _loadV3Camera(const QJsonObject& complexObject, QString& errorString);
    void _markDirtyAndRebuild();

    // The area in the plane about its vertex 0; false, the user told where
    // there is a reason, when there is nothing to lay out.
    bool _planeArea(QPolygonF& polygon);
    bool _splitAllowed(const QPolygonF& polygon);
    // Appends the region's transects, end points only, in flight order.
    void _layRegion(bool refly, const QPolygonF& closedPolygon, const QGeoCoordinate& tangentOrigin,
                    const std::optional<QPointF>& transitionPoint, GeoTransects& laid) const;
    // The turnaround point past end, away from otherEnd; end itself without turnarounds.
    QGeoCoordinate _turnaroundBeyond(const QGeoCoordinate& end, const QGeoCoordinate& otherEnd) const;
    QList<CoordRecord> _transectRecords(const QGeoCoordinate& start, const QGeoCoordinate& end) const;
    // Hover-and-capture stops strictly inside a transect; 0 without them.
    double _photoPositionCount(const QGeoCoordinate& start, const QGeoCoordinate& end) const;
    // The items of the laid transects, counted before their points are made.
    double _plannedItemCount(const GeoTransects& laid) const;
    void _adjustTransectsToEntryPointLocation(GeoTransects& transects) const;
    static void _reverseTransectList(GeoTransects& transects);
    static void _reverseTransectPoints(GeoTransects& transects);
    static void _orderForNearestStart(const QGeoCoordinate& coordinate, GeoTransects& transects);
    static GeoTransects _alternateTransects(const GeoTransects& transects);
    static std::optional<QPointF> _transitionVertex(const QPolygonF& region, const QPolygonF& previousRegion);

    QMap<QString, FactMetaData*> _metaDataMap;
    SettingsFact _gridAngleFact;
    SettingsFact _flyAlternateTransectsFact;
    SettingsFact _splitConcavePolygonsFact;
    int _entryLocation = 0;
    // The user hears once that the area is too ragged to split.
    bool _splitLimitReported = false;
};
