#pragma once

#include "ComplexMissionItem.h"

#include <functional>

class Fact;
class MissionItem;
class QmlObjectListModel;

// Base of the landing patterns: a land-start marker, the optional camera
// stops, a final approach (a loiter down to altitude or a waypoint) and the
// land command. It keeps the final approach, loiter tangent and landing
// points consistent with the pattern's facts, writes the mission items and
// the plan-file block, and recognises such a sequence at the end of a
// mission read back. The derived patterns own the facts and the land command.
// GUI thread.
class LandingComplexItem : public ComplexMissionItem
{
    Q_OBJECT
    Q_PROPERTY(Fact* finalApproachAltitude READ finalApproachAltitude CONSTANT)
    Q_PROPERTY(Fact* loiterRadius READ loiterRadius CONSTANT)
    Q_PROPERTY(Fact* landingAltitude READ landingAltitude CONSTANT)
    Q_PROPERTY(Fact* landingHeading READ landingHeading CONSTANT)
    Q_PROPERTY(Fact* landingDistance READ landingDistance CONSTANT)
    Q_PROPERTY(Fact* loiterClockwise READ loiterClockwise CONSTANT)
    Q_PROPERTY(Fact* useLoiterToAlt READ useLoiterToAlt CONSTANT)
    Q_PROPERTY(Fact* stopTakingPhotos READ stopTakingPhotos CONSTANT)
    Q_PROPERTY(Fact* stopTakingVideo READ stopTakingVideo CONSTANT)
    Q_PROPERTY(QGeoCoordinate finalApproachCoordinate READ finalApproachCoordinate WRITE setFinalApproachCoordinate
                   NOTIFY finalApproachCoordinateChanged)
    Q_PROPERTY(QGeoCoordinate loiterTangentCoordinate READ loiterTangentCoordinate NOTIFY
                   loiterTangentCoordinateChanged)
    Q_PROPERTY(QGeoCoordinate landingCoordinate READ landingCoordinate WRITE setLandingCoordinate NOTIFY
                   landingCoordinateChanged)
    Q_PROPERTY(bool altitudesAreRelative READ altitudesAreRelative WRITE setAltitudesAreRelative NOTIFY
                   altitudesAreRelativeChanged)
    Q_PROPERTY(bool landingCoordSet READ landingCoordSet NOTIFY landingCoordSetChanged)

public:
    LandingComplexItem(PlanMasterController* masterController, bool flyView);

    // Tells whether a mission item is the landing of this pattern kind.
    using IsValidLandItemFunc = std::function<bool(const MissionItem& missionItem)>;
    using CreateItemFunc = std::function<LandingComplexItem*(PlanMasterController* masterController, bool flyView)>;

    // Replaces the plain items at the end of the list that make up a landing
    // pattern by one pattern item, appended at the end and left for the
    // caller to number; false, and the list untouched, when it ends in none.
    static bool _scanForItem(QmlObjectListModel* visualItems, bool flyView, PlanMasterController* masterController,
                             const IsValidLandItemFunc& isValidLandItem, const CreateItemFunc& createItem);

    // Metres, degrees and flags, read through their raw values.
    virtual Fact* finalApproachAltitude() const = 0;
    virtual Fact* loiterRadius() const = 0;
    virtual Fact* loiterClockwise() const = 0;
    virtual Fact* landingAltitude() const = 0;
    virtual Fact* landingDistance() const = 0;
    virtual Fact* landingHeading() const = 0;
    virtual Fact* useLoiterToAlt() const = 0;
    virtual Fact* stopTakingPhotos() const = 0;
    virtual Fact* stopTakingVideo() const = 0;

    QGeoCoordinate finalApproachCoordinate() const { return _finalApproachCoordinate; }
    QGeoCoordinate loiterTangentCoordinate() const { return _loiterTangentCoordinate; }
    QGeoCoordinate landingCoordinate() const { return _landingCoordinate; }
    bool altitudesAreRelative() const { return _altitudesAreRelative; }
    bool landingCoordSet() const { return _landingCoordSet; }

