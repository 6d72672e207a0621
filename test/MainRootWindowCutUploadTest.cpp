#include "MissionManager.h"
#include "SimulatedArduPilotParameters.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "Vehicle.h"
#include "WindowStory.h"

#include <QGeoCoordinate>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

constexpr double homeLatitude = 31.55788;
constexpr double homeLongitude = 119.46315;
constexpr double degreesToE7 = 1.0e7;

QGeoCoordinate offsetFromHome(double northDegrees, double eastDegrees)
{
    return QGeoCoordinate(homeLatitude + northDegrees, homeLongitude + eastDegrees);
}

QVariantMap routePoint(const QGeoCoordinate& coordinate)
{
    return {{QStringLiteral("latitude"), coordinate.latitude()}, {QStringLiteral("longitude"), coordinate.longitude()}};
}

const QString startTitle = QStringLiteral("开始航线");
const QString startQuestion = QStringLiteral("确认执行飞控内已上传的航线？请先核对机载航点。");
const QString cutWarning = QStringLiteral("上次航线上传中断，飞控内的航线不是屏幕上的航线。");

} // namespace

// The route planner of the booted application with an ArduPilot copter,
// which stores an upload item by item as it arrives: an upload cut part way
// leaves it a mix of the new route and its earlier one. The message says
// which items are which, and 开始航线 warns that the vehicle's route is not
// the one on the map until an upload or a read ends whole.
class MainRootWindowCutUploadTest : public WindowStory
{
    Q_OBJECT
    Q_CLASSINFO("testStory", "each function starts where the one before ended")

private slots:
    void initTestCase();
    void cutUploadTellsWhatTheVehicleMayFly_data();
    void cutUploadTellsWhatTheVehicleMayFly();
    void cutWhileStartIsAskedStartsNothing();
    void cleanupTestCase();

private:
    // Home and this many waypoints at 45 m, read into the planner as the
    // vehicle's route.
    void _holdEarlierRoute(int waypoints);
    // This many waypoints on the map, each followed by its speed.
    void _drawRoute(int waypoints);
    // 上传航点, confirmed, with the link cut once the vehicle has taken this
    // many items; the messages shown, each answered.
    QString _cutUpload(int itemsBeforeTheCut);
    // The title and text of the question 开始航线 asks, answered with 取消.
    QStringList _startQuestion();
};

void MainRootWindowCutUploadTest::initTestCase()
{
    _placeVehicle(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR, homeLatitude, homeLongitude);
    _simulated->setParameters(SimulatedArduPilotParameters::setUp(MAV_TYPE_QUADROTOR));
    QVERIFY2(_simulated->startTcpServer(), qPrintable(_simulated->errorString()));
    _bootWindow();
    QVERIFY(TavTestApplication::connectOverTcp(QStringLiteral("Simulated quadrotor"), _simulated->port()));
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    _waitForVehiclePlan();
}

void MainRootWindowCutUploadTest::cleanupTestCase()
{
    _simulated.reset();
}

void MainRootWindowCutUploadTest::_holdEarlierRoute(int waypoints)
{
    SimulatedMissionHandler* missions = _simulated->missionHandler();
    QList<mavlink_mission_item_int_t> items = {missions->items(MAV_MISSION_TYPE_MISSION).first()};
    for (int index = 1; index <= waypoints; ++index) {
        const QGeoCoordinate at = offsetFromHome(-0.0005 * index, -0.0005);
        mavlink_mission_item_int_t item{};
        item.seq = static_cast<uint16_t>(index);
        item.command = MAV_CMD_NAV_WAYPOINT;
        item.frame = MAV_FRAME_GLOBAL_RELATIVE_ALT_INT;
        item.autocontinue = 1;
        item.mission_type = MAV_MISSION_TYPE_MISSION;
        item.x = static_cast<int32_t>(std::lround(at.latitude() * degreesToE7));
        item.y = static_cast<int32_t>(std::lround(at.longitude() * degreesToE7));
        item.z = 45;
        items.append(item);
    }
    missions->setItems(MAV_MISSION_TYPE_MISSION, items);
    _readBack();
    QCOMPARE(_window->property("routePath").toList().count(), waypoints);
}

void MainRootWindowCutUploadTest::_drawRoute(int waypoints)
{
    QMetaObject::invokeMethod(_window, "clearRoute");
    QVariantList points;
    for (int index = 1; index <= waypoints; ++index) {
        points.append(routePoint(offsetFromHome(0.0005 * index, 0.0005)));
    }
    QMetaObject::invokeMethod(_window, "appendPoints", Q_ARG(QVariant, points), Q_ARG(QVariant, false));
    QCOMPARE(_window->property("routePath").toList().count(), waypoints);
}

