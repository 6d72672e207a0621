/*
 * Plans a scan flight around a structure: the drawn outline, offset by the camera's distance to
 * the surface, becomes a closed loop that is flown once per layer at stacked altitudes. Edits
 * arrive as signals from the facts, the camera calculation and the outline; the slots wired up in
 * _connectSignals then derive the layer count, the loop, the shot count, the distance and the path
 * segments. Mission items are generated from that derived state when asked for, and a plan file
 * stores the inputs but not the loop. The numbering in lastSequenceNumber, the item limit and
 * appendMissionItems rest on the same item layout, so they have to change together.
 */
#include "StructureScanComplexItem.h"

#include "AppSettings.h"
#include "FactMetaData.h"
#include "JsonHelper.h"
#include "MissionController.h"
#include "MissionFlightStatus.h"
#include "MissionItem.h"
#include "SettingsManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavGeo.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"

#include <QJsonArray>
#include <QMetaMethod>

#include <cmath>
#include <initializer_list>

TAV_LOGGING_CATEGORY(StructureScanComplexItemLog, "StructureScanComplexItemLog")

namespace {

const char* const structureScanMetaDataFile = ":/json/StructureScan.SettingsGroup.json";
const char* const structureScanEditorQml = "qrc:/qml/StructureScanEditor.qml";

// These names serve twice, as keys into the metadata file and as keys in a saved plan. Renaming
// one breaks the lookup of its metadata and makes load() reject plans already written.
const char* const scanBottomAltName = "ScanBottomAlt";
const char* const structureHeightName = "StructureHeight";
const char* const layersName = "Layers";
const char* const structureGimbalPitchName = "GimbalPitch";
const char* const startFromTopName = "StartFromTop";
const char* const entranceAltitudeName = "EntranceAltitude";

const char* const jsonCameraCalcKey = "CameraCalc";
// load() requires this key, but save() does not write it itself: it has to match what the
// polygon's own saveToJson puts into the object.
const char* const structurePolygonKey = "polygon";

// The camera looks sideways at the structure, 90 degrees off the direction of flight.
constexpr double sidewaysYawOffset = 90;
// With fewer vertices there is no area to fly around: the perimeter counts as 0, no path segments
// are built and the item is not ready to save.
constexpr int minimumPolygonVertices = 3;
// Entrance, ROI, ROI end and exit around the layers; a layer flies the loop
// back to its entry vertex between two trigger commands.
constexpr int itemsOutsideLayers = 4;
// The return to the entry vertex, trigger on and trigger off. A loop of 4 vertices thus takes 4 +
// 3 = 7 items per layer.
constexpr int itemsPerLayerBesideVertices = 3;

// The most layers a plan file may give: those that fit a mission around the
// smallest outline.
constexpr int maxLayers = (ComplexMissionItem::itemLimit - itemsOutsideLayers) /
                          (minimumPolygonVertices + itemsPerLayerBesideVertices);

} // namespace

// The two footprint pointers are taken from _cameraCalc, so that member has to be declared, and
// with it constructed, before them.
StructureScanComplexItem::StructureScanComplexItem(PlanMasterController* masterController, bool flyView,
                                                   const QString& kmlOrShpFile)
    : ComplexMissionItem(masterController, flyView)
    , _metaDataMap(FactMetaData::createMapFromJsonFile(QLatin1String(structureScanMetaDataFile), this))
    , _cameraCalc(masterController, QLatin1String(settingsGroup), this)
    , _scanBottomAltFact(QLatin1String(settingsGroup), _metaDataMap.value(QLatin1String(scanBottomAltName)), nullptr)
    , _structureHeightFact(QLatin1String(settingsGroup), _metaDataMap.value(QLatin1String(structureHeightName)),
                           nullptr)
    , _layersFact(QLatin1String(settingsGroup), _metaDataMap.value(QLatin1String(layersName)), nullptr)
    , _gimbalPitchFact(QLatin1String(settingsGroup), _metaDataMap.value(QLatin1String(structureGimbalPitchName)),
                       nullptr)
    , _startFromTopFact(QLatin1String(settingsGroup), _metaDataMap.value(QLatin1String(startFromTopName)), nullptr)
    , _entranceAltFact(QLatin1String(settingsGroup), _metaDataMap.value(QLatin1String(entranceAltitudeName)), nullptr)
    , _frontalFootprintFact(_cameraCalc.adjustedFootprintFrontal())
    , _sideFootprintFact(_cameraCalc.adjustedFootprintSide())
{
    _editorQml = QLatin1String(structureScanEditorQml);
    // The application's default altitude replaces the one from the metadata. This happens before
    // the signals are connected, so no slot reacts to it.
    _entranceAltFact.setRawValue(
        tavApp()->toolbox()->settingsManager()->appSettings()->defaultMissionItemAltitude()->rawValue());

    // Connected before the first layer count and before a file is read, so that both pass through
    // the slots; reading an outline then also lays out the flight loop.
    _connectSignals();
    _recalcLayerInfo();

    if (!kmlOrShpFile.isEmpty()) {
        _structurePolygon.loadKMLOrSHPFile(kmlOrShpFile);
        // Reset separately from the item's own flag, so that a later edit of the outline can raise
        // dirtyChanged again.
        _structurePolygon.setDirty(false);
    }
    // Comes last, because the layer count and the outline set above may have marked the item dirty
    // through the slots.
    setDirty(false);
}

