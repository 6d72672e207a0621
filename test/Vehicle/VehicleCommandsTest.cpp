/*
 * Drives a Vehicle's command queue and its message requests against a simulated vehicle, and
 * checks what goes out on the link, what the caller hears and what the user is shown. One fixture
 * connects the two before a case and closes them after it; the test classes choose whether their
 * cases share a vehicle and whether the main window is booted. A case sets how the simulated
 * vehicle answers, sends, then either waits for that answer or hands acknowledgements in itself
 * with deliverFrom. Outcomes collect in plain structs filled through a context pointer, in a
 * signal spy, or in the record of shown messages. Answering behaviour, time-outs and spies are set
 * up before the command goes out, or an early answer would slip past them.
 */
#include "Vehicle.h"

#include "BringUpTestSetUp.h"
#include "CommandResults.h"
#include "ConnectedSimulatedVehicle.h"
#include "LinkConfiguration.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

using namespace VehicleTestHelpers;

namespace {

// An upper bound on a give-up: it only ends a test whose command hangs.
constexpr int giveUpWaitMs = TavTestWaits::arrivalMs;

// MAVLink records are packed: their fields are compared by value.
template<typename T>
T copied(T value)
{
    // QCOMPARE takes its arguments by reference, and a reference to a packed field may be
    // misaligned or refused by the compiler. The by-value parameter makes an aligned copy first.
    return value;
}

// What the command queue told one caller.
struct CommandOutcome {
    // Counters rather than flags, so that a case can tell one call from two.
    int results = 0;
    int progresses = 0;
    // The -1 in this and the next two fields lies outside the component ids and results a message
    // can carry in its 8 bits, so a field no callback has written cannot pass for an answer.
    int componentId = -1;
    int result = -1;
    int failureCode = -1;
    // Kept in order of arrival with repeats: two progress reports from one component give two
    // equal entries.
    QList<int> progressComponents;
};

// A plain function with a context pointer, as the handler info wants it. The context must be the
// CommandOutcome that handlersFor stored. A later call overwrites the fields of an earlier one, so
// they are read together with the count.
void recordResult(void* context, int componentId, const mavlink_command_ack_t& ack,
                  Vehicle::MavCmdResultFailureCode_t failureCode)
{
    auto* outcome = static_cast<CommandOutcome*>(context);
    ++outcome->results;
    outcome->componentId = componentId;
    // Widened from the message's 8 bits to int, because QCOMPARE wants the same type on both sides
    // and the cases compare with int(MAV_RESULT_...).
    outcome->result = ack.result;
    outcome->failureCode = failureCode;
}

// Leaves the result fields alone: a case can thereby check that progress was heard while results
// is still 0.
void recordProgress(void* context, int componentId, const mavlink_command_ack_t& /*ack*/)
{
    auto* outcome = static_cast<CommandOutcome*>(context);
    ++outcome->progresses;
    outcome->progressComponents.append(componentId);
}

// Both contexts point at the caller's outcome, which must therefore live until the command has
// ended or can no longer call back. Taking a non-const reference keeps a temporary from being
// passed.
Vehicle::MavCmdAckHandlerInfo_s handlersFor(CommandOutcome& outcome)
{
    Vehicle::MavCmdAckHandlerInfo_s info;
    info.onResult = recordResult;
    info.resultContext = &outcome;
    info.onProgress = recordProgress;
    info.progressContext = &outcome;
    return info;
}

mavlink_command_ack_t ackOf(MAV_CMD command, MAV_RESULT result)
{
    // Fields not set below stay zero; the cases need no more than the command and its result.
    mavlink_command_ack_t ack{};
    ack.command = static_cast<uint16_t>(command);
    ack.result = static_cast<uint8_t>(result);
    return ack;
}

// With a first parameter, only the commands that carry it: the vehicle's
// own requests go out meanwhile, such as the camera manager's for camera
// information.
QList<mavlink_command_long_t> commandLongsOf(SimulatedVehicle* simulated, MAV_CMD command,
                                             std::optional<float> param1 = std::nullopt)
{
    // Decoded anew on each call, so a QTRY macro that polls this function sees what has arrived in
    // the meantime. Commands sent as COMMAND_INT do not appear here.
    QList<mavlink_command_long_t> commands;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t decoded;
        mavlink_msg_command_long_decode(&message, &decoded);
        // The floats are compared exactly, which holds for the small whole numbers used as first
        // parameters here, such as 148.
        if (decoded.command == command && (!param1 || decoded.param1 == *param1)) {
            commands.append(decoded);
        }
    }
    return commands;
}

// The requests for any of the messages.
QList<mavlink_command_long_t> messageRequestsOf(SimulatedVehicle* simulated, const QList<uint32_t>& msgids)
{
    // Filtering keeps the order of commandLongsOf, so last() on the outcome is the latest entry of
    // that list.
    QList<mavlink_command_long_t> requests;
    for (const mavlink_command_long_t& request : commandLongsOf(simulated, MAV_CMD_REQUEST_MESSAGE)) {
        // The request carries the message id as a float. MAVLink ids have at most 24 bits, and a
        // float holds whole numbers up to 2^24 exactly, so the cast gives the id back unchanged.
        if (msgids.contains(static_cast<uint32_t>(request.param1))) {
            requests.append(request);
        }
    }
    return requests;
}

} // namespace

// A vehicle through its bring-up for each case, and, for the classes that
// check what the user is told, the main window that shows it. The cases
// fall into independent classes, which CTest runs side by side.
class VehicleCommandsFixture : public QObject
{
    Q_OBJECT

protected:
    // The cases of a class that share the vehicle leave it as they found
    // it: each command they send is answered, and they wait for the answer.
    enum class Vehicles { PerCase, Shared };
    // Booting the main window costs more than a class's cases: only the
    // classes that read the message dialog have one.
    enum class Window { Shown, None };

    // The defaults are the most isolated and most costly choice, a new vehicle per case and a
    // booted window. A class that declares no constructor gets both.
    explicit VehicleCommandsFixture(Vehicles vehicles = Vehicles::PerCase, Window window = Window::Shown)
        : _sharedVehicle(vehicles == Vehicles::Shared)
        , _mainWindow(window == Window::Shown)
    {
    }

private slots:
    // Qt Test finds these four by name through the meta-object, inherited ones included, so the
    // derived classes need not declare them. A derived slot of the same name would run in place of
    // the one here.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

protected:
    // Holds both ends of the link. The cases fetch vehicle() and simulated() anew each time,
    // because a failed case makes the next one run on another pair.
    ConnectedSimulatedVehicle _connection;

private:
    // Kept out of the slots section, since Qt Test would run a private slot of this kind as a
    // case.
    void _close();

    // Read by init and cleanup, which must agree: one keeps the vehicle that the other left open.
    const bool _sharedVehicle;
    // Also decides whether init shows the marker text, so classes without a window have no marker
    // to compare with.
    const bool _mainWindow;
};

// How commands go out, and what the user is told of their answers. The
// vehicle's bring-up is most of a case's time: one serves all cases.
class VehicleCommandsTest : public VehicleCommandsFixture
{
    Q_OBJECT

public:
    // Shares the vehicle but keeps the default window, because the cases compare the dialog with
    // the marker.
    VehicleCommandsTest()
        : VehicleCommandsFixture(Vehicles::Shared)
    {
    }

private slots:
    // Qt Test pairs a case with its rows by name: the slot with the _data suffix runs first and
    // fills the table. Renaming one without the other leaves the case without rows to fetch.
    void commandsGoOutAsLongOrInt_data();
    void commandsGoOutAsLongOrInt();
    void refusalsAreReportedWithTheirTexts_data();
    void refusalsAreReportedWithTheirTexts();
};

// The command queue: callbacks, duplicates and refusals, and what the user
// is told of them.
class VehicleCommandQueueTest : public VehicleCommandsFixture
{
    Q_OBJECT

private slots:
    void callbackHearsTheResultOnceAndTheSignalStaysQuiet();
    void boundHandlersRunOnlyWhileTheirReceiverLives_data();
    void boundHandlersRunOnlyWhileTheirReceiverLives();
    void duplicatesAreRefusedButMotorTestsQueue();
    void componentZeroIsRefused();
};

