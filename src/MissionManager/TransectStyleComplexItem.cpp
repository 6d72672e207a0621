/*
 * Turns a survey area, camera settings and turnaround options into transects, a flight path and
 * finally mission items. A change of a setting runs _rebuildTransects, which fills _transects and,
 * where altitudes are fixed, derives _flightPathPoints at once. When altitudes are calculated
 * above terrain, the path waits for a height query whose answer is turned into points, limited in
 * climb and descent rate and thinned. A plan loaded from a file keeps its stored items in
 * _loadedItems, which take precedence over the built path until the next rebuild drops them.
 * Counting and writing items share _missionStep, so sequence numbers agree with what is written.
 */
#include "TransectStyleComplexItem.h"

#include "FactMetaData.h"
#include "FirmwarePlugin.h"
#include "JsonHelper.h"
#include "KMLPlanDomDocument.h"
#include "MissionCommandTree.h"
#include "MissionCommandUIInfo.h"
#include "MissionController.h"
#include "MissionFlightStatus.h"
#include "MissionItem.h"
#include "PlanMasterController.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "TavrionQmlGlobal.h"
#include "TerrainAtCoordinateQuery.h"
#include "TerrainPolyPathQuery.h"
#include "TerrainTileManager.h"
#include "Vehicle.h"

#include <QJsonArray>
#include <QMetaEnum>
#include <QMetaMethod>

#include <cmath>
#include <vector>

TAV_LOGGING_CATEGORY(TransectStyleComplexItemLog, "TransectStyleComplexItemLog")

namespace {

const char* const transectStyleMetaDataFile = ":/json/TransectStyle.SettingsGroup.json";

const char* const turnAroundDistanceName = "TurnAroundDistance";
const char* const turnAroundDistanceMultiRotorName = "TurnAroundDistanceMultiRotor";
const char* const cameraTriggerInTurnAroundName = "CameraTriggerInTurnAround";
const char* const hoverAndCaptureName = "HoverAndCapture";
const char* const refly90DegreesName = "Refly90Degrees";
const char* const terrainAdjustToleranceName = "TerrainAdjustTolerance";
const char* const terrainAdjustMaxClimbRateName = "TerrainAdjustMaxClimbRate";
const char* const terrainAdjustMaxDescentRateName = "TerrainAdjustMaxDescentRate";

// Keys of the plan-file block; the fact keys share the facts' names.
const char* const turnAroundDistanceKey = "TurnAroundDistance";
const char* const cameraShotsKey = "CameraShots";
const char* const terrainFlightSpeedKey = "TerrainFlightSpeed";
const char* const cameraCalcKey = "CameraCalc";
const char* const visualTransectPointsKey = "VisualTransectPoints";
const char* const itemsKey = "Items";
const char* const followTerrainKey = "FollowTerrain";

constexpr int transectStyleSavedVersion = 2;

// The hold at a hover-and-capture point.
constexpr double hoverHoldSeconds = 4;

// Climbs and descents this much (m/s) beyond a limit are accepted.
constexpr double rateSlack = 0.1;

// Mission parameters are single precision on the wire; what is written is
// what the vehicle gets.
double singlePrecision(double value)
{
    // For example 0.1 comes back as about 0.1000000015, the value a float parameter really holds.
    return static_cast<double>(static_cast<float>(value));
}

} // namespace

QGeoCoordinate TransectStyleComplexItem::_withoutAltitude(QGeoCoordinate coordinate)
{
    // The coordinate is taken by value, so the caller's own keeps its altitude; NaN marks the copy
    // as having none.
    coordinate.setAltitude(qQNaN());
    return coordinate;
}

// The turnaround distance takes its metadata under one of two names, picked here once from the
// vehicle class. In the plan file both variants share the single key TurnAroundDistance. Most of
// the body wires signals, and the order of these connections matters.
TransectStyleComplexItem::TransectStyleComplexItem(PlanMasterController* masterController, bool flyView,
                                                   const QString& settingsGroup)
    : ComplexMissionItem(masterController, flyView)
    , _complexDistance(Tav::notANumber)
    , _cameraCalc(new CameraCalc(masterController, settingsGroup, this))
    , _minAMSLAltitude(Tav::notANumber)
    , _maxAMSLAltitude(Tav::notANumber)
    , _metaDataMap(FactMetaData::createMapFromJsonFile(QLatin1String(transectStyleMetaDataFile), this))
    , _turnAroundDistanceFact(
          settingsGroup,
          _metaDataMap.value(QLatin1String(TavMAVLink::vehicleClass(_controllerVehicle->vehicleType()) ==
                                                   TavMAVLink::VehicleClassMultiRotor
                                               ? turnAroundDistanceMultiRotorName
                                               : turnAroundDistanceName)),
          nullptr)
    , _cameraTriggerInTurnAroundFact(settingsGroup, _metaDataMap.value(QLatin1String(cameraTriggerInTurnAroundName)),
                                     nullptr)
    , _hoverAndCaptureFact(settingsGroup, _metaDataMap.value(QLatin1String(hoverAndCaptureName)), nullptr)
    , _refly90DegreesFact(settingsGroup, _metaDataMap.value(QLatin1String(refly90DegreesName)), nullptr)
    , _terrainAdjustToleranceFact(settingsGroup, _metaDataMap.value(QLatin1String(terrainAdjustToleranceName)), nullptr)
    , _terrainAdjustMaxClimbRateFact(settingsGroup, _metaDataMap.value(QLatin1String(terrainAdjustMaxClimbRateName)),
                                     nullptr)
    , _terrainAdjustMaxDescentRateFact(settingsGroup,
                                       _metaDataMap.value(QLatin1String(terrainAdjustMaxDescentRateName)), nullptr)
{
    // Starting a running QTimer begins its interval again, so a run of edits keeps pushing the
    // query back until the edits pause.
    _terrainQueryTimer.setSingleShot(true);
    _terrainQueryTimer.setInterval(tavApp()->runningUnitTests() ? terrainQueryDelayUnitTestMs : terrainQueryDelayMs);
    connect(&_terrainQueryTimer, &QTimer::timeout, this, &TransectStyleComplexItem::_reallyQueryTransectsPathHeightInfo);

    // The queued connection lets the segments be rebuilt from the event loop, after the emitting
    // method has finished changing its state. Emit the signal instead of calling the slot, or the
    // segments are built from a half-finished layout.
    connect(this, &TransectStyleComplexItem::_updateFlightPathSegmentsSignal, this,
            &TransectStyleComplexItem::_updateFlightPathSegmentsDontCallDirectly, Qt::QueuedConnection);
    tavApp()->addCompressedSignal(QMetaMethod::fromSignal(&TransectStyleComplexItem::_updateFlightPathSegmentsSignal));

    Fact* const adjustedFootprintSide = _cameraCalc->adjustedFootprintSide();
    Fact* const adjustedFootprintFrontal = _cameraCalc->adjustedFootprintFrontal();
    Fact* const distanceToSurface = _cameraCalc->distanceToSurface();

    // Qt runs slots in the order they were connected. The rebuild is connected ahead of the
    // signals relayed below, so whoever hears of a new distance or altitude already reads the new
    // layout.
    for (Fact* fact : {&_turnAroundDistanceFact, &_hoverAndCaptureFact, &_refly90DegreesFact,
                       &_terrainAdjustMaxClimbRateFact, &_terrainAdjustMaxDescentRateFact,
                       &_terrainAdjustToleranceFact}) {
        connect(fact, &Fact::valueChanged, this, &TransectStyleComplexItem::_rebuildTransects);
    }
    connect(&_surveyAreaPolygon, &TavMapPolygon::pathChanged, this, &TransectStyleComplexItem::_rebuildTransects);
    // A braced list in a range loop needs one element type, which the cast provides.
    for (Fact* fact : {static_cast<Fact*>(&_cameraTriggerInTurnAroundFact), adjustedFootprintSide,
                       adjustedFootprintFrontal}) {
        connect(fact, &Fact::valueChanged, this, &TransectStyleComplexItem::_rebuildTransects);
    }
    connect(distanceToSurface, &Fact::rawValueChanged, this, &TransectStyleComplexItem::_rebuildTransects);
    connect(_cameraCalc, &CameraCalc::distanceModeChanged, this, &TransectStyleComplexItem::_rebuildTransects);

    // The length and reach of the pattern follow its shape.
    for (auto signal : {&TransectStyleComplexItem::complexDistanceChanged,
                        &TransectStyleComplexItem::greatestDistanceToChanged}) {
        for (Fact* fact : {&_turnAroundDistanceFact, &_hoverAndCaptureFact, &_refly90DegreesFact}) {
            connect(fact, &Fact::valueChanged, this, signal);
        }
        connect(&_surveyAreaPolygon, &TavMapPolygon::pathChanged, this, signal);
    }

    for (Fact* fact : {&_turnAroundDistanceFact, &_cameraTriggerInTurnAroundFact, &_hoverAndCaptureFact,
                       &_refly90DegreesFact, &_terrainAdjustMaxClimbRateFact, &_terrainAdjustMaxDescentRateFact,
                       &_terrainAdjustToleranceFact}) {
        connect(fact, &Fact::valueChanged, this, &TransectStyleComplexItem::_setDirty);
    }
    connect(&_surveyAreaPolygon, &TavMapPolygon::pathChanged, this, &TransectStyleComplexItem::_setDirty);

    // The area and the camera calculator can make this item dirty but not clean: one of them being
    // saved says nothing about the rest of the item.
    connect(&_surveyAreaPolygon, &TavMapPolygon::dirtyChanged, this, &TransectStyleComplexItem::_setIfDirty);
    connect(_cameraCalc, &CameraCalc::dirtyChanged, this, &TransectStyleComplexItem::_setIfDirty);

    connect(&_surveyAreaPolygon, &TavMapPolygon::pathChanged, this, &TransectStyleComplexItem::coveredAreaChanged);

    // Every altitude of the pattern follows the distance to the surface and
    // its meaning.
    connect(distanceToSurface, &Fact::rawValueChanged, this, &TransectStyleComplexItem::_amslEntryAltChanged);
    connect(distanceToSurface, &Fact::rawValueChanged, this, &TransectStyleComplexItem::_amslExitAltChanged);
    connect(distanceToSurface, &Fact::rawValueChanged, this, &TransectStyleComplexItem::minAMSLAltitudeChanged);
    connect(distanceToSurface, &Fact::rawValueChanged, this, &TransectStyleComplexItem::maxAMSLAltitudeChanged);
    connect(_cameraCalc, &CameraCalc::distanceModeChanged, this, &TransectStyleComplexItem::_amslEntryAltChanged);
    connect(_cameraCalc, &CameraCalc::distanceModeChanged, this, &TransectStyleComplexItem::_amslExitAltChanged);
    connect(_cameraCalc, &CameraCalc::distanceModeChanged, this, &TransectStyleComplexItem::minAMSLAltitudeChanged);
    connect(_cameraCalc, &CameraCalc::distanceModeChanged, this, &TransectStyleComplexItem::maxAMSLAltitudeChanged);
    connect(_cameraCalc, &CameraCalc::distanceModeChanged, this,
            &TransectStyleComplexItem::_updateFlightPathSegmentsSignal);
    // Runs after the rebuild connected above. If it switches off one of the two options, that
    // fact's own change rebuilds the transects once more.
    connect(_cameraCalc, &CameraCalc::distanceModeChanged, this, &TransectStyleComplexItem::_distanceModeChanged);
    connect(_cameraCalc, &CameraCalc::distanceModeChanged, _missionController,
            &MissionController::recalcTerrainProfile);

    connect(&_hoverAndCaptureFact, &Fact::rawValueChanged, this,
            &TransectStyleComplexItem::_handleHoverAndCaptureEnabled);

    connect(this, &TransectStyleComplexItem::visualTransectPointsChanged, this,
            &TransectStyleComplexItem::complexDistanceChanged);
    connect(this, &TransectStyleComplexItem::visualTransectPointsChanged, this,
            &TransectStyleComplexItem::greatestDistanceToChanged);
    connect(this, &TransectStyleComplexItem::wizardModeChanged, this,
            &TransectStyleComplexItem::readyForSaveStateChanged);
    connect(&_surveyAreaPolygon, &TavMapPolygon::isValidChanged, this,
            &TransectStyleComplexItem::readyForSaveStateChanged);

    // Done last, so nothing set up in this constructor counts as an edit.
    setDirty(false);
}

