#include "CommTestHelpers.h"
#include "LogRecorder.h"
#include "QmlObjectListModel.h"
#include "SimpleMissionItem.h"
#include "SimulatedArduPilotParameters.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"
#include "TavSerialPortInfo.h"
#include "TavTestApplication.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"
#include "WindowStory.h"

#include <QGeoCoordinate>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUdpSocket>
#include <QVector>

namespace {

constexpr double homeLatitude = 31.55788;
constexpr double homeLongitude = 119.46315;
constexpr double degreesToE7 = 1.0e7;
constexpr double copterHold = 12;
constexpr double copterSpeed = 5;
const QString holdNotKept = QStringLiteral("当前飞控不保存航点停留时间，到达航点后不停留。");
const QString uploadText = QStringLiteral("将本地航线上传至飞控，替换机载任务。请核对坐标、高度和航点顺序。");
// Map positions clear of the panels, for waypoints placed by a double-click.
const QPoint firstPlaced(620, 330);
const QPoint secondPlaced(920, 330);
const QPoint thirdPlaced(520, 495);

} // namespace

// The route planner of the booted application with vehicles of other
// classes, one after the other: an ArduCopter on a UDP link that goes
// silent, an ArduPlane of the same system id that comes up on that link,
// and an ArduCopter again. Each vehicle is one of its own
// class: its mode names and rules, never those of the one before; a route
// built for another class goes up only without what this one does not carry
// out; and without a vehicle the route is edited for the class last met.
class MainRootWindowVehicleClassTest : public WindowStory
{
    Q_OBJECT
    Q_CLASSINFO("testStory", "each function starts where the one before ended")

private slots:
    void initTestCase();
    void planeOnAnotherLinkLeavesTheCopterItsLink();
    void planeOnALostCoptersSystemIdIsANewVehicle();
    void uploadTakesOutWhatThePlaneDoesNotCarryOut();
    void offlineAfterCopterThenPlaneKeepsNoHold();
    void offlineAfterPlaneThenCopterKeepsTheHold();
    void cleanupTestCase();

private:
    // A new simulated vehicle on UDP, sending to the link's port once known.
    void _startOnUdp(MAV_AUTOPILOT autopilot, MAV_TYPE type);
    // A new simulated ArduCopter on its own TCP link, made active over the
    // route kept.
    void _connectCopterOverTcp();
    // The route emptied, read from the vehicle connected and changed: the
    // plan follows that vehicle's firmware and class from then on.
    void _readIntoAnEmptiedRouteAndChange(const QPoint& placed);
    // Answers the question a vehicle change asks of an edited route: kept.
    void _keepTheRoute();
    // 连接管理 → 暂时断开, the route kept.
    void _pauseKeepingTheRoute();
    // The copter's route: a hold and a speed of its own on the first waypoint.
    QList<mavlink_mission_item_int_t> _copterRoute() const;
    // The first waypoint chosen in the list, as the pilot does before editing it.
    void _chooseFirstWaypoint();
    // The chosen waypoint's hold field, its note and the task details' hold.
    QStringList _holdShown() const;

    QUdpSocket _probe;
    SharedLinkInterfacePtr _link;
    quint16 _linkPort = 0;
};

void MainRootWindowVehicleClassTest::initTestCase()
{
    // No USB adapter on the machine is probed while no vehicle is connected.
    TavSerialPortInfo::setPortLister([] { return QList<TavSerialPortInfo>(); });
    _bootWindow();
    _startOnUdp(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR);
    QVERIFY(_probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = CommTestHelpers::openUdpLink(QStringLiteral("数传电台"), {_simulated->port(), _probe.localPort()});
    QVERIFY(_link);
    _linkPort = CommTestHelpers::learnLinkPort(_link.get(), _probe);
    QVERIFY(_linkPort != 0);
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    _waitForVehiclePlan();
    if (QTest::currentTestFailed()) {
        return;
    }
    _simulated->missionHandler()->setItems(MAV_MISSION_TYPE_MISSION, _copterRoute());
    _readBack();
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(_text("flightModeText"), QStringLiteral("飞行模式 Stabilize"));
    // Edited: the route is the pilot's, which a vehicle change asks before replacing.
    QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, firstPlaced);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 4, TavTestWaits::arrivalMs);
}

void MainRootWindowVehicleClassTest::cleanupTestCase()
{
    TavSerialPortInfo::setPortLister({});
    _simulated.reset();
}

void MainRootWindowVehicleClassTest::_startOnUdp(MAV_AUTOPILOT autopilot, MAV_TYPE type)
{
    _placeVehicle(autopilot, type, homeLatitude, homeLongitude);
    _simulated->setParameters(SimulatedArduPilotParameters::setUp(type));
    QVERIFY(_simulated->setTelemetryRate(MAVLINK_MSG_ID_ATTITUDE, 1));
    QVERIFY2(_simulated->startUdp(), qPrintable(_simulated->errorString()));
    if (_linkPort != 0) {
        _simulated->addUdpPeer(QHostAddress(QHostAddress::LocalHost), _linkPort);
    }
}

