/*
 * Keeps the plan's fence shapes and breach return point, reads and writes them as a JSON block,
 * and exchanges them with the vehicle through the manager vehicle's GeoFenceManager. The
 * constructor wires up change tracking, and start() attaches to the manager vehicle, so transfer
 * results reach the plan only after start(). Transfers are asynchronous: a method here starts one,
 * and a completion slot later cleans the plan or copies the manager's fence into it.
 * _itemsRequested records that a read was asked for and may replace what the plan holds. Edits
 * raise _dirty through signals, so code that fills the plan has to clear it last.
 */
#include "GeoFenceController.h"

#include "AppSettings.h"
#include "FactMetaData.h"
#include "GeoFenceManager.h"
#include "JsonHelper.h"
#include "MAVLinkProtocol.h"
#include "ParameterManager.h"
#include "PlanMasterController.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavFenceCircle.h"
#include "TavFencePolygon.h"
#include "TavGeo.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QJsonArray>

#include <algorithm>
#include <utility>

TAV_LOGGING_CATEGORY(GeoFenceControllerLog, "GeoFenceControllerLog")

namespace {

const char* const breachReturnMetaDataFile = ":/json/BreachReturn.FactMetaData.json";
const char* const altitudeFactName = "Altitude";

const char* const jsonPolygonsKey = "polygons";
const char* const jsonCirclesKey = "circles";
const char* const jsonBreachReturnKey = "breachReturn";
// A first-generation block carries nothing that is read any more.
constexpr int ignoredJsonVersion = 1;

const char* const px4CircularFenceParam = "GF_MAX_HOR_DIST";
// ArduPilot needs all three of these: the radius counts only while the fence is enabled and its
// type includes the circle.
const char* const apmFenceRadiusParam = "FENCE_RADIUS";
const char* const apmFenceEnableParam = "FENCE_ENABLE";
const char* const apmFenceTypeParam = "FENCE_TYPE";
// FENCE_TYPE bit of the circle around home.
constexpr uint apmCircleFenceBit = 2;

constexpr double newShapeScale = 0.75;

// Loaded by the first controller and shared by all for the life of the process.
const QMap<QString, FactMetaData*>& breachReturnMetaDataMap()
{
    // The map is created on first use and is not deleted here, so the metadata pointers handed out
    // from it stay valid for later controllers.
    static const auto* const map = new QMap<QString, FactMetaData*>(
        FactMetaData::createMapFromJsonFile(QLatin1String(breachReturnMetaDataFile), nullptr));
    return *map;
}

// The centre of the map view and half its width and height, in metres.
struct ViewExtent {
    QGeoCoordinate center;
    double halfWidth;
    double halfHeight;
};

// Width is measured along the top edge and height along the left edge. The centre takes its
// latitude from half the height south of the top left corner and its longitude from half the width
// east of it. A view 2000 m wide and 1000 m high gives halves of 1000 and 500.
ViewExtent viewExtent(const QGeoCoordinate& topLeft, const QGeoCoordinate& bottomRight)
{
    const QGeoCoordinate topRight(topLeft.latitude(), bottomRight.longitude());
    const QGeoCoordinate bottomLeft(bottomRight.latitude(), topLeft.longitude());
    const double halfWidth = topLeft.distanceTo(topRight) * 0.5;
    const double halfHeight = topLeft.distanceTo(bottomLeft) * 0.5;
    const QGeoCoordinate center(topLeft.atDistanceAndAzimuth(halfHeight, TavGeo::south).latitude(),
                                topLeft.atDistanceAndAzimuth(halfWidth, TavGeo::east).longitude());
    return {center, halfWidth, halfHeight};
}

bool parameterExists(Vehicle* vehicle, const char* name)
{
    return vehicle->parameterManager()->parameterExists(ParameterManager::defaultComponentId, QLatin1String(name));
}

// Callers here first make sure the parameter exists, through _circularFenceParametersExist().
Fact* parameter(Vehicle* vehicle, const char* name)
{
    return vehicle->parameterManager()->getParameter(ParameterManager::defaultComponentId, QLatin1String(name));
}

} // namespace

