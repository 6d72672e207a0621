/*
 * Tests how a vehicle handles EVENT messages, with metadata read from a local file and without a
 * simulated autopilot. Each case gets a new vehicle on a UDP link, feeds it messages built by hand
 * and looks at its signals, its arming report or the datagrams that reach the peer socket.
 * Delivered events are handled before the call returns, so the spies can be read straight away;
 * only traffic to the socket and changes that pass through the event loop are waited for. Events
 * of one component must carry consecutive numbers unless a gap is wanted.
 */
#include "Vehicle.h"

#include "CommTestHelpers.h"
#include "EventHandler.h"
#include "EventsTestMetadata.h"
#include "HealthAndArmingCheckProblem.h"
#include "HealthAndArmingCheckReport.h"
#include "MultiVehicleManager.h"
#include "QmlObjectListModel.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "UASMessage.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace CommTestHelpers;
using namespace EventsTestMetadata;
using namespace VehicleTestHelpers;

namespace {

constexpr uint8_t eventsSystemId = 1;
constexpr uint8_t eventInfoLevel = MAV_SEVERITY_INFO;

} // namespace

// The events of a live vehicle made from a heartbeat on a real UDP link:
// EVENT messages through the vehicle's dispatch, requests and commands
// read on the peer's socket.
class VehicleEventsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void eachComponentGetsItsOwnHandler();
    void defaultEventsBecomeTextMessages_data();
    void defaultEventsBecomeTextMessages();
    void checkMessagesAreAppended_data();
    void checkMessagesAreAppended();
    void calibrationEventIsNoTextMessage();
    void healthReportFollowsTheHandler();
    void missedEventsAreRequestedOnThePrimaryLink();
    void metadataRequestsTheArmingChecks();
    void preArmTextIsDroppedWhenChecksComeAsEvents();
    void eventMarkupIsEscapedOnceInTheMessageList();

private:
    // The component decides which handler gets the event, as each keeps its own sequence.
    void _send(const mavlink_event_t& event, uint8_t componentId = MAV_COMP_ID_AUTOPILOT1);
    void _sendChecks();

    // Must live as long as the test object: the metadata file in it is written once and read by
    // many cases.
    QTemporaryDir _dir;
    QString _metadataFile;
    SharedLinkInterfacePtr _link;
    std::unique_ptr<QUdpSocket> _peer;
    Vehicle* _vehicle = nullptr;
    // Packet number in the MAVLink header, shared by all messages on the link. It has nothing to
    // do with the number inside an event, which is kept below.
    uint8_t _linkSequence = 1;
    uint16_t _eventSequence = 0;
};

void VehicleEventsTest::initTestCase()
{
    // QSignalSpy can only store arguments whose types are registered with the meta-object system;
    // the calibration case reads a ParsedEvent pointer back from a spy.
    qRegisterMetaType<UASMessage*>("UASMessage*");
    qRegisterMetaType<QSharedPointer<events::parser::ParsedEvent>>();
    _metadataFile = _dir.filePath(QStringLiteral("events.json"));
    QVERIFY(write(_metadataFile));
}

