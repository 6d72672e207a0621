/*
 * Models a landing pattern as a final approach point, which is the centre of the loiter circle, a
 * landing point, and the tangent that leads from the circle to it. Heading, distance, radius and
 * coordinates describe the same geometry, so three recalculation methods derive some from the
 * others, and _ignoreRecalcSignals keeps their signals from starting one another. The pattern
 * counts as placed once _landingCoordSet is true. appendMissionItems writes it as mission items
 * and _scanForItem folds such items at the end of a list back into one; _save and _load do the
 * same for JSON.
 */
#include "LandingComplexItem.h"

#include "CameraSection.h"
#include "Fact.h"
#include "JsonHelper.h"
#include "MAVLinkLib.h"
#include "MissionController.h"
#include "MissionItem.h"
#include "QmlObjectListModel.h"
#include "SimpleMissionItem.h"
#include "TakeoffMissionItem.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMetaMethod>
#include <QtMath>

#include <cmath>

TAV_LOGGING_CATEGORY(LandingComplexItemLog, "LandingComplexItemLog")

namespace {

const char* const finalApproachCoordinateKey = "landingApproachCoordinate";
// Read in place of the final approach key when a file lacks that one; _save does not write it.
const char* const loiterCoordinateKey = "loiterCoordinate";
const char* const landingCoordinateKey = "landCoordinate";
const char* const loiterRadiusKey = "loiterRadius";
const char* const loiterClockwiseKey = "loiterClockwise";
const char* const useLoiterToAltKey = "useLoiterToAlt";
const char* const stopTakingPhotosKey = "stopTakingPhotos";
// The stored text differs from the constant's name and must stay: the key is optional on load, so
// with another text the setting in existing plans would turn to false without an error.
const char* const stopTakingVideoKey = "stopVideoPhotos";
const char* const altitudesAreRelativeKey = "altitudesAreRelative";
// These two flags are read only when _load is asked for the deprecated keys; _save writes the
// single altitudesAreRelative instead.
const char* const loiterAltitudeRelativeKey = "loiterAltitudeRelative";
const char* const landingAltitudeRelativeKey = "landAltitudeRelative";

// The smallest mission that holds a landing: land start, approach, land.
constexpr int minimumLandingItems = 3;

double rawDouble(const Fact* fact)
{
    return fact->rawValue().toDouble();
}

bool rawBool(const Fact* fact)
{
    return fact->rawValue().toBool();
}

// Comparisons are exact: a NaN parameter is never 0 or 1.
bool isLoiterApproach(const MissionItem& item)
{
    // The fixed values are those appendMissionItems writes. The radius in param2 is left open, as
    // _scanForItem reads its size and sign later.
    return item.command() == MAV_CMD_NAV_LOITER_TO_ALT && item.param1() == 1 && item.param3() == 0 &&
           item.param4() == 1;
}

bool isWaypointApproach(const MissionItem& item)
{
    // appendMissionItems writes NaN in param4, so a waypoint with a number there is not taken for
    // an approach. The position must be numbers throughout.
    return item.command() == MAV_CMD_NAV_WAYPOINT && item.param1() == 0 && item.param2() == 0 &&
           item.param3() == 0 && std::isnan(item.param4()) && !std::isnan(item.param5()) &&
           !std::isnan(item.param6()) && !std::isnan(item.param7());
}

// A land start with any parameter other than 0 is not one appendMissionItems wrote, and
// _scanForItem leaves it alone.
bool isLandStart(const MissionItem& item)
{
    return item.command() == MAV_CMD_DO_LAND_START && item.frame() == MAV_FRAME_MISSION && item.param1() == 0 &&
           item.param2() == 0 && item.param3() == 0 && item.param4() == 0 && item.param5() == 0 &&
           item.param6() == 0 && item.param7() == 0;
}

} // namespace

LandingComplexItem::LandingComplexItem(PlanMasterController* masterController, bool flyView)
    : ComplexMissionItem(masterController, flyView)
{
    _isIncomplete = false;
    // Queued, so the rebuild runs from the event loop after the handler that asked for it has
    // returned, and does not see a layout that is half updated.
    connect(this, &LandingComplexItem::_updateFlightPathSegmentsSignal, this,
            &LandingComplexItem::_updateFlightPathSegmentsDontCallDirectly, Qt::QueuedConnection);
    tavApp()->addCompressedSignal(QMetaMethod::fromSignal(&LandingComplexItem::_updateFlightPathSegmentsSignal));
}