// The master controller must already have a manager vehicle, because the initialisers dereference
// it. _geoFenceManager is read through _managerVehicle, so that member has to stay declared first.
GeoFenceController::GeoFenceController(PlanMasterController* masterController, QObject* parent)
    : PlanElementController(masterController, parent)
    , _managerVehicle(masterController->managerVehicle())
    , _geoFenceManager(_managerVehicle->geoFenceManager())
    , _breachReturnAltitudeFact(0, QLatin1String(altitudeFactName), FactMetaData::ValueType_t::Double, nullptr)
    , _defaultReturnAltitude(
          tavApp()->toolbox()->settingsManager()->appSettings()->defaultMissionItemAltitude()->rawValue().toDouble())
{
    _breachReturnAltitudeFact.setMetaData(breachReturnMetaDataMap().value(QLatin1String(altitudeFactName)));
    // Set before the connections below are made, so the starting altitude does not mark a new plan
    // dirty.
    _breachReturnAltitudeFact.setRawValue(_defaultReturnAltitude);

    connect(&_polygons, &QmlObjectListModel::countChanged, this, &GeoFenceController::_updateContainsItems);
    connect(&_circles, &QmlObjectListModel::countChanged, this, &GeoFenceController::_updateContainsItems);
    connect(this, &GeoFenceController::breachReturnPointChanged, this, &GeoFenceController::_setDirty);
    // The altitude is edited through its own fact and does not pass through
    // breachReturnPointChanged, so it needs its own connection to count as an edit.
    connect(&_breachReturnAltitudeFact, &Fact::rawValueChanged, this, &GeoFenceController::_setDirty);
    // Only a list turning dirty counts: setDirty(false) cleans the lists too.
    connect(&_polygons, &QmlObjectListModel::dirtyChanged, this, &GeoFenceController::_polygonDirtyChanged);
    connect(&_circles, &QmlObjectListModel::dirtyChanged, this, &GeoFenceController::_polygonDirtyChanged);
}

// Call it once: a second call would add another managerVehicleChanged connection and run the
// handler twice for a change.
void GeoFenceController::start(bool flyView)
{
    qCDebug(GeoFenceControllerLog) << "start flyView" << flyView;
    // The current vehicle is handled by a direct call, since the signal connected next reports
    // only later changes.
    _managerVehicleChanged(_masterController->managerVehicle());
    connect(_masterController, &PlanMasterController::managerVehicleChanged, this,
            &GeoFenceController::_managerVehicleChanged);
    PlanElementController::start(flyView);
}

// Detaches from the old vehicle completely before attaching to the new one. It also runs from
// start() with the vehicle the constructor stored, where there is nothing to detach yet.
void GeoFenceController::_managerVehicleChanged(Vehicle* managerVehicle)
{
    if (_managerVehicle) {
        if (_geoFenceManager) {
            // Disconnecting by sender and receiver also removes the lambda connections, because
            // they were made with this object as their context.
            disconnect(_geoFenceManager, nullptr, this, nullptr);
        }
        disconnect(_managerVehicle, nullptr, this, nullptr);
        disconnect(_managerVehicle->parameterManager(), nullptr, this, nullptr);
        _releaseParameterFacts();
        _geoFenceManager = nullptr;
    }
    // A read asked of the vehicle left behind no longer replaces the plan's fence.
    _itemsRequested = false;

    _managerVehicle = managerVehicle;
    if (!_managerVehicle) {
        qCWarning(GeoFenceControllerLog) << "GeoFenceController::managerVehicleChanged managerVehicle=nullptr";
        // With both pointers null, supported() and syncInProgress() answer false and transfers are
        // refused.
        return;
    }

    _geoFenceManager = _managerVehicle->geoFenceManager();
    connect(_geoFenceManager, &GeoFenceManager::loadComplete, this, &GeoFenceController::_managerLoadComplete);
    // A read that failed leaves the plan's fence as it was.
    connect(_geoFenceManager, &PlanManager::readFailed, this, [this] { _itemsRequested = false; });
    connect(_geoFenceManager, &GeoFenceManager::sendComplete, this, &GeoFenceController::_managerSendComplete);
    connect(_geoFenceManager, &GeoFenceManager::removeAllComplete, this,
            &GeoFenceController::_managerRemoveAllComplete);
    connect(_geoFenceManager, &GeoFenceManager::inProgressChanged, this, &PlanElementController::syncInProgressChanged);
    // Both decide support; what QML hears is the answer, not their values.
    const auto emitSupported = [this] { emit supportedChanged(supported()); };
    connect(_managerVehicle, &Vehicle::capabilityBitsChanged, this, emitSupported);
    connect(_managerVehicle, &Vehicle::requestProtocolVersion, this, emitSupported);
    connect(_managerVehicle->parameterManager(), &ParameterManager::parametersReadyChanged, this,
            &GeoFenceController::_parametersReady);

    // The parameters may have become ready before this controller connected, so their present
    // state is taken up at once without waiting for the signal.
    _parametersReady();
    emit supportedChanged(supported());
}