// Slots on the same signal run in the order they are connected. _layersChanged is therefore
// connected to the layer count ahead of the shot count and the scan distance, which read the loop
// it may rebuild or clear.
void StructureScanComplexItem::_connectSignals()
{
    for (Fact* fact :
         std::initializer_list<Fact*>{&_entranceAltFact, &_scanBottomAltFact, &_layersFact, &_gimbalPitchFact,
                                      &_startFromTopFact}) {
        connect(fact, &Fact::valueChanged, this, &StructureScanComplexItem::_setDirty);
    }
    // Every input of the layer altitudes moves the top and bottom layer.
    for (Fact* fact : std::initializer_list<Fact*>{&_startFromTopFact, &_layersFact, &_structureHeightFact,
                                                   &_scanBottomAltFact, _frontalFootprintFact}) {
        connect(fact, &Fact::valueChanged, this, &StructureScanComplexItem::_signalTopBottomAltChanged);
    }
    // These three inputs decide the layer count. The flying order is left out because it changes
    // the altitudes but not the number of layers. A count typed in by the user holds until one of
    // the three changes.
    for (Fact* fact : std::initializer_list<Fact*>{&_structureHeightFact, &_scanBottomAltFact, _frontalFootprintFact}) {
        connect(fact, &Fact::valueChanged, this, &StructureScanComplexItem::_recalcLayerInfo);
    }
    connect(&_entranceAltFact, &Fact::valueChanged, this, &StructureScanComplexItem::_updateCoordinateAltitudes);

    connect(&_structurePolygon, &TavMapPolygon::dirtyChanged, this, &StructureScanComplexItem::_polygonDirtyChanged);
    connect(&_structurePolygon, &TavMapPolygon::pathChanged, this, &StructureScanComplexItem::_rebuildFlightPolygon);
    connect(&_structurePolygon, &TavMapPolygon::isValidChanged, this,
            &StructureScanComplexItem::readyForSaveStateChanged);
    // Both signals are needed: the outline can become valid while tracing is still on, and tracing
    // can end after the outline became valid.
    connect(&_structurePolygon, &TavMapPolygon::isValidChanged, this, &StructureScanComplexItem::_updateWizardMode);
    connect(&_structurePolygon, &TavMapPolygon::traceModeChanged, this, &StructureScanComplexItem::_updateWizardMode);

    // The item count follows the vertices of the loop actually flown.
    connect(&_flightPolygon, &TavMapPolygon::countChanged, this, &StructureScanComplexItem::_updateLastSequenceNumber);
    connect(&_layersFact, &Fact::valueChanged, this, &StructureScanComplexItem::_updateLastSequenceNumber);
    connect(&_layersFact, &Fact::valueChanged, this, &StructureScanComplexItem::_layersChanged);

    connect(&_flightPolygon, &TavMapPolygon::pathChanged, this, &StructureScanComplexItem::_flightPathChanged);
    connect(_cameraCalc.distanceToSurface(), &Fact::valueChanged, this,
            &StructureScanComplexItem::_rebuildFlightPolygon);

    connect(&_flightPolygon, &TavMapPolygon::pathChanged, this, &StructureScanComplexItem::_recalcCameraShots);
    connect(_sideFootprintFact, &Fact::valueChanged, this, &StructureScanComplexItem::_recalcCameraShots);
    connect(&_layersFact, &Fact::valueChanged, this, &StructureScanComplexItem::_recalcCameraShots);

    connect(&_cameraCalc, &CameraCalc::isManualCameraChanged, this, &StructureScanComplexItem::_updateGimbalPitch);

    connect(&_layersFact, &Fact::valueChanged, this, &StructureScanComplexItem::_recalcScanDistance);
    connect(&_flightPolygon, &TavMapPolygon::pathChanged, this, &StructureScanComplexItem::_recalcScanDistance);

    connect(this, &VisualMissionItem::wizardModeChanged, this, &StructureScanComplexItem::readyForSaveStateChanged);

    connect(&_entranceAltFact, &Fact::valueChanged, this, &StructureScanComplexItem::_amslEntryAltChanged);
    // The exit waypoint uses the entrance altitude, so a new entry altitude is a new exit altitude
    // too.
    connect(this, &VisualMissionItem::amslEntryAltChanged, this, &VisualMissionItem::amslExitAltChanged);
    for (auto signal : {&StructureScanComplexItem::topFlightAltChanged,
                        &StructureScanComplexItem::bottomFlightAltChanged}) {
        connect(this, signal, this, &ComplexMissionItem::minAMSLAltitudeChanged);
        connect(this, signal, this, &ComplexMissionItem::maxAMSLAltitudeChanged);
    }
    // The entrance may lie below the bottom layer or above the top one, so it counts towards both
    // limits.
    connect(&_entranceAltFact, &Fact::valueChanged, this, &ComplexMissionItem::minAMSLAltitudeChanged);
    connect(&_entranceAltFact, &Fact::valueChanged, this, &ComplexMissionItem::maxAMSLAltitudeChanged);

    // A burst of edits rebuilds the segments once, in a later turn of the event loop.
    connect(&_flightPolygon, &TavMapPolygon::pathChanged, this,
            &StructureScanComplexItem::_updateFlightPathSegmentsSignal);
    for (Fact* fact : std::initializer_list<Fact*>{&_startFromTopFact, &_structureHeightFact, &_scanBottomAltFact,
                                                   _frontalFootprintFact, &_entranceAltFact, &_layersFact}) {
        connect(fact, &Fact::valueChanged, this, &StructureScanComplexItem::_updateFlightPathSegmentsSignal);
    }
    // Segment altitudes are above sea level and contain the home altitude, so a moved home shifts
    // them.
    connect(_missionController, &MissionController::plannedHomePositionChanged, this,
            &StructureScanComplexItem::_updateFlightPathSegmentsSignal);
    // To have the segments rebuilt, emit the signal. Calling the slot directly would rebuild at
    // once, for each edit of a burst.
    connect(this, &StructureScanComplexItem::_updateFlightPathSegmentsSignal, this,
            &StructureScanComplexItem::_updateFlightPathSegmentsDontCallDirectly, Qt::QueuedConnection);
    tavApp()->addCompressedSignal(QMetaMethod::fromSignal(&StructureScanComplexItem::_updateFlightPathSegmentsSignal));
}