// Progress, and acknowledgements that answer no command of ours: the
// callers hear them, the user is told nothing.
class VehicleCommandAcknowledgementsTest : public VehicleCommandsFixture
{
    Q_OBJECT

public:
    // The vehicle choice equals the default; it is spelled out because the window is the second
    // parameter.
    VehicleCommandAcknowledgementsTest()
        : VehicleCommandsFixture(Vehicles::PerCase, Window::None)
    {
    }

private slots:
    void inProgressHoldsTheCommandUntilTheFinalAnswer();
    void roiFollowsAcknowledgementsOfOtherPrograms();
    void messageIntervalsAdvanceOnAcknowledgements();
    void ackFromAnotherComponentMatchesNothing();
};

// Commands left unanswered until they are given up, and what the user is
// told then.
class VehicleCommandRetriesTest : public VehicleCommandsFixture
{
    Q_OBJECT

private slots:
    void unansweredCommandsAreRetriedThenGivenUp_data();
    void unansweredCommandsAreRetriedThenGivenUp();
};

// Resends that are answered, and a command in progress that is not resent.
class VehicleCommandResendsTest : public VehicleCommandsFixture
{
    Q_OBJECT

public:
    VehicleCommandResendsTest()
        : VehicleCommandsFixture(Vehicles::PerCase, Window::None)
    {
    }

private slots:
    void aRetryAnswersForALostFirstTry();
    void highLatencyLinkWaitsLonger();
    void inProgressAloneTimesOutWithoutResend();
};

// Requests for a message: the acknowledgement and the message joined, their
// failures, and one request at a time. The callers hear the outcome; the
// user is told nothing.
class VehicleMessageRequestsTest : public VehicleCommandsFixture
{
    Q_OBJECT

public:
    VehicleMessageRequestsTest()
        : VehicleCommandsFixture(Vehicles::PerCase, Window::None)
    {
    }

private slots:
    void messageRequestJoinsAckAndMessage_data();
    void messageRequestJoinsAckAndMessage();
    void messageRequestFailures_data();
    void messageRequestFailures();
    void messageRequestTimesOutOnItsOwnTimer();
    void secondMessageRequestWaitsItsTurn();
    void withoutALinkCallersStillHearOnce();
    void aSecondWaitReplacesTheFirst();
};

void VehicleCommandsFixture::initTestCase()
{
    // Runs once per class, ahead of the first init, so the window is there before any vehicle
    // connects. If the boot fails, Qt Test runs none of the class's cases.
    if (_mainWindow) {
        QVERIFY(tavApp()->_initNormalBoot());
    }
}

void VehicleCommandsFixture::init()
{
    // In the first case, and after a failed one, there is no vehicle yet and the other branch
    // connects one. A kept vehicle has its record of received messages cleared, so that a check
    // such as "sent exactly once" counts this case's messages alone.
    if (_sharedVehicle && _connection.vehicle()) {
        _connection.simulated()->clearReceivedMessages();
    } else {
        // The vehicle's own requests, the camera manager's among them, are
        // over before a test's commands go out.
        QVERIFY(BringUpTestSetUp::connectAfterInitialConnect(_connection));
    }
    if (_mainWindow) {
        // Puts a known text into the dialog. A case that still finds it there at the end knows
        // that no other message has replaced it.
        tavApp()->showAppMessage(QStringLiteral("marker"));
    }
}

void VehicleCommandsFixture::cleanup()
{
    // A failed case may have left a command waiting: the next gets a new vehicle.
    if (!_sharedVehicle || QTest::currentTestFailed()) {
        _close();
    }
}

// Closes the vehicle that a shared class left open after its last case. With a vehicle per case,
// cleanup has already closed it and this runs on an empty connection.
void VehicleCommandsFixture::cleanupTestCase()
{
    _close();
}

void VehicleCommandsFixture::_close()
{
    // Emptied before everything is closed, so the fixture no longer holds on to the link or the
    // vehicle when they go. It also makes vehicle() null, which is what has init connect again.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

void VehicleCommandsTest::commandsGoOutAsLongOrInt_data()
{
    // The rows below must give their values in the order and with the types of these columns, and
    // QFETCH in the case asks for them by the same names and types.
    QTest::addColumn<bool>("asInt");
    QTest::addColumn<int>("frame");
    QTest::addColumn<double>("param5");
    QTest::addColumn<double>("param6");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    // The long form has no integer coordinates, so x and y are placeholders that the case does not
    // read in this row.
    QTest::newRow("long") << false << int(MAV_FRAME_GLOBAL) << 47.3977419 << 8.5455939 << 0 << 0;
    // Degrees times 1e7: 47.3977419 gives 473977419 and -8.5455939 gives -85455939. A product in
    // doubles may land just short of the whole number, and cutting off the fraction would then be
    // one unit out.
    QTest::newRow("int global, rounded to 1e-7 degree")
        << true << int(MAV_FRAME_GLOBAL) << 47.3977419 << -8.5455939 << 473977419 << -85455939;
    // In the mission frame the values are not degrees and get no factor. 12.9 becomes 13 and -3.7
    // becomes -4, where cutting off the fraction would give 12 and -3.
    QTest::newRow("int mission frame, unscaled and rounded")
        << true << int(MAV_FRAME_MISSION) << 12.9 << -3.7 << 13 << -4;
    // Neither value can be sent as a scaled integer: NaN has none, and 400 times 1e7 is
    // 4000000000, above the int32 limit of 2147483647. Both are expected as the smallest int32.
    QTest::newRow("int without coordinate")
        << true << int(MAV_FRAME_GLOBAL_RELATIVE_ALT) << std::numeric_limits<double>::quiet_NaN() << 400.0
        << std::numeric_limits<int32_t>::min() << std::numeric_limits<int32_t>::min();
}

void VehicleCommandsTest::commandsGoOutAsLongOrInt()
{
    QFETCH(bool, asInt);
    QFETCH(int, frame);
    QFETCH(double, param5);
    QFETCH(double, param6);
    QFETCH(int, x);
    QFETCH(int, y);
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    // Created before the command is sent, so that no result can be signalled unheard.
    CommandResults resultSpy(vehicle, {MAV_CMD_DO_REPOSITION});

    if (asInt) {
        // The coordinates are passed as doubles here, which keeps all seven decimals up to the
        // scaling. The 7 at the end arrives as z.
        vehicle->sendMavCommandAsInt(MAV_COMP_ID_AUTOPILOT1, MAV_CMD_DO_REPOSITION, static_cast<MAV_FRAME>(frame),
                                     true, 1, 2, 3, 4, param5, param6, 7);
    } else {
        // The long form carries floats, whose steps near 47 are about 4e-6 degrees, so the seventh
        // decimal is lost. The checks further down cast the same way.
        vehicle->sendMavCommand(MAV_COMP_ID_AUTOPILOT1, MAV_CMD_DO_REPOSITION, true, 1, 2, 3, 4,
                                static_cast<float>(param5), static_cast<float>(param6), 7);
    }

    // Runs the event loop while it waits, which the answer needs in order to arrive from the
    // simulated vehicle.
    QTRY_COMPARE_WITH_TIMEOUT(resultSpy.count(), 1, TavTestWaits::arrivalMs);
    // The signal's arguments are system id, component id, command, result and failure code, in
    // that order. Other cases pick the result and the failure code out by their indexes 3 and 4.
    const QList<QVariant> result = resultSpy.first();
    QCOMPARE(result, (QList<QVariant>{ConnectedSimulatedVehicle::systemId, MAV_COMP_ID_AUTOPILOT1,
                                      MAV_CMD_DO_REPOSITION, MAV_RESULT_ACCEPTED, Vehicle::MavCmdFailureNone}));
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));

    if (asInt) {
        // Asking for this message type shows that the integer form was used, beyond the command
        // having been accepted.
        const QList<mavlink_message_t> sent = simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_INT);
        QCOMPARE(sent.count(), 1);
        mavlink_command_int_t command;
        mavlink_msg_command_int_decode(&sent.first(), &command);
        // The sender's component id stands in the message header; the targets compared next are
        // part of the payload.
        QCOMPARE(copied(sent.first().compid), uint8_t(MAV_COMP_ID_MISSIONPLANNER));
        QCOMPARE(copied(command.target_system), ConnectedSimulatedVehicle::systemId);
        QCOMPARE(copied(command.target_component), uint8_t(MAV_COMP_ID_AUTOPILOT1));
        // The frame is passed through as given, also in the rows where it changes how the
        // coordinates are turned into integers.
        QCOMPARE(int(command.frame), frame);
        QCOMPARE(copied(command.param1), 1.0f);
        QCOMPARE(copied(command.param4), 4.0f);
        QCOMPARE(copied(command.x), x);
        QCOMPARE(copied(command.y), y);
        QCOMPARE(copied(command.z), 7.0f);
        QCOMPARE(copied(command.current), uint8_t(0));
        QCOMPARE(copied(command.autocontinue), uint8_t(0));
    } else {
        const QList<mavlink_command_long_t> sent = commandLongsOf(simulated, MAV_CMD_DO_REPOSITION);
        QCOMPARE(sent.count(), 1);
        // Zero marks a first transmission.
        QCOMPARE(copied(sent.first().confirmation), uint8_t(0));
        // Compared as floats: the value that was sent, widened back to double, would not equal the
        // 47.3977419 of the table.
        QCOMPARE(copied(sent.first().param5), static_cast<float>(param5));
        QCOMPARE(copied(sent.first().param6), static_cast<float>(param6));
        QCOMPARE(copied(sent.first().param7), 7.0f);
    }
}