double TransectStyleComplexItem::coveredArea() const
{
    return _surveyAreaPolygon.area();
}

bool TransectStyleComplexItem::hoverAndCaptureAllowed() const
{
    const VehicleClass_t vehicleClass = TavMAVLink::vehicleClass(_controllerVehicle->vehicleType());
    return vehicleClass == TavMAVLink::VehicleClassMultiRotor || vehicleClass == TavMAVLink::VehicleClassVTOL;
}

QVariantList TransectStyleComplexItem::visualTransectPoints() const
{
    QVariantList points;
    for (const QGeoCoordinate& point : _visualTransectPoints) {
        points.append(QVariant::fromValue(point));
    }
    return points;
}

void TransectStyleComplexItem::setDirty(bool dirty)
{
    // Clean is handed down even if this item is clean already, as a child may have become dirty by
    // itself. The children's signals come back to _setIfDirty, which ignores false, so there is no
    // loop.
    if (!dirty) {
        _surveyAreaPolygon.setDirty(false);
        _cameraCalc->setDirty(false);
    }
    if (dirty != _dirty) {
        _dirty = dirty;
        emit dirtyChanged(dirty);
    }
}

void TransectStyleComplexItem::_setDirty()
{
    setDirty(true);
}

void TransectStyleComplexItem::_setIfDirty(bool dirty)
{
    if (dirty) {
        setDirty(true);
    }
}

void TransectStyleComplexItem::_updateCoordinateAltitudes()
{
    emit coordinateChanged(coordinate());
    emit exitCoordinateChanged(exitCoordinate());
}

void TransectStyleComplexItem::setMissionFlightStatus(MissionFlightStatus& missionFlightStatus)
{
    ComplexMissionItem::setMissionFlightStatus(missionFlightStatus);
    // The speed decides how steep a leg is in _adjustForMaxRates, so a new one needs a new layout.
    // Without the comparison each status update would rebuild, and a rebuild throws away the items
    // loaded from a plan.
    if (!Tav::fuzzyCompare(missionFlightStatus.vehicleSpeed, _terrainFlightSpeed)) {
        _terrainFlightSpeed = missionFlightStatus.vehicleSpeed;
        _rebuildTransects();
        emit timeBetweenShotsChanged();
    }
}

double TransectStyleComplexItem::greatestDistanceTo(const QGeoCoordinate& other) const
{
    double greatest = 0;
    for (const QGeoCoordinate& point : _visualTransectPoints) {
        greatest = qMax(greatest, point.distanceTo(other));
    }
    return greatest;
}

void TransectStyleComplexItem::_updateComplexDistance()
{
    _complexDistance = 0;
    // Adds up the way between consecutive points, including the hops from the end of one transect
    // to the start of the next. With no points or one the sum stays 0.
    for (int i = 1; i < _visualTransectPoints.count(); ++i) {
        _complexDistance += _visualTransectPoints[i - 1].distanceTo(_visualTransectPoints[i]);
    }
    emit complexDistanceChanged();
}

void TransectStyleComplexItem::applyNewAltitude(double newAltitude)
{
    // Set before the distance, so slots that run on the new distance already find the flag raised.
    _cameraCalc->valueSetIsDistance()->setRawValue(true);
    _cameraCalc->distanceToSurface()->setRawValue(newAltitude);
}

void TransectStyleComplexItem::_distanceModeChanged(int distanceMode)
{
    // Neither is offered while the terrain is followed.
    if (distanceMode == TavrionQmlGlobal::AltitudeModeCalcAboveTerrain) {
        // Each of these that really changes a fact starts another rebuild through the connections
        // made in the constructor.
        _refly90DegreesFact.setRawValue(false);
        _hoverAndCaptureFact.setRawValue(false);
    }
}

void TransectStyleComplexItem::_handleHoverAndCaptureEnabled(const QVariant& enabled)
{
    // Single images taken at a hover and distance triggering through the turnarounds exclude each
    // other; hover wins. _buildFlags repeats the rule, so whole-pattern triggering stays off under
    // hover even if both facts are on.
    if (enabled.toBool() && _cameraTriggerInTurnAroundFact.rawValue().toBool()) {
        _cameraTriggerInTurnAroundFact.setRawValue(false);
    }
}

VisualMissionItem::ReadyForSaveState TransectStyleComplexItem::readyForSaveState() const
{
    // Missing data is reported ahead of missing terrain: as long as the area has fewer than three
    // corners, heights would not help.
    if (_surveyAreaPolygon.count() < 3 || _wizardMode || _patternRefused()) {
        return NotReadyForSaveData;
    }
    // Loaded items already carry their final altitudes, so a plan from a file can be saved again
    // without asking for terrain.
    if (_cameraCalc->distanceMode() == TavrionQmlGlobal::AltitudeModeCalcAboveTerrain && _loadedItems.isEmpty() &&
        _rgPathHeightInfo.isEmpty()) {
        return NotReadyForSaveTerrain;
    }
    return ReadyForSave;
}

bool TransectStyleComplexItem::askingForTerrain() const
{
    // The delay timer counts as asking: between an edit and the query going out there is no query
    // object yet, but heights are already due.
    return VisualMissionItem::askingForTerrain() || _terrainQueryTimer.isActive() || _currentPolyPathQuery ||
           _currentCoordQuery;
}

void TransectStyleComplexItem::addToKml(KMLPlanDomDocument& kmlDocument)
{
    QDomElement placemark = kmlDocument.addPlacemark(QStringLiteral("Survey Area"));
    placemark.appendChild(_surveyAreaPolygon.kmlPolygonElement(kmlDocument));
    kmlDocument.addTextElement(placemark, QStringLiteral("styleUrl"),
                               QStringLiteral("#%1").arg(QLatin1String(KMLPlanDomDocument::surveyPolygonStyleName)));
}

bool TransectStyleComplexItem::countCarriedItems(const QJsonObject& complexObject, int& itemCount,
                                                 QString& errorString)
{
    // Absent or wrongly typed keys read as empty arrays and count as 0; _loadBlock checks their
    // presence separately. It works on the JSON alone, so the limit applies before any item is
    // created.
    const QJsonObject block = complexObject[QLatin1String(jsonBlockKey)].toObject();
    const int count = block[QLatin1String(itemsKey)].toArray().count();
    // Every transect point writes an item at least: more points than a
    // mission holds are no pattern this program made either.
    const int points = block[QLatin1String(visualTransectPointsKey)].toArray().count();
    // The larger of the two counts is tested, and exactly itemLimit still passes. Ten items with
    // itemLimit + 1 points are refused, while on success the caller receives the item count alone.
    if (qMax(count, points) > itemLimit) {
        errorString = tooManyItemsMessage(qMax(count, points));
        return false;
    }
    itemCount = count;
    return true;
}

double TransectStyleComplexItem::_plannedTransectItems(double transectCount, double innerItems) const
{
    // Entry, exit and the turnarounds write a waypoint and at most one
    // command each.
    constexpr double maxItemsPerEnd = 2;
    // An upper bound, as plain waypoints take one item and not two. Ten transects with turnarounds
    // and no inner items give 10 * 4 * 2 = 80, without turnarounds 40. innerItems is the total for
    // the whole pattern, not a figure per transect. Working in double keeps a huge pattern from
    // overflowing an int.
    const double endsPerTransect = _hasTurnaround() ? 4 : 2;
    return transectCount * endsPerTransect * maxItemsPerEnd + innerItems;
}