QString MainRootWindowCutUploadTest::_cutUpload(int itemsBeforeTheCut)
{
    SimulatedMissionHandler* missions = _simulated->missionHandler();
    _simulated->clearReceivedMessages();
    missions->setRequestsStopAfter(itemsBeforeTheCut);
    const TavTestApplication::ShownMessages shown;
    _showPanel("waypoints");
    _clickText(QStringLiteral("上传航点"));
    _answerDialog(true);
    const bool told = QTest::qWaitFor([this] { return !_syncing() && _dialog()->property("opened").toBool(); },
                                      connectedVehicleWaitMs);
    missions->clearFaults();
    while (told && _dialog()->property("visible").toBool()) {
        _answerDialog(true);
    }
    return shown.texts().join(QLatin1Char('\n'));
}

QStringList MainRootWindowCutUploadTest::_startQuestion()
{
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, 0));
    if (!QTest::qWaitFor([this] { return _dialog()->property("opened").toBool(); }, TavTestWaits::arrivalMs)) {
        return {};
    }
    const QStringList question = {_dialog()->property("title").toString(), _dialog()->property("text").toString()};
    _answerDialog(false);
    return question;
}

void MainRootWindowCutUploadTest::cutUploadTellsWhatTheVehicleMayFly_data()
{
    QTest::addColumn<int>("earlierWaypoints");
    QTest::addColumn<int>("newWaypoints");
    QTest::addColumn<int>("itemsBeforeTheCut");
    QTest::addColumn<QString>("held");
    // What shows the vehicle's route afterwards: an upload or a read.
    QTest::addColumn<bool>("readBack");

    // The route on the map is home and 3 waypoints, each with its speed:
    // 7 mission items; the vehicle takes items 0-2 (home, the first
    // waypoint and its speed) before the link is cut.
    QTest::newRow("longer than the vehicle's")
        << 4 << 3 << 3
        << "The vehicle may now hold the new mission's first items, up to item 2, followed by its earlier mission's "
           "items 3–4: a mission nobody planned. Upload the mission again before flying."
        << false;
    // ArduPilot drops its earlier items beyond the new count only.
    QTest::newRow("shorter than the vehicle's")
        << 10 << 3 << 3
        << "The vehicle may now hold only part of the new mission: its items up to item 2, followed by its earlier "
           "mission's items 3–6. Upload the mission again before flying."
        << true;
}

void MainRootWindowCutUploadTest::cutUploadTellsWhatTheVehicleMayFly()
{
    QFETCH(int, earlierWaypoints);
    QFETCH(int, newWaypoints);
    QFETCH(int, itemsBeforeTheCut);
    QFETCH(QString, held);
    QFETCH(bool, readBack);
    SimulatedMissionHandler* missions = _simulated->missionHandler();
    _holdEarlierRoute(earlierWaypoints);
    const QList<mavlink_mission_item_int_t> earlier = missions->items(MAV_MISSION_TYPE_MISSION);
    QCOMPARE(_startQuestion(), QStringList({startTitle, startQuestion}));
    _drawRoute(newWaypoints);

    const QString failed =
        QStringLiteral("Mission transfer failed. Error: Vehicle did not request all items from ground station: "
                       "MISSION_REQUEST ");
    const QString told = _cutUpload(itemsBeforeTheCut);
    QVERIFY2(told.contains(failed + held), qPrintable(told));
    QVERIFY(!_dialog()->property("visible").toBool());

    // What the message told: the new items that came in place of the
    // earlier ones, and the earlier ones up to the shorter length.
    QList<mavlink_mission_item_int_t> arrived;
    for (const mavlink_message_t& message : _simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_ITEM_INT)) {
        mavlink_mission_item_int_t item;
        mavlink_msg_mission_item_int_decode(&message, &item);
        if (item.mission_type == MAV_MISSION_TYPE_MISSION) {
            arrived.append(missions->asStored(item));
        }
    }
    QCOMPARE(arrived.count(), itemsBeforeTheCut);
    const int newCount = 1 + 2 * newWaypoints;
    const QList<mavlink_mission_item_int_t> holding = missions->items(MAV_MISSION_TYPE_MISSION);
    QCOMPARE(holding.count(), std::min<int>(newCount, std::max<int>(earlier.count(), itemsBeforeTheCut)));
    for (int seq = 0; seq < holding.count(); ++seq) {
        const mavlink_mission_item_int_t& expected = seq < itemsBeforeTheCut ? arrived[seq] : earlier[seq];
        QCOMPARE(holding[seq].command, expected.command);
        QCOMPARE(holding[seq].x, expected.x);
        QCOMPARE(holding[seq].y, expected.y);
    }

    // The map shows the new route, the vehicle holds another, until its
    // route is known again.
    QCOMPARE(_startQuestion(), QStringList({startTitle, cutWarning + startQuestion}));
    // Cut again, the earlier route is the mix the first cut left, which the
    // planner never saw: where its items start is all that can be said.
    const QString toldAgain = _cutUpload(itemsBeforeTheCut);
    QVERIFY2(toldAgain.contains(failed + QStringLiteral("The vehicle may now hold the new mission's first items, up to "
                                                        "item %1, followed by items of its earlier mission from item "
                                                        "%2 on. Upload the mission again before flying.")
                                             .arg(itemsBeforeTheCut - 1)
                                             .arg(itemsBeforeTheCut)),
             qPrintable(toldAgain));
    QCOMPARE(_startQuestion(), QStringList({startTitle, cutWarning + startQuestion}));
    if (readBack) {
        _readBack();
        QCOMPARE(_window->property("routePath").toList().count(),
                 int(std::count_if(holding.cbegin(), holding.cend(), [](const mavlink_mission_item_int_t& item) {
                     return item.command == MAV_CMD_NAV_WAYPOINT;
                 })) -
                     1);
    } else {
        _upload();
    }
    QCOMPARE(_startQuestion(), QStringList({startTitle, startQuestion}));
}

