#include "CommTestHelpers.h"
#include "Fact.h"
#include "LinkManager.h"
#include "LogRecorder.h"
#include "MissionController.h"
#include "MissionItem.h"
#include "ParameterManager.h"
#include "PlanMasterController.h"
#include "QmlObjectListModel.h"
#include "SimpleMissionItem.h"
#include "SimulatedArduPilotParameters.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"
#include "SpeedSection.h"
#include "TavSerialPortInfo.h"
#include "TavTestApplication.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"
#include "WindowStory.h"

#include <QGeoCoordinate>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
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
const QString copterRouteOnAPlane =
    QStringLiteral("\n\n此航线为多旋翼规划，当前飞控为固定翼；速度按当前飞控的空速上传，请核对航点与动作。");
// Within the simulated ArduPlane's airspeed limits (AIRSPEED_MIN, _MAX), and beyond them.
constexpr double planeSpeed = 15;
constexpr double planeSpeedTooHigh = 40;
const QString vehicleChangeQuestion = QStringLiteral("飞控已连接。是否读取飞控航线？当前本地编辑将被替换。");
// Map positions clear of the panels, for waypoints placed by a double-click.
const QPoint firstPlaced(620, 330);
const QPoint secondPlaced(920, 330);
const QPoint thirdPlaced(520, 495);

} // namespace

// What the stories of vehicles of other classes coming up on one UDP link
// share.
class VehicleClassStory : public WindowStory
{
    Q_OBJECT

protected:
    // Boots the window; a first ArduPilot vehicle of this type comes up on a
    // UDP link opened by hand, and its plan is read.
    void _connectOverUdp(MAV_TYPE type);
    // A new simulated vehicle on UDP, sending to the link's port once known.
    void _startOnUdp(MAV_AUTOPILOT autopilot, MAV_TYPE type);
    // Answers the question a vehicle change asks of an edited route: kept.
    void _keepTheRoute();
    // The window booted, an ArduCopter on the UDP link, its route read and
    // edited by the pilot: the route is the pilot's, which a vehicle change
    // asks before replacing.
    void _copterWithAnEditedRoute();
    // The copter's link goes silent; an ArduPlane with its system id comes
    // up on the same link, the route kept, and its plan is read.
    void _planeOnTheLostCoptersSystemId();
    // The copter's route: a hold and a speed of its own on the first waypoint.
    QList<mavlink_mission_item_int_t> _copterRoute() const;
    // The first waypoint chosen in the list, as the pilot does before editing it.
    void _chooseFirstWaypoint();
    // 上传航点 on the waypoint page, to its question.
    void _askToUpload();
    // The chosen waypoint's hold field, its note and the task details' hold.
    QStringList _holdShown() const;

    QUdpSocket _probe;
    SharedLinkInterfacePtr _link;
    quint16 _linkPort = 0;
};

// The route planner of the booted application with vehicles of other
// classes: an ArduPlane of an ArduCopter's system id heard on a link of its
// own, then one after the other: the copter's UDP link goes silent and the
// plane comes up on that link.
// The plane is a vehicle of its own class: its mode names and rules, never
// those of the copter; a route built for the copter goes up only without
// what the plane does not carry out, its speeds as the plane means them.
class MainRootWindowVehicleClassTest : public VehicleClassStory
{
    Q_OBJECT
    Q_CLASSINFO("testStory", "each function starts where the one before ended")

private slots:
    void initTestCase();
    void planeOnAnotherLinkLeavesTheCopterItsLink();
    void planeOnALostCoptersSystemIdIsANewVehicle();
    void uploadTakesOutWhatThePlaneDoesNotCarryOut();
    void speedsGoUpAsThePlaneMeansThem();
    void cleanupTestCase();
};

