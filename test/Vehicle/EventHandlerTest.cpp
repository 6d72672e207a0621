/*
 * Feeds encoded EVENT messages straight into an events client and looks at what comes out of its
 * two callbacks: the decoded events and the requests for missing ones. init() writes a metadata
 * file into a temporary folder and makes a handler that has not read it yet, so a test decides
 * when decoding becomes possible. Records pass through _receive(), which encodes and hands them
 * over in the same call; the results gather in _events and _requests. A test therefore chooses its
 * order of _receive() and setMetadata() with care, since events before the metadata take the queue
 * and later ones are decoded on arrival.
 */
#include "EventHandler.h"

#include "EventsTestMetadata.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using namespace EventsTestMetadata;

namespace {

constexpr uint8_t gcsSystemId = 255;
constexpr uint8_t gcsComponentId = 190;
constexpr uint8_t vehicleSystemId = 1;
constexpr uint8_t vehicleComponentId = MAV_COMP_ID_AUTOPILOT1;
constexpr uint8_t infoLevel = MAV_SEVERITY_INFO;

// A copy of what the tests compare: the callback owns the parsed event, which is gone once the
// callback returns.
struct Received {
    uint32_t id;
    uint16_t sequence;
    std::string message;
};

} // namespace

// The events client of one component, fed MAVLink messages directly.
class EventHandlerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eventsWaitForTheMetadata();
    void pendingEventsAreBounded_data();
    void pendingEventsAreBounded();
    void metadataWithoutEventsKeepsQueueing();
    void unreadableMetadataIsWarned();
    void profileChoosesTheText_data();
    void profileChoosesTheText();
    void textsAreEscapedAndLinked();
    void gapIsRequestedWithTheSingleShotTimer();
    void lostEventsAbandonTheBurst();
    void healthAndArmingChecksAreCollected();
    void modeGroupsAndSupportComeFromTheMetadata();

private:
    void _makeHandler(const QString& profile);
    void _receive(const mavlink_event_t& event);
    void _sendChecks(uint16_t firstSequence);
    std::vector<uint16_t> _receivedSequences() const;

    // Holds the metadata files; its destructor deletes them, so it must outlive whatever still
    // reads them.
    std::unique_ptr<QTemporaryDir> _dir;
    QString _metadataFile;
    // Its callbacks capture this fixture and append to the two lists below.
    std::unique_ptr<EventHandler> _handler;
    std::vector<Received> _events;
    QList<mavlink_request_event_t> _requests;
};

// The handler comes last and without metadata, so each test starts with empty lists and an
// undecided queue. A failed write returns here at once and leaves no handler.
void EventHandlerTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _metadataFile = _dir->filePath(QStringLiteral("events.json"));
    QVERIFY(write(_metadataFile));
    _events.clear();
    _requests.clear();
    _makeHandler(QStringLiteral("dev"));
}

void EventHandlerTest::cleanup()
{
    _handler.reset();
    _dir.reset();
}

// May be called again within a test to swap the profile or drop the metadata already loaded. The
// recorded events and requests stay as they are.
void EventHandlerTest::_makeHandler(const QString& profile)
{
    _handler = std::make_unique<EventHandler>(
        nullptr, profile,
        [this](std::unique_ptr<events::parser::ParsedEvent> event) {
            _events.push_back({event->id(), event->eventData().sequence, event->message()});
        },
        [this](const mavlink_request_event_t& request) { _requests.append(request); }, gcsSystemId, gcsComponentId,
        vehicleSystemId, vehicleComponentId);
}

// The event is packed as if component vehicleComponentId of the vehicle had sent it, the same pair
// the handler was made for. Decoding happens inside the call, so a test can compare right after it
// without an event loop.
void EventHandlerTest::_receive(const mavlink_event_t& event)
{
    mavlink_message_t message{};
    mavlink_msg_event_encode(vehicleSystemId, vehicleComponentId, &message, &event);
    _handler->handleEvents(message);
}

