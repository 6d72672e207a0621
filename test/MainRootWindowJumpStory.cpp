#include "MainRootWindowJumpStory.h"
#include "MissionController.h"
#include "MissionManager.h"
#include "QmlObjectListModel.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "Vehicle.h"
#include "VisualMissionItem.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>

#include <cmath>

namespace {

constexpr int jumpWaitMs = TavTestWaits::arrivalMs;
constexpr double jumpHomeLatitude = 31.55788;
constexpr double jumpHomeLongitude = 119.46315;
constexpr double jumpDegreesToE7 = 1.0e7;

QGeoCoordinate offsetFromHome(double northDegrees, double eastDegrees)
{
    return QGeoCoordinate(jumpHomeLatitude + northDegrees, jumpHomeLongitude + eastDegrees);
}

QVariantMap routePoint(const QGeoCoordinate& coordinate)
{
    return {{QStringLiteral("latitude"), coordinate.latitude()}, {QStringLiteral("longitude"), coordinate.longitude()}};
}

// The three waypoints planned at the story's start, which the generated
// mission flies.
const QList<QGeoCoordinate> jumpRouteWaypoints{offsetFromHome(0.001, 0), offsetFromHome(0.001, 0.001),
                                               offsetFromHome(0, 0.001)};

mavlink_mission_item_int_t heldItem(uint16_t command, uint8_t frame)
{
    mavlink_mission_item_int_t item{};
    item.command = command;
    item.frame = frame;
    item.autocontinue = 1;
    item.mission_type = MAV_MISSION_TYPE_MISSION;
    return item;
}

mavlink_mission_item_int_t heldPositionedItem(uint16_t command, uint8_t frame, const QGeoCoordinate& at, float altitude)
{
    mavlink_mission_item_int_t item = heldItem(command, frame);
    item.x = static_cast<int32_t>(std::lround(at.latitude() * jumpDegreesToE7));
    item.y = static_cast<int32_t>(std::lround(at.longitude() * jumpDegreesToE7));
    item.z = altitude;
    return item;
}

// As the planner writes a speed: the throttle left as it is.
mavlink_mission_item_int_t heldSpeedChange(SPEED_TYPE type, float speed)
{
    mavlink_mission_item_int_t item = heldItem(MAV_CMD_DO_CHANGE_SPEED, MAV_FRAME_MISSION);
    item.param1 = type;
    item.param2 = speed;
    item.param3 = -1;
    return item;
}

} // namespace

MainRootWindowJumpStory::MainRootWindowJumpStory(MAV_AUTOPILOT autopilot, const QList<SimulatedParameter>& parameters)
    : _autopilot(autopilot)
    , _parameters(parameters)
{
}

MainRootWindowJumpStory::~MainRootWindowJumpStory() = default;

void MainRootWindowJumpStory::initTestCase()
{
    _placeVehicle(_autopilot, MAV_TYPE_QUADROTOR, jumpHomeLatitude, jumpHomeLongitude);
    _simulated->setParameters(_parameters);
    QVERIFY2(_simulated->startTcpServer(), qPrintable(_simulated->errorString()));
    _bootWindow();
    QVERIFY(TavTestApplication::connectOverTcp(QStringLiteral("Simulated quadrotor"), _simulated->port()));
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), jumpWaitMs);
    // The plan the vehicle held, none, has been read before the route is
    // planned: read later, it would take the route's place, and a read the
    // connection makes of its own in the middle of a row leaves the planner
    // unsure of what the vehicle holds.
    _waitForVehiclePlan();

    // Three waypoints, each with the default speed, which goes up as an
    // item of its own after it.
    QMetaObject::invokeMethod(_window, "setPlannedHome", Q_ARG(QVariant, routePoint(offsetFromHome(0, 0))),
                              Q_ARG(QVariant, QVariant()));
    QVariantList points;
    for (const QGeoCoordinate& waypoint : jumpRouteWaypoints) {
        points.append(routePoint(waypoint));
    }
    QMetaObject::invokeMethod(_window, "appendPoints", Q_ARG(QVariant, points), Q_ARG(QVariant, false));
    QCOMPARE(_window->property("routePath").toList().count(), jumpRouteWaypoints.count());
}

