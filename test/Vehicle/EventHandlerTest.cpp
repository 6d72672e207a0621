#include "EventHandler.h"

#include "EventsTestMetadata.h"
#include "TavTestRegistry.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace EventsTestMetadata;

namespace {

constexpr uint8_t gcsSystemId = 255;
constexpr uint8_t gcsComponentId = 190;
constexpr uint8_t vehicleSystemId = 1;
constexpr uint8_t vehicleComponentId = MAV_COMP_ID_AUTOPILOT1;
constexpr uint8_t infoLevel = MAV_SEVERITY_INFO;

} // namespace

// The events client of one component, fed MAVLink messages directly.
class EventHandlerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eventsWaitForTheMetadata();
    void argumentsAndProfileShapeTheText();
    void gapIsRequestedAndFilledOnce();
    void currentSequenceAheadRequestsTheRest();
    void lostEventsAreForgotten();
    void hugeGapAsksForABoundedNumberOfEvents();
    void eventsForOthersAreIgnored();
    void healthAndArmingChecksAreCollectedPerReport();
    void modeGroupsAndSupportComeFromTheMetadata();
    void unreadableMetadataIsWarned();

private:
    void _receive(const mavlink_event_t& event, uint8_t componentId = vehicleComponentId);
    void _receiveCurrentSequence(uint16_t sequence, uint8_t flags = 0);
    QList<uint32_t> _receivedIds() const;

    std::unique_ptr<QTemporaryDir> _dir;
    QString _metadataFile;
    std::unique_ptr<EventHandler> _handler;
    std::vector<ParsedEvent> _events;
    QList<mavlink_request_event_t> _requests;
};

void EventHandlerTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _metadataFile = _dir->filePath(QStringLiteral("events.json"));
    QVERIFY(write(_metadataFile));
    _events.clear();
    _requests.clear();
    _handler = std::make_unique<EventHandler>(
        nullptr, QStringLiteral("dev"),
        [this](std::unique_ptr<ParsedEvent> event) { _events.push_back(*event); },
        [this](const mavlink_request_event_t& request) { _requests.append(request); }, gcsSystemId, gcsComponentId,
        vehicleSystemId, vehicleComponentId);
}

void EventHandlerTest::cleanup()
{
    _handler.reset();
    _dir.reset();
}

void EventHandlerTest::_receive(const mavlink_event_t& event, uint8_t componentId)
{
    mavlink_message_t message{};
    mavlink_msg_event_encode(vehicleSystemId, componentId, &message, &event);
    _handler->handleEvents(message);
}

void EventHandlerTest::_receiveCurrentSequence(uint16_t sequence, uint8_t flags)
{
    mavlink_message_t message{};
    mavlink_msg_current_event_sequence_pack(vehicleSystemId, vehicleComponentId, &message, sequence, flags);
    _handler->handleEvents(message);
}

QList<uint32_t> EventHandlerTest::_receivedIds() const
{
    QList<uint32_t> ids;
    for (const ParsedEvent& event : _events) {
        ids.append(event.id);
    }
    return ids;
}

void EventHandlerTest::eventsWaitForTheMetadata()
{
    _receive(eventRecord(batteryLow, 1, infoLevel, {42}));
    _receive(eventRecord(emptyMessage, 2, infoLevel));
    QVERIFY(_events.empty());

    QVERIFY(_handler->setMetadata(_metadataFile));
    QCOMPARE(_receivedIds(), (QList<uint32_t>{batteryLow, emptyMessage}));
    QCOMPARE(_events.front().group, QStringLiteral("default"));
    QCOMPARE(_events.front().name, QStringLiteral("battery_low"));
}

void EventHandlerTest::argumentsAndProfileShapeTheText()
{
    QVERIFY(_handler->setMetadata(_metadataFile));
    _receive(eventRecord(batteryLow, 1, 0x34, {42}));
    QCOMPARE(int(_events.size()), 1);
    const ParsedEvent& received = _events.front();
    QCOMPARE(received.message, QStringLiteral("Battery 42% (dev)"));
    QCOMPARE(received.description, QStringLiteral("About <battery_low> & more"));
    QCOMPARE(received.externalLogLevel(), 4);
    QCOMPARE(received.arguments.first().toUInt(), 42u);
}

void EventHandlerTest::gapIsRequestedAndFilledOnce()
{
    QVERIFY(_handler->setMetadata(_metadataFile));
    _receive(eventRecord(batteryLow, 5, infoLevel, {1}));
    _receive(eventRecord(batteryLow, 8, infoLevel, {2}));
    QCOMPARE(_requests.size(), 1);
    QCOMPARE(_requests.first().first_sequence, uint16_t(6));
    QCOMPARE(_requests.first().last_sequence, uint16_t(7));
    QCOMPARE(_requests.first().target_system, vehicleSystemId);
    QCOMPARE(_requests.first().target_component, vehicleComponentId);

    _receive(eventRecord(batteryLow, 6, infoLevel, {3}));
    _receive(eventRecord(batteryLow, 6, infoLevel, {3}));
    _receive(eventRecord(batteryLow, 5, infoLevel, {1}));
    QCOMPARE(int(_events.size()), 3);
    QCOMPARE(_events.back().message, QStringLiteral("Battery 3% (dev)"));
}