// The facts belong to the vehicle and may be destroyed before this runs. QPointer turns such
// entries into null, and those are skipped.
void GeoFenceController::_releaseParameterFacts()
{
    for (const QPointer<Fact>& fact : qAsConst(_parameterFacts)) {
        if (fact) {
            disconnect(fact, nullptr, this, nullptr);
        }
    }
    _parameterFacts.clear();
}

void GeoFenceController::_parametersReady()
{
    // Dropping the old connections first keeps a repeated ready signal from connecting the same
    // fact twice, which would announce one change several times.
    _releaseParameterFacts();
    if (_circularFenceParametersExist()) {
        for (const char* name : _circularFenceParameterNames()) {
            Fact* fact = parameter(_managerVehicle, name);
            connect(fact, &Fact::rawValueChanged, this, &GeoFenceController::paramCircularFenceChanged);
            _parameterFacts.append(fact);
        }
    }
    // Sent even when no parameters were found, so a radius shown for an earlier vehicle is read
    // again and becomes 0.
    emit paramCircularFenceChanged();
}

// The names depend on the firmware. An empty list means there is no circular fence to show, which
// is also the answer for a missing or offline editing vehicle.
QList<const char*> GeoFenceController::_circularFenceParameterNames() const
{
    if (!_managerVehicle || _managerVehicle->isOfflineEditingVehicle()) {
        return {};
    }
    switch (_managerVehicle->firmwareType()) {
    case MAV_AUTOPILOT_PX4:
        return {px4CircularFenceParam};
    case MAV_AUTOPILOT_ARDUPILOTMEGA:
        return {apmFenceRadiusParam, apmFenceEnableParam, apmFenceTypeParam};
    default:
        return {};
    }
}

bool GeoFenceController::_circularFenceParametersExist() const
{
    const QList<const char*> names = _circularFenceParameterNames();
    // The empty list needs its own test, because all_of is true for an empty range and would
    // report a fence on firmware that has no such parameters.
    return !names.isEmpty() && std::all_of(names.cbegin(), names.cend(), [this](const char* name) {
        return parameterExists(_managerVehicle, name);
    });
}

// Passing the existence check also proves that there is a vehicle and that its firmware is PX4 or
// ArduPilot, so the code after the PX4 branch can assume ArduPilot.
double GeoFenceController::paramCircularFence() const
{
    if (!_circularFenceParametersExist()) {
        return 0;
    }
    if (_managerVehicle->firmwareType() == MAV_AUTOPILOT_PX4) {
        return parameter(_managerVehicle, px4CircularFenceParam)->rawValue().toDouble();
    }
    const bool enabled = parameter(_managerVehicle, apmFenceEnableParam)->rawValue().toBool();
    const uint fenceType = parameter(_managerVehicle, apmFenceTypeParam)->rawValue().toUInt();
    // The type is a bit mask: 7 & 2 is 2, so the circle is on and the radius is returned, while 5
    // & 2 is 0 and gives no circle.
    if (!enabled || (fenceType & apmCircleFenceBit) == 0) {
        return 0;
    }
    return parameter(_managerVehicle, apmFenceRadiusParam)->rawValue().toDouble();
}