QGeoCoordinate StructureScanComplexItem::_entryCoordinate() const
{
    // An empty loop has no vertex to read, so the caller gets an invalid coordinate. Otherwise
    // _entryVertex has to be below the vertex count, which rotateEntryPoint and
    // _rebuildFlightPolygon see to.
    if (_flightPolygon.count() == 0) {
        return QGeoCoordinate();
    }
    return _flightPolygon.vertexCoordinate(_entryVertex);
}

// Without a valid home the result is NaN, which carries through the sums of the callers, so an
// unknown altitude above sea level does not pass for a real one.
double StructureScanComplexItem::_homeAltitude() const
{
    const QGeoCoordinate home = _missionController->plannedHomePosition();
    return home.isValid() ? home.altitude() : Tav::notANumber;
}

// Layers are numbered in flying order, and the result is relative to home. Half a footprint puts
// the camera at the middle of the strip it covers. With a footprint of 10, a height of 50 and a
// bottom of 5, starting from the top gives 45, 35, 25, and starting from the bottom gives 10, 20,
// 30.
double StructureScanComplexItem::_layerAltitude(int layer) const
{
    const double footprint = _frontalFootprintFact->rawValue().toDouble();
    if (_startFromTopFact.rawValue().toBool()) {
        return _structureHeightFact.rawValue().toDouble() - footprint / 2 - footprint * layer;
    }
    return _scanBottomAltFact.rawValue().toDouble() + footprint / 2 + footprint * layer;
}

double StructureScanComplexItem::bottomFlightAlt() const
{
    const int lastLayer = _layersFact.rawValue().toInt() - 1;
    // Layer 0 is the first one flown, so the lowest layer is the last when the scan starts from
    // the top.
    return _layerAltitude(_startFromTopFact.rawValue().toBool() ? lastLayer : 0);
}

double StructureScanComplexItem::topFlightAlt() const
{
    const int lastLayer = _layersFact.rawValue().toInt() - 1;
    return _layerAltitude(_startFromTopFact.rawValue().toBool() ? 0 : lastLayer);
}

double StructureScanComplexItem::timeBetweenShots() const
{
    // A speed of 0 would divide by zero, so it reports 0. A side footprint of 20 at a speed of 5
    // gives 4.
    if (_vehicleSpeed == 0) {
        return 0;
    }
    return _sideFootprintFact->rawValue().toDouble() / _vehicleSpeed;
}

double StructureScanComplexItem::amslEntryAlt() const
{
    return _entranceAltFact.rawValue().toDouble() + _homeAltitude();
}

double StructureScanComplexItem::minAMSLAltitude() const
{
    // Home is added after the comparison, so an unknown home turns the result into NaN without
    // affecting which altitude is picked.
    return qMin(_entranceAltFact.rawValue().toDouble(), bottomFlightAlt()) + _homeAltitude();
}

