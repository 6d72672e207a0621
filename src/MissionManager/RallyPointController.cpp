/*
 * Ties the edited list of rally points to plan files and to the vehicle's rally point manager.
 * Points come from edits, from a file or from a finished read, and the last two replace the whole
 * list. Requests to the vehicle only start a transfer; its outcome arrives later through the
 * manager's signals, which start connects. _itemsRequested links the two ends: it tells whether a
 * finished read may replace points already in the plan view.
 */
#include "RallyPointController.h"

#include "AppSettings.h"
#include "JsonHelper.h"
#include "MAVLinkProtocol.h"
#include "PlanMasterController.h"
#include "RallyPoint.h"
#include "RallyPointManager.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QJsonArray>

TAV_LOGGING_CATEGORY(RallyPointControllerLog, "RallyPointControllerLog")

namespace {

const char* const pointsKey = "points";
constexpr int rallyPointsBlockVersion = 2;
// A block of the first version carries nothing this controller reads.
constexpr int ignoredBlockVersion = 1;

} // namespace

// The master controller must already have a manager vehicle, as its rally point manager is fetched
// here. The signals of both are connected only in start.
RallyPointController::RallyPointController(PlanMasterController* masterController, QObject* parent)
    : PlanElementController(masterController, parent)
    , _managerVehicle(masterController->managerVehicle())
    , _rallyPointManager(_managerVehicle->rallyPointManager())
{
    connect(&_points, &QmlObjectListModel::countChanged, this, &RallyPointController::_updateContainsItems);
}

void RallyPointController::start(bool flyView)
{
    qCDebug(RallyPointControllerLog) << "start flyView" << flyView;
    // Called directly because the signal below tells only of later changes; without this the
    // present vehicle's manager would stay unconnected.
    _managerVehicleChanged(_masterController->managerVehicle());
    connect(_masterController, &PlanMasterController::managerVehicleChanged, this,
            &RallyPointController::_managerVehicleChanged);
    PlanElementController::start(flyView);
}

void RallyPointController::_managerVehicleChanged(Vehicle* managerVehicle)
{
    if (_managerVehicle) {
        if (_rallyPointManager) {
            // With this as the receiver every connection from the manager goes, the lambda ones
            // included, so a late answer from the old vehicle cannot reach the plan.
            disconnect(_rallyPointManager, nullptr, this, nullptr);
        }
        disconnect(_managerVehicle, nullptr, this, nullptr);
        _rallyPointManager = nullptr;
    }
    // A read asked of the vehicle left behind no longer replaces the plan's points.
    _itemsRequested = false;

    _managerVehicle = managerVehicle;
    if (!_managerVehicle) {
        // The manager pointer stays null from here, and syncInProgress and supported both answer
        // false.
        qCWarning(RallyPointControllerLog) << "RallyPointController::managerVehicleChanged managerVehicle=NULL";
        return;
    }

    _rallyPointManager = _managerVehicle->rallyPointManager();
    connect(_rallyPointManager, &RallyPointManager::loadComplete, this, &RallyPointController::_managerLoadComplete);
    // A read that failed leaves the plan's points as they were.
    connect(_rallyPointManager, &PlanManager::readFailed, this, [this] { _itemsRequested = false; });
    connect(_rallyPointManager, &RallyPointManager::sendComplete, this, &RallyPointController::_managerSendComplete);
    connect(_rallyPointManager, &RallyPointManager::removeAllComplete, this,
            &RallyPointController::_managerRemoveAllComplete);
    connect(_rallyPointManager, &RallyPointManager::inProgressChanged, this,
            &PlanElementController::syncInProgressChanged);
    // Both change what supported answers; the signal carries that answer,
    // not the changed value.
    connect(_managerVehicle, &Vehicle::capabilityBitsChanged, this, [this] { emit supportedChanged(supported()); });
    connect(_managerVehicle, &Vehicle::requestProtocolVersion, this, [this] { emit supportedChanged(supported()); });

    emit supportedChanged(supported());
}

void RallyPointController::save(QJsonObject& json)
{
    json[JsonHelper::jsonVersionKey] = rallyPointsBlockVersion;

    QJsonArray points;
    for (const QGeoCoordinate& coordinate : coordinates()) {
        QJsonValue point;
        JsonHelper::saveGeoCoordinate(coordinate, true /* writeAltitude */, point);
        points.append(point);
    }
    json[pointsKey] = points;
}

