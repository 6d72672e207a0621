#include "Autotune.h"

#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "SimulatedCommandScript.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

using namespace VehicleTestHelpers;

namespace {

constexpr int autotuneWaitMs = TavTestWaits::arrivalMs;
const QString disarmMessage = QStringLiteral("Land and disarm the vehicle in order to apply the parameters.");
const QString successMessage = QStringLiteral("Autotune successful.");
const QString marker = QStringLiteral("marker");

SimulatedCommandScript answer(MAV_RESULT result, uint8_t progress = 0)
{
    return SimulatedCommandScript().ack(result, progress);
}

} // namespace

class AutotuneTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void progressWhileRunning_data();
    void progressWhileRunning();
    void endOfRun_data();
    void endOfRun();
    void disarmMessageOncePerRun();

private:
    Autotune* _autotune() const { return _connection.vehicle()->autotune(); }
    void _answerWith(const SimulatedCommandScript& script);
    QList<mavlink_command_long_t> _autotuneCommands() const;

    void _disconnect();

    ConnectedSimulatedVehicle _connection;
    QString _connectedFor;
    const QStringList _sharedByRows{QStringLiteral("progressWhileRunning")};
};

void AutotuneTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

void AutotuneTest::init()
{
    // Each run starts afresh on the vehicle the rows of a table share.
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (_connection.vehicle() == nullptr || _connectedFor != function) {
        _disconnect();
        QVERIFY(BringUpTestSetUp::connectAfterInitialConnect(_connection));
        _connectedFor = function;
    }
    tavApp()->showAppMessage(marker);
}

void AutotuneTest::cleanup()
{
    // A failed row may have left its tuning running or its answer unsent:
    // the next row gets a new vehicle.
    if (QTest::currentTestFailed() || !_sharedByRows.contains(QString::fromLatin1(QTest::currentTestFunction()))) {
        _disconnect();
    }
}

void AutotuneTest::cleanupTestCase()
{
    _disconnect();
}

void AutotuneTest::_disconnect()
{
    _connectedFor.clear();
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

void AutotuneTest::_answerWith(const SimulatedCommandScript& script)
{
    _connection.simulated()->setCommandScript(MAV_CMD_DO_AUTOTUNE_ENABLE, script);
}

QList<mavlink_command_long_t> AutotuneTest::_autotuneCommands() const
{
    QList<mavlink_command_long_t> commands;
    for (const mavlink_message_t& message : _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        if (command.command == MAV_CMD_DO_AUTOTUNE_ENABLE) {
            commands.append(command);
        }
    }
    return commands;
}

void AutotuneTest::progressWhileRunning_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("status");

    QTest::newRow("0") << 0 << QStringLiteral("Autotune: initializing");
    QTest::newRow("19") << 19 << QStringLiteral("Autotune: initializing");
    QTest::newRow("20") << 20 << QStringLiteral("Autotune: roll");
    QTest::newRow("40") << 40 << QStringLiteral("Autotune: pitch");
    QTest::newRow("79") << 79 << QStringLiteral("Autotune: yaw");
    QTest::newRow("80") << 80 << QStringLiteral("Autotune: in progress");
    QTest::newRow("96") << 96 << QStringLiteral("Autotune: in progress");
    QTest::newRow("95") << 95 << QStringLiteral("Wait for disarm");
}

// The autopilot's IN_PROGRESS answers move the status and the fraction; the
// command goes out again every second while the tuning runs.
void AutotuneTest::progressWhileRunning()
{
    QFETCH(int, progress);
    QFETCH(QString, status);

    _answerWith(answer(MAV_RESULT_IN_PROGRESS, uint8_t(progress)));
    Autotune* autotune = _autotune();
    const int sentBefore = _autotuneCommands().size();
    autotune->autotuneRequest();
    QVERIFY(autotune->autotuneInProgress());
    QVERIFY(autotune->autotuneEnabled());

    // The fraction tells this row's answer from the one before.
    QTRY_VERIFY_WITH_TIMEOUT(
        autotune->autotuneStatus() == status && autotune->autotuneProgress() == float(progress) / 100.0f, autotuneWaitMs);
    QVERIFY(autotune->autotuneInProgress());
    // The station's other requests to the autopilot are left aside.
    QTRY_VERIFY_WITH_TIMEOUT(_autotuneCommands().size() >= sentBefore + 2, autotuneWaitMs);
    for (const mavlink_command_long_t& command : _autotuneCommands()) {
        QCOMPARE(command.target_component, uint8_t(MAV_COMP_ID_AUTOPILOT1));
        QCOMPARE(command.param1, 1.0f);
        QCOMPARE(command.param2, 0.0f);
    }
}

