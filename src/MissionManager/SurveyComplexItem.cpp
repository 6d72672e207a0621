/*
 * Lays a lawnmower grid of camera transects over a polygon and reads and writes it as a plan item
 * or preset. A rebuild turns the outline into metres about vertex 0, splits it into convex regions
 * if asked, lays and orders each region's lines, and fills _transects only once the planned items
 * are known to fit. Changed settings reach that rebuild through _markDirtyAndRebuild. Loading
 * takes two routes: newer plans bring their items along, older ones are translated into the
 * current settings and laid afresh. While a plan is being read _loadInProgress stays raised, so
 * each way out of a loader has to lower it again.
 */
#include "SurveyComplexItem.h"

#include "AppSettings.h"
#include "FactMetaData.h"
#include "JsonHelper.h"
#include "MissionItem.h"
#include "SettingsManager.h"
#include "SurveyGrid.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavGeo.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "TavrionQmlGlobal.h"
#include "Vehicle.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QtMath>

#include <algorithm>

TAV_LOGGING_CATEGORY(SurveyComplexItemLog, "SurveyComplexItemLog");

namespace {

const char* const surveyMetaDataFile = ":/json/Survey.SettingsGroup.json";
const char* const gridAngleName = "GridAngle";
const char* const flyAlternateTransectsName = "FlyAlternateTransects";
const char* const splitConcavePolygonsName = "SplitConcavePolygons";

// The angle and entryLocation keys also serve the grid object of the old layouts, so a change to
// either breaks the reading of those plans as well.
const char* const jsonAngleKey = "angle";
const char* const jsonFlyAlternateTransectsKey = "flyAlternateTransects";
const char* const jsonSplitConcavePolygonsKey = "splitConcavePolygons";
const char* const jsonEntryLocationKey = "entryLocation";
// Used here only to check that an old plan has the array; the polygon object reads the vertices
// itself.
const char* const surveyPolygonKey = "polygon";
// The four corners the transects may start from, 0 to 3.
constexpr int lastEntryLocation = 3;

// The layout of versions 2 and 3.
const char* const jsonV3GridKey = "grid";
const char* const jsonV3CameraKey = "camera";
// Sits at the top level of an old plan, not in its camera object, and becomes the adjusted frontal
// footprint.
const char* const jsonV3CameraTriggerDistanceKey = "cameraTriggerDistance";
const char* const jsonV3ManualGridKey = "manualGrid";
const char* const jsonV3FixedValueIsAltitudeKey = "fixedValueIsAltitude";
const char* const jsonV3HoverAndCaptureKey = "hoverAndCapture";
const char* const jsonV3Refly90DegreesKey = "refly90Degrees";
const char* const jsonV3CameraTriggerInTurnaroundKey = "cameraTriggerInTurnaround";
// This key and the next three are looked up inside the grid object.
const char* const jsonV3GridAltitudeKey = "altitude";
const char* const jsonV3GridRelativeAltitudeKey = "relativeAltitude";
const char* const jsonV3GridSpacingKey = "spacing";
const char* const jsonV3TurnaroundDistanceKey = "turnAroundDistance";
// From here on the keys are looked up inside the camera object, which is read only when manualGrid
// is false.
const char* const jsonV3GroundResolutionKey = "groundResolution";
const char* const jsonV3FrontalOverlapKey = "imageFrontalOverlap";
const char* const jsonV3SideOverlapKey = "imageSideOverlap";
// An old writer's misspelling of the side overlap.
const char* const jsonV3SizeOverlapKey = "imageSizeOverlap";
const char* const jsonV3SensorWidthKey = "sensorWidth";
const char* const jsonV3SensorHeightKey = "sensorHeight";
const char* const jsonV3ResolutionWidthKey = "resolutionWidth";
const char* const jsonV3ResolutionHeightKey = "resolutionHeight";
const char* const jsonV3FocalLengthKey = "focalLength";
const char* const jsonV3CameraNameKey = "name";
const char* const jsonV3LandscapeKey = "orientationLandscape";
const char* const jsonV3MinTriggerIntervalKey = "minTriggerInterval";

constexpr int firstVersion = 2;
// From this version on a plan must hold the splitConcavePolygons key; a version 4 plan leaves that
// setting as it stands.
constexpr int firstSplitVersion = 5;
// Seconds the vehicle hovers at each point when it stops for every picture.
constexpr double hoverAndCaptureDelaySecs = 4;

// Returns true when the item is not a survey, with errorString filled, so that callers can chain
// it after validateKeys with ||. A missing key reads as an empty string and counts as a mismatch.
bool typeMismatch(const QJsonObject& complexObject, QString& errorString)
{
    const QString type = complexObject[QLatin1String(SurveyComplexItem::jsonTypeKey)].toString();
    const QString complexItemType = complexObject[QLatin1String(SurveyComplexItem::jsonComplexItemTypeKey)].toString();
    if (type == QLatin1String(SurveyComplexItem::jsonComplexItemValue) &&
        complexItemType == QLatin1String(SurveyComplexItem::jsonComplexItemTypeValue)) {
        return false;
    }
    errorString = SurveyComplexItem::tr("%1 does not support loading this complex mission item type: %2:%3")
                      .arg(QCoreApplication::applicationName(), type, complexItemType);
    return true;
}

// Polygon vertices in metres about vertex 0, x east and y north.
QPolygonF planePolygon(const QList<QGeoCoordinate>& vertices)
{
    QPolygonF polygon;
    // Vertex 0 is the origin by definition, so it is placed directly and the loop starts at 1.
    polygon.append(QPointF(0, 0));
    for (int i = 1; i < vertices.count(); i++) {
        double north = 0;
        double east = 0;
        double down = 0;
        TavGeo::convertGeoToNed(vertices[i], vertices.first(), north, east, down);
        polygon.append(QPointF(east, north));
    }
    return polygon;
}

QGeoCoordinate geoPoint(const QPointF& point, const QGeoCoordinate& tangentOrigin)
{
    QGeoCoordinate coordinate;
    // The reverse of planePolygon: y goes in as north and x as east. The origin must be the same
    // vertex 0, or the whole grid lands shifted.
    TavGeo::convertNedToGeo(point.y(), point.x(), 0, tangentOrigin, coordinate);
    return coordinate;
}

QPolygonF closed(QPolygonF polygon)
{
    // The parameter is a copy, so the caller's region stays open. It needs at least one vertex,
    // since first() has nothing to return on an empty polygon.
    polygon.append(polygon.first());
    return polygon;
}

} // namespace