// Gyro (error) for group 0, compass (warning) for groups 0 and 1.
void EventHandlerTest::_sendChecks(uint16_t firstSequence)
{
    // Four numbers in a row are used: from 1 the run takes 1 to 4, so the next run must start at 5
    // or the handler sees a gap.
    uint16_t sequence = firstSequence;
    // The last argument is a mask with one bit for each mode group: 0b110 lets groups 1 and 2 arm
    // but not group 0, which the gyro error below affects.
    _receive(eventRecord(armingCheckSummary, sequence++, infoLevel, armingSummaryArguments(0, 0, 0, 0b110)));
    _receive(eventRecord(gyroCheck, sequence++, MAV_SEVERITY_ERROR, checkArguments(0b001)));
    _receive(eventRecord(compassCheck, sequence++, MAV_SEVERITY_WARNING, checkArguments(0b011)));
    // The health summary ends the run: the tests expect one update signal once it is in, not one
    // for each event.
    _receive(eventRecord(healthSummary, sequence++, infoLevel, healthSummaryArguments(0, 0, 0, 0)));
}

// Keeps the order of decoding and any duplicate, so comparing the whole list checks both at once.
std::vector<uint16_t> EventHandlerTest::_receivedSequences() const
{
    std::vector<uint16_t> sequences;
    for (const Received& event : _events) {
        sequences.push_back(event.sequence);
    }
    return sequences;
}

// Events that arrive before the metadata are queued, then decoded in their order within
// setMetadata(). The one with an empty message is passed on too, so its number 2 shows up between
// 1 and 3.
void EventHandlerTest::eventsWaitForTheMetadata()
{
    _receive(eventRecord(batteryLow, 1, infoLevel, uint8Argument(42)));
    _receive(eventRecord(emptyMessage, 2, infoLevel));
    _receive(eventRecord(batteryLow, 3, infoLevel, uint8Argument(7)));
    QVERIFY(_events.empty());

    _handler->setMetadata(_metadataFile);
    QCOMPARE(_receivedSequences(), (std::vector<uint16_t>{1, 2, 3}));
    QCOMPARE(_events.front().message, std::string("Battery 42% (dev)"));
    // Once decoded, an event is not decoded again by a second file.
    _handler->setMetadata(_metadataFile);
    QCOMPARE(_events.size(), size_t(3));
}

// The queue holds 51 events. The next one does not push out the oldest but clears the lot and
// starts afresh with itself: after 60 arrivals, 52 to 60 remain, which makes nine.
void EventHandlerTest::pendingEventsAreBounded_data()
{
    QTest::addColumn<int>("arrived");
    QTest::addColumn<int>("firstDecoded");
    QTest::newRow("51 kept") << 51 << 1;
    QTest::newRow("52nd empties the queue") << 52 << 52;
    QTest::newRow("60 keep the last 9") << 60 << 52;
}

void EventHandlerTest::pendingEventsAreBounded()
{
    QFETCH(int, arrived);
    QFETCH(int, firstDecoded);
    for (int sequence = 1; sequence <= arrived; ++sequence) {
        _receive(eventRecord(batteryLow, uint16_t(sequence), infoLevel, uint8Argument(1)));
    }
    _handler->setMetadata(_metadataFile);
    // For the last row 60 - 52 + 1 gives 9. A wrong count ends the test here, before front() and
    // back() could meet an empty list.
    QCOMPARE(int(_events.size()), arrived - firstDecoded + 1);
    QCOMPARE(int(_events.front().sequence), firstDecoded);
    QCOMPARE(int(_events.back().sequence), arrived);
}

// A readable file without events must not count as loaded: the event queued before it stays
// queued, and the one after it joins the queue instead of being dropped.
void EventHandlerTest::metadataWithoutEventsKeepsQueueing()
{
    const QString emptyFile = _dir->filePath(QStringLiteral("empty.json"));
    QFile file(emptyFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": 1})");
    file.close();
    _receive(eventRecord(batteryLow, 1, infoLevel, uint8Argument(1)));
    _handler->setMetadata(emptyFile);
    _receive(eventRecord(batteryLow, 2, infoLevel, uint8Argument(1)));
    QVERIFY(_events.empty());
    _handler->setMetadata(_metadataFile);
    QCOMPARE(_receivedSequences(), (std::vector<uint16_t>{1, 2}));
}