void AutotuneTest::endOfRun_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("progress");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("status");
    QTest::addColumn<float>("fraction");
    QTest::addColumn<QString>("shown");

    QTest::newRow("100 is success") << int(MAV_RESULT_ACCEPTED) << 100 << true
                                    << QStringLiteral("Autotune: Success") << 1.0f << successMessage;
    QTest::newRow("101 is an unknown error") << int(MAV_RESULT_IN_PROGRESS) << 101 << true
                                             << QStringLiteral("Autotune: Unknown error") << 1.01f << marker;
    QTest::newRow("DENIED") << int(MAV_RESULT_DENIED) << 0 << true << QStringLiteral("Autotune: Ack error 2")
                            << 0.0f << marker;
    QTest::newRow("FAILED") << int(MAV_RESULT_FAILED) << 0 << true << QStringLiteral("Autotune: Failed") << 0.0f
                            << marker;
    QTest::newRow("no answer") << int(MAV_RESULT_ACCEPTED) << 0 << false << QStringLiteral("Autotune: Failed")
                               << 0.0f << marker;
}

void AutotuneTest::endOfRun()
{
    QFETCH(int, result);
    QFETCH(int, progress);
    QFETCH(bool, answered);
    QFETCH(QString, status);
    QFETCH(float, fraction);
    QFETCH(QString, shown);

    _answerWith(answer(MAV_RESULT(result), uint8_t(progress)));
    _connection.simulated()->setCommandUnanswered(MAV_CMD_DO_AUTOTUNE_ENABLE, !answered);
    if (!answered) {
        _connection.simulated()->clearCommandScript(MAV_CMD_DO_AUTOTUNE_ENABLE);
        _connection.shortenAckTimeouts();
    }
    Autotune* autotune = _autotune();
    QVERIFY(!autotune->autotuneEnabled());
    // Recorded, not read off the dialog: a late notice of the vehicle may
    // have taken the dialog since.
    const TavTestApplication::ShownMessages shownMessages;
    autotune->autotuneRequest();
    QTRY_VERIFY_WITH_TIMEOUT(!autotune->autotuneInProgress(), autotuneWaitMs);
    QCOMPARE(autotune->autotuneStatus(), status);
    QCOMPARE(autotune->autotuneProgress(), fraction);
    QVERIFY(!autotune->autotuneEnabled());
    QVERIFY(shown == marker ? shownMessages.texts().isEmpty() : shownMessages.texts().contains(shown));
}

// Each run tells the user once to land and disarm, however often the
// autopilot waits for it, and a run after a success tells it again.
void AutotuneTest::disarmMessageOncePerRun()
{
    Autotune* autotune = _autotune();
    _answerWith(answer(MAV_RESULT_IN_PROGRESS, 95));
    // Recorded, not read off the dialog: a late notice of the vehicle may
    // take the dialog after each of these.
    const TavTestApplication::ShownMessages shown;
    autotune->autotuneRequest();
    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(disarmMessage), autotuneWaitMs);

    // The same text shown again would not be recorded: this one between
    // lets a repeated disarm message be seen.
    tavApp()->showAppMessage(marker);
    // The next poll's answer is 95 again.
    QSignalSpy changedSpy(autotune, &Autotune::autotuneChanged);
    QVERIFY(changedSpy.wait(autotuneWaitMs));
    QCOMPARE(autotune->autotuneStatus(), QStringLiteral("Wait for disarm"));
    QCOMPARE(shown.texts().count(disarmMessage), 1);

    _answerWith(answer(MAV_RESULT_ACCEPTED, 100));
    QTRY_VERIFY_WITH_TIMEOUT(!autotune->autotuneInProgress(), autotuneWaitMs);
    QVERIFY(shown.texts().contains(successMessage));

    _answerWith(answer(MAV_RESULT_IN_PROGRESS, 95));
    autotune->autotuneRequest();
    QTRY_COMPARE_WITH_TIMEOUT(shown.texts().count(disarmMessage), 2, autotuneWaitMs);
}

#include "AutotuneTest.moc"

TAV_REGISTER_APP_TEST(AutotuneTest)