// Both shape arrays are written even when empty, because load() requires their keys. The breach
// return key is left out when no point is set, and load() treats it as optional.
void GeoFenceController::save(QJsonObject& json)
{
    json[QLatin1String(JsonHelper::jsonVersionKey)] = jsonVersion;

    QJsonArray polygons;
    for (int i = 0; i < _polygons.count(); ++i) {
        QJsonObject polygon;
        _polygons.value<TavFencePolygon>(i)->saveToJson(polygon);
        polygons.append(polygon);
    }
    json[QLatin1String(jsonPolygonsKey)] = polygons;

    QJsonArray circles;
    for (int i = 0; i < _circles.count(); ++i) {
        QJsonObject circle;
        _circles.value<TavFenceCircle>(i)->saveToJson(circle);
        circles.append(circle);
    }
    json[QLatin1String(jsonCirclesKey)] = circles;

    if (_breachReturnPoint.isValid()) {
        // The altitude lives in its own fact while it is edited, so it is merged into the point
        // here. Writing to the member directly emits nothing, so saving does not itself mark the
        // plan dirty.
        _breachReturnPoint.setAltitude(_breachReturnAltitudeFact.rawValue().toDouble());
        QJsonValue breachReturn;
        JsonHelper::saveGeoCoordinate(_breachReturnPoint, true /* writeAltitude */, breachReturn);
        json[QLatin1String(jsonBreachReturnKey)] = breachReturn;
    }
}

// The previous fence is removed before anything is checked, so it is gone even when this returns
// false. On failure errorString holds the reason.
bool GeoFenceController::load(const QJsonObject& json, QString& errorString)
{
    removeAll();
    errorString.clear();

    if (!json.contains(QLatin1String(JsonHelper::jsonVersionKey)) ||
        json.value(QLatin1String(JsonHelper::jsonVersionKey)).toInt() == ignoredJsonVersion) {
        // A block without a version, or with version 1, counts as a successful load of an empty
        // fence.
        return true;
    }
    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {QLatin1String(JsonHelper::jsonVersionKey), QJsonValue::Double, true},
        {QLatin1String(jsonCirclesKey), QJsonValue::Array, true},
        {QLatin1String(jsonPolygonsKey), QJsonValue::Array, true},
        {QLatin1String(jsonBreachReturnKey), QJsonValue::Array, false},
    };
    if (!JsonHelper::validateKeys(json, keyInfo, errorString)) {
        return false;
    }
    // Versions other than 1 and 2 end here: a block with version 3 and valid keys fails with the
    // message that version 2 is supported.
    if (json.value(QLatin1String(JsonHelper::jsonVersionKey)).toInt() != jsonVersion) {
        errorString = tr("GeoFence supports version %1").arg(jsonVersion);
        return false;
    }
    if (!_loadShapes(json, errorString)) {
        return false;
    }

    if (json.contains(QLatin1String(jsonBreachReturnKey))) {
        QGeoCoordinate breachReturn;
        if (!JsonHelper::loadGeoCoordinate(json.value(QLatin1String(jsonBreachReturnKey)), true /* altitudeRequired */,
                                           breachReturn, errorString)) {
            return false;
        }
        _breachReturnPoint = breachReturn;
        _breachReturnAltitudeFact.setRawValue(breachReturn.altitude());
    } else {
        _breachReturnPoint = QGeoCoordinate();
        _breachReturnAltitudeFact.setRawValue(_defaultReturnAltitude);
    }

    emit breachReturnPointChanged(_breachReturnPoint);
    // Has to come last: appending shapes, setting the altitude and the signal just above can all
    // mark the plan dirty, and a freshly loaded plan must start clean.
    setDirty(false);
    return true;
}

// Stops at the first bad entry. Shapes read before it stay in the lists, and a shape that failed
// to parse is deleted without ever being added.
bool GeoFenceController::_loadShapes(const QJsonObject& json, QString& errorString)
{
    for (const QJsonValue value : json.value(QLatin1String(jsonPolygonsKey)).toArray()) {
        if (!value.isObject()) {
            errorString = tr("GeoFence polygon not stored as object");
            return false;
        }
        auto* polygon = new TavFencePolygon(false /* inclusion */, this);
        if (!polygon->loadFromJson(value.toObject(), errorString)) {
            polygon->deleteLater();
            return false;
        }
        _polygons.append(polygon);
    }
    for (const QJsonValue value : json.value(QLatin1String(jsonCirclesKey)).toArray()) {
        if (!value.isObject()) {
            errorString = tr("GeoFence circle not stored as object");
            return false;
        }
        auto* circle = new TavFenceCircle(this);
        if (!circle->loadFromJson(value.toObject(), errorString)) {
            circle->deleteLater();
            return false;
        }
        _circles.append(circle);
    }
    return true;
}

