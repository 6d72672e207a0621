#include "MultiVehicleManager.h"

#include "APMMavlinkStreamRateSettings.h"
#include "AppSettings.h"
#include "FirmwarePluginManager.h"
#include "LinkConfiguration.h"
#include "LinkManager.h"
#include "MAVLinkLib.h"
#include "MAVLinkProtocol.h"
#include "ParameterManager.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavCameraManager.h"
#include "TavCorePlugin.h"
#include "TavLoggingCategory.h"
#include "TavOptions.h"
#include "TavToolbox.h"
#include "UAS.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"

#include <QPointer>
#include <QQmlEngine>
#include <QSettings>

#include <memory>

TAV_LOGGING_CATEGORY(MultiVehicleManagerLog, "MultiVehicleManagerLog")

namespace {

const QString gcsHeartbeatEnabledKey = QStringLiteral("gcsHeartbeatEnabled");
constexpr int px4FlowSystemId = 81;
constexpr int px4FlowComponentId = 50;
constexpr int offlineFirmwareOrVehicleType = -1;
constexpr uint8_t gcsBaseMode = MAV_MODE_FLAG_MANUAL_INPUT_ENABLED | MAV_MODE_FLAG_SAFETY_ARMED;

// Ground stations, onboard computers, gimbals and ADS-B receivers send
// heartbeats with a vehicle's system id, but are no vehicle.
bool isNoVehicle(int vehicleType)
{
    switch (vehicleType) {
    case MAV_TYPE_GCS:
    case MAV_TYPE_ONBOARD_CONTROLLER:
    case MAV_TYPE_GIMBAL:
    case MAV_TYPE_ADSB:
        return true;
    default:
        return false;
    }
}

} // namespace

MultiVehicleManager::MultiVehicleManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
    _gcsHeartbeatEnabled = QSettings().value(gcsHeartbeatEnabledKey, true).toBool();
    _gcsHeartbeatTimer.setInterval(gcsHeartbeatIntervalMs);
    _gcsHeartbeatTimer.setSingleShot(false);
    _setActiveTimer.setInterval(phaseDelayMs);
    _setActiveTimer.setSingleShot(true);
    connect(&_setActiveTimer, &QTimer::timeout, this, &MultiVehicleManager::_setActiveVehiclePhase2);
}

MultiVehicleManager::~MultiVehicleManager()
{
    // Live vehicles have no parent: those still here at shut-down go now.
    QList<Vehicle*> vehicles = _vehiclesBeingDeleted;
    for (int i = 0; i < _vehicles.count(); ++i) {
        vehicles.append(_vehicles.value<Vehicle>(i));
    }
    _vehicles.clear();
    _vehiclesBeingDeleted.clear();
    _activeVehicle = nullptr;
    qDeleteAll(vehicles);
}

void MultiVehicleManager::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    _firmwarePluginManager = toolbox->firmwarePluginManager();
    _joystickManager = toolbox->joystickManager();
    _mavlinkProtocol = toolbox->mavlinkProtocol();

    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // Vehicles travel in the signals and properties QML sees.
    qRegisterMetaType<Vehicle*>("Vehicle*");
    qmlRegisterUncreatableType<MultiVehicleManager>("Tavrion.MultiVehicleManager", 1, 0, "MultiVehicleManager",
                                                    QStringLiteral("Reference only"));

    connect(_mavlinkProtocol, &MAVLinkProtocol::vehicleHeartbeatInfo, this,
            &MultiVehicleManager::_vehicleHeartbeatInfo);
    connect(&_gcsHeartbeatTimer, &QTimer::timeout, this, &MultiVehicleManager::_sendGCSHeartbeat);
    if (_gcsHeartbeatEnabled) {
        _gcsHeartbeatTimer.start();
    }

    // A changed stream rate goes to the vehicle the user works with now;
    // the others get it when they are next initialised.
    toolbox->settingsManager()->apmMavlinkStreamRateSettings()->setStreamRequester(
        [manager = QPointer<MultiVehicleManager>(this)](int streamId, uint16_t rate) {
            if (manager && manager->_activeVehicle) {
                manager->_activeVehicle->requestDataStream(static_cast<MAV_DATA_STREAM>(streamId), rate);
            }
        });

    _offlineEditingVehicle =
        new Vehicle(offlineFirmwareOrVehicleType, offlineFirmwareOrVehicleType, _firmwarePluginManager, this);
}