    void setFinalApproachCoordinate(const QGeoCoordinate& coordinate);
    // The first placement lays the pattern out behind the landing point from
    // the current heading and distance.
    void setLandingCoordinate(const QGeoCoordinate& coordinate);
    void setAltitudesAreRelative(bool altitudesAreRelative);
    // Heads the landing the way the take-off leaves; nothing without a
    // take-off that has a coordinate.
    Q_INVOKABLE void setLandingHeadingToTakeoffHeading();

    // VisualMissionItem
    bool isSimpleItem() const override { return false; }
    bool isStandaloneCoordinate() const override { return false; }
    bool specifiesCoordinate() const override { return true; }
    bool specifiesAltitudeOnly() const override { return false; }
    QString commandDescription() const override { return tr("Landing Pattern"); }
    QString commandName() const override { return tr("Landing Pattern"); }
    QString abbreviation() const override { return tr("L"); }
    QGeoCoordinate coordinate() const override { return _finalApproachCoordinate; }
    QGeoCoordinate exitCoordinate() const override { return _landingCoordinate; }
    double amslEntryAlt() const override;
    double amslExitAlt() const override;
    bool exitCoordinateSameAsEntry() const override { return false; }
    void setCoordinate(const QGeoCoordinate& coordinate) override { setFinalApproachCoordinate(coordinate); }
    int lastSequenceNumber() const override;
    ReadyForSaveState readyForSaveState() const override;
    void appendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent) override;
    void applyNewAltitude(double newAltitude) override;

    // ComplexMissionItem
    double minAMSLAltitude() const override { return amslExitAlt(); }
    double maxAMSLAltitude() const override { return amslEntryAlt(); }
    double complexDistance() const override;
    double greatestDistanceTo(const QGeoCoordinate& other) const override;

signals:
    void finalApproachCoordinateChanged(const QGeoCoordinate& coordinate);
    void loiterTangentCoordinateChanged(const QGeoCoordinate& coordinate);
    void landingCoordinateChanged(const QGeoCoordinate& coordinate);
    void landingCoordSetChanged(bool landingCoordSet);
    void altitudesAreRelativeChanged(bool altitudesAreRelative);
    // Queued and compressed: a burst of edits rebuilds the segments once.
    void _updateFlightPathSegmentsSignal();

protected slots:
    virtual void _updateFlightPathSegmentsDontCallDirectly() = 0;
    void _recalcFromHeadingAndDistanceChange();
    void _recalcFromCoordinateChange();
    void _setDirty();
    void _recalcFromRadiusChange();
    void _signalLastSequenceNumberChanged();
    void _updateFinalApproachCoodinateAltitudeFromFact();
    void _updateLandingCoodinateAltitudeFromFact();

protected:
    // The geometry takes only lengths it can work with: a zero or non-finite
    // length would put NaN into the points and from there into every mission
    // item, file and upload.
    static bool _usableLength(double length);

    // Recomputes what the derived pattern derives from the geometry.
    virtual void _calcGlideSlope() {}
    virtual MissionItem* _createLandItem(int seqNum, bool altRel, double lat, double lon, double alt,
                                         QObject* parent) = 0;

    // Called by each derived constructor once its facts exist.
    void _init();
    // The pattern's plan-file block, without the derived pattern's keys.
    QJsonObject _save();
    bool _load(const QJsonObject& complexObject, int sequenceNumber, const QString& jsonComplexItemTypeValue,
               bool useDeprecatedRelAltKeys, QString& errorString);
    // The frame of a segment rebuild: the old segments and their collisions
    // go, addSegments adds the new ones, the terrain profile is redrawn.
    void _rebuildFlightPathSegments(const std::function<void()>& addSegments);

    bool _ignoreRecalcSignals = false;

private:
    double _homeAltitudeTerm() const;
    // Loading and recognition place the landing point without laying the
    // pattern out again.
    void _setLandingCoordSet();

    QGeoCoordinate _finalApproachCoordinate;
    QGeoCoordinate _loiterTangentCoordinate;
    QGeoCoordinate _landingCoordinate;
    bool _landingCoordSet = false;
    bool _altitudesAreRelative = true;
};