// Clearing the point goes through the setter, so breachReturnPointChanged is sent only if a point
// was set: two invalid coordinates compare equal.
void GeoFenceController::removeAll()
{
    setBreachReturnPoint(QGeoCoordinate());
    _polygons.deleteAllAndClear();
    _circles.deleteAllAndClear();
}

bool GeoFenceController::loadFromVehicle()
{
    // The order matters: the first check also rules out a null manager before it is used. A
    // refused or failed start returns before the request flag is set, so a later unasked load
    // cannot overwrite the user's fence.
    if (!_vehicleTransferAllowed("loadFromVehicle") || !_geoFenceManager->loadFromVehicle()) {
        return false;
    }
    // A read never ends inside its own start.
    _itemsRequested = true;
    return true;
}

bool GeoFenceController::sendToVehicle()
{
    return sendToVehicle(fenceToSend());
}

// Takes the fence by value and moves it on to the manager, so edits made to the plan after
// fenceToSend() do not alter what is being sent.
bool GeoFenceController::sendToVehicle(GeoFenceManager::Fence fence)
{
    if (!_vehicleTransferAllowed("sendToVehicle")) {
        return false;
    }
    qCDebug(GeoFenceControllerLog) << "GeoFenceController::sendToVehicle";
    // Clean only once the vehicle has accepted it: _managerSendComplete.
    return _geoFenceManager->sendToVehicle(std::move(fence));
}

// Copies the shapes themselves, not pointers to them, so the result stays valid if the plan's
// shapes are edited or deleted afterwards.
GeoFenceManager::Fence GeoFenceController::fenceToSend() const
{
    GeoFenceManager::Fence fence;
    for (int i = 0; i < _polygons.count(); ++i) {
        fence.polygons.emplace_back(*_polygons.value<TavFencePolygon>(i));
    }
    for (int i = 0; i < _circles.count(); ++i) {
        fence.circles.emplace_back(*_circles.value<TavFenceCircle>(i));
    }
    fence.breachReturn = _breachReturnPoint;
    return fence;
}

// A true result means only that the removal has started. The plan is updated later, in
// _managerRemoveAllComplete().
bool GeoFenceController::removeAllFromVehicle()
{
    return _vehicleTransferAllowed("removeAllFromVehicle") && _geoFenceManager->removeAll();
}

bool GeoFenceController::_vehicleTransferAllowed(const char* operation) const
{
    if (_masterController->offline()) {
        qCWarning(GeoFenceControllerLog).noquote()
            << QStringLiteral("GeoFenceController::%1 called while offline").arg(QLatin1String(operation));
        return false;
    }
    if (syncInProgress()) {
        qCWarning(GeoFenceControllerLog).noquote()
            << QStringLiteral("GeoFenceController::%1 called while syncInProgress").arg(QLatin1String(operation));
        return false;
    }
    // A missing manager is refused without a log line. Callers rely on this test and use
    // _geoFenceManager directly after a true answer.
    return _geoFenceManager != nullptr;
}

// Returns false only when the manager's fence has been copied into the plan during this call. True
// means it was not: the controller is offline, a read is running or expected, or no complete list
// has been read yet.
bool GeoFenceController::showPlanFromManagerVehicle()
{
    qCDebug(GeoFenceControllerLog) << "showPlanFromManagerVehicle _flyView" << _flyView;
    if (_masterController->offline()) {
        qCWarning(GeoFenceControllerLog) << "GeoFenceController::showPlanFromManagerVehicle called while offline";
        return true;
    }
    // A read under way, or one the connect sequence is still to make, brings
    // the list; one the sequence already made is shown now, whatever list
    // still waits.
    _itemsRequested = _geoFenceManager->readComing();
    // Until a read has come whole the manager holds nothing of the
    // vehicle's fence: the plan keeps its own unless a read brings it.
    if (_itemsRequested || syncInProgress() || !_geoFenceManager->listKnown()) {
        qCDebug(GeoFenceControllerLog) << "showPlanFromManagerVehicle: syncInProgress wait for signal";
        return true;
    }
    qCDebug(GeoFenceControllerLog) << "showPlanFromManagerVehicle: sync complete simulate signal";
    // Set so that _managerLoadComplete() replaces the plan even if it already has shapes. That
    // method clears the flag again.
    _itemsRequested = true;
    _managerLoadComplete();
    return false;
}