// Kept out of the constructor: it connects to the facts, so they must exist before it runs. A
// second call would connect each handler twice.
void LandingComplexItem::_init()
{
    // ArduPilot flies no camera stops in a landing sequence.
    if (_controllerVehicle->firmwareType() == MAV_AUTOPILOT_ARDUPILOTMEGA) {
        // Set before the connections below, so these two values do not mark the item dirty through
        // them.
        stopTakingVideo()->setRawValue(false);
        stopTakingPhotos()->setRawValue(false);
    }

    // Each group of inputs has its own recalculation: heading and distance move the approach
    // point, radius and direction refit the circle, and a moved coordinate yields a new heading
    // and distance.
    connect(landingDistance(), &Fact::valueChanged, this, &LandingComplexItem::_recalcFromHeadingAndDistanceChange);
    connect(landingHeading(), &Fact::valueChanged, this, &LandingComplexItem::_recalcFromHeadingAndDistanceChange);
    connect(loiterRadius(), &Fact::valueChanged, this, &LandingComplexItem::_recalcFromRadiusChange);
    connect(loiterClockwise(), &Fact::rawValueChanged, this, &LandingComplexItem::_recalcFromRadiusChange);
    connect(this, &LandingComplexItem::finalApproachCoordinateChanged, this,
            &LandingComplexItem::_recalcFromCoordinateChange);
    connect(this, &LandingComplexItem::landingCoordinateChanged, this,
            &LandingComplexItem::_recalcFromCoordinateChange);
    connect(useLoiterToAlt(), &Fact::rawValueChanged, this, &LandingComplexItem::_recalcFromCoordinateChange);

    for (Fact* fact : {finalApproachAltitude(), landingAltitude(), landingDistance(), landingHeading(),
                       loiterRadius(), loiterClockwise(), useLoiterToAlt(), stopTakingPhotos(), stopTakingVideo()}) {
        connect(fact, &Fact::valueChanged, this, &LandingComplexItem::_setDirty);
    }
    connect(this, &LandingComplexItem::finalApproachCoordinateChanged, this, &LandingComplexItem::_setDirty);
    connect(this, &LandingComplexItem::landingCoordinateChanged, this, &LandingComplexItem::_setDirty);
    connect(this, &LandingComplexItem::altitudesAreRelativeChanged, this, &LandingComplexItem::_setDirty);

    // Each camera stop adds mission items, which shifts the numbers of whatever follows this item.
    connect(stopTakingPhotos(), &Fact::valueChanged, this, &LandingComplexItem::_signalLastSequenceNumberChanged);
    connect(stopTakingVideo(), &Fact::valueChanged, this, &LandingComplexItem::_signalLastSequenceNumberChanged);

    connect(this, &LandingComplexItem::altitudesAreRelativeChanged, this, &LandingComplexItem::_amslEntryAltChanged);
    connect(this, &LandingComplexItem::altitudesAreRelativeChanged, this, &LandingComplexItem::_amslExitAltChanged);
    connect(finalApproachAltitude(), &Fact::valueChanged, this, &LandingComplexItem::_amslEntryAltChanged);
    connect(landingAltitude(), &Fact::valueChanged, this, &LandingComplexItem::_amslExitAltChanged);
    // The approach altitude stands for the pattern's maximum and the landing altitude for its
    // minimum, so entry and exit changes are passed on as changes of those.
    connect(this, &VisualMissionItem::amslEntryAltChanged, this, &ComplexMissionItem::maxAMSLAltitudeChanged);
    connect(this, &VisualMissionItem::amslExitAltChanged, this, &ComplexMissionItem::minAMSLAltitudeChanged);

    connect(this, &LandingComplexItem::landingCoordSetChanged, this, &VisualMissionItem::readyForSaveStateChanged);
    connect(this, &VisualMissionItem::wizardModeChanged, this, &VisualMissionItem::readyForSaveStateChanged);

    connect(this, &LandingComplexItem::finalApproachCoordinateChanged, this,
            &ComplexMissionItem::complexDistanceChanged);
    connect(this, &LandingComplexItem::loiterTangentCoordinateChanged, this,
            &ComplexMissionItem::complexDistanceChanged);
    connect(this, &LandingComplexItem::landingCoordinateChanged, this, &ComplexMissionItem::complexDistanceChanged);

    connect(this, &LandingComplexItem::loiterTangentCoordinateChanged, this,
            &LandingComplexItem::_updateFlightPathSegmentsSignal);
    connect(this, &LandingComplexItem::finalApproachCoordinateChanged, this,
            &LandingComplexItem::_updateFlightPathSegmentsSignal);
    connect(this, &LandingComplexItem::landingCoordinateChanged, this,
            &LandingComplexItem::_updateFlightPathSegmentsSignal);
    connect(finalApproachAltitude(), &Fact::valueChanged, this, &LandingComplexItem::_updateFlightPathSegmentsSignal);
    connect(landingAltitude(), &Fact::valueChanged, this, &LandingComplexItem::_updateFlightPathSegmentsSignal);
    connect(this, &LandingComplexItem::altitudesAreRelativeChanged, this,
            &LandingComplexItem::_updateFlightPathSegmentsSignal);
    // A relative pattern rises and falls with the planned home, so its segments need a rebuild
    // although no value of the item itself changed.
    connect(_missionController, &MissionController::plannedHomePositionChanged, this,
            &LandingComplexItem::_updateFlightPathSegmentsSignal);

    // The facts lead for altitudes; the altitude inside each coordinate follows through these two
    // slots.
    connect(finalApproachAltitude(), &Fact::valueChanged, this,
            &LandingComplexItem::_updateFinalApproachCoodinateAltitudeFromFact);
    connect(landingAltitude(), &Fact::valueChanged, this,
            &LandingComplexItem::_updateLandingCoodinateAltitudeFromFact);
}