void VehicleEventsTest::init()
{
    // Keeps the station's own heartbeats off the socket on which cases read requests and commands.
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _peer = std::make_unique<QUdpSocket>();
    // Port 0 lets the system pick a free port, which is then given to the link as its target. The
    // socket must be bound first, or there is no port to pass on.
    QVERIFY(_peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = openUdpLink(QStringLiteral("events link"), {_peer->localPort()});
    QVERIFY(_link);
    // Both counters start again, as the vehicle is new and has seen no earlier numbers.
    _linkSequence = 1;
    _eventSequence = 0;
    _vehicle = createVehicle(_link.get(), eventsSystemId);
    QVERIFY(_vehicle);
}

void VehicleEventsTest::cleanup()
{
    // The order matters: the vehicle pointer and the link reference are given up before everything
    // is closed, and the socket goes last so that its port stays bound while the link is still
    // sending.
    _vehicle = nullptr;
    _link.reset();
    QVERIFY(closeEverything());
    _peer.reset();
}

void VehicleEventsTest::_send(const mavlink_event_t& event, uint8_t componentId)
{
    // The 8-bit counter wraps from 255 to 0, as MAVLink packet numbers do.
    deliver(_link.get(), MAVLINK_MSG_ID_EVENT, event, eventsSystemId, componentId, _linkSequence++);
}

// Gyro (error) in groups 0 and 1, compass (warning) in group 0, logging
// (info) in groups 0, 1 and 2; only group 0 can arm, the GPS has an arming error.
void VehicleEventsTest::_sendChecks()
{
    // In the masks bit n stands for mode group n. 0b001 lets only group 0 arm, and 0b011 below
    // ties the gyro check to groups 0 and 1.
    _send(eventRecord(armingCheckSummary, _eventSequence++, eventInfoLevel,
                      armingSummaryArguments(0, gpsComponent, 0, 0b001)));
    _send(eventRecord(gyroCheck, _eventSequence++, MAV_SEVERITY_ERROR, checkArguments(0b011)));
    _send(eventRecord(compassCheck, _eventSequence++, MAV_SEVERITY_WARNING, checkArguments(0b001)));
    _send(eventRecord(loggingCheck, _eventSequence++, MAV_SEVERITY_INFO, checkArguments(0b111)));
    // Closes the burst that the arming summary opened; the report is updated once for all five
    // events.
    _send(eventRecord(healthSummary, _eventSequence++, eventInfoLevel,
                      healthSummaryArguments(0, gpsComponent | gyroComponent, 0, 0)));
}

void VehicleEventsTest::eachComponentGetsItsOwnHandler()
{
    // A handler is made only when the first event of a component arrives.
    QVERIFY(_vehicle->findChildren<EventHandler*>().isEmpty());
    _send(eventRecord(batteryLow, 0, eventInfoLevel, uint8Argument(1)));
    QCOMPARE(_vehicle->findChildren<EventHandler*>().size(), 1);
    // Number 1 follows on from 0, and the existing handler is used again.
    _send(eventRecord(batteryLow, 1, eventInfoLevel, uint8Argument(1)));
    QCOMPARE(_vehicle->findChildren<EventHandler*>().size(), 1);
    // Number 0 once more, which is no repeat because another component sent it.
    _send(eventRecord(batteryLow, 0, eventInfoLevel, uint8Argument(1)), MAV_COMP_ID_ONBOARD_COMPUTER);
    QCOMPARE(_vehicle->findChildren<EventHandler*>().size(), 2);
    QVERIFY(_vehicle->_eventHandler(MAV_COMP_ID_ONBOARD_COMPUTER) != _vehicle->_eventHandler(MAV_COMP_ID_AUTOPILOT1));
}

void VehicleEventsTest::defaultEventsBecomeTextMessages_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("logLevels");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("text");
    // The low four bits of the log levels are the external severity, the high four the internal
    // one. Only the low ones count: 0x72 gives severity 2, and the 7 is ignored.
    QTest::newRow("warning") << uint(batteryLow) << 0x04 << 4 << "Battery 15% (dev)";
    QTest::newRow("internal level ignored") << uint(batteryLow) << 0x72 << 2 << "Battery 15% (dev)";
    // Severity 7 is debug and produces no text. The -1 is never compared, because a row with an
    // empty text returns early.
    QTest::newRow("debug level") << uint(batteryLow) << 0x07 << -1 << QString();
    QTest::newRow("empty message") << uint(emptyMessage) << 0x06 << -1 << QString();
}