SurveyComplexItem::SurveyComplexItem(PlanMasterController* masterController, bool flyView, const QString& kmlOrShpFile)
    : TransectStyleComplexItem(masterController, flyView, QString::fromLatin1(settingsGroup))
    , _metaDataMap(FactMetaData::createMapFromJsonFile(QLatin1String(surveyMetaDataFile), this))
    , _gridAngleFact(QLatin1String(settingsGroup), _metaDataMap.value(QLatin1String(gridAngleName)), nullptr)
    , _flyAlternateTransectsFact(QLatin1String(settingsGroup),
                                 _metaDataMap.value(QLatin1String(flyAlternateTransectsName)), nullptr)
    , _splitConcavePolygonsFact(QLatin1String(settingsGroup),
                                _metaDataMap.value(QLatin1String(splitConcavePolygonsName)), nullptr)
{
    _editorQml = QStringLiteral("qrc:/qml/SurveyItemEditor.qml");

    // Only aircraft that cannot turn on the spot gain from skipping lines.
    if (_controllerVehicle) {
        const auto vehicleClass = TavMAVLink::vehicleClass(_controllerVehicle->vehicleType());
        if (vehicleClass != TavMAVLink::VehicleClassFixedWing && vehicleClass != TavMAVLink::VehicleClassVTOL) {
            _flyAlternateTransectsFact.setRawValue(false);
        }
    }
    // Only a known camera whose fixed value is the distance keeps the distance it has; in the
    // other cases the survey starts from the application's default altitude.
    if (_cameraCalc->isManualCamera() || !_cameraCalc->valueSetIsDistance()->rawValue().toBool()) {
        _cameraCalc->distanceToSurface()->setRawValue(
            tavApp()->toolbox()->settingsManager()->appSettings()->defaultMissionItemAltitude()->rawValue());
    }

    // Connected after the alternate-transects reset above, so that reset does not set off a
    // rebuild through these connections.
    connect(&_gridAngleFact, &Fact::valueChanged, this, &SurveyComplexItem::_markDirtyAndRebuild);
    connect(&_flyAlternateTransectsFact, &Fact::valueChanged, this, &SurveyComplexItem::_markDirtyAndRebuild);
    connect(&_splitConcavePolygonsFact, &Fact::valueChanged, this, &SurveyComplexItem::_markDirtyAndRebuild);
    connect(this, &SurveyComplexItem::refly90DegreesChanged, this, &SurveyComplexItem::_markDirtyAndRebuild);
    // The wizard ends when the outline is valid and tracing is over. Either can come last, so both
    // signals are followed.
    connect(&_surveyAreaPolygon, &TavMapPolygon::isValidChanged, this, &SurveyComplexItem::_updateWizardMode);
    connect(&_surveyAreaPolygon, &TavMapPolygon::traceModeChanged, this, &SurveyComplexItem::_updateWizardMode);

    if (!kmlOrShpFile.isEmpty()) {
        _surveyAreaPolygon.loadKMLOrSHPFile(kmlOrShpFile);
        // Reading the outline belongs to construction and is no edit by the user. The item's own
        // flag is cleared last, after everything that may have raised it.
        _surveyAreaPolygon.setDirty(false);
    }
    setDirty(false);
}

QString SurveyComplexItem::patternName() const
{
    // Translated on the first call and kept from then on, so a later change of language does not
    // alter it.
    static const QString translatedName = tr(name);
    return translatedName;
}

void SurveyComplexItem::_markDirtyAndRebuild()
{
    _setDirty();
    _rebuildTransects();
}

// Steps through 0, 1, 2, 3 and back to 0. The corner is a plain number, not a fact with a
// connected signal, so the rebuild and the dirty mark are made here.
void SurveyComplexItem::rotateEntryPoint()
{
    _entryLocation = _entryLocation == lastEntryLocation ? 0 : _entryLocation + 1;
    _rebuildTransects();
    _setDirty();
}

// Only ever leaves the wizard: an outline that becomes invalid later does not bring it back.
void SurveyComplexItem::_updateWizardMode()
{
    if (_surveyAreaPolygon.isValid() && !_surveyAreaPolygon.traceMode() && wizardMode()) {
        setWizardMode(false);
    }
}