void MainRootWindowVehicleClassTest::_connectCopterOverTcp()
{
    _placeVehicle(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR, homeLatitude, homeLongitude);
    _simulated->setParameters(SimulatedArduPilotParameters::setUp(MAV_TYPE_QUADROTOR));
    QVERIFY(_simulated->setTelemetryRate(MAVLINK_MSG_ID_ATTITUDE, 1));
    QVERIFY2(_simulated->startTcpServer(), qPrintable(_simulated->errorString()));
    QVERIFY(TavTestApplication::connectOverTcp(QStringLiteral("ArduCopter"), _simulated->port()));
    _keepTheRoute();
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    _waitForVehiclePlan();
}

void MainRootWindowVehicleClassTest::_readIntoAnEmptiedRouteAndChange(const QPoint& placed)
{
    _showPanel("waypoints");
    _click(_named(QStringLiteral("clearRouteButton")));
    _answerDialog(true);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 0, TavTestWaits::arrivalMs);
    _readBack();
    if (QTest::currentTestFailed()) {
        return;
    }
    const int read = _window->property("routePath").toList().count();
    QVERIFY(read > 0);
    QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, placed);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), read + 1, TavTestWaits::arrivalMs);
}

void MainRootWindowVehicleClassTest::_keepTheRoute()
{
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), connectedVehicleWaitMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("设备任务"));
    _answerDialog(false);
}

void MainRootWindowVehicleClassTest::_pauseKeepingTheRoute()
{
    QObject* connections = _window->findChild<QObject*>(QStringLiteral("connectionDialog"));
    QVERIFY(connections);
    QMetaObject::invokeMethod(_window, "openConnectionSettings");
    QTRY_VERIFY_WITH_TIMEOUT(connections->property("opened").toBool(), TavTestWaits::arrivalMs);
    _click(_named(QStringLiteral("pauseAutoConnectButton")));
    _keepTheRoute();
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("vehicle").value<QObject*>(), connectedVehicleWaitMs);
}

QList<mavlink_mission_item_int_t> MainRootWindowVehicleClassTest::_copterRoute() const
{
    // ArduPilot's home, item 0, stays as the vehicle has it.
    QList<mavlink_mission_item_int_t> items{_simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION).value(0)};
    for (int i = 1; i <= 3; ++i) {
        mavlink_mission_item_int_t waypoint{};
        waypoint.command = MAV_CMD_NAV_WAYPOINT;
        waypoint.frame = MAV_FRAME_GLOBAL_RELATIVE_ALT;
        waypoint.x = qRound((homeLatitude + 0.001 * i) * degreesToE7);
        waypoint.y = qRound(homeLongitude * degreesToE7);
        waypoint.z = 30;
        waypoint.param1 = i == 1 ? float(copterHold) : 0;
        waypoint.autocontinue = 1;
        items.append(waypoint);
        if (i != 1) {
            continue;
        }
        mavlink_mission_item_int_t speed{};
        speed.command = MAV_CMD_DO_CHANGE_SPEED;
        speed.frame = MAV_FRAME_MISSION;
        speed.param1 = SPEED_TYPE_GROUNDSPEED;
        speed.param2 = float(copterSpeed);
        // The throttle unchanged.
        speed.param3 = -1;
        speed.autocontinue = 1;
        items.append(speed);
    }
    for (int seq = 0; seq < items.size(); ++seq) {
        items[seq].seq = uint16_t(seq);
        items[seq].mission_type = MAV_MISSION_TYPE_MISSION;
    }
    return items;
}

void MainRootWindowVehicleClassTest::_chooseFirstWaypoint()
{
    _showPanel("waypoints");
    _chooseCard(1);
}

QStringList MainRootWindowVehicleClassTest::_holdShown() const
{
    const QQuickItem* field = _field("holdField");
    const QQuickItem* note = _named(QStringLiteral("holdNotKeptNote"));
    QQuickItem* panel = _named(QStringLiteral("taskDetails"));
    const QQuickItem* detail = panel ? _find(
                                           [](QQuickItem* item) {
                                               const QList<QQuickItem*> children = item->childItems();
                                               return children.size() == 2 &&
                                                      children[0]->property("text").toString() ==
                                                          QStringLiteral("停留时间");
                                           },
                                           panel)
                                     : nullptr;
    return {field ? field->property("text").toString() + (field->isEnabled() ? QString() : QStringLiteral(" (disabled)"))
                  : QStringLiteral("(no field)"),
            note && note->isVisible() ? note->property("text").toString() : QStringLiteral("no note"),
            detail ? detail->childItems()[1]->property("text").toString() : QStringLiteral("(no detail)")};
}

