/*
 * Sorts incoming MAVLink messages into systems and keeps the charts drawn from their fields. Each
 * received message updates its existing entry or adds a new one, creating the system if this is
 * the first word from it. Vehicle signals also add, empty and remove systems, so a system can
 * appear through either path. A one-second timer has every message refresh its rate. Systems,
 * their names and the active system must change together, with signals sent once the lists are
 * consistent.
 */
#include "MAVLinkInspectorController.h"

#include "MAVLinkChartController.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavMAVLinkMessage.h"
#include "Tav.h"
#include "TavMAVLinkSystem.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QQmlEngine>

#include <iterator>

namespace {

// Each position matches the label at the same position in _timeScales, so the two must be changed
// together.
constexpr int timeScalesMs[] = {5000, 10000, 30000, 60000};
// Positions match the labels in _rangeList. The leading 0 stands for Auto and is not a real range.
constexpr double valueRanges[] = {0, 10000, 1000, 100, 10, 1, 0.1, 0.01, 0.001, 0.0001};

} // namespace

MAVLinkInspectorController::MAVLinkInspectorController(QObject* parent)
    : MAVLinkInspectorController(tavApp()->toolbox()->multiVehicleManager(), tavApp()->toolbox()->mavlinkProtocol(),
                                 [] { return tavApp()->msecsSinceBoot(); }, parent)
{
}

MAVLinkInspectorController::MAVLinkInspectorController(MultiVehicleManager* vehicles, MAVLinkProtocol* protocol,
                                                       Clock clock, QObject* parent)
    : QObject(parent)
    , _systems(this)
    , _clock(std::move(clock))
    , _charts(this)
{
    _timeScales = QStringList{tr("5 Sec"), tr("10 Sec"), tr("30 Sec"), tr("60 Sec")};
    _rangeList = QStringList{tr("Auto"), tr("10,000"), tr("1,000"), tr("100"),    tr("10"),
                             tr("1"),    tr("0.1"),    tr("0.01"),  tr("0.001"), tr("0.0001")};
    emit timeScalesChanged();
    emit rangeListChanged();

    connect(vehicles, &MultiVehicleManager::vehicleAdded, this, &MAVLinkInspectorController::_vehicleAdded);
    connect(vehicles, &MultiVehicleManager::vehicleRemoved, this, &MAVLinkInspectorController::_vehicleRemoved);
    connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this,
            &MAVLinkInspectorController::_setActiveVehicle);
    connect(protocol, &MAVLinkProtocol::messageReceived, this, &MAVLinkInspectorController::_receiveMessage);
    connect(&_refreshTimer, &QTimer::timeout, this, &MAVLinkInspectorController::_refreshFrequency);
    _refreshTimer.start(_refreshIntervalMs);
}

MAVLinkInspectorController::~MAVLinkInspectorController()
{
    // Charts let go of their fields as they go, so they go before the messages.
    const QList<QObject*> charts = _charts.replaceList({});
    // The model has been emptied by now, so it holds no chart that is being deleted.
    qDeleteAll(charts);
}

TavMAVLinkSystem* MAVLinkInspectorController::_findSystem(int systemId) const
{
    for (int i = 0; i < _systems.count(); ++i) {
        auto* system = _systems.value<TavMAVLinkSystem>(i);
        if (system->id() == systemId) {
            return system;
        }
    }
    return nullptr;
}

TavMAVLinkSystem* MAVLinkInspectorController::_addSystem(quint8 systemId)
{
    auto* system = new TavMAVLinkSystem(this, systemId);
    _systems.append(system);
    // Names are added in step with _systems, so both lists share one index. No signal is sent
    // here; the callers emit systemsChanged.
    _systemNames.append(tr("System %1").arg(systemId));
    return system;
}

void MAVLinkInspectorController::_receiveMessage(LinkInterface* /*link*/, mavlink_message_t message)
{
    TavMAVLinkSystem* system = _findSystem(message.sysid);
    if (system) {
        // Entries are told apart by message id and component together, so the same message from
        // two components gets two entries.
        if (TavMAVLinkMessage* known = system->findMessage(message.msgid, message.compid)) {
            known->update(message);
            return;
        }
    } else {
        system = _addSystem(message.sysid);
        emit systemsChanged();
        // The first system heard becomes active only when none is, so traffic from a new one never
        // takes over the pilot's choice.
        if (!_activeSystem) {
            _activeSystem = system;
            emit activeSystemChanged();
        }
    }
    // Owned by its system, so that it goes when its vehicle goes.
    system->append(new TavMAVLinkMessage(system, message));
}