// The copter's route, uploaded to the ArduPlane that came up on the lost
// copter's system id, then an ArduCopter again: without a vehicle the route
// is edited for the class last met, and a route made for another class says
// so before it goes up.
class MainRootWindowVehicleClassOfflineTest : public VehicleClassStory
{
    Q_OBJECT
    Q_CLASSINFO("testStory", "each function starts where the one before ended")

private slots:
    void initTestCase();
    void offlineAfterCopterThenPlaneKeepsNoHold();
    void planeRouteUploadedToACopterSaysSo();
    void offlineAfterPlaneThenCopterKeepsTheHold();
    void cleanupTestCase();

private:
    // A new simulated ArduCopter on its own TCP link, made active over the
    // route kept.
    void _connectCopterOverTcp();
    // The route emptied, read from the vehicle connected and changed: the
    // plan follows that vehicle's firmware and class from then on.
    void _readIntoAnEmptiedRouteAndChange(const QPoint& placed);
    // 连接管理 → 暂时断开, the route kept.
    void _pauseKeepingTheRoute();
};

void VehicleClassStory::_connectOverUdp(MAV_TYPE type)
{
    // No USB adapter on the machine is probed while no vehicle is connected.
    TavSerialPortInfo::setPortLister([] { return QList<TavSerialPortInfo>(); });
    _bootWindow();
    _startOnUdp(MAV_AUTOPILOT_ARDUPILOTMEGA, type);
    QVERIFY(_probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = CommTestHelpers::openUdpLink(QStringLiteral("数传电台"), {_simulated->port(), _probe.localPort()});
    QVERIFY(_link);
    _linkPort = CommTestHelpers::learnLinkPort(_link.get(), _probe);
    QVERIFY(_linkPort != 0);
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    _waitForVehiclePlan();
}

void VehicleClassStory::_startOnUdp(MAV_AUTOPILOT autopilot, MAV_TYPE type)
{
    _placeVehicle(autopilot, type, homeLatitude, homeLongitude);
    _simulated->setParameters(SimulatedArduPilotParameters::setUp(type));
    QVERIFY(_simulated->setTelemetryRate(MAVLINK_MSG_ID_ATTITUDE, 1));
    QVERIFY2(_simulated->startUdp(), qPrintable(_simulated->errorString()));
    if (_linkPort != 0) {
        _simulated->addUdpPeer(QHostAddress(QHostAddress::LocalHost), _linkPort);
    }
}

void VehicleClassStory::_keepTheRoute()
{
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), connectedVehicleWaitMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("设备任务"));
    _answerDialog(false);
}

// An ArduPlane on a UDP link, its route edited and the upload's question on
// screen, when an ArduCopter comes up on the plane's system id: the question
// is answered as it was asked, and the vehicle change's question comes
// after it.
class MainRootWindowVehicleQuestionTest : public VehicleClassStory
{
    Q_OBJECT

private slots:
    void initTestCase();
    void questionOnScreenOutlastsAVehicleChange();
    void parameterQuestionOutlastsAVehicleChange();
    void cleanupTestCase();

private:
    // The window's vehicle goes silent and one of this type comes up on its
    // system id while the question of this title is open: the question stays
    // as it was asked, "确定" on it says the connection changed, and the
    // vehicle change's question comes after it.
    void _changeVehicleUnderQuestion(MAV_TYPE type, const QString& title);
};

void VehicleClassStory::_copterWithAnEditedRoute()
{
    _connectOverUdp(MAV_TYPE_QUADROTOR);
    if (QTest::currentTestFailed()) {
        return;
    }
    _simulated->missionHandler()->setItems(MAV_MISSION_TYPE_MISSION, _copterRoute());
    _readBack();
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(_text("flightModeText"), QStringLiteral("飞行模式 Stabilize"));
    QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, firstPlaced);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 4, TavTestWaits::arrivalMs);
}