// An ArduPlane with the copter's system id comes up on a link of its own (two
// vehicles left on the default id): the copter stays the vehicle, on its own
// link, still heard, and the pilot is told once what became of the plane.
void MainRootWindowVehicleClassTest::planeOnAnotherLinkLeavesTheCopterItsLink()
{
    QPointer<Vehicle> copter = _window->property("vehicle").value<Vehicle*>();
    QVERIFY(copter);
    SimulatedVehicle plane;
    plane.setAutopilot(MAV_AUTOPILOT_ARDUPILOTMEGA);
    plane.setVehicleType(MAV_TYPE_FIXED_WING);
    plane.setIds(1, MAV_COMP_ID_AUTOPILOT1);
    QVERIFY2(plane.startUdp(), qPrintable(plane.errorString()));
    QUdpSocket planeProbe;
    QVERIFY(planeProbe.bind(QHostAddress(QHostAddress::LocalHost), 0));
    SharedLinkInterfacePtr planeLink =
        CommTestHelpers::openUdpLink(QStringLiteral("另一数传"), {plane.port(), planeProbe.localPort()});
    QVERIFY(planeLink);
    const quint16 planeLinkPort = CommTestHelpers::learnLinkPort(planeLink.get(), planeProbe);
    QVERIFY(planeLinkPort != 0);
    TavTestApplication::ShownMessages shown;
    plane.addUdpPeer(QHostAddress(QHostAddress::LocalHost), planeLinkPort);

    const QString told = QStringLiteral("链路“另一数传”上有另一台飞行器也使用系统 ID 1。规划器忽略该链路上此 ID 的消息，"
                                        "飞行器 1 仍通过原链路连接；如需改用另一台，请先断开飞行器 1。");
    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(told), connectedVehicleWaitMs);
    // Heard on through several of the plane's heartbeats.
    const quint32 heard = copter->messagesReceived();
    QTRY_VERIFY_WITH_TIMEOUT(copter->messagesReceived() > heard + 10, connectedVehicleWaitMs);
    QVERIFY(copter);
    QCOMPARE(_window->property("vehicle").value<Vehicle*>(), copter.data());
    QVERIFY(_window->property("connected").toBool());
    QVERIFY(_link->isConnected());
    QCOMPARE(copter->vehicleLinkManager()->linkNames(), QStringList{QStringLiteral("数传电台")});
    QVERIFY(!copter->vehicleLinkManager()->communicationLost());
    QCOMPARE(_text("flightModeText"), QStringLiteral("飞行模式 Stabilize"));
    QCOMPARE(shown.texts().count(told), 1);
    _answerDialog(true);

    planeLink->disconnect();
}

// The copter's link goes silent; an ArduPlane with its system id comes up on
// the same link. The plane is a vehicle of its own: its mode in the header,
// its hold rule in the editor, no speed it does not fly on a new waypoint,
// and the route the pilot edited kept.
void MainRootWindowVehicleClassTest::planeOnALostCoptersSystemIdIsANewVehicle()
{
    QPointer<Vehicle> copter = _window->property("vehicle").value<Vehicle*>();
    QVERIFY(copter);
    // The connection dialog open through the swap binds nothing to what went.
    QObject* connections = _window->findChild<QObject*>(QStringLiteral("connectionDialog"));
    QVERIFY(connections);
    QMetaObject::invokeMethod(_window, "openConnectionSettings");
    QTRY_VERIFY_WITH_TIMEOUT(connections->property("opened").toBool(), TavTestWaits::arrivalMs);
    const LogRecorder log;
    copter->vehicleLinkManager()->setCommLostCheckIntervalMs(100);
    copter->vehicleLinkManager()->setCommLostTimeoutMs(1000);
    _simulated.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("connected").toBool(), connectedVehicleWaitMs);

    _startOnUdp(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING);
    _keepTheRoute();
    QTRY_VERIFY_WITH_TIMEOUT(!copter, connectedVehicleWaitMs);
    QCOMPARE(log.linesWith(QStringLiteral("ConnectionDialog.qml")), QStringList());
    QMetaObject::invokeMethod(connections, "close");
    QTRY_VERIFY_WITH_TIMEOUT(!connections->property("visible").toBool(), TavTestWaits::arrivalMs);
    auto* plane = _window->property("vehicle").value<Vehicle*>();
    QVERIFY(plane);
    QCOMPARE(plane->vehicleType(), int(MAV_TYPE_FIXED_WING));
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    QVERIFY(_link->isConnected());
    QVERIFY(plane->vehicleLinkManager()->linkNames().contains(QStringLiteral("数传电台")));
    _waitForVehiclePlan();
    if (QTest::currentTestFailed()) {
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_text("flightModeText"), QStringLiteral("飞行模式 Manual"), TavTestWaits::arrivalMs);
    QCOMPARE(_window->property("routePath").toList().count(), 4);

    _chooseFirstWaypoint();
    if (QTest::currentTestFailed()) {
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_holdShown(), (QStringList{QStringLiteral(" (disabled)"), holdNotKept,
                                                         QStringLiteral("—")}),
                              TavTestWaits::arrivalMs);
    // A new waypoint takes no speed the plane does not fly.
    QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, secondPlaced);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 5, TavTestWaits::arrivalMs);
    auto* placed = _items()->value<SimpleMissionItem>(_items()->count() - 1);
    QVERIFY(placed);
    QVERIFY(std::isnan(placed->specifiedFlightSpeed()));
}