void VehicleCommandsTest::refusalsAreReportedWithTheirTexts_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");

    QTest::newRow("temporarily rejected") << int(MAV_RESULT_TEMPORARILY_REJECTED)
                                          << QStringLiteral("MAV_CMD_NAV_TAKEOFF command temporarily rejected");
    QTest::newRow("denied") << int(MAV_RESULT_DENIED) << QStringLiteral("MAV_CMD_NAV_TAKEOFF command denied");
    QTest::newRow("unsupported") << int(MAV_RESULT_UNSUPPORTED)
                                 << QStringLiteral("MAV_CMD_NAV_TAKEOFF command not supported");
    QTest::newRow("failed") << int(MAV_RESULT_FAILED) << QStringLiteral("MAV_CMD_NAV_TAKEOFF command failed");
    // The marker stands for "no message expected"; the case tests for this text instead of having
    // a column of its own for it.
    QTest::newRow("accepted shows nothing") << int(MAV_RESULT_ACCEPTED) << QStringLiteral("marker");
}

void VehicleCommandsTest::refusalsAreReportedWithTheirTexts()
{
    QFETCH(int, result);
    QFETCH(QString, text);
    Vehicle* vehicle = _connection.vehicle();
    // Each row sets its result, accepted included. The vehicle is shared and nothing here takes
    // the setting back at the end of a row.
    _connection.simulated()->setCommandResult(MAV_CMD_NAV_TAKEOFF, static_cast<MAV_RESULT>(result));
    CommandResults resultSpy(vehicle, {MAV_CMD_NAV_TAKEOFF});
    // Recorded, not read off the dialog: a late notice of the vehicle may
    // have taken the dialog since.
    const TavTestApplication::ShownMessages shown;

    // The true asks for the user to be told of a refusal. Without it the texts of the table would
    // have no reason to appear.
    vehicle->sendMavCommand(MAV_COMP_ID_AUTOPILOT1, MAV_CMD_NAV_TAKEOFF, true);

    QTRY_COMPARE_WITH_TIMEOUT(resultSpy.count(), 1, TavTestWaits::arrivalMs);
    QCOMPARE(resultSpy.first().at(3).toInt(), result);
    QCOMPARE(resultSpy.first().at(4).toInt(), int(Vehicle::MavCmdFailureNone));
    // The comparison is the condition of the whole expression. The accepted row demands that
    // nothing at all was shown, while the others look for their text among whatever else was
    // shown.
    QVERIFY(text == QLatin1String("marker") ? shown.texts().isEmpty() : shown.texts().contains(text));
}

// The answer is a refusal on purpose: it is the kind of result that would be shown to the user if
// no callback were there to take it.
void VehicleCommandQueueTest::callbackHearsTheResultOnceAndTheSignalStaysQuiet()
{
    Vehicle* vehicle = _connection.vehicle();
    _connection.simulated()->setCommandResult(MAV_CMD_NAV_TAKEOFF, MAV_RESULT_DENIED);
    CommandResults resultSpy(vehicle, {MAV_CMD_NAV_TAKEOFF});
    CommandOutcome outcome;
    const Vehicle::MavCmdAckHandlerInfo_s handlers = handlersFor(outcome);

    // Messages to the user are asked for here, by the second argument, so the quiet dialog checked
    // below is owed to the callback and not to a call that wanted silence.
    vehicle->_sendMavCommandWorker(false, true, &handlers, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_NAV_TAKEOFF,
                                   MAV_FRAME_GLOBAL, 0, 0, 0, 0, 0, 0, 0);

    QTRY_COMPARE_WITH_TIMEOUT(outcome.results, 1, TavTestWaits::arrivalMs);
    QCOMPARE(outcome.componentId, int(MAV_COMP_ID_AUTOPILOT1));
    QCOMPARE(outcome.result, int(MAV_RESULT_DENIED));
    QCOMPARE(outcome.failureCode, int(Vehicle::MavCmdFailureNone));
    // A result callback takes the place of the user message.
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));

    // A later copy of the acknowledgement finds nothing to complete.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_NAV_TAKEOFF, MAV_RESULT_ACCEPTED));
    // Compared without waiting. The cases count on deliverFrom having had the message handled by
    // the time it returns, which is what gives a check for "nothing happened" its meaning.
    QCOMPARE(outcome.results, 1);
    // Covers both acknowledgements: the first went to the callback instead of the signal, and the
    // late copy had no command left to report on.
    QCOMPARE(resultSpy.count(), 0);
}

void VehicleCommandQueueTest::boundHandlersRunOnlyWhileTheirReceiverLives_data()
{
    QTest::addColumn<bool>("receiverGone");
    // Otherwise the command is given up unanswered.
    QTest::addColumn<bool>("answered");

    QTest::newRow("receiver lives, answered") << false << true;
    QTest::newRow("receiver lives, given up") << false << false;
    QTest::newRow("receiver gone, answered") << true << true;
    QTest::newRow("receiver gone, given up") << true << false;
}