double SurveyComplexItem::timeBetweenShots() const
{
    // A speed of 0 means there is no interval to give, and the check also avoids dividing by it. A
    // trigger distance of 20 m at 5 m/s gives 4 seconds.
    return _terrainFlightSpeed == 0 ? 0 : _triggerDistance() / _terrainFlightSpeed;
}

double SurveyComplexItem::additionalTimeDelay() const
{
    if (!_hoverAndCaptureFact.rawValue().toBool()) {
        return 0;
    }
    // Each record counts as a stop, the entry and exit included: a transect of entry, three photo
    // points and exit adds 5 * 4 = 20 seconds.
    int records = 0;
    for (const QList<CoordRecord>& transect : _transects) {
        records += transect.count();
    }
    return records * hoverAndCaptureDelaySecs;
}

// The order of the cases matters: triggering in the turnarounds takes in the whole path, whether
// the items were loaded or not, and only then do loaded items take precedence over laid transects.
// The sum is kept as a double so that a huge count reaches the limit check at the end instead of
// overflowing an int.
void SurveyComplexItem::_recalcCameraShots()
{
    const double triggerDistance = _triggerDistance();
    double shots = 0;
    if (triggerDistance == 0) {
        shots = 0;
    } else if (_cameraTriggerInTurnAroundFact.rawValue().toBool()) {
        // Rounded up, so a remainder still gets its photo: 1010 m at 25 m is 40.4, hence 41 shots.
        shots = std::ceil(_complexDistance / triggerDistance);
    } else if (_loadedItemsOwner && _hoverAndCaptureFact.rawValue().toBool()) {
        // When hovering, each capture command in the loaded items is one photo, so no lengths are
        // needed.
        shots = int(std::count_if(_loadedItems.cbegin(), _loadedItems.cend(), [](const MissionItem* item) {
            return item->command() == MAV_CMD_IMAGE_START_CAPTURE;
        }));
    } else if (_loadedItemsOwner) {
        // Each leg between a trigger start and stop is photographed along its length.
        bool waitingForStop = false;
        // The last waypoint before the trigger starts becomes start, and the last one before it
        // stops becomes end. Waypoints between the two only overwrite end, so the leg is measured
        // as a straight line.
        QGeoCoordinate start;
        QGeoCoordinate end;
        for (const MissionItem* item : _loadedItems) {
            if (item->command() == MAV_CMD_NAV_WAYPOINT) {
                (waitingForStop ? end : start) = QGeoCoordinate(item->param5(), item->param6());
            } else if (item->command() == MAV_CMD_DO_SET_CAM_TRIGG_DIST) {
                // A distance above 0 starts the camera trigger and 0 stops it, so the same command
                // opens and closes a leg.
                if (item->param1() > 0) {
                    waitingForStop = true;
                } else {
                    // Default coordinates are invalid, so a stop without a waypoint on both sides
                    // of the trigger start adds nothing.
                    if (start.isValid() && end.isValid()) {
                        shots += std::ceil(end.distanceTo(start) / triggerDistance);
                    }
                    // Both ends are forgotten, so the next leg cannot be measured from a point of
                    // this one.
                    start = QGeoCoordinate();
                    end = QGeoCoordinate();
                    waitingForStop = false;
                }
            }
        }
    } else {
        // With turnarounds and no hovering a transect has four records: turnaround, entry, exit,
        // turnaround. Only entry to exit is photographed, so firstIndex is 1 and lastIndex is 4 -
        // 1 - 1 = 2.
        const bool skipTurnarounds = _turnAroundDistanceFact.rawValue().toDouble() > 0
                                     && !_hoverAndCaptureFact.rawValue().toBool();
        for (const QList<CoordRecord>& transect : _transects) {
            const int firstIndex = skipTurnarounds ? 1 : 0;
            const int lastIndex = transect.count() - 1 - firstIndex;
            // Too few records leave nothing to measure; an empty transect gives a negative
            // lastIndex, which must not be used as an index.
            if (lastIndex < firstIndex) {
                continue;
            }
            const double length = transect[firstIndex].coordinate.distanceTo(transect[lastIndex].coordinate);
            // Rounded up for each transect, not for the sum: two transects of 101 m at 25 m take 5
            // + 5 = 10 shots, where 202 m in one piece would take 9.
            shots += std::ceil(length / triggerDistance);
        }
    }
    // A count that _patternCount refuses is shown as 0.
    _cameraShots = _patternCount(shots, tr("camera shots"), shotLimit).value_or(0);
    emit cameraShotsChanged();
}

// Grid generation

void SurveyComplexItem::_rebuildTransectsPhase1()
{
    // Transects are gathered in laid first, and _transects is touched only at the end, so a
    // refused survey adds no part of its grid.
    QPolygonF polygon;
    if (!_planeArea(polygon)) {
        return;
    }
    // The setting is tested first, so the corner limit is checked, and its message shown, only
    // when a split is wanted.
    const bool split = _splitConcavePolygonsFact.rawValue().toBool() && _splitAllowed(polygon);
    const QList<QPolygonF> regions =
        split ? SurveyGrid::decomposeIntoConvexRegions(polygon) : QList<QPolygonF>{polygon};
    // Must be the vertex that planePolygon measured from.
    const QGeoCoordinate tangentOrigin = _surveyAreaPolygon.vertexCoordinate(0);
    GeoTransects laid;
    // The second pass goes over the same regions again with the refly flag set, and is flown after
    // the whole of the first.
    for (bool secondPass : {false, true}) {
        if (secondPass && !_refly90DegreesFact.rawValue().toBool()) {
            break;
        }
        for (int i = 0; i < regions.count(); i++) {
            // The first region of a pass has no region before it to come from. The start of the
            // second pass is fitted to the end of the first inside _layRegion instead.
            const std::optional<QPointF> transitionPoint =
                i == 0 ? std::nullopt : _transitionVertex(regions[i], regions[i - 1]);
            _layRegion(secondPass, closed(regions[i]), tangentOrigin, transitionPoint, laid);
        }
    }
    // Counted from the transects' end points alone, before a record is made for each photo
    // position. A very short trigger distance is thus refused before it can fill memory.
    if (!_plannedItemsFitMission(_plannedItemCount(laid))) {
        return;
    }
    for (const QList<QGeoCoordinate>& transect : qAsConst(laid)) {
        _transects.append(_transectRecords(transect.first(), transect.last()));
    }
}

