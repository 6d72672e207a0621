#include "TavApplication.h"
#include "MissionController.h"
#include "MissionManager.h"
#include "QmlObjectListModel.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"
#include "TavTestWaits.h"
#include "TavTestApplication.h"
#include "Vehicle.h"
#include "VisualMissionItem.h"

#include <QGeoCoordinate>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>

#include <memory>

namespace {

constexpr int px4WaitMs = TavTestWaits::arrivalMs;
constexpr double px4HomeLatitude = 31.55788;
constexpr double px4HomeLongitude = 119.46315;
const QString px4TransferEnded = QStringLiteral("任务同步流程结束，请核对航点与飞控反馈。");

QVariantMap px4Point(double northDegrees, double eastDegrees)
{
    return {{QStringLiteral("latitude"), px4HomeLatitude + northDegrees},
            {QStringLiteral("longitude"), px4HomeLongitude + eastDegrees}};
}

} // namespace

// The route planner of the booted application with a PX4 quadrotor, which
// keeps no home in its mission: the jump dialog's waypoint goes to the
// vehicle as the item PX4 numbers it, one below the route's own number.
class MainRootWindowPX4VehicleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void jumpGoesToTheItemPX4NumbersTheWaypoint_data();
    void jumpGoesToTheItemPX4NumbersTheWaypoint();
    void jumpRefusedAfterAnotherWriterReplacedTheMission();
    void cleanupTestCase();

private:
    QObject* _dialog() const { return _window->findChild<QObject*>(QStringLiteral("messageDialog")); }
    QQuickItem* _named(const QString& objectName) const;
    QString _status() const { return _window->property("statusText").toString(); }
    bool _syncing() const { return _window->property("masterSyncInProgress").toBool(); }
    // Asks for the route's upload or read and confirms it, to its end.
    void _transfer(bool upload);

    QQuickWindow* _window = nullptr;
    std::unique_ptr<SimulatedVehicle> _simulated;
};

void MainRootWindowPX4VehicleTest::initTestCase()
{
    _simulated = std::make_unique<SimulatedVehicle>();
    _simulated->setAutopilot(MAV_AUTOPILOT_PX4);
    _simulated->setVehicleType(MAV_TYPE_QUADROTOR);
    _simulated->setIds(1, MAV_COMP_ID_AUTOPILOT1);
    SimulatedVehicleState state;
    state.latitude = px4HomeLatitude;
    state.longitude = px4HomeLongitude;
    state.homeLatitude = px4HomeLatitude;
    state.homeLongitude = px4HomeLongitude;
    _simulated->setState(state);
    QVERIFY2(_simulated->startTcpServer(), qPrintable(_simulated->errorString()));
    TavTestApplication::waitOutABusyMachine(this);

    QVERIFY(tavApp()->_initNormalBoot());
    _window = tavApp()->mainWindow();
    QVERIFY(_window);
    QVERIFY(TavTestApplication::holdStatusNotices());
    QVERIFY(TavTestApplication::connectOverTcp(QStringLiteral("PX4 vehicle"), _simulated->port()));
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), px4WaitMs);
    // The plan the vehicle held, none, has been read before the route is
    // planned: read later, it would take the route's place.
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("vehicle").value<Vehicle*>()->initialPlanRequestComplete(),
                             px4WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!_syncing(), px4WaitMs);

    // Three waypoints, each with the default speed, which goes up as an
    // item of its own after it.
    QMetaObject::invokeMethod(_window, "setPlannedHome", Q_ARG(QVariant, px4Point(0, 0)), Q_ARG(QVariant, QVariant()));
    const QVariantList points{px4Point(0.001, 0), px4Point(0.001, 0.001), px4Point(0, 0.001)};
    QMetaObject::invokeMethod(_window, "appendPoints", Q_ARG(QVariant, points), Q_ARG(QVariant, false));
    QCOMPARE(_window->property("routePath").toList().count(), 3);
}

void MainRootWindowPX4VehicleTest::cleanupTestCase()
{
    _simulated.reset();
}

QQuickItem* MainRootWindowPX4VehicleTest::_named(const QString& objectName) const
{
    return TavTestApplication::namedItem(objectName);
}

void MainRootWindowPX4VehicleTest::_transfer(bool upload)
{
    QMetaObject::invokeMethod(_window, "syncMission", Q_ARG(QVariant, upload));
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), px4WaitMs);
    QVERIFY(_window->setProperty("statusText", QString()));
    QMetaObject::invokeMethod(_dialog(), "accept");
    QTRY_VERIFY_WITH_TIMEOUT(!_syncing() && _status() == px4TransferEnded, px4WaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(!_dialog()->property("visible").toBool(),
                              qPrintable(_dialog()->property("text").toString()), px4WaitMs);
}