void VehicleClassStory::_planeOnTheLostCoptersSystemId()
{
    QPointer<Vehicle> copter = _window->property("vehicle").value<Vehicle*>();
    QVERIFY(copter);
    copter->vehicleLinkManager()->setCommLostCheckIntervalMs(100);
    copter->vehicleLinkManager()->setCommLostTimeoutMs(1000);
    _simulated.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("connected").toBool(), connectedVehicleWaitMs);

    _startOnUdp(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING);
    _keepTheRoute();
    QTRY_VERIFY_WITH_TIMEOUT(!copter, connectedVehicleWaitMs);
    auto* plane = _window->property("vehicle").value<Vehicle*>();
    QVERIFY(plane);
    QCOMPARE(plane->vehicleType(), int(MAV_TYPE_FIXED_WING));
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    QVERIFY(_link->isConnected());
    QVERIFY(plane->vehicleLinkManager()->linkNames().contains(QStringLiteral("数传电台")));
    _waitForVehiclePlan();
}

void MainRootWindowVehicleClassTest::initTestCase()
{
    _copterWithAnEditedRoute();
}

void MainRootWindowVehicleClassTest::cleanupTestCase()
{
    TavSerialPortInfo::setPortLister({});
    _simulated.reset();
}

// The plane holds the copter's route as the upload to it left it.
void MainRootWindowVehicleClassOfflineTest::initTestCase()
{
    _copterWithAnEditedRoute();
    if (QTest::currentTestFailed()) {
        return;
    }
    _planeOnTheLostCoptersSystemId();
    if (QTest::currentTestFailed()) {
        return;
    }
    _askToUpload();
    if (QTest::currentTestFailed()) {
        return;
    }
    _answerDialog(true);
    _waitForTransferEnd();
}

void MainRootWindowVehicleClassOfflineTest::cleanupTestCase()
{
    TavSerialPortInfo::setPortLister({});
    _simulated.reset();
}

void MainRootWindowVehicleClassOfflineTest::_connectCopterOverTcp()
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

void MainRootWindowVehicleClassOfflineTest::_readIntoAnEmptiedRouteAndChange(const QPoint& placed)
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

void MainRootWindowVehicleClassOfflineTest::_pauseKeepingTheRoute()
{
    QObject* connections = _window->findChild<QObject*>(QStringLiteral("connectionDialog"));
    QVERIFY(connections);
    QMetaObject::invokeMethod(_window, "openConnectionSettings");
    QTRY_VERIFY_WITH_TIMEOUT(connections->property("opened").toBool(), TavTestWaits::arrivalMs);
    _click(_named(QStringLiteral("pauseAutoConnectButton")));
    _keepTheRoute();
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("vehicle").value<QObject*>(), connectedVehicleWaitMs);
}

QList<mavlink_mission_item_int_t> VehicleClassStory::_copterRoute() const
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

void VehicleClassStory::_askToUpload()
{
    _showPanel("waypoints");
    QVERIFY(_window->setProperty("statusText", QString()));
    _clickText(QStringLiteral("上传航点"));
    QTRY_VERIFY2_WITH_TIMEOUT(_dialog()->property("opened").toBool(), qPrintable(_status()), TavTestWaits::arrivalMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("上传航点"));
}

void VehicleClassStory::_chooseFirstWaypoint()
{
    _showPanel("waypoints");
    _chooseCard(1);
}

QStringList VehicleClassStory::_holdShown() const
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

    // The other radio unplugged and its entry deleted with the connection
    // dialog open: its row goes without a word in the log.
    QObject* connections = _window->findChild<QObject*>(QStringLiteral("connectionDialog"));
    QVERIFY(connections);
    QMetaObject::invokeMethod(_window, "openConnectionSettings");
    QTRY_VERIFY_WITH_TIMEOUT(connections->property("opened").toBool(), TavTestWaits::arrivalMs);
    const LogRecorder log;
    const QPointer<LinkConfiguration> planeConfig = planeLink->linkConfiguration().get();
    const QPointer<LinkInterface> closedLink = planeLink.get();
    planeLink->disconnect();
    planeLink.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!closedLink, TavTestWaits::arrivalMs);
    CommTestHelpers::linkManager()->removeConfiguration(planeConfig);
    QTRY_VERIFY_WITH_TIMEOUT(!planeConfig, TavTestWaits::arrivalMs);
    QCOMPARE(log.linesWith(QStringLiteral("ConnectionDialog.qml")), QStringList());
    QMetaObject::invokeMethod(connections, "close");
    QTRY_VERIFY_WITH_TIMEOUT(!connections->property("visible").toBool(), TavTestWaits::arrivalMs);
}