double StructureScanComplexItem::maxAMSLAltitude() const
{
    return qMax(_entranceAltFact.rawValue().toDouble(), topFlightAlt()) + _homeAltitude();
}

// Checking the vertices is enough, as the farthest point of a straight edge is one of its ends.
// The distance is horizontal, and an empty loop gives 0.
double StructureScanComplexItem::greatestDistanceTo(const QGeoCoordinate& other) const
{
    double greatest = 0;
    for (const QGeoCoordinate& vertex : _flightPolygon.coordinateList()) {
        greatest = qMax(greatest, vertex.distanceTo(other));
    }
    return greatest;
}

int StructureScanComplexItem::lastSequenceNumber() const
{
    // Without loops the scan writes nothing and takes no number of its own.
    if (_flightPolygon.count() == 0) {
        return sequenceNumber() - 1;
    }
    // Entrance and ROI, per layer the closed loop with its two trigger
    // commands, then the ROI's end and the exit.
    const int itemsPerLayer = _flightPolygon.count() + itemsPerLayerBesideVertices;
    // The entrance itself carries sequenceNumber(), hence the - 1. Starting at 10 with 4 vertices
    // and 2 layers: 10 + 3 + 2 * 7 = 27, the last of 18 items.
    return sequenceNumber() + itemsOutsideLayers - 1 + _layersFact.rawValue().toInt() * itemsPerLayer;
}

VisualMissionItem::ReadyForSaveState StructureScanComplexItem::readyForSaveState() const
{
    // A refused pattern blocks saving even when the outline has enough vertices. A change in one
    // of these conditions has to be followed by readyForSaveStateChanged.
    if (_structurePolygon.count() < minimumPolygonVertices || _wizardMode || _patternRefused()) {
        return NotReadyForSaveData;
    }
    return ReadyForSave;
}

void StructureScanComplexItem::applyNewAltitude(double newAltitude)
{
    // Moves the entrance and exit; the layers keep their altitudes, which follow from the
    // structure and the camera footprint.
    _entranceAltFact.setRawValue(newAltitude);
}

void StructureScanComplexItem::setMissionFlightStatus(MissionFlightStatus& missionFlightStatus)
{
    ComplexMissionItem::setMissionFlightStatus(missionFlightStatus);
    // The speed enters the time between shots, so listeners are told when it really differs and
    // not on each status pass.
    if (!Tav::fuzzyCompare(missionFlightStatus.vehicleSpeed, _vehicleSpeed)) {
        _vehicleSpeed = missionFlightStatus.vehicleSpeed;
        emit timeBetweenShotsChanged();
    }
}

void StructureScanComplexItem::rotateEntryPoint()
{
    ++_entryVertex;
    // Wraps to the first vertex: with 4 vertices, 3 is followed by 0. On an empty loop the index
    // goes back to 0 as well.
    if (_entryVertex >= _flightPolygon.count()) {
        _entryVertex = 0;
    }
    emit coordinateChanged(coordinate());
    emit exitCoordinateChanged(exitCoordinate());
}

// The sequence number is passed by reference and moves on by one per item, so the order of the
// calls is the order of the mission. The altitude is relative to home, and NaN as the yaw
// parameter prescribes no heading.
void StructureScanComplexItem::_appendWaypoint(QList<MissionItem*>& items, QObject* missionItemParent,
                                               int& sequenceNumber, const QGeoCoordinate& coordinate,
                                               double altitude) const
{
    items.append(new MissionItem(sequenceNumber++, MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL_RELATIVE_ALT, 0, 0, 0,
                                 Tav::notANumber, coordinate.latitude(), coordinate.longitude(), altitude,
                                 true /* autoContinue */, false /* isCurrentItem */, missionItemParent));
}

// Parameters 2, 4 and 6 are fixed at 0. A command that needs one of them cannot be written through
// this helper without extending it.
void StructureScanComplexItem::_appendCommand(QList<MissionItem*>& items, QObject* missionItemParent,
                                              int& sequenceNumber, int command, double param1, double param3,
                                              double param5, double param7) const
{
    items.append(new MissionItem(sequenceNumber++, command, MAV_FRAME_MISSION, param1, 0, param3, 0, param5, 0,
                                 param7, true /* autoContinue */, false /* isCurrentItem */, missionItemParent));
}