double TransectStyleComplexItem::_terrainSampleCount() const
{
    // The path query asks for every leg between consecutive records, those
    // joining one transect to the next included.
    double samples = 0;
    // Points into _transects and survives from one transect to the next, which is how the joining
    // legs get counted. It stays valid because both loops run over references; a copied record
    // would leave it dangling.
    const QGeoCoordinate* previous = nullptr;
    for (const QList<CoordRecord>& transect : _transects) {
        for (const CoordRecord& record : transect) {
            if (previous) {
                // A leg cut into n steps has n - 1 points inside. Were the spacing 30 m, a 95 m
                // leg would need 4 steps and give 3 samples. Two records at the same place give 0
                // steps, and qMax keeps the resulting -1 out of the sum.
                const double steps =
                    std::ceil(previous->distanceTo(record.coordinate) / TerrainTileManager::maxPathSampleSpacingMetres);
                samples += qMax(steps - 1, 0.0);
            }
            previous = &record.coordinate;
        }
    }
    return samples;
}

double TransectStyleComplexItem::_triggerDistance() const
{
    return _cameraCalc->adjustedFootprintFrontal()->rawValue().toDouble();
}

bool TransectStyleComplexItem::_hasTurnaround() const
{
    // Exactly zero switches the turnarounds off.
    return _turnAroundDistanceFact.rawValue().toDouble() != 0;
}

double TransectStyleComplexItem::_distanceToSurface() const
{
    return _cameraCalc->distanceToSurface()->rawValue().toDouble();
}

QString TransectStyleComplexItem::_distanceModeName() const
{
    // valueToKey answers null for a value the enum does not know, which fromLatin1 turns into an
    // empty string, so the log lines stay printable for an invalid mode.
    return QString::fromLatin1(
        QMetaEnum::fromType<TavrionQmlGlobal::AltMode>().valueToKey(_cameraCalc->distanceMode()));
}

void TransectStyleComplexItem::_dropLoadedItems()
{
    // The items are children of _loadedItemsOwner and go with it. The list is emptied first so
    // that it holds no pointers to them, and deleteLater leaves the objects alive until control is
    // back in the event loop.
    _loadedItems.clear();
    if (_loadedItemsOwner) {
        _loadedItemsOwner->deleteLater();
        _loadedItemsOwner = nullptr;
    }
}

// Rebuild

void TransectStyleComplexItem::_rebuildTransects()
{
    // A load sets the facts one by one, and each change would otherwise arrive here and drop the
    // items just read from the file.
    if (_loadInProgress) {
        return;
    }

    // Everything derived from the old transects goes together. Heights kept from the old layout
    // would be matched to the wrong legs.
    _transects.clear();
    _rgPathHeightInfo.clear();
    _flightPathPoints.clear();
    // From here on the pattern differs from the file, so its items are built anew instead of
    // copied.
    _dropLoadedItems();

    _rebuildTransectsPhase1();
    // The items of a terrain-following path are known only after thinning;
    // what is bounded before the query is the work of sampling the path.
    if (_cameraCalc->distanceMode() == TavrionQmlGlobal::AltitudeModeCalcAboveTerrain && !_transects.isEmpty() &&
        !_patternCount(_terrainSampleCount(), tr("terrain samples"), terrainSampleLimit)) {
        _transects.clear();
    }
    if (!_transects.isEmpty()) {
        _patternBuilt();
    }
    // A refused or emptied pattern is no longer ready to save or upload.
    emit readyForSaveStateChanged();

    _minAMSLAltitude = Tav::notANumber;
    _maxAMSLAltitude = Tav::notANumber;

    switch (_cameraCalc->distanceMode()) {
    case TavrionQmlGlobal::AltitudeModeRelative:
    case TavrionQmlGlobal::AltitudeModeAbsolute:
    case TavrionQmlGlobal::AltitudeModeTerrainFrame:
        // These modes use one distance for the whole pattern, so the path is complete without
        // terrain heights.
        _buildFlightPathCoordInfoFromTransects();
        break;
    case TavrionQmlGlobal::AltitudeModeCalcAboveTerrain:
        // The path waits for the terrain; a run of edits asks once.
        if (!_transects.isEmpty()) {
            _terrainQueryTimer.start();
            _updateAskingForTerrain();
        }
        break;
    default:
        qCWarning(TransectStyleComplexItemLog)
            << "Internal Error: _rebuildTransects - invalid _cameraCalc.distanceMode()" << _distanceModeName();
        return;
    }

    // Reached while heights are still outstanding too: the outline appears at once, and altitudes
    // follow when _polyPathTerrainData has its answer.
    _showTransects();
}

void TransectStyleComplexItem::_showTransects()
{
    // The bounding cube runs over shifted latitudes and longitudes so that
    // every value compares as positive.
    double north = 0;
    double south = 180;
    double east = 0;
    double west = 360;
    double bottom = 100000;
    double top = 0;
    _visualTransectPoints.clear();
    for (const QList<CoordRecord>& transect : qAsConst(_transects)) {
        for (const CoordRecord& record : transect) {
            const QGeoCoordinate& point = record.coordinate;
            _visualTransectPoints.append(point);
            const double latitude = point.latitude() + 90;
            const double longitude = point.longitude() + 180;
            const double altitude = point.altitude();
            north = latitude > north ? latitude : north;
            south = latitude < south ? latitude : south;
            east = longitude > east ? longitude : east;
            west = longitude < west ? longitude : west;
            // A NaN altitude fails both comparisons and leaves bottom and top as they were.
            bottom = altitude < bottom ? altitude : bottom;
            top = altitude > top ? altitude : top;
        }
    }
    // Takes the shift off again, 137 - 90 = 47 and 188 - 180 = 8. The corners are north-west at
    // the bottom and south-east at the top.
    setBoundingCube(TavGeoBoundingCube(QGeoCoordinate(north - 90, west - 180, bottom),
                                       QGeoCoordinate(south - 90, east - 180, top)));
    emit visualTransectPointsChanged();

    // The mission enters at the first visual point and leaves at the last; an empty pattern gives
    // invalid coordinates, not those of the layout before it.
    _coordinate = _visualTransectPoints.isEmpty() ? QGeoCoordinate() : _visualTransectPoints.first();
    _exitCoordinate = _visualTransectPoints.isEmpty() ? QGeoCoordinate() : _visualTransectPoints.last();
    emit coordinateChanged(_coordinate);
    emit exitCoordinateChanged(_exitCoordinate);

    // Every vertex of an area still being drawn, and every camera change
    // meanwhile, lays out again: no area yet, so nothing is complete.
    if (_isIncomplete && _surveyAreaPolygon.count() >= 3) {
        _isIncomplete = false;
        emit isIncompleteChanged();
    }

    // Both work from the points filled in above, so they have to come after the loop and before
    // the time signals below.
    _updateComplexDistance();
    _recalcCameraShots();

    // At this moment a path waiting for terrain is numbered with one item per record;
    // _adjustForAvailableTerrainData announces the number again once the real path is known.
    emit lastSequenceNumberChanged(lastSequenceNumber());
    emit timeBetweenShotsChanged();
    emit additionalTimeDelayChanged();
    emit minAMSLAltitudeChanged();
    emit maxAMSLAltitudeChanged();
    emit _updateFlightPathSegmentsSignal();
    emit amslEntryAltChanged(amslEntryAlt());
    emit amslExitAltChanged(amslExitAlt());
}

void TransectStyleComplexItem::_buildFlightPathCoordInfoFromTransects()
{
    _minAMSLAltitude = Tav::notANumber;
    _maxAMSLAltitude = Tav::notANumber;
    _flightPathPoints.clear();
    const double altitude = _distanceToSurface();
    for (const QList<CoordRecord>& transect : qAsConst(_transects)) {
        for (int j = 0; j + 1 < transect.count(); ++j) {
            // A leg adds its end, and the first leg its start as well, so a transect of four
            // records gives four points without repeats. A transect of a single record has no leg
            // and adds nothing.
            if (j == 0) {
                // Changes a copy, so the records in _transects keep the altitude they were laid
                // out with.
                CoordRecord from = transect[j];
                from.coordinate.setAltitude(altitude);
                _flightPathPoints.append(from);
            }
            CoordRecord to = transect[j + 1];
            to.coordinate.setAltitude(altitude);
            _flightPathPoints.append(to);
        }
    }
}

// Flight-path segments