// The copter's link goes silent; an ArduPlane with its system id comes up on
// the same link. The plane is a vehicle of its own: its mode in the header,
// its hold rule in the editor, no speed it does not fly on a new waypoint,
// and the route the pilot edited kept.
void MainRootWindowVehicleClassTest::planeOnALostCoptersSystemIdIsANewVehicle()
{
    // The connection dialog open through the swap binds nothing to what went.
    QObject* connections = _window->findChild<QObject*>(QStringLiteral("connectionDialog"));
    QVERIFY(connections);
    QMetaObject::invokeMethod(_window, "openConnectionSettings");
    QTRY_VERIFY_WITH_TIMEOUT(connections->property("opened").toBool(), TavTestWaits::arrivalMs);
    const LogRecorder log;
    _planeOnTheLostCoptersSystemId();
    QCOMPARE(log.linesWith(QStringLiteral("ConnectionDialog.qml")), QStringList());
    QMetaObject::invokeMethod(connections, "close");
    QTRY_VERIFY_WITH_TIMEOUT(!connections->property("visible").toBool(), TavTestWaits::arrivalMs);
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
    _askToUpload();
    QCOMPARE(_dialog()->property("text").toString(),
             uploadText + QStringLiteral("\n\n当前飞控不执行以下设置，确定后将从航线中去除再上传：\n") +
                 QStringLiteral("航点 1：停留 12 s，速度 5.0 m/s\n航点 4：速度 5.0 m/s") + copterRouteOnAPlane);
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

// The copter's route, its hold and speeds back, with a speed of the plane's
// on the first waypoint and a copter's speed item (a ground speed) past the
// plane's limits: every speed goes up as the airspeed the plane means, and
// the one the plane will not fly is named before.
void MainRootWindowVehicleClassTest::speedsGoUpAsThePlaneMeansThem()
{
    auto* first = _items()->value<SimpleMissionItem>(1);
    QVERIFY(first);
    qobject_cast<SpeedSection*>(first->speedSection())->flightSpeed()->setRawValue(planeSpeed);
    auto* mission = _window->property("mission").value<MissionController*>();
    const int last = _items()->count();
    auto* speed = qobject_cast<SimpleMissionItem*>(
        mission->insertSimpleMissionItem(_items()->value<VisualMissionItem>(last - 1)->coordinate(), last));
    QVERIFY(speed);
    speed->setCommand(MAV_CMD_DO_CHANGE_SPEED);
    speed->missionItem().setParam1(SPEED_TYPE_GROUNDSPEED);
    speed->missionItem().setParam2(planeSpeedTooHigh);
    speed->missionItem().setParam3(-1);

    _askToUpload();
    QCOMPARE(_dialog()->property("text").toString(),
             uploadText + QStringLiteral("\n\n当前飞控不执行以下设置，确定后将从航线中去除再上传：\n") +
                 QStringLiteral("航点 1：停留 12 s\n航点 4：速度 5.0 m/s") + copterRouteOnAPlane +
                 QStringLiteral("\n\n以下速度飞控可能不执行，仍按设定上传：\n") +
                 QStringLiteral("速度设置：速度 40.0 m/s（超出飞控空速范围 10–30 m/s）"));
    _answerDialog(true);
    _waitForTransferEnd();
    if (QTest::currentTestFailed()) {
        return;
    }

    QList<QPair<double, double>> speeds;
    for (const mavlink_mission_item_int_t& held : _simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION)) {
        if (held.command == MAV_CMD_DO_CHANGE_SPEED) {
            speeds.append({held.param1, held.param2});
        }
    }
    QCOMPARE(speeds, (QList<QPair<double, double>>{{SPEED_TYPE_AIRSPEED, planeSpeed},
                                                     {SPEED_TYPE_AIRSPEED, planeSpeedTooHigh}}));
}

