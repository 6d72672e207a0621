/*
 * Feeds hand-built packets to the application's MAVLink protocol object and checks what it
 * announces, logs and forwards. Most tests pass bytes straight to receiveBytes on a UDP link
 * opened by init, then read the outcome from signal spies, the log folders or a loopback socket.
 * The protocol object, settings and folders outlive a single test, so init sets a known start and
 * cleanup ends the log, closes the links and empties the folders. The log tests follow one order:
 * a heartbeat opens a temporary log, and emptying the vehicle list ends it and saves or drops it.
 */
#include "AppSettings.h"
#include "CommTestHelpers.h"
#include "Fact.h"
#include "FileSizeLimit.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "UDPConfiguration.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>


using namespace CommTestHelpers;

namespace {

constexpr uint8_t armed = MAV_MODE_FLAG_SAFETY_ARMED;
constexpr int fastAutoConnectPassMs = 10;

AppSettings* appSettings()
{
    return tavApp()->toolbox()->settingsManager()->appSettings();
}

// The boot time follows the sequence number, so packets with different numbers also differ in
// payload. The forwarding tests call this again with the same arguments to get the bytes they
// expect at the far end.
QByteArray attitude(uint8_t systemId, uint8_t sequence, bool mavlink1 = false)
{
    mavlink_attitude_t attitude{};
    attitude.time_boot_ms = 1000u + sequence;
    attitude.roll = 0.25f;
    return packet(MAVLINK_MSG_ID_ATTITUDE, &attitude, systemId, 1, sequence, mavlink1);
}

// Packets numbered from a first sequence number, each from the system.
QByteArray attitudes(uint8_t systemId, int firstSequence, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        // The cast wraps the number as the one-byte sequence field does: in a run of 1000 from 1,
        // the packet at i = 255 would be 256 and gets 0, which is in order after 255.
        bytes += attitude(systemId, static_cast<uint8_t>(firstSequence + i));
    }
    return bytes;
}

// Tells what the link would send, not what it has received: the flag sits in the status of the
// link's channel and is set while outgoing packets are MAVLink 1.
bool sendsMavlink1(LinkInterface* link)
{
    return MAVLinkChannels::flags(mavlink_get_channel_status(link->mavlinkChannel())) &
           MAVLINK_STATUS_FLAG_OUT_MAVLINK1;
}

// Matches on the extension alone, so a stray .mavlink file of another name would be counted as a
// log too.
QFileInfoList tempLogs()
{
    return QDir(MAVLinkProtocol::tempLogFolder()).entryInfoList({QStringLiteral("*.mavlink")}, QDir::Files);
}

// A file that can't be opened and an empty file both give an empty array, so a caller that needs
// real content has to check for that first.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One entry of a saved log: the time in microseconds since the epoch, then the bytes that were
// received or sent.
struct LogRecord {
    quint64 timestamp = 0;
    QByteArray bytes;
};

} // namespace

class MAVLinkProtocolTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each row of a table-driven test as well, so each row
    // starts with a fresh link and empty log folders.
    void init();
    void cleanup();
    void firstMavlink2PacketSwitchesEveryLink();
    void mavlink1FirstPacketNeverSwitches();
    void lossCountsSkippedSequenceNumbers_data();
    void lossCountsSkippedSequenceNumbers();
    void statusEveryThirtySecondPacketCarriesItsSystem();
    void vehicleHeardOnTwoLinksLosesNothing();
    void newLinkOnAFreedChannelStartsAfresh();
    void heartbeatKinds_data();
    void heartbeatKinds();
    void garbageAroundAPacketYieldsOnlyThePacket();
    void bytesOfADroppedLinkAreIgnored();
    void linkDroppedByAListenerStopsTheChunk();
    void forwardingCopiesPacketsButNeverBack();
    void supportForwardingCopiesToo();
    void logHoldsWhatFollowsTheFirstHeartbeat();
    void logIsKeptOnlyByTheSaveRules_data();
    void logIsKeptOnlyByTheSaveRules();
    void logIsNotOpened_data();
    void logIsNotOpened();
    void logFolderIsPrivate();
    void logOpenFailureIsReportedOnce();
    void failedLogWriteEndsTheLog_data();
    void failedLogWriteEndsTheLog();
    void lostLogsAreOfferedAndEmptyOnesDeleted();
    void systemIdSetting_data();
    void systemIdSetting();

private:
    void _endVehicleSession();
    QList<LogRecord> _readSavedLog();

    // The link that most tests receive on. It is a shared reference, so it is dropped before all
    // links are closed, in cleanup and in the test that closes them itself.
    SharedLinkInterfacePtr _link;
};