bool SurveyComplexItem::_planeArea(QPolygonF& polygon)
{
    // Fewer than three vertices is the normal state while the outline is being drawn, so it is
    // passed over without a message. The polygon parameter may be used only when this method
    // returns true.
    if (_surveyAreaPolygon.count() < 3) {
        return false;
    }
    if (TavGeo::enclosesPole(_surveyAreaPolygon.coordinateList())) {
        _reportPatternRefusal(tr("The survey area holds a pole, where it cannot be laid out. It stays empty."));
        return false;
    }
    polygon = planePolygon(_surveyAreaPolygon.coordinateList());
    // The grid's lines are laid before its items can be counted: a grid of
    // more lines than a mission holds items is refused before it is laid.
    const double spacing = _cameraCalc->adjustedFootprintSide()->rawValue().toDouble();
    return _patternCount(SurveyGrid::gridLineCount(polygon, spacing), tr("transects")).has_value();
}

bool SurveyComplexItem::_splitAllowed(const QPolygonF& polygon)
{
    const int reflexCorners = SurveyGrid::reflexVertexCount(polygon);
    // An area with exactly the maximum number of inward corners is still split. Above it the
    // survey is not refused, only laid as a single polygon.
    if (reflexCorners <= maxSplitReflexCorners) {
        return true;
    }
    // Each change of a setting rebuilds the grid and comes through here again; the flag keeps the
    // message from showing every time.
    if (!_splitLimitReported) {
        _splitLimitReported = true;
        tavApp()->showAppMessage(tr("The survey area has %1 inward corners, too many to split it into convex "
                                    "regions in time; it is surveyed as one polygon.")
                                     .arg(reflexCorners));
    }
    return false;
}

std::optional<QPointF> SurveyComplexItem::_transitionVertex(const QPolygonF& region, const QPolygonF& previousRegion)
{
    // This contains() looks for an equal vertex; it does not test whether the point lies inside
    // the area. The previous region's first vertex is preferred, then the first vertex of this
    // region that both share.
    if (region.contains(previousRegion.first())) {
        return previousRegion.first();
    }
    for (const QPointF& vertex : region) {
        if (previousRegion.contains(vertex)) {
            return vertex;
        }
    }
    // Regions that share no vertex are joined without a transition point.
    return std::nullopt;
}

// Lays one region and appends it to laid. The steps depend on their order: the start corner is
// chosen first, then lines are reordered for wider turns, and only then is every second one turned
// round, since that goes by final position.
void SurveyComplexItem::_layRegion(bool refly, const QPolygonF& closedPolygon, const QGeoCoordinate& tangentOrigin,
                                   const std::optional<QPointF>& transitionPoint, GeoTransects& laid) const
{
    GeoTransects transects;
    if (transitionPoint) {
        const QGeoCoordinate transition = geoPoint(*transitionPoint, tangentOrigin);
        // The shared vertex is written as a transect of no length, so that the ordering steps and
        // the record builder can treat it like the others.
        transects.append({transition, transition});
    }
    const QList<QLineF> lines = SurveyGrid::transectLines(closedPolygon, _gridAngleFact.rawValue().toDouble(),
                                                          _cameraCalc->adjustedFootprintSide()->rawValue().toDouble(),
                                                          refly);
    for (const QLineF& line : lines) {
        transects.append({geoPoint(line.p1(), tangentOrigin), geoPoint(line.p2(), tangentOrigin)});
    }

    _adjustTransectsToEntryPointLocation(transects);
    // The corner chosen above gives way here to the one nearest the point where the aircraft ends
    // its last transect, turnaround included. The transects in laid already run in flight
    // direction, so last() is the end reached. Both lists must hold something before first() and
    // last() are called.
    if (refly && !transects.isEmpty() && !laid.isEmpty()) {
        _orderForNearestStart(_turnaroundBeyond(laid.last().last(), laid.last().first()), transects);
    }
    if (_flyAlternateTransectsFact.rawValue().toBool()) {
        transects = _alternateTransects(transects);
    }
    // Lawnmower: every second transect is flown back.
    for (int i = 1; i < transects.count(); i += 2) {
        std::reverse(transects[i].begin(), transects[i].end());
    }
    laid.append(transects);
    qCDebug(SurveyComplexItemLog) << "Transects after region:" << laid.count();
}

QGeoCoordinate SurveyComplexItem::_turnaroundBeyond(const QGeoCoordinate& end, const QGeoCoordinate& otherEnd) const
{
    const double turnaround = _turnAroundDistanceFact.rawValue().toDouble();
    // The negative distance steps away from the other end. With that end due east and a turnaround
    // of 30 m, the point lies 30 m to the west. Without a turnaround the end itself is returned.
    return turnaround > 0 ? end.atDistanceAndAzimuth(-turnaround, end.azimuthTo(otherEnd)) : end;
}

