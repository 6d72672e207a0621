#include "TavApplication.h"
#include "CopterWindowStory.h"
#include "LinkManager.h"
#include "MissionManager.h"
#include "MissionManager/RallyTestPoints.h"
#include "MultiVehicleManager.h"
#include "PlanMasterController.h"
#include "RallyPointController.h"
#include "SerialConfiguration.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"
#include "TavSerialPortInfo.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QFile>
#include <QGeoCoordinate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>

// What the stories of an ArduPilot copter that goes and comes back share.
class VehicleReturnStory : public CopterWindowStory
{
    Q_OBJECT

protected:
    // Connected through the dialog, whose link connects again by itself,
    // with the vehicle's plan read; no USB adapter on the machine is probed
    // while the vehicle is away.
    void _connectForReturns();
    // The vehicle goes, asks whether its route replaces the edits, and is
    // answered "取消".
    void _goAwayKeepingTheRoute();
    // The vehicle comes back and asks again.
    void _comeBackToTheQuestion();
    // The map shows this route, point for point.
    bool _showsRoute(const QVariantList& route) const;
};

// The route planner of the booted application with an ArduPilot copter that
// goes and comes back: the route kept or replaced as it returns, the pause
// of automatic connection, and a USB adapter that brings a vehicle, case
// after case of one session.
class MainRootWindowVehicleReconnectionTest : public VehicleReturnStory
{
    Q_OBJECT
    Q_CLASSINFO("testStory", "each function starts where the one before ended")

private slots:
    void initTestCase();
    void vehicleChangeAsksBeforeReplacingTheRoute();
    void connectReadThatFailsKeepsTheRouteAndItsUndo();
    void pauseDropsTheVehicleFor30Seconds();
    void usbAdapterThatBringsAVehicleIsSaved();
    void cleanupTestCase();

private:
    std::unique_ptr<SimulatedVehicle> _serialVehicle;
};

// The same copter coming back with a connect read that brings its rally
// points whole but stops in its mission: what "确定" shows.
class MainRootWindowVehicleReturnTest : public VehicleReturnStory
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answerAfterAFailedReadShowsTheListsThatCame();
    void cleanupTestCase();
};

void VehicleReturnStory::_connectForReturns()
{
    TavSerialPortInfo::setPortLister([] { return QList<TavSerialPortInfo>(); });
    _boot();
    _connectThroughTheDialog();
    _waitForVehiclePlan();
}

// With a route uploaded to the vehicle and shown.
void MainRootWindowVehicleReconnectionTest::initTestCase()
{
    _connectForReturns();
    if (QTest::currentTestFailed()) {
        return;
    }
    _planRoute();
    _upload();
}

void MainRootWindowVehicleReconnectionTest::cleanupTestCase()
{
    TavSerialPortInfo::setPortLister({});
    _serialVehicle.reset();
    _simulated.reset();
}

void MainRootWindowVehicleReturnTest::initTestCase()
{
    _connectForReturns();
}

void MainRootWindowVehicleReturnTest::cleanupTestCase()
{
    TavSerialPortInfo::setPortLister({});
    _simulated.reset();
}

void VehicleReturnStory::_goAwayKeepingTheRoute()
{
    QMetaObject::invokeMethod(_window, "pauseAutoConnect");
    _window->property("vehicle").value<Vehicle*>()->closeVehicle();
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), connectedVehicleWaitMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("设备任务"));
    _answerDialog(false);
}

void VehicleReturnStory::_comeBackToTheQuestion()
{
    _clock.ms += 30000;
    QMetaObject::invokeMethod(_window->findChild<QObject*>(QStringLiteral("autoConnector")), "tick");
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), connectedVehicleWaitMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("设备任务"));
}

bool VehicleReturnStory::_showsRoute(const QVariantList& route) const
{
    const QVariantList shown = _window->property("routePath").toList();
    if (shown.count() != route.count()) {
        return false;
    }
    for (int i = 0; i < shown.count(); ++i) {
        if (shown[i].value<QGeoCoordinate>() != route[i].value<QGeoCoordinate>()) {
            return false;
        }
    }
    return true;
}

