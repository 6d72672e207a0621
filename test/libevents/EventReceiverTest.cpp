/*
 * Plays the vehicle's side against an EventReceiver: _event, _current and _error encode a MAVLink
 * message and hand it to processMessage. The receiver answers through callbacks that init points
 * at vectors, and the tests compare those vectors. No link or clock is involved: a request is just
 * recorded, and a time-out happens when a test calls timeout. An event beyond the next expected
 * number is not delivered but makes the receiver ask for the missing one.
 */
#include "libevents/EventReceiver.h"

#include "EventsTestSupport.h"
#include "TavTestRegistry.h"

#include <QTest>

#include <memory>
#include <vector>

using events::EventReceiver;
using namespace EventsTestSupport;

namespace {

constexpr uint8_t ownSystemId = 255;
constexpr uint8_t ownComponentId = 190;
constexpr uint8_t vehicleSystemId = 1;
constexpr uint8_t vehicleComponentId = 1;

} // namespace

// The events protocol driven by scripts of messages: order, gaps, wraps,
// reboots, error replies and events meant for other stations.
class EventReceiverTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstEventIsDeliveredWithoutRequest();
    void gapIsRequestedOneAtATime();
    void sequenceWrapsFrom65535To0();
    void oldEventIsDroppedAsDuplicate();
    void rebootIsNoticedByTimeStamp();
    void currentSequenceRequestsTheNext_data();
    void currentSequenceRequestsTheNext();
    void errorReplyReportsLostEvents();
    void errorReplyForOthersIsIgnored_data();
    void errorReplyForOthersIsIgnored();
    void errorReplyNotAheadLosesAndReplaysNothing_data();
    void errorReplyNotAheadLosesAndReplaysNothing();
    void eventsForOtherStationsAdvanceWithoutDelivery();
    void timeoutRequestsAgain();
    void unansweredRequestStopsAfterTheRetryLimit();
    void shortPayloadReadsZeros();
    void otherComponentIsIgnored();

private:
    void _event(uint16_t sequence, uint32_t timeMs = 1000, uint8_t destinationSystem = 0,
                uint8_t destinationComponent = 0, uint8_t componentId = vehicleComponentId);
    void _current(uint16_t sequence, uint8_t flags = 0);
    void _error(uint16_t sequence, uint16_t oldest, uint8_t targetSystem = ownSystemId,
                uint8_t targetComponent = ownComponentId);

    std::unique_ptr<EventReceiver> _receiver;
    // QTest runs all the tests on one object, so these vectors outlive a test and init has to
    // empty them.
    std::vector<uint16_t> _delivered;
    std::vector<uint16_t> _requested;
    std::vector<int> _lost;
    // The intervals the receiver asked for, in milliseconds; -1 stops the timer.
    std::vector<int> _timer;
    std::vector<mavlink_event_t> _events;
};

void EventReceiverTest::init()
{
    // The debug lines are shared by the whole program; without this, printed could find a line of
    // an earlier test.
    debugLines().clear();
    _delivered.clear();
    _requested.clear();
    _lost.clear();
    _timer.clear();
    _events.clear();
    EventReceiver::Callbacks callbacks;
    callbacks.lostEvents = [this](int count) { _lost.push_back(count); };
    callbacks.sendRequest = [this](const mavlink_request_event_t& request) {
        // Each request covers one sequence number, so recording the first is enough. A failed
        // QCOMPARE returns from the lambda only, and the number is then not recorded.
        QCOMPARE(request.first_sequence, request.last_sequence);
        QCOMPARE(request.target_system, vehicleSystemId);
        QCOMPARE(request.target_component, vehicleComponentId);
        _requested.push_back(request.first_sequence);
    };
    callbacks.gotEvent = [this](const mavlink_event_t& event) {
        _delivered.push_back(event.sequence);
        _events.push_back(event);
    };
    callbacks.timer = [this](int milliseconds) { _timer.push_back(milliseconds); };
    _receiver = std::make_unique<EventReceiver>(ownSystemId, ownComponentId, vehicleSystemId, vehicleComponentId,
                                                callbacks);
}