void MAVLinkProtocolTest::init()
{
    // The ground station's own heartbeat would mix with the packets under test.
    tavApp()->toolbox()->multiVehicleManager()->setGcsHeartbeatEnabled(false);
    // The protocol object keeps its version from test to test, so a switch to MAVLink 2 in an
    // earlier test would otherwise still hold here.
    mavlinkProtocol()->setVersion(MAVLinkProtocol::mavlink1Version);
    appSettings()->telemetrySave()->setRawValue(true);
    // With this off, a log without an armed heartbeat is dropped when the session ends. Tests that
    // expect a saved log either send the armed flag or turn this on.
    appSettings()->telemetrySaveNotArmed()->setRawValue(false);
    appSettings()->disableAllPersistence()->setRawValue(false);
    _link = openUdpLink(QStringLiteral("A"));
    QVERIFY(_link);
}

void MAVLinkProtocolTest::cleanup()
{
    // Comes first so that an open log is closed and then saved or dropped while its link and
    // folders still exist. The steps below can then remove the files it leaves.
    _endVehicleSession();
    appSettings()->forwardMavlink()->setRawValue(false);
    linkManager()->setAutoConnectInterval(TavTestApplication::autoConnectPassOffMs);
    _link.reset();
    QVERIFY(closeAllLinksAndConfigurations());
    mavlinkProtocol()->deleteTempLogFiles();
    // The folder is made again empty because _readSavedLog accepts exactly one .tlog file, and a
    // log saved by an earlier test would make two.
    QDir(appSettings()->telemetrySavePath()).removeRecursively();
    QDir().mkpath(appSettings()->telemetrySavePath());
}

// Adds a plain object to the vehicle list and takes it out again, so the list goes from one entry
// to none. This ends the session only if no real vehicle is in the list, which is why the tests
// that save logs send from component 2. The object lives on the stack and must be out of the list
// before this returns.
void MAVLinkProtocolTest::_endVehicleSession()
{
    // The last vehicle going away ends the log.
    QObject vehicle;
    QmlObjectListModel* vehicles = tavApp()->toolbox()->multiVehicleManager()->vehicles();
    vehicles->append(&vehicle);
    vehicles->removeOne(&vehicle);
}

// Splits the one saved log into records, each an 8-byte big-endian time followed by its bytes.
// With no saved file, or more than one, it returns an empty list, so the caller's check of the
// count fails.
QList<LogRecord> MAVLinkProtocolTest::_readSavedLog()
{
    const QFileInfoList saved =
        QDir(appSettings()->telemetrySavePath()).entryInfoList({QStringLiteral("*.tlog")}, QDir::Files);
    if (saved.count() != 1) {
        return {};
    }
    QFile file(saved.first().absoluteFilePath());
    file.open(QIODevice::ReadOnly);
    QByteArray content = file.readAll();
    QList<LogRecord> records;
    // More than 8 bytes must be left, so that at least one byte follows the time and content[0]
    // can be read once the time is removed.
    while (content.size() > 8) {
        LogRecord record;
        record.timestamp = qFromBigEndian<quint64>(content.constData());
        content.remove(0, 8);
        // Each record holds one packet, whose length its header gives.
        const bool mavlink2 = static_cast<uint8_t>(content[0]) == MAVLINK_STX;
        const int payloadLength = static_cast<uint8_t>(content[1]);
        // MAVLink 2 adds 10 header bytes and a 2-byte checksum to the payload, MAVLink 1 adds 6
        // and 2. A payload of 28 bytes thus makes a packet of 40 or 36.
        int length = payloadLength + (mavlink2 ? 12 : 8);
        // The third byte holds these flags only in MAVLink 2. In MAVLink 1 it is the sequence
        // number, and an odd one would pass for the signed flag, so the version is tested first.
        if (mavlink2 && (static_cast<uint8_t>(content[2]) & MAVLINK_IFLAG_SIGNED)) {
            length += MAVLINK_SIGNATURE_BLOCK_LEN;
        }
        if (static_cast<uint8_t>(content[0]) != MAVLINK_STX && static_cast<uint8_t>(content[0]) != MAVLINK_STX_MAVLINK1) {
            // Bytes the link sent: the rest of the file in this test.
            length = content.size();
        }
        record.bytes = content.left(length);
        content.remove(0, length);
        records.append(record);
    }
    return records;
}

void MAVLinkProtocolTest::firstMavlink2PacketSwitchesEveryLink()
{
    const SharedLinkInterfacePtr other = openUdpLink(QStringLiteral("B"));
    QVERIFY(other);
    QVERIFY(sendsMavlink1(_link.get()) && sendsMavlink1(other.get()));

    mavlinkProtocol()->receiveBytes(_link.get(), heartbeat(1, 1, 0));

    QCOMPARE(mavlinkProtocol()->currentVersion(), 200u);
    QVERIFY(!sendsMavlink1(_link.get()));
    QVERIFY(!sendsMavlink1(other.get()));
    // A link opened after the switch must send MAVLink 2 as well, so the new version has to be
    // remembered and not just applied to the links open at that moment.
    const SharedLinkInterfacePtr later = openUdpLink(QStringLiteral("C"));
    QVERIFY(later);
    QVERIFY(!sendsMavlink1(later.get()));
}