// The copter's hold and speeds (its own on the first waypoint, the
// planner's on the one placed for the copter) are named before the upload,
// taken out of the route on "确定" as one edit, and the plane gets none of
// them; the undo brings them back.
void MainRootWindowVehicleClassTest::uploadTakesOutWhatThePlaneDoesNotCarryOut()
{
    _showPanel("waypoints");
    QVERIFY(_window->setProperty("statusText", QString()));
    _clickText(QStringLiteral("上传航点"));
    QTRY_VERIFY2_WITH_TIMEOUT(_dialog()->property("opened").toBool(), qPrintable(_status()), TavTestWaits::arrivalMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("上传航点"));
    QCOMPARE(_dialog()->property("text").toString(),
             uploadText + QStringLiteral("\n\n当前飞控不执行以下设置，确定后将从航线中去除再上传：\n") +
                 QStringLiteral("航点 1：停留 12 s，速度 5.0 m/s\n航点 4：速度 5.0 m/s"));
    const int undoSteps = _window->property("undoHistory").toList().count();
    _answerDialog(true);
    _waitForTransferEnd();
    if (QTest::currentTestFailed()) {
        return;
    }

    QList<double> holds;
    QList<int> commands;
    const QList<mavlink_mission_item_int_t> held = _simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION);
    for (int i = 1; i < held.size(); ++i) {
        commands.append(held[i].command);
        holds.append(held[i].param1);
    }
    QCOMPARE(commands, QVector<int>(5, MAV_CMD_NAV_WAYPOINT).toList());
    QCOMPARE(holds, QVector<double>(5, 0.0).toList());
    QCOMPARE(_window->property("undoHistory").toList().count(), undoSteps + 1);

    _click(_named(QStringLiteral("undoButton")));
    auto* first = _items()->value<SimpleMissionItem>(1);
    QTRY_COMPARE_WITH_TIMEOUT(first->missionItem().param1(), copterHold, TavTestWaits::arrivalMs);
    QCOMPARE(first->specifiedFlightSpeed(), copterSpeed);
}

// After the copter, the plane's own route, read into an emptied planner and
// changed, is edited without a vehicle for the plane: no hold.
void MainRootWindowVehicleClassTest::offlineAfterCopterThenPlaneKeepsNoHold()
{
    // Clear of the waypoints the plane holds, two of them placed on the map.
    _readIntoAnEmptiedRouteAndChange(thirdPlaced);
    if (QTest::currentTestFailed()) {
        return;
    }
    _pauseKeepingTheRoute();
    if (QTest::currentTestFailed()) {
        return;
    }
    _chooseFirstWaypoint();
    if (QTest::currentTestFailed()) {
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_holdShown(), (QStringList{QStringLiteral(" (disabled)"), holdNotKept,
                                                         QStringLiteral("—")}),
                              TavTestWaits::arrivalMs);
}

// After the plane, an ArduCopter's route, read into an emptied planner and
// changed, is edited without a vehicle for the copter: its hold kept.
void MainRootWindowVehicleClassTest::offlineAfterPlaneThenCopterKeepsTheHold()
{
    _connectCopterOverTcp();
    if (QTest::currentTestFailed()) {
        return;
    }
    _simulated->missionHandler()->setItems(MAV_MISSION_TYPE_MISSION, _copterRoute());
    _readIntoAnEmptiedRouteAndChange(firstPlaced);
    if (QTest::currentTestFailed()) {
        return;
    }
    _pauseKeepingTheRoute();
    if (QTest::currentTestFailed()) {
        return;
    }
    _chooseFirstWaypoint();
    if (QTest::currentTestFailed()) {
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_holdShown(), (QStringList{QStringLiteral("12"), QStringLiteral("no note"),
                                                         QStringLiteral("12s")}),
                              TavTestWaits::arrivalMs);
}

TAV_REGISTER_APP_TEST(MainRootWindowVehicleClassTest)
#include "MainRootWindowVehicleClassTest.moc"