void LandingComplexItem::setFinalApproachCoordinate(const QGeoCoordinate& coordinate)
{
    // QGeoCoordinate compares the altitude too, so a change of altitude alone still goes through.
    if (coordinate == _finalApproachCoordinate) {
        return;
    }
    _finalApproachCoordinate = coordinate;
    emit coordinateChanged(coordinate);
    emit finalApproachCoordinateChanged(coordinate);
}

void LandingComplexItem::setLandingCoordinate(const QGeoCoordinate& coordinate)
{
    if (coordinate == _landingCoordinate) {
        return;
    }
    _landingCoordinate = coordinate;
    if (_landingCoordSet) {
        emit exitCoordinateChanged(coordinate);
        emit landingCoordinateChanged(coordinate);
        return;
    }
    // The first placement lays the pattern out from heading and distance,
    // not from wherever the final approach point happens to be.
    _ignoreRecalcSignals = true;
    emit exitCoordinateChanged(coordinate);
    emit landingCoordinateChanged(coordinate);
    // _recalcFromHeadingAndDistanceChange returns early while the point is not set or signals are
    // ignored, so both flags change before the call. landingCoordSetChanged comes last, when the
    // pattern is laid out.
    _landingCoordSet = true;
    _ignoreRecalcSignals = false;
    _recalcFromHeadingAndDistanceChange();
    emit landingCoordSetChanged(true);
}

void LandingComplexItem::setAltitudesAreRelative(bool altitudesAreRelative)
{
    if (altitudesAreRelative == _altitudesAreRelative) {
        return;
    }
    // Only the reference changes; the numbers in the altitude facts stay. With home at 100 m, an
    // approach altitude of 40 means 140 above sea level when relative and 40 when not.
    _altitudesAreRelative = altitudesAreRelative;
    emit altitudesAreRelativeChanged(altitudesAreRelative);
}

void LandingComplexItem::setLandingHeadingToTakeoffHeading()
{
    TakeoffMissionItem* takeoff = _missionController->takeoffMissionItem();
    if (!takeoff || !takeoff->specifiesCoordinate()) {
        return;
    }
    // The heading is the direction from the launch point to the take-off point. A changed value
    // sets off the recalculation, which swings the approach around the landing point.
    landingHeading()->setRawValue(takeoff->launchCoordinate().azimuthTo(takeoff->coordinate()));
}

double LandingComplexItem::_homeAltitudeTerm() const
{
    // A home without an altitude gives NaN here, and the AMSL altitudes become NaN with it.
    return _altitudesAreRelative ? _missionController->plannedHomePosition().altitude() : 0;
}

double LandingComplexItem::amslEntryAlt() const
{
    return rawDouble(finalApproachAltitude()) + _homeAltitudeTerm();
}

double LandingComplexItem::amslExitAlt() const
{
    return rawDouble(landingAltitude()) + _homeAltitudeTerm();
}

// Must agree with the items appendMissionItems creates. Starting at 10 with both camera stops on,
// they run from 10 to 15: land start, two for photos, one for video, approach and land.
int LandingComplexItem::lastSequenceNumber() const
{
    // Land start, final approach and land, and the camera stops between.
    return sequenceNumber() + 2 + (rawBool(stopTakingVideo()) ? 1 : 0) + (rawBool(stopTakingPhotos()) ? 2 : 0);
}

VisualMissionItem::ReadyForSaveState LandingComplexItem::readyForSaveState() const
{
    return _landingCoordSet && !_wizardMode ? ReadyForSave : NotReadyForSaveData;
}

void LandingComplexItem::applyNewAltitude(double newAltitude)
{
    finalApproachAltitude()->setRawValue(newAltitude);
}

double LandingComplexItem::complexDistance() const
{
    // The first leg runs from the circle's centre to the tangent point, so it is as long as the
    // radius and not as the arc flown. It is 0 when the circle holds the landing point, as the two
    // points are then the same.
    return _finalApproachCoordinate.distanceTo(_loiterTangentCoordinate) +
           _loiterTangentCoordinate.distanceTo(_landingCoordinate);
}

