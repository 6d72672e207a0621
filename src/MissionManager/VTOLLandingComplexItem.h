#pragma once

#include "LandingComplexItem.h"

class Fact;

// The VTOL landing pattern: a loiter down to the final approach altitude (or
// a waypoint), level flight along the landing heading to the landing point
// and a vertical VTOL landing there. Its approach distance starts from the
// plan's VTOL transition distance.
class VTOLLandingComplexItem : public LandingComplexItem
{
    Q_OBJECT

public:
    VTOLLandingComplexItem(PlanMasterController* masterController, bool flyView);

    static constexpr const char* name = "VTOL Landing";
    static constexpr const char* jsonComplexItemTypeValue = "vtolLandingPattern";
    static constexpr const char* settingsGroup = "VTOLLanding";
    static constexpr int jsonVersion = 1;

    // The pair by which a loaded list is scanned for this pattern.
    static bool _isValidLandItem(const MissionItem& missionItem);
    static LandingComplexItem* _createItem(PlanMasterController* masterController, bool flyView);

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
    QString mapVisualQML() const override { return QStringLiteral("VTOLLandingPatternMapVisual.qml"); }

protected slots:
    void _updateFlightPathSegmentsDontCallDirectly() override;

private:
    MissionItem* _createLandItem(int seqNum, bool altRel, double lat, double lon, double alt,
                                 QObject* parent) override;

    Fact* _landingDistanceFact;
    Fact* _finalApproachAltitudeFact;
    Fact* _loiterRadiusFact;
    Fact* _loiterClockwiseFact;
    Fact* _landingHeadingFact;
    Fact* _landingAltitudeFact;
    Fact* _useLoiterToAltFact;
    Fact* _stopTakingPhotosFact;
    Fact* _stopTakingVideoFact;
};