void TransectStyleComplexItem::_updateFlightPathSegmentsDontCallDirectly()
{
    // The count restarts at zero because the segments it was gathered from are deleted below.
    // False is announced here if there had been a collision, true at the end if the new segments
    // have one.
    if (_terrainCollisionCount != 0) {
        _terrainCollisionCount = 0;
        emit terrainCollisionChanged(false);
        _surveyAreaPolygon.setShowAltColor(false);
    }

    // The reset spares the views an update for each segment removed and added.
    _flightPathSegments.beginReset();
    _flightPathSegments.deleteAllAndClear();

    switch (_cameraCalc->distanceMode()) {
    case TavrionQmlGlobal::AltitudeModeRelative:
    case TavrionQmlGlobal::AltitudeModeAbsolute: {
        // With one altitude for the whole pattern, the entry altitude holds for both ends of each
        // segment.
        const double altitude = amslEntryAlt();
        for (int i = 1; i < _visualTransectPoints.count(); ++i) {
            _addFlightPathSegment(FlightPathSegment::SegmentTypeGeneric, _visualTransectPoints[i - 1], altitude,
                                  _visualTransectPoints[i], altitude);
        }
        break;
    }
    case TavrionQmlGlobal::AltitudeModeCalcAboveTerrain:
        if (!_loadedItems.isEmpty()) {
            const MissionItem* previous = nullptr;
            for (const MissionItem* item : qAsConst(_loadedItems)) {
                // Just these two commands are written with a position by this class. Camera
                // commands carry zeros or NaN in params 5 to 7 and would draw segments to nowhere.
                if (item->command() != MAV_CMD_NAV_WAYPOINT && item->command() != MAV_CMD_CONDITION_GATE) {
                    continue;
                }
                if (previous) {
                    _addFlightPathSegment(FlightPathSegment::SegmentTypeGeneric,
                                          QGeoCoordinate(previous->param5(), previous->param6()), previous->param7(),
                                          QGeoCoordinate(item->param5(), item->param6()), item->param7());
                }
                previous = item;
            }
            break;
        }
        // Without loaded items a terrain-following path is drawn from _flightPathPoints, as in the
        // terrain frame, but with the generic segment type. Before heights have arrived the list
        // is empty and nothing is drawn.
        Q_FALLTHROUGH();
    case TavrionQmlGlobal::AltitudeModeTerrainFrame: {
        const FlightPathSegment::SegmentType segmentType =
            _cameraCalc->distanceMode() == TavrionQmlGlobal::AltitudeModeTerrainFrame
                ? FlightPathSegment::SegmentTypeTerrainFrame
                : FlightPathSegment::SegmentTypeGeneric;
        for (int i = 1; i < _flightPathPoints.count(); ++i) {
            const QGeoCoordinate& from = _flightPathPoints[i - 1].coordinate;
            const QGeoCoordinate& to = _flightPathPoints[i].coordinate;
            _addFlightPathSegment(segmentType, from, from.altitude(), to, to.altitude());
        }
        break;
    }
    default:
        qCWarning(TransectStyleComplexItemLog)
            << "Internal Error: _updateFlightPathSegmentsDontCallDirectly - invalid _cameraCalc.distanceMode()"
            << _distanceModeName();
        break;
    }

    _flightPathSegments.endReset();
    // Since the count was zeroed above, anything but zero comes from the segments just built.
    if (_terrainCollisionCount != 0) {
        emit terrainCollisionChanged(true);
        _surveyAreaPolygon.setShowAltColor(true);
    }
    emit _missionController->recalcTerrainProfile();
}

void TransectStyleComplexItem::_segmentTerrainCollisionChanged(bool terrainCollision)
{
    ComplexMissionItem::_segmentTerrainCollisionChanged(terrainCollision);
    // Read after the base class has handled the change, so the area is coloured by the current
    // count.
    _surveyAreaPolygon.setShowAltColor(_terrainCollisionCount != 0);
}

// Plan-file block

void TransectStyleComplexItem::_saveBlock(QJsonObject& complexObject)
{
    QJsonObject block;
    block[QLatin1String(JsonHelper::jsonVersionKey)] = transectStyleSavedVersion;
    block[QLatin1String(turnAroundDistanceKey)] = _turnAroundDistanceFact.rawValue().toDouble();
    block[QLatin1String(cameraTriggerInTurnAroundName)] = _cameraTriggerInTurnAroundFact.rawValue().toBool();
    block[QLatin1String(hoverAndCaptureName)] = _hoverAndCaptureFact.rawValue().toBool();
    block[QLatin1String(refly90DegreesName)] = _refly90DegreesFact.rawValue().toBool();
    block[QLatin1String(cameraShotsKey)] = _cameraShots;
    // Written in this mode alone, which matches _loadBlock: it demands the three limits only
    // there.
    if (_cameraCalc->distanceMode() == TavrionQmlGlobal::AltitudeModeCalcAboveTerrain) {
        block[QLatin1String(terrainAdjustToleranceName)] = _terrainAdjustToleranceFact.rawValue().toDouble();
        block[QLatin1String(terrainAdjustMaxClimbRateName)] = _terrainAdjustMaxClimbRateFact.rawValue().toDouble();
        block[QLatin1String(terrainAdjustMaxDescentRateName)] =
            _terrainAdjustMaxDescentRateFact.rawValue().toDouble();
        block[QLatin1String(terrainFlightSpeedKey)] = _terrainFlightSpeed;
    }

    QJsonObject cameraCalcObject;
    _cameraCalc->save(cameraCalcObject);
    block[QLatin1String(cameraCalcKey)] = cameraCalcObject;

    // The points are stored next to the items so that a loaded plan can be drawn without laying
    // the transects out again.
    QJsonValue transectPoints;
    JsonHelper::saveGeoCoordinateArray(visualTransectPoints(), transectPoints);
    block[QLatin1String(visualTransectPointsKey)] = transectPoints;

    // The items are made just for writing. Parented to this local object, they are destroyed when
    // the function returns. If the plan came from a file and was not edited, they are copies of
    // its loaded items, so the same mission is written back.
    QObject itemsOwner;
    QList<MissionItem*> items;
    appendMissionItems(items, &itemsOwner);
    QJsonArray itemsArray;
    for (const MissionItem* item : qAsConst(items)) {
        QJsonObject itemObject;
        item->save(itemObject);
        itemsArray.append(itemObject);
    }
    block[QLatin1String(itemsKey)] = itemsArray;

    complexObject[QLatin1String(jsonBlockKey)] = block;
}

bool TransectStyleComplexItem::_loadBlock(const QJsonObject& complexObject, bool forPresets, QString& errorString)
{
    if (!JsonHelper::validateKeys(complexObject, {{QLatin1String(jsonBlockKey), QJsonValue::Object, true}},
                                  errorString)) {
        return false;
    }
    // A copy, as an older block is brought to the present form below before its keys are checked.
    QJsonObject block = complexObject[QLatin1String(jsonBlockKey)].toObject();

    // Blocks before version 2 kept terrain following as a flag of their own,
    // which the camera calculator turns into its distance mode.
    bool followTerrain = false;
    const int version = block.value(QLatin1String(JsonHelper::jsonVersionKey)).toInt();
    // A version of 3 is refused here, 2 passes unchanged, and 1 goes on to the conversion below.
    if (block.contains(QLatin1String(JsonHelper::jsonVersionKey)) && version > 1 &&
        version != transectStyleSavedVersion) {
        errorString = tr("TransectStyleComplexItem version %2 not supported").arg(version);
        return false;
    }
    if (!block.contains(QLatin1String(JsonHelper::jsonVersionKey)) || version <= 1) {
        // The key check below demands a shot count, which an older block may not have; 0 stands in
        // for it.
        if (!block.contains(QLatin1String(cameraShotsKey))) {
            block[QLatin1String(cameraShotsKey)] = 0;
        }
        // The flag is taken out of the block and handed to the camera calculator further down.
        followTerrain = block.value(QLatin1String(followTerrainKey)).toBool(false);
        block.remove(QLatin1String(followTerrainKey));
    }

    // Presets carry settings without geometry, so points and items are demanded for a full plan
    // alone. The terrain keys are left out here because the distance mode that needs them is not
    // known until the camera calculator has loaded.
    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {QLatin1String(JsonHelper::jsonVersionKey), QJsonValue::Double, true},
        {QLatin1String(turnAroundDistanceKey), QJsonValue::Double, true},
        {QLatin1String(cameraTriggerInTurnAroundName), QJsonValue::Bool, true},
        {QLatin1String(hoverAndCaptureName), QJsonValue::Bool, true},
        {QLatin1String(refly90DegreesName), QJsonValue::Bool, true},
        {QLatin1String(cameraShotsKey), QJsonValue::Double, true},
        {QLatin1String(cameraCalcKey), QJsonValue::Object, true},
        {QLatin1String(visualTransectPointsKey), QJsonValue::Array, !forPresets},
        {QLatin1String(itemsKey), QJsonValue::Array, !forPresets},
    };
    if (!JsonHelper::validateKeys(block, keyInfo, errorString)) {
        return false;
    }

    if (!forPresets) {
        int itemCount = 0;
        // Comes before the points are parsed and the items allocated, so an oversized block is
        // refused at little cost.
        if (!countCarriedItems(complexObject, itemCount, errorString)) {
            return false;
        }
        QVariantList points;
        if (!JsonHelper::loadGeoCoordinateArray(block[QLatin1String(visualTransectPointsKey)], false, points,
                                                errorString)) {
            return false;
        }
        // Up to this line a failure leaves the item as it was; from here on its state is replaced.
        _visualTransectPoints.clear();
        for (const QVariant& point : qAsConst(points)) {
            _visualTransectPoints.append(point.value<QGeoCoordinate>());
        }
        _coordinate = _visualTransectPoints.isEmpty() ? QGeoCoordinate() : _visualTransectPoints.first();
        _exitCoordinate = _visualTransectPoints.isEmpty() ? QGeoCoordinate() : _visualTransectPoints.last();
        _isIncomplete = false;

        _dropLoadedItems();
        // An owner of their own lets _dropLoadedItems delete the whole set at once without
        // touching this object's other children.
        _loadedItemsOwner = new QObject(this);
        _loadedItems.reserve(itemCount);
        const QJsonArray itemsArray = block[QLatin1String(itemsKey)].toArray();
        for (const QJsonValue& itemValue : itemsArray) {
            auto* item = new MissionItem(_loadedItemsOwner);
            // One bad item discards those read before it, so no partial mission can stay behind.
            // The 0 passed here is of no consequence later, as appendMissionItems numbers its
            // copies.
            if (!item->load(itemValue.toObject(), 0, errorString)) {
                _dropLoadedItems();
                return false;
            }
            _loadedItems.append(item);
        }
    }

    // Has to come before the terrain settings, since it establishes the distance mode tested
    // below, for older blocks with the help of followTerrain.
    if (!_cameraCalc->load(block[QLatin1String(cameraCalcKey)].toObject(), followTerrain, errorString, forPresets)) {
        return false;
    }

    _turnAroundDistanceFact.setRawValue(block[QLatin1String(turnAroundDistanceKey)].toDouble());
    // Set before hover and capture: when that option goes on in the next line, its handler can
    // still switch this one off, and a file with both ends up with hover alone.
    _cameraTriggerInTurnAroundFact.setRawValue(block[QLatin1String(cameraTriggerInTurnAroundName)].toBool());
    _hoverAndCaptureFact.setRawValue(block[QLatin1String(hoverAndCaptureName)].toBool());
    _refly90DegreesFact.setRawValue(block[QLatin1String(refly90DegreesName)].toBool());
    if (block.contains(QLatin1String(cameraShotsKey))) {
        _cameraShots = block[QLatin1String(cameraShotsKey)].toInt();
        emit cameraShotsChanged();
    }

    if (_cameraCalc->distanceMode() == TavrionQmlGlobal::AltitudeModeCalcAboveTerrain) {
        const QList<JsonHelper::KeyValidateInfo> terrainKeyInfo = {
            {QLatin1String(terrainAdjustToleranceName), QJsonValue::Double, true},
            {QLatin1String(terrainAdjustMaxClimbRateName), QJsonValue::Double, true},
            {QLatin1String(terrainAdjustMaxDescentRateName), QJsonValue::Double, true},
            {QLatin1String(terrainFlightSpeedKey), QJsonValue::Double, false},
        };
        if (!JsonHelper::validateKeys(block, terrainKeyInfo, errorString)) {
            return false;
        }
        _terrainAdjustToleranceFact.setRawValue(block[QLatin1String(terrainAdjustToleranceName)].toDouble());
        _terrainAdjustMaxClimbRateFact.setRawValue(block[QLatin1String(terrainAdjustMaxClimbRateName)].toDouble());
        _terrainAdjustMaxDescentRateFact.setRawValue(
            block[QLatin1String(terrainAdjustMaxDescentRateName)].toDouble());
        // Optional in the file; if absent, the speed known so far stays.
        if (block.contains(QLatin1String(terrainFlightSpeedKey))) {
            _terrainFlightSpeed = block[QLatin1String(terrainFlightSpeedKey)].toDouble();
        }
        if (!forPresets) {
            _minAMSLAltitude = Tav::notANumber;
            _maxAMSLAltitude = Tav::notANumber;
            for (const MissionItem* item : qAsConst(_loadedItems)) {
                // No flight path is built for loaded items, so the range is taken from their
                // altitudes. Camera commands are left out, as their param 7 is no altitude. NaN
                // stands for nothing found yet: 120, 95 and 130 give 95 and 130.
                if (_specifiesFlownCoordinate(*item)) {
                    const double altitude = item->param7();
                    _minAMSLAltitude = std::isnan(_minAMSLAltitude) ? altitude : qMin(_minAMSLAltitude, altitude);
                    _maxAMSLAltitude = std::isnan(_maxAMSLAltitude) ? altitude : qMax(_maxAMSLAltitude, altitude);
                }
            }
        }
    }

    if (!forPresets) {
        // Altitudes in this mode are heights above ground, so the ground has to be asked for
        // before levels can be shown. In the other modes they are known by now and are announced
        // at once.
        if (_cameraCalc->distanceMode() == TavrionQmlGlobal::AltitudeModeTerrainFrame) {
            _queryMissionItemCoordHeights();
        } else {
            emit minAMSLAltitudeChanged();
            emit maxAMSLAltitudeChanged();
            _amslEntryAltChanged();
            _amslExitAltChanged();
            emit _updateFlightPathSegmentsSignal();
        }
    }
    return true;
}