double LandingComplexItem::greatestDistanceTo(const QGeoCoordinate& other) const
{
    return qMax(_landingCoordinate.distanceTo(other), _finalApproachCoordinate.distanceTo(other));
}

// The order is the one _scanForItem expects when it walks back from the end: land start, photo
// stop, video stop, approach, land. The items created here belong to missionItemParent.
void LandingComplexItem::appendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent)
{
    int seqNum = sequenceNumber();
    items.append(new MissionItem(seqNum++, MAV_CMD_DO_LAND_START, MAV_FRAME_MISSION, 0, 0, 0, 0, 0, 0, 0,
                                 true /* autoContinue */, false /* isCurrentItem */, missionItemParent));
    if (rawBool(stopTakingPhotos())) {
        CameraSection::appendStopPhotoItems(items, seqNum, missionItemParent);
    }
    if (rawBool(stopTakingVideo())) {
        CameraSection::appendStopVideoItem(items, seqNum, missionItemParent);
    }

    const int frame = _altitudesAreRelative ? MAV_FRAME_GLOBAL_RELATIVE_ALT : MAV_FRAME_GLOBAL;
    // The altitude travels as a float, and a mission read back must compare equal.
    const double approachAltitude = static_cast<float>(rawDouble(finalApproachAltitude()));
    if (rawBool(useLoiterToAlt())) {
        const double radius = rawDouble(loiterRadius());
        // The direction travels as the sign of the radius: 75 goes out as 75 when clockwise and as
        // -75 when not, and _scanForItem takes the two apart again.
        items.append(new MissionItem(seqNum++, MAV_CMD_NAV_LOITER_TO_ALT, frame, 1 /* heading required */,
                                     rawBool(loiterClockwise()) ? radius : -radius, 0, 1 /* exit on tangent */,
                                     _finalApproachCoordinate.latitude(), _finalApproachCoordinate.longitude(),
                                     approachAltitude, true /* autoContinue */, false /* isCurrentItem */,
                                     missionItemParent));
    } else {
        // A waypoint has no place for the radius and direction, so a mission read back cannot
        // restore them.
        items.append(new MissionItem(seqNum++, MAV_CMD_NAV_WAYPOINT, frame, 0, 0, 0, Tav::notANumber,
                                     _finalApproachCoordinate.latitude(), _finalApproachCoordinate.longitude(),
                                     approachAltitude, true /* autoContinue */, false /* isCurrentItem */,
                                     missionItemParent));
    }
    items.append(_createLandItem(seqNum++, _altitudesAreRelative, _landingCoordinate.latitude(),
                                 _landingCoordinate.longitude(), rawDouble(landingAltitude()), missionItemParent));
}

// Keeps the landing point and lays out the rest. With heading 0 the tangent point lies due south
// of the landing point, and the circle's centre one radius east of it when clockwise, west when
// not, so that the aircraft leaves the circle flying north.
void LandingComplexItem::_recalcFromHeadingAndDistanceChange()
{
    if (_ignoreRecalcSignals || !_landingCoordSet) {
        return;
    }
    const double radius = rawDouble(loiterRadius());
    const double distance = rawDouble(landingDistance());
    const double heading = rawDouble(landingHeading());
    // An unusable value leaves the last layout in place.
    if (!_landingCoordinate.isValid() || !_usableLength(radius) || !_usableLength(distance) ||
        !std::isfinite(heading)) {
        return;
    }

    // The signals below reach _recalcFromCoordinateChange, which would write heading and distance
    // back while this layout is half done.
    _ignoreRecalcSignals = true;
    _loiterTangentCoordinate = _landingCoordinate.atDistanceAndAzimuth(distance, heading + 180);
    const double sideAzimuth = rawBool(loiterClockwise()) ? heading - 180 - 90 : heading - 180 + 90;
    _finalApproachCoordinate = _loiterTangentCoordinate.atDistanceAndAzimuth(radius, sideAzimuth);
    // atDistanceAndAzimuth passes on the altitude of the landing point it started from, so the
    // approach altitude has to be set again.
    _finalApproachCoordinate.setAltitude(rawDouble(finalApproachAltitude()));
    emit loiterTangentCoordinateChanged(_loiterTangentCoordinate);
    emit finalApproachCoordinateChanged(_finalApproachCoordinate);
    emit coordinateChanged(_finalApproachCoordinate);
    _calcGlideSlope();
    _ignoreRecalcSignals = false;
}