// A page that asked may close before the vehicle answers: its handlers are
// then never called, and the answer still ends the command it answers,
// reaching nobody else.
void VehicleCommandQueueTest::boundHandlersRunOnlyWhileTheirReceiverLives()
{
    QFETCH(bool, receiverGone);
    QFETCH(bool, answered);
    Vehicle* vehicle = _connection.vehicle();
    // The simulated vehicle stays silent, so the acknowledgements delivered by hand below are the
    // only answers and come when the case wants them.
    _connection.simulated()->setCommandUnanswered(MAV_CMD_NAV_TAKEOFF, true);
    // Needed for the rows that are given up, which otherwise sit through the normal waits.
    _connection.shortenAckTimeouts();
    CommandResults resultSpy(vehicle, {MAV_CMD_NAV_TAKEOFF});
    const TavTestApplication::ShownMessages shown;
    CommandOutcome outcome;
    // On the heap, so that the case can end its life while the command is pending. The outcome is
    // a separate object that lives on, so a wrongly made call would be counted and not write to a
    // dead object.
    auto receiver = std::make_unique<QObject>();
    Vehicle::MavCmdAckHandlerInfo_s handlers = handlersFor(outcome);
    // Bound before the send, because the handlers are handed over with the command.
    handlers.bindTo(receiver.get());

    vehicle->_sendMavCommandWorker(false, true, &handlers, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_NAV_TAKEOFF,
                                   MAV_FRAME_GLOBAL, 0, 0, 0, 0, 0, 0, 0);
    // Gone after the command was queued and before the first acknowledgement, so neither handler
    // has run by then.
    if (receiverGone) {
        receiver.reset();
    }
    // Every row starts with a progress report, which checks the progress handler together with the
    // result handler. In the given-up rows it is the last thing heard from the vehicle.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_NAV_TAKEOFF, MAV_RESULT_IN_PROGRESS));
    if (answered) {
        _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                                ackOf(MAV_CMD_NAV_TAKEOFF, MAV_RESULT_DENIED));
    }
    // Waits for the queue and not for the outcome, which stays untouched in the rows where the
    // receiver is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->isMavCommandPending(MAV_COMP_ID_AUTOPILOT1, MAV_CMD_NAV_TAKEOFF),
                             giveUpWaitMs);

    // Holds for both counters: a living receiver hears one progress and one result, a gone one
    // hears neither.
    const int calls = receiverGone ? 0 : 1;
    QCOMPARE(outcome.progresses, calls);
    QCOMPARE(outcome.results, calls);
    if (!receiverGone) {
        // A give-up has no acknowledgement of its own, so the caller is told MAV_RESULT_FAILED,
        // and the failure code tells it apart from a vehicle that answered "failed".
        QCOMPARE(outcome.result, int(answered ? MAV_RESULT_DENIED : MAV_RESULT_FAILED));
        QCOMPARE(outcome.failureCode, int(answered ? Vehicle::MavCmdFailureNone : Vehicle::MavCmdFailureNoResponse));
    }
    // The signal stays quiet even when the receiver is gone: the command was sent with handlers,
    // and their being dead does not turn it into one without.
    QCOMPARE(resultSpy.count(), 0);
    // What the queue tells of a give-up does not depend on who waits.
    QCOMPARE(shown.texts().contains(QStringLiteral("Vehicle did not respond to command: MAV_CMD_NAV_TAKEOFF")),
             !answered);
    // A living handler tells a refusal itself; one the gone asker can no
    // longer tell is still told, once.
    QCOMPARE(shown.texts().count(QStringLiteral("MAV_CMD_NAV_TAKEOFF command denied")),
             receiverGone && answered ? 1 : 0);
}

void VehicleCommandRetriesTest::unansweredCommandsAreRetriedThenGivenUp_data()
{
    QTest::addColumn<int>("command");
    // Counts every transmission including the first, so 3 means two resends.
    QTest::addColumn<int>("sends");
    QTest::addColumn<QString>("text");

    QTest::newRow("one try") << int(MAV_CMD_NAV_TAKEOFF) << 1
                             << QStringLiteral("Vehicle did not respond to command: MAV_CMD_NAV_TAKEOFF");
    QTest::newRow("request message, three tries")
        << int(MAV_CMD_REQUEST_MESSAGE) << 3 << QStringLiteral("Vehicle did not respond to command: MAV_CMD_REQUEST_MESSAGE");
    // The text expected here gives the command's number, 401, where the other rows have a name.
    QTest::newRow("pre-arm checks, three tries")
        << int(MAV_CMD_RUN_PREARM_CHECKS) << 3 << QStringLiteral("Vehicle did not respond to command: MAV_CMD(401)");
}

void VehicleCommandRetriesTest::unansweredCommandsAreRetriedThenGivenUp()
{
    QFETCH(int, command);
    QFETCH(int, sends);
    QFETCH(QString, text);
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    // Each heartbeat has the station ask for gimbal manager information:
    // without heartbeats no request of its own is refused as a duplicate of
    // the one under test, whenever the case runs.
    simulated->setHeartbeatInterval(600000);
    // A heartbeat already on its way, or the request the last one made,
    // still answered in time, may be behind: on a busy machine they came
    // after the case began, and its command was refused as a duplicate.
    QVERIFY(_connection.drainSentMessages(giveUpWaitMs));
    // The station may have sent the same command itself, and a second one to the same component
    // would be refused while it is pending.
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->isMavCommandPending(MAV_COMP_ID_AUTOPILOT1, static_cast<MAV_CMD>(command)),
                             giveUpWaitMs);
    // Set after the wait above. Done earlier, a request of the station still under way would get
    // no answer and would block the command under test until its own give-up.
    simulated->setCommandUnanswered(static_cast<uint16_t>(command), true);
    _connection.shortenAckTimeouts();
    // Created once the station's own requests are done, so that their results are not counted as
    // this command's.
    CommandResults resultSpy(vehicle, {command});
    const TavTestApplication::ShownMessages shown;
    // Started before the send, so the time measured covers the whole wait for an answer.
    QElapsedTimer sinceQueued;
    sinceQueued.start();

    // The 148 marks the command under test: it goes out as the first parameter, and commandLongsOf
    // picks by it, leaving out commands of the same kind that the station sends for itself.
    vehicle->sendMavCommand(MAV_COMP_ID_AUTOPILOT1, static_cast<MAV_CMD>(command), true, 148);

    // Waits for at least one result; that there was no second one is checked at the end, after the
    // resends have been counted.
    QTRY_VERIFY_WITH_TIMEOUT(resultSpy.count() > 0, giveUpWaitMs);
    // A lower bound alone: a busy machine can make the give-up late, but it must not come before
    // the wait for an answer is over.
    QVERIFY(sinceQueued.elapsed() > ConnectedSimulatedVehicle::quietAckTimeoutMsecs);
    QCOMPARE(resultSpy.first(), (QList<QVariant>{ConnectedSimulatedVehicle::systemId, MAV_COMP_ID_AUTOPILOT1,
                                                command, MAV_RESULT_FAILED, Vehicle::MavCmdFailureNoResponse}));
    QVERIFY(shown.texts().contains(text));
    // Everything sent before the give-up has arrived by now on loopback.
    QTRY_COMPARE_WITH_TIMEOUT(commandLongsOf(simulated, static_cast<MAV_CMD>(command), 148).count(), sends,
                              TavTestWaits::arrivalMs);
    // A resend is the same message again: the confirmation field does not count up with the tries.
    for (const mavlink_command_long_t& sent : commandLongsOf(simulated, static_cast<MAV_CMD>(command), 148)) {
        QCOMPARE(copied(sent.confirmation), uint8_t(0));
        QCOMPARE(copied(sent.param1), 148.0f);
    }
    // Three tries still make one result for the caller, not one per try.
    QCOMPARE(resultSpy.count(), 1);
}

// Plays the loss of a first transmission by leaving it unanswered and answering from then on. The
// caller must see a single accepted result and nothing of the loss.
void VehicleCommandResendsTest::aRetryAnswersForALostFirstTry()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    simulated->setCommandUnanswered(MAV_CMD_RUN_PREARM_CHECKS, true);
    // The retry goes out on the first check after the time-out, and the
    // give-up follows two checks later: checks an answer's wait apart leave
    // the vehicle that long to answer the retry.
    Vehicle::CommandTiming timing;
    // Timing of its own in place of shortenAckTimeouts: the wait for an acknowledgement is short,
    // so the retry comes soon, but the checks are spaced wider to leave time for the answer.
    timing.ackTimeoutMsecs = ConnectedSimulatedVehicle::quietAckTimeoutMsecs;
    timing.checkIntervalMsecs = ConnectedSimulatedVehicle::ackTimeoutMsecs;
    vehicle->setCommandTiming(timing);
    CommandOutcome outcome;
    const Vehicle::MavCmdAckHandlerInfo_s handlers = handlersFor(outcome);

    vehicle->_sendMavCommandWorker(false, false, &handlers, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_RUN_PREARM_CHECKS,
                                   MAV_FRAME_GLOBAL, 0, 0, 0, 0, 0, 0, 0);
    // The first try must have reached the simulated vehicle before answers are switched on again.
    // Otherwise it would be answered itself and no retry would follow.
    QTRY_COMPARE_WITH_TIMEOUT(commandLongsOf(simulated, MAV_CMD_RUN_PREARM_CHECKS).count(), 1, TavTestWaits::arrivalMs);
    simulated->setCommandUnanswered(MAV_CMD_RUN_PREARM_CHECKS, false);

    QTRY_COMPARE_WITH_TIMEOUT(outcome.results, 1, giveUpWaitMs);
    QCOMPARE(outcome.result, int(MAV_RESULT_ACCEPTED));
    QCOMPARE(outcome.failureCode, int(Vehicle::MavCmdFailureNone));
    // One lost and one answered transmission; a third would mean that the answer did not stop the
    // resends.
    QCOMPARE(commandLongsOf(simulated, MAV_CMD_RUN_PREARM_CHECKS).count(), 2);
}

