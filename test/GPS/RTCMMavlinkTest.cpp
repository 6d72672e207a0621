/*
 * Checks RTCMMavlink first as a pure function that splits a frame, then as a forwarder to live
 * simulated vehicles. Two vehicles are connected once in initTestCase and shared, so frames from
 * one case may still be arriving in the next; the cases therefore clear the record or count from a
 * baseline. Each case that sends creates its own forwarder, which starts the sequence and the
 * oversize count afresh.
 */
#include "RTCMMavlink.h"

#include "ConnectedSimulatedVehicle.h"
#include "RTCMTestFrames.h"
#include "SimulatedRtcmHandler.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

constexpr int deliveryWaitMs = TavTestWaits::arrivalMs;

} // namespace

// Corrections on their way to every vehicle: how a frame is cut into
// GPS_RTCM_DATA messages, and what simulated autopilots rebuild from them.
class RTCMMavlinkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fragments_data();
    void fragments();
    void sequenceRepeatsEvery32Frames();
    void everyVehicleRebuildsEveryFrame();
    // Last: it takes the first vehicle's link away.
    void vehicleWhoseLinkWentIsSkipped();

private:
    bool _connectVehicles(int count);

    // Index 0 and 1 are used directly by the cases. That is sound because a failed initTestCase
    // makes Qt Test skip them all.
    std::vector<std::unique_ptr<ConnectedSimulatedVehicle>> _vehicles;
};

void RTCMMavlinkTest::initTestCase()
{
    QVERIFY(_connectVehicles(2));
}

void RTCMMavlinkTest::cleanupTestCase()
{
    _vehicles.clear();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

bool RTCMMavlinkTest::_connectVehicles(int count)
{
    for (int i = 0; i < count; ++i) {
        auto vehicle = std::make_unique<ConnectedSimulatedVehicle>();
        const auto systemId = static_cast<uint8_t>(ConnectedSimulatedVehicle::systemId + i);
        // Installed before connect, so the vehicle has its own system id from the start; two
        // vehicles with the same id could not be told apart. The id is captured by value because
        // the loop variable is gone by the time later cases run.
        vehicle->setSimulatedSetUp([systemId](SimulatedVehicle& simulated) {
            simulated.setIds(systemId, MAV_COMP_ID_AUTOPILOT1);
        });
        // Vehicles connected before the failure stay in the list, and cleanupTestCase releases
        // them.
        if (!vehicle->connect()) {
            return false;
        }
        _vehicles.push_back(std::move(vehicle));
    }
    return true;
}

void RTCMMavlinkTest::fragments_data()
{
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<QList<int>>("flags");
    QTest::addColumn<QList<int>>("lengths");

    // Sequence id 5 sits in bits 3-7: 40.
    QTest::newRow("179 bytes, whole") << 179 << QList<int>{40} << QList<int>{179};
    // Bit 0 marks a fragment and bits 1-2 count it, so sequence 5 gives 40 + 1 = 41, then 43, 45
    // and 47. A frame of exactly 180 bytes already carries the mark although it fits in one
    // message.
    QTest::newRow("180 bytes, one fragment") << 180 << QList<int>{41} << QList<int>{180};
    QTest::newRow("500 bytes") << 500 << QList<int>{41, 43, 45} << QList<int>{180, 180, 140};
    // Two index bits allow four fragments, so 4 * 180 = 720 bytes is the most that can be sent.
    QTest::newRow("720 bytes") << 720 << QList<int>{41, 43, 45, 47} << QList<int>{180, 180, 180, 180};
    QTest::newRow("721 bytes, not sent") << 721 << QList<int>{} << QList<int>{};
}

void RTCMMavlinkTest::fragments()
{
    QFETCH(int, frameSize);
    QFETCH(QList<int>, flags);
    QFETCH(QList<int>, lengths);

    const QByteArray frame = RTCMTestFrames::frameOfSize(frameSize);
    const QList<mavlink_gps_rtcm_data_t> messages = RTCMMavlink::fragments(frame, 5);
    // Checked first, since the loop indexes flags and lengths by message.
    QCOMPARE(messages.size(), flags.size());
    QByteArray joined;
    for (int i = 0; i < messages.size(); ++i) {
        QCOMPARE(int(messages[i].flags), flags[i]);
        QCOMPARE(int(messages[i].len), lengths[i]);
        joined.append(reinterpret_cast<const char*>(messages[i].data), messages[i].len);
    }
    // The oversized row yields no messages, so there is nothing to join and compare.
    if (!messages.isEmpty()) {
        QCOMPARE(joined, frame);
    }
}

void RTCMMavlinkTest::sequenceRepeatsEvery32Frames()
{
    SimulatedVehicle* simulated = _vehicles.front()->simulated();
    simulated->clearReceivedMessages();
    RTCMMavlink forwarder(tavApp()->toolbox());
    // One more than the 32 values that five bits can hold: frame 31 carries 31 << 3 = 248 and
    // frame 32 is back at 0. The frames are short enough to go whole, so there is one message per
    // frame and the fragment bits stay 0.
    constexpr int frames = 33;
    for (int i = 0; i < frames; ++i) {
        forwarder.RTCMDataUpdate(RTCMTestFrames::frame(10, i));
    }
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_GPS_RTCM_DATA).size(), frames,
                              deliveryWaitMs);
    const QList<mavlink_message_t> messages = simulated->receivedMessages(MAVLINK_MSG_ID_GPS_RTCM_DATA);
    for (int i = 0; i < frames; ++i) {
        QCOMPARE(int(mavlink_msg_gps_rtcm_data_get_flags(&messages[i])), (i % 32) << 3);
        QCOMPARE(int(messages[i].compid), 190);
    }
}