// When the circle does not hold the landing point, the landing point, heading and distance stay
// and only the circle's centre moves.
void LandingComplexItem::_recalcFromRadiusChange()
{
    if (_ignoreRecalcSignals) {
        return;
    }
    const double radius = rawDouble(loiterRadius());
    const double distance = rawDouble(landingDistance());
    const double heading = rawDouble(landingHeading());
    const double landingToApproach = _landingCoordinate.distanceTo(_finalApproachCoordinate);
    if (!_landingCoordinate.isValid() || !_finalApproachCoordinate.isValid() || !_usableLength(radius) ||
        !_usableLength(landingToApproach)) {
        return;
    }

    // Measured to the centre as it is now: 100 m from the landing point, a radius of 120 takes
    // this branch and one of 80 does not.
    if (radius > landingToApproach) {
        // The circle holds the landing point: the approach leaves it at its centre.
        _ignoreRecalcSignals = true;
        _loiterTangentCoordinate = _finalApproachCoordinate;
        landingHeading()->setRawValue(_landingCoordinate.azimuthTo(_finalApproachCoordinate));
        emit loiterTangentCoordinateChanged(_loiterTangentCoordinate);
        _ignoreRecalcSignals = false;
        return;
    }

    if (!_usableLength(distance) || !std::isfinite(heading)) {
        return;
    }
    // Landing point, tangent point and centre form a triangle with its right angle at the tangent
    // point. With radius 30 and distance 40 the centre is 50 away, and the angle at the landing
    // point is asin(30/50), about 36.9 degrees.
    const double landingToCentre = std::sqrt(radius * radius + distance * distance);
    double angle = qRadiansToDegrees(std::asin(radius / landingToCentre));
    // Azimuths grow clockwise. For heading 0 a clockwise circle gets its centre at 180 - 36.9 =
    // 143.1 degrees, the eastern side that _recalcFromHeadingAndDistanceChange also picks.
    if (rawBool(loiterClockwise())) {
        angle = -angle;
    }
    _ignoreRecalcSignals = true;
    _finalApproachCoordinate = _landingCoordinate.atDistanceAndAzimuth(landingToCentre, heading + 180 + angle);
    _finalApproachCoordinate.setAltitude(rawDouble(finalApproachAltitude()));
    emit finalApproachCoordinateChanged(_finalApproachCoordinate);
    emit coordinateChanged(_finalApproachCoordinate);
    _ignoreRecalcSignals = false;
}

// Works the other way round: the two points are given, and tangent, heading and distance follow.
// Results are gathered in locals first, so the early returns leave members and facts untouched.
void LandingComplexItem::_recalcFromCoordinateChange()
{
    if (_ignoreRecalcSignals || !_landingCoordSet) {
        return;
    }
    const double radius = rawDouble(loiterRadius());
    const double landingToApproach = _landingCoordinate.distanceTo(_finalApproachCoordinate);
    if (!_landingCoordinate.isValid() || !_finalApproachCoordinate.isValid() || !_usableLength(radius) ||
        !_usableLength(landingToApproach)) {
        return;
    }

    QGeoCoordinate tangent;
    // This value stands when the circle holds the landing point and the tangent point falls on the
    // centre.
    double distance = landingToApproach;
    if (radius > landingToApproach) {
        tangent = _finalApproachCoordinate;
    } else {
        // Here the distance to the centre is the hypotenuse: with 50 to the centre and radius 30,
        // the angle is again 36.9 degrees and the root below gives a distance of 40.
        double angle = qRadiansToDegrees(std::asin(radius / landingToApproach));
        // The sign is opposite to that in _recalcFromRadiusChange, since the turn goes from the
        // centre to the tangent point. For a clockwise circle with its centre at 143.1 degrees,
        // 143.1 + 36.9 = 180, due south.
        if (!rawBool(loiterClockwise())) {
            angle = -angle;
        }
        distance = std::sqrt(landingToApproach * landingToApproach - radius * radius);
        // The landing point on the circle: no tangent leads to it.
        if (!_usableLength(distance)) {
            return;
        }
        tangent = _landingCoordinate.atDistanceAndAzimuth(
            distance, _landingCoordinate.azimuthTo(_finalApproachCoordinate) + angle);
    }

    // Setting the two facts would otherwise start _recalcFromHeadingAndDistanceChange, which moves
    // the very approach point these values come from.
    _ignoreRecalcSignals = true;
    _loiterTangentCoordinate = tangent;
    landingHeading()->setRawValue(_loiterTangentCoordinate.azimuthTo(_landingCoordinate));
    landingDistance()->setRawValue(distance);
    emit loiterTangentCoordinateChanged(_loiterTangentCoordinate);
    _calcGlideSlope();
    _ignoreRecalcSignals = false;
}

// Rejects 0, negative, infinite and NaN lengths, which would give the triangle no shape or spread
// NaN into the coordinates.
bool LandingComplexItem::_usableLength(double length)
{
    return std::isfinite(length) && length > 0;
}