// After the copter, the plane's own route, read into an emptied planner and
// changed, is edited without a vehicle for the plane: no hold.
void MainRootWindowVehicleClassOfflineTest::offlineAfterCopterThenPlaneKeepsNoHold()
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

// The plane's route kept for an ArduCopter that connects: the upload says
// the route was made for another class.
void MainRootWindowVehicleClassOfflineTest::planeRouteUploadedToACopterSaysSo()
{
    _connectCopterOverTcp();
    if (QTest::currentTestFailed()) {
        return;
    }
    _askToUpload();
    QCOMPARE(_dialog()->property("text").toString(),
             uploadText + QStringLiteral("\n\n此航线为固定翼规划，当前飞控为多旋翼；速度按当前飞控的地速上传，请核对航点与动作。"));
    _answerDialog(false);
}

// After the plane, an ArduCopter's route, read into an emptied planner and
// changed, is edited without a vehicle for the copter: its hold kept.
void MainRootWindowVehicleClassOfflineTest::offlineAfterPlaneThenCopterKeepsTheHold()
{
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

void MainRootWindowVehicleQuestionTest::initTestCase()
{
    _connectOverUdp(MAV_TYPE_FIXED_WING);
}

void MainRootWindowVehicleQuestionTest::cleanupTestCase()
{
    TavSerialPortInfo::setPortLister({});
    _simulated.reset();
}

void MainRootWindowVehicleQuestionTest::_changeVehicleUnderQuestion(MAV_TYPE type, const QString& title)
{
    auto* plan = _window->findChild<QObject*>(QStringLiteral("routeFiles"))
                     ->property("plan")
                     .value<PlanMasterController*>();
    QVERIFY(plan);
    QPointer<Vehicle> gone = _window->property("vehicle").value<Vehicle*>();
    QVERIFY(gone);
    const QString asked = _dialog()->property("text").toString();

    QSignalSpy prompted(plan, &PlanMasterController::promptForPlanUsageOnVehicleChange);
    _simulated.reset();
    _startOnUdp(MAV_AUTOPILOT_ARDUPILOTMEGA, type);
    QVERIFY(prompted.count() > 0 || prompted.wait(connectedVehicleWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!gone, connectedVehicleWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    QCOMPARE(_window->property("vehicle").value<Vehicle*>()->vehicleType(), int(type));
    _waitForVehiclePlan();
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(_dialog()->property("opened").toBool());
    QCOMPARE(_dialog()->property("title").toString(), title);
    QCOMPARE(_dialog()->property("text").toString(), asked);

    QVERIFY(_window->setProperty("statusText", QString()));
    _click(_named(QStringLiteral("acceptButton")));
    QTRY_COMPARE_WITH_TIMEOUT(_status(), QStringLiteral("飞控连接已变化，请重新确认操作"), TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool() &&
                                 _dialog()->property("title").toString() == QStringLiteral("设备任务"),
                             TavTestWaits::arrivalMs);
}

// "确定", pressed for the upload, uploads nothing to the copter and says
// why; the pilot's waypoint and its undo stay, and the copter's route is
// offered only after, and refused here.
void MainRootWindowVehicleQuestionTest::questionOnScreenOutlastsAVehicleChange()
{
    const int read = _window->property("routePath").toList().count();
    QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, firstPlaced);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), read + 1, TavTestWaits::arrivalMs);
    const QVariantList edited = _window->property("routePath").toList();
    const int undoSteps = _window->property("undoHistory").toList().count();
    QVERIFY(undoSteps > 0);

    _showPanel("waypoints");
    _clickText(QStringLiteral("上传航点"));
    QTRY_VERIFY2_WITH_TIMEOUT(_dialog()->property("opened").toBool(), qPrintable(_status()), TavTestWaits::arrivalMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("上传航点"));

    _changeVehicleUnderQuestion(MAV_TYPE_QUADROTOR, QStringLiteral("上传航点"));
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(_dialog()->property("text").toString(), vehicleChangeQuestion);
    QVERIFY(!_syncing());
    _answerDialog(false);

    const QVariantList shown = _window->property("routePath").toList();
    QCOMPARE(shown.count(), edited.count());
    for (int i = 0; i < shown.count(); ++i) {
        QCOMPARE(shown[i].value<QGeoCoordinate>(), edited[i].value<QGeoCoordinate>());
    }
    QCOMPARE(_window->property("undoHistory").toList().count(), undoSteps);
    QVERIFY(_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_COUNT).isEmpty());
    QCOMPARE(_status(), QStringLiteral("飞控连接已变化，请重新确认操作"));
}