void VehicleCommandResendsTest::highLatencyLinkWaitsLonger()
{
    Vehicle* vehicle = _connection.vehicle();
    // Set before the send, so that the wait for this command is already the long one.
    _connection.link()->linkConfiguration()->setHighLatency(true);
    _connection.simulated()->setCommandUnanswered(MAV_CMD_NAV_TAKEOFF, true);
    _connection.shortenAckTimeouts();
    CommandOutcome outcome;
    const Vehicle::MavCmdAckHandlerInfo_s handlers = handlersFor(outcome);
    QElapsedTimer sinceQueued;
    sinceQueued.start();

    // Takeoff is sent once and not retried, so the time until the result is one wait for an answer
    // and not the sum of several.
    vehicle->_sendMavCommandWorker(false, false, &handlers, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_NAV_TAKEOFF,
                                   MAV_FRAME_GLOBAL, 0, 0, 0, 0, 0, 0, 0);

    QTRY_COMPARE_WITH_TIMEOUT(outcome.results, 1, giveUpWaitMs);
    // Compared with the bound for high-latency links; the ordinary bound would also be passed by a
    // link treated as a normal one.
    QVERIFY(sinceQueued.elapsed() > ConnectedSimulatedVehicle::quietHighLatencyAckTimeoutMsecs);
    QCOMPARE(outcome.failureCode, int(Vehicle::MavCmdFailureNoResponse));
}

void VehicleCommandAcknowledgementsTest::inProgressHoldsTheCommandUntilTheFinalAnswer()
{
    Vehicle* vehicle = _connection.vehicle();
    // The simulated vehicle answers on its own; hold it back and answer here.
    _connection.simulated()->setCommandUnanswered(MAV_CMD_DO_SET_SERVO, true);
    _connection.simulated()->setCommandUnanswered(MAV_CMD_DO_AUTOTUNE_ENABLE, true);
    // Listens for both commands of the case; as both are sent with handlers, it must stay empty
    // throughout.
    CommandResults resultSpy(vehicle, {MAV_CMD_DO_SET_SERVO, MAV_CMD_DO_AUTOTUNE_ENABLE});
    CommandOutcome held;
    const Vehicle::MavCmdAckHandlerInfo_s heldHandlers = handlersFor(held);
    vehicle->_sendMavCommandWorker(false, false, &heldHandlers, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_DO_SET_SERVO,
                                   MAV_FRAME_GLOBAL, 0, 0, 0, 0, 0, 0, 0);
    // The command stays pending through both reports. Had the first one ended it, the second would
    // find no command and the count would stop at 1.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_DO_SET_SERVO, MAV_RESULT_IN_PROGRESS));
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_DO_SET_SERVO, MAV_RESULT_IN_PROGRESS));
    QCOMPARE(held.progresses, 2);
    QCOMPARE(held.results, 0);
    // The final answer after progress is the one that ends the command and reaches the result
    // handler.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_DO_SET_SERVO, MAV_RESULT_ACCEPTED));
    QCOMPARE(held.results, 1);
    QCOMPARE(held.result, int(MAV_RESULT_ACCEPTED));
    QCOMPARE(held.failureCode, int(Vehicle::MavCmdFailureNone));
    QCOMPARE(held.progressComponents, (QList<int>{MAV_COMP_ID_AUTOPILOT1, MAV_COMP_ID_AUTOPILOT1}));
    // Read before the autotune part starts, so it speaks for the servo command alone.
    QCOMPARE(resultSpy.count(), 0);

    // PX4's autotune is done with its first IN_PROGRESS.
    CommandOutcome autotune;
    const Vehicle::MavCmdAckHandlerInfo_s autotuneHandlers = handlersFor(autotune);
    vehicle->_sendMavCommandWorker(false, false, &autotuneHandlers, MAV_COMP_ID_AUTOPILOT1,
                                   MAV_CMD_DO_AUTOTUNE_ENABLE, MAV_FRAME_GLOBAL, 1, 0, 0, 0, 0, 0, 0);
    // The progress handler hears this report and the command then leaves the queue, without its
    // result handler being called.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_DO_AUTOTUNE_ENABLE, MAV_RESULT_IN_PROGRESS));
    // Arrives when the autotune command is already done and matches nothing, which is why results
    // stays 0 below.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_DO_AUTOTUNE_ENABLE, MAV_RESULT_ACCEPTED));
    QCOMPARE(autotune.progresses, 1);
    QCOMPARE(autotune.results, 0);
}

void VehicleCommandResendsTest::inProgressAloneTimesOutWithoutResend()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    simulated->setCommandUnanswered(MAV_CMD_RUN_PREARM_CHECKS, true);
    _connection.shortenAckTimeouts();
    CommandOutcome outcome;
    const Vehicle::MavCmdAckHandlerInfo_s handlers = handlersFor(outcome);

    vehicle->_sendMavCommandWorker(false, false, &handlers, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_RUN_PREARM_CHECKS,
                                   MAV_FRAME_GLOBAL, 0, 0, 0, 0, 0, 0, 0);
    // Handed in right after the send, before the time-out could pass and a resend could go out.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_RUN_PREARM_CHECKS, MAV_RESULT_IN_PROGRESS));
    // Started after the progress report: the whole wait is expected again from that moment, not
    // what was left of the wait since the send.
    QElapsedTimer sinceProgress;
    sinceProgress.start();

    QTRY_COMPARE_WITH_TIMEOUT(outcome.results, 1, giveUpWaitMs);
    QVERIFY(sinceProgress.elapsed() > ConnectedSimulatedVehicle::quietAckTimeoutMsecs);
    // Progress does not count as an answer in the end: without a final acknowledgement the command
    // is given up as unanswered.
    QCOMPARE(outcome.result, int(MAV_RESULT_FAILED));
    QCOMPARE(outcome.failureCode, int(Vehicle::MavCmdFailureNoResponse));
    // A retryable command, yet the vehicle working on it is never asked again.
    QCOMPARE(commandLongsOf(simulated, MAV_CMD_RUN_PREARM_CHECKS).count(), 1);
}

// An acknowledgement has to match the component as well as the command. The camera's acceptance of
// a takeoff sent to the autopilot must not end the autopilot's command.
void VehicleCommandAcknowledgementsTest::ackFromAnotherComponentMatchesNothing()
{
    Vehicle* vehicle = _connection.vehicle();
    _connection.simulated()->setCommandUnanswered(MAV_CMD_NAV_TAKEOFF, true);
    _connection.shortenAckTimeouts();
    CommandOutcome outcome;
    const Vehicle::MavCmdAckHandlerInfo_s handlers = handlersFor(outcome);

    vehicle->_sendMavCommandWorker(false, false, &handlers, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_NAV_TAKEOFF,
                                   MAV_FRAME_GLOBAL, 0, 0, 0, 0, 0, 0, 0);
    _connection.deliverFrom(MAV_COMP_ID_CAMERA, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_NAV_TAKEOFF, MAV_RESULT_ACCEPTED));
    // Checked at once after the delivery, before the time-out can bring in the result that is
    // expected next.
    QCOMPARE(outcome.results, 0);

    QTRY_COMPARE_WITH_TIMEOUT(outcome.results, 1, giveUpWaitMs);
    // A give-up names the component the command was sent to, not the one that was heard from.
    QCOMPARE(outcome.componentId, int(MAV_COMP_ID_AUTOPILOT1));
    QCOMPARE(outcome.failureCode, int(Vehicle::MavCmdFailureNoResponse));
}