void MainRootWindowVehicleReconnectionTest::vehicleChangeAsksBeforeReplacingTheRoute()
{
    const QVariantList onVehicle = _window->property("routePath").toList();
    QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, QPoint(620, 330));
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), onVehicle.count() + 1,
                              TavTestWaits::arrivalMs);
    QCOMPARE(_named(QStringLiteral("footerState"))->property("text").toString(),
             QStringLiteral("航线已修改 · 尚未保存 / 上传"));

    // The vehicle goes: kept on "取消".
    QMetaObject::invokeMethod(_window, "pauseAutoConnect");
    _window->property("vehicle").value<Vehicle*>()->closeVehicle();
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), connectedVehicleWaitMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("设备任务"));
    QCOMPARE(_dialog()->property("text").toString(), QStringLiteral("飞控已连接。是否读取飞控航线？当前本地编辑将被替换。"));
    QVERIFY(_window->property("flightTrail").toList().isEmpty());
    _answerDialog(false);
    QCOMPARE(_window->property("routePath").toList().count(), onVehicle.count() + 1);

    // It comes back: "确定" shows its route in place of the edits.
    _comeBackToTheQuestion();
    if (QTest::currentTestFailed()) {
        return;
    }
    _answerDialog(true);
    const auto shownRoute = [this, &onVehicle] {
        const QVariantList shown = _window->property("routePath").toList();
        if (shown.count() != onVehicle.count()) {
            return false;
        }
        for (int i = 0; i < shown.count(); ++i) {
            if (shown[i].value<QGeoCoordinate>().distanceTo(onVehicle[i].value<QGeoCoordinate>()) > 0.05) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownRoute(), connectedVehicleWaitMs);
    QVERIFY(_window->property("undoHistory").toList().isEmpty());
    _waitForVehiclePlan();
    if (QTest::currentTestFailed()) {
        return;
    }
    // What the vehicle holds is no edit, even after the details panel read
    // the parameters of the waypoint still selected.
    QCOMPARE(_named(QStringLiteral("footerState"))->property("text").toString(), QStringLiteral("双击地图添加航点"));
    // Emptied, the route lets the next vehicle change pass without asking.
    _click(_named(QStringLiteral("clearRouteButton")));
    _answerDialog(true);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 0, TavTestWaits::arrivalMs);
}

// The vehicle comes back with a route it no longer sends whole: "确定"
// waits for the connect sequence's read, which fails, and the route drawn
// stays, with its undo history.
void MainRootWindowVehicleReconnectionTest::connectReadThatFailsKeepsTheRouteAndItsUndo()
{
    QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, QPoint(620, 330));
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("routePath").toList().isEmpty(), TavTestWaits::arrivalMs);
    const QVariantList edited = _window->property("routePath").toList();
    const int undoSteps = _window->property("undoHistory").toList().count();
    QVERIFY(undoSteps > 0);

    _goAwayKeepingTheRoute();
    if (QTest::currentTestFailed()) {
        return;
    }
    // It sends the count and its first item, then nothing more.
    _simulated->missionHandler()->setDownloadStopsAt(MAV_MISSION_TYPE_MISSION, 1);

    _comeBackToTheQuestion();
    if (QTest::currentTestFailed()) {
        return;
    }
    _answerDialog(true);

    const auto toldFailure = [this] {
        return _dialog()->property("opened").toBool()
               && _dialog()->property("text").toString().startsWith(QStringLiteral("Mission transfer failed."));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(toldFailure(), qPrintable(_dialog()->property("text").toString()),
                              connectedVehicleWaitMs);
    _simulated->missionHandler()->clearFaults();
    _answerDialog(true);
    const QVariantList shown = _window->property("routePath").toList();
    QCOMPARE(shown.count(), edited.count());
    for (int i = 0; i < shown.count(); ++i) {
        QCOMPARE(shown[i].value<QGeoCoordinate>(), edited[i].value<QGeoCoordinate>());
    }
    QCOMPARE(_window->property("undoHistory").toList().count(), undoSteps);
    QVERIFY(_named(QStringLiteral("undoButton"))->isEnabled());

    // Emptied, the route lets the next vehicle change pass without asking.
    _click(_named(QStringLiteral("clearRouteButton")));
    _answerDialog(true);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 0, TavTestWaits::arrivalMs);
}