// Writes the items in flying order. A loop of 3 vertices with one layer gives 10: entrance, ROI,
// first vertex, trigger on, two more vertices, the return to the first, trigger off, ROI end and
// exit. lastSequenceNumber has to arrive at the same count, or the items that follow are numbered
// wrongly.
void StructureScanComplexItem::appendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent)
{
    if (_flightPolygon.count() == 0) {
        return;
    }
    int sequenceNumber = this->sequenceNumber();
    const QGeoCoordinate entry = _entryCoordinate();
    const double entranceAltitude = _entranceAltFact.rawValue().toDouble();
    const double triggerDistance = _sideFootprintFact->rawValue().toDouble();
    const int vertexCount = _flightPolygon.count();

    _appendWaypoint(items, missionItemParent, sequenceNumber, entry, entranceAltitude);
    // Parameter 5 holds the pitch and parameter 7 the yaw offset. The offset is relative to the
    // direction of flight, so the direction around the loop decides whether the camera faces the
    // structure.
    _appendCommand(items, missionItemParent, sequenceNumber, MAV_CMD_DO_SET_ROI_WPNEXT_OFFSET, 0, 0,
                   _gimbalPitchFact.rawValue().toDouble(), sidewaysYawOffset);

    const int layerCount = _layersFact.rawValue().toInt();
    for (int layer = 0; layer < layerCount; ++layer) {
        const double layerAltitude = _layerAltitude(layer);
        // The loop starts and ends at the entry vertex.
        for (int step = 0; step <= vertexCount; ++step) {
            // With 4 vertices and entry vertex 2 the steps visit 2, 3, 0, 1 and 2 again.
            const int vertex = vertexCount == 0 ? 0 : (_entryVertex + step) % vertexCount;
            _appendWaypoint(items, missionItemParent, sequenceNumber, _flightPolygon.vertexCoordinate(vertex),
                            layerAltitude);
            if (step == 0) {
                // Triggering starts once the entry vertex is reached at the layer's altitude, so
                // the move there takes no pictures. The 1 in parameter 3 asks for one picture
                // immediately.
                _appendCommand(items, missionItemParent, sequenceNumber, MAV_CMD_DO_SET_CAM_TRIGG_DIST,
                               triggerDistance, 1, 0, 0);
            }
        }
        // A distance of 0 stops the triggering, which keeps the camera quiet while the vehicle
        // changes to the next layer.
        _appendCommand(items, missionItemParent, sequenceNumber, MAV_CMD_DO_SET_CAM_TRIGG_DIST, 0, 0, 0, 0);
    }

    // Releases the camera before the exit, so that the sideways view does not carry over into the
    // items after the scan.
    _appendCommand(items, missionItemParent, sequenceNumber, MAV_CMD_DO_SET_ROI_NONE, 0, 0, 0, 0);
    _appendWaypoint(items, missionItemParent, sequenceNumber, entry, entranceAltitude);
}

// Stores the inputs of the scan. The flight loop, shot count and distance are left out because the
// slots derive them again from the outline and the facts.
void StructureScanComplexItem::save(QJsonArray& missionItems)
{
    QJsonObject saveObject;
    saveObject[QLatin1String(JsonHelper::jsonVersionKey)] = jsonVersion;
    saveObject[QLatin1String(jsonTypeKey)] = QLatin1String(jsonComplexItemValue);
    saveObject[QLatin1String(jsonComplexItemTypeKey)] = QLatin1String(jsonComplexItemTypeValue);
    saveObject[QLatin1String(entranceAltitudeName)] = _entranceAltFact.rawValue().toDouble();
    saveObject[QLatin1String(scanBottomAltName)] = _scanBottomAltFact.rawValue().toDouble();
    saveObject[QLatin1String(structureHeightName)] = _structureHeightFact.rawValue().toDouble();
    saveObject[QLatin1String(layersName)] = _layersFact.rawValue().toDouble();
    saveObject[QLatin1String(structureGimbalPitchName)] = _gimbalPitchFact.rawValue().toDouble();
    saveObject[QLatin1String(startFromTopName)] = _startFromTopFact.rawValue().toBool();

    QJsonObject cameraCalcObject;
    _cameraCalc.save(cameraCalcObject);
    saveObject[QLatin1String(jsonCameraCalcKey)] = cameraCalcObject;

    _structurePolygon.saveToJson(saveObject);
    missionItems.append(saveObject);
}