void VehicleCommandQueueTest::duplicatesAreRefusedButMotorTestsQueue()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    // Both commands must stay pending while others are sent on top of them. The time-outs are left
    // at their normal length here, since a give-up in the middle of the case would change the
    // counts.
    simulated->setCommandUnanswered(MAV_CMD_NAV_TAKEOFF, true);
    simulated->setCommandUnanswered(MAV_CMD_DO_MOTOR_TEST, true);
    CommandOutcome first;
    CommandOutcome second;
    CommandOutcome otherComponent;
    const Vehicle::MavCmdAckHandlerInfo_s firstHandlers = handlersFor(first);
    const Vehicle::MavCmdAckHandlerInfo_s secondHandlers = handlersFor(second);
    const Vehicle::MavCmdAckHandlerInfo_s otherHandlers = handlersFor(otherComponent);

    vehicle->_sendMavCommandWorker(false, false, &firstHandlers, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_NAV_TAKEOFF,
                                   MAV_FRAME_GLOBAL, 0, 0, 0, 0, 0, 0, 0);
    vehicle->_sendMavCommandWorker(false, false, &secondHandlers, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_NAV_TAKEOFF,
                                   MAV_FRAME_GLOBAL, 0, 0, 0, 0, 0, 0, 0);
    // The same command to another component is no duplicate: the pending check looks at the pair
    // of component and command.
    vehicle->_sendMavCommandWorker(false, false, &otherHandlers, MAV_COMP_ID_CAMERA, MAV_CMD_NAV_TAKEOFF,
                                   MAV_FRAME_GLOBAL, 0, 0, 0, 0, 0, 0, 0);
    // No wait is needed: the refusal reaches the handler before the send returns.
    QCOMPARE(second.results, 1);
    QCOMPARE(second.result, int(MAV_RESULT_FAILED));
    QCOMPARE(second.failureCode, int(Vehicle::MavCmdFailureDuplicate));
    // The refusal goes to the caller that came second, and the command already pending is not
    // disturbed by it.
    QCOMPARE(first.results, 0);
    QCOMPARE(otherComponent.results, 0);

    // Without a callback the refusal is signalled and, when asked, shown.
    CommandResults resultSpy(vehicle, {MAV_CMD_NAV_TAKEOFF});
    vehicle->sendMavCommand(MAV_COMP_ID_AUTOPILOT1, MAV_CMD_NAV_TAKEOFF, true);
    // The refusal is signalled from within the call, so the spy has it already.
    QCOMPARE(resultSpy.count(), 1);
    QCOMPARE(resultSpy.first(), (QList<QVariant>{ConnectedSimulatedVehicle::systemId, MAV_COMP_ID_AUTOPILOT1,
                                                MAV_CMD_NAV_TAKEOFF, MAV_RESULT_FAILED,
                                                Vehicle::MavCmdFailureDuplicate}));
    QCOMPARE(TavTestApplication::shownMessage(),
             // The sentence's own full stop and the frame's.
             QStringLiteral("Unable to send command: Waiting on previous response to same command.."));

    // The pending one still completes.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_NAV_TAKEOFF, MAV_RESULT_ACCEPTED));
    QCOMPARE(first.results, 1);
    QCOMPARE(first.result, int(MAV_RESULT_ACCEPTED));
    // The acknowledgement came from the autopilot, so the same command waiting on the camera is
    // still pending.
    QCOMPARE(otherComponent.results, 0);

    CommandOutcome motorA;
    CommandOutcome motorB;
    const Vehicle::MavCmdAckHandlerInfo_s motorAHandlers = handlersFor(motorA);
    const Vehicle::MavCmdAckHandlerInfo_s motorBHandlers = handlersFor(motorB);
    // The two motor tests differ in their first parameter, 1 and 2. By component and command alone
    // they would be duplicates.
    vehicle->_sendMavCommandWorker(false, false, &motorAHandlers, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_DO_MOTOR_TEST,
                                   MAV_FRAME_GLOBAL, 1, 0, 0, 0, 0, 0, 0);
    vehicle->_sendMavCommandWorker(false, false, &motorBHandlers, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_DO_MOTOR_TEST,
                                   MAV_FRAME_GLOBAL, 2, 0, 0, 0, 0, 0, 0);
    // Still 0, where a refused duplicate would have its failure by now.
    QCOMPARE(motorB.results, 0);
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_DO_MOTOR_TEST, MAV_RESULT_ACCEPTED));
    // One acknowledgement completes one motor test, the one sent first. Nothing in the message
    // tells the two apart, so their order decides.
    QCOMPARE(motorA.results, 1);
    QCOMPARE(motorB.results, 0);
    // Both went out to the vehicle; the second was not dropped for the first.
    QTRY_COMPARE_WITH_TIMEOUT(commandLongsOf(simulated, MAV_CMD_DO_MOTOR_TEST).count(), 2, TavTestWaits::arrivalMs);
}

void VehicleCommandQueueTest::componentZeroIsRefused()
{
    Vehicle* vehicle = _connection.vehicle();
    CommandResults resultSpy(vehicle, {MAV_CMD_NAV_TAKEOFF});

    vehicle->sendMavCommand(MAV_COMP_ID_ALL, MAV_CMD_NAV_TAKEOFF, true);

    // Refused within the call, without a trip to the vehicle. The failure code is
    // MavCmdFailureNone, so here it is the result that tells of the failure.
    QCOMPARE(resultSpy.count(), 1);
    QCOMPARE(resultSpy.first(), (QList<QVariant>{ConnectedSimulatedVehicle::systemId, MAV_COMP_ID_ALL,
                                                MAV_CMD_NAV_TAKEOFF, MAV_RESULT_FAILED,
                                                Vehicle::MavCmdFailureNone}));
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("Unable to send command: Internal error - MAV_COMP_ID_ALL not supported."));
    // Nothing was queued for it: a real command of the same kind goes out.
    vehicle->sendMavCommand(MAV_COMP_ID_AUTOPILOT1, MAV_CMD_NAV_TAKEOFF, false);
    // The count includes the refusal above: one result from that, one from the vehicle's answer.
    QTRY_COMPARE_WITH_TIMEOUT(resultSpy.count(), 2, TavTestWaits::arrivalMs);
    QCOMPARE(resultSpy.last().at(3).toInt(), int(MAV_RESULT_ACCEPTED));
    // One and not two: the refused command put nothing on the link.
    QCOMPARE(commandLongsOf(_connection.simulated(), MAV_CMD_NAV_TAKEOFF).count(), 1);
}

// No command is sent in this case. The state has to follow the acknowledgements alone, as it would
// when another ground station gave the command.
void VehicleCommandAcknowledgementsTest::roiFollowsAcknowledgementsOfOtherPrograms()
{
    Vehicle* vehicle = _connection.vehicle();
    QSignalSpy roiSpy(vehicle, &Vehicle::isROIEnabledChanged);

    // A denied request must leave the state off and raise no change signal.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_DO_SET_ROI_LOCATION, MAV_RESULT_DENIED));
    QVERIFY(!vehicle->isROIEnabled());
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_DO_SET_ROI_LOCATION, MAV_RESULT_ACCEPTED));
    QVERIFY(vehicle->isROIEnabled());
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_DO_SET_ROI_NONE, MAV_RESULT_ACCEPTED));
    QVERIFY(!vehicle->isROIEnabled());
    // One change to on and one to off; the denied request adds none.
    QCOMPARE(roiSpy.count(), 2);
}