// 开始航线 asked while an upload still runs reads as if the upload will
// come whole; cut before the answer, "确定" would start a route the pilot
// was not told of. It starts nothing and says why.
void MainRootWindowCutUploadTest::cutWhileStartIsAskedStartsNothing()
{
    constexpr int itemsBeforeTheCut = 3;
    PlanManager* manager = _window->property("vehicle").value<Vehicle*>()->missionManager();
    const PlanManager::Timing timing = manager->timing();
    // The cut ends when the test says, after the question is on screen.
    PlanManager::Timing waitLong = timing;
    waitLong.ackTimeoutMsecs = 10 * connectedVehicleWaitMs;
    manager->setTiming(waitLong);
    SimulatedMissionHandler* missions = _simulated->missionHandler();
    _drawRoute(3);
    _simulated->clearReceivedMessages();
    missions->setRequestsStopAfter(itemsBeforeTheCut);
    const TavTestApplication::ShownMessages shown;
    _showPanel("waypoints");
    _clickText(QStringLiteral("上传航点"));
    _answerDialog(true);
    QTRY_VERIFY_WITH_TIMEOUT(_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_ITEM_INT).count() ==
                                     itemsBeforeTheCut &&
                                 manager->stepTimeoutPending(),
                             connectedVehicleWaitMs);

    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, 0));
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
    QCOMPARE(_dialog()->property("title").toString(), startTitle);
    QCOMPARE(_dialog()->property("text").toString(), startQuestion);
    manager->expireStepTimeout();
    manager->setTiming(timing);
    missions->clearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(!_syncing(), connectedVehicleWaitMs);
    QVERIFY(_window->property("vehicle").value<Vehicle*>()->missionUploadCut());

    QVERIFY(_window->setProperty("statusText", QString()));
    _click(_named(QStringLiteral("acceptButton")));
    QTRY_COMPARE_WITH_TIMEOUT(_status(), cutWarning + QStringLiteral("请重新确认操作"), TavTestWaits::arrivalMs);
    // The cut's failure, held while the question was on screen, comes now.
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
    QVERIFY2(shown.texts().join(QLatin1Char('\n')).contains(QStringLiteral("Mission transfer failed.")),
             qPrintable(shown.texts().join(QLatin1Char('\n'))));
    while (_dialog()->property("visible").toBool()) {
        _answerDialog(true);
    }
    QCOMPARE(_status(), cutWarning + QStringLiteral("请重新确认操作"));
    QCOMPARE(_startQuestion(), QStringList({startTitle, cutWarning + startQuestion}));
}

TAV_REGISTER_APP_TEST(MainRootWindowCutUploadTest)
#include "MainRootWindowCutUploadTest.moc"