// A row that failed with a question open would leave it over the next
// row's dialogs.
void MainRootWindowJumpStory::cleanup()
{
    for (QObject* dialog : {_window->findChild<QObject*>(QStringLiteral("jumpDialog")), _dialog()}) {
        if (dialog->property("visible").toBool()) {
            QMetaObject::invokeMethod(dialog, "reject");
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), jumpWaitMs);
        }
    }
}

void MainRootWindowJumpStory::cleanupTestCase()
{
    _simulated.reset();
}

// Take-off from home, the ground, climb and descent speeds, the planned
// waypoints each followed by its own speed, and the return.
void MainRootWindowJumpStory::_holdGeneratedMission()
{
    const QGeoCoordinate home = offsetFromHome(0, 0);
    QList<mavlink_mission_item_int_t> items;
    if (_autopilot == MAV_AUTOPILOT_ARDUPILOTMEGA) {
        items.append(heldPositionedItem(MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL, home, 0));
    }
    items << heldPositionedItem(MAV_CMD_NAV_TAKEOFF, MAV_FRAME_GLOBAL_RELATIVE_ALT, home, 10)
          << heldSpeedChange(SPEED_TYPE_GROUNDSPEED, 5) << heldSpeedChange(SPEED_TYPE_CLIMB_SPEED, 2)
          << heldSpeedChange(SPEED_TYPE_DESCENT_SPEED, 2);
    for (const QGeoCoordinate& waypoint : jumpRouteWaypoints) {
        items << heldPositionedItem(MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL_RELATIVE_ALT, waypoint, 50)
              << heldSpeedChange(SPEED_TYPE_GROUNDSPEED, 5);
    }
    items << heldItem(MAV_CMD_NAV_RETURN_TO_LAUNCH, MAV_FRAME_MISSION);
    for (int seq = 0; seq < items.count(); ++seq) {
        items[seq].seq = static_cast<uint16_t>(seq);
    }
    _simulated->missionHandler()->setItems(MAV_MISSION_TYPE_MISSION, items);
}

// Another station or a companion computer writes a shorter mission, which
// the vehicle tells of in its next report of its current item.
void MainRootWindowJumpStory::_replaceMissionAsAnotherWriter()
{
    SimulatedMissionHandler* missions = _simulated->missionHandler();
    const QList<mavlink_mission_item_int_t> uploaded = missions->items(MAV_MISSION_TYPE_MISSION);
    missions->setItems(MAV_MISSION_TYPE_MISSION, uploaded.mid(0, uploaded.count() - 1));
    missions->setCurrentItem(0);
    const auto* mission = _window->property("mission").value<MissionController*>();
    QTRY_VERIFY_WITH_TIMEOUT(!mission->vehicleHoldsMission(), jumpWaitMs);
}

void MainRootWindowJumpStory::jumpGoesToTheItemTheVehicleNumbers_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("vehicleItem");

    _addFirmwareRows();
    QTest::newRow("another writer's shorter mission")
        << "replaced" << "1" << "本地航线与机载航线不一致（上传或读取后已修改，或尚未上传），请先上传或读取航点" << ""
        << 0 << 0;
    // The generated route, read back: in the list the take-off is 1, the
    // three speed changes 2 to 4, the waypoints 5 to 7 and the return 8; in
    // the route's numbering, where each waypoint's own speed follows it,
    // waypoint 6 is item 7 and the return item 11.
    const bool arduPilot = _autopilot == MAV_AUTOPILOT_ARDUPILOTMEGA;
    QTest::newRow("generated, take-off") << "generated" << "1" << "" << "任务起飞" << int(MAV_CMD_NAV_TAKEOFF)
                                         << (arduPilot ? 1 : 0);
    QTest::newRow("generated, a speed change") << "generated" << "3" << "" << "速度设置"
                                               << int(MAV_CMD_DO_CHANGE_SPEED) << (arduPilot ? 3 : 2);
    QTest::newRow("generated, waypoint 6") << "generated" << "6" << "" << "航点 6" << int(MAV_CMD_NAV_WAYPOINT)
                                           << (arduPilot ? 7 : 6);
    QTest::newRow("generated, return") << "generated" << "8" << "" << "返航" << int(MAV_CMD_NAV_RETURN_TO_LAUNCH)
                                       << (arduPilot ? 11 : 10);
}