// Mission items

bool TransectStyleComplexItem::_specifiesFlownCoordinate(const MissionItem& item) const
{
    const MissionCommandUIInfo* uiInfo = tavApp()->toolbox()->missionCommandTree()->getUIInfo(
        _controllerVehicle, TavMAVLink::VehicleClassGeneric, static_cast<MAV_CMD>(item.command()));
    // Some commands name a place the vehicle is not sent to, a standalone coordinate; these must
    // not count as part of the path. A command without an entry in the tree counts as not flown.
    return uiInfo && uiInfo->specifiesCoordinate() && !uiInfo->isStandaloneCoordinate();
}

TransectStyleComplexItem::BuildFlags TransectStyleComplexItem::_buildFlags() const
{
    BuildFlags flags;
    flags.imagesInTurnarounds = _cameraTriggerInTurnAroundFact.rawValue().toBool();
    flags.hasTurnarounds = _hasTurnaround();
    flags.triggerCamera = _triggerCamera();
    flags.hoverAndCapture = _hoverAndCaptureFact.rawValue().toBool();
    // The camera then runs from the first point of the pattern to the last instead of stopping at
    // each survey exit. That takes images wanted in the turnarounds, a triggering camera and no
    // hovering.
    flags.triggerWholePattern = !flags.hoverAndCapture && flags.imagesInTurnarounds && flags.triggerCamera;
    FirmwarePlugin* firmwarePlugin = _controllerVehicle->firmwarePlugin();
    // Gates replace waypoints at trigger points if the firmware lists the command; with no
    // firmware plugin, waypoints are used.
    flags.useConditionGate =
        flags.triggerCamera && !flags.hoverAndCapture && firmwarePlugin &&
        firmwarePlugin->supportedMissionCommands(TavMAVLink::VehicleClassGeneric).contains(MAV_CMD_CONDITION_GATE);
    return flags;
}

// The one place that decides what a point writes. _flightPathItemCount and
// _buildAndAppendMissionItems both call it with the same flags, index and last index; a rule added
// elsewhere would let the numbering and the written items drift apart.
TransectStyleComplexItem::MissionStep TransectStyleComplexItem::_missionStep(const BuildFlags& flags, int kind,
                                                                             int index, int lastIndex)
{
    switch (kind) {
    case CoordKindInterior:
    case CoordKindTerrainAdded:
        return MissionStep::Plain;
    case CoordKindHoverAndCapture:
        return MissionStep::Hover;
    case CoordKindSurveyEntry:
        if (!flags.triggerCamera) {
            return MissionStep::Plain;
        }
        // Triggering starts again at each survey entry, even if it is already running for the
        // whole pattern.
        return flags.hoverAndCapture ? MissionStep::Hover : MissionStep::TriggerStart;
    case CoordKindSurveyExit:
        if (!flags.triggerCamera) {
            return MissionStep::Plain;
        }
        if (flags.hoverAndCapture) {
            return MissionStep::Hover;
        }
        // Without turnarounds the pattern ends on a survey exit, which then has to stop the
        // camera. With images in turnarounds, two transects give start, plain, start, stop.
        if (flags.triggerWholePattern && !flags.hasTurnarounds && index == lastIndex) {
            return MissionStep::TriggerStop;
        }
        // If images go on through the turnarounds, the camera is left running at this exit;
        // otherwise it stops here and starts again at the next entry.
        return flags.imagesInTurnarounds ? MissionStep::Plain : MissionStep::TriggerStop;
    case CoordKindTurnaround:
        if (flags.triggerCamera && flags.triggerWholePattern) {
            // With turnarounds the first and last points of the path are turnarounds, so the
            // whole-pattern trigger opens and closes there. One transect gives start, start,
            // plain, stop; turnarounds in between are plain waypoints.
            if (index == 0) {
                return MissionStep::TriggerStart;
            }
            if (index == lastIndex) {
                return MissionStep::TriggerStop;
            }
        }
        return MissionStep::Plain;
    default:
        return MissionStep::None;
    }
}

int TransectStyleComplexItem::_missionStepItemCount(MissionStep step)
{
    switch (step) {
    case MissionStep::None:
        return 0;
    case MissionStep::Plain:
        return 1;
    case MissionStep::Hover:
    case MissionStep::TriggerStart:
    case MissionStep::TriggerStop:
        // Hover writes a waypoint and a capture command, the trigger steps a gate or waypoint and
        // a camera command. These numbers must match the appends in _buildAndAppendMissionItems.
        return 2;
    }
    return 0;
}

int TransectStyleComplexItem::_missionFrame() const
{
    switch (_cameraCalc->distanceMode()) {
    case TavrionQmlGlobal::AltitudeModeRelative:
        return MAV_FRAME_GLOBAL_RELATIVE_ALT;
    case TavrionQmlGlobal::AltitudeModeAbsolute:
    case TavrionQmlGlobal::AltitudeModeCalcAboveTerrain:
        // Calculated altitudes already include the ground, so they are sent as absolute ones:
        // ground at 300 m and a distance of 50 m are written as 350.
        return MAV_FRAME_GLOBAL;
    case TavrionQmlGlobal::AltitudeModeTerrainFrame:
        return MAV_FRAME_GLOBAL_TERRAIN_ALT;
    default:
        qCWarning(TransectStyleComplexItemLog)
            << "Internal Error: _buildAndAppendMissionItems incorrect _cameraCalc.distanceMode"
            << _distanceModeName();
        return MAV_FRAME_GLOBAL_RELATIVE_ALT;
    }
}

int TransectStyleComplexItem::lastSequenceNumber() const
{
    const int sequenceNumber = this->sequenceNumber();
    if (!_loadedItems.isEmpty()) {
        // Starting at 5 with ten loaded items, the last number is 14.
        return sequenceNumber + _loadedItems.count() - 1;
    }
    // An empty pattern writes nothing and so takes no number of its own.
    if (_transects.isEmpty()) {
        // An item at 5 then reports 4, so the one after it can take 5.
        return sequenceNumber - 1;
    }

    int itemCount = 0;
    if (_flightPathPoints.isEmpty()) {
        // The terrain heights are not known yet: one item per record.
        for (const QList<CoordRecord>& transect : _transects) {
            itemCount += transect.count();
        }
    } else {
        // Counts commands as well as points. Starting at 5 with eight items, the result is 12.
        itemCount = _flightPathItemCount();
    }
    return sequenceNumber - 1 + itemCount;
}

int TransectStyleComplexItem::_flightPathItemCount() const
{
    const BuildFlags flags = _buildFlags();
    const int lastIndex = _flightPathPoints.count() - 1;
    int itemCount = 0;
    for (int i = 0; i <= lastIndex; ++i) {
        itemCount += _missionStepItemCount(_missionStep(flags, _flightPathPoints[i].kind, i, lastIndex));
    }
    return itemCount;
}