void EventHandlerTest::unreadableMetadataIsWarned()
{
    QFile broken(_dir->filePath(QStringLiteral("broken.json")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The first 200 bytes end in the middle of an object, so the parser meets a document that
    // never closes.
    broken.write(json().left(200));
    broken.close();
    _receive(eventRecord(batteryLow, 1, infoLevel, uint8Argument(1)));
    for (const QString& fileName : {broken.fileName(), _dir->filePath(QStringLiteral("missing.json"))}) {
        // Must be announced before the call that warns, and once per file: an expected message
        // that does not come fails the test as well.
        QTest::ignoreMessage(QtWarningMsg, "Failed to load events JSON metadata file");
        _handler->setMetadata(fileName);
    }
    QVERIFY(_events.empty());
    _handler->setMetadata(_metadataFile);
    // The event has outlived both failed loads and is decoded by the first good file.
    QCOMPARE(_events.size(), size_t(1));
}

// A profile the metadata text does not offer, and an empty one, leave the handler on the dev text.
void EventHandlerTest::profileChoosesTheText_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("text");
    QTest::newRow("dev") << "dev" << "Battery 5% (dev)";
    QTest::newRow("normal") << "normal" << "Battery 5% (normal)";
    QTest::newRow("empty stays dev") << "" << "Battery 5% (dev)";
    QTest::newRow("unknown stays dev") << "user" << "Battery 5% (dev)";
}

void EventHandlerTest::profileChoosesTheText()
{
    QFETCH(QString, profile);
    QFETCH(QString, text);
    // Replaces the handler from init(), which was made for dev. The metadata is loaded before the
    // event this time, so decoding happens on arrival rather than from the queue.
    _makeHandler(profile);
    _handler->setMetadata(_metadataFile);
    _receive(eventRecord(batteryLow, 1, infoLevel, uint8Argument(5)));
    QCOMPARE(QString::fromStdString(_events.at(0).message), text);
}

// The parameter tag becomes a param link and the web link stays, with its ampersand and quotes
// escaped so that they cannot end the attribute early. The third link has a script as its target
// and shrinks to its bare text "this".
void EventHandlerTest::textsAreEscapedAndLinked()
{
    _handler->setMetadata(_metadataFile);
    _receive(eventRecord(links, 1, infoLevel));
    QCOMPARE(QString::fromStdString(_events.at(0).message),
             QStringLiteral("Set <a href=\"param://COM_ARM\">COM_ARM</a>, see "
                            "<a href=\"https://x.org/?a=1&amp;b=\\&quot;2\\&quot;\">docs</a> or this"));
}

void EventHandlerTest::gapIsRequestedWithTheSingleShotTimer()
{
    _handler->setMetadata(_metadataFile);
    // Found as a child of the handler, so the timer has to keep the handler as its parent for this
    // test to reach it.
    auto* timer = _handler->findChild<QTimer*>();
    QVERIFY(timer);
    _receive(eventRecord(batteryLow, 5, infoLevel, uint8Argument(1)));
    // Number 6 is skipped, so the handler asks for the range 6 to 6 at once instead of passing 7
    // on.
    _receive(eventRecord(batteryLow, 7, infoLevel, uint8Argument(1)));
    QCOMPARE(_requests.size(), 1);
    QCOMPARE(_requests.first().first_sequence, uint16_t(6));
    QCOMPARE(_requests.first().last_sequence, uint16_t(6));
    QCOMPARE(_requests.first().target_component, vehicleComponentId);
    QVERIFY(timer->isActive() && timer->isSingleShot());
    QCOMPARE(timer->interval(), 100);
    // Unanswered, the request goes out again.
    QTRY_VERIFY_WITH_TIMEOUT(_requests.size() >= 2, TavTestWaits::arrivalMs);
    QCOMPARE(_requests.last().first_sequence, uint16_t(6));

    // The late event closes the gap and stops the repeats. Event 7 came too early and is not in
    // the list, even now that 6 has been decoded.
    _receive(eventRecord(batteryLow, 6, infoLevel, uint8Argument(1)));
    QVERIFY(!timer->isActive());
    QCOMPARE(_receivedSequences(), (std::vector<uint16_t>{5, 6}));
}

// A run of checks with a hole in it must not be reported as a result, even when its closing
// summary arrives.
void EventHandlerTest::lostEventsAbandonTheBurst()
{
    _handler->setMetadata(_metadataFile);
    QSignalSpy updatedSpy(_handler.get(), &EventHandler::healthAndArmingChecksUpdated);
    _receive(eventRecord(armingCheckSummary, 1, infoLevel, armingSummaryArguments(0, 0, 0, 0)));
    // Jumps from 1 to 4, which leaves 2 and 3 missing.
    _receive(eventRecord(healthSummary, 4, infoLevel, healthSummaryArguments(0, 0, 0, 0)));
    mavlink_message_t message{};
    // The vehicle answers that 2 cannot be had and 4 is the oldest it still holds, so the handler
    // has to give up on 2 and 3 and go on from 4.
    mavlink_msg_response_event_error_pack(vehicleSystemId, vehicleComponentId, &message, gcsSystemId, gcsComponentId,
                                          2, 4, MAV_EVENT_ERROR_REASON_UNAVAILABLE);
    QTest::ignoreMessage(QtWarningMsg, "Events got lost: 2 comp_id: 1");
    _handler->handleEvents(message);
    // Sent again, as the first copy came while 2 was still awaited. It now fits the sequence, yet
    // the run it closes has lost its checks.
    _receive(eventRecord(healthSummary, 4, infoLevel, healthSummaryArguments(0, 0, 0, 0)));
    QCOMPARE(updatedSpy.count(), 0);
    QVERIFY(!_handler->healthAndArmingChecksValid());
}

void EventHandlerTest::healthAndArmingChecksAreCollected()
{
    _handler->setMetadata(_metadataFile);
    QSignalSpy updatedSpy(_handler.get(), &EventHandler::healthAndArmingChecksUpdated);
    QVERIFY(!_handler->healthAndArmingChecksValid());
    _sendChecks(1);
    QCOMPARE(updatedSpy.count(), 1);
    QVERIFY(_handler->healthAndArmingChecksValid());
    const events::HealthAndArmingChecks::Results& results = _handler->healthAndArmingCheckResults();
    // Group 0 is in both masks, 0b001 of the gyro and 0b011 of the compass, while group 1 is in
    // the second alone.
    QCOMPARE(results.checksForModeGroup(0).size(), size_t(2));
    QCOMPARE(results.checksForModeGroup(1).size(), size_t(1));
    QCOMPARE(results.checksForModeGroup(1).front().message, std::string("Compass inconsistent"));
    // Check events reach the vehicle as well.
    QCOMPARE(_events.size(), size_t(4));

    // Goes on from number 4, so no gap is seen and a second complete run gives a second signal.
    _sendChecks(5);
    QCOMPARE(updatedSpy.count(), 2);
}

void EventHandlerTest::modeGroupsAndSupportComeFromTheMetadata()
{
    // Without metadata no mode is known, and -1 is the same answer a loaded handler gives for a
    // mode in no group, such as 4242 below.
    QCOMPARE(_handler->getModeGroup(modeOfGroup1), -1);
    QVERIFY(!_handler->healthAndArmingChecksSupported());
    _handler->setMetadata(_metadataFile);
    QCOMPARE(_handler->getModeGroup(modeOfGroup0), 0);
    // The mode is (4 << 16) | (4 << 24), which is 67371008 as the metadata lists it in group 2.
    QCOMPARE(_handler->getModeGroup(int32_t(px4MissionMode)), 2);
    QCOMPARE(_handler->getModeGroup(4242), -1);
    QVERIFY(_handler->healthAndArmingChecksSupported());

    // Overwrites the file without the supported protocol. A new handler reads it, so nothing
    // learnt from the first version can answer.
    QVERIFY(write(_metadataFile, false));
    _makeHandler(QStringLiteral("dev"));
    _handler->setMetadata(_metadataFile);
    QVERIFY(!_handler->healthAndArmingChecksSupported());
}

TAV_REGISTER_TEST(EventHandlerTest)

#include "EventHandlerTest.moc"
