#pragma once

#include "LandingComplexItem.h"

class Fact;

// The fixed-wing landing pattern: a loiter down to the final approach
// altitude (or a waypoint), then a straight glide along the landing heading
// to a MAVLink land command. Its glide slope follows the two altitudes and
// the approach distance, and setting it moves the approach.
class FixedWingLandingComplexItem : public LandingComplexItem
{
    Q_OBJECT
    Q_PROPERTY(Fact* valueSetIsDistance READ valueSetIsDistance CONSTANT)
    Q_PROPERTY(Fact* glideSlope READ glideSlope CONSTANT)

public:
    FixedWingLandingComplexItem(PlanMasterController* masterController, bool flyView);

    static constexpr const char* name = "Fixed Wing Landing";
    static constexpr const char* jsonComplexItemTypeValue = "fwLandingPattern";
    static constexpr const char* settingsGroup = "FixedWingLanding";
    static constexpr int jsonVersion = 2;

    // The pair by which a loaded list is scanned for this pattern.
    static bool _isValidLandItem(const MissionItem& missionItem);
    static LandingComplexItem* _createItem(PlanMasterController* masterController, bool flyView);

    // Keeps heading and distance: the whole pattern moves with the landing point.
    Q_INVOKABLE void moveLandingPosition(const QGeoCoordinate& coordinate);

    // Whether the user sets the approach by its distance rather than by the
    // glide slope; it decides only the first layout.
    Fact* valueSetIsDistance() const { return _valueSetIsDistanceFact; }
    // Degrees.
    Fact* glideSlope() const { return _glideSlopeFact; }

    // LandingComplexItem
    Fact* finalApproachAltitude() const override { return _finalApproachAltitudeFact; }
    Fact* loiterRadius() const override { return _loiterRadiusFact; }
    Fact* loiterClockwise() const override { return _loiterClockwiseFact; }
    Fact* landingAltitude() const override { return _landingAltitudeFact; }
    Fact* landingDistance() const override { return _landingDistanceFact; }
    Fact* landingHeading() const override { return _landingHeadingFact; }
    Fact* useLoiterToAlt() const override { return _useLoiterToAltFact; }
    Fact* stopTakingPhotos() const override { return _stopTakingPhotosFact; }
    Fact* stopTakingVideo() const override { return _stopTakingVideoFact; }

    // ComplexMissionItem
    QString patternName() const override { return QString::fromLatin1(name); }
    bool load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString) override;

    // VisualMissionItem
    void save(QJsonArray& missionItems) override;
    QString mapVisualQML() const override { return QStringLiteral("FWLandingPatternMapVisual.qml"); }

protected slots:
    void _updateFlightPathSegmentsDontCallDirectly() override;

private slots:
    void _glideSlopeChanged();

private:
    void _calcGlideSlope() override;
    MissionItem* _createLandItem(int seqNum, bool altRel, double lat, double lon, double alt,
                                 QObject* parent) override;

    Fact* _landingDistanceFact;
    Fact* _finalApproachAltitudeFact;
    Fact* _loiterRadiusFact;
    Fact* _loiterClockwiseFact;
    Fact* _landingHeadingFact;
    Fact* _landingAltitudeFact;
    Fact* _glideSlopeFact;
    Fact* _useLoiterToAltFact;
    Fact* _stopTakingPhotosFact;
    Fact* _stopTakingVideoFact;
    Fact* _valueSetIsDistanceFact;
};