void EventHandlerTest::currentSequenceAheadRequestsTheRest()
{
    QVERIFY(_handler->setMetadata(_metadataFile));
    // What happened before the first word is history.
    _receiveCurrentSequence(100);
    QVERIFY(_requests.isEmpty());
    _receiveCurrentSequence(100);
    QVERIFY(_requests.isEmpty());
    _receiveCurrentSequence(103);
    QCOMPARE(_requests.size(), 1);
    QCOMPARE(_requests.first().first_sequence, uint16_t(101));
    QCOMPARE(_requests.first().last_sequence, uint16_t(103));

    _receive(eventRecord(batteryLow, 102, infoLevel, {7}));
    QCOMPARE(int(_events.size()), 1);
}

void EventHandlerTest::lostEventsAreForgotten()
{
    QVERIFY(_handler->setMetadata(_metadataFile));
    _receive(eventRecord(batteryLow, 10, infoLevel, {1}));
    _receive(eventRecord(batteryLow, 13, infoLevel, {1}));
    QCOMPARE(_requests.size(), 1);

    mavlink_message_t message{};
    mavlink_msg_response_event_error_pack(vehicleSystemId, vehicleComponentId, &message, gcsSystemId, gcsComponentId,
                                          11, 12, MAV_EVENT_ERROR_REASON_UNAVAILABLE);
    _handler->handleEvents(message);

    _receive(eventRecord(batteryLow, 11, infoLevel, {1}));
    QCOMPARE(int(_events.size()), 2);
    _receive(eventRecord(batteryLow, 12, infoLevel, {1}));
    QCOMPARE(int(_events.size()), 3);
}

void EventHandlerTest::hugeGapAsksForABoundedNumberOfEvents()
{
    QVERIFY(_handler->setMetadata(_metadataFile));
    _receive(eventRecord(batteryLow, 0, infoLevel, {1}));
    _receive(eventRecord(batteryLow, 30000, infoLevel, {1}));
    QCOMPARE(_requests.size(), 1);
    QCOMPARE(_requests.first().last_sequence, uint16_t(29999));
    QCOMPARE(_requests.first().first_sequence, uint16_t(29999 - EventHandler::maxRequestedEvents + 1));
}

void EventHandlerTest::eventsForOthersAreIgnored()
{
    QVERIFY(_handler->setMetadata(_metadataFile));
    mavlink_event_t forSomeoneElse = eventRecord(batteryLow, 1, infoLevel, {1});
    forSomeoneElse.destination_system = 7;
    _receive(forSomeoneElse);
    _receive(eventRecord(batteryLow, 2, infoLevel, {1}), MAV_COMP_ID_CAMERA);
    QVERIFY(_events.empty());
}

void EventHandlerTest::healthAndArmingChecksAreCollectedPerReport()
{
    QVERIFY(_handler->setMetadata(_metadataFile));
    QSignalSpy updatedSpy(_handler.get(), &EventHandler::healthAndArmingChecksUpdated);
    _receive(eventRecord(armingCheckSummary, 1, infoLevel));
    _receive(eventRecord(gyroCheck, 2, MAV_SEVERITY_ERROR, {0b011}));
    _receive(eventRecord(compassCheck, 3, MAV_SEVERITY_WARNING, {0b001}));
    QCOMPARE(updatedSpy.count(), 0);
    QVERIFY(!_handler->healthAndArmingChecksValid());
    _receive(eventRecord(healthSummary, 4, infoLevel));
    QCOMPARE(updatedSpy.count(), 1);
    QVERIFY(_handler->healthAndArmingChecksValid());

    const HealthAndArmingCheckResults& results = _handler->healthAndArmingCheckResults();
    QCOMPARE(results.checks(0).size(), 2);
    QCOMPARE(results.checks(1).size(), 1);
    QCOMPARE(results.checks(1).first().message, QStringLiteral("Gyro not calibrated"));
    QCOMPARE(results.checks(2).size(), 0);

    // A new report replaces the old one.
    _receive(eventRecord(armingCheckSummary, 5, infoLevel));
    _receive(eventRecord(healthSummary, 6, infoLevel));
    QCOMPARE(updatedSpy.count(), 2);
    QCOMPARE(_handler->healthAndArmingCheckResults().checks(0).size(), 0);
}

void EventHandlerTest::modeGroupsAndSupportComeFromTheMetadata()
{
    QCOMPARE(_handler->getModeGroup(modeOfGroup1), -1);
    QVERIFY(!_handler->healthAndArmingChecksSupported());
    QVERIFY(_handler->setMetadata(_metadataFile));
    QCOMPARE(_handler->getModeGroup(modeOfGroup0), 0);
    QCOMPARE(_handler->getModeGroup(modeOfGroup2), 2);
    QCOMPARE(_handler->getModeGroup(4242), -1);
    QVERIFY(_handler->healthAndArmingChecksSupported());

    QVERIFY(write(_metadataFile, false));
    EventHandler withoutSupport(nullptr, QStringLiteral("dev"), [](std::unique_ptr<ParsedEvent>) {},
                                [](const mavlink_request_event_t&) {}, gcsSystemId, gcsComponentId, vehicleSystemId,
                                vehicleComponentId);
    QVERIFY(withoutSupport.setMetadata(_metadataFile));
    QVERIFY(!withoutSupport.healthAndArmingChecksSupported());
}

void EventHandlerTest::unreadableMetadataIsWarned()
{
    QFile broken(_dir->filePath(QStringLiteral("broken.json")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();
    for (const QString& fileName : {broken.fileName(), _dir->filePath(QStringLiteral("missing.json"))}) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Failed to load events JSON metadata file")));
        QVERIFY(!_handler->setMetadata(fileName));
    }
    _receive(eventRecord(batteryLow, 1, infoLevel, {1}));
    QVERIFY(_events.empty());
}

TAV_REGISTER_TEST(EventHandlerTest)

#include "EventHandlerTest.moc"