void MAVLinkProtocolTest::mavlink1FirstPacketNeverSwitches()
{
    // The last argument makes the first heartbeat MAVLink 1. The second is MAVLink 2 and would
    // cause the switch if it came first, as in the test above, but behind a MAVLink 1 packet it
    // must not.
    mavlinkProtocol()->receiveBytes(_link.get(), heartbeat(1, 1, 0, true) + heartbeat(1, 1, 1));

    QCOMPARE(mavlinkProtocol()->currentVersion(), 100u);
    QVERIFY(sendsMavlink1(_link.get()));
}

void MAVLinkProtocolTest::lossCountsSkippedSequenceNumbers_data()
{
    QTest::addColumn<int>("firstSequence");
    QTest::addColumn<int>("secondSequence");
    QTest::addColumn<int>("lost");
    // After 249 comes 250, so 250 to 255 are missing, which is six, and 0 and 1, which is two: 8
    // lost. In one-byte arithmetic, 2 - 250 also gives 8.
    QTest::newRow("250 expected, 2 received") << 249 << 2 << 8;
    QTest::newRow("in order") << 5 << 6 << 0;
    QTest::newRow("one skipped") << 5 << 7 << 1;
    QTest::newRow("wrap in order") << 255 << 0 << 0;
}

void MAVLinkProtocolTest::lossCountsSkippedSequenceNumbers()
{
    QFETCH(int, firstSequence);
    QFETCH(int, secondSequence);
    QFETCH(int, lost);
    QSignalSpy statusSpy(mavlinkProtocol(), &MAVLinkProtocol::mavlinkMessageStatus);

    // The first packet of a system counts no loss, whatever its number.
    mavlinkProtocol()->receiveBytes(_link.get(), attitude(7, static_cast<uint8_t>(firstSequence)) +
                                                     attitudes(7, secondSequence, 31));

    // One packet plus 31 more makes 32, just enough for a single status.
    QCOMPARE(statusSpy.count(), 1);
    const QList<QVariant> status = statusSpy.first();
    QCOMPARE(status.at(0).toInt(), 7);
    // The status holds the system id, the packets sent, those received and those lost. Sent is
    // received plus lost: 32 + 8 = 40 in the first row.
    QCOMPARE(status.at(1).toULongLong(), quint64(32 + lost));
    QCOMPARE(status.at(2).toULongLong(), quint64(32));
    QCOMPARE(status.at(3).toULongLong(), quint64(lost));
}

void MAVLinkProtocolTest::statusEveryThirtySecondPacketCarriesItsSystem()
{
    QSignalSpy statusSpy(mavlinkProtocol(), &MAVLinkProtocol::mavlinkMessageStatus);

    mavlinkProtocol()->receiveBytes(_link.get(), attitudes(5, 0, 31));
    QCOMPARE(statusSpy.count(), 0);
    // The packets are counted across systems: 31 from system 5 and this one make 32, so the status
    // goes out now and names system 6, whose packet completed the count.
    mavlinkProtocol()->receiveBytes(_link.get(), attitude(6, 0));
    QCOMPARE(statusSpy.count(), 1);
    QCOMPARE(statusSpy.last().at(0).toInt(), 6);
    // System 5 stopped at 30 and goes on at 31. The packet numbered 0 from system 6 in between
    // must not count as a gap, so the sequence is followed for each system separately.
    mavlinkProtocol()->receiveBytes(_link.get(), attitudes(5, 31, 32));
    QCOMPARE(statusSpy.count(), 2);
    QCOMPARE(statusSpy.last().at(0).toInt(), 5);
    QCOMPARE(statusSpy.last().at(3).toULongLong(), quint64(0));
}

void MAVLinkProtocolTest::vehicleHeardOnTwoLinksLosesNothing()
{
    const SharedLinkInterfacePtr other = openUdpLink(QStringLiteral("B"));
    QVERIFY(other);
    QSignalSpy statusSpy(mavlinkProtocol(), &MAVLinkProtocol::mavlinkMessageStatus);

    for (int sequence = 0; sequence < 32; ++sequence) {
        // The same packet arrives on both links. If the links shared one sequence, the second copy
        // of packet 0 would come where 1 was expected and count as 255 lost.
        const QByteArray bytes = attitude(8, static_cast<uint8_t>(sequence));
        mavlinkProtocol()->receiveBytes(_link.get(), bytes);
        mavlinkProtocol()->receiveBytes(other.get(), bytes);
    }

    QCOMPARE(statusSpy.count(), 2);
    QCOMPARE(statusSpy.at(0).at(3).toULongLong(), quint64(0));
    QCOMPARE(statusSpy.at(1).at(3).toULongLong(), quint64(0));
}