void VehicleEventsTest::defaultEventsBecomeTextMessages()
{
    QFETCH(uint, id);
    QFETCH(int, logLevels);
    QFETCH(int, severity);
    QFETCH(QString, text);
    _vehicle->setEventsMetadata(MAV_COMP_ID_AUTOPILOT1, _metadataFile);
    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    _send(eventRecord(id, 0, uint8_t(logLevels), uint8Argument(15)));
    // An empty text in the row means that no message may come. No wait is needed, as delivery is
    // complete when _send() returns.
    if (text.isEmpty()) {
        QCOMPARE(textSpy.count(), 0);
        return;
    }
    QCOMPARE(textSpy.count(), 1);
    const QList<QVariant> arguments = textSpy.first();
    QCOMPARE(arguments.at(0).toInt(), int(eventsSystemId));
    QCOMPARE(arguments.at(1).toInt(), int(MAV_COMP_ID_AUTOPILOT1));
    QCOMPARE(arguments.at(2).toInt(), severity);
    QCOMPARE(arguments.at(3).toString(), text);
    // Escaped like status texts, once.
    QCOMPARE(arguments.at(4).toString(), QStringLiteral("About &lt;battery_low&gt; &amp; more"));
}

void VehicleEventsTest::checkMessagesAreAppended_data()
{
    QTest::addColumn<uint>("customMode");
    QTest::addColumn<QString>("text");
    // Several problems become a list with a dash before each and a line end after the last; a
    // single one follows the first line plainly. The logging check applies to group 0 as well, but
    // as mere information it is left out beside the error and the warning.
    QTest::newRow("error and warning")
        << uint(modeOfGroup0) << "Arming denied\n- Gyro not calibrated\n- Compass inconsistent\n";
    // Gyro (0b011) and logging (0b111) both concern group 1, but only the error is added.
    QTest::newRow("error and info") << uint(modeOfGroup1) << "Arming denied\nGyro not calibrated";
    // Only logging has the bit of group 2 set. With nothing graver to tell, the information is
    // shown after all.
    QTest::newRow("info only") << uint(modeOfGroup2) << "Arming denied\nLogging unavailable";
}

void VehicleEventsTest::checkMessagesAreAppended()
{
    QFETCH(uint, customMode);
    QFETCH(QString, text);
    _vehicle->setEventsMetadata(MAV_COMP_ID_AUTOPILOT1, _metadataFile);
    _sendChecks();
    // Created after the checks, so that only the text of the denial is counted.
    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    // The mode in the argument selects the group whose problems are appended, whichever mode the
    // vehicle is in.
    _send(eventRecord(armingDenied, _eventSequence++, MAV_SEVERITY_CRITICAL, uint32Argument(customMode)));
    QCOMPARE(textSpy.count(), 1);
    QCOMPARE(textSpy.first().at(3).toString(), text);
}

void VehicleEventsTest::calibrationEventIsNoTextMessage()
{
    _vehicle->setEventsMetadata(MAV_COMP_ID_AUTOPILOT1, _metadataFile);
    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    // Both signals are watched: the event must go out through this one and must not appear as a
    // text as well.
    QSignalSpy calibrationSpy(_vehicle, &Vehicle::calibrationEventReceived);
    _send(eventRecord(calibrationProgress, 0, MAV_SEVERITY_NOTICE, uint8Argument(30)));
    QCOMPARE(textSpy.count(), 0);
    QCOMPARE(calibrationSpy.count(), 1);
    QCOMPARE(calibrationSpy.first().at(2).toInt(), int(MAV_SEVERITY_NOTICE));
    // Subscribers get the parsed event itself, not a finished text, so they can read its parts.
    const auto calibration = calibrationSpy.first().at(3).value<QSharedPointer<events::parser::ParsedEvent>>();
    QVERIFY(calibration);
    QCOMPARE(calibration->message(), std::string("Calibrating 30"));
}