void EventReceiverTest::_event(uint16_t sequence, uint32_t timeMs, uint8_t destinationSystem,
                               uint8_t destinationComponent, uint8_t componentId)
{
    mavlink_event_t event{};
    event.id = 1;
    event.sequence = sequence;
    event.event_time_boot_ms = timeMs;
    event.destination_system = destinationSystem;
    event.destination_component = destinationComponent;
    mavlink_message_t message{};
    mavlink_msg_event_encode(vehicleSystemId, componentId, &message, &event);
    _receiver->processMessage(message);
}

void EventReceiverTest::_current(uint16_t sequence, uint8_t flags)
{
    mavlink_message_t message{};
    mavlink_msg_current_event_sequence_pack(vehicleSystemId, vehicleComponentId, &message, sequence, flags);
    _receiver->processMessage(message);
}

void EventReceiverTest::_error(uint16_t sequence, uint16_t oldest, uint8_t targetSystem, uint8_t targetComponent)
{
    mavlink_message_t message{};
    mavlink_msg_response_event_error_pack(vehicleSystemId, vehicleComponentId, &message, targetSystem,
                                          targetComponent, sequence, oldest, MAV_EVENT_ERROR_REASON_UNAVAILABLE);
    _receiver->processMessage(message);
}

// The first event sets the starting point whatever its number: the receiver takes 499 as the last
// one before it, so 500 is simply the next and no gap arises.
void EventReceiverTest::firstEventIsDeliveredWithoutRequest()
{
    _event(500);
    QCOMPARE(_delivered, std::vector<uint16_t>{500});
    QVERIFY(_requested.empty());
    QCOMPARE(_receiver->lastSequence(), uint16_t(500));
    QVERIFY(printed("Incoming event: last seq=499, msg seq=500, id=00000001\n"));
}

// 13 after 11 leaves 12 missing. The early 13 is not kept, so it has to be asked for again once 12
// is in.
void EventReceiverTest::gapIsRequestedOneAtATime()
{
    _event(10);
    _event(11);
    _event(13);
    QCOMPARE(_delivered, (std::vector<uint16_t>{10, 11}));
    QCOMPARE(_requested, std::vector<uint16_t>{12});
    QCOMPARE(_timer.back(), 100);
    QVERIFY(printed("requesting seq 12\n"));

    // Announcing 13 while 11 is the last accepted asks for 12 again, hence the second 12. The
    // arrival of 12 then triggers the request for 13, and with 13 in nothing is open, so the timer
    // stops.
    _current(13);
    _event(12);
    QCOMPARE(_delivered, (std::vector<uint16_t>{10, 11, 12}));
    QCOMPARE(_requested, (std::vector<uint16_t>{12, 12, 13}));
    _event(13);
    QCOMPARE(_delivered, (std::vector<uint16_t>{10, 11, 12, 13}));
    QCOMPARE(_timer.back(), -1);
}

// As plain numbers 0 lies far behind 65535 and would be dropped; in 16-bit arithmetic it is the
// next.
void EventReceiverTest::sequenceWrapsFrom65535To0()
{
    _event(65535);
    _event(0);
    QCOMPARE(_delivered, (std::vector<uint16_t>{65535, 0}));
    QVERIFY(_requested.empty());
}

void EventReceiverTest::oldEventIsDroppedAsDuplicate()
{
    _event(10);
    _event(8);
    _event(10);
    QCOMPARE(_delivered, std::vector<uint16_t>{10});
    QVERIFY(printed("Dropping duplicate event\n"));
    QVERIFY(_requested.empty());
}