void MAVLinkProtocolTest::newLinkOnAFreedChannelStartsAfresh()
{
    mavlinkProtocol()->receiveBytes(_link.get(), attitudes(9, 0, 10));
    const uint8_t channel = _link->mavlinkChannel();
    _link->disconnect();
    _link = openUdpLink(QStringLiteral("A again"));
    QVERIFY(_link);
    // The test means something only if the new link got the old channel, since state left behind
    // would be found there.
    QCOMPARE(_link->mavlinkChannel(), channel);
    QSignalSpy statusSpy(mavlinkProtocol(), &MAVLinkProtocol::mavlinkMessageStatus);

    // The old link ended at 9. If its state were kept, 10 would be expected and the jump to 200
    // would count as 190 lost.
    mavlinkProtocol()->receiveBytes(_link.get(), attitudes(9, 200, 32));

    QCOMPARE(statusSpy.count(), 1);
    QCOMPARE(statusSpy.first().at(2).toULongLong(), quint64(32));
    QCOMPARE(statusSpy.first().at(3).toULongLong(), quint64(0));
}

void MAVLinkProtocolTest::heartbeatKinds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("firmwareType");
    QTest::addColumn<int>("vehicleType");

    QTest::newRow("HEARTBEAT") << heartbeat(11, 1, 0, false, 0, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_GROUND_ROVER)
                               << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_GROUND_ROVER);
    mavlink_high_latency_t highLatency{};
    // HIGH_LATENCY has no autopilot or vehicle type field, so both are announced as 0, the generic
    // value.
    QTest::newRow("HIGH_LATENCY") << packet(MAVLINK_MSG_ID_HIGH_LATENCY, &highLatency, 11, 1, 0) << 0 << 0;
    mavlink_high_latency2_t highLatency2{};
    highLatency2.autopilot = MAV_AUTOPILOT_PX4;
    highLatency2.type = MAV_TYPE_VTOL_TILTROTOR;
    QTest::newRow("HIGH_LATENCY2") << packet(MAVLINK_MSG_ID_HIGH_LATENCY2, &highLatency2, 11, 1, 0)
                                   << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_VTOL_TILTROTOR);
}

void MAVLinkProtocolTest::heartbeatKinds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, firmwareType);
    QFETCH(int, vehicleType);
    QSignalSpy heartbeatSpy(mavlinkProtocol(), &MAVLinkProtocol::vehicleHeartbeatInfo);
    QSignalSpy messageSpy(mavlinkProtocol(), &MAVLinkProtocol::messageReceived);
    // This signal is used throughout as the sign that a log was opened: one signal for each log.
    QSignalSpy logOpenedSpy(mavlinkProtocol(), &MAVLinkProtocol::checkTelemetrySavePath);

    mavlinkProtocol()->receiveBytes(_link.get(), bytes);

    QCOMPARE(heartbeatSpy.count(), 1);
    const QList<QVariant> info = heartbeatSpy.first();
    QCOMPARE(info.at(0).value<LinkInterface*>(), _link.get());
    QCOMPARE(info.at(1).toInt(), 11);
    QCOMPARE(info.at(2).toInt(), 1);
    QCOMPARE(info.at(3).toInt(), firmwareType);
    QCOMPARE(info.at(4).toInt(), vehicleType);
    QCOMPARE(messageSpy.count(), 1);
    QCOMPARE(logOpenedSpy.count(), 1);
    QCOMPARE(tempLogs().count(), 1);
}

void MAVLinkProtocolTest::garbageAroundAPacketYieldsOnlyThePacket()
{
    QSignalSpy messageSpy(mavlinkProtocol(), &MAVLinkProtocol::messageReceived);
    QByteArray garbage(4096, Qt::Uninitialized);
    // The fixed seed gives the same garbage on each run, so a failure can be repeated.
    QRandomGenerator random(6);
    for (char& byte : garbage) {
        byte = static_cast<char>(random.bounded(256));
    }
    QByteArray badChecksum = attitude(12, 0);
    // The packet is unsigned, so its last byte belongs to the checksum, and flipping its bits
    // makes the check fail.
    badChecksum[badChecksum.size() - 1] = static_cast<char>(badChecksum.at(badChecksum.size() - 1) ^ 0xff);
    // A MAVLink 2 ATTITUDE that claims more payload than the message has.
    QByteArray oversized = attitude(12, 1);
    oversized[1] = static_cast<char>(200);
    // A MAVLink 2 packet is at most 280 bytes: 10 of header, 255 of payload, 2 of checksum and 13
    // of signature. So 300 zeros finish whatever packet the parser believes it is in, and a zero
    // can't start a new one.
    const QByteArray resync(300, '\0');

    mavlinkProtocol()->receiveBytes(_link.get(), garbage + resync + badChecksum + attitude(12, 2).left(10) + resync +
                                                     oversized + resync);
    // This intact packet comes in a chunk of its own and must get through, which shows that the
    // parser has recovered from the damage before it.
    mavlinkProtocol()->receiveBytes(_link.get(), attitude(12, 3));

    QVERIFY(!messageSpy.isEmpty());
    const mavlink_message_t last = messageSpy.last().at(1).value<mavlink_message_t>();
    QCOMPARE(last.msgid, MAVLINK_MSG_ID_ATTITUDE);
    QCOMPARE(last.sysid, uint8_t(12));
    QCOMPARE(last.seq, uint8_t(3));
    // The packets numbered 0, 1 and 2 from system 12 were damaged or cut short, so 3 is the only
    // number that may appear for that system.
    for (const QList<QVariant>& arguments : messageSpy) {
        // Random bytes may frame nothing that passes the checksum as ours.
        QVERIFY(arguments.at(1).value<mavlink_message_t>().sysid != 12 ||
                arguments.at(1).value<mavlink_message_t>().seq == 3);
    }
}