void MainRootWindowPX4VehicleTest::jumpGoesToTheItemPX4NumbersTheWaypoint_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("routeItem");
    QTest::addColumn<int>("vehicleItem");

    // In the route's numbering the planned home is item 0 and waypoint k,
    // each followed by its speed, is item 2k - 1; PX4 numbers every item
    // one lower. Each row asks the dialog after its own transfer.
    QTest::newRow("never sent") << "unsent" << "1"
                                << "本地航线与机载航线不一致（上传或读取后已修改，或尚未上传），请先上传或读取航点" << 0 << 0;
    QTest::newRow("uploaded, waypoint 1") << "uploaded" << "1" << "" << 1 << 0;
    QTest::newRow("uploaded, waypoint 3") << "uploaded" << "3" << "" << 5 << 4;
    QTest::newRow("read back, waypoint 2") << "read" << "2" << "" << 3 << 2;
}

void MainRootWindowPX4VehicleTest::jumpGoesToTheItemPX4NumbersTheWaypoint()
{
    QFETCH(QString, route);
    QFETCH(QString, input);
    QFETCH(QString, refusal);
    QFETCH(int, routeItem);
    QFETCH(int, vehicleItem);

    if (route == QLatin1String("unsent")) {
        // A waypoint more than the vehicle was ever sent.
        QMetaObject::invokeMethod(_window, "appendPoints", Q_ARG(QVariant, QVariantList{px4Point(-0.001, 0.001)}),
                                  Q_ARG(QVariant, false));
    } else {
        _transfer(true);
        if (route == QLatin1String("read")) {
            _transfer(false);
        }
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    _simulated->clearReceivedMessages();
    QVERIFY(_window->setProperty("statusText", QString()));
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, 4));
    QObject* jump = _window->findChild<QObject*>(QStringLiteral("jumpDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(jump->property("opened").toBool(), px4WaitMs);
    QVERIFY(_named(QStringLiteral("jumpSequenceField"))->setProperty("text", input));
    QMetaObject::invokeMethod(jump, "accept");
    if (!refusal.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(_status(), refusal, px4WaitMs);
        QVERIFY(!_dialog()->property("visible").toBool());
        QVERIFY(_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_dialog()->property("text").toString(),
                              QStringLiteral("将机载当前任务切换到航点 %1（任务项 %2），确认继续？").arg(input).arg(routeItem),
                              px4WaitMs);
    QMetaObject::invokeMethod(_dialog(), "accept");
    QTRY_VERIFY_WITH_TIMEOUT(!_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).isEmpty(),
                             px4WaitMs);
    QCOMPARE(int(mavlink_msg_mission_set_current_get_seq(
                 &_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).first())),
             vehicleItem);
    // That item of the vehicle's is the waypoint the map numbers so.
    const QList<mavlink_mission_item_int_t> held = _simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION);
    QVERIFY(vehicleItem < held.count());
    QCOMPARE(int(held[vehicleItem].command), int(MAV_CMD_NAV_WAYPOINT));
    const QGeoCoordinate waypoint = _window->property("mission")
                                        .value<MissionController*>()
                                        ->visualItems()
                                        ->value<VisualMissionItem>(input.toInt())
                                        ->coordinate();
    QVERIFY(QGeoCoordinate(held[vehicleItem].x / 1e7, held[vehicleItem].y / 1e7).distanceTo(waypoint) < 0.05);
    QTRY_VERIFY_WITH_TIMEOUT(!_dialog()->property("visible").toBool(), px4WaitMs);
}

// Another station or a companion computer writes the vehicle's mission
// after the route's upload: the vehicle's report of it refuses the jump.
void MainRootWindowPX4VehicleTest::jumpRefusedAfterAnotherWriterReplacedTheMission()
{
    _transfer(true);
    if (QTest::currentTestFailed()) {
        return;
    }
    SimulatedMissionHandler* missions = _simulated->missionHandler();
    const QList<mavlink_mission_item_int_t> uploaded = missions->items(MAV_MISSION_TYPE_MISSION);
    missions->setItems(MAV_MISSION_TYPE_MISSION, uploaded.mid(0, uploaded.count() - 1));
    // The upload left no current item; the report of item 0 has come when
    // the station shows it.
    missions->setCurrentItem(0);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("vehicle").value<Vehicle*>()->missionManager()->currentIndex(), 0,
                              px4WaitMs);

    _simulated->clearReceivedMessages();
    QVERIFY(_window->setProperty("statusText", QString()));
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, 4));
    QObject* jump = _window->findChild<QObject*>(QStringLiteral("jumpDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(jump->property("opened").toBool(), px4WaitMs);
    QVERIFY(_named(QStringLiteral("jumpSequenceField"))->setProperty("text", QStringLiteral("1")));
    QMetaObject::invokeMethod(jump, "accept");
    QTRY_COMPARE_WITH_TIMEOUT(
        _status(), QStringLiteral("本地航线与机载航线不一致（上传或读取后已修改，或尚未上传），请先上传或读取航点"),
        px4WaitMs);
    QVERIFY(!_dialog()->property("visible").toBool());
    QVERIFY(_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).isEmpty());
}

TAV_REGISTER_APP_TEST(MainRootWindowPX4VehicleTest)
#include "MainRootWindowPX4VehicleTest.moc"