// Takes no argument on purpose of the connections: tied straight to setDirty,
// altitudesAreRelativeChanged(false) would hand over its false and clear the flag.
void LandingComplexItem::_setDirty()
{
    setDirty(true);
}

void LandingComplexItem::_signalLastSequenceNumberChanged()
{
    emit lastSequenceNumberChanged(lastSequenceNumber());
}

// Outside a recalculation or load, the coordinate signal leads on to _recalcFromCoordinateChange,
// which is how a new altitude reaches _calcGlideSlope.
void LandingComplexItem::_updateFinalApproachCoodinateAltitudeFromFact()
{
    _finalApproachCoordinate.setAltitude(rawDouble(finalApproachAltitude()));
    emit finalApproachCoordinateChanged(_finalApproachCoordinate);
    emit coordinateChanged(_finalApproachCoordinate);
}

// Takes the same route as the approach altitude. QGeoCoordinate leaves altitude out of distances
// and azimuths, so the pattern keeps its place on the ground.
void LandingComplexItem::_updateLandingCoodinateAltitudeFromFact()
{
    _landingCoordinate.setAltitude(rawDouble(landingAltitude()));
    emit landingCoordinateChanged(_landingCoordinate);
}

// The collision count belongs to the segments about to be deleted, so it drops to 0 first; a count
// above 0 after addSegments comes from the new ones. The reset calls bracket both the deletion and
// the additions.
void LandingComplexItem::_rebuildFlightPathSegments(const std::function<void()>& addSegments)
{
    if (_terrainCollisionCount != 0) {
        _terrainCollisionCount = 0;
        emit terrainCollisionChanged(false);
    }
    _flightPathSegments.beginReset();
    _flightPathSegments.deleteAllAndClear();
    addSegments();
    _flightPathSegments.endReset();
    if (_terrainCollisionCount != 0) {
        emit terrainCollisionChanged(true);
    }
    emit _missionController->recalcTerrainProfile();
}

// Heading and distance are not written, as _load derives them from the two points. The version and
// type keys that _load requires are not written here either, so the caller has to add them.
QJsonObject LandingComplexItem::_save()
{
    QJsonObject saveObject;
    QGeoCoordinate coordinate = _finalApproachCoordinate;
    coordinate.setAltitude(rawDouble(finalApproachAltitude()));
    QJsonValue jsonCoordinate;
    JsonHelper::saveGeoCoordinate(coordinate, true /* writeAltitude */, jsonCoordinate);
    saveObject[QLatin1String(finalApproachCoordinateKey)] = jsonCoordinate;

    coordinate = _landingCoordinate;
    coordinate.setAltitude(rawDouble(landingAltitude()));
    JsonHelper::saveGeoCoordinate(coordinate, true /* writeAltitude */, jsonCoordinate);
    saveObject[QLatin1String(landingCoordinateKey)] = jsonCoordinate;

    saveObject[QLatin1String(loiterRadiusKey)] = rawDouble(loiterRadius());
    saveObject[QLatin1String(loiterClockwiseKey)] = rawBool(loiterClockwise());
    saveObject[QLatin1String(useLoiterToAltKey)] = rawBool(useLoiterToAlt());
    saveObject[QLatin1String(stopTakingPhotosKey)] = rawBool(stopTakingPhotos());
    saveObject[QLatin1String(stopTakingVideoKey)] = rawBool(stopTakingVideo());
    saveObject[QLatin1String(altitudesAreRelativeKey)] = _altitudesAreRelative;
    return saveObject;
}