bool RallyPointController::load(const QJsonObject& json, QString& errorString)
{
    // The list is emptied before the block is looked at, so a refused block leaves no points
    // behind and the plan marked dirty.
    removeAll();
    errorString.clear();

    // Tested before the keys are checked, so a first version block without a points array still
    // loads, as an empty list. A missing version reads as 0 and goes on to the key check, which
    // refuses it.
    if (json.value(JsonHelper::jsonVersionKey).toInt() == ignoredBlockVersion) {
        return true;
    }

    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {JsonHelper::jsonVersionKey, QJsonValue::Double, true},
        {pointsKey, QJsonValue::Array, true},
    };
    if (!JsonHelper::validateKeys(json, keyInfo, errorString)) {
        return false;
    }
    if (json.value(JsonHelper::jsonVersionKey).toInt() != rallyPointsBlockVersion) {
        errorString = tr("Rally Points supports version %1").arg(rallyPointsBlockVersion);
        return false;
    }

    QList<QGeoCoordinate> coordinates;
    QString coordinateError;
    // The coordinates are gathered aside first: if the third of five is bad, none of the five gets
    // into the plan.
    if (!JsonHelper::loadGeoCoordinateList(json.value(pointsKey), coordinates, coordinateError)) {
        errorString = tr("Rally: %1").arg(coordinateError);
        return false;
    }
    _replacePoints(coordinates);
    // Takes back the dirty mark that removeAll set above.
    setDirty(false);
    _setFirstPointCurrent();
    return true;
}

bool RallyPointController::loadFromVehicle()
{
    // The flag is set only for a read that really started; a refused one leaves it as it was.
    if (_refusesVehicleOperation("loadFromVehicle") || !_rallyPointManager->loadFromVehicle()) {
        return false;
    }
    // A read never ends inside its own start.
    _itemsRequested = true;
    return true;
}

void RallyPointController::removeAll()
{
    _points.deleteAllAndClear();
    setDirty(true);
    // The current point was one of those just deleted, so the pointer must not stay on it.
    setCurrentRallyPoint(nullptr);
}

// Returns false when the manager's list was shown at once, and true when the plan keeps its points
// for now, either waiting for a read or because there is nothing to show.
bool RallyPointController::showPlanFromManagerVehicle()
{
    qCDebug(RallyPointControllerLog) << "showPlanFromManagerVehicle _flyView" << _flyView;
    if (_masterController->offline()) {
        qCWarning(RallyPointControllerLog) << "RallyPointController::showPlanFromManagerVehicle called while offline";
        return true;
    }
    // A read under way, or one the connect sequence is still to make, brings
    // the list; one the sequence already made is shown now, whatever list
    // still waits.
    _itemsRequested = _rallyPointManager->readComing();
    // Until a read has come whole the manager holds nothing of the
    // vehicle's points: the plan keeps its own unless a read brings them.
    if (_itemsRequested || syncInProgress() || !_rallyPointManager->listKnown()) {
        qCDebug(RallyPointControllerLog) << "showPlanFromManagerVehicle: syncInProgress wait for signal";
        return true;
    }
    qCDebug(RallyPointControllerLog) << "showPlanFromManagerVehicle: sync complete";
    // Gets the call below past its guard, which would otherwise keep the points of a plan view
    // that has some. The call clears the flag again.
    _itemsRequested = true;
    _managerLoadComplete();
    return false;
}

bool RallyPointController::supported() const
{
    // The capability bit alone is not enough: the mission type that tells rally points from a
    // mission travels in a MAVLink 2 extension field.
    return _managerVehicle && (_managerVehicle->capabilityBits() & MAV_PROTOCOL_CAPABILITY_MISSION_RALLY) &&
           _managerVehicle->maxProtoVersion() >= MAVLinkProtocol::mavlink2Version;
}

bool RallyPointController::syncInProgress() const
{
    return _rallyPointManager && _rallyPointManager->inProgress();
}

void RallyPointController::_setListDirty(bool dirty)
{
    _dirty = dirty;
    _listDirtyChanged();
}

bool RallyPointController::sendToVehicle()
{
    // Hands over a copy of the list, so edits made during the transfer do not alter what is being
    // sent.
    return sendToVehicle(coordinates());
}

bool RallyPointController::sendToVehicle(const QList<QGeoCoordinate>& points)
{
    if (_refusesVehicleOperation("sendToVehicle")) {
        return false;
    }
    qCDebug(RallyPointControllerLog) << "RallyPointController::sendToVehicle";
    // The plan stays dirty until the vehicle has taken the points.
    return _rallyPointManager->sendToVehicle(points);
}

bool RallyPointController::removeAllFromVehicle()
{
    return !_refusesVehicleOperation("removeAllFromVehicle") && _rallyPointManager->removeAll();
}