void TransectStyleComplexItem::appendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent)
{
    if (_loadedItems.isEmpty()) {
        _buildAndAppendMissionItems(items, missionItemParent);
        return;
    }
    qCDebug(TransectStyleComplexItemLog) << "_appendLoadedMissionItems";
    int sequenceNumber = this->sequenceNumber();
    for (const MissionItem* loadedItem : qAsConst(_loadedItems)) {
        // Copies are handed out, so the caller's parent owns what it receives and the loaded
        // originals remain for the next call. Numbers are assigned afresh, as the item's place in
        // the mission may have changed since the load.
        auto* item = new MissionItem(*loadedItem, missionItemParent);
        item->setSequenceNumber(sequenceNumber++);
        items.append(item);
    }
}

void TransectStyleComplexItem::_buildAndAppendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent)
{
    qCDebug(TransectStyleComplexItemLog) << "_buildAndAppendMissionItems";

    const BuildFlags flags = _buildFlags();
    const int frame = _missionFrame();
    const bool calcAboveTerrain = _cameraCalc->distanceMode() == TavrionQmlGlobal::AltitudeModeCalcAboveTerrain;
    const double distanceToSurface = _distanceToSurface();
    // Rounded once to the float the vehicle will receive, so a saved plan and an uploaded one
    // carry the same trigger distance.
    const double triggerDistance = singlePrecision(_triggerDistance());
    int sequenceNumber = this->sequenceNumber();

    auto append = [&](int command, int itemFrame, double param1, double param2, double param3, double param4,
                      double param5, double param6, double param7) {
        items.append(new MissionItem(sequenceNumber++, command, itemFrame, param1, param2, param3, param4, param5,
                                     param6, param7, true /* autoContinue */, false /* isCurrentItem */,
                                     missionItemParent));
    };
    auto appendWaypoint = [&](const QGeoCoordinate& point, double altitude, double holdSeconds) {
        // NaN in param 4 leaves the heading to the vehicle, as MAVLink defines for waypoints; 0
        // would turn it to the north.
        append(MAV_CMD_NAV_WAYPOINT, frame, singlePrecision(holdSeconds), 0, 0, Tav::notANumber, point.latitude(),
               point.longitude(), altitude);
    };
    auto appendTriggerStep = [&](const QGeoCoordinate& point, double altitude, double distance) {
        // Both branches write exactly one item with a position. Together with the camera command
        // that makes the two items _missionStepItemCount expects.
        if (flags.useConditionGate) {
            append(MAV_CMD_CONDITION_GATE, frame, 0, 1, 0, 0, point.latitude(), point.longitude(), altitude);
        } else {
            appendWaypoint(point, altitude, 0);
        }
        // A distance of 0 stops the triggering in MAVLink, which is how a stop step is written
        // with the same helper.
        append(MAV_CMD_DO_SET_CAM_TRIGG_DIST, MAV_FRAME_MISSION, distance, 0, 1, 0, 0, 0, 0);
    };

    const int lastIndex = _flightPathPoints.count() - 1;
    for (int i = 0; i <= lastIndex; ++i) {
        const CoordRecord& record = _flightPathPoints[i];
        // When calculated above terrain, each point has its own altitude. In the other modes the
        // frame gives the meaning, so the plain distance is written and the altitude in the record
        // is not used.
        const double altitude = calcAboveTerrain ? record.coordinate.altitude() : distanceToSurface;
        switch (_missionStep(flags, record.kind, i, lastIndex)) {
        case MissionStep::None:
            break;
        case MissionStep::Plain:
            appendWaypoint(record.coordinate, altitude, 0);
            break;
        case MissionStep::Hover:
            appendWaypoint(record.coordinate, altitude, hoverHoldSeconds);
            // Asks for a single image; it follows its waypoint, so it is taken at that point.
            append(MAV_CMD_IMAGE_START_CAPTURE, MAV_FRAME_MISSION, 0, 0, 1, Tav::notANumber, Tav::notANumber,
                   Tav::notANumber, Tav::notANumber);
            break;
        case MissionStep::TriggerStart:
            appendTriggerStep(record.coordinate, altitude, triggerDistance);
            break;
        case MissionStep::TriggerStop:
            appendTriggerStep(record.coordinate, altitude, 0);
            break;
        }
    }
}

// Terrain

void TransectStyleComplexItem::_dropPendingTerrainQueries()
{
    // A late answer no longer reaches the item.
    if (_currentPolyPathQuery) {
        // The query was created to delete itself, so it is disconnected and forgotten here, not
        // deleted.
        disconnect(_currentPolyPathQuery, nullptr, this, nullptr);
        _currentPolyPathQuery = nullptr;
    }
    if (_currentCoordQuery) {
        disconnect(_currentCoordQuery, nullptr, this, nullptr);
        _currentCoordQuery = nullptr;
    }
}

void TransectStyleComplexItem::_reallyQueryTransectsPathHeightInfo()
{
    qCDebug(TransectStyleComplexItemLog) << "_reallyQueryTransectsPathHeightInfo";
    // The transects may have changed since an earlier query; its answer would describe the old
    // path.
    _dropPendingTerrainQueries();

    // One flat list in flight order. The heights come back as one entry per consecutive pair,
    // joins between transects included, and the path builders walk them in this same order.
    QList<QGeoCoordinate> coordinates;
    for (const QList<CoordRecord>& transect : qAsConst(_transects)) {
        for (const CoordRecord& record : transect) {
            coordinates.append(record.coordinate);
        }
    }
    // A single point has no leg to ask about.
    if (coordinates.count() > 1) {
        _currentPolyPathQuery = new TerrainPolyPathQuery(true /* autoDelete */);
        // Connected, and stored in the member, before the request is made, so even an answer given
        // at once is received.
        connect(_currentPolyPathQuery, &TerrainPolyPathQuery::terrainDataReceived, this,
                &TransectStyleComplexItem::_polyPathTerrainData);
        _currentPolyPathQuery->requestData(coordinates);
    }
    _updateAskingForTerrain();
}

bool TransectStyleComplexItem::_pathHeightInfoFitsTransects(
    const QList<TerrainPathQuery::PathHeightInfo_t>& rgPathHeightInfo) const
{
    int recordCount = 0;
    for (const QList<CoordRecord>& transect : _transects) {
        recordCount += transect.count();
    }
    // Records in a row have one leg fewer than there are records: three transects of four records
    // make 12 records and 11 legs. With no records the expected number is -1, which no list
    // matches.
    if (rgPathHeightInfo.count() != recordCount - 1) {
        return false;
    }
    for (const TerrainPathQuery::PathHeightInfo_t& leg : rgPathHeightInfo) {
        // The builders take the first and last height of a leg, which would be invalid on an empty
        // list.
        if (leg.heights.isEmpty()) {
            return false;
        }
    }
    return true;
}

void TransectStyleComplexItem::_polyPathTerrainData(bool success,
                                                    const QList<TerrainPathQuery::PathHeightInfo_t>& rgPathHeightInfo)
{
    qCDebug(TransectStyleComplexItemLog) << "_polyPathTerrainData" << success;
    // The query disposes of itself, so the pointer is just forgotten. It has to be cleared before
    // _updateAskingForTerrain, or the item would still seem to be waiting.
    _currentPolyPathQuery = nullptr;

    // The transects were laid anew after the question was sent: the answer
    // describes another path, and the item goes on waiting for its own.
    if (success && !_pathHeightInfoFitsTransects(rgPathHeightInfo)) {
        qCDebug(TransectStyleComplexItemLog) << "_polyPathTerrainData answer does not fit the transects";
        _updateAskingForTerrain();
        return;
    }

    // The old heights go even if the query failed, and the state is announced at that point. On
    // success it is announced again after the path has been built.
    _rgPathHeightInfo.clear();
    emit readyForSaveStateChanged();
    if (success) {
        _rgPathHeightInfo = rgPathHeightInfo;
        _adjustForAvailableTerrainData();
        emit readyForSaveStateChanged();
    } else {
        _reportTerrainFailure();
    }
    _updateAskingForTerrain();
}

void TransectStyleComplexItem::_queryMissionItemCoordHeights()
{
    qCDebug(TransectStyleComplexItemLog) << "_queryMissionItemCoordHeights";
    _rgFlyThroughMissionItemCoords.clear();

    if (_currentCoordQuery) {
        qCWarning(TransectStyleComplexItemLog) << "Internal error: _queryMissionItemCoordHeights called multiple times";
        // Detaches the earlier query so that its heights cannot be paired with the coordinates
        // collected below.
        disconnect(_currentCoordQuery, nullptr, this, nullptr);
        _currentCoordQuery = nullptr;
    }

    for (const MissionItem* item : qAsConst(_loadedItems)) {
        // Heights are added later to altitudes that are relative to terrain, so items in other
        // frames and commands without a flown position stay out. If none qualify, no query is
        // sent.
        if (item->frame() == MAV_FRAME_GLOBAL_TERRAIN_ALT && _specifiesFlownCoordinate(*item)) {
            _rgFlyThroughMissionItemCoords.append(item->coordinate());
        }
    }
    if (!_rgFlyThroughMissionItemCoords.isEmpty()) {
        _currentCoordQuery = new TerrainAtCoordinateQuery(true /* autoDelete */);
        connect(_currentCoordQuery, &TerrainAtCoordinateQuery::terrainDataReceived, this,
                &TransectStyleComplexItem::_missionItemCoordTerrainData);
        _currentCoordQuery->requestData(_rgFlyThroughMissionItemCoords);
    }
    _updateAskingForTerrain();
}

void TransectStyleComplexItem::_missionItemCoordTerrainData(bool success, const QList<double>& heights)
{
    qCDebug(TransectStyleComplexItemLog) << "_polyPathTerrainData" << success;
    _currentCoordQuery = nullptr;
    _rgPathHeightInfo.clear();
    emit readyForSaveStateChanged();
    if (success) {
        // The heights are in the order of _rgFlyThroughMissionItemCoords and are paired with it by
        // index, so that list must stay unchanged while the query runs.
        _rgFlyThroughMissionItemCoordsTerrainHeights = heights;
        _adjustForAvailableTerrainData();
        emit readyForSaveStateChanged();
    } else {
        _reportTerrainFailure();
    }
    _updateAskingForTerrain();
}