QList<TransectStyleComplexItem::CoordRecord> SurveyComplexItem::_transectRecords(const QGeoCoordinate& start,
                                                                                const QGeoCoordinate& end) const
{
    // Builds the records in flight order: turnaround, entry, photo positions, exit, turnaround.
    // The outer two are there only with a turnaround distance above 0, and the photo positions
    // only when hovering.
    QList<CoordRecord> records{{start, CoordKindSurveyEntry}};
    const double triggerDistance = _triggerDistance();
    // The planned item count has bounded the photo positions.
    const int count = Tav::checkedIntegral<int>(_photoPositionCount(start, end), 0, itemLimit).value_or(0);
    const double azimuth = start.azimuthTo(end);
    for (int i = 1; i <= count; i++) {
        // Each position is measured from the start and not from the one before, so errors do not
        // add up. A transect of 100 m at 30 m gets points at 30, 60 and 90 m.
        records.append({start.atDistanceAndAzimuth(i * triggerDistance, azimuth), CoordKindHoverAndCapture});
    }
    records.append({end, CoordKindSurveyExit});
    if (_turnAroundDistanceFact.rawValue().toDouble() > 0) {
        // Added after the rest, so entry and exit move to the second and the second-last place,
        // which _recalcCameraShots relies on.
        records.prepend({_withoutAltitude(_turnaroundBeyond(start, end)), CoordKindTurnaround});
        records.append({_withoutAltitude(_turnaroundBeyond(end, start)), CoordKindTurnaround});
    }
    return records;
}

// The result stays a double so that _plannedItemCount can add up huge counts without overflow; the
// conversion to int comes later, with a limit.
double SurveyComplexItem::_photoPositionCount(const QGeoCoordinate& start, const QGeoCoordinate& end) const
{
    const double triggerDistance = _triggerDistance();
    const double length = start.distanceTo(end);
    // The comparison is negated on purpose: it is also true when a value is not a number, which
    // then gives 0 positions. A trigger distance equal to the length gives 0 too.
    if (triggerDistance == 0 || !_hoverAndCaptureFact.rawValue().toBool() || !(triggerDistance < length)) {
        return 0;
    }
    return std::floor(length / triggerDistance);
}

double SurveyComplexItem::_plannedItemCount(const GeoTransects& laid) const
{
    // A hover stop writes a waypoint and a photo.
    constexpr double itemsPerPhotoPosition = 2;
    double photoPositions = 0;
    for (const QList<QGeoCoordinate>& transect : laid) {
        photoPositions += _photoPositionCount(transect.first(), transect.last());
    }
    // Ten transects with three photo positions each pass on 2 * 30 = 60 items beside the transect
    // count of 10.
    return _plannedTransectItems(laid.count(), itemsPerPhotoPosition * photoPositions);
}

void SurveyComplexItem::_adjustTransectsToEntryPointLocation(GeoTransects& transects) const
{
    if (transects.isEmpty()) {
        return;
    }
    // The two tests are independent: 0 keeps the lines as laid, 1 starts from the last line, 2
    // starts from the other end of the first line, and 3 does both.
    if (_entryLocation == 2 || _entryLocation == 3) {
        _reverseTransectPoints(transects);
    }
    if (_entryLocation == 1 || _entryLocation == 3) {
        _reverseTransectList(transects);
    }
}

void SurveyComplexItem::_reverseTransectList(GeoTransects& transects)
{
    std::reverse(transects.begin(), transects.end());
}

void SurveyComplexItem::_reverseTransectPoints(GeoTransects& transects)
{
    for (QList<QGeoCoordinate>& transect : transects) {
        std::reverse(transect.begin(), transect.end());
    }
}

// Turns the list so that it starts at whichever of its four outer ends is closest to the
// coordinate. The list must not be empty.
void SurveyComplexItem::_orderForNearestStart(const QGeoCoordinate& coordinate, GeoTransects& transects)
{
    // The order carries meaning: indices 2 and 3 belong to the last transect, and odd indices to
    // the far end of a transect. The tests below decode the winner that way.
    const double distances[] = {
        transects.first().first().distanceTo(coordinate),
        transects.first().last().distanceTo(coordinate),
        transects.last().first().distanceTo(coordinate),
        transects.last().last().distanceTo(coordinate),
    };
    int nearest = 0;
    for (int i = 1; i < 4; i++) {
        // Strictly less, so a tie keeps the lower index. A single transect therefore never has its
        // list reversed.
        if (distances[i] < distances[nearest]) {
            nearest = i;
        }
    }
    // For index 3 both steps apply: the last transect comes first, and then its far end becomes
    // the start.
    if (nearest >= 2) {
        _reverseTransectList(transects);
    }
    if (nearest % 2 == 1) {
        _reverseTransectPoints(transects);
    }
}

// Even lines are flown on the way out and odd ones on the way back, so most turns span two
// spacings. Six transects come out as 0, 2, 4, 5, 3, 1; none is dropped or repeated.
SurveyComplexItem::GeoTransects SurveyComplexItem::_alternateTransects(const GeoTransects& transects)
{
    GeoTransects alternated;
    for (int i = 0; i < transects.count(); i += 2) {
        alternated.append(transects[i]);
    }
    for (int i = transects.count() - 1; i >= 0; i--) {
        if (i % 2 == 1) {
            alternated.append(transects[i]);
        }
    }
    return alternated;
}