void MultiVehicleManager::_vehicleHeartbeatInfo(LinkInterface* link, int vehicleId, int componentId,
                                                int vehicleFirmwareType, int vehicleType)
{
    if (link->isPX4Flow()) {
        vehicleId = px4FlowSystemId;
        componentId = px4FlowComponentId;
        vehicleFirmwareType = MAV_AUTOPILOT_GENERIC;
        vehicleType = MAV_TYPE_GENERIC;
    } else {
        const bool flowSensor = vehicleId == px4FlowSystemId && componentId == px4FlowComponentId;
        if (componentId != MAV_COMP_ID_AUTOPILOT1 && !flowSensor) {
            qCDebug(MultiVehicleManagerLog)
                << "Ignoring heartbeat from unknown component port:vehicleId:componentId:fwType:vehicleType"
                << VehicleLinkManager::linkName(link) << vehicleId << componentId << vehicleFirmwareType << vehicleType;
            return;
        }
    }

    // Asked before a generic ArduPilot type is taken as a copter: such a
    // heartbeat names no class.
    const bool namesItsVehicle = _namesItsVehicle(vehicleFirmwareType, vehicleType);
    if (vehicleType == MAV_TYPE_GENERIC && vehicleFirmwareType == MAV_AUTOPILOT_ARDUPILOTMEGA) {
        vehicleType = MAV_TYPE_QUADROTOR;
    }

    if (Vehicle* held = getVehicleById(vehicleId)) {
        const bool anotherVehicle = namesItsVehicle && (held->firmwareType() != vehicleFirmwareType ||
                                                        held->vehicleType() != vehicleType);
        _heardOnHeldSystemId(held, link, anotherVehicle, componentId, vehicleFirmwareType, vehicleType);
        return;
    }
    if (!_acceptsHeartbeat(link, vehicleId, componentId, vehicleType)) {
        return;
    }
    _addVehicle(link, vehicleId, componentId, vehicleFirmwareType, vehicleType);
}

// Only an autopilot's own heartbeat tells which vehicle it is: HIGH_LATENCY
// and a flow sensor say generic, and the ground stations, gimbals, onboard
// computers and ADS-B receivers that share a system id are no vehicle.
bool MultiVehicleManager::_namesItsVehicle(int vehicleFirmwareType, int vehicleType)
{
    if (vehicleFirmwareType < 0 || vehicleFirmwareType >= MAV_AUTOPILOT_ENUM_END ||
        vehicleFirmwareType == MAV_AUTOPILOT_INVALID) {
        return false;
    }
    if (vehicleType <= MAV_TYPE_GENERIC || vehicleType >= MAV_TYPE_ENUM_END) {
        return false;
    }
    return !isNoVehicle(vehicleType);
}