void TransectStyleComplexItem::_reportTerrainFailure()
{
    // No answer is coming any more: the plan tells the user, once for all
    // its items that the same failure left waiting.
    qCWarning(TransectStyleComplexItemLog) << "terrain heights could not be loaded for" << patternName();
    emit terrainQueryFailed();
}

void TransectStyleComplexItem::_adjustForAvailableTerrainData()
{
    switch (_cameraCalc->distanceMode()) {
    case TavrionQmlGlobal::AltitudeModeRelative:
    case TavrionQmlGlobal::AltitudeModeAbsolute:
        return;
    case TavrionQmlGlobal::AltitudeModeCalcAboveTerrain:
        // The order counts. Rates are limited on the full set of terrain points and thinning comes
        // after, so points are dropped by their final altitudes. The item limit is checked last
        // because only the points left after thinning become items.
        _buildFlightPathCoordInfoFromPathHeightInfoForCalcAboveTerrain();
        _adjustForMaxRates();
        _adjustForTolerance();
        if (!_plannedItemsFitMission(_flightPathItemCount())) {
            _refuseBuiltPath();
        }
        // After a refusal the path is empty, and this sets both ends of the range to NaN.
        _setAMSLRangeFromFlightPath();
        emit lastSequenceNumberChanged(lastSequenceNumber());
        break;
    case TavrionQmlGlobal::AltitudeModeTerrainFrame:
        // A rebuilt pattern takes its ground heights from the path query, a loaded one from the
        // query for its items' coordinates.
        if (_loadedItems.isEmpty()) {
            _buildFlightPathCoordInfoFromPathHeightInfoForTerrainFrame();
        } else {
            _buildFlightPathCoordInfoFromMissionItems();
        }
        break;
    default:
        qCWarning(TransectStyleComplexItemLog)
            << "Internal Error: _adjustForAvailableTerrainData - invalid _cameraCalc.distanceMode()"
            << _distanceModeName();
        return;
    }

    // Sent once the path and the range are final, so a slot cannot read one new and the other old.
    emit amslEntryAltChanged(amslEntryAlt());
    emit amslExitAltChanged(amslExitAlt());
    emit _updateFlightPathSegmentsSignal();
    emit minAMSLAltitudeChanged();
    emit maxAMSLAltitudeChanged();
}

void TransectStyleComplexItem::_refuseBuiltPath()
{
    // As a pattern refused before it was laid out: nothing to write, number,
    // draw or measure.
    _transects.clear();
    _flightPathPoints.clear();
    _rgPathHeightInfo.clear();
    // With the transects gone, this empties the visual points, makes entry and exit invalid and
    // sends the signals that go with a new layout.
    _showTransects();
}

void TransectStyleComplexItem::_setAMSLRangeFromFlightPath()
{
    _minAMSLAltitude = Tav::notANumber;
    _maxAMSLAltitude = Tav::notANumber;
    for (const CoordRecord& record : qAsConst(_flightPathPoints)) {
        const double altitude = record.coordinate.altitude();
        // A NaN must be skipped: taken as the first value it would look like nothing found yet.
        if (std::isnan(altitude)) {
            continue;
        }
        _minAMSLAltitude = std::isnan(_minAMSLAltitude) ? altitude : qMin(_minAMSLAltitude, altitude);
        _maxAMSLAltitude = std::isnan(_maxAMSLAltitude) ? altitude : qMax(_maxAMSLAltitude, altitude);
    }
}

void TransectStyleComplexItem::_buildFlightPathCoordInfoFromPathHeightInfoForCalcAboveTerrain()
{
    _minAMSLAltitude = Tav::notANumber;
    _maxAMSLAltitude = Tav::notANumber;
    if (_rgPathHeightInfo.isEmpty()) {
        qCWarning(TransectStyleComplexItemLog) << "TransectStyleComplexItem::_buildFlightPathCoordInfoFromPathHeightInfo "
                                                  "terrain height needed but _rgPathHeightInfo.count() == 0";
        return;
    }
    // Both checks come before the old points are cleared, so unusable heights leave the present
    // path in place. The loops below index the heights without further checks and depend on this
    // one.
    if (!_pathHeightInfoFitsTransects(_rgPathHeightInfo)) {
        qCWarning(TransectStyleComplexItemLog)
            << "TransectStyleComplexItem::_buildFlightPathCoordInfoFromPathHeightInfo terrain heights do not fit "
               "the transects";
        return;
    }

    const double distanceToSurface = _distanceToSurface();
    // The terrain points inside a leg, evenly spread between its ends.
    auto appendTerrainPoints = [&](const QGeoCoordinate& from, const QGeoCoordinate& to,
                                   const QList<double>& heights) {
        const int lastHeight = heights.count() - 1;
        const double azimuth = from.azimuthTo(to);
        const double distance = from.distanceTo(to);
        // Leaves out the first and last height, as the ends of the leg are records of their own.
        // Five heights on a 400 m leg add points at 100, 200 and 300 m; two heights or fewer add
        // none.
        for (int i = 1; i < lastHeight; ++i) {
            CoordRecord added;
            added.kind = CoordKindTerrainAdded;
            added.coordinate = from.atDistanceAndAzimuth(distance * i / lastHeight, azimuth);
            added.coordinate.setAltitude(heights[i] + distanceToSurface);
            _flightPathPoints.append(added);
        }
    };

    _flightPathPoints.clear();
    int leg = 0;
    for (int ti = 0; ti < _transects.count(); ++ti) {
        const QList<CoordRecord>& transect = _transects[ti];
        for (int j = 0; j + 1 < transect.count(); ++j) {
            // leg advances once for each pair that was queried, joins included. Skipping one would
            // give all later legs the heights of their neighbour.
            const QList<double>& heights = _rgPathHeightInfo[leg++].heights;
            CoordRecord from = transect[j];
            CoordRecord to = transect[j + 1];
            // Ground plus distance: a first height of 300 and a distance of 50 start the leg at
            // 350.
            from.coordinate.setAltitude(distanceToSurface + heights.first());
            to.coordinate.setAltitude(distanceToSurface + heights.last());
            // The end of one leg is the start of the next, so the start is written for the first
            // leg alone.
            if (j == 0) {
                _flightPathPoints.append(from);
            }
            appendTerrainPoints(from.coordinate, to.coordinate, heights);
            _flightPathPoints.append(to);
        }
        // On the way to the next transect just the inner points are added, since both ends are
        // written by their own transects. This keeps the crossing clear of hills as well.
        if (ti + 1 < _transects.count() && !transect.isEmpty() && !_transects[ti + 1].isEmpty()) {
            appendTerrainPoints(transect.last().coordinate, _transects[ti + 1].first().coordinate,
                                _rgPathHeightInfo[leg++].heights);
        }
    }
}

void TransectStyleComplexItem::_buildFlightPathCoordInfoFromPathHeightInfoForTerrainFrame()
{
    _minAMSLAltitude = Tav::notANumber;
    _maxAMSLAltitude = Tav::notANumber;
    if (_rgPathHeightInfo.isEmpty()) {
        qCWarning(TransectStyleComplexItemLog)
            << "TransectStyleComplexItem::_buildFlightPathCoordInfoFromPathHeightInfoForTerrainFrame terrain height "
               "needed but _rgPathHeightInfo.count() == 0";
        return;
    }
    if (!_pathHeightInfoFitsTransects(_rgPathHeightInfo)) {
        qCWarning(TransectStyleComplexItemLog)
            << "TransectStyleComplexItem::_buildFlightPathCoordInfoFromPathHeightInfoForTerrainFrame terrain heights "
               "do not fit the transects";
        return;
    }

    const double distanceToSurface = _distanceToSurface();
    _flightPathPoints.clear();
    int leg = 0;
    for (int ti = 0; ti < _transects.count(); ++ti) {
        const QList<CoordRecord>& transect = _transects[ti];
        for (int j = 0; j + 1 < transect.count(); ++j) {
            const QList<double>& heights = _rgPathHeightInfo[leg++].heights;
            if (j == 0) {
                CoordRecord from = transect[j];
                from.coordinate.setAltitude(distanceToSurface + heights.first());
                _flightPathPoints.append(from);
            }
            CoordRecord to = transect[j + 1];
            to.coordinate.setAltitude(distanceToSurface + heights.last());
            _flightPathPoints.append(to);
        }
        if (ti + 1 < _transects.count() && !transect.isEmpty() && !_transects[ti + 1].isEmpty()) {
            // No points are wanted for the join in this mode, but its heights are in the list and
            // must be stepped over. Two transects of two records use entries 0 and 2, and entry 1
            // is the join.
            ++leg;
        }
    }
}

void TransectStyleComplexItem::_buildFlightPathCoordInfoFromMissionItems()
{
    _minAMSLAltitude = Tav::notANumber;
    _maxAMSLAltitude = Tav::notANumber;
    if (_rgFlyThroughMissionItemCoordsTerrainHeights.isEmpty()) {
        qCWarning(TransectStyleComplexItemLog) << "_buildFlightPathCoordInfoFromMissionItems - terrain height needed "
                                                  "but _rgFlyThroughMissionItemCoordsTerrainHeights.count() == 0";
        return;
    }
    if (_rgFlyThroughMissionItemCoordsTerrainHeights.count() != _rgFlyThroughMissionItemCoords.count()) {
        qCWarning(TransectStyleComplexItemLog)
            << "_buildFlightPathCoordInfoFromMissionItems - _rgFlyThroughMissionItemCoordsTerrainHeights.count() != "
               "_rgFlyThroughMissionItemCoords.count()";
        return;
    }
    // One point makes no path to draw.
    if (_rgFlyThroughMissionItemCoords.count() < 2) {
        qCWarning(TransectStyleComplexItemLog)
            << "_buildFlightPathCoordInfoFromMissionItems - rgFlyThroughMissionItemCoords.count() < 2";
        return;
    }

    _flightPathPoints.clear();
    for (int i = 0; i < _rgFlyThroughMissionItemCoords.count(); ++i) {
        CoordRecord record;
        record.coordinate = _rgFlyThroughMissionItemCoords[i];
        // The loaded altitude is a height above ground: 50 over ground at 300 becomes 350.
        record.coordinate.setAltitude(record.coordinate.altitude() + _rgFlyThroughMissionItemCoordsTerrainHeights[i]);
        _flightPathPoints.append(record);
    }
}