void RallyPointController::addPoint(const QGeoCoordinate& point)
{
    // An altitude in the given point is ignored. The new point takes that of the last one, so
    // after a point at 80 m the next is at 80 m too. The first point of a plan takes the
    // application's default for mission items on a fixed wing vehicle and the rally point default
    // on others.
    double altitude = RallyPoint::defaultRelativeAltitude();
    if (_points.count() > 0) {
        altitude = _points.value<RallyPoint>(_points.count() - 1)->coordinate().altitude();
    } else if (TavMAVLink::vehicleClass(_masterController->controllerVehicle()->vehicleType()) ==
               TavMAVLink::VehicleClassFixedWing) {
        altitude = tavApp()->toolbox()->settingsManager()->appSettings()->defaultMissionItemAltitude()
                       ->rawValue()
                       .toDouble();
    }

    QGeoCoordinate coordinate = point;
    coordinate.setAltitude(altitude);
    RallyPoint* rallyPoint = _newPoint(coordinate);
    _points.append(rallyPoint);
    setCurrentRallyPoint(rallyPoint);
    // Needed on its own, as _newPoint connects the point after its values are set and so does not
    // mark the plan dirty.
    setDirty(true);
}

void RallyPointController::removePoint(QObject* rallyPoint)
{
    const int index = _points.indexOf(rallyPoint);
    if (index != -1) {
        _points.removeAt(index);
        // Deletion waits for the event loop, so code still running for this point can finish with
        // it.
        rallyPoint->deleteLater();
        setDirty(true);
    }
    // The last point becomes current whichever one went: removing A from A, B, C selects C. This
    // also happens when the object was not in the list.
    setCurrentRallyPoint(_points.value<RallyPoint>(_points.count() - 1));
}

void RallyPointController::setCurrentRallyPoint(QObject* rallyPoint)
{
    if (rallyPoint == _currentRallyPoint) {
        return;
    }
    _currentRallyPoint = rallyPoint;
    emit currentRallyPointChanged(rallyPoint);
}

// Takes over the manager's points in the fly view, after a read the plan asked for, or when the
// plan has no points to lose. With three points in the plan view and no request, those three stay.
void RallyPointController::_managerLoadComplete()
{
    // A read the plan did not ask for leaves an edited plan view alone.
    if (!_flyView && !_itemsRequested && _points.count() > 0) {
        _itemsRequested = false;
        return;
    }
    _replacePoints(_rallyPointManager->points());
    setDirty(false);
    _setFirstPointCurrent();
    emit loadComplete();
    _itemsRequested = false;
}

// The manager updates its points before it sends this signal, so comparing the lists shows whether
// the plan is still what the vehicle took. If three points were sent and a fourth was added
// meanwhile, the lists differ and the plan stays dirty.
void RallyPointController::_managerSendComplete(bool error)
{
    // Clean only when nothing was edited while the points travelled.
    if (!error && coordinates() == _rallyPointManager->points()) {
        setDirty(false);
    }
    if (!error && _flyView) {
        showPlanFromManagerVehicle();
    }
}

void RallyPointController::_managerRemoveAllComplete(bool error)
{
    // After a failed removal the plan's list is left alone.
    if (!error) {
        showPlanFromManagerVehicle();
    }
}

void RallyPointController::_setFirstPointCurrent()
{
    setCurrentRallyPoint(_points.value<RallyPoint>(0));
}

void RallyPointController::_updateContainsItems()
{
    emit containsItemsChanged(_points.count() > 0);
}

bool RallyPointController::_refusesVehicleOperation(const char* operation) const
{
    if (_masterController->offline()) {
        qCWarning(RallyPointControllerLog).noquote()
            << QStringLiteral("RallyPointController::%1 called while offline").arg(QLatin1String(operation));
        return true;
    }
    // Transfers are not queued: a request made during another one is refused and has to be made
    // again.
    if (syncInProgress()) {
        qCWarning(RallyPointControllerLog).noquote()
            << QStringLiteral("RallyPointController::%1 called while syncInProgress").arg(QLatin1String(operation));
        return true;
    }
    return false;
}

void RallyPointController::_replacePoints(const QList<QGeoCoordinate>& coordinates)
{
    QList<QObject*> newPoints;
    for (const QGeoCoordinate& coordinate : coordinates) {
        newPoints.append(_newPoint(coordinate));
    }
    // The old points have left the model before their deletion is scheduled, and they live until
    // the event loop runs again.
    for (QObject* oldPoint : _points.replaceList(newPoints)) {
        oldPoint->deleteLater();
    }
}

RallyPoint* RallyPointController::_newPoint(const QGeoCoordinate& coordinate)
{
    auto* rallyPoint = new RallyPoint(coordinate, this);
    // Connected after construction, so the starting values do not count as an edit. Later changes
    // do, whether they come through setCoordinate or through a single fact.
    connect(rallyPoint, &RallyPoint::coordinateChanged, this, [this] { setDirty(true); });
    return rallyPoint;
}

QList<QGeoCoordinate> RallyPointController::coordinates() const
{
    QList<QGeoCoordinate> coordinates;
    for (int i = 0; i < _points.count(); ++i) {
        // Relies on the list holding RallyPoint objects only, which is what addPoint and
        // _replacePoints put in.
        coordinates.append(_points.value<RallyPoint>(i)->coordinate());
    }
    return coordinates;
}
