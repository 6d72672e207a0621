/*
 * Follows PX4 events from a simulated vehicle to the texts and the arming report that the ground
 * station makes of them. The simulated side serves a general metadata file that names the events
 * file, and no event can be turned into text until both are fetched. Most cases first send one
 * event and wait for its text, which proves the metadata is in place, and then make events go
 * missing, come late or start over. A spy on the vehicle's text messages collects the results, so
 * in those cases its first entry belongs to the set-up.
 */
#include "Vehicle.h"

#include "ConnectedSimulatedVehicle.h"
#include "EventsTestMetadata.h"
#include "HealthAndArmingCheckProblem.h"
#include "HealthAndArmingCheckReport.h"
#include "QmlObjectListModel.h"
#include "SimulatedComponentMetadataHandler.h"
#include "SimulatedEventHandler.h"
#include "SimulatedFtpServer.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace EventsTestMetadata;
using namespace VehicleTestHelpers;

namespace {

constexpr int metadataTimeoutMs = TavTestWaits::arrivalMs;
constexpr int eventTimeoutMs = TavTestWaits::arrivalMs;
constexpr uint8_t warningLevel = MAV_SEVERITY_WARNING;
constexpr uint8_t simulatedInfoLevel = MAV_SEVERITY_INFO;
// The mftp scheme names a file on the vehicle: this address is served as /etc/general.json by the
// simulated FTP server.
const QString generalUri = QStringLiteral("mftp://etc/general.json");
// Both checksums are plain constants that are announced along with the files, not values computed
// from their contents.
constexpr uint32_t generalCrc = 0x5901;
constexpr uint32_t eventsCrc = 0x5902;
// Events queued before the metadata: one more than the handler keeps.
constexpr int eventsBeforeMetadata = 52;

// The first link of the chain: its only entry is of the events type and gives the address and
// checksum of the file that holds the event definitions.
QByteArray generalJson()
{
    // QJsonValue has no constructor for an unsigned 32-bit number, so the checksum is widened to
    // qint64, which keeps its full range.
    const QJsonObject events{{"type", int(COMP_METADATA_TYPE_EVENTS)},
                             {"uri", "mftp://etc/events.json"},
                             {"fileCrc", qint64(eventsCrc)}};
    return QJsonDocument(QJsonObject{{"version", 1}, {"metadataTypes", QJsonArray{events}}}).toJson();
}

} // namespace

// The events of a simulated PX4 vehicle end to end over UDP: its events
// metadata comes through component information and MAVLink FTP, its events
// through the vehicle's dispatch, with requests for the ones it dropped.
class VehicleEventsSimulatedTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eventsWaitForTheMetadataFromTheVehicle();
    void checkBurstFillsTheReport();
    void droppedEventIsAskedForAndDeliveredInOrder();
    void lateEventIsDroppedAsDuplicate();
    void eventsNoLongerHeldAreReportedLost();
    void rebootRestartsTheSequence();

private:
    // Connects and waits until the metadata decoded a first event.
    bool _connectWithMetadata();
    QStringList _texts() const;
    void _sendChecks(uint8_t chunk);

    ConnectedSimulatedVehicle _connection;
    // Can be made only once there is a vehicle to watch, and is given up before the connection in
    // cleanup().
    std::unique_ptr<QSignalSpy> _textSpy;
};

void VehicleEventsSimulatedTest::init()
{
    // Has to be handed over before connect(): the metadata, the files and the flight mode must be
    // ready when the vehicle starts to ask for them.
    _connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        simulated.componentMetadata()->setComponentMetadata(generalCrc, generalUri);
        simulated.ftpServer()->setFiles({{"/etc/general.json", generalJson()}, {"/etc/events.json", json()}});
        // The state is read, changed in one value and written back, so that the rest keeps its
        // defaults. This mode is the one that falls into group 0 of the checks.
        SimulatedVehicleState state = simulated.state();
        state.customMode = px4ManualMode;
        simulated.setState(state);
    });
    QVERIFY(_connection.connect());
    _textSpy = std::make_unique<QSignalSpy>(_connection.vehicle(), &Vehicle::textMessageReceived);
}