// In the plan view, a load nobody asked for is ignored when the plan already holds, say, one
// polygon, and loadComplete is then not emitted. In the fly view the manager's fence is always
// taken over.
void GeoFenceController::_managerLoadComplete()
{
    // A fence the user has started in the plan view is not replaced by a
    // vehicle load it did not ask for.
    if (_flyView || _itemsRequested || _fenceEmpty()) {
        _takeOverManagerFence();
        emit loadComplete();
    }
    // Cleared whether or not the fence was taken, so one request covers one load and the next must
    // qualify anew.
    _itemsRequested = false;
}

void GeoFenceController::_takeOverManagerFence()
{
    _setReturnPointFromManager(_geoFenceManager->breachReturnPoint());
    _setFenceFromManager(_geoFenceManager->polygons(), _geoFenceManager->circles());
    // Comes after both setters because the point and altitude signals mark the plan dirty,
    // although it now matches what the manager holds.
    setDirty(false);
}

// The return point counts here, unlike in containsItems(): a plan with only a return point has no
// items, yet it is not empty and is protected from an unasked load.
bool GeoFenceController::_fenceEmpty() const
{
    return _polygons.count() == 0 && _circles.count() == 0 && !_breachReturnPoint.isValid();
}

void GeoFenceController::_setReturnPointFromManager(const QGeoCoordinate& breachReturnPoint)
{
    // Assigned directly instead of through setBreachReturnPoint(), so the signal goes out even
    // when the point is unchanged.
    _breachReturnPoint = breachReturnPoint;
    emit breachReturnPointChanged(_breachReturnPoint);
    _breachReturnAltitudeFact.setRawValue(_breachReturnPoint.isValid() ? _breachReturnPoint.altitude()
                                                                       : _defaultReturnAltitude);
}

void GeoFenceController::_setFenceFromManager(const std::vector<TavFencePolygon>& polygons,
                                              const std::vector<TavFenceCircle>& circles)
{
    _polygons.deleteAllAndClear();
    _circles.deleteAllAndClear();
    // The manager keeps its own shapes. The plan gets copies owned by this controller, so editing
    // them on the map leaves the manager's list alone.
    for (const TavFencePolygon& polygon : polygons) {
        _polygons.append(new TavFencePolygon(polygon, this));
    }
    for (const TavFenceCircle& circle : circles) {
        _circles.append(new TavFenceCircle(circle, this));
    }
    setDirty(false);
}

// After an error the plan stays dirty, since the changes have not reached the vehicle. After
// success the fly view also reloads what the manager holds, while the plan view keeps its shapes
// as they are.
void GeoFenceController::_managerSendComplete(bool error)
{
    if (error) {
        return;
    }
    setDirty(false);
    if (_flyView) {
        showPlanFromManagerVehicle();
    }
}

void GeoFenceController::_managerRemoveAllComplete(bool error)
{
    if (!error) {
        showPlanFromManagerVehicle();
    }
}

// Both conditions are needed: the vehicle must announce the fence capability and must speak at
// least MAVLink 2.
bool GeoFenceController::supported() const
{
    return _managerVehicle && (_managerVehicle->capabilityBits() & MAV_PROTOCOL_CAPABILITY_MISSION_FENCE) != 0 &&
           _managerVehicle->maxProtoVersion() >= MAVLinkProtocol::mavlink2Version;
}

bool GeoFenceController::containsItems() const
{
    return _polygons.count() > 0 || _circles.count() > 0;
}

bool GeoFenceController::syncInProgress() const
{
    return _geoFenceManager && _geoFenceManager->inProgress();
}

// Only cleaning reaches down to the lists and shapes; setting dirty just raises the flag. _dirty
// changes after the loops, so the change is announced once everything below is clean.
void GeoFenceController::_setListDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    if (!dirty) {
        // The lists clean their shapes with them; a list left dirty would
        // never report the next edit.
        _polygons.setDirty(false);
        _circles.setDirty(false);
        for (int i = 0; i < _polygons.count(); ++i) {
            _polygons.value<TavFencePolygon>(i)->setDirty(false);
        }
        for (int i = 0; i < _circles.count(); ++i) {
            _circles.value<TavFenceCircle>(i)->setDirty(false);
        }
    }
    _dirty = dirty;
    _listDirtyChanged();
}