// Plan file and presets

QJsonObject SurveyComplexItem::_saveObject()
{
    QJsonObject saveObject;
    // Written first, so that the version, type and settings set below stand even where the block
    // uses the same keys.
    _saveBlock(saveObject);
    // The current version goes in whatever was loaded, so an old plan is saved in the new layout.
    saveObject[QLatin1String(JsonHelper::jsonVersionKey)] = jsonVersion;
    saveObject[QLatin1String(jsonTypeKey)] = QLatin1String(jsonComplexItemValue);
    saveObject[QLatin1String(jsonComplexItemTypeKey)] = QLatin1String(SurveyComplexItem::jsonComplexItemTypeValue);
    saveObject[QLatin1String(jsonAngleKey)] = _gridAngleFact.rawValue().toDouble();
    saveObject[QLatin1String(jsonFlyAlternateTransectsKey)] = _flyAlternateTransectsFact.rawValue().toBool();
    saveObject[QLatin1String(jsonSplitConcavePolygonsKey)] = _splitConcavePolygonsFact.rawValue().toBool();
    saveObject[QLatin1String(jsonEntryLocationKey)] = _entryLocation;
    _surveyAreaPolygon.saveToJson(saveObject);
    return saveObject;
}

void SurveyComplexItem::save(QJsonArray& missionItems)
{
    missionItems.append(_saveObject());
}

void SurveyComplexItem::savePreset(const QString& name)
{
    // The stored object is the same as in a plan, polygon included, but loadPreset leaves the
    // polygon on the map untouched.
    _storePreset(name, _saveObject());
}

void SurveyComplexItem::loadPreset(const QString& name)
{
    QString errorString;
    // The preset is read as the current version, so all keys of that version are required. The
    // sequence number 0 is not used for presets.
    if (!_loadV4V5(_fetchPreset(name), 0, errorString, jsonVersion, true /* forPresets */)) {
        tavApp()->showAppMessage(tr("Internal Error: Preset load failed. Name: %1 Error: %2").arg(name, errorString));
    }
    // Runs after a failure as well, so the transects match whatever values the settings hold by
    // then.
    _rebuildTransects();
}

bool SurveyComplexItem::load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString)
{
    // The version decides which loader is used, so it must be there, and be a number, before
    // anything else is read.
    if (!JsonHelper::validateKeys(
            complexObject, {{QLatin1String(JsonHelper::jsonVersionKey), QJsonValue::Double, true}}, errorString)) {
        return false;
    }
    const int version = complexObject[QLatin1String(JsonHelper::jsonVersionKey)].toInt();
    if (version < firstVersion || version > jsonVersion) {
        errorString = tr("Survey items do not support version %1").arg(version);
        return false;
    }
    if (version >= 4) {
        if (!_loadV4V5(complexObject, sequenceNumber, errorString, version, false /* forPresets */)) {
            return false;
        }
        // These versions bring their items with them, so nothing is laid afresh; only the
        // distance, and a shot count still at 0, are worked out.
        _updateComplexDistance();
        if (_cameraShots == 0) {
            _recalcCameraShots();
        }
        return true;
    }
    QJsonObject v3Object = complexObject;
    // A version 2 plan may name the survey directly in its type key. The copy is rewritten to the
    // two-key form of version 3, so that one loader and typeMismatch serve both.
    if (version == 2 &&
        v3Object[QLatin1String(jsonTypeKey)].toString() == QLatin1String(SurveyComplexItem::jsonComplexItemTypeValue)) {
        v3Object[QLatin1String(jsonTypeKey)] = QLatin1String(jsonComplexItemValue);
        v3Object[QLatin1String(jsonComplexItemTypeKey)] = QLatin1String(SurveyComplexItem::jsonComplexItemTypeValue);
    }
    if (!_loadV3(v3Object, sequenceNumber, errorString)) {
        return false;
    }
    // The old layouts carry no mission items: they are generated now.
    _rebuildTransects();
    return true;
}

bool SurveyComplexItem::_loadV4V5(const QJsonObject& complexObject, int sequenceNumber, QString& errorString,
                                  int version, bool forPresets)
{
    // The alternate-transects key is optional and reads as false when absent.
    QList<JsonHelper::KeyValidateInfo> keyInfo{
        {QLatin1String(jsonTypeKey), QJsonValue::String, true},
        {QLatin1String(jsonComplexItemTypeKey), QJsonValue::String, true},
        {QLatin1String(jsonEntryLocationKey), QJsonValue::Double, true},
        {QLatin1String(jsonAngleKey), QJsonValue::Double, true},
        {QLatin1String(jsonFlyAlternateTransectsKey), QJsonValue::Bool, false},
    };
    if (version >= firstSplitVersion) {
        keyInfo.append({QLatin1String(jsonSplitConcavePolygonsKey), QJsonValue::Bool, true});
    }
    // All of these checks come before the first change, so an item that fails them leaves the
    // survey as it was. They also ensure that the entry location is a whole number from 0 to 3.
    if (!JsonHelper::validateKeys(complexObject, keyInfo, errorString) || typeMismatch(complexObject, errorString) ||
        !JsonHelper::validateWholeNumber(complexObject, QLatin1String(jsonEntryLocationKey), 0, lastEntryLocation,
                                         errorString)) {
        return false;
    }

    // A preset carries settings only: the survey keeps its place in the mission and its own
    // outline.
    if (!forPresets) {
        _loadInProgress = true;
        setSequenceNumber(sequenceNumber);
        if (!_surveyAreaPolygon.loadFromJson(complexObject, errorString)) {
            // Cleared so that no partly read outline remains after the failure.
            _surveyAreaPolygon.clear();
            _loadInProgress = false;
            return false;
        }
    }
    if (!_loadBlock(complexObject, forPresets, errorString)) {
        _loadInProgress = false;
        return false;
    }
    _gridAngleFact.setRawValue(complexObject[QLatin1String(jsonAngleKey)].toDouble());
    _flyAlternateTransectsFact.setRawValue(complexObject[QLatin1String(jsonFlyAlternateTransectsKey)].toBool(false));
    // The key is known to be there only from this version on; for version 4 the setting is not
    // touched.
    if (version >= firstSplitVersion) {
        _splitConcavePolygonsFact.setRawValue(complexObject[QLatin1String(jsonSplitConcavePolygonsKey)].toBool());
    }
    _entryLocation = complexObject[QLatin1String(jsonEntryLocationKey)].toInt();
    _loadInProgress = false;
    return true;
}