bool StructureScanComplexItem::load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString)
{
    // The old outline goes first, so that the facts written below do not lay out loops around it.
    // A load that fails leaves the item without an outline.
    _structurePolygon.clear();

    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {QLatin1String(JsonHelper::jsonVersionKey), QJsonValue::Double, true},
        {QLatin1String(jsonTypeKey), QJsonValue::String, true},
        {QLatin1String(jsonComplexItemTypeKey), QJsonValue::String, true},
        {QLatin1String(structurePolygonKey), QJsonValue::Array, true},
        {QLatin1String(scanBottomAltName), QJsonValue::Double, true},
        {QLatin1String(structureHeightName), QJsonValue::Double, true},
        {QLatin1String(layersName), QJsonValue::Double, true},
        {QLatin1String(jsonCameraCalcKey), QJsonValue::Object, true},
        {QLatin1String(entranceAltitudeName), QJsonValue::Double, true},
        {QLatin1String(structureGimbalPitchName), QJsonValue::Double, true},
        {QLatin1String(startFromTopName), QJsonValue::Bool, true},
    };
    // Keys and types are checked before a value is read, and the layer count has to be a whole
    // number from 1 to maxLayers. Up to here nothing but the outline has been touched.
    if (!JsonHelper::validateKeys(complexObject, keyInfo, errorString) ||
        !JsonHelper::validateWholeNumber(complexObject, QLatin1String(layersName), 1, maxLayers, errorString)) {
        return false;
    }

    const QString itemType = complexObject[QLatin1String(jsonTypeKey)].toString();
    const QString complexType = complexObject[QLatin1String(jsonComplexItemTypeKey)].toString();
    if (itemType != QLatin1String(jsonComplexItemValue) || complexType != QLatin1String(jsonComplexItemTypeValue)) {
        errorString = tr("%1 does not support loading this complex mission item type: %2:%3")
                          .arg(QCoreApplication::applicationName(), itemType, complexType);
        return false;
    }

    const int version = complexObject[QLatin1String(JsonHelper::jsonVersionKey)].toInt();
    if (version != jsonVersion) {
        errorString = tr("%1 version %2 not supported").arg(QLatin1String(jsonComplexItemTypeValue)).arg(version);
        return false;
    }

    setSequenceNumber(sequenceNumber);

    // A changed frontal footprint runs _recalcLayerInfo, which sets the layer count, so the camera
    // is loaded before the plan's own count is written.
    if (!_cameraCalc.load(complexObject[QLatin1String(jsonCameraCalcKey)].toObject(),
                          false /* deprecatedFollowTerrain */, errorString, false /* forPresets */)) {
        return false;
    }

    // Written after the layer count, a changed height derives the layers again.
    _scanBottomAltFact.setRawValue(complexObject[QLatin1String(scanBottomAltName)].toDouble());
    _layersFact.setRawValue(complexObject[QLatin1String(layersName)].toInt());
    _structureHeightFact.setRawValue(complexObject[QLatin1String(structureHeightName)].toDouble());
    _startFromTopFact.setRawValue(complexObject[QLatin1String(startFromTopName)].toBool());
    _entranceAltFact.setRawValue(complexObject[QLatin1String(entranceAltitudeName)].toDouble());
    _gimbalPitchFact.setRawValue(complexObject[QLatin1String(structureGimbalPitchName)].toDouble());

    // Read last, because a new path lays out the flight loop at once and needs the camera distance
    // and layer count of this plan. If it fails, a partly read outline is dropped.
    if (!_structurePolygon.loadFromJson(complexObject, errorString)) {
        _structurePolygon.clear();
        return false;
    }
    return true;
}

// Takes no argument on purpose: valueChanged passes the new value, and connected straight to
// setDirty, a value of 0 would clear the flag.
void StructureScanComplexItem::_setDirty()
{
    setDirty(true);
}

void StructureScanComplexItem::_polygonDirtyChanged(bool dirty)
{
    // A clean outline does not make the item clean, since other settings may still hold unsaved
    // changes.
    if (dirty) {
        setDirty(true);
    }
}

void StructureScanComplexItem::_updateCoordinateAltitudes()
{
    emit coordinateChanged(coordinate());
    emit exitCoordinateChanged(exitCoordinate());
}

void StructureScanComplexItem::_signalTopBottomAltChanged()
{
    emit topFlightAltChanged();
    emit bottomFlightAltChanged();
}

void StructureScanComplexItem::_updateLastSequenceNumber()
{
    emit lastSequenceNumberChanged(lastSequenceNumber());
}

void StructureScanComplexItem::_updateGimbalPitch()
{
    // Leaving the manual camera sets the pitch back to 0. While the camera is manual, the pitch
    // that was entered stays.
    if (!_cameraCalc.isManualCamera()) {
        _gimbalPitchFact.setRawValue(0);
    }
}

void StructureScanComplexItem::_updateWizardMode()
{
    // Tracing passes through three vertices while the user is still drawing, so the wizard waits
    // until tracing is over. This slot ends wizard mode but does not start it.
    if (_structurePolygon.count() >= minimumPolygonVertices && !_structurePolygon.traceMode() && _wizardMode) {
        setWizardMode(false);
    }
}