void TransectStyleComplexItem::_adjustForMaxRates()
{
    const double speed = _terrainFlightSpeed;
    const double maxClimbRate = _terrainAdjustMaxClimbRateFact.rawValue().toDouble();
    const double maxDescentRate = _terrainAdjustMaxDescentRateFact.rawValue().toDouble();

    // The leg times are divided by the speed, so without one no rate can be worked out and the
    // altitudes stay as built.
    if (std::isnan(speed)) {
        qWarning() << "TransectStyleComplexItem::_adjustForMaxRates called with flightSpeed = NaN";
        return;
    }
    // Written as a negation so that NaN counts as no limit, like zero and negative values.
    if (!(maxClimbRate > 0) && !(maxDescentRate > 0)) {
        return;
    }

    // Each pass moves a raise one point back (climbs) or forward (descents)
    // along the path, and passes repeat until nothing moves: a long steep
    // rise costs one pass per point. The passes run on plain altitudes with
    // the leg times worked out once, and a pass looks only at the legs with
    // an end that the pass before changed, as no other leg can give another
    // answer: the altitudes are those of whole passes over the coordinates.
    const int pointCount = _flightPathPoints.count();
    std::vector<double> altitudes(static_cast<size_t>(pointCount));
    // qMax matters for an empty path: -1 cast to size_t would ask for an enormous vector.
    std::vector<double> seconds(static_cast<size_t>(qMax(pointCount - 1, 0)));
    for (int i = 0; i < pointCount; ++i) {
        altitudes[size_t(i)] = _flightPathPoints[i].coordinate.altitude();
        if (i + 1 < pointCount) {
            // distanceTo leaves altitude out of account, so these times stay valid while the
            // altitudes below change.
            seconds[size_t(i)] = _flightPathPoints[i].coordinate.distanceTo(_flightPathPoints[i + 1].coordinate) / speed;
        }
    }

    // adjustLeg answers the point it changed, or -1.
    auto repeatPasses = [&seconds](auto adjustLeg) {
        size_t first = 0;
        size_t end = seconds.size();
        // The first pass covers all legs. An empty path, or one of a single point, has no legs and
        // ends at once.
        while (first < end) {
            bool changed = false;
            size_t lowestPoint = 0;
            size_t highestPoint = 0;
            for (size_t leg = first; leg < end; ++leg) {
                const long point = adjustLeg(leg);
                if (point >= 0) {
                    lowestPoint = changed ? qMin(lowestPoint, size_t(point)) : size_t(point);
                    highestPoint = changed ? qMax(highestPoint, size_t(point)) : size_t(point);
                    changed = true;
                }
            }
            if (!changed) {
                break;
            }
            // A point is an end of the leg before it and of its own.
            first = lowestPoint > 0 ? lowestPoint - 1 : 0;
            end = qMin(highestPoint + 1, seconds.size());
        }
    };

    if (maxClimbRate > 0) {
        // Raises the start of a climb that is too steep. From 100 to 150 m in 10 s is 5 m/s; with
        // a limit of 2 the start goes to 150 - 20 = 130. Altitudes are raised and not lowered, so
        // the clearance over the ground is kept. The raised start can make the leg before it too
        // steep, which the next pass finds.
        repeatPasses([&](size_t leg) -> long {
            const double rate = (altitudes[leg + 1] - altitudes[leg]) / seconds[leg];
            // Two points at the same place but different altitudes give an infinite rate and are
            // levelled with each other. Once equal, the rate is NaN, which fails both tests, so
            // the passes come to an end.
            if (rate > 0 && rate - maxClimbRate > rateSlack) {
                altitudes[leg] = altitudes[leg + 1] - seconds[leg] * maxClimbRate;
                return long(leg);
            }
            return -1;
        });
    }
    if (maxDescentRate > 0) {
        // Raises the end of a descent that is too steep. From 150 to 100 m in 10 s with a limit of
        // 3 the end goes to 120. Legs are visited in flight order, so a raise travels forward
        // within one pass. The raised point still lies below the one before it and makes the leg
        // after it climb less, so the climb limit reached above is not broken again.
        repeatPasses([&](size_t leg) -> long {
            const double rate = (altitudes[leg + 1] - altitudes[leg]) / seconds[leg];
            if (rate < 0 && rate + maxDescentRate < -rateSlack) {
                altitudes[leg + 1] = altitudes[leg] - seconds[leg] * maxDescentRate;
                return long(leg + 1);
            }
            return -1;
        });
    }

    for (int i = 0; i < pointCount; ++i) {
        // Just the altitudes are written back; positions and kinds are as they were built.
        _flightPathPoints[i].coordinate.setAltitude(altitudes[size_t(i)]);
    }
}

void TransectStyleComplexItem::_adjustForTolerance()
{
    // first() below needs at least one point.
    if (_flightPathPoints.isEmpty()) {
        return;
    }
    const double tolerance = _terrainAdjustToleranceFact.rawValue().toDouble();
    QList<CoordRecord> thinned{_flightPathPoints.first()};
    for (int i = 1; i < _flightPathPoints.count(); ++i) {
        const CoordRecord& record = _flightPathPoints[i];
        // Compared with the last point kept, not the last one seen, so small steps in one
        // direction add up. With a tolerance of 10 and altitudes 100, 106 and 112, the 106 is
        // dropped and the 112 is kept. Points of the transects themselves stay in any case, as the
        // camera commands are tied to them.
        if (record.kind == CoordKindTerrainAdded &&
            !(qAbs(thinned.last().coordinate.altitude() - record.coordinate.altitude()) > tolerance)) {
            continue;
        }
        thinned.append(record);
    }
    _flightPathPoints = thinned;
}

// Altitudes

double TransectStyleComplexItem::amslEntryAlt() const
{
    return _amslEndAlt(true /* entry */);
}

double TransectStyleComplexItem::amslExitAlt() const
{
    return _amslEndAlt(false /* entry */);
}

double TransectStyleComplexItem::_amslEndAlt(bool entry) const
{
    const double distanceToSurface = _distanceToSurface();
    switch (_cameraCalc->distanceMode()) {
    case TavrionQmlGlobal::AltitudeModeRelative:
        // The distance counts from the planned home position: home at 300 m and a distance of 50 m
        // give 350. It is read at the time of the call, so a moved home changes the answer without
        // a rebuild.
        return _missionController->plannedHomePosition().altitude() + distanceToSurface;
    case TavrionQmlGlobal::AltitudeModeAbsolute:
        return distanceToSurface;
    case TavrionQmlGlobal::AltitudeModeCalcAboveTerrain:
    case TavrionQmlGlobal::AltitudeModeTerrainFrame:
        // Continues below the switch, where the altitude comes from the flight path or the loaded
        // items.
        break;
    default:
        qCWarning(TransectStyleComplexItemLog)
            << (entry ? "Internal Error: amslEntryAlt incorrect _cameraCalc.distanceMode"
                      : "Internal Error: amslExitAlt incorrect _cameraCalc.distanceMode")
            << _distanceModeName();
        return Tav::notANumber;
    }

    if (_loadedItems.isEmpty()) {
        // A path still waiting for its terrain, or a refused one, has no altitude yet, and the
        // caller gets NaN.
        if (_flightPathPoints.isEmpty()) {
            return Tav::notANumber;
        }
        return (entry ? _flightPathPoints.first() : _flightPathPoints.last()).coordinate.altitude();
    }

    const MissionItem* endItem = nullptr;
    for (const MissionItem* item : _loadedItems) {
        if (_specifiesFlownCoordinate(*item)) {
            // The entry search stops at the first flown item; the exit search runs on, so the last
            // one found remains.
            endItem = item;
            if (entry) {
                break;
            }
        }
    }
    if (!endItem) {
        return Tav::notANumber;
    }
    if (_cameraCalc->distanceMode() == TavrionQmlGlobal::AltitudeModeCalcAboveTerrain) {
        // In this mode the items are stored with absolute altitudes, so nothing has to be added.
        return endItem->param7();
    }
    // Terrain frame: the item's altitude is above the terrain at its end of the path.
    if (_rgPathHeightInfo.isEmpty()) {
        return Tav::notANumber;
    }
    const QList<double>& heights = (entry ? _rgPathHeightInfo.first() : _rgPathHeightInfo.last()).heights;
    if (heights.isEmpty()) {
        return Tav::notANumber;
    }
    return endItem->param7() + (entry ? heights.first() : heights.last());
}

double TransectStyleComplexItem::minAMSLAltitude() const
{
    switch (_cameraCalc->distanceMode()) {
    case TavrionQmlGlobal::AltitudeModeRelative:
        return _missionController->plannedHomePosition().altitude() + _distanceToSurface();
    case TavrionQmlGlobal::AltitudeModeCalcAboveTerrain:
        // Taken from the built path or from the loaded items, and NaN until one of them has set
        // it.
        return _minAMSLAltitude;
    default:
        return _distanceToSurface();
    }
}

double TransectStyleComplexItem::maxAMSLAltitude() const
{
    switch (_cameraCalc->distanceMode()) {
    case TavrionQmlGlobal::AltitudeModeRelative:
        // Same as the minimum: a pattern relative to home has one altitude throughout. The two
        // ends of the range can differ only where altitudes are calculated above terrain.
        return _missionController->plannedHomePosition().altitude() + _distanceToSurface();
    case TavrionQmlGlobal::AltitudeModeCalcAboveTerrain:
        return _maxAMSLAltitude;
    default:
        return _distanceToSurface();
    }
}
