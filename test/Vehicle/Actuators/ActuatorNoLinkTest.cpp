#include "ActuatorTest.h"
#include "ActuatorTestVehicle.h"
#include "ActuatorTestingActuator.h"
#include "Actuators.h"
#include "LogRecorder.h"
#include "MotorAssignment.h"
#include "MultiVehicleManager.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

// The vehicle goes 20 ms after its last link; on a busy machine later.
constexpr int vehicleGoneTimeoutMs = 60000;
const QString sendingLine = QStringLiteral("Sending actuator test function:");
// Longer than any test runs: such a timer runs out only when the test says so.
constexpr int never = 10 * 60 * 1000;
// Turns of the event loop in which nothing may be sent.
constexpr int quietMs = 50;

} // namespace

// The actuator commands in the moment between the loss of a vehicle's last
// link and its deletion, when the command queue answers every send within
// the send itself.
class ActuatorNoLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void sliderWithoutLinkSendsOnce();
    void stopWithoutLinkSendsOnlyForTheList_data();
    void stopWithoutLinkSendsOnlyForTheList();
    void spinWithoutLinkKeepsIdentifying();
    void heldSlidersWithoutLinkSendOncePerAckTime();

private:
    // Drops the vehicle's links; the vehicle itself goes soon after.
    void _loseLink();

    ActuatorTestVehicle _vehicle;
    QPointer<Vehicle> _lost;
    Actuators* _actuators = nullptr;
};

void ActuatorNoLinkTest::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("ActuatorsConfigLog.debug=true"));
}

void ActuatorNoLinkTest::init()
{
    QVERIFY(_vehicle.connect());
    _actuators = _vehicle.vehicle()->actuators();
    _actuators->init();
    QVERIFY(_actuators->initialized());
}

void ActuatorNoLinkTest::cleanup()
{
    // The model went with its vehicle; no call left for later reaches it.
    QTRY_VERIFY_WITH_TIMEOUT(!_lost, vehicleGoneTimeoutMs);
    QVERIFY(_vehicle.disconnect());
}

void ActuatorNoLinkTest::cleanupTestCase()
{
    QLoggingCategory::setFilterRules(QString());
}

void ActuatorNoLinkTest::_loseLink()
{
    _lost = _vehicle.vehicle();
    _lost->closeVehicle();
}

void ActuatorNoLinkTest::sliderWithoutLinkSendsOnce()
{
    ActuatorTesting::ActuatorTest* test = _actuators->actuatorTest();
    test->setActive(true);
    const LogRecorder log;
    _loseLink();

    // Answered "no answer" within the send, it must not send again at once,
    // or again and again until the stack ends.
    test->setChannelTo(0, 0.5f);

    QCOMPARE(log.linesWith(sendingLine).count(), 1);
}

void ActuatorNoLinkTest::stopWithoutLinkSendsOnlyForTheList_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("sends");

    // The stop of the running actuator is tried; a request outside the list
    // is ignored and tries nothing.
    QTest::newRow("the running actuator") << 0 << 2;
    QTest::newRow("below -1") << -2 << 1;
    QTest::newRow("list size") << 5 << 1;
}

void ActuatorNoLinkTest::stopWithoutLinkSendsOnlyForTheList()
{
    QFETCH(int, index);
    QFETCH(int, sends);
    ActuatorTesting::ActuatorTest* test = _actuators->actuatorTest();
    QCOMPARE(test->actuators()->count(), 5);
    test->setActive(true);
    const LogRecorder log;
    _loseLink();
    test->setChannelTo(0, 0.5f);

    test->stopControl(index);

    const QStringList sent = log.linesWith(sendingLine);
    QCOMPARE(sent.count(), sends);
    QVERIFY2(sends == 1 || sent.last().contains(QStringLiteral("value: nan")), qPrintable(sent.last()));
}

void ActuatorNoLinkTest::spinWithoutLinkKeepsIdentifying()
{
    QVERIFY(_actuators->initMotorAssignment());
    _actuators->startMotorAssignment();
    const LogRecorder log;
    _loseLink();

    _actuators->spinCurrentMotor();

    // No answer is no refusal: the user may ask again once a link is back.
    QCOMPARE(log.linesWith(sendingLine).count(), 1);
    QVERIFY(_actuators->motorAssignmentActive());
}

void ActuatorNoLinkTest::heldSlidersWithoutLinkSendOncePerAckTime()
{
    // The offline vehicle never has a link and, unlike a lost one, stays.
    Vehicle* offline = tavApp()->toolbox()->multiVehicleManager()->offlineEditingVehicle();
    ActuatorTesting::ActuatorTest test(offline, nullptr);
    using ActuatorTesting::Actuator;
    test.updateFunctions({new Actuator(nullptr, QStringLiteral("Motor 1"), 0.0f, 1.0f, 0.0f, 101, true),
                          new Actuator(nullptr, QStringLiteral("Motor 2"), 0.0f, 1.0f, 0.0f, 102, true)});
    // Held sliders never go quiet, however slow the machine, and the
    // acknowledgement time runs out only when the test says so.
    auto* watchdog = test.findChild<QTimer*>(QStringLiteral("watchdogTimer"));
    auto* pace = test.findChild<QTimer*>(QStringLiteral("paceTimer"));
    QVERIFY(watchdog);
    QVERIFY(pace);
    watchdog->stop();
    // The pace is the vehicle's own acknowledgement time.
    const Vehicle::CommandTiming timing = offline->commandTiming();
    Vehicle::CommandTiming slow = timing;
    slow.ackTimeoutMsecs = never;
    offline->setCommandTiming(slow);
    test.setActive(true);
    const LogRecorder log;

    constexpr int periods = 4;
    for (int period = 0; period < periods; ++period) {
        test.setChannelTo(0, 0.5f);
        test.setChannelTo(1, 0.5f);
        QTRY_COMPARE_WITH_TIMEOUT(log.linesWith(sendingLine).count(), period + 1, TavTestWaits::arrivalMs);
        // Nor a second one while the acknowledgement time runs.
        QTest::qWait(quietMs);
        QCOMPARE(log.linesWith(sendingLine).count(), period + 1);
        // The acknowledgement time of the last send is up.
        QVERIFY(pace->isActive());
        pace->stop();
        QVERIFY(QMetaObject::invokeMethod(pace, "timeout"));
    }

    offline->setCommandTiming(timing);
    // The two are served in turn.
    const QStringList sent = log.linesWith(sendingLine);
    QCOMPARE(sent.count(), periods + 1);
    for (int i = 0; i < sent.count(); ++i) {
        QVERIFY2(sent[i].contains(QStringLiteral("function: %1 ").arg(101 + i % 2)), qPrintable(sent[i]));
    }
}

TAV_REGISTER_APP_TEST(ActuatorNoLinkTest)
#include "ActuatorNoLinkTest.moc"