void StructureScanComplexItem::_rebuildFlightPolygon()
{
    const int savedEntryVertex = _entryVertex;
    // Replacing and offsetting the loop signals slots that read the entry vertex. Index 0 keeps
    // them in range when the new loop is shorter, such as an entry vertex of 4 when five vertices
    // become three.
    _entryVertex = 0;
    if (TavGeo::enclosesPole(_structurePolygon.coordinateList())) {
        _reportPatternRefusal(tr("The structure holds a pole, where it cannot be laid out. It stays empty."));
        _flightPolygon.clear();
    } else if (!_plannedItemsFitMission(_plannedItemCount())) {
        // A loaded layer count or an outline grown after the layers were
        // derived: the loops are refused before any is built.
        _flightPolygon.clear();
    } else {
        // The loop is a copy, so the offset moves its vertices and leaves the drawn outline as it
        // is.
        _flightPolygon = _structurePolygon;
        _flightPolygon.offset(_cameraCalc.distanceToSurface()->rawValue().toDouble());
        _patternBuilt();
    }
    // The chosen entry returns if the new loop still has that vertex; otherwise the entry is
    // vertex 0. Clearing the loop therefore forgets the choice.
    if (savedEntryVertex < _flightPolygon.count()) {
        _entryVertex = savedEntryVertex;
    }
    emit coordinateChanged(coordinate());
    emit exitCoordinateChanged(exitCoordinate());
    emit readyForSaveStateChanged();
}

void StructureScanComplexItem::_flightPathChanged()
{
    // Latitudes and longitudes are shifted to positive ranges so that the
    // extremes start from fixed bounds.
    double north = 0;
    double south = 180;
    double east = 0;
    double west = 360;
    double bottom = 100000;
    double top = 0;
    for (const QGeoCoordinate& vertex : _flightPolygon.coordinateList()) {
        const double latitude = vertex.latitude() + 90;
        // A longitude of -170 becomes 10 and one of 170 becomes 350, so the starting values of 0
        // and 360 give way to the first vertex.
        const double longitude = vertex.longitude() + 180;
        north = qMax(north, latitude);
        south = qMin(south, latitude);
        east = qMax(east, longitude);
        west = qMin(west, longitude);
        // A vertex without altitude widens nothing.
        if (vertex.altitude() < bottom) {
            bottom = vertex.altitude();
        }
        if (vertex.altitude() > top) {
            top = vertex.altitude();
        }
    }
    // Takes the shift off again. The first corner is north-west at the lowest altitude, the second
    // south-east at the highest.
    setBoundingCube(TavGeoBoundingCube(QGeoCoordinate(north - 90, west - 180, bottom),
                                       QGeoCoordinate(south - 90, east - 180, top)));

    emit coordinateChanged(coordinate());
    emit exitCoordinateChanged(exitCoordinate());
    emit greatestDistanceToChanged();

    // A camera change lays out the loops of an outline still being drawn:
    // no loop yet, so nothing is complete.
    if (_isIncomplete && _flightPolygon.count() >= minimumPolygonVertices) {
        _isIncomplete = false;
        emit isIncompleteChanged();
    }
}

double StructureScanComplexItem::_scanBand() const
{
    // A bottom altitude above the structure height would give a negative band. With a height of 20
    // and a bottom of 25 the band is 0, which leads to one layer.
    return qMax(_structureHeightFact.rawValue().toDouble() - _scanBottomAltFact.rawValue().toDouble(), 0.0);
}

double StructureScanComplexItem::_flightPolygonPerimeter() const
{
    const QList<QGeoCoordinate> vertices = _flightPolygon.coordinateList();
    if (vertices.count() < minimumPolygonVertices) {
        return 0;
    }
    double perimeter = 0;
    for (int index = 0; index < vertices.count(); ++index) {
        // The remainder closes the loop: of 4 vertices, the last at index 3 is measured to index
        // 0.
        perimeter += vertices[index].distanceTo(vertices[(index + 1) % vertices.count()]);
    }
    return perimeter;
}

void StructureScanComplexItem::_recalcCameraShots()
{
    const double triggerDistance = _sideFootprintFact->rawValue().toDouble();
    const double perimeter = _flightPolygonPerimeter();
    int cameraShots = 0;
    if (triggerDistance != 0 && perimeter != 0) {
        // Rounded down per layer, because triggering starts afresh on each one. A perimeter of 105
        // with a trigger distance of 10 gives 10 shots, so 3 layers make 30 and not 31. If
        // _patternCount yields no count, 0 is shown.
        const double shotsPerLayer = std::floor(perimeter / triggerDistance);
        cameraShots =
            _patternCount(_layersFact.rawValue().toInt() * shotsPerLayer, tr("camera shots"), shotLimit).value_or(0);
    }
    if (cameraShots != _cameraShots) {
        _cameraShots = cameraShots;
        emit cameraShotsChanged(_cameraShots);
    }
}

void StructureScanComplexItem::_recalcLayerInfo()
{
    // Rounded up so that the layers cover the whole band: a height of 50, a bottom of 5 and a
    // footprint of 10 give 4.5, thus 5 layers.
    const double layers = std::ceil(_scanBand() / _frontalFootprintFact->rawValue().toDouble());
    // A footprint of 0 leaves no layer height to divide the band by: one
    // layer. Layers past the mission limit stay, held at most one past what
    // the smallest outline fits, for the scan's item count to refuse.
    const int layerCount = !std::isfinite(layers) || layers < 1 ? 1 : int(qMin(layers, double(maxLayers + 1)));
    _layersFact.setRawValue(layerCount);
}