// Each row asks the dialog after its own transfer.
void MainRootWindowJumpStory::jumpGoesToTheItemTheVehicleNumbers()
{
    QFETCH(QString, route);
    QFETCH(QString, input);
    QFETCH(QString, refusal);
    QFETCH(QString, title);
    QFETCH(int, command);
    QFETCH(int, vehicleItem);

    if (route == QLatin1String("unsent")) {
        // A waypoint more than the vehicle was ever sent.
        const QVariantList points{routePoint(offsetFromHome(-0.001, 0.001))};
        QMetaObject::invokeMethod(_window, "appendPoints", Q_ARG(QVariant, points), Q_ARG(QVariant, false));
    } else if (route == QLatin1String("generated")) {
        _holdGeneratedMission();
        _readBack();
    } else {
        if (route == QLatin1String("replaced")) {
            // A route read from PX4 brings no home, which an upload needs.
            QMetaObject::invokeMethod(_window, "setPlannedHome", Q_ARG(QVariant, routePoint(offsetFromHome(0, 0))),
                                      Q_ARG(QVariant, QVariant()));
        }
        _upload();
        if (route == QLatin1String("read")) {
            _readBack();
        } else if (route == QLatin1String("replaced")) {
            _replaceMissionAsAnotherWriter();
        }
    }
    if (QTest::currentTestFailed()) {
        return;
    }
    _simulated->clearReceivedMessages();
    QVERIFY(_window->setProperty("statusText", QString()));
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, 4));
    QObject* jump = _window->findChild<QObject*>(QStringLiteral("jumpDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(jump->property("opened").toBool(), jumpWaitMs);
    QVERIFY(_named(QStringLiteral("jumpSequenceField"))->setProperty("text", input));
    QMetaObject::invokeMethod(jump, "accept");
    if (!refusal.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(_status(), refusal, jumpWaitMs);
        QVERIFY2(!_dialog()->property("visible").toBool(), qPrintable(_dialog()->property("text").toString()));
        QVERIFY(_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).isEmpty());
        return;
    }
    // A refusal tells why in the status bar.
    QTRY_VERIFY2_WITH_TIMEOUT(_dialog()->property("opened").toBool(), qPrintable(_status()), jumpWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(_dialog()->property("text").toString(),
                              QStringLiteral("将机载当前任务切换到%1（任务项 %2），确认继续？").arg(title).arg(vehicleItem),
                              jumpWaitMs);
    QMetaObject::invokeMethod(_dialog(), "accept");
    QTRY_VERIFY_WITH_TIMEOUT(!_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).isEmpty(), jumpWaitMs);
    QCOMPARE(int(mavlink_msg_mission_set_current_get_seq(
                 &_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).first())),
             vehicleItem);
    // That item of the vehicle's is the one the list numbers so.
    const QList<mavlink_mission_item_int_t> held = _simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION);
    QVERIFY(vehicleItem < held.count());
    QCOMPARE(int(held[vehicleItem].command), command);
    if (command == MAV_CMD_NAV_WAYPOINT) {
        const QGeoCoordinate waypoint = _window->property("mission")
                                            .value<MissionController*>()
                                            ->visualItems()
                                            ->value<VisualMissionItem>(input.toInt())
                                            ->coordinate();
        QVERIFY(QGeoCoordinate(held[vehicleItem].x / 1e7, held[vehicleItem].y / 1e7).distanceTo(waypoint) < 0.05);
    }
    // The vehicle reports the item it went to by the number shown.
    const auto* vehicle = _window->property("vehicle").value<Vehicle*>();
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->missionManager()->currentIndex(), vehicleItem, jumpWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!_dialog()->property("visible").toBool(), jumpWaitMs);
}