void VehicleEventsSimulatedTest::cleanup()
{
    _textSpy.reset();
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

QStringList VehicleEventsSimulatedTest::_texts() const
{
    QStringList texts;
    for (const QList<QVariant>& arguments : *_textSpy) {
        // Argument 3 of the signal is the text; argument 2 is the severity.
        texts.append(arguments.at(3).toString());
    }
    return texts;
}

bool VehicleEventsSimulatedTest::_connectWithMetadata()
{
    // After success the spy holds exactly this "Battery 1%" text. The cases that call this helper
    // therefore count from 1 and skip the first text with mid(1).
    _connection.simulated()->events()->sendEvent(batteryLow, warningLevel, uint8Argument(1));
    // Runs the event loop while waiting, which the file transfer needs. It returns false when no
    // text came in time.
    return QTest::qWaitFor([this] { return !_textSpy->isEmpty(); }, metadataTimeoutMs);
}

// Group 0 (the vehicle's mode) cannot arm: gyro error there, compass
// warning in groups 0 and 1; the GPS has an arming error.
void VehicleEventsSimulatedTest::_sendChecks(uint8_t chunk)
{
    SimulatedEventHandler* events = _connection.simulated()->events();
    // Bit n of the mask stands for mode group n: 0b110 lets groups 1 and 2 arm but not group 0.
    // The check masks are read the same way, so 0b011 means groups 0 and 1.
    events->sendEvent(armingCheckSummary, simulatedInfoLevel, armingSummaryArguments(chunk, gpsComponent, 0, 0b110));
    events->sendEvent(gyroCheck, MAV_SEVERITY_ERROR, checkArguments(0b001));
    events->sendEvent(compassCheck, warningLevel, checkArguments(0b011));
    // The two summaries frame the checks and must carry the same chunk number.
    events->sendEvent(healthSummary, simulatedInfoLevel, healthSummaryArguments(chunk, gpsComponent | gyroComponent, 0, 0));
}

void VehicleEventsSimulatedTest::eventsWaitForTheMetadataFromTheVehicle()
{
    // Sent at once, long before the vehicle has fetched its metadata.
    for (int i = 1; i <= eventsBeforeMetadata; ++i) {
        // The percentage is the event's place in the row, so the text shows which of the waiting
        // events was decoded.
        _connection.simulated()->events()->sendEvent(batteryLow, warningLevel, uint8Argument(uint8_t(i)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!_textSpy->isEmpty(), metadataTimeoutMs);
    // 99 lies outside the 1 to 52 used above and shows that events are decoded directly from now
    // on.
    _connection.simulated()->events()->sendEvent(batteryLow, warningLevel, uint8Argument(99));
    QTRY_COMPARE_WITH_TIMEOUT(_textSpy->count(), 2, eventTimeoutMs);
    // The 52nd emptied the queue: only it was decoded from the wait.
    QCOMPARE(_texts(), (QStringList{QStringLiteral("Battery 52% (dev)"), QStringLiteral("Battery 99% (dev)")}));
    QCOMPARE(_textSpy->first().at(2).toInt(), int(warningLevel));
}

void VehicleEventsSimulatedTest::checkBurstFillsTheReport()
{
    QVERIFY(_connectWithMetadata());
    Vehicle* vehicle = _connection.vehicle();
    HealthAndArmingCheckReport* report = vehicle->healthAndArmingCheckReport();
    QCOMPARE(report->takeoffModeGroup(), 1);
    QCOMPARE(report->missionModeGroup(), 2);
    // Set up before the burst, so that its single update is not missed.
    QSignalSpy reportSpy(report, &HealthAndArmingCheckReport::updated);
    _sendChecks(0);
    QVERIFY(reportSpy.wait(eventTimeoutMs));
    QVERIFY(report->supported());
    // The vehicle is in group 0, whose bit in 0b110 is clear. Takeoff is group 1 and mission group
    // 2, and both bits are set, so these two remain possible.
    QVERIFY(!report->canArm());
    QVERIFY(report->canTakeoff());
    QVERIFY(report->canStartMission());
    QVERIFY(report->hasWarningsOrErrors());
    QCOMPARE(report->gpsState(), QStringLiteral("red"));
    QmlObjectListModel* problems = report->problemsForCurrentMode();
    // Both checks have bit 0 set and so concern the current mode: the gyro error comes first, then
    // the compass warning.
    QCOMPARE(problems->count(), 2);
    QCOMPARE(qobject_cast<HealthAndArmingCheckProblem*>(problems->get(0))->severity(), QStringLiteral("error"));
    QCOMPARE(qobject_cast<HealthAndArmingCheckProblem*>(problems->get(1))->severity(), QStringLiteral("warning"));
    QCOMPARE(qobject_cast<HealthAndArmingCheckProblem*>(problems->get(1))->message(),
             QStringLiteral("Compass inconsistent"));

    // Results of another component reach its handler but not the report.
    QTemporaryDir dir;
    const QString metadataFile = dir.filePath(QStringLiteral("events.json"));
    QVERIFY(write(metadataFile));
    constexpr uint8_t otherComponent = 2;
    // The file is given to the vehicle directly here, without a transfer from the simulated side.
    vehicle->setEventsMetadata(otherComponent, metadataFile);
    QSignalSpy otherSpy(vehicle->_eventHandler(otherComponent), &EventHandler::healthAndArmingChecksUpdated);
    // Each component numbers its events by itself, so this one starts at 0 whatever the autopilot
    // has reached.
    uint16_t sequence = 0;
    const auto deliver = [this, &sequence](uint32_t id, const QByteArray& arguments) {
        _connection.deliverFrom(otherComponent, MAVLINK_MSG_ID_EVENT, eventRecord(id, sequence++, simulatedInfoLevel, arguments));
    };
    // Here all three groups may arm and nothing is wrong. If this result leaked into the report,
    // canArm() would turn true and the list of problems would empty.
    deliver(armingCheckSummary, armingSummaryArguments(0, 0, 0, 0b111));
    deliver(healthSummary, healthSummaryArguments(0, 0, 0, 0));
    // The signal may already have been recorded; wait() alone only sees new ones and would then
    // time out.
    QVERIFY(otherSpy.count() || otherSpy.wait(eventTimeoutMs));
    QCOMPARE(reportSpy.count(), 1);
    QVERIFY(!report->canArm());
    QCOMPARE(problems->count(), 2);
}

void VehicleEventsSimulatedTest::droppedEventIsAskedForAndDeliveredInOrder()
{
    QVERIFY(_connectWithMetadata());
    SimulatedEventHandler* events = _connection.simulated()->events();
    // The event with 2% takes its sequence number but does not go out. The 3% event that follows
    // reveals the gap.
    events->dropNextEvents(1);
    events->sendEvent(batteryLow, warningLevel, uint8Argument(2));
    events->sendEvent(batteryLow, warningLevel, uint8Argument(3));
    events->announceCurrentSequence();
    // One text from the set-up and two from here. The 3% event reached the vehicle first, yet its
    // text must come after the one that was asked for again.
    QTRY_COMPARE_WITH_TIMEOUT(_textSpy->count(), 3, eventTimeoutMs);
    QCOMPARE(_texts().mid(1), (QStringList{QStringLiteral("Battery 2% (dev)"), QStringLiteral("Battery 3% (dev)")}));
    QVERIFY(!_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_REQUEST_EVENT).isEmpty());
}

void VehicleEventsSimulatedTest::lateEventIsDroppedAsDuplicate()
{
    QVERIFY(_connectWithMetadata());
    SimulatedEventHandler* events = _connection.simulated()->events();
    // Unlike a dropped event, this one still arrives later. The vehicle sees the gap, asks for the
    // event and gets it before the held copy is released.
    events->holdBackNextEvents(1);
    events->sendEvent(batteryLow, warningLevel, uint8Argument(2));
    events->sendEvent(batteryLow, warningLevel, uint8Argument(3));
    events->announceCurrentSequence();
    QTRY_COMPARE_WITH_TIMEOUT(_textSpy->count(), 3, eventTimeoutMs);
    events->releaseHeldEvents();
    // Sent after the late copy, so once its text is there the copy has been dealt with. A second
    // "Battery 2%" would push it from fourth place.
    events->sendEvent(batteryLow, warningLevel, uint8Argument(4));
    QTRY_COMPARE_WITH_TIMEOUT(_textSpy->count(), 4, eventTimeoutMs);
    QCOMPARE(_texts().mid(1), (QStringList{QStringLiteral("Battery 2% (dev)"), QStringLiteral("Battery 3% (dev)"),
                                           QStringLiteral("Battery 4% (dev)")}));
}

void VehicleEventsSimulatedTest::eventsNoLongerHeldAreReportedLost()
{
    QVERIFY(_connectWithMetadata());
    SimulatedEventHandler* events = _connection.simulated()->events();
    // The simulated vehicle keeps only its latest event. By the time 4% is sent, the two dropped
    // ones can no longer be supplied.
    events->setHistorySize(1);
    events->dropNextEvents(2);
    // Must be announced before the warning appears. It also works as a check: Qt Test fails the
    // case when the message never comes.
    QTest::ignoreMessage(QtWarningMsg, "Events got lost: 2 comp_id: 1");
    events->sendEvent(batteryLow, warningLevel, uint8Argument(2));
    events->sendEvent(batteryLow, warningLevel, uint8Argument(3));
    events->sendEvent(batteryLow, warningLevel, uint8Argument(4));
    // The first text and 4% only: the vehicle gives up on the two lost events and goes on with the
    // next.
    QTRY_COMPARE_WITH_TIMEOUT(_textSpy->count(), 2, eventTimeoutMs);
    QCOMPARE(_texts().last(), QStringLiteral("Battery 4% (dev)"));
    QVERIFY(!_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_REQUEST_EVENT).isEmpty());
}

void VehicleEventsSimulatedTest::rebootRestartsTheSequence()
{
    QVERIFY(_connectWithMetadata());
    SimulatedEventHandler* events = _connection.simulated()->events();
    // Moves the sequence on before the reboot, so that the numbers really go back afterwards.
    events->sendEvent(batteryLow, warningLevel, uint8Argument(2));
    QTRY_COMPARE_WITH_TIMEOUT(_textSpy->count(), 2, eventTimeoutMs);
    events->simulateReboot();
    // The announcement lets the vehicle notice the new start. Otherwise the next event, with its
    // low number, could pass for one already seen.
    events->announceCurrentSequence();
    events->sendEvent(batteryLow, warningLevel, uint8Argument(3));
    QTRY_COMPARE_WITH_TIMEOUT(_textSpy->count(), 3, eventTimeoutMs);
    QCOMPARE(_texts().last(), QStringLiteral("Battery 3% (dev)"));
}

#include "VehicleEventsSimulatedTest.moc"

TAV_REGISTER_APP_TEST(VehicleEventsSimulatedTest)