void MAVLinkProtocolTest::bytesOfADroppedLinkAreIgnored()
{
    // The shared pointer keeps the link object alive after the disconnect, so the bytes come from
    // a valid link that is merely no longer connected.
    const SharedLinkInterfacePtr dropped = _link;
    dropped->disconnect();
    QSignalSpy messageSpy(mavlinkProtocol(), &MAVLinkProtocol::messageReceived);

    mavlinkProtocol()->receiveBytes(dropped.get(), heartbeat(1, 1, 0));

    QCOMPARE(messageSpy.count(), 0);
}

void MAVLinkProtocolTest::linkDroppedByAListenerStopsTheChunk()
{
    QSignalSpy messageSpy(mavlinkProtocol(), &MAVLinkProtocol::messageReceived);
    // The listener drops the link while receiveBytes is still working through the chunk. Two of
    // the three packets are unread at that point and must not be announced.
    const QMetaObject::Connection closer = connect(mavlinkProtocol(), &MAVLinkProtocol::messageReceived, this,
                                                   [this] { _link->disconnect(); });

    mavlinkProtocol()->receiveBytes(_link.get(), attitudes(13, 0, 3));
    // The protocol object and this test object both live on, so the listener would otherwise drop
    // the link in later tests too.
    disconnect(closer);

    QCOMPARE(messageSpy.count(), 1);
}

void MAVLinkProtocolTest::forwardingCopiesPacketsButNeverBack()
{
    QUdpSocket sink;
    // Port 0 lets the system choose a free port. The socket has to be bound before its number can
    // go into the host name setting.
    QVERIFY(sink.bind(QHostAddress(QHostAddress::LocalHost), 0));
    appSettings()->forwardMavlinkHostName()->setRawValue(QStringLiteral("127.0.0.1:%1").arg(sink.localPort()));
    // Received before forwarding is on, so it must not reach the sink: the first datagram read
    // below has to be number 1.
    mavlinkProtocol()->receiveBytes(_link.get(), attitude(14, 0));
    appSettings()->forwardMavlink()->setRawValue(true);
    // The automatic-connection pass makes the forwarding link.
    linkManager()->setAutoConnectInterval(fastAutoConnectPassMs);
    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->mavlinkForwardingLink(), TavTestWaits::arrivalMs);
    const SharedLinkInterfacePtr forwarding = linkManager()->mavlinkForwardingLink();
    // The link can exist before it is connected, so the test waits for that too before it sends
    // anything to be forwarded.
    QVERIFY(forwarding->isConnected() ||
            QTest::qWaitFor([&forwarding] { return forwarding->isConnected(); }, TavTestWaits::arrivalMs));

    mavlinkProtocol()->receiveBytes(_link.get(), attitude(14, 1));
    QCOMPARE(nextDatagram(sink), attitude(14, 1));

    // What the forwarding target sends is not echoed back to it.
    mavlinkProtocol()->receiveBytes(forwarding.get(), attitude(15, 0));
    appSettings()->forwardMavlink()->setRawValue(false);
    // Received while forwarding is off. Neither this packet nor the one from system 15 may reach
    // the sink, where either would be read ahead of number 3.
    mavlinkProtocol()->receiveBytes(_link.get(), attitude(14, 2));
    appSettings()->forwardMavlink()->setRawValue(true);
    mavlinkProtocol()->receiveBytes(_link.get(), attitude(14, 3, true));
    // Number 3 is a MAVLink 1 packet and has to arrive byte for byte, so forwarding does not
    // convert it to another version.
    QCOMPARE(nextDatagram(sink), attitude(14, 3, true));
}

void MAVLinkProtocolTest::supportForwardingCopiesToo()
{
    QUdpSocket sink;
    QVERIFY(sink.bind(QHostAddress(QHostAddress::LocalHost), 0));
    appSettings()->forwardMavlinkAPMSupportHostName()->setRawValue(
        QStringLiteral("127.0.0.1:%1").arg(sink.localPort()));
    // The support link is made by a direct call, so unlike the other forwarding link it needs no
    // automatic-connection pass, and this test never turns on the forwardMavlink setting.
    linkManager()->createMavlinkForwardingSupportLink();
    const SharedLinkInterfacePtr support = linkManager()->mavlinkForwardingSupportLink();
    QVERIFY(QTest::qWaitFor([&support] { return support->isConnected(); }, TavTestWaits::arrivalMs));

    mavlinkProtocol()->receiveBytes(_link.get(), attitude(16, 0));

    QCOMPARE(nextDatagram(sink), attitude(16, 0));
}