// Time falls from 600000 to 1000, so 0 counts as a fresh start and not as a number behind 40. The
// event at 900 goes back by only 100 and repeats number 0, so it is dropped; another reset would
// deliver it and make the count 3.
void EventReceiverTest::rebootIsNoticedByTimeStamp()
{
    _event(40, 600000);
    _event(0, 1000);
    QCOMPARE(_delivered, (std::vector<uint16_t>{40, 0}));
    QVERIFY(printed("sequence reset based on timestamp\n"));
    // A small step back in time is no reboot.
    _event(0, 900);
    QCOMPARE(_delivered.size(), size_t(2));
}

// With 15 accepted and 20 announced, the receiver asks for 16, the next one and not the newest.
// With the reset flag it takes 20 as the last number and asks for nothing.
void EventReceiverTest::currentSequenceRequestsTheNext_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QList<int>>("requested");
    QTest::newRow("ahead") << 0 << QList<int>{16};
    QTest::newRow("reset flag") << int(MAV_EVENT_CURRENT_SEQUENCE_FLAGS_RESET) << QList<int>{};
}

void EventReceiverTest::currentSequenceRequestsTheNext()
{
    QFETCH(int, flags);
    QFETCH(QList<int>, requested);
    _event(15);
    _current(20, uint8_t(flags));
    QCOMPARE(QList<int>(_requested.begin(), _requested.end()), requested);
    if (flags) {
        QCOMPARE(_receiver->lastSequence(), uint16_t(20));
        QVERIFY(printed("current sequence: reset flag set\n"));
    }
}

// 16 is the next number wanted, and 30 is the oldest the vehicle still has. So 16 to 29 are lost,
// 30 - 16 = 14 events; 29 becomes the last number and 30 is requested.
void EventReceiverTest::errorReplyReportsLostEvents()
{
    _event(15);
    _error(16, 30);
    QCOMPARE(_lost, std::vector<int>{14});
    QCOMPARE(_receiver->lastSequence(), uint16_t(29));
    QCOMPARE(_requested, std::vector<uint16_t>{30});
    _event(30);
    QCOMPARE(_delivered, (std::vector<uint16_t>{15, 30}));
}

// Each row differs from an accepted reply, sequence 16 sent to 255/190, in one value.
void EventReceiverTest::errorReplyForOthersIsIgnored_data()
{
    QTest::addColumn<int>("sequence");
    QTest::addColumn<int>("targetSystem");
    QTest::addColumn<int>("targetComponent");
    QTest::newRow("another sequence") << 17 << int(ownSystemId) << int(ownComponentId);
    QTest::newRow("another station") << 16 << 7 << int(ownComponentId);
    QTest::newRow("another component") << 16 << int(ownSystemId) << 191;
}

void EventReceiverTest::errorReplyForOthersIsIgnored()
{
    QFETCH(int, sequence);
    QFETCH(int, targetSystem);
    QFETCH(int, targetComponent);
    _event(15);
    _error(uint16_t(sequence), 30, uint8_t(targetSystem), uint8_t(targetComponent));
    QVERIFY(_lost.empty());
    QVERIFY(_requested.empty());
    QCOMPARE(_receiver->lastSequence(), uint16_t(15));
}

// 17 is wanted and 16 is the last accepted, so no row means a loss: 17 - 17 is 0, while 5 - 17
// taken as unsigned 16-bit would wrap to 65524 lost events. Moving the last number back to 4 would
// also let old events through again.
void EventReceiverTest::errorReplyNotAheadLosesAndReplaysNothing_data()
{
    QTest::addColumn<int>("oldest");
    QTest::newRow("oldest behind the last received") << 5;
    QTest::newRow("oldest equal to the last received") << 16;
    QTest::newRow("oldest equal to the one asked for") << 17;
}