void RTCMMavlinkTest::everyVehicleRebuildsEveryFrame()
{
    RTCMMavlink forwarder(tavApp()->toolbox());
    // Baselines taken before sending, because both handlers keep the frames of earlier cases.
    QList<int> earlierFrames;
    for (const auto& connected : _vehicles) {
        earlierFrames.append(connected->simulated()->rtcm()->frames().size());
    }

    // Each fragment goes to the first vehicle, then to the second.
    QList<int> sendOrder;
    // Ends the recording with this test.
    QObject recording;
    for (int i = 0; i < 2; ++i) {
        Vehicle* vehicle = _vehicles[i]->vehicle();
        // The lambda refers to the local sendOrder, so the connection must not outlive this
        // function; destroying the context object cuts it.
        connect(vehicle, &Vehicle::messagesSentChanged, &recording, [&sendOrder, i] { sendOrder.append(i); });
    }
    QByteArrayList frames;
    // The sizes need 1, 1, 1, 1, 3, 4, 0 and 2 messages, 13 in all, so 26 sends are expected over
    // both vehicles. A frame follows the oversized one to show that forwarding carries on.
    for (int size : {6, 100, 179, 180, 500, 720, 721, 300}) {
        frames.append(RTCMTestFrames::frameOfSize(size, size));
    }
    int messageCount = 0;
    for (const QByteArray& frame : frames) {
        forwarder.RTCMDataUpdate(frame);
        // Only the number of messages matters here, so sequence 0 will do for every frame.
        messageCount += RTCMMavlink::fragments(frame, 0).size();
    }
    QCOMPARE(sendOrder.size(), 2 * messageCount);
    for (int i = 0; i < sendOrder.size(); ++i) {
        // Strict alternation means that a fragment reaches both vehicles before the next one is
        // sent.
        QCOMPARE(sendOrder[i], i % 2);
    }
    QCOMPARE(forwarder.oversizedFrames(), 1);

    QByteArrayList sent = frames;
    // Index 6 is the 721-byte frame, which no vehicle should receive.
    sent.removeAt(6);
    // The shared vehicles may still be receiving an earlier case's frames
    // when this case counts them; one link keeps their order, so this case's
    // frames are the last to arrive.
    for (int i = 0; i < 2; ++i) {
        SimulatedRtcmHandler* rtcm = _vehicles[i]->simulated()->rtcm();
        const auto lastFrames = [rtcm, &sent] { return rtcm->frames().mid(rtcm->frames().size() - sent.size()); };
        // The size test comes first so that lastFrames looks at the tail only once enough frames
        // have arrived. Both are evaluated again on each poll.
        QTRY_VERIFY_WITH_TIMEOUT(rtcm->frames().size() >= earlierFrames[i] + sent.size() && lastFrames() == sent,
                                 deliveryWaitMs);
        QCOMPARE(rtcm->droppedFrames(), 0);
    }
}

void RTCMMavlinkTest::vehicleWhoseLinkWentIsSkipped()
{
    RTCMMavlink forwarder(tavApp()->toolbox());
    // 500 bytes make three fragments, so the remaining vehicle must get all of them to rebuild the
    // frame.
    const QByteArray frame = RTCMTestFrames::frameOfSize(500);
    SimulatedRtcmHandler* rtcm = _vehicles[1]->simulated()->rtcm();
    const int earlierFrames = rtcm->frames().size();

    // The vehicle stays listed a moment after its link has gone.
    _vehicles[0]->link()->disconnect();
    forwarder.RTCMDataUpdate(frame);

    // Exactly one more frame: the vehicle without a link must neither stop the forwarding nor
    // cause a second copy.
    QTRY_COMPARE_WITH_TIMEOUT(rtcm->frames().size(), earlierFrames + 1, deliveryWaitMs);
    QCOMPARE(rtcm->frames().last(), frame);
}

TAV_REGISTER_APP_TEST(RTCMMavlinkTest)

#include "RTCMMavlinkTest.moc"