// On a link the held vehicle uses, another vehicle on its system id takes
// its place (a plane brought up on a copter's radio). On any other link it
// only shares the id (two vehicles left on the default id): a vehicle that
// may be in the air keeps its links whatever is heard elsewhere, and that
// link's messages of the id are none of its own while it is held. Should
// the held vehicle be lost for good, the pilot closes it (or automatic
// disconnection does) and the other one then comes up by its next
// heartbeat; a vehicle lost for a while comes back on its own links.
// The held vehicle's own heartbeat on a further link adds that link.
void MultiVehicleManager::_heardOnHeldSystemId(Vehicle* held, LinkInterface* link, bool anotherVehicle,
                                               int componentId, int vehicleFirmwareType, int vehicleType)
{
    VehicleLinkManager* links = held->vehicleLinkManager();
    if (links->containsLink(link)) {
        if (anotherVehicle) {
            _replaceVehicle(held, link, componentId, vehicleFirmwareType, vehicleType);
        }
        return;
    }
    if (_vehiclesBeingReplaced.contains(held)) {
        return;
    }
    if (anotherVehicle) {
        _ignoreAnotherVehicleOn(held, link);
        return;
    }
    if (!links->carriesAnotherVehicle(link)) {
        links->_addLink(link);
    }
}

// Told once per link, however many heartbeats the other vehicle sends.
void MultiVehicleManager::_ignoreAnotherVehicleOn(Vehicle* held, LinkInterface* link)
{
    if (!held->vehicleLinkManager()->markAnotherVehicleOn(link)) {
        return;
    }
    const QString linkName = VehicleLinkManager::linkName(link);
    qCWarning(MultiVehicleManagerLog) << "Another vehicle uses system id" << held->id() << "on link" << linkName
                                      << ": its messages are ignored while vehicle" << held->id() << "is held";
    _app->showAppMessage(tr("链路“%1”上有另一台飞行器也使用系统 ID %2。规划器忽略该链路上此 ID 的消息，"
                            "飞行器 %2 仍通过原链路连接；如需改用另一台，请先断开飞行器 %2。")
                             .arg(linkName)
                             .arg(held->id()));
}

// Another autopilot or vehicle type on a held system id is another vehicle (a
// plane brought up with the id of a copter that went): nothing of the held
// one (parameters, mode names, plugin, plan state) may pass as its. The held
// one takes none of the system's messages from now on, and goes as a
// vehicle that went away once the parse that brought this heartbeat has
// returned: its removal runs QML and the link's own slots, which must not
// run inside the link's receive path. The new vehicle is made in the same
// step, before the held one lets go of the link, so the link stays open.
void MultiVehicleManager::_replaceVehicle(Vehicle* held, LinkInterface* link, int componentId,
                                          int vehicleFirmwareType, int vehicleType)
{
    if (_vehiclesBeingReplaced.contains(held)) {
        return;
    }
    const WeakLinkInterfacePtr weakLink = _toolbox->linkManager()->sharedLinkInterfacePointerForLink(link, true);
    qCDebug(MultiVehicleManagerLog) << "Vehicle" << held->id() << "replaced by another: firmware"
                                    << held->firmwareType() << "->" << vehicleFirmwareType << "type"
                                    << held->vehicleType() << "->" << vehicleType;
    disconnect(_mavlinkProtocol, nullptr, held, nullptr);
    _vehiclesBeingReplaced.append(held);
    const int vehicleId = held->id();
    QMetaObject::invokeMethod(
        this,
        [this, replaced = QPointer<Vehicle>(held), weakLink, vehicleId, componentId, vehicleFirmwareType,
         vehicleType] {
            _vehiclesBeingReplaced.removeAll(replaced);
            if (replaced) {
                _deleteVehiclePhase1(replaced);
            }
            const SharedLinkInterfacePtr link = weakLink.lock();
            if (link && _acceptsHeartbeat(link.get(), vehicleId, componentId, vehicleType)) {
                _addVehicle(link.get(), vehicleId, componentId, vehicleFirmwareType, vehicleType);
            }
        },
        Qt::QueuedConnection);
}