void MAVLinkInspectorController::_vehicleAdded(Vehicle* vehicle)
{
    if (TavMAVLinkSystem* system = _findSystem(vehicle->id())) {
        // The system object and its name stay, so pointers to the system remain valid. Only what
        // was received before is dropped, including messages that arrived ahead of this signal.
        system->deleteMessages();
    } else {
        const auto systemId = Tav::checkedIntegral<quint8>(vehicle->id());
        // Without a usable 8-bit id nothing is added and no signal is sent.
        if (!systemId) {
            return;
        }
        _addSystem(*systemId);
    }
    emit systemsChanged();
}

void MAVLinkInspectorController::_vehicleRemoved(Vehicle* vehicle)
{
    TavMAVLinkSystem* system = _findSystem(vehicle->id());
    if (!system) {
        return;
    }
    // The system leaves the lists and stops being active before it is handed over for deletion, so
    // code answering the signals no longer finds it here.
    _systems.removeOne(system);
    _systemNames.removeOne(tr("System %1").arg(vehicle->id()));
    if (_activeSystem == system) {
        _activeSystem = nullptr;
        emit activeSystemChanged();
    }
    // Deletion waits for the event loop, so whoever still holds the system during these signals
    // does not touch freed memory.
    system->deleteLater();
    emit systemsChanged();
}

void MAVLinkInspectorController::_setActiveVehicle(Vehicle* vehicle)
{
    // Null when there is no vehicle or when its system is not listed. The signal goes out even if
    // the system is unchanged.
    _activeSystem = vehicle ? _findSystem(vehicle->id()) : nullptr;
    emit activeSystemChanged();
}

void MAVLinkInspectorController::setActiveSystem(int systemId)
{
    // An id that is not listed gives null, which clears the active system.
    TavMAVLinkSystem* system = _findSystem(systemId);
    if (system == _activeSystem) {
        return;
    }
    _activeSystem = system;
    emit activeSystemChanged();
}

void MAVLinkInspectorController::_refreshFrequency()
{
    // Covers inactive systems too, so their rates are already current when one is selected.
    for (int i = 0; i < _systems.count(); ++i) {
        QmlObjectListModel* messages = _systems.value<TavMAVLinkSystem>(i)->messages();
        for (int j = 0; j < messages->count(); ++j) {
            messages->value<TavMAVLinkMessage>(j)->updateFrequency();
        }
    }
}

std::optional<int> MAVLinkInspectorController::timeScaleMs(quint32 index)
{
    // The index is unsigned, so one test covers both ends. With four scales, 3 gives 60000 and 4
    // gives nothing.
    if (index >= std::size(timeScalesMs)) {
        return std::nullopt;
    }
    return timeScalesMs[index];
}

std::optional<double> MAVLinkInspectorController::valueRange(quint32 index)
{
    // Index 4 gives 10; index 10 is the first one past the list.
    if (index >= std::size(valueRanges)) {
        return std::nullopt;
    }
    return valueRanges[index];
}

MAVLinkChartController* MAVLinkInspectorController::createChart()
{
    // The number is the count before this chart is appended, so the first chart gets 0.
    auto* chart = new MAVLinkChartController(this, _charts.count(), _clock);
    // The chart is returned to QML but stays in _charts until deleteChart, so the engine must not
    // garbage-collect it.
    QQmlEngine::setObjectOwnership(chart, QQmlEngine::CppOwnership);
    _charts.append(chart);
    emit chartsChanged();
    return chart;
}

void MAVLinkInspectorController::deleteChart(MAVLinkChartController* chart)
{
    if (!chart) {
        return;
    }
    _charts.removeOne(chart);
    // Deferred so that the QML code making this call can finish with the chart. Its destructor
    // then detaches the fields.
    chart->deleteLater();
    emit chartsChanged();
}