void MAVLinkProtocolTest::logHoldsWhatFollowsTheFirstHeartbeat()
{
    QUdpSocket vehicle;
    QVERIFY(vehicle.bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link.reset();
    QVERIFY(closeAllLinksAndConfigurations());
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("logged"), {vehicle.localPort()});
    QVERIFY(link);
    const quint16 linkPort = learnLinkPort(link.get(), vehicle);
    QSignalSpy messageSpy(mavlinkProtocol(), &MAVLinkProtocol::messageReceived);
    // The clock gives milliseconds and the log holds microseconds, hence the factor. Taken before
    // the first packet, this is the earliest time a record may carry.
    const quint64 startTime = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()) * 1000;

    // From a component other than the autopilot: no vehicle joins in and
    // greets the link with our heartbeat.
    const QList<QByteArray> received = {heartbeat(20, 2, 0), attitude(20, 1), attitude(20, 2, true),
                                        heartbeat(20, 2, 3, false, armed)};
    // The last of the four packets carries the armed flag. Without it the log would be dropped at
    // the end of the session, since init turns off saving for flights that were never armed.
    for (const QByteArray& bytes : received) {
        vehicle.writeDatagram(bytes, QHostAddress::LocalHost, linkPort);
    }
    QTRY_COMPARE_WITH_TIMEOUT(messageSpy.count(), received.count(), TavTestWaits::arrivalMs);
    const QByteArray sent("sent by the ground station");
    link->writeBytesThreadSafe(sent.constData(), sent.size());
    QCOMPARE(nextDatagram(vehicle), sent);
    // The link announced what it sent before sending it.
    QCoreApplication::processEvents();
    // Taken only after the pending events have run, so that the record of the sent bytes can't be
    // later than this limit.
    const quint64 endTime = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()) * 1000;

    QSignalSpy savedSpy(mavlinkProtocol(), &MAVLinkProtocol::saveTelemetryLog);
    _endVehicleSession();
    QCOMPARE(savedSpy.count(), 1);

    const QList<LogRecord> records = _readSavedLog();
    // The first heartbeat opens the log but is not written to it. That leaves three received
    // packets and the sent text, so record i holds received[i + 1].
    QCOMPARE(records.count(), 4);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(records[i].bytes, received[i + 1]);
    }
    QCOMPARE(records[3].bytes, sent);
    for (const LogRecord& record : records) {
        QVERIFY(record.timestamp >= startTime && record.timestamp <= endTime);
        // The time is read in milliseconds and scaled up, so the last three digits are zero.
        QCOMPARE(record.timestamp % 1000, quint64(0));
    }
    QVERIFY(tempLogs().isEmpty());
}

void MAVLinkProtocolTest::logIsKeptOnlyByTheSaveRules_data()
{
    QTest::addColumn<bool>("armedSeen");
    QTest::addColumn<bool>("saveNotArmed");
    QTest::addColumn<bool>("telemetrySave");
    QTest::addColumn<bool>("kept");
    // A log is kept when telemetrySave is on and the vehicle was armed or saveNotArmed is set. The
    // last row shows that arming does not help while telemetrySave is off.
    QTest::newRow("never armed") << false << false << true << false;
    QTest::newRow("never armed, save anyway") << false << true << true << true;
    QTest::newRow("armed") << true << false << true << true;
    QTest::newRow("armed, saving off") << true << false << false << false;
}

void MAVLinkProtocolTest::logIsKeptOnlyByTheSaveRules()
{
    QFETCH(bool, armedSeen);
    QFETCH(bool, saveNotArmed);
    QFETCH(bool, telemetrySave);
    QFETCH(bool, kept);
    appSettings()->telemetrySaveNotArmed()->setRawValue(saveNotArmed);
    appSettings()->telemetrySave()->setRawValue(telemetrySave);
    QSignalSpy savedSpy(mavlinkProtocol(), &MAVLinkProtocol::saveTelemetryLog);

    // Not from the autopilot, so no vehicle joins in: the session ends with
    // the vehicle list emptied by hand.
    mavlinkProtocol()->receiveBytes(_link.get(), heartbeat(21, 2, 0) + attitude(21, 1) +
                                                     heartbeat(21, 2, 2, false, armedSeen ? armed : 0));
    // The temporary log exists in all the rows, so where nothing is saved it was dropped at the
    // end and not left unopened from the start.
    QCOMPARE(tempLogs().count(), 1);
    _endVehicleSession();

    QCOMPARE(savedSpy.count(), kept ? 1 : 0);
    // Kept or not, the temporary file must be gone once the session has ended.
    QVERIFY(tempLogs().isEmpty());
}

void MAVLinkProtocolTest::logIsNotOpened_data()
{
    QTest::addColumn<bool>("replaying");
    QTest::addColumn<bool>("persistenceDisabled");
    QTest::newRow("while a replay plays") << true << false;
    QTest::newRow("with persistence disabled") << false << true;
}