void VehicleCommandAcknowledgementsTest::messageIntervalsAdvanceOnAcknowledgements()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();

    vehicle->setPIDTuningTelemetryMode(Vehicle::ModeRateAndAttitude);

    // The second rate goes out only after the first was acknowledged.
    QTRY_COMPARE_WITH_TIMEOUT(commandLongsOf(simulated, MAV_CMD_SET_MESSAGE_INTERVAL).count(), 2,
                              TavTestWaits::arrivalMs);
    QList<mavlink_command_long_t> sent = commandLongsOf(simulated, MAV_CMD_SET_MESSAGE_INTERVAL);
    // Compared as a set, so the case does not depend on which of the two messages is asked for
    // first.
    QSet<float> ids{sent[0].param1, sent[1].param1};
    QCOMPARE(ids, (QSet<float>{MAVLINK_MSG_ID_ATTITUDE_QUATERNION, MAVLINK_MSG_ID_ATTITUDE_TARGET}));
    // An interval in microseconds: 10000 is 10 ms, or 100 messages a second.
    QCOMPARE(copied(sent[0].param2), 10000.0f);
    QCOMPARE(copied(sent[0].target_component), uint8_t(vehicle->defaultComponentId()));

    vehicle->setPIDTuningTelemetryMode(Vehicle::ModeDisabled);
    // The record has not been cleared, so the two requests from before count too: 2 + 2 = 4, and
    // the new ones stand at indexes 2 and 3.
    QTRY_COMPARE_WITH_TIMEOUT(commandLongsOf(simulated, MAV_CMD_SET_MESSAGE_INTERVAL).count(), 4,
                              TavTestWaits::arrivalMs);
    sent = commandLongsOf(simulated, MAV_CMD_SET_MESSAGE_INTERVAL);
    // An interval of 0 asks for the message's default rate, whereas -1 would stop it.
    QCOMPARE(copied(sent[2].param2), 0.0f);
    QCOMPARE(copied(sent[3].param2), 0.0f);
}

namespace {

// The counterpart of CommandOutcome for message requests, with the same -1 for "not called yet".
struct RequestOutcome {
    int calls = 0;
    int result = -1;
    int failureCode = -1;
    // Starts zeroed and is copied whole in the callback, so a case can decode it after the
    // callback has returned.
    mavlink_message_t message{};
};

// Stores the message in every case, failures included, so that a case can check that a failed
// request passes on an empty one.
void recordRequest(void* context, MAV_RESULT result, Vehicle::RequestMessageResultHandlerFailureCode_t failureCode,
                   const mavlink_message_t& message)
{
    auto* outcome = static_cast<RequestOutcome*>(context);
    ++outcome->calls;
    outcome->result = result;
    outcome->failureCode = failureCode;
    outcome->message = message;
}

// The cases look at this message's id and not at its contents, so one field filled in is enough.
mavlink_autopilot_version_t autopilotVersion()
{
    mavlink_autopilot_version_t version{};
    version.flight_sw_version = 0x01020300;
    return version;
}

} // namespace

void VehicleMessageRequestsTest::messageRequestJoinsAckAndMessage_data()
{
    QTest::addColumn<bool>("messageFirst");

    QTest::newRow("message before acknowledgement") << true;
    QTest::newRow("acknowledgement before message") << false;
}

void VehicleMessageRequestsTest::messageRequestJoinsAckAndMessage()
{
    QFETCH(bool, messageFirst);
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    // Keeps the simulated vehicle from acknowledging, so that the case alone decides which half
    // arrives first.
    simulated->setCommandUnanswered(MAV_CMD_REQUEST_MESSAGE, true);
    RequestOutcome outcome;

    vehicle->requestMavlinkMessage(recordRequest, &outcome, MAVLINK_MSG_ID_AVAILABLE_MODES, 1);
    // The request is read back before either half is delivered, which also makes first() below
    // valid.
    QTRY_COMPARE_WITH_TIMEOUT(messageRequestsOf(simulated, {MAVLINK_MSG_ID_AVAILABLE_MODES}).count(), 1,
                              TavTestWaits::arrivalMs);
    const mavlink_command_long_t request = messageRequestsOf(simulated, {MAVLINK_MSG_ID_AVAILABLE_MODES}).first();
    QCOMPARE(copied(request.param1), float(MAVLINK_MSG_ID_AVAILABLE_MODES));
    // The last argument of requestMavlinkMessage goes out as the second parameter of the command.
    QCOMPARE(copied(request.param2), 1.0f);
    QCOMPARE(copied(request.target_component), uint8_t(MAV_COMP_ID_AUTOPILOT1));

    mavlink_available_modes_t modes{};
    modes.mode_index = 1;
    modes.number_modes = 3;
    // Either order must give the same end. After the first half the caller has heard nothing, and
    // the second half brings the one call.
    if (messageFirst) {
        _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_AVAILABLE_MODES, modes);
        QCOMPARE(outcome.calls, 0);
        _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                                ackOf(MAV_CMD_REQUEST_MESSAGE, MAV_RESULT_ACCEPTED));
    } else {
        _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                                ackOf(MAV_CMD_REQUEST_MESSAGE, MAV_RESULT_ACCEPTED));
        QCOMPARE(outcome.calls, 0);
        _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_AVAILABLE_MODES, modes);
    }

    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result, int(MAV_RESULT_ACCEPTED));
    QCOMPARE(outcome.failureCode, int(Vehicle::RequestMessageOk));
    QCOMPARE(outcome.message.msgid, uint32_t(MAVLINK_MSG_ID_AVAILABLE_MODES));
    mavlink_available_modes_t received;
    mavlink_msg_available_modes_decode(&outcome.message, &received);
    // A value set above comes back, which shows that the message passed on is the delivered one
    // and not an empty record, also when it had to be kept until the acknowledgement.
    QCOMPARE(copied(received.number_modes), uint8_t(3));
}

void VehicleMessageRequestsTest::messageRequestFailures_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("failureCode");

    QTest::newRow("denied") << true << int(MAV_RESULT_DENIED) << int(Vehicle::RequestMessageCommandFailed);
    QTest::newRow("unsupported") << true << int(MAV_RESULT_UNSUPPORTED)
                                 << int(Vehicle::RequestMessageCommandFailed);
    // The result here is what the station reports on its own, as no acknowledgement comes; the
    // simulated vehicle is not given it.
    QTest::newRow("silence") << false << int(MAV_RESULT_FAILED) << int(Vehicle::RequestMessageCommandNoAck);
}

void VehicleMessageRequestsTest::messageRequestFailures()
{
    QFETCH(bool, answered);
    QFETCH(int, result);
    QFETCH(int, failureCode);
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    if (answered) {
        simulated->setCommandResult(MAV_CMD_REQUEST_MESSAGE, static_cast<MAV_RESULT>(result));
    } else {
        simulated->setCommandUnanswered(MAV_CMD_REQUEST_MESSAGE, true);
        _connection.shortenAckTimeouts();
    }
    RequestOutcome outcome;

    vehicle->requestMavlinkMessage(recordRequest, &outcome, MAVLINK_MSG_ID_AUTOPILOT_VERSION);

    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, giveUpWaitMs);
    QCOMPARE(outcome.result, result);
    QCOMPARE(outcome.failureCode, failureCode);
    // A refusal is an answer and ends the request after one transmission. Silence leads to the
    // same three tries as for any MAV_CMD_REQUEST_MESSAGE.
    QTRY_COMPARE_WITH_TIMEOUT(messageRequestsOf(simulated, {MAVLINK_MSG_ID_AUTOPILOT_VERSION}).count(),
                              answered ? 1 : 3, TavTestWaits::arrivalMs);

    // The wait is gone: the message arriving late completes nothing.
    QSignalSpy receivedSpy(vehicle, &Vehicle::mavlinkMessageReceived);
    // Sent over the link this time, so the case has to wait for it. That the call count stays at 1
    // would prove nothing if the message had not arrived yet.
    simulated->sendMessage(MAVLINK_MSG_ID_AUTOPILOT_VERSION, autopilotVersion());
    // Searches all messages received since the spy was made, because others of the vehicle, such
    // as heartbeats, may come in between.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(receivedSpy.cbegin(), receivedSpy.cend(), [](const QList<QVariant>& arguments) {
        return arguments.first().value<mavlink_message_t>().msgid == MAVLINK_MSG_ID_AUTOPILOT_VERSION;
    }), TavTestWaits::arrivalMs);
    QCOMPARE(outcome.calls, 1);
}