bool MultiVehicleManager::_acceptsHeartbeat(LinkInterface* link, int vehicleId, int /*componentId*/, int vehicleType)
{
    if (_vehicles.count() > 0 && !_toolbox->corePlugin()->options()->multiVehicleEnabled()) {
        return false;
    }
    if (vehicleId == 0 || getVehicleById(vehicleId)) {
        return false;
    }
    if (isNoVehicle(vehicleType)) {
        return false;
    }
    // A vehicle on a link that is already going would never hear of its
    // link's end and would stay for good.
    if (!link->isConnected() || !_toolbox->linkManager()->sharedLinkInterfacePointerForLink(link, true)) {
        qCDebug(MultiVehicleManagerLog) << "Ignoring heartbeat of vehicle" << vehicleId << "on a closing link";
        return false;
    }
    if (_vehicles.count() >= maxVehicles && !_freeSlotOfLostVehicle()) {
        if (!_refusedVehicleIds.contains(vehicleId)) {
            _refusedVehicleIds.insert(vehicleId);
            qCWarning(MultiVehicleManagerLog)
                << "Ignoring vehicle" << vehicleId << "on link" << VehicleLinkManager::linkName(link) << ": already"
                << maxVehicles << "vehicles connected";
        }
        return false;
    }
    return true;
}

// A system that has stopped sending (a flood of made-up ids, a vehicle gone
// for good) keeps no slot from one that speaks: the first vehicle whose
// communication is lost is closed to make room.
bool MultiVehicleManager::_freeSlotOfLostVehicle()
{
    for (int i = 0; i < _vehicles.count(); ++i) {
        auto* vehicle = _vehicles.value<Vehicle>(i);
        if (vehicle->vehicleLinkManager()->communicationLost()) {
            qCDebug(MultiVehicleManagerLog) << "Closing vehicle" << vehicle->id()
                                            << "with communication lost to free its slot";
            vehicle->vehicleLinkManager()->closeVehicle();
            return true;
        }
    }
    return false;
}

// A single heartbeat makes a vehicle but not yet a connection worth telling
// the user of: a flood of made-up ids would otherwise be announced id by id.
// The vehicle is announced when its autopilot is heard a second time.
void MultiVehicleManager::_announceWhenHeardAgain(Vehicle* vehicle)
{
    auto heartbeats = std::make_shared<int>(0);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(vehicle, &Vehicle::mavlinkMessageReceived, this,
                          [this, vehicle, heartbeats, connection](const mavlink_message_t& message) {
                              if (message.msgid != MAVLINK_MSG_ID_HEARTBEAT ||
                                  message.compid != vehicle->defaultComponentId() || ++*heartbeats < 2) {
                                  return;
                              }
                              disconnect(*connection);
                              _app->showAppMessage(tr("Connected to Vehicle %1").arg(vehicle->id()));
                          });
}

void MultiVehicleManager::_addVehicle(LinkInterface* link, int vehicleId, int componentId, int vehicleFirmwareType,
                                      int vehicleType)
{
    qCDebug(MultiVehicleManagerLog) << "Adding new vehicle link:vehicleId:componentId:vehicleFirmwareType:vehicleType "
                                    << VehicleLinkManager::linkName(link) << vehicleId << componentId
                                    << vehicleFirmwareType << vehicleType;

    if (vehicleId == _mavlinkProtocol->gcsSystemId()) {
        _app->showAppMessage(
            tr("Warning: A vehicle is using the same system id as %1: %2").arg(_app->applicationName()).arg(vehicleId));
    }

    auto* vehicle = new Vehicle(link, vehicleId, componentId, vehicleFirmwareType, vehicleType, _firmwarePluginManager,
                                _joystickManager);
    connect(vehicle, &Vehicle::requestProtocolVersion, this, &MultiVehicleManager::_requestProtocolVersion);
    connect(vehicle->vehicleLinkManager(), &VehicleLinkManager::allLinksRemoved, this,
            &MultiVehicleManager::_deleteVehiclePhase1);
    connect(vehicle->parameterManager(), &ParameterManager::parametersReadyChanged, this,
            &MultiVehicleManager::_vehicleParametersReadyChanged);

    _vehicles.append(vehicle);
    _sendGCSHeartbeat();
    _toolbox->settingsManager()->appSettings()->defaultFirmwareType()->setRawValue(vehicleFirmwareType);
    emit vehicleAdded(vehicle);

    if (_vehicles.count() == 1) {
        setActiveVehicle(vehicle);
    } else {
        _announceWhenHeardAgain(vehicle);
    }
}