void MAVLinkProtocolTest::logIsNotOpened()
{
    QFETCH(bool, replaying);
    QFETCH(bool, persistenceDisabled);
    mavlinkProtocol()->setLogSuspendedForReplay(replaying);
    appSettings()->disableAllPersistence()->setRawValue(persistenceDisabled);
    QSignalSpy logOpenedSpy(mavlinkProtocol(), &MAVLinkProtocol::checkTelemetrySavePath);

    mavlinkProtocol()->receiveBytes(_link.get(), heartbeat(22, 1, 0) + attitude(22, 1));
    QCOMPARE(logOpenedSpy.count(), 0);
    QVERIFY(tempLogs().isEmpty());

    // With both blocks lifted, the next heartbeat must open a log on the same link, so the earlier
    // heartbeats have not used up the chance. The replay flag also has to be cleared here because
    // neither init nor cleanup touches it.
    mavlinkProtocol()->setLogSuspendedForReplay(false);
    appSettings()->disableAllPersistence()->setRawValue(false);
    mavlinkProtocol()->receiveBytes(_link.get(), heartbeat(22, 1, 2));
    QCOMPARE(logOpenedSpy.count(), 1);
}

void MAVLinkProtocolTest::logFolderIsPrivate()
{
    mavlinkProtocol()->receiveBytes(_link.get(), heartbeat(23, 1, 0));

    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFileInfo folder(MAVLinkProtocol::tempLogFolder());
    // The User flags describe the current user, who is the owner here, so they are masked out with
    // the owner's. What is left are the group and other flags, and none may be set.
    QCOMPARE(folder.permissions() & ~(ownerOnly | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::Permissions());
    const QFileInfoList logs = tempLogs();
    QCOMPARE(logs.count(), 1);
    QVERIFY(logs.first().fileName().startsWith(QLatin1String("FlightData")));
    QCOMPARE(logs.first().permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

void MAVLinkProtocolTest::logOpenFailureIsReportedOnce()
{
    // A file where the folder should be: nothing can be opened there.
    const QString folder = MAVLinkProtocol::tempLogFolder();
    QVERIFY(QDir(folder).removeRecursively());
    // Before the first log nothing has made the folder's parent yet.
    QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy errorSpy(mavlinkProtocol(), &MAVLinkProtocol::protocolStatusMessage);
    QSignalSpy logOpenedSpy(mavlinkProtocol(), &MAVLinkProtocol::checkTelemetrySavePath);

    // Each of the three heartbeats would open a log if it could, yet the failure may be reported
    // only once.
    mavlinkProtocol()->receiveBytes(_link.get(), heartbeat(24, 1, 0) + heartbeat(24, 1, 1) + heartbeat(24, 1, 2));

    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(errorSpy.first().at(0).toString(), QStringLiteral("MAVLink Protocol"));
    QVERIFY(errorSpy.first().at(1).toString().startsWith(QLatin1String("Opening Flight Data file for writing failed.")));
    QCOMPARE(logOpenedSpy.count(), 0);

    // With the blocking file gone, the next heartbeat tries again and succeeds, so a failed
    // opening does not turn logging off for good.
    QVERIFY(QFile::remove(folder));
    mavlinkProtocol()->receiveBytes(_link.get(), heartbeat(24, 1, 3));
    QCOMPARE(logOpenedSpy.count(), 1);
    QCOMPARE(errorSpy.count(), 1);
}

void MAVLinkProtocolTest::failedLogWriteEndsTheLog_data()
{
    QTest::addColumn<bool>("failsAtClose");
    QTest::newRow("write of a record") << false;
    QTest::newRow("flush of the tail at close") << true;
}

void MAVLinkProtocolTest::failedLogWriteEndsTheLog()
{
    QFETCH(bool, failsAtClose);
    // No packet in this test carries the armed flag, so without this setting the log would be
    // dropped and there would be no saved copy to compare.
    appSettings()->telemetrySaveNotArmed()->setRawValue(true);
    QSignalSpy errorSpy(mavlinkProtocol(), &MAVLinkProtocol::protocolStatusMessage);
    QSignalSpy logOpenedSpy(mavlinkProtocol(), &MAVLinkProtocol::checkTelemetrySavePath);
    QSignalSpy savedSpy(mavlinkProtocol(), &MAVLinkProtocol::saveTelemetryLog);

    // More than the file's write buffer: part of the log reaches the disk,
    // the rest waits in the buffer.
    mavlinkProtocol()->receiveBytes(_link.get(), heartbeat(25, 2, 0) + attitudes(25, 1, 1000));
    QCOMPARE(tempLogs().count(), 1);
    const QString log = tempLogs().first().absoluteFilePath();
    // Read through a second file object, so it holds only what has been written out. What still
    // waits in the log's own buffer is not in it.
    const QByteArray onDisk = fileContent(log);
    QVERIFY(!onDisk.isEmpty());

    {
        // The disk is full; the saved copy is no larger than the log.
        FileSizeLimit diskFull(onDisk.size());
        // In one row the unwritten tail fails when the log is closed. In the other, 1000 more
        // packets overfill the buffer and a write fails in mid-session. The limit applies only
        // inside these braces, because a new log is opened further down.
        if (failsAtClose) {
            _endVehicleSession();
        } else {
            mavlinkProtocol()->receiveBytes(_link.get(), attitudes(25, 1, 1000));
        }
    }

    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(errorSpy.first().at(0).toString(), QStringLiteral("MAVLink Protocol"));
    QCOMPARE(errorSpy.first().at(1).toString(),
             QStringLiteral("MAVLink Logging failed. Could not write to file %1, logging disabled.").arg(log));
    // The log ended, and what it holds is saved.
    QCOMPARE(savedSpy.count(), 1);
    QCOMPARE(savedSpy.first().first().toString(), log);
    const QFileInfoList saved =
        QDir(appSettings()->telemetrySavePath()).entryInfoList({QStringLiteral("*.tlog")}, QDir::Files);
    QCOMPARE(saved.count(), 1);
    // The limit equals the size on disk, so the log could not grow after that, and the saved copy
    // must match it byte for byte.
    QCOMPARE(fileContent(saved.first().absoluteFilePath()), onDisk);

    // Nothing is logged until a heartbeat opens a new log.
    mavlinkProtocol()->receiveBytes(_link.get(), attitudes(25, 1, 10));
    QVERIFY(tempLogs().isEmpty());
    QCOMPARE(logOpenedSpy.count(), 1);
    // The heartbeat opens a second log, so the failure ended only the first one. The error count
    // stays at 1 because this log can be written.
    mavlinkProtocol()->receiveBytes(_link.get(), heartbeat(25, 2, 11) + attitude(25, 12));
    QCOMPARE(logOpenedSpy.count(), 2);
    QCOMPARE(tempLogs().count(), 1);
    QCOMPARE(errorSpy.count(), 1);
}

void MAVLinkProtocolTest::lostLogsAreOfferedAndEmptyOnesDeleted()
{
    // This first call deals with whatever is already in the folder. The spy is created later, so
    // it counts only the files written below.
    mavlinkProtocol()->checkForLostLogFiles();
    const QDir folder(MAVLinkProtocol::tempLogFolder());
    const auto write = [&folder](const QString& name, const QByteArray& content) {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
    };
    // Three cases: a log with content is offered for saving, an empty one is deleted without being
    // offered, and a file without the FlightData prefix is left alone.
    write(QStringLiteral("FlightData123456.mavlink"), "a flight");
    write(QStringLiteral("FlightData654321.mavlink"), QByteArray());
    write(QStringLiteral("notes.mavlink"), "not ours");
    QSignalSpy savedSpy(mavlinkProtocol(), &MAVLinkProtocol::saveTelemetryLog);

    mavlinkProtocol()->checkForLostLogFiles();

    QCOMPARE(savedSpy.count(), 1);
    QCOMPARE(savedSpy.first().first().toString(), folder.filePath(QStringLiteral("FlightData123456.mavlink")));
    QVERIFY(!folder.exists(QStringLiteral("FlightData654321.mavlink")));
    QVERIFY(folder.exists(QStringLiteral("notes.mavlink")));
    // The protocol object leaves this name alone, so the test has to remove it, or tempLogs()
    // would count it in later tests.
    QFile::remove(folder.filePath(QStringLiteral("notes.mavlink")));
}

void MAVLinkProtocolTest::systemIdSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("systemId");
    // Ids from 1 to 255 are accepted. A refused value leaves the id that was set before, 42, so
    // these rows expect 42.
    QTest::newRow("0 is refused") << QVariant(0) << 42;
    QTest::newRow("256 is refused") << QVariant(256) << 42;
    QTest::newRow("text is refused") << QVariant(QStringLiteral("many")) << 42;
    QTest::newRow("1") << QVariant(1) << 1;
    QTest::newRow("255") << QVariant(255) << 255;
}

void MAVLinkProtocolTest::systemIdSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(int, systemId);
    // Sets an id that none of the rows store, so a refused value can be told from an accepted one.
    mavlinkProtocol()->setSystemId(42);
    // Written directly to the settings, past the setter, as a damaged or hand-edited settings file
    // would supply it.
    QSettings().setValue(QStringLiteral("Tav_MAVLINK_PROTOCOL/GCS_SYSTEM_ID"), stored);

    mavlinkProtocol()->loadSettings();

    QCOMPARE(mavlinkProtocol()->gcsSystemId(), systemId);
    // Storing writes the id in use, so a refused 256 in the settings is replaced by 42.
    mavlinkProtocol()->storeSettings();
    QCOMPARE(QSettings().value(QStringLiteral("Tav_MAVLINK_PROTOCOL/GCS_SYSTEM_ID")).toInt(), systemId);
}

TAV_REGISTER_APP_TEST(MAVLinkProtocolTest)
#include "MAVLinkProtocolTest.moc"