// Ignores a list turning clean. Otherwise cleaning one list could be taken for an edit, or hide
// that the other is still dirty.
void GeoFenceController::_polygonDirtyChanged(bool dirty)
{
    if (dirty) {
        _setDirty();
    }
}

// Reports only the step from clean to dirty, so a long run of edits, such as dragging a vertex,
// gives one notification until the plan is cleaned again.
void GeoFenceController::_setDirty()
{
    if (!_dirty) {
        _dirty = true;
        _listDirtyChanged();
    }
}

void GeoFenceController::_updateContainsItems()
{
    emit containsItemsChanged(containsItems());
}

void GeoFenceController::setBreachReturnPoint(const QGeoCoordinate& breachReturnPoint)
{
    // Writing the same point again must not mark the plan dirty.
    if (breachReturnPoint == _breachReturnPoint) {
        return;
    }
    _breachReturnPoint = breachReturnPoint;
    // Marks the plan dirty through the constructor's connection.
    emit breachReturnPointChanged(breachReturnPoint);
}

void GeoFenceController::addInclusionPolygon(const QGeoCoordinate& topLeft, const QGeoCoordinate& bottomRight)
{
    const ViewExtent view = viewExtent(topLeft, bottomRight);
    // Three quarters of each half, capped at 1500 m. A view 2000 m by 1000 m gives 750 and 375; a
    // half width of 3000 m would give 2250 and is cut to 1500.
    const double halfWidth = std::min(view.halfWidth * newShapeScale, maxNewShapeExtent);
    const double halfHeight = std::min(view.halfHeight * newShapeScale, maxNewShapeExtent);

    auto* polygon = new TavFencePolygon(true /* inclusion */, this);
    // The corners run clockwise from the north-west, so joining neighbours draws the outline
    // without crossing. Each is reached from the centre by a step sideways and then one up or
    // down.
    const std::pair<double, double> corners[] = {{TavGeo::west, TavGeo::north},
                                                 {TavGeo::east, TavGeo::north},
                                                 {TavGeo::east, TavGeo::south},
                                                 {TavGeo::west, TavGeo::south}};
    for (const auto& [sideways, upDown] : corners) {
        polygon->appendVertex(
            view.center.atDistanceAndAzimuth(halfWidth, sideways).atDistanceAndAzimuth(halfHeight, upDown));
    }
    _polygons.append(polygon);
    clearAllInteractive();
    // Comes after clearAllInteractive(), which also covers the shape just added; the other way
    // round, no shape would be left interactive.
    polygon->setInteractive(true);
}

void GeoFenceController::addInclusionCircle(const QGeoCoordinate& topLeft, const QGeoCoordinate& bottomRight)
{
    const ViewExtent view = viewExtent(topLeft, bottomRight);
    // The smaller half decides, so the circle fits inside the view: halves of 1000 and 500 give a
    // radius of 375.
    const double radius = std::min(std::min(view.halfWidth, view.halfHeight) * newShapeScale, maxNewShapeExtent);
    // A view without area (a map not laid out yet) gives a radius that no
    // plan file holds: the plan saved with it would not open again.
    if (!TavMapCircle::isSendableRadius(radius)) {
        qCWarning(GeoFenceControllerLog) << "addInclusionCircle: no circle for a map view without area" << topLeft
                                         << bottomRight;
        return;
    }
    auto* circle = new TavFenceCircle(view.center, radius, true /* inclusion */, this);
    _circles.append(circle);
    clearAllInteractive();
    circle->setInteractive(true);
}

void GeoFenceController::clearAllInteractive()
{
    for (int i = 0; i < _polygons.count(); ++i) {
        _polygons.value<TavFencePolygon>(i)->setInteractive(false);
    }
    for (int i = 0; i < _circles.count(); ++i) {
        _circles.value<TavFenceCircle>(i)->setInteractive(false);
    }
}

void GeoFenceController::deletePolygon(int index)
{
    if (index < 0 || index >= _polygons.count()) {
        return;
    }
    // The shape leaves the list at once but is deleted only when control returns to the event
    // loop, so code still running on its behalf can finish.
    _polygons.removeAt(index)->deleteLater();
}

void GeoFenceController::deleteCircle(int index)
{
    if (index < 0 || index >= _circles.count()) {
        return;
    }
    _circles.removeAt(index)->deleteLater();
}
