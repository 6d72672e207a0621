#pragma once

#include "MAVLinkLib.h"
#include "QmlObjectListModel.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class LinkInterface;
class MAVLinkChartController;
class MAVLinkProtocol;
class MultiVehicleManager;
class TavMAVLinkSystem;
class Vehicle;

// The MAVLink inspector: every message the ground station receives, by
// system, message id and component, with its rate and decoded fields.
class MAVLinkInspectorController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList systemNames READ systemNames NOTIFY systemsChanged)
    Q_PROPERTY(QmlObjectListModel* systems READ systems NOTIFY systemsChanged)
    Q_PROPERTY(TavMAVLinkSystem* activeSystem READ activeSystem NOTIFY activeSystemChanged)
    Q_PROPERTY(QmlObjectListModel* charts READ charts NOTIFY chartsChanged)
    Q_PROPERTY(QStringList timeScales READ timeScales NOTIFY timeScalesChanged)
    Q_PROPERTY(QStringList rangeList READ rangeList NOTIFY rangeListChanged)

public:
    using Clock = std::function<qint64()>;

    // Listens to the toolbox's vehicles and MAVLink traffic; charts run on
    // the program's elapsed time.
    explicit MAVLinkInspectorController(QObject* parent = nullptr);
    MAVLinkInspectorController(MultiVehicleManager* vehicles, MAVLinkProtocol* protocol, Clock clock,
                               QObject* parent = nullptr);
    ~MAVLinkInspectorController() override;

    QStringList systemNames() const { return _systemNames; }
    QmlObjectListModel* systems() { return &_systems; }
    TavMAVLinkSystem* activeSystem() const { return _activeSystem; }
    QmlObjectListModel* charts() { return &_charts; }
    QStringList timeScales() const { return _timeScales; }
    QStringList rangeList() const { return _rangeList; }

    Q_INVOKABLE void setActiveSystem(int systemId);
    Q_INVOKABLE MAVLinkChartController* createChart();
    Q_INVOKABLE void deleteChart(MAVLinkChartController* chart);

    // The chart time window of a time scale index; none past the list.
    static std::optional<int> timeScaleMs(quint32 index);
    // The chart value range of a range index, 0 for Auto; none past the list.
    static std::optional<double> valueRange(quint32 index);

signals:
    void systemsChanged();
    void activeSystemChanged();
    void chartsChanged();
    void timeScalesChanged();
    void rangeListChanged();

public slots:
    void _receiveMessage(LinkInterface* link, mavlink_message_t message);
    void _vehicleAdded(Vehicle* vehicle);
    void _vehicleRemoved(Vehicle* vehicle);
    void _setActiveVehicle(Vehicle* vehicle);
    void _refreshFrequency();

private:
    TavMAVLinkSystem* _findSystem(int systemId) const;
    TavMAVLinkSystem* _addSystem(quint8 systemId);

    static constexpr int _refreshIntervalMs = 1000;

    QStringList _systemNames;
    QmlObjectListModel _systems;
    TavMAVLinkSystem* _activeSystem = nullptr;
    Clock _clock;
    QmlObjectListModel _charts;
    QStringList _timeScales;
    QStringList _rangeList;
    QTimer _refreshTimer;
};