void VehicleEventsTest::healthReportFollowsTheHandler()
{
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = MAV_TYPE_QUADROTOR;
    heartbeat.autopilot = MAV_AUTOPILOT_PX4;
    // Without this flag custom_mode has no meaning in a heartbeat, and the mode would not be taken
    // over.
    heartbeat.base_mode = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED;
    heartbeat.custom_mode = modeOfGroup1;
    heartbeat.system_status = MAV_STATE_STANDBY;
    deliver(_link.get(), MAVLINK_MSG_ID_HEARTBEAT, heartbeat, eventsSystemId, MAV_COMP_ID_AUTOPILOT1, _linkSequence++);
    // The report depends on the current mode, so the checks may be sent only once group 1 is in
    // effect.
    QTRY_COMPARE_WITH_TIMEOUT(_vehicle->customMode(), modeOfGroup1, TavTestWaits::arrivalMs);

    _vehicle->setEventsMetadata(MAV_COMP_ID_AUTOPILOT1, _metadataFile);
    HealthAndArmingCheckReport* report = _vehicle->healthAndArmingCheckReport();
    QCOMPARE(report->takeoffModeGroup(), 1);
    QCOMPARE(report->missionModeGroup(), 2);
    QSignalSpy reportSpy(report, &HealthAndArmingCheckReport::updated);
    // With metadata alone there are no results yet; the first burst of checks makes the report
    // supported.
    QVERIFY(!report->supported());
    _sendChecks();
    QCOMPARE(reportSpy.count(), 1);
    QVERIFY(report->supported());
    // The mask 0b001 clears only group 0. The current mode and takeoff are both group 1 and
    // mission is group 2, so all three are refused.
    QVERIFY(!report->canArm());
    QVERIFY(!report->canTakeoff());
    QVERIFY(!report->canStartMission());
    QVERIFY(report->hasWarningsOrErrors());
    QCOMPARE(report->gpsState(), QStringLiteral("red"));
    QmlObjectListModel* problems = report->problemsForCurrentMode();
    // Gyro and logging concern group 1. The compass check has only the bit of group 0 and does not
    // appear.
    QCOMPARE(problems->count(), 2);
    const auto* gyro = qobject_cast<HealthAndArmingCheckProblem*>(problems->get(0));
    QCOMPARE(gyro->message(), QStringLiteral("Gyro not calibrated"));
    // A line break in the description comes as a tag, because the text is meant for rich-text
    // display.
    QCOMPARE(gyro->description(), QStringLiteral("Calibrate<br/>the gyro"));
    QCOMPARE(gyro->severity(), QStringLiteral("error"));
    QCOMPARE(qobject_cast<HealthAndArmingCheckProblem*>(problems->get(1))->severity(), QString());

    // A flight-mode change refreshes the report.
    emit _vehicle->flightModeChanged(QStringLiteral("Hold"));
    QCOMPARE(reportSpy.count(), 2);
}

void VehicleEventsTest::missedEventsAreRequestedOnThePrimaryLink()
{
    // The first event sets the starting point, so number 3 is not seen as a gap after 0 to 2.
    _send(eventRecord(batteryLow, 3, eventInfoLevel, uint8Argument(1)));
    // Numbers 4 and 5 are missing now. The request names 4 as both first and last: missing events
    // are asked for one at a time, from the oldest on.
    _send(eventRecord(batteryLow, 6, eventInfoLevel, uint8Argument(1)));
    mavlink_message_t message{};
    // Skips other traffic on the socket until a message of this kind arrives, and fails when none
    // does.
    QVERIFY(nextMessage(*_peer, MAVLINK_MSG_ID_REQUEST_EVENT, message));
    mavlink_request_event_t request{};
    mavlink_msg_request_event_decode(&message, &request);
    QCOMPARE(message.compid, uint8_t(MAV_COMP_ID_MISSIONPLANNER));
    QCOMPARE(request.first_sequence, uint16_t(4));
    QCOMPARE(request.last_sequence, uint16_t(4));
    QCOMPARE(request.target_system, eventsSystemId);
    QCOMPARE(request.target_component, uint8_t(MAV_COMP_ID_AUTOPILOT1));
}

