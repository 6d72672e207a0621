#include "TavApplication.h"
#include "CopterWindowStory.h"
#include "LinkManager.h"
#include "MultiVehicleManager.h"
#include "SerialConfiguration.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"
#include "TavSerialPortInfo.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QGeoCoordinate>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>

// The route planner of the booted application with an ArduPilot copter that
// goes and comes back: the route kept or replaced as it returns, the pause
// of automatic connection, and a USB adapter that brings a vehicle, case
// after case of one session.
class MainRootWindowVehicleReconnectionTest : public CopterWindowStory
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
    // The vehicle goes, asks whether its route replaces the edits, and is
    // answered "取消".
    void _goAwayKeepingTheRoute();
    // The vehicle comes back and asks again.
    void _comeBackToTheQuestion();

    std::unique_ptr<SimulatedVehicle> _serialVehicle;
};

// Connected through the dialog, whose link connects again by itself, with
// a route uploaded to the vehicle and shown.
void MainRootWindowVehicleReconnectionTest::initTestCase()
{
    // No USB adapter on the machine is probed while the vehicle is away.
    TavSerialPortInfo::setPortLister([] { return QList<TavSerialPortInfo>(); });
    _boot();
    _connectThroughTheDialog();
    _waitForVehiclePlan();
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

void MainRootWindowVehicleReconnectionTest::_goAwayKeepingTheRoute()
{
    QMetaObject::invokeMethod(_window, "pauseAutoConnect");
    _window->property("vehicle").value<Vehicle*>()->closeVehicle();
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), connectedVehicleWaitMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("设备任务"));
    _answerDialog(false);
}

void MainRootWindowVehicleReconnectionTest::_comeBackToTheQuestion()
{
    _clock.ms += 30000;
    QMetaObject::invokeMethod(_window->findChild<QObject*>(QStringLiteral("autoConnector")), "tick");
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), connectedVehicleWaitMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("设备任务"));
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
#include "MainRootWindowVehicleReconnectionTest.moc"