// A route file with rally points went to the vehicle, another writer then
// replaced the vehicle's rally points, and the pilot edited the route. The
// vehicle comes back and its connect read brings the rally points whole
// but stops in the mission: "确定" shows the rally points that came, keeps
// the edited route unsaved with its undo, and a read of the vehicle's
// mission the route did not ask for leaves it.
void MainRootWindowVehicleReturnTest::answerAfterAFailedReadShowsTheListsThatCame()
{
    QObject* routeFiles = _window->findChild<QObject*>(QStringLiteral("routeFiles"));
    auto* plan = routeFiles->property("plan").value<PlanMasterController*>();
    QVERIFY(plan);
    _planRoute();
    QJsonObject planJson = plan->saveToJson().object();
    const QGeoCoordinate routeStart = _mapCoordinate(_first);
    QJsonObject rallyPoints = planJson[QStringLiteral("rallyPoints")].toObject();
    QJsonArray points;
    points.append(QJsonArray{routeStart.latitude(), routeStart.longitude(), 40.0});
    rallyPoints[QStringLiteral("points")] = points;
    planJson[QStringLiteral("rallyPoints")] = rallyPoints;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("rally.plan"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QJsonDocument(planJson).toJson()) > 0);
    file.close();
    QSignalSpy opened(plan, &PlanMasterController::fileOpened);
    QVariant accepted;
    QVERIFY(QMetaObject::invokeMethod(routeFiles, "open", Q_RETURN_ARG(QVariant, accepted), Q_ARG(QVariant, path)));
    QVERIFY(accepted.toBool());
    QVERIFY(opened.count() > 0 || opened.wait(connectedVehicleWaitMs));
    QVERIFY2(opened.first().first().toBool(), qPrintable(_dialog()->property("text").toString()));
    QCOMPARE(plan->rallyPointController()->points()->count(), 1);
    _upload();
    if (QTest::currentTestFailed()) {
        return;
    }
    const QGeoCoordinate replaced = _mapCoordinate(_third);
    const QList<QGeoCoordinate> vehiclePoints = {QGeoCoordinate(replaced.latitude(), replaced.longitude(), 55)};
    _simulated->missionHandler()->setItems(
        MAV_MISSION_TYPE_RALLY, {RallyTestPoints::vehicleItem(MAV_CMD_NAV_RALLY_POINT, vehiclePoints.first())});
    QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, QPoint(620, 330));
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 4, TavTestWaits::arrivalMs);
    const QVariantList edited = _window->property("routePath").toList();
    const int undoSteps = _window->property("undoHistory").toList().count();

    _goAwayKeepingTheRoute();
    if (QTest::currentTestFailed()) {
        return;
    }
    _simulated->missionHandler()->setDownloadStopsAt(MAV_MISSION_TYPE_MISSION, 1);
    _comeBackToTheQuestion();
    if (QTest::currentTestFailed()) {
        return;
    }
    auto* vehicle = _window->property("vehicle").value<Vehicle*>();
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->initialPlanRequestComplete(), vehiclePlanWaitMs);
    _simulated->missionHandler()->clearFaults();
    // The failure, told while the question was open, takes the dialog once
    // it is answered.
    _click(_named(QStringLiteral("acceptButton")));
    const auto toldFailure = [this] {
        return _dialog()->property("opened").toBool() &&
               _dialog()->property("text").toString().startsWith(QStringLiteral("Mission transfer failed."));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(toldFailure(), qPrintable(_dialog()->property("text").toString()),
                              TavTestWaits::arrivalMs);
    _answerDialog(true);

    QVERIFY(RallyTestPoints::samePoints(plan->rallyPointController()->coordinates(), vehiclePoints));
    QVERIFY(_showsRoute(edited));
    QCOMPARE(_window->property("undoHistory").toList().count(), undoSteps);
    QCOMPARE(_named(QStringLiteral("footerState"))->property("text").toString(),
             QStringLiteral("航线已修改 · 尚未保存 / 上传"));
    QSignalSpy readSpy(vehicle->missionManager(), &PlanManager::newMissionItemsAvailable);
    QVERIFY(vehicle->missionManager()->loadFromVehicle());
    QVERIFY(readSpy.wait(connectedVehicleWaitMs));
    QVERIFY(_showsRoute(edited));
    QCOMPARE(_window->property("undoHistory").toList().count(), undoSteps);
}