// The vehicle accepts the request, then falls silent: the request ends on
// its own timer and the one queued behind it goes out.
void VehicleMessageRequestsTest::messageRequestTimesOutOnItsOwnTimer()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    // Keeps requests that the station makes on a heartbeat from getting in between the two
    // requests under test.
    simulated->setHeartbeatInterval(600000);
    RequestOutcome outcome;
    RequestOutcome queued;

    // The simulated vehicle acknowledges the command but does not send the message, so the
    // acknowledgement half succeeds and the message half stays open.
    vehicle->requestMavlinkMessage(recordRequest, &outcome, MAVLINK_MSG_ID_AUTOPILOT_VERSION);
    vehicle->requestMavlinkMessage(recordRequest, &queued, MAVLINK_MSG_ID_HOME_POSITION);

    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, giveUpWaitMs);
    // The command itself was accepted, yet the caller hears MAV_RESULT_FAILED;
    // RequestMessageNotReceived tells which half was missing.
    QCOMPARE(outcome.result, int(MAV_RESULT_FAILED));
    QCOMPARE(outcome.failureCode, int(Vehicle::RequestMessageNotReceived));
    // Nothing arrived: no message is passed on.
    QCOMPARE(outcome.message.msgid, uint32_t(0));
    QTRY_COMPARE_WITH_TIMEOUT(queued.calls, 1, giveUpWaitMs);
    QCOMPARE(queued.failureCode, int(Vehicle::RequestMessageNotReceived));
    // Two in all, one for each message: a request that was acknowledged is not sent again while
    // the message is awaited.
    QCOMPARE(messageRequestsOf(simulated, {MAVLINK_MSG_ID_AUTOPILOT_VERSION, MAVLINK_MSG_ID_HOME_POSITION}).count(), 2);
}

void VehicleMessageRequestsTest::secondMessageRequestWaitsItsTurn()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    // Acknowledgements come by hand, so the first request stays open for as long as the case
    // needs.
    simulated->setCommandUnanswered(MAV_CMD_REQUEST_MESSAGE, true);
    RequestOutcome first;
    RequestOutcome second;

    vehicle->requestMavlinkMessage(recordRequest, &first, MAVLINK_MSG_ID_AUTOPILOT_VERSION);
    vehicle->requestMavlinkMessage(recordRequest, &second, MAVLINK_MSG_ID_PROTOCOL_VERSION);
    const QList<uint32_t> requested{MAVLINK_MSG_ID_AUTOPILOT_VERSION, MAVLINK_MSG_ID_PROTOCOL_VERSION};
    // Both messages were asked for, but one request is out: the second is held back until the
    // first has ended.
    QTRY_COMPARE_WITH_TIMEOUT(messageRequestsOf(simulated, requested).count(), 1, TavTestWaits::arrivalMs);

    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_REQUEST_MESSAGE, MAV_RESULT_ACCEPTED));
    // The message completes the first request, after which the queue is free for the second.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_AUTOPILOT_VERSION, autopilotVersion());
    QCOMPARE(first.calls, 1);
    QCOMPARE(first.failureCode, int(Vehicle::RequestMessageOk));
    QCOMPARE(second.calls, 0);

    // Only now is the second request sent.
    QTRY_COMPARE_WITH_TIMEOUT(messageRequestsOf(simulated, requested).count(), 2, TavTestWaits::arrivalMs);
    QCOMPARE(messageRequestsOf(simulated, requested).last().param1, float(MAVLINK_MSG_ID_PROTOCOL_VERSION));
    // A refusal ends the second request by itself; no message has to follow.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            ackOf(MAV_CMD_REQUEST_MESSAGE, MAV_RESULT_DENIED));
    QCOMPARE(second.calls, 1);
    QCOMPARE(second.result, int(MAV_RESULT_DENIED));
    QCOMPARE(second.failureCode, int(Vehicle::RequestMessageCommandFailed));
    // The second acknowledgement is for the same command as the first, yet the finished request
    // must not hear it.
    QCOMPARE(first.calls, 1);
}

// The vehicle outlives its last link until the event loop runs its removal.
void VehicleMessageRequestsTest::withoutALinkCallersStillHearOnce()
{
    Vehicle* vehicle = _connection.vehicle();
    _connection.link()->disconnect();
    // The precondition of the case: the link manager's weak pointer to the link has expired, so
    // the sends below have nothing to go out on.
    QVERIFY(vehicle->vehicleLinkManager()->primaryLink().expired());
    CommandOutcome outcome;
    const Vehicle::MavCmdAckHandlerInfo_s handlers = handlersFor(outcome);
    RequestOutcome request;

    vehicle->_sendMavCommandWorker(false, false, &handlers, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_NAV_TAKEOFF,
                                   MAV_FRAME_GLOBAL, 0, 0, 0, 0, 0, 0, 0);
    vehicle->requestMavlinkMessage(recordRequest, &request, MAVLINK_MSG_ID_AUTOPILOT_VERSION);

    // Checked with plain comparisons on purpose. A QTRY macro would run the event loop, which
    // removes the vehicle this case still holds a pointer to. It also shows that both callers hear
    // of the failure before their calls return.
    QCOMPARE(outcome.results, 1);
    QCOMPARE(outcome.result, int(MAV_RESULT_FAILED));
    QCOMPARE(outcome.failureCode, int(Vehicle::MavCmdFailureNoResponse));
    QCOMPARE(request.calls, 1);
    QCOMPARE(request.failureCode, int(Vehicle::RequestMessageCommandNoAck));
}

namespace {

// Counts a time-out just like an arrival, so a replaced wait that was told anything at all would
// show.
void countWait(void* context, bool /*timedOut*/, const mavlink_message_t& /*message*/)
{
    ++*static_cast<int*>(context);
}

} // namespace

void VehicleMessageRequestsTest::aSecondWaitReplacesTheFirst()
{
    Vehicle* vehicle = _connection.vehicle();
    int firstCalls = 0;
    int secondCalls = 0;

    vehicle->_waitForMavlinkMessage(countWait, &firstCalls, MAVLINK_MSG_ID_AUTOPILOT_VERSION, 1000);
    // Must stand before the call that logs the message. Qt Test also fails the case if the
    // announced message does not come, so this checks the complaint as well as hiding it.
    QTest::ignoreMessage(QtCriticalMsg, "_waitForMavlinkMessage: collision");
    vehicle->_waitForMavlinkMessage(countWait, &secondCalls, MAVLINK_MSG_ID_AUTOPILOT_VERSION, 1000);
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_AUTOPILOT_VERSION, autopilotVersion());
    // The second copy finds no wait: the first one has used it up.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_AUTOPILOT_VERSION, autopilotVersion());

    // The replaced wait is dropped in silence and its callback is not told.
    QCOMPARE(firstCalls, 0);
    QCOMPARE(secondCalls, 1);
}

#include "VehicleCommandsTest.moc"

// Each class with cases is registered by itself and needs its own line here; the fixture has no
// cases and is left out.
TAV_REGISTER_APP_TEST(VehicleCommandsTest)
TAV_REGISTER_APP_TEST(VehicleCommandQueueTest)
TAV_REGISTER_APP_TEST(VehicleCommandAcknowledgementsTest)
TAV_REGISTER_APP_TEST(VehicleCommandRetriesTest)
TAV_REGISTER_APP_TEST(VehicleCommandResendsTest)
TAV_REGISTER_APP_TEST(VehicleMessageRequestsTest)
