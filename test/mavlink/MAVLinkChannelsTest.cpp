/*
 * Checks that one MAVLink channel can be packed on by several threads at once, and that resetting
 * a channel clears its parser. The two concurrency tests share packConcurrently, then count how
 * often each sequence number or signing timestamp turns up. A lost or doubled update shows as a
 * count other than one. Channel state outlives a test, so init resets it before each one.
 */
#include "MAVLinkLib.h"
#include "MAVLinkTestPackets.h"

#include "TavTestRegistry.h"

#include <QTest>
#include <QVector>

#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int packerThreads = 4;
// 4 threads of 64 packs make 256, the number of values an 8-bit sequence number can hold.
constexpr int packsPerThread = 64;

// Packs from several threads at once on one channel and answers what each
// pack produced.
std::vector<mavlink_message_t> packConcurrently(uint8_t chan)
{
    std::vector<mavlink_message_t> messages(packerThreads * packsPerThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < packerThreads; ++t) {
        threads.emplace_back([t, chan, &messages] {
            for (int i = 0; i < packsPerThread; ++i) {
                // Each thread writes only its own block of slots, so the vector needs no lock:
                // thread 2 at i = 5 fills slot 133.
                mavlink_msg_heartbeat_pack_chan(255, 190, chan, &messages[size_t(t * packsPerThread + i)], MAV_TYPE_GCS,
                                                MAV_AUTOPILOT_INVALID, 0, 0, MAV_STATE_ACTIVE);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return messages;
}

} // namespace

// The channel table as several threads share it: one parses, any packs.
class MAVLinkChannelsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void concurrentPackersGetDistinctSequenceNumbers();
    void concurrentSignedPackersGetDistinctTimestamps();
    void resetDropsHalfParsedFrame();
};

void MAVLinkChannelsTest::init()
{
    MAVLinkTestPackets::resetChannels();
}

void MAVLinkChannelsTest::concurrentPackersGetDistinctSequenceNumbers()
{
    const std::vector<mavlink_message_t> messages = packConcurrently(MAVLINK_COMM_7);

    // 256 packs use every sequence number exactly once.
    QVector<int> seen(256, 0);
    for (const mavlink_message_t& message : messages) {
        ++seen[message.seq];
    }
    QCOMPARE(seen, QVector<int>(256, 1));
    // 256 increments bring the 8-bit counter back to 0.
    QCOMPARE(int(mavlink_get_channel_status(MAVLINK_COMM_7)->current_tx_seq), 0);
}

void MAVLinkChannelsTest::concurrentSignedPackersGetDistinctTimestamps()
{
    mavlink_signing_t signing{};
    signing.flags = MAVLINK_SIGNING_FLAG_SIGN_OUTGOING;
    signing.timestamp = 1000;
    mavlink_get_channel_status(MAVLINK_COMM_8)->signing = &signing;

    const std::vector<mavlink_message_t> messages = packConcurrently(MAVLINK_COMM_8);

    QVector<int> seen(packerThreads * packsPerThread, 0);
    for (const mavlink_message_t& message : messages) {
        uint64_t timestamp = 0;
        // Byte 0 of the signature is the link id; the 48-bit timestamp follows, low byte first.
        std::memcpy(&timestamp, message.signature + 1, 6);
        // The range check also keeps the index below inside seen.
        QVERIFY(timestamp >= 1000 && timestamp < 1000 + uint64_t(seen.size()));
        ++seen[int(timestamp - 1000)];
    }
    QCOMPARE(seen, QVector<int>(seen.size(), 1));
    // Packets carry 1000 to 1255, which leaves 1256 for the next one.
    QCOMPARE(signing.timestamp, uint64_t(1000 + seen.size()));
}

void MAVLinkChannelsTest::resetDropsHalfParsedFrame()
{
    mavlink_message_t message;
    mavlink_msg_heartbeat_pack_chan(1, 1, MAVLINK_COMM_1, &message, 1, 2, 3, 4, 5);
    const QByteArray packet = MAVLinkTestPackets::toBytes(message);

    // Seven bytes end inside the ten-byte MAVLink 2 header, so the parser is left waiting
    // mid-frame.
    MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_2, packet.left(7));
    mavlink_reset_channel_status(MAVLINK_COMM_2);
    QCOMPARE(MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_2, packet).size(), 1);
}

TAV_REGISTER_TEST(MAVLinkChannelsTest)
#include "MAVLinkChannelsTest.moc"