bool SurveyComplexItem::_loadV3(const QJsonObject& complexObject, int sequenceNumber, QString& errorString)
{
    const QList<JsonHelper::KeyValidateInfo> keyInfo{
        {QLatin1String(jsonTypeKey), QJsonValue::String, true},
        {QLatin1String(jsonComplexItemTypeKey), QJsonValue::String, true},
        {QLatin1String(surveyPolygonKey), QJsonValue::Array, true},
        {QLatin1String(jsonV3GridKey), QJsonValue::Object, true},
        {QLatin1String(jsonV3CameraKey), QJsonValue::Object, false},
        {QLatin1String(jsonV3CameraTriggerDistanceKey), QJsonValue::Double, true},
        {QLatin1String(jsonV3ManualGridKey), QJsonValue::Bool, true},
        {QLatin1String(jsonV3FixedValueIsAltitudeKey), QJsonValue::Bool, true},
        {QLatin1String(jsonV3HoverAndCaptureKey), QJsonValue::Bool, false},
        {QLatin1String(jsonV3Refly90DegreesKey), QJsonValue::Bool, false},
        {QLatin1String(jsonV3CameraTriggerInTurnaroundKey), QJsonValue::Bool, false},
    };
    if (!JsonHelper::validateKeys(complexObject, keyInfo, errorString) || typeMismatch(complexObject, errorString)) {
        return false;
    }

    _loadInProgress = true;
    setSequenceNumber(sequenceNumber);
    // Hovering and the second pass are off when an old plan lacks their keys, while triggering in
    // the turnarounds is on.
    _hoverAndCaptureFact.setRawValue(complexObject[QLatin1String(jsonV3HoverAndCaptureKey)].toBool(false));
    _refly90DegreesFact.setRawValue(complexObject[QLatin1String(jsonV3Refly90DegreesKey)].toBool(false));
    _cameraTriggerInTurnAroundFact.setRawValue(
        complexObject[QLatin1String(jsonV3CameraTriggerInTurnaroundKey)].toBool(true));
    _cameraCalc->valueSetIsDistance()->setRawValue(
        complexObject[QLatin1String(jsonV3FixedValueIsAltitudeKey)].toBool());

    const QJsonObject grid = complexObject[QLatin1String(jsonV3GridKey)].toObject();
    const QList<JsonHelper::KeyValidateInfo> gridKeyInfo{
        {QLatin1String(jsonV3GridAltitudeKey), QJsonValue::Double, true},
        {QLatin1String(jsonV3GridRelativeAltitudeKey), QJsonValue::Bool, true},
        {QLatin1String(jsonAngleKey), QJsonValue::Double, true},
        {QLatin1String(jsonV3GridSpacingKey), QJsonValue::Double, true},
        {QLatin1String(jsonEntryLocationKey), QJsonValue::Double, false},
        {QLatin1String(jsonV3TurnaroundDistanceKey), QJsonValue::Double, true},
    };
    // An entry location may be missing, but one that is there must be a whole number from 0 to 3.
    // The settings above have already been changed by now, so a failure here does not restore
    // them.
    if (!JsonHelper::validateKeys(grid, gridKeyInfo, errorString) ||
        (grid.contains(QLatin1String(jsonEntryLocationKey)) &&
         !JsonHelper::validateWholeNumber(grid, QLatin1String(jsonEntryLocationKey), 0, lastEntryLocation,
                                          errorString))) {
        _loadInProgress = false;
        return false;
    }
    // The grid's own flag: the format keeps the altitude reference there.
    _cameraCalc->setDistanceMode(grid[QLatin1String(jsonV3GridRelativeAltitudeKey)].toBool()
                                     ? TavrionQmlGlobal::AltitudeModeRelative
                                     : TavrionQmlGlobal::AltitudeModeAbsolute);
    _gridAngleFact.setRawValue(grid[QLatin1String(jsonAngleKey)].toDouble());
    _turnAroundDistanceFact.setRawValue(grid[QLatin1String(jsonV3TurnaroundDistanceKey)].toDouble());
    // An old plan without an entry location starts from corner 1, not 0.
    _entryLocation =
        grid.contains(QLatin1String(jsonEntryLocationKey)) ? grid[QLatin1String(jsonEntryLocationKey)].toInt() : 1;
    _cameraCalc->distanceToSurface()->setRawValue(grid[QLatin1String(jsonV3GridAltitudeKey)].toDouble());
    _cameraCalc->adjustedFootprintSide()->setRawValue(grid[QLatin1String(jsonV3GridSpacingKey)].toDouble());
    _cameraCalc->adjustedFootprintFrontal()->setRawValue(
        complexObject[QLatin1String(jsonV3CameraTriggerDistanceKey)].toDouble());

    // A manual grid needs no camera object: the spacing and trigger distance set above are all it
    // has. Otherwise the camera's own values are required.
    if (complexObject[QLatin1String(jsonV3ManualGridKey)].toBool()) {
        _cameraCalc->setCameraBrand(QString::fromLatin1(CameraCalc::manualCameraName));
    } else if (!_loadV3Camera(complexObject, errorString)) {
        _loadInProgress = false;
        return false;
    }

    if (!_surveyAreaPolygon.loadFromJson(complexObject, errorString)) {
        _surveyAreaPolygon.clear();
        _loadInProgress = false;
        return false;
    }
    _loadInProgress = false;
    return true;
}