void EventReceiverTest::errorReplyNotAheadLosesAndReplaysNothing()
{
    QFETCH(int, oldest);
    for (uint16_t sequence = 10; sequence <= 16; ++sequence) {
        _event(sequence);
    }
    _event(18);
    QCOMPARE(_requested, std::vector<uint16_t>{17});

    _error(17, uint16_t(oldest));

    QVERIFY(_lost.empty());
    QCOMPARE(_receiver->lastSequence(), uint16_t(16));
    QCOMPARE(_requested, std::vector<uint16_t>{17});
    QCOMPARE(_timer.back(), -1);
    // The vehicle's own resend of the old events is recognised as such.
    for (uint16_t sequence = 5; sequence <= 16; ++sequence) {
        _event(sequence);
    }
    _event(17);
    QCOMPARE(_delivered, (std::vector<uint16_t>{10, 11, 12, 13, 14, 15, 16, 17}));
}

// Destination 0 means everyone. Events 2 and 3 go elsewhere and are not delivered, but they still
// count as received; otherwise 4 would look like a gap and cause a request.
void EventReceiverTest::eventsForOtherStationsAdvanceWithoutDelivery()
{
    _event(1, 1000, 0, 0);
    _event(2, 1000, 7, 0);
    _event(3, 1000, 0, 191);
    _event(4, 1000, ownSystemId, ownComponentId);
    QCOMPARE(_delivered, (std::vector<uint16_t>{1, 4}));
    QVERIFY(_requested.empty());
    QVERIFY(printed("Ignoring event not for us (sys id: 7 != 255)\n"));
    QVERIFY(printed("Ignoring event not for us (comp id: 191 != 190)\n"));
}

void EventReceiverTest::timeoutRequestsAgain()
{
    _event(5);
    _event(7);
    _receiver->timeout();
    _receiver->timeout();
    QCOMPARE(_requested, (std::vector<uint16_t>{6, 6, 6}));
    QCOMPARE(_timer.back(), 100);
    QVERIFY(printed("timeout, re-requesting seq=6\n"));
}

// Fifteen time-outs with a limit of 5 give 6 requests: the first one and 5 repeats. Event 8 asks
// again and restarts the count, so one more time-out adds another, 8 in all.
void EventReceiverTest::unansweredRequestStopsAfterTheRetryLimit()
{
    _event(5);
    _event(7);
    for (int i = 0; i < 3 * EventReceiver::maxRequestRetries; ++i) {
        _receiver->timeout();
    }
    QCOMPARE(_requested, std::vector<uint16_t>(1 + EventReceiver::maxRequestRetries, 6));
    QVERIFY(printed("no answer for seq=6 after 5 retries, giving up\n"));

    // The next sign of the gap asks afresh, with the full limit again.
    _event(8);
    _receiver->timeout();
    QCOMPARE(_requested, std::vector<uint16_t>(3 + EventReceiver::maxRequestRetries, 6));
    _event(6);
    QCOMPARE(_delivered, (std::vector<uint16_t>{5, 6}));
}

// MAVLink 2 may cut trailing zero bytes off a payload, so whatever len does not cover has to read
// as zero. The buffer still holds 0xAA beyond the shortened len, which would show up if the
// receiver read past it.
void EventReceiverTest::shortPayloadReadsZeros()
{
    mavlink_event_t event{};
    event.sequence = 3;
    std::fill(std::begin(event.arguments), std::end(event.arguments), uint8_t(0xAA));
    mavlink_message_t message{};
    mavlink_msg_event_encode(vehicleSystemId, vehicleComponentId, &message, &event);
    constexpr int keptArgumentBytes = 4;
    message.len = MAVLINK_MSG_ID_EVENT_LEN - sizeof(event.arguments) + keptArgumentBytes;
    _receiver->processMessage(message);
    QCOMPARE(_events.size(), size_t(1));
    QCOMPARE(_events.front().arguments[keptArgumentBytes - 1], uint8_t(0xAA));
    QCOMPARE(_events.front().arguments[keptArgumentBytes], uint8_t(0));
}

void EventReceiverTest::otherComponentIsIgnored()
{
    _event(1, 1000, 0, 0, 100);
    QVERIFY(_delivered.empty());
    QVERIFY(printed("got unexpeced component id (1 != 100)\n"));
}

TAV_REGISTER_TEST(EventReceiverTest)

#include "EventReceiverTest.moc"