void VehicleEventsTest::metadataRequestsTheArmingChecks()
{
    // The generic plugin knows neither Takeoff nor Mission.
    QVERIFY(closeEverything());
    // The peer socket is the one from init(), so the new link sends to the same port.
    _link = openUdpLink(QStringLiteral("events link"), {_peer->localPort()});
    _vehicle = createVehicle(_link.get(), eventsSystemId, MAV_AUTOPILOT_GENERIC);
    QVERIFY(_vehicle);

    _vehicle->setEventsMetadata(MAV_COMP_ID_AUTOPILOT1, _metadataFile);
    // -1 stands for a mode without a group, as the metadata cannot be matched to a mode the plugin
    // does not know.
    QCOMPARE(_vehicle->healthAndArmingCheckReport()->takeoffModeGroup(), -1);
    QCOMPARE(_vehicle->healthAndArmingCheckReport()->missionModeGroup(), -1);
    // The initial-connect sequence sends commands of its own meanwhile.
    mavlink_command_long_t command{};
    mavlink_message_t message{};
    constexpr int maxCommands = 50;
    // The zeroed command does not match, so at least one message is read. The limit of 50 ends the
    // loop even if the wanted command never comes, and the comparison after it then fails.
    for (int i = 0; i < maxCommands && command.command != MAV_CMD_RUN_PREARM_CHECKS; ++i) {
        QVERIFY(nextMessage(*_peer, MAVLINK_MSG_ID_COMMAND_LONG, message));
        mavlink_msg_command_long_decode(&message, &command);
    }
    QCOMPARE(command.command, uint16_t(MAV_CMD_RUN_PREARM_CHECKS));
    QCOMPARE(command.target_component, uint8_t(MAV_COMP_ID_AUTOPILOT1));
}

void VehicleEventsTest::preArmTextIsDroppedWhenChecksComeAsEvents()
{
    mavlink_statustext_t statusText{};
    statusText.severity = MAV_SEVERITY_CRITICAL;
    // The text has 27 characters and fits with its terminating null into the 50 bytes of the
    // field.
    strcpy(statusText.text, "PreArm: Gyro not calibrated");
    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    deliver(_link.get(), MAVLINK_MSG_ID_STATUSTEXT, statusText, eventsSystemId, MAV_COMP_ID_AUTOPILOT1, _linkSequence++);
    // Without metadata the status text is the only source for this problem, so it must be passed
    // on.
    QCOMPARE(textSpy.count(), 1);

    _vehicle->setEventsMetadata(MAV_COMP_ID_AUTOPILOT1, _metadataFile);
    deliver(_link.get(), MAVLINK_MSG_ID_STATUSTEXT, statusText, eventsSystemId, MAV_COMP_ID_AUTOPILOT1, _linkSequence++);
    // The same text again leaves the count at 1: with the checks now available as events it would
    // only repeat them.
    QCOMPARE(textSpy.count(), 1);
}

void VehicleEventsTest::eventMarkupIsEscapedOnceInTheMessageList()
{
    // A new vehicle does not become the active one at once, so the case waits for that before it
    // looks at formatted messages.
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), _vehicle, TavTestWaits::arrivalMs);
    _vehicle->setEventsMetadata(MAV_COMP_ID_AUTOPILOT1, _metadataFile);
    QSignalSpy formattedSpy(_vehicle, &Vehicle::newFormattedMessage);
    _send(eventRecord(batteryLow, 0, MAV_SEVERITY_WARNING, uint8Argument(15)));
    QCOMPARE(formattedSpy.count(), 1);
    const QString line = formattedSpy.first().first().toString();
    // Escaping twice would turn &lt; into &amp;lt; and the expected text would not be found. The
    // whole line is printed on failure, since it also holds other formatting.
    QVERIFY2(line.contains(QStringLiteral("About &lt;battery_low&gt; &amp; more")), qPrintable(line));
}

#include "VehicleEventsTest.moc"

TAV_REGISTER_APP_TEST(VehicleEventsTest)