// The key and type checks come first and leave the item untouched; a failure after
// setSequenceNumber may leave it partly loaded.
bool LandingComplexItem::_load(const QJsonObject& complexObject, int sequenceNumber,
                               const QString& jsonComplexItemTypeValue, bool useDeprecatedRelAltKeys,
                               QString& errorString)
{
    const QList<JsonHelper::KeyValidateInfo> keyInfoList = {
        {JsonHelper::jsonVersionKey, QJsonValue::Double, true},
        {jsonTypeKey, QJsonValue::String, true},
        {jsonComplexItemTypeKey, QJsonValue::String, true},
        {loiterRadiusKey, QJsonValue::Double, true},
        {loiterClockwiseKey, QJsonValue::Bool, true},
        {landingCoordinateKey, QJsonValue::Array, true},
        {loiterCoordinateKey, QJsonValue::Array, false},
        {finalApproachCoordinateKey, QJsonValue::Array, false},
        {stopTakingPhotosKey, QJsonValue::Bool, false},
        {stopTakingVideoKey, QJsonValue::Bool, false},
        {useLoiterToAltKey, QJsonValue::Bool, false},
    };
    if (!JsonHelper::validateKeys(complexObject, keyInfoList, errorString)) {
        return false;
    }
    // Both approach keys are optional in the list above, but one must be there. With neither, this
    // check for the final approach key is certain to fail and serves to word the error.
    if (!complexObject.contains(QLatin1String(loiterCoordinateKey)) &&
        !complexObject.contains(QLatin1String(finalApproachCoordinateKey)) &&
        !JsonHelper::validateKeys(complexObject, {{finalApproachCoordinateKey, QJsonValue::Array, true}},
                                  errorString)) {
        return false;
    }

    const QString itemType = complexObject[QLatin1String(jsonTypeKey)].toString();
    const QString complexItemType = complexObject[QLatin1String(jsonComplexItemTypeKey)].toString();
    if (itemType != QLatin1String(jsonComplexItemValue) || complexItemType != jsonComplexItemTypeValue) {
        errorString = tr("%1 does not support loading this complex mission item type: %2:%3")
                          .arg(QCoreApplication::applicationName(), itemType, complexItemType);
        return false;
    }

    setSequenceNumber(sequenceNumber);
    // Setting the facts below would otherwise run the recalculations on a mix of old and loaded
    // values.
    _ignoreRecalcSignals = true;
    // A failed load leaves the item to be discarded, but not deaf.
    auto fail = [this] {
        _ignoreRecalcSignals = false;
        return false;
    };

    if (useDeprecatedRelAltKeys) {
        if (!JsonHelper::validateKeys(complexObject,
                                      {{loiterAltitudeRelativeKey, QJsonValue::Bool, true},
                                       {landingAltitudeRelativeKey, QJsonValue::Bool, true}},
                                      errorString)) {
            return fail();
        }
        bool loiterRelative = complexObject[QLatin1String(loiterAltitudeRelativeKey)].toBool();
        const bool landingRelative = complexObject[QLatin1String(landingAltitudeRelativeKey)].toBool();
        // The item has one flag for both altitudes, so a mixed pair cannot be kept. The numbers
        // are loaded as stored: an absolute 500 becomes 500 above home, hence the message.
        if (loiterRelative != landingRelative) {
            tavApp()->showAppMessage(
                tr("Fixed Wing Landing Pattern: "
                   "Setting the loiter and landing altitudes with different settings for altitude relative is no "
                   "longer supported. Both have been set to relative altitude. Be sure to adjust/check your plan "
                   "prior to flight."));
            loiterRelative = true;
        }
        _altitudesAreRelative = loiterRelative;
    } else {
        if (!JsonHelper::validateKeys(complexObject, {{altitudesAreRelativeKey, QJsonValue::Bool, true}},
                                      errorString)) {
            return fail();
        }
        _altitudesAreRelative = complexObject[QLatin1String(altitudesAreRelativeKey)].toBool();
    }

    // With both keys in the file, the final approach one wins.
    const char* approachKey = complexObject.contains(QLatin1String(finalApproachCoordinateKey))
                                  ? finalApproachCoordinateKey
                                  : loiterCoordinateKey;
    QGeoCoordinate approach;
    QGeoCoordinate landing;
    // Both coordinates are parsed into locals, so a bad one changes neither point.
    if (!JsonHelper::loadGeoCoordinate(complexObject[QLatin1String(approachKey)], true /* altitudeRequired */,
                                       approach, errorString) ||
        !JsonHelper::loadGeoCoordinate(complexObject[QLatin1String(landingCoordinateKey)],
                                       true /* altitudeRequired */, landing, errorString)) {
        return fail();
    }
    _finalApproachCoordinate = approach;
    finalApproachAltitude()->setRawValue(approach.altitude());
    _landingCoordinate = landing;
    landingAltitude()->setRawValue(landing.altitude());

    loiterRadius()->setRawValue(complexObject[QLatin1String(loiterRadiusKey)].toDouble());
    loiterClockwise()->setRawValue(complexObject[QLatin1String(loiterClockwiseKey)].toBool());
    // A file without this key gets a loiter approach, while missing camera keys count as off.
    useLoiterToAlt()->setRawValue(complexObject[QLatin1String(useLoiterToAltKey)].toBool(true));
    stopTakingPhotos()->setRawValue(complexObject[QLatin1String(stopTakingPhotosKey)].toBool());
    stopTakingVideo()->setRawValue(complexObject[QLatin1String(stopTakingVideoKey)].toBool());

    _calcGlideSlope();
    // _recalcFromCoordinateChange supplies heading and distance, but only once the landing point
    // counts as set and signals are no longer ignored, so these steps keep their order.
    _setLandingCoordSet();
    _ignoreRecalcSignals = false;
    _recalcFromCoordinateChange();
    emit coordinateChanged(_finalApproachCoordinate);
    return true;
}