void StructureScanComplexItem::_layersChanged()
{
    // The loops are laid out again only when the layers come to fit the
    // mission or cease to.
    const bool built = _flightPolygon.count() != 0;
    // The shape of the loop does not depend on the layer count, so nothing is done while a built
    // loop still fits or an empty one still does not. An outline refused for holding a pole has no
    // loop although its count may fit; it goes on to the rebuild and is refused again.
    if (_structurePolygon.count() < minimumPolygonVertices || built == _plannedItemsFitMission(_plannedItemCount())) {
        return;
    }
    _rebuildFlightPolygon();
}

// Counts from the drawn outline, since the answer is needed before a loop exists. 4 vertices and 3
// layers give 4 + 3 * 7 = 25. Working in double keeps a large product from overflowing an int.
double StructureScanComplexItem::_plannedItemCount() const
{
    const double itemsPerLayer = _structurePolygon.count() + itemsPerLayerBesideVertices;
    return itemsOutsideLayers + _layersFact.rawValue().toDouble() * itemsPerLayer;
}

void StructureScanComplexItem::_recalcScanDistance()
{
    double scanDistance = 0;
    if (_flightPolygon.count() >= minimumPolygonVertices) {
        const double band = _scanBand();
        const int layerCount = _layersFact.rawValue().toInt();
        // The band stands for the vertical travel between the layers. A perimeter of 100, 3 layers
        // and a band of 25 give 325. The way from and to the entrance altitude is not counted.
        scanDistance = _flightPolygonPerimeter() * layerCount + band;
        qCDebug(StructureScanComplexItemLog) << "layers" << layerCount << "band" << band << "previous distance"
                                             << _scanDistance;
    }
    if (!Tav::fuzzyCompare(scanDistance, _scanDistance)) {
        _scanDistance = scanDistance;
        emit complexDistanceChanged();
    }
}

void StructureScanComplexItem::_segmentTerrainCollisionChanged(bool terrainCollision)
{
    // The base class goes first, because the outline's colour is chosen from the collision count
    // as it stands after this change.
    ComplexMissionItem::_segmentTerrainCollisionChanged(terrainCollision);
    _structurePolygon.setShowAltColor(_terrainCollisionCount != 0);
}

void StructureScanComplexItem::_updateFlightPathSegmentsDontCallDirectly()
{
    // The count belongs to the segments about to be deleted. It starts again from 0, so that
    // collisions of the old path are not added to those of the new one.
    if (_terrainCollisionCount != 0) {
        _terrainCollisionCount = 0;
        emit terrainCollisionChanged(false);
        _structurePolygon.setShowAltColor(false);
    }

    _flightPathSegments.beginReset();
    _flightPathSegments.deleteAllAndClear();
    const QList<QGeoCoordinate> vertices = _flightPolygon.coordinateList();
    if (vertices.count() >= minimumPolygonVertices) {
        const double home = _homeAltitude();
        const QGeoCoordinate entry = _entryCoordinate();
        const double entranceAltitude = _entranceAltFact.rawValue().toDouble() + home;
        const auto generic = FlightPathSegment::SegmentTypeGeneric;

        // Entrance, layer changes and exit are vertical moves at the entry vertex. The altitudes
        // include home and are therefore NaN while home is unknown.
        _addFlightPathSegment(generic, entry, entranceAltitude, entry, _layerAltitude(0) + home);
        double lastLayerAltitude = 0;
        const int layerCount = _layersFact.rawValue().toInt();
        for (int layer = 0; layer < layerCount; ++layer) {
            const double layerAltitude = _layerAltitude(layer) + home;
            if (layer > 0) {
                _addFlightPathSegment(generic, entry, lastLayerAltitude, entry, layerAltitude);
            }
            // Starts at vertex 0 and not at the entry vertex. The loop is closed, so the same
            // edges result.
            for (int index = 0; index < vertices.count(); ++index) {
                _addFlightPathSegment(generic, vertices[index], layerAltitude,
                                      vertices[(index + 1) % vertices.count()], layerAltitude);
            }
            lastLayerAltitude = layerAltitude;
        }
        _addFlightPathSegment(generic, entry, lastLayerAltitude, entry, entranceAltitude);
    }
    _flightPathSegments.endReset();

    // Announced once after the rebuild, however many of the new segments meet the terrain.
    if (_terrainCollisionCount != 0) {
        emit terrainCollisionChanged(true);
    }
    // Sent for an empty loop too, so that the terrain profile drops the segments just removed.
    emit _missionController->recalcTerrainProfile();
}