// The copter's parameter write asked in 参数, when an ArduPlane comes up on
// its system id: "确定" writes nothing to the plane and says why, and the
// vehicle change's question comes after it.
void MainRootWindowVehicleQuestionTest::parameterQuestionOutlastsAVehicleChange()
{
    const QString name = QStringLiteral("RCMAP_YAW");
    QPointer<Vehicle> copter = _window->property("vehicle").value<Vehicle*>();
    QVERIFY(copter);
    QTRY_VERIFY_WITH_TIMEOUT(copter->parameterManager()->parametersReady(), connectedVehicleWaitMs);
    QObject* settings = _window->findChild<QObject*>(QStringLiteral("settingsDialog"));
    QMetaObject::invokeMethod(settings, "open");
    QTRY_VERIFY_WITH_TIMEOUT(settings->property("opened").toBool(), TavTestWaits::arrivalMs);
    QVERIFY(_window->findChild<QObject*>(QStringLiteral("settingsContent"))->setProperty("section", 1));
    QQuickItem* search = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((search = _named(QStringLiteral("parameterSearch"))) != nullptr, TavTestWaits::arrivalMs);
    QVERIFY(search->setProperty("text", name));
    QTRY_VERIFY_WITH_TIMEOUT(_named(QStringLiteral("parameterCard")), connectedVehicleWaitMs);
    _click(_named(QStringLiteral("parameterCard")));
    QQuickItem* value = _named(QStringLiteral("parameterValueField"));
    QTRY_VERIFY_WITH_TIMEOUT(value && value->isVisible(), TavTestWaits::arrivalMs);
    QVERIFY(value->setProperty("text", QStringLiteral("2")));
    QMetaObject::invokeMethod(_window->findChild<QObject*>(QStringLiteral("parameterEditor")), "accept");
    QTRY_COMPARE_WITH_TIMEOUT(_dialog()->property("title").toString(), QStringLiteral("写入飞控参数"),
                              TavTestWaits::arrivalMs);

    _changeVehicleUnderQuestion(MAV_TYPE_FIXED_WING, QStringLiteral("写入飞控参数"));
    if (QTest::currentTestFailed()) {
        return;
    }
    _answerDialog(false);
    QVERIFY(_simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty());
    QCOMPARE(*_simulated->parameterValue(name), 4.0);
    QMetaObject::invokeMethod(settings, "close");
}

TAV_REGISTER_APP_TEST(MainRootWindowVehicleClassTest)
TAV_REGISTER_APP_TEST(MainRootWindowVehicleClassOfflineTest)
TAV_REGISTER_APP_TEST(MainRootWindowVehicleQuestionTest)
#include "MainRootWindowVehicleClassTest.moc"