void MultiVehicleManager::_deleteVehiclePhase1(Vehicle* vehicle)
{
    qCDebug(MultiVehicleManagerLog) << "_deleteVehiclePhase1" << vehicle;
    // Closing a vehicle twice must not delete it twice.
    if (_vehiclesBeingDeleted.contains(vehicle)) {
        return;
    }

    // From now on the vehicle takes no more traffic: a message of its
    // system would bind a link to a vehicle about to go.
    disconnect(_mavlinkProtocol, nullptr, vehicle, nullptr);

    _vehiclesBeingDeleted.append(vehicle);
    if (!_vehicles.removeOne(vehicle)) {
        qWarning() << "Vehicle not found in map!";
    }
    // The vehicle is on its way out: nothing may queue commands to it through its UAS object.
    if (UAS* uas = vehicle->uas()) {
        uas->clearVehicle();
    }

    // Another vehicle's removal leaves the active one alone.
    if (vehicle == _activeVehicle) {
        _setActiveVehicleAvailable(false);
        _setParameterReadyVehicleAvailable(false);
    }
    emit vehicleRemoved(vehicle);

    if (TavCameraManager* cameraManager = vehicle->_cameraManager) {
        vehicle->_cameraManager = nullptr;
        delete cameraManager;
        emit vehicle->cameraManagerChanged();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    QTimer::singleShot(phaseDelayMs, this, &MultiVehicleManager::_deleteVehiclePhase2);
}

void MultiVehicleManager::_deleteVehiclePhase2()
{
    if (_vehiclesBeingDeleted.isEmpty()) {
        return;
    }
    Vehicle* vehicle = _vehiclesBeingDeleted.takeFirst();
    qCDebug(MultiVehicleManagerLog) << "_deleteVehiclePhase2" << vehicle;

    if (vehicle == _activeVehicle) {
        _makeActive(_vehicles.value<Vehicle>(0));
    }
    if (vehicle == _locationVehicle) {
        _followCoordinateOf(nullptr);
    }
    delete vehicle;
}

void MultiVehicleManager::setActiveVehicle(Vehicle* vehicle)
{
    qCDebug(MultiVehicleManagerLog) << "setActiveVehicle" << vehicle;
    if (vehicle == _activeVehicle) {
        return;
    }
    if (_activeVehicle) {
        _setActiveVehicleAvailable(false);
        _setParameterReadyVehicleAvailable(false);
    }
    _vehicleBeingSetActive = vehicle;
    _setActiveTimer.start();
}

void MultiVehicleManager::_setActiveVehiclePhase2()
{
    qCDebug(MultiVehicleManagerLog) << "_setActiveVehiclePhase2 _vehicleBeingSetActive" << _vehicleBeingSetActive;
    Vehicle* vehicle = _vehicleBeingSetActive;
    // A target removed meanwhile is no choice: the first remaining vehicle is.
    if (vehicle && !_vehicles.contains(vehicle)) {
        vehicle = _vehicles.value<Vehicle>(0);
    }
    _makeActive(vehicle);
}

// The last known location follows the active vehicle, whichever way it became active.
void MultiVehicleManager::_makeActive(Vehicle* vehicle)
{
    _followCoordinateOf(vehicle);
    _activeVehicle = vehicle;
    emit activeVehicleChanged(vehicle);
    if (!vehicle) {
        return;
    }
    _setActiveVehicleAvailable(true);
    if (vehicle->parameterManager()->parametersReady()) {
        _setParameterReadyVehicleAvailable(true);
    }
}

void MultiVehicleManager::_followCoordinateOf(Vehicle* vehicle)
{
    if (_locationVehicle) {
        disconnect(_locationVehicle, &Vehicle::coordinateChanged, this, &MultiVehicleManager::_coordinateChanged);
    }
    _locationVehicle = vehicle;
    if (vehicle) {
        connect(vehicle, &Vehicle::coordinateChanged, this, &MultiVehicleManager::_coordinateChanged);
    }
}

void MultiVehicleManager::_setActiveVehicleAvailable(bool available)
{
    _activeVehicleAvailable = available;
    emit activeVehicleAvailableChanged(available);
}

void MultiVehicleManager::_setParameterReadyVehicleAvailable(bool available)
{
    _parameterReadyVehicleAvailable = available;
    emit parameterReadyVehicleAvailableChanged(available);
}

void MultiVehicleManager::_coordinateChanged(const QGeoCoordinate& coordinate)
{
    _lastKnownLocation = coordinate;
    emit lastKnownLocationChanged();
}

void MultiVehicleManager::_vehicleParametersReadyChanged(bool parametersReady)
{
    auto* parameterManager = qobject_cast<ParameterManager*>(sender());
    if (!parameterManager) {
        qWarning() << "Dynamic cast failed!";
        return;
    }
    if (parameterManager->vehicle() != _activeVehicle) {
        return;
    }
    _setParameterReadyVehicleAvailable(parametersReady);
}

void MultiVehicleManager::_requestProtocolVersion(unsigned version)
{
    if (_vehicles.count() == 0) {
        _mavlinkProtocol->setVersion(version);
        return;
    }
    unsigned highestVersion = 0;
    for (int i = 0; i < _vehicles.count(); ++i) {
        highestVersion = qMax(highestVersion, _vehicles.value<Vehicle>(i)->maxProtoVersion());
    }
    if (highestVersion != _mavlinkProtocol->currentVersion()) {
        _mavlinkProtocol->setVersion(highestVersion);
    }
}

Vehicle* MultiVehicleManager::getVehicleById(int vehicleId)
{
    for (int i = 0; i < _vehicles.count(); ++i) {
        Vehicle* vehicle = _vehicles.value<Vehicle>(i);
        if (vehicle->id() == vehicleId) {
            return vehicle;
        }
    }
    return nullptr;
}

void MultiVehicleManager::setGcsHeartbeatEnabled(bool gcsHeartbeatEnabled)
{
    if (gcsHeartbeatEnabled == _gcsHeartbeatEnabled) {
        return;
    }
    _gcsHeartbeatEnabled = gcsHeartbeatEnabled;
    emit gcsHeartBeatEnabledChanged(gcsHeartbeatEnabled);
    QSettings().setValue(gcsHeartbeatEnabledKey, gcsHeartbeatEnabled);
    if (gcsHeartbeatEnabled) {
        _gcsHeartbeatTimer.start();
    } else {
        _gcsHeartbeatTimer.stop();
    }
}

// Packed per link on its own channel and written through the link's queued
// write signal; it is no message of any vehicle.
void MultiVehicleManager::_sendGCSHeartbeat()
{
    const QList<SharedLinkInterfacePtr> links = _toolbox->linkManager()->links();
    for (const SharedLinkInterfacePtr& link : links) {
        if (!link->linkConfiguration() || VehicleLinkManager::isHighLatency(link.get())) {
            continue;
        }
        const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
        link->writeMavlinkMessageThreadSafe([gcsSystemId](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_heartbeat_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                            MAV_TYPE_GCS, MAV_AUTOPILOT_INVALID, gcsBaseMode, 0, MAV_STATE_ACTIVE);
            return true;
        });
    }
}

void MultiVehicleManager::saveSetting(const QString& key, const QString& value)
{
    QSettings().setValue(key, value);
}

QString MultiVehicleManager::loadSetting(const QString& key, const QString& defaultValue)
{
    return QSettings().value(key, defaultValue).toString();
}