// Matches the pattern from the last item backwards and changes nothing until the whole of it fits.
// With eight items and both camera stops, land is at index 7, approach at 6, video stop at 5, the
// photo stop pair at 3 and 4, and land start at 2.
bool LandingComplexItem::_scanForItem(QmlObjectListModel* visualItems, bool flyView,
                                      PlanMasterController* masterController,
                                      const IsValidLandItemFunc& isValidLandItem, const CreateItemFunc& createItem)
{
    qCDebug(LandingComplexItemLog) << "LandingComplexItem::_scanForItem count" << visualItems->count();
    const int count = visualItems->count();
    if (count < minimumLandingItems) {
        return false;
    }

    const int landIndex = count - 1;
    const MissionItem* land = SimpleMissionItem::missionItemAt(visualItems, landIndex);
    if (!land || !isValidLandItem(*land)) {
        return false;
    }
    const int frame = land->frame();

    const int approachIndex = landIndex - 1;
    const MissionItem* approach = SimpleMissionItem::missionItemAt(visualItems, approachIndex);
    // Approach and land must share a frame, as the item has a single flag for both altitudes.
    if (!approach || approach->frame() != frame) {
        return false;
    }
    const bool loiterApproach = isLoiterApproach(*approach);
    if (!loiterApproach && !isWaypointApproach(*approach)) {
        return false;
    }

    int earliestIndex = approachIndex;
    const MissionItem* videoStop = SimpleMissionItem::missionItemAt(visualItems, earliestIndex - 1);
    const bool stopVideo = videoStop && videoStop->command() == MAV_CMD_VIDEO_STOP_CAPTURE && videoStop->param1() == 0;
    // Each stop found moves earliestIndex back, so that the land start is looked for right before
    // the first item matched so far.
    if (stopVideo) {
        --earliestIndex;
    }
    const bool stopPhotos = CameraSection::isStopPhotoPair(visualItems, earliestIndex - 2, false /* remove */);
    if (stopPhotos) {
        earliestIndex -= 2;
    }
    const int landStartIndex = earliestIndex - 1;
    const MissionItem* landStart = SimpleMissionItem::missionItemAt(visualItems, landStartIndex);
    if (!landStart || !isLandStart(*landStart)) {
        return false;
    }

    // Read before the items go.
    const QGeoCoordinate approachCoordinate(approach->param5(), approach->param6(), approach->param7());
    const double loiterRadius = approach->param2();
    const QGeoCoordinate landingCoordinate(land->param5(), land->param6(), land->param7());

    // The position stays at landStartIndex because each removal shifts the rest down; the loop
    // variable only counts.
    for (int index = landStartIndex; index < count; ++index) {
        visualItems->removeAt(landStartIndex)->deleteLater();
    }

    LandingComplexItem* item = createItem(masterController, flyView);
    item->_ignoreRecalcSignals = true;
    item->_altitudesAreRelative = frame == MAV_FRAME_GLOBAL_RELATIVE_ALT;
    item->setFinalApproachCoordinate(approachCoordinate);
    item->finalApproachAltitude()->setRawValue(approachCoordinate.altitude());
    item->useLoiterToAlt()->setRawValue(loiterApproach);
    if (loiterApproach) {
        // A param2 of -75 becomes a radius of 75, counterclockwise. A waypoint approach carries
        // neither, so the new item then keeps the values it was created with.
        item->loiterRadius()->setRawValue(std::fabs(loiterRadius));
        item->loiterClockwise()->setRawValue(loiterRadius > 0);
    }
    // Assigned directly: setLandingCoordinate would take this for the first placement, lay the
    // pattern out from heading and distance, and so move the approach point just read.
    item->_landingCoordinate = landingCoordinate;
    item->landingAltitude()->setRawValue(landingCoordinate.altitude());
    item->stopTakingPhotos()->setRawValue(stopPhotos);
    item->stopTakingVideo()->setRawValue(stopVideo);
    // The recalculation needs the point set and signals heard, and it supplies heading and
    // distance, which the mission items do not carry.
    item->_setLandingCoordSet();
    item->_ignoreRecalcSignals = false;
    item->_recalcFromCoordinateChange();
    // Comes after the last change, since the changes above can mark the item dirty.
    item->setDirty(false);
    // The matched items were the tail of the list, so appending puts the new one in their place.
    visualItems->append(item);
    return true;
}

// Marks the landing point as placed without laying anything out, for _load and _scanForItem, which
// already have both points. Further calls do nothing, so the signal is not repeated.
void LandingComplexItem::_setLandingCoordSet()
{
    if (_landingCoordSet) {
        return;
    }
    _landingCoordSet = true;
    emit landingCoordSetChanged(true);
}