void MainRootWindowVehicleReconnectionTest::pauseDropsTheVehicleFor30Seconds()
{
    MultiVehicleManager* vehicles = tavApp()->toolbox()->multiVehicleManager();
    // A return asked before the vehicle went is refused when confirmed after.
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, 3));
    QTRY_VERIFY2_WITH_TIMEOUT(
        _dialog()->property("opened").toBool(),
        qPrintable(_window->property("statusText").toString() + "|" + _dialog()->property("text").toString()),
        TavTestWaits::arrivalMs);
    QMetaObject::invokeMethod(_window, "pauseAutoConnect");
    _window->property("vehicle").value<Vehicle*>()->closeVehicle();
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("connected").toBool(), connectedVehicleWaitMs);
    _simulated->clearReceivedMessages();
    _answerDialog(true);
    QCOMPARE(_window->property("statusText").toString(), QStringLiteral("请先连接飞控，并确认通信正常"));
    QVERIFY(_simulated->receivedMessages(MAVLINK_MSG_ID_SET_MODE).isEmpty());
    QVERIFY(_commands(MAV_CMD_DO_SET_MODE).isEmpty());
    _clock.ms += 30000;
    QObject* autoConnector = _window->findChild<QObject*>(QStringLiteral("autoConnector"));
    QMetaObject::invokeMethod(autoConnector, "tick");
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    // The route the vehicle brings has arrived: the end of that transfer
    // tells its own message.
    _waitForVehiclePlan();
    if (QTest::currentTestFailed()) {
        return;
    }

    // Asked of the vehicle before it went and confirmed once it is back, as
    // a new vehicle: the user confirmed for another connection.
    const auto askedBeforeReconnect = [&](const std::function<void()>& ask) {
        ask();
        QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
        QMetaObject::invokeMethod(_window, "pauseAutoConnect");
        _window->property("vehicle").value<Vehicle*>()->closeVehicle();
        QTRY_VERIFY_WITH_TIMEOUT(!_window->property("connected").toBool(), connectedVehicleWaitMs);
        _clock.ms += 30000;
        QMetaObject::invokeMethod(autoConnector, "tick");
        QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
        _waitForVehiclePlan();
        if (QTest::currentTestFailed()) {
            return;
        }
        _simulated->clearReceivedMessages();
        _answerDialog(true);
        QCOMPARE(_window->property("statusText").toString(), QStringLiteral("飞控连接已变化，请重新确认操作"));
        QCOMPARE(_flightSteps(), QStringList());
        QVERIFY(!_syncing());
    };
    askedBeforeReconnect([this] { QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, 3)); });
    if (QTest::currentTestFailed()) {
        return;
    }
    askedBeforeReconnect([this] { QMetaObject::invokeMethod(_window, "syncMission", Q_ARG(QVariant, false)); });
    if (QTest::currentTestFailed()) {
        return;
    }

    QObject* dialog = _window->findChild<QObject*>(QStringLiteral("connectionDialog"));
    QMetaObject::invokeMethod(_window, "openConnectionSettings");
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), TavTestWaits::arrivalMs);
    _click(_named(QStringLiteral("pauseAutoConnectButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("connected").toBool(), connectedVehicleWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(vehicles->vehicles()->count(), 0, TavTestWaits::arrivalMs);
    QCOMPARE(_window->property("statusText").toString(), QStringLiteral("已断开；30 秒后恢复自动连接。"));

    // Ticks before the clock passes 30 s open nothing.
    QObject* connector = _window->findChild<QObject*>(QStringLiteral("autoConnector"));
    _clock.ms += 29999;
    QMetaObject::invokeMethod(connector, "tick");
    QVERIFY(_window->property("vehicle").value<QObject*>() == nullptr);

    _clock.ms += 1;
    QMetaObject::invokeMethod(connector, "tick");
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
}

void MainRootWindowVehicleReconnectionTest::usbAdapterThatBringsAVehicleIsSaved()
{
    LinkManager* links = tavApp()->toolbox()->linkManager();
    for (const SharedLinkConfigurationPtr& config : links->linkConfigs()) {
        config->setAutoConnect(false);
    }
    QMetaObject::invokeMethod(_window, "pauseAutoConnect");
    _window->property("vehicle").value<Vehicle*>()->closeVehicle();
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("vehicle").value<QObject*>(), connectedVehicleWaitMs);

    _serialVehicle = std::make_unique<SimulatedVehicle>();
    _serialVehicle->setAutopilot(MAV_AUTOPILOT_ARDUPILOTMEGA);
    _serialVehicle->setVehicleType(MAV_TYPE_QUADROTOR);
    _serialVehicle->setIds(2, MAV_COMP_ID_AUTOPILOT1);
    QVERIFY2(_serialVehicle->startPty(), qPrintable(_serialVehicle->errorString()));
    const QString port = _serialVehicle->ptyPortName();
    TavSerialPortInfo::setPortLister([port] {
        TavSerialPortInfo::Fields fields;
        fields.portName = port.section(QLatin1Char('/'), -1);
        fields.systemLocation = port;
        fields.description = QStringLiteral("CP2102 USB to UART Bridge Controller");
        return QList<TavSerialPortInfo>{TavSerialPortInfo(fields)};
    });

    QObject* connector = _window->findChild<QObject*>(QStringLiteral("autoConnector"));
    _clock.ms += 30000;
    QMetaObject::invokeMethod(connector, "tick");
    const QString probeName = QStringLiteral("USB 自动发现 ") + port;
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    QMetaObject::invokeMethod(connector, "tick");

    SharedLinkConfigurationPtr probe;
    for (const SharedLinkConfigurationPtr& config : links->linkConfigs()) {
        if (config->name() == probeName) {
            probe = config;
        }
    }
    QVERIFY(probe);
    QVERIFY(!probe->isDynamic());
    QVERIFY(probe->isAutoConnect());
    QCOMPARE(qobject_cast<SerialConfiguration*>(probe.get())->baud(), 115200);
}

TAV_REGISTER_APP_TEST(MainRootWindowVehicleReconnectionTest)
TAV_REGISTER_APP_TEST(MainRootWindowVehicleReturnTest)
#include "MainRootWindowVehicleReconnectionTest.moc"