bool SurveyComplexItem::_loadV3Camera(const QJsonObject& complexObject, QString& errorString)
{
    // The key list of _loadV3 marks the camera as optional because it depends on manualGrid; the
    // dependency is enforced here.
    if (!complexObject.contains(QLatin1String(jsonV3CameraKey))) {
        errorString =
            tr("%1 but %2 object is missing").arg(QStringLiteral("manualGrid = false"), QLatin1String(jsonV3CameraKey));
        return false;
    }
    QJsonObject camera = complexObject[QLatin1String(jsonV3CameraKey)].toObject();
    // Renamed before the keys are checked, since the correct spelling is required. take() removes
    // the old key, and its value wins if both are present.
    if (camera.contains(QLatin1String(jsonV3SizeOverlapKey))) {
        camera[QLatin1String(jsonV3SideOverlapKey)] = camera.take(QLatin1String(jsonV3SizeOverlapKey));
    }
    const QList<JsonHelper::KeyValidateInfo> cameraKeyInfo{
        {QLatin1String(jsonV3GroundResolutionKey), QJsonValue::Double, true},
        {QLatin1String(jsonV3FrontalOverlapKey), QJsonValue::Double, true},
        {QLatin1String(jsonV3SideOverlapKey), QJsonValue::Double, true},
        {QLatin1String(jsonV3SensorWidthKey), QJsonValue::Double, true},
        {QLatin1String(jsonV3SensorHeightKey), QJsonValue::Double, true},
        {QLatin1String(jsonV3ResolutionWidthKey), QJsonValue::Double, true},
        {QLatin1String(jsonV3ResolutionHeightKey), QJsonValue::Double, true},
        {QLatin1String(jsonV3FocalLengthKey), QJsonValue::Double, true},
        {QLatin1String(jsonV3CameraNameKey), QJsonValue::String, true},
        {QLatin1String(jsonV3LandscapeKey), QJsonValue::Bool, true},
        {QLatin1String(jsonV3MinTriggerIntervalKey), QJsonValue::Double, false},
    };
    if (!JsonHelper::validateKeys(camera, cameraKeyInfo, errorString)) {
        return false;
    }
    _cameraCalc->landscape()->setRawValue(camera[QLatin1String(jsonV3LandscapeKey)].toBool());
    _cameraCalc->frontalOverlap()->setRawValue(camera[QLatin1String(jsonV3FrontalOverlapKey)].toInt());
    _cameraCalc->sideOverlap()->setRawValue(camera[QLatin1String(jsonV3SideOverlapKey)].toInt());
    _cameraCalc->sensorWidth()->setRawValue(camera[QLatin1String(jsonV3SensorWidthKey)].toDouble());
    _cameraCalc->sensorHeight()->setRawValue(camera[QLatin1String(jsonV3SensorHeightKey)].toDouble());
    _cameraCalc->focalLength()->setRawValue(camera[QLatin1String(jsonV3FocalLengthKey)].toDouble());
    _cameraCalc->imageWidth()->setRawValue(camera[QLatin1String(jsonV3ResolutionWidthKey)].toInt());
    _cameraCalc->imageHeight()->setRawValue(camera[QLatin1String(jsonV3ResolutionHeightKey)].toInt());
    // The only optional camera key; without it the minimum interval is 0.
    _cameraCalc->minTriggerInterval()->setRawValue(camera[QLatin1String(jsonV3MinTriggerIntervalKey)].toDouble(0));
    _cameraCalc->imageDensity()->setRawValue(camera[QLatin1String(jsonV3GroundResolutionKey)].toDouble());
    // The old camera object has no key for this, so it is switched off instead of keeping the
    // value of an earlier camera.
    _cameraCalc->fixedOrientation()->setRawValue(false);

    const QString cameraName = camera[QLatin1String(jsonV3CameraNameKey)].toString();
    // The hold spans the name as well as the brand and model, so nothing is recalculated while
    // they disagree. It must be lowered again before returning.
    _cameraCalc->_holdRecalc = true;
    _cameraCalc->cameraName()->setRawValue(cameraName);
    // Brand and model are found from the canonical form, while cameraName keeps the name as the
    // plan has it.
    _cameraCalc->_brandModelFromName(_cameraCalc->canonicalCameraName(cameraName));
    _cameraCalc->_holdRecalc = false;
    return true;
}
