/*
 * Drives the FTP client of a connected vehicle against a simulated FTP server and checks the
 * stored file, the completion signal, the requests the vehicle got and what is left on disk and on
 * the server. A case sets up the server, runs a download and waits in _waitForCompletion(), which
 * ends reply waits by hand where the case says that no reply is coming, so that most cases do not
 * depend on real time-outs. The fixture keeps one vehicle over the cases of a class: init() resets
 * its counters and cleanup() flushes both directions, or drops the vehicle when a case left it in
 * doubt.
 */
#include "FTPManager.h"

#include "ConnectedSimulatedVehicle.h"
#include "FileSizeLimit.h"
#include "SimulatedFtpPacket.h"
#include "SimulatedFtpServer.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace VehicleTestHelpers;

namespace {

// An upper bound that only ends a hung download: the reply time-out is
// held, and the cases of a lost reply expire each wait themselves.
constexpr int completionWaitMs = TavTestWaits::arrivalMs;
// Bounds the waits a case may expire, should a download never end.
constexpr int maxExpiredWaits = 20;
// The data bytes one FTP packet carries, 239 in MAVLink FTP. Packet and burst counts in the cases
// follow from it.
constexpr int ftpMaxData = SimulatedFtpPacket::maxDataSize;
constexpr uint8_t gcsSystemId = 255;
constexpr uint8_t gcsComponentId = 190;

// Bytes different at every offset within 251, so a piece written at the
// wrong place shows.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        // Steps of 7 run through all 256 values before repeating, and the second term shifts the
        // run at each block of 251. Offsets 0 and 256 would both give 0 without it; with it they
        // give 0 and 1.
        bytes[i] = char((i * 7 + i / 251) % 256);
    }
    return bytes;
}

// The default of _noReplyComing: no wait is ended by hand, so a download whose reply does get lost
// must rely on the client's own time-out.
bool noReplyIsLost(int /*expired*/)
{
    return false;
}

// What _download() saw. An empty error means success; on failure the file still names a path,
// though nothing exists there. completed is true for exactly one completion signal, whether that
// reported success or failure.
struct Outcome {
    bool started = false;
    bool completed = false;
    QString file;
    QString error;
    QList<float> progress;
};

} // namespace

// Lets a fault be a column of test data. It has to stand outside the unnamed namespace, at global
// scope, and before the first use of the type with QFETCH.
Q_DECLARE_METATYPE(SimulatedFtpFault)

// The FTP client of a live vehicle against the simulated vehicle's FTP
// server over UDP on 127.0.0.1. The cases of a class take turns on one
// vehicle, whose server is reset between them; the classes are
// independent, and CTest runs them side by side.
class FTPManagerFixture : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

protected:
    // For a case that needs a vehicle of its own from its first request on.
    bool _connectNewVehicle();
    // Needs a connected vehicle, and the pointer ends with that vehicle: fetch it anew after
    // _connectNewVehicle() or _dropVehicle().
    FTPManager* _ftp() const { return _connection.vehicle()->ftpManager(); }
    SimulatedFtpServer* _server() const { return _connection.simulated()->ftpServer(); }
    // Runs one download from request to completion signal while the event loop turns. It reports
    // what happened and fails nothing itself, so the caller must check started or completed.
    Outcome _download(const QString& uri, const QString& fileName = QString(), bool checkSize = true,
                      uint8_t compId = MAV_COMP_ID_AUTOPILOT1);
    // The FTP requests the vehicle received, oldest first.
    QList<SimulatedFtpPacket> _requests(MAV_FTP_OPCODE opcode = MAV_FTP_OPCODE_NONE) const;
    // Every file below the target folder, relative to it.
    QStringList _filesInTarget() const;
    // Uses a test macro, which on failure leaves this helper but not the case that called it.
    void _verifyNothingLeft();
    void _deliverReply(uint8_t componentId, const SimulatedFtpPacket& reply, uint8_t targetSystem = gcsSystemId);
    // Waits until the running download completes, expiring each reply wait
    // once _noReplyComing(waits expired so far) holds. False when it does
    // not complete.
    bool _waitForCompletion(QSignalSpy& completeSpy);
    // For requests of the opcode whose replies the vehicle withholds or
    // loses, or the client drops: a wait ends once the request it waits for
    // has reached the vehicle and every reply sent has reached the client.
    void _expireWaitsForUnanswered(MAV_FTP_OPCODE opcode);
    // For a link that loses replies, whose losses only the time-out finds:
    // the vehicle's own, so that a late reply is rarely taken for a lost one.
    void _useTheVehiclesReplyTimeout();
    // Whether the next case may take this vehicle: nothing of this case
    // still runs or is on its way in either direction.
    bool _vehicleIsReusable();
    // Leaves _connection empty, so _ftp() and _server() have nothing to point to until a new
    // vehicle is connected.
    void _dropVehicle();

    // Kept from case to case. Its vehicle pointer turns null by itself when the vehicle is
    // removed, which init() and cleanup() rely on.
    ConnectedSimulatedVehicle _connection;
    // Made anew for each case, so a file left by one cannot be taken for the work of the next.
    std::unique_ptr<QTemporaryDir> _target;
    // Whether no reply is on its way to the pending wait, given the waits
    // expired so far; a case whose replies all come never expires one.
    std::function<bool(int)> _noReplyComing;
    // FTP replies the vehicle sent, not lost, and FTP packets the client
    // took, since the case began.
    int _repliesSent = 0;
    // Compared with _repliesSent: as long as it is lower, a reply is still on its way and no wait
    // may be ended.
    int _repliesTaken = 0;
};

// Downloads that go through, the names they are stored under and the
// requests refused before anything is sent.
class FTPManagerTest : public FTPManagerFixture
{
    Q_OBJECT

private slots:
    void downloadsWholeFile_data();
    void downloadsWholeFile();
    void addressesComponentAndNamesLocalFile_data();
    void addressesComponentAndNamesLocalFile();
    void hostileNamesStayInsideThePrivateFolder_data();
    void hostileNamesStayInsideThePrivateFolder();
    void refusesBadRequests_data();
    void refusesBadRequests();
    void secondDownloadWhileBusyIsRefused();
    void sequenceNumbersRunOnAcrossDownloads();
};

// Lost, reordered and unanswered packets, and sizes announced wrong.
class FTPManagerRecoveryTest : public FTPManagerFixture
{
    Q_OBJECT

private slots:
    void recoversLostAndReorderedPackets_data();
    void recoversLostAndReorderedPackets();
    void announcedSizeIsAnEstimateWithoutSizeCheck_data();
    void announcedSizeIsAnEstimateWithoutSizeCheck();
    void unansweredResetSessionsStillSucceeds();
    void unansweredBurstIsRepeatedThreeTimes();
    void expiredBurstWaitKeepsTheFileWhole_data();
    void expiredBurstWaitKeepsTheFileWhole();
};

// Vehicle faults and forged replies that fail a download, and replies
// that are not for it.
class FTPManagerFaultsTest : public FTPManagerFixture
{
    Q_OBJECT

private slots:
    void vehicleFaultsFailTheDownload_data();
    void vehicleFaultsFailTheDownload();
    void forgedRepliesFailTheDownload_data();
    void forgedRepliesFailTheDownload();
    void fullDiskFailsTheDownload_data();
    void fullDiskFailsTheDownload();
    void refusedFolderFailsTheDownload();
    void ignoresRepliesOfOthers();
};

// Downloads aborted, and the vehicle removed during one.
class FTPManagerAbortTest : public FTPManagerFixture
{
    Q_OBJECT

private slots:
    void abortTerminatesTheSession_data();
    void abortTerminatesTheSession();
    void abortBeforeTheFileIsOpenDoesNothing();
    void abortWhenIdleDoesNothing();
    void unansweredAbortFails();
    void vehicleRemovedDuringDownloadLeavesNothing();
};

void FTPManagerFixture::init()
{
    // True for the first case and after one whose vehicle was dropped or removed.
    if (!_connection.vehicle()) {
        QVERIFY(_connectNewVehicle());
    }
    // A case on a lossy link has put the vehicle's own time-out back, and the vehicle may be the
    // same one.
    _connection.holdFtpReplyTimeout();
    // Counts of requests in a case start from nothing, so the traffic of earlier cases and of the
    // flush does not show.
    _connection.simulated()->clearReceivedMessages();
    _target = std::make_unique<QTemporaryDir>();
    QVERIFY(_target->isValid());
    // The condition of an earlier case would compare against request counts that have just been
    // cleared.
    _noReplyComing = noReplyIsLost;
    _repliesSent = 0;
    _repliesTaken = 0;
}

void FTPManagerFixture::cleanup()
{
    // The decision comes before the folder is removed: a download still running ends with its
    // vehicle and has no folder pulled from under it.
    if (!_vehicleIsReusable()) {
        _dropVehicle();
    }
    _target.reset();
}

void FTPManagerFixture::cleanupTestCase()
{
    // cleanup() keeps a reusable vehicle, so the last one has to be taken down here.
    _dropVehicle();
}

bool FTPManagerFixture::_connectNewVehicle()
{
    // The old vehicle goes first, so that two simulated vehicles with the same system id are not
    // up at once.
    _dropVehicle();
    if (!_connection.connect()) {
        return false;
    }
    // Both connections end with their senders, the server and the vehicle. A new vehicle gets its
    // own pair and nothing is counted twice.
    connect(_server(), &SimulatedFtpServer::replySent, this, [this] { ++_repliesSent; });
    connect(_connection.vehicle(), &Vehicle::mavlinkMessageReceived, this, [this](const mavlink_message_t& message) {
        _repliesTaken += message.msgid == MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL ? 1 : 0;
    });
    return true;
}

void FTPManagerFixture::_dropVehicle()
{
    // Assigning an empty connection ends the simulated vehicle, gives up our share of the link and
    // restores the default settings. What the ground station still holds is closed by the next
    // line.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

bool FTPManagerFixture::_vehicleIsReusable()
{
    // After a failure or with a download still running, the state of the client is unknown, and a
    // new vehicle costs less than a case spoilt by its predecessor.
    if (QTest::currentTestFailed() || !_connection.vehicle() || _ftp()->busy()) {
        return false;
    }
    // Must come before the flush: a fault or loss set by the case could swallow the very answer
    // awaited below.
    _server()->reset();
    // A request the vehicle refuses, sent after everything of this case:
    // its answer arrives once every earlier request has reached the vehicle
    // and every earlier reply has reached the client.
    bool answered = false;
    // Ends the connection when this function returns; the lambda refers to a local variable and
    // must not be called after that.
    QObject context;
    connect(_connection.vehicle(), &Vehicle::mavlinkMessageReceived, &context,
            [&answered](const mavlink_message_t& message) {
                if (message.msgid != MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL) {
                    return;
                }
                mavlink_file_transfer_protocol_t decoded;
                mavlink_msg_file_transfer_protocol_decode(&message, &decoded);
                const SimulatedFtpPacket reply = SimulatedFtpPacket::fromPayload(decoded.payload);
                // A refusal has its own opcode, so the request it belongs to is told by the opcode
                // it echoes. The cases send no checksum request of their own, so a match can come
                // from the flush alone.
                answered = answered || reply.reqOpcode == MAV_FTP_OPCODE_CALCFILECRC;
            });
    SimulatedFtpPacket flush;
    flush.opcode = MAV_FTP_OPCODE_CALCFILECRC;
    _connection.vehicle()->sendMessageOnPrimaryLinkThreadSafe(
        [&flush](uint8_t channel, mavlink_message_t& message) {
            mavlink_file_transfer_protocol_t request{};
            request.target_system = ConnectedSimulatedVehicle::systemId;
            request.target_component = MAV_COMP_ID_AUTOPILOT1;
            flush.toPayload(request.payload);
            mavlink_msg_file_transfer_protocol_encode_chan(gcsSystemId, gcsComponentId, channel, &message, &request);
        },
        "FTPManagerTest");
    // Asks once more whether the client is busy, as the messages handled during the wait could
    // have changed that.
    return QTest::qWaitFor([&answered] { return answered; }, completionWaitMs) && !_ftp()->busy();
}

Outcome FTPManagerFixture::_download(const QString& uri, const QString& fileName, bool checkSize, uint8_t compId)
{
    Outcome outcome;
    // The spies stand before the request, so a signal sent from within download() is caught too.
    QSignalSpy completeSpy(_ftp(), &FTPManager::downloadComplete);
    QSignalSpy progressSpy(_ftp(), &FTPManager::commandProgress);
    // A refusal returns at once with the outcome's defaults: nothing was started and no signal is
    // awaited.
    outcome.started = _ftp()->download(compId, uri, _target->path(), fileName, checkSize);
    if (!outcome.started) {
        return outcome;
    }
    // The count is read after the wait, so a second completion signal sent by then makes the
    // outcome incomplete instead of passing unseen.
    outcome.completed = _waitForCompletion(completeSpy) && completeSpy.count() == 1;
    if (!completeSpy.isEmpty()) {
        outcome.file = completeSpy.first().at(0).toString();
        outcome.error = completeSpy.first().at(1).toString();
    }
    for (const QList<QVariant>& progress : progressSpy) {
        outcome.progress.append(progress.first().toFloat());
    }
    return outcome;
}

// Decodes the messages kept since the last clearReceivedMessages(). The opcode NONE stands for no
// filter and returns the requests of every kind.
QList<SimulatedFtpPacket> FTPManagerFixture::_requests(MAV_FTP_OPCODE opcode) const
{
    QList<SimulatedFtpPacket> requests;
    const auto messages = _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL);
    for (const mavlink_message_t& message : messages) {
        mavlink_file_transfer_protocol_t decoded;
        mavlink_msg_file_transfer_protocol_decode(&message, &decoded);
        const SimulatedFtpPacket request = SimulatedFtpPacket::fromPayload(decoded.payload);
        if (opcode == MAV_FTP_OPCODE_NONE || request.opcode == opcode) {
            requests.append(request);
        }
    }
    return requests;
}

QStringList FTPManagerFixture::_filesInTarget() const
{
    QStringList files;
    // Hidden and special files are listed too, so a partial file cannot escape the count through
    // its name or kind.
    QDirIterator it(_target->path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(QDir(_target->path()).relativeFilePath(it.next()));
    }
    return files;
}

// A failed download takes its file and its folder with it.
void FTPManagerFixture::_verifyNothingLeft()
{
    // Folders count as well: an empty private folder left behind would fail the comparison.
    QCOMPARE(QDir(_target->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Puts a reply into the ground station's parser as if the vehicle had sent it, past the simulated
// server. The component and the target system can be set wrong on purpose, to show that the client
// checks them.
void FTPManagerFixture::_deliverReply(uint8_t componentId, const SimulatedFtpPacket& reply, uint8_t targetSystem)
{
    mavlink_file_transfer_protocol_t message{};
    message.target_system = targetSystem;
    message.target_component = gcsComponentId;
    reply.toPayload(message.payload);
    deliver(_connection.link(),
            packetOf(MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL, &message, ConnectedSimulatedVehicle::systemId,
                     componentId, 0));
}

// Alternates between waiting and ending a reply wait. In each round it waits until the download
// has completed, or until the client awaits a reply and _noReplyComing() says that none will come.
// The number passed to that condition is how many waits have been ended so far, which lets it ask
// for one more request each time.
bool FTPManagerFixture::_waitForCompletion(QSignalSpy& completeSpy)
{
    for (int expired = 0; expired < maxExpiredWaits; ++expired) {
        const bool due = QTest::qWaitFor(
            [&] { return !completeSpy.isEmpty() || (_ftp()->replyTimeoutPending() && _noReplyComing(expired)); },
            completionWaitMs);
        // Neither came true within the bound: the download hangs, or a reply counted as sent has
        // not been taken.
        if (!due) {
            qWarning() << "no reply wait to expire after" << expired;
            return false;
        }
        // Looked at before a wait is ended, so a finished download never has a time-out forced on
        // it.
        if (!completeSpy.isEmpty()) {
            return true;
        }
        // Does what the elapsed time-out would do, at once: the client repeats its request or
        // gives up.
        _ftp()->expireReplyTimeout();
    }
    // The last permitted expiry may itself have completed the download.
    return !completeSpy.isEmpty();
}

// Call it before the request in question goes out, because requests already received are taken as
// the starting point. With none before, the first wait may end once one request has arrived, the
// second once two have: a repeat still on its way to the vehicle is not mistaken for one left
// unanswered.
void FTPManagerFixture::_expireWaitsForUnanswered(MAV_FTP_OPCODE opcode)
{
    const int before = _requests(opcode).count();
    _noReplyComing = [this, opcode, before](int expired) {
        return _requests(opcode).count() > before + expired && _repliesTaken >= _repliesSent;
    };
}

void FTPManagerFixture::_useTheVehiclesReplyTimeout()
{
    // A default Timing carries the client's normal values. init() sets the held one again for the
    // next case.
    _ftp()->setTiming(FTPManager::Timing());
}

// The sizes sit at the edges of the protocol: nothing at all, less than a packet, an exact
// multiple of a packet, so that the end of file follows a full one, and a burst of many packets. A
// packet limit of 0 lets a burst run to the end of the file.
void FTPManagerTest::downloadsWholeFile_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("burstPacketLimit");
    QTest::addColumn<bool>("checkSize");

    QTest::newRow("empty file") << 0 << 0 << true;
    QTest::newRow("part of one packet") << 100 << 0 << true;
    QTest::newRow("exactly three packets") << 3 * ftpMaxData << 0 << true;
    QTest::newRow("one long burst") << 50000 << 0 << true;
    QTest::newRow("bursts of four packets") << 5000 << 4 << true;
    QTest::newRow("without size check") << 5000 << 0 << false;
}

void FTPManagerTest::downloadsWholeFile()
{
    QFETCH(int, size);
    QFETCH(int, burstPacketLimit);
    QFETCH(bool, checkSize);

    const QByteArray contents = pattern(size);
    _server()->setFiles({{"/fs/microsd/data.bin", contents}});
    // With a limit the server ends a burst early and the client has to ask for the next one from
    // where it stopped.
    _server()->setBurstPacketLimit(burstPacketLimit);

    const Outcome outcome = _download(QStringLiteral("mftp:///fs/microsd/data.bin"), QString(), checkSize);
    QVERIFY(outcome.completed);
    QCOMPARE(outcome.error, QString());

    // Handed over alone in the target directory under a name of its own,
    // with no folder left behind, readable by us alone.
    const QStringList entries =
        QDir(_target->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Hidden entries and folders are in the list, so a private folder or a leftover partial file
    // would raise the count.
    QCOMPARE(entries.count(), 1);
    // The part before the hyphen is chosen by the client, so the test checks the two ends of the
    // name and takes the rest from the disk.
    QVERIFY2(entries.first().startsWith(QLatin1String("TavFtp-")), qPrintable(entries.first()));
    QVERIFY(entries.first().endsWith(QLatin1String("-data.bin")));
    QCOMPARE(outcome.file, QDir(_target->path()).absoluteFilePath(entries.first()));
    const QFile::Permissions othersMayRead = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                             QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // No bit for group or others may be set, whatever the owner's own rights are.
    QCOMPARE(int(QFile::permissions(outcome.file) & othersMayRead), 0);

    QFile file(outcome.file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);

    // Without data packets there is nothing to report, so the absence of progress is right here
    // and wrong for the other sizes.
    if (size == 0) {
        QVERIFY(outcome.progress.isEmpty());
    } else {
        QVERIFY(!outcome.progress.isEmpty());
        QCOMPARE(outcome.progress.last(), 1.0f);
        // Progress must not go back, and with the check above it ends at exactly 1.
        QVERIFY(std::is_sorted(outcome.progress.cbegin(), outcome.progress.cend()));
    }
    // The download ends by closing the vehicle's sessions.
    QCOMPARE(_requests(MAV_FTP_OPCODE_RESETSESSION).count(), 1);
    QVERIFY(!_server()->hasOpenSession());
    const int burstCount = _requests(MAV_FTP_OPCODE_BURSTREADFILE).count();
    // Four packets hold 956 bytes, so 5000 bytes fill five bursts, 5000 / 956, and a sixth brings
    // the last 220 bytes and the end of file. An unlimited burst needs one request.
    QCOMPARE(burstCount, burstPacketLimit == 0 ? 1 : size / (burstPacketLimit * ftpMaxData) + 1);
}

// A row loses packets in fixed steps or at random, swaps neighbours, or combines these. A 0 in
// either loss column switches that kind of loss off.
void FTPManagerRecoveryTest::recoversLostAndReorderedPackets_data()
{
    QTest::addColumn<int>("lostEveryNth");
    QTest::addColumn<double>("lossProbability");
    QTest::addColumn<bool>("reorder");
    QTest::addColumn<int>("burstPacketLimit");

    QTest::newRow("every 7th packet lost") << 7 << 0.0 << false << 0;
    QTest::newRow("10% lost at random") << 0 << 0.1 << false << 0;
    QTest::newRow("burst pairs swapped") << 0 << 0.0 << true << 0;
    QTest::newRow("swapped and lost") << 0 << 0.05 << true << 0;
    QTest::newRow("short bursts with loss") << 5 << 0.0 << false << 6;
}

void FTPManagerRecoveryTest::recoversLostAndReorderedPackets()
{
    QFETCH(int, lostEveryNth);
    QFETCH(double, lossProbability);
    QFETCH(bool, reorder);
    QFETCH(int, burstPacketLimit);

    // 30000 bytes take 126 packets, enough for several losses in each lossy row.
    const QByteArray contents = pattern(30000);
    _server()->setFiles({{"@PARAM/param.pck", contents}});
    _server()->setBurstReordering(reorder);
    _server()->setBurstPacketLimit(burstPacketLimit);
    if (lostEveryNth > 0) {
        _server()->setLoss(SimulatedPacketLoss::everyNth(lostEveryNth));
    } else if (lossProbability > 0) {
        _server()->setLoss(SimulatedPacketLoss::random(lossProbability, 4711));
    }
    // With the wait held at ten minutes, a lost reply would leave the client waiting rather than
    // asking again. Real time-outs are needed, as the test cannot tell which reply was lost.
    _useTheVehiclesReplyTimeout();

    const Outcome outcome = _download(QStringLiteral("@PARAM/param.pck"));
    QVERIFY(outcome.completed);
    QCOMPARE(outcome.error, QString());
    QFile file(outcome.file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
    QCOMPARE(outcome.progress.last(), 1.0f);

    // The gaps were filled piece by piece, none larger than a packet holds.
    const QList<SimulatedFtpPacket> reads = _requests(MAV_FTP_OPCODE_READFILE);
    // Shows that the row did cause gaps; without it a server that lost nothing would pass. It
    // holds for the row that merely swaps packets too: a packet that comes early leaves a hole the
    // client asks for.
    QVERIFY(!reads.isEmpty());
    for (const SimulatedFtpPacket& read : reads) {
        QVERIFY(read.size > 0 && read.size <= ftpMaxData);
    }
}

// Pairs sizes that are announced too small, too large or as 0 with the size check on and off. With
// the check off the file ends where the vehicle says it ends; with it on, any difference fails the
// download.
void FTPManagerRecoveryTest::announcedSizeIsAnEstimateWithoutSizeCheck_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("announced");
    QTest::addColumn<bool>("checkSize");
    QTest::addColumn<bool>("succeeds");

    // ArduPilot announces about 12 bytes a parameter for its package.
    QTest::newRow("estimate short, no check") << 16000 << 12 * 1000 << false << true;
    QTest::newRow("estimate long, no check") << 5000 << 12000 << false << true;
    QTest::newRow("estimate 0, no check") << 5000 << 0 << false << true;
    QTest::newRow("estimate short, with check") << 16000 << 12000 << true << false;
    QTest::newRow("estimate long, with check") << 5000 << 12000 << true << false;
    QTest::newRow("estimate 0, with check") << 5000 << 0 << true << false;
}

void FTPManagerRecoveryTest::announcedSizeIsAnEstimateWithoutSizeCheck()
{
    QFETCH(int, size);
    QFETCH(int, announced);
    QFETCH(bool, checkSize);
    QFETCH(bool, succeeds);

    const QByteArray contents = pattern(size);
    _server()->setFiles({{"@PARAM/param.pck", contents}});
    // The open answer will carry this number while the server goes on sending the real file.
    _server()->setAnnouncedSize(QStringLiteral("@PARAM/param.pck"), uint32_t(announced));
    // Losses on top, so that gaps are also filled while the announced size is wrong.
    _server()->setLoss(SimulatedPacketLoss::everyNth(9));
    _useTheVehiclesReplyTimeout();

    const Outcome outcome = _download(QStringLiteral("@PARAM/param.pck"), QString(), checkSize);
    QVERIFY(outcome.completed);
    if (!succeeds) {
        // The text is left open: a file longer than announced and one shorter need not fail for
        // the same reason.
        QVERIFY(!outcome.error.isEmpty());
        _verifyNothingLeft();
        return;
    }
    QCOMPARE(outcome.error, QString());
    QFile file(outcome.file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
    // Progress shows data flowing, never beyond the whole.
    QVERIFY(!outcome.progress.isEmpty());
    // Must hold for an announced size of 0 too, where a plain share of the whole cannot be worked
    // out.
    QVERIFY(outcome.progress.first() > 0.0f);
    QVERIFY(outcome.progress.last() <= 1.0f);
}

// Each row gives a URI, the component the caller names and perhaps a local name, then what must
// come of them: the component addressed, the path as sent and the end of the stored name.
void FTPManagerTest::addressesComponentAndNamesLocalFile_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<int>("fromCompId");
    QTest::addColumn<QString>("localName");
    QTest::addColumn<int>("serverCompId");
    QTest::addColumn<QByteArray>("sentPath");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("bare path") << "@PARAM/param.pck" << 1 << QString() << 1 << QByteArray("@PARAM/param.pck")
                               << "param.pck";
    // Component 0 addresses nobody in particular and is taken as the autopilot, component 1.
    QTest::newRow("component 0 means 1") << "@PARAM/param.pck" << 0 << QString() << 1
                                         << QByteArray("@PARAM/param.pck") << "param.pck";
    // The selector wins over the caller's component 1. The path sent gains a slash in front of the
    // one that follows the bracket, hence two.
    QTest::newRow("component selector") << "mftp://[;comp=100]/fs/x.json" << 1 << QString() << 100
                                        << QByteArray("//fs/x.json") << "x.json";
    // 356 is 256 + 100, so its low 8 bits address component 100.
    QTest::newRow("selector keeps low 8 bits") << "mftp://[;comp=356]/fs/x.json" << 1 << QString() << 100
                                               << QByteArray("//fs/x.json") << "x.json";
    // The scheme is recognised in any case and removed; the rest gets a leading slash.
    QTest::newRow("scheme in capitals") << "MFTP://fs/x.json" << 1 << QString() << 1 << QByteArray("/fs/x.json")
                                        << "x.json";
    // The caller's name changes the local file alone; the path sent to the vehicle stays that of
    // the URI.
    QTest::newRow("caller's own name") << "mftp://fs/x.json" << 1 << "camera.xml" << 1
                                       << QByteArray("/fs/x.json") << "camera.xml";
    QTest::newRow("other component") << "/fs/x.json" << 100 << QString() << 100 << QByteArray("/fs/x.json")
                                     << "x.json";
}

void FTPManagerTest::addressesComponentAndNamesLocalFile()
{
    QFETCH(QString, uri);
    QFETCH(int, fromCompId);
    QFETCH(QString, localName);
    QFETCH(int, serverCompId);
    QFETCH(QByteArray, sentPath);
    QFETCH(QString, fileName);

    const QByteArray contents = pattern(700);
    _server()->setFiles({{"@PARAM/param.pck", contents}, {"/fs/x.json", contents}});
    // The server answers as this component, so a reply the client accepts shows that it expects
    // the right sender as well.
    _server()->setComponentId(uint8_t(serverCompId));

    const Outcome outcome = _download(uri, localName, true, uint8_t(fromCompId));
    QVERIFY(outcome.completed);
    QCOMPARE(outcome.error, QString());
    // The stored name has a prefix of the client's choice, then a hyphen and the name expected
    // here.
    QVERIFY2(QFileInfo(outcome.file).fileName().endsWith(QLatin1Char('-') + fileName), qPrintable(outcome.file));
    QCOMPARE(QFileInfo(outcome.file).path(), QFileInfo(_target->path()).absoluteFilePath());

    const QList<SimulatedFtpPacket> opens = _requests(MAV_FTP_OPCODE_OPENFILERO);
    QCOMPARE(opens.count(), 1);
    QCOMPARE(opens.first().data, sentPath);
    // The size counts the characters of the path alone, with no terminating zero.
    QCOMPARE(int(opens.first().size), sentPath.size());
    const auto messages = _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL);
    for (const mavlink_message_t& message : messages) {
        // Checked on every request of the download, as a later one could go to another component
        // than the open did.
        QCOMPARE(int(mavlink_msg_file_transfer_protocol_get_target_component(&message)), serverCompId);
        QCOMPARE(int(mavlink_msg_file_transfer_protocol_get_target_system(&message)),
                 int(ConnectedSimulatedVehicle::systemId));
        QCOMPARE(int(message.compid), int(gcsComponentId));
    }
}

// The expected names show the rules: the part after the last slash of the URI is taken, leading
// dots are dropped and characters outside a plain set become underscores.
void FTPManagerTest::hostileNamesStayInsideThePrivateFolder_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("localName");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("climbs out of the folder") << "/fs/../../../etc/evil" << QString() << "evil";
    QTest::newRow("hidden name") << "/fs/.bashrc" << QString() << "bashrc";
    // The semicolon, both spaces and the dollar sign each become an underscore, which gives the
    // double one before HOME.
    QTest::newRow("shell characters") << "/fs/a;rm -rf $HOME.txt" << QString() << "a_rm_-rf__HOME.txt";
    // Backslashes do not split the path. The two leading dots go, then each backslash becomes an
    // underscore.
    QTest::newRow("backslashes") << "/fs/..\\..\\x.json" << QString() << "_.._x.json";
    // A name from the caller is not cut at its slashes as a URI is: they turn into underscores
    // after the leading dots are gone, so the name stays a single file.
    QTest::newRow("caller name with separators") << "/fs/x.json" << "../../outside.bin" << "_.._outside.bin";
}

void FTPManagerTest::hostileNamesStayInsideThePrivateFolder()
{
    QFETCH(QString, uri);
    QFETCH(QString, localName);
    QFETCH(QString, fileName);

    // An entry planted beside the download must not be written through.
    const QString planted = QDir(_target->path()).filePath(fileName);
    // A link under the expected name leads to the null device. Were the download stored under that
    // plain name, its bytes would go through the link and be lost.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), planted));

    const QByteArray contents = pattern(300);
    _server()->setFiles({{uri.startsWith(QLatin1String("/fs/x")) ? QStringLiteral("/fs/x.json") : uri, contents}});
    const Outcome outcome = _download(uri, localName);
    QVERIFY(outcome.completed);
    QCOMPARE(outcome.error, QString());
    QVERIFY2(QFileInfo(outcome.file).fileName().endsWith(QLatin1Char('-') + fileName), qPrintable(outcome.file));
    QCOMPARE(QFileInfo(outcome.file).path(), QFileInfo(_target->path()).absoluteFilePath());
    QFile file(outcome.file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
    // The link still points where it did, so it was neither followed nor replaced.
    QCOMPARE(QFileInfo(planted).symLinkTarget(), QStringLiteral("/dev/null"));
}

// A row must be refused by the call itself, by its return value and without a signal.
void FTPManagerTest::refusesBadRequests_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("localName");

    QTest::newRow("second scheme") << "mftp://a://b" << QString();
    QTest::newRow("other scheme") << "http://host/x.json" << QString();
    // 99999999999 is above 4294967295, the largest number of 32 bits, so it cannot be read and
    // then cut to its low bits as 356 is.
    QTest::newRow("component id beyond 32 bits") << "mftp://[;comp=99999999999]/x.json" << QString();
    // The path has 4 + 240 = 244 bytes and a request carries 239.
    QTest::newRow("path longer than a request holds") << "/fs/" + QString(240, QLatin1Char('L')) << QString();
    QTest::newRow("no file name") << "mftp://fs/dir/" << QString();
    // Once the leading dots are dropped no name is left. The next row has the same result for a
    // name from the caller.
    QTest::newRow("parent folder as name") << "/fs/.." << QString();
    QTest::newRow("only dots given") << "/fs/x.json" << "...";
}

void FTPManagerTest::refusesBadRequests()
{
    QFETCH(QString, uri);
    QFETCH(QString, localName);

    const QByteArray contents = pattern(10);
    _server()->setFiles({{"/fs/x.json", contents}});
    // Stays in place over both downloads: the single signal counted at the end belongs to the
    // second, so the refusal sent none.
    QSignalSpy completeSpy(_ftp(), &FTPManager::downloadComplete);
    QVERIFY(!_ftp()->download(1, uri, _target->path(), localName, true));
    QVERIFY(_requests().isEmpty());
    _verifyNothingLeft();

    // The client stayed idle: the next download runs normally.
    const Outcome outcome = _download(QStringLiteral("/fs/x.json"));
    QVERIFY(outcome.completed);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(completeSpy.count(), 1);
}

// A row names the request the fault applies to, the fault, the loss needed to reach that request
// and the error text expected. The single-packet reads occur when a burst has left a gap, so the
// rows for them lose every 4th packet.
void FTPManagerFaultsTest::vehicleFaultsFailTheDownload_data()
{
    QTest::addColumn<int>("opcode");
    QTest::addColumn<SimulatedFtpFault>("fault");
    QTest::addColumn<int>("lostEveryNth");
    QTest::addColumn<bool>("checkSize");
    QTest::addColumn<bool>("neverEnds");
    QTest::addColumn<QString>("error");

    // The second argument matters for a failure that carries a system error number; the other rows
    // leave it at 0.
    const auto nak = [](MAV_FTP_ERR error, uint8_t errorNumber = 0) {
        SimulatedFtpFault fault;
        fault.nak = error;
        fault.nakErrno = errorNumber;
        return fault;
    };
    SimulatedFtpFault stall;
    stall.stall = true;
    // Moves the number of a reply away from the one the client expects: above 0 it seems to come
    // from the future, below 0 it seems old.
    const auto shifted = [](int offset) {
        SimulatedFtpFault fault;
        fault.sequenceOffset = offset;
        return fault;
    };
    // Keeps the first bytes of the reply. The FTP header takes 12: with 3 the opcode is gone, with
    // 6 the offset is gone, and with 10 the header is cut and the announced size behind it is
    // missing.
    const auto truncated = [](int kept) {
        SimulatedFtpFault fault;
        fault.truncatedLength = kept;
        return fault;
    };
    const int open = MAV_FTP_OPCODE_OPENFILERO;
    const int burst = MAV_FTP_OPCODE_BURSTREADFILE;
    const int read = MAV_FTP_OPCODE_READFILE;

    QTest::newRow("file not found") << open << nak(MAV_FTP_ERR_FILENOTFOUND) << 0 << true << false
                                    << "Download failed: File Not Found";
    // The number the vehicle reports is shown as it came, without turning it into text.
    QTest::newRow("open fails with errno") << open << nak(MAV_FTP_ERR_FAILERRNO, 13) << 0 << true << false
                                           << "Download failed: errno 13";
    QTest::newRow("no sessions") << open << nak(MAV_FTP_ERR_NOSESSIONSAVAILABLE) << 0 << true << false
                                 << "Download failed: No Sessions Available";
    QTest::newRow("open unanswered") << open << stall << 0 << true << false << "Download failed";
    QTest::newRow("burst refused") << burst << nak(MAV_FTP_ERR_FAIL) << 0 << true << false << "Download failed";
    QTest::newRow("burst unanswered") << burst << stall << 0 << true << false << "Download failed";
    QTest::newRow("gap refused") << read << nak(MAV_FTP_ERR_INVALIDSESSION) << 4 << true << false
                                 << "Download failed";
    QTest::newRow("gap unanswered") << read << stall << 4 << true << false << "Download failed";
    // A gap lies inside the file: an end of file there is a vehicle fault
    // even when the size is not checked.
    QTest::newRow("end of file inside a gap") << read << nak(MAV_FTP_ERR_EOF) << 4 << false << false
                                              << "Download failed";
    QTest::newRow("open answer numbered ahead") << open << shifted(5) << 0 << true << false << "Download failed";
    QTest::newRow("open answer numbered behind") << open << shifted(-2) << 0 << true << false << "Download failed";
    // Every packet of the burst, its end of file too, is numbered as old.
    QTest::newRow("burst numbered far behind") << burst << shifted(-40) << 0 << true << false << "Download failed";
    QTest::newRow("open answer cut in the header") << open << truncated(3) << 0 << true << false
                                                   << "Download failed";
    // The announced size reads 0, so the first data packet lies beyond it.
    QTest::newRow("open answer without size") << open << truncated(10) << 0 << true << false
                                              << "Download failed: Data beyond the end of the file";
    QTest::newRow("burst cut before its offset") << burst << truncated(6) << 0 << true << false
                                                 << "Download failed";
    QTest::newRow("file never ends") << open << SimulatedFtpFault() << 0 << true << true
                                     << "Download failed: Data beyond the end of the file";
    // Even without a size check a file may not grow without end: the client gives up and says so.
    QTest::newRow("file never ends, size unchecked") << open << SimulatedFtpFault() << 0 << false << true
                                                     << "Download failed: Data beyond the end of the file";
}

void FTPManagerFaultsTest::vehicleFaultsFailTheDownload()
{
    QFETCH(int, opcode);
    QFETCH(SimulatedFtpFault, fault);
    QFETCH(int, lostEveryNth);
    QFETCH(bool, checkSize);
    QFETCH(bool, neverEnds);
    QFETCH(QString, error);

    _server()->setFiles({{"/fs/x.bin", pattern(5000)}});
    // The opcode limits the fault to one kind of request, so the steps before it go normally.
    _server()->setFault(MAV_FTP_OPCODE(opcode), fault);
    _server()->setFileNeverEnds(QStringLiteral("/fs/x.bin"), neverEnds);
    if (lostEveryNth > 0) {
        _server()->setLoss(SimulatedPacketLoss::everyNth(lostEveryNth));
    }
    // The losses here never take the end of the burst: only the faults
    // leave requests unanswered.
    _expireWaitsForUnanswered(MAV_FTP_OPCODE(opcode));

    const Outcome outcome = _download(QStringLiteral("/fs/x.bin"), QString(), checkSize);
    QVERIFY(outcome.completed);
    QCOMPARE(outcome.error, error);
    QVERIFY(!QFile::exists(outcome.file));
    // The signal names the file as the caller would know it, without the client's prefix, since no
    // file was stored.
    QCOMPARE(QFileInfo(outcome.file).fileName(), QStringLiteral("x.bin"));
    _verifyNothingLeft();
    // Nor on the vehicle, which would refuse the next open.
    QTRY_VERIFY_WITH_TIMEOUT(!_server()->hasOpenSession(), TavTestWaits::arrivalMs);

    // Nothing of the failed download lingers in the client.
    _server()->setFault(MAV_FTP_OPCODE(opcode), SimulatedFtpFault());
    _server()->setFileNeverEnds(QStringLiteral("/fs/x.bin"), false);
    _server()->setLoss(SimulatedPacketLoss::none());
    // Has to be put back: the requests of the failed download still exceed the old starting count
    // while the count of expiries begins at 0 again, so the old condition could end a wait whose
    // reply is on its way.
    _noReplyComing = noReplyIsLost;
    const Outcome again = _download(QStringLiteral("/fs/x.bin"));
    QVERIFY(again.completed);
    QCOMPARE(again.error, QString());
}

void FTPManagerFaultsTest::fullDiskFailsTheDownload_data()
{
    QTest::addColumn<int>("spaceShort");

    // The file takes 209 full packets, 49951 bytes, and a last one of 49.
    constexpr int size = 50000;
    // Leaves room for 2000 bytes, so writing fails early in the burst.
    QTest::newRow("full part way") << size - 2000;
    // The last packet is still held by the writer when the file ends.
    QTest::newRow("full in the last packet") << 10;
}

void FTPManagerFaultsTest::fullDiskFailsTheDownload()
{
    QFETCH(int, spaceShort);

    const QByteArray contents = pattern(50000);
    _server()->setFiles({{"/fs/x.bin", contents}});
    Outcome outcome;
    {
        // The limit holds within these braces alone. The second download below has to be able to
        // write the whole file.
        const FileSizeLimit limit(contents.size() - spaceShort);
        outcome = _download(QStringLiteral("/fs/x.bin"));
    }

    QVERIFY(outcome.completed);
    // Names the plain path in the target folder, not the prefixed name or the private folder the
    // client writes to.
    QCOMPARE(outcome.error, QStringLiteral("Download failed: Error saving file '%1': File too large")
                                .arg(QDir(_target->path()).absoluteFilePath(QStringLiteral("x.bin"))));
    _verifyNothingLeft();
    QTRY_VERIFY_WITH_TIMEOUT(!_server()->hasOpenSession(), TavTestWaits::arrivalMs);

    // The link and the next download go on.
    const Outcome again = _download(QStringLiteral("/fs/x.bin"));
    QVERIFY(again.completed);
    QCOMPARE(again.error, QString());
    // The same file that did not fit before now arrives whole, so the failed writer has left no
    // state behind.
    QFile file(again.file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
}

void FTPManagerFaultsTest::refusedFolderFailsTheDownload()
{
    _server()->setFiles({{"/fs/x.bin", pattern(5000)}});
    // A plain file where the folder should be: the download's own folder
    // cannot be made in it, whatever the user's rights, as on a full disk.
    const QString notAFolder = QDir(_target->path()).filePath(QStringLiteral("logs"));
    QFile blocker(notAFolder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // This case calls the client directly because _download() stores into the target folder
    // itself.
    QSignalSpy completeSpy(_ftp(), &FTPManager::downloadComplete);

    // The request is accepted although the folder cannot be made; the failure comes later, through
    // the completion signal.
    QVERIFY(_ftp()->download(1, QStringLiteral("/fs/x.bin"), notAFolder, QString(), true));

    QVERIFY(_waitForCompletion(completeSpy));
    QCOMPARE(completeSpy.count(), 1);
    QCOMPARE(completeSpy.first().at(1).toString(),
             QStringLiteral("Download failed: Error saving file '%1': Not a directory")
                 .arg(QDir(notAFolder).absoluteFilePath(QStringLiteral("x.bin"))));
    QTRY_VERIFY_WITH_TIMEOUT(!_server()->hasOpenSession(), TavTestWaits::arrivalMs);

    // The link and the next download go on.
    QVERIFY(blocker.remove());
    const Outcome again = _download(QStringLiteral("/fs/x.bin"));
    QVERIFY(again.completed);
    QCOMPARE(again.error, QString());
}

// The offset is given from the end of a 5000 byte file: -1000 means 4000, well inside, so that the
// other fields are at fault. With -50 a piece of 100 bytes runs from 4950 to 5050 and passes the
// end.
void FTPManagerFaultsTest::forgedRepliesFailTheDownload_data()
{
    QTest::addColumn<int>("opcode");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("offsetFromEnd");
    QTest::addColumn<QString>("error");

    QTest::newRow("more than a packet holds") << int(MAV_FTP_OPCODE_ACK) << 240 << -1000
                                              << "Download failed: Invalid data size from vehicle";
    QTest::newRow("empty data packet") << int(MAV_FTP_OPCODE_ACK) << 0 << -1000
                                       << "Download failed: Invalid data size from vehicle";
    QTest::newRow("data past the announced end") << int(MAV_FTP_OPCODE_ACK) << 100 << -50
                                                 << "Download failed: Data beyond the end of the file";
    QTest::newRow("offset far beyond the file") << int(MAV_FTP_OPCODE_ACK) << 10 << 4000000
                                                << "Download failed: Data beyond the end of the file";
    // Data of a proper size at a proper offset, but the opcode says neither success nor refusal.
    QTest::newRow("neither ack nor nak") << int(MAV_FTP_OPCODE_READFILE) << 10 << -1000
                                         << "Download failed: Invalid reply from vehicle";
}

// Replies the simulated vehicle would never send, forged into the
// ground station's parser while the vehicle holds back its burst.
void FTPManagerFaultsTest::forgedRepliesFailTheDownload()
{
    QFETCH(int, opcode);
    QFETCH(int, size);
    QFETCH(int, offsetFromEnd);
    QFETCH(QString, error);

    constexpr int fileSize = 5000;
    _server()->setFiles({{"/fs/x.bin", pattern(fileSize)}});
    SimulatedFtpFault stall;
    stall.stall = true;
    // The held burst leaves the client waiting, so the forged reply is the first answer it sees.
    _server()->setFault(MAV_FTP_OPCODE_BURSTREADFILE, stall);

    QSignalSpy completeSpy(_ftp(), &FTPManager::downloadComplete);
    QVERIFY(_ftp()->download(1, QStringLiteral("/fs/x.bin"), _target->path(), QString(), true));
    // Waits for the request to arrive, because its sequence number and session are needed to make
    // the reply fit.
    QTRY_COMPARE_WITH_TIMEOUT(_requests(MAV_FTP_OPCODE_BURSTREADFILE).count(), 1, TavTestWaits::arrivalMs);
    const SimulatedFtpPacket burst = _requests(MAV_FTP_OPCODE_BURSTREADFILE).first();

    SimulatedFtpPacket reply;
    // A reply is numbered one above its request. With the number and session right, the fault of
    // the row is what the client has left to object to.
    reply.seqNumber = uint16_t(burst.seqNumber + 1);
    reply.session = burst.session;
    reply.opcode = uint8_t(opcode);
    reply.reqOpcode = MAV_FTP_OPCODE_BURSTREADFILE;
    reply.offset = uint32_t(fileSize + offsetFromEnd);
    reply.data = pattern(qMin(size, ftpMaxData));
    // Set apart from the data: for 240 the packet carries 239 bytes and claims one more.
    reply.size = uint8_t(size);
    _deliverReply(MAV_COMP_ID_AUTOPILOT1, reply);

    // The client may have completed within the delivery. A wait begun after that would look for a
    // second signal and time out, so the count is asked first.
    QVERIFY(completeSpy.count() == 1 || completeSpy.wait(completionWaitMs));
    QCOMPARE(completeSpy.first().at(1).toString(), error);
    _verifyNothingLeft();
}

// By the time the sessions are reset the file is complete, so a vehicle that does not answer costs
// one wait and not the download.
void FTPManagerRecoveryTest::unansweredResetSessionsStillSucceeds()
{
    const QByteArray contents = pattern(1000);
    _server()->setFiles({{"/fs/x.bin", contents}});
    SimulatedFtpFault stall;
    stall.stall = true;
    _server()->setFault(MAV_FTP_OPCODE_RESETSESSION, stall);
    // Allows the wait for the reset to be ended once that request has arrived and the earlier
    // replies have been taken.
    _expireWaitsForUnanswered(MAV_FTP_OPCODE_RESETSESSION);

    const Outcome outcome = _download(QStringLiteral("/fs/x.bin"));
    QVERIFY(outcome.completed);
    QCOMPARE(outcome.error, QString());
    QFile file(outcome.file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
    // The file has arrived: the reset is not repeated.
    QCOMPARE(_requests(MAV_FTP_OPCODE_RESETSESSION).count(), 1);
}

void FTPManagerTest::secondDownloadWhileBusyIsRefused()
{
    const QByteArray contents = pattern(20000);
    _server()->setFiles({{"/fs/first.bin", contents}, {"/fs/second.bin", pattern(10)}});

    QSignalSpy completeSpy(_ftp(), &FTPManager::downloadComplete);
    QVERIFY(_ftp()->download(1, QStringLiteral("/fs/first.bin"), _target->path(), QString(), true));
    // No event has been handled since the first call, so the client is certain to be busy here.
    QVERIFY(!_ftp()->download(1, QStringLiteral("/fs/second.bin"), _target->path(), QString(), true));

    QVERIFY(completeSpy.wait(completionWaitMs));
    QCOMPARE(completeSpy.count(), 1);
    QCOMPARE(completeSpy.first().at(1).toString(), QString());
    QFile file(completeSpy.first().at(0).toString());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
    // The refused request sent nothing and did not disturb the first download.
    QCOMPARE(_requests(MAV_FTP_OPCODE_OPENFILERO).count(), 1);
}

void FTPManagerFaultsTest::ignoresRepliesOfOthers()
{
    _server()->setFiles({{"/fs/x.bin", pattern(10)}});
    SimulatedFtpFault stall;
    stall.stall = true;
    // Keeps the open request unanswered, so the client goes on waiting while the wrong replies
    // come in.
    _server()->setFault(MAV_FTP_OPCODE_OPENFILERO, stall);

    QSignalSpy completeSpy(_ftp(), &FTPManager::downloadComplete);
    QVERIFY(_ftp()->download(1, QStringLiteral("/fs/x.bin"), _target->path(), QString(), true));
    QTRY_COMPARE_WITH_TIMEOUT(_requests(MAV_FTP_OPCODE_OPENFILERO).count(), 1, TavTestWaits::arrivalMs);
    const SimulatedFtpPacket open = _requests(MAV_FTP_OPCODE_OPENFILERO).first();

    // A refusal that would end the download if it were accepted. Each delivery below changes one
    // thing about it, so each shows one check of the client.
    SimulatedFtpPacket notFound;
    notFound.seqNumber = uint16_t(open.seqNumber + 1);
    notFound.opcode = MAV_FTP_OPCODE_NAK;
    notFound.reqOpcode = MAV_FTP_OPCODE_OPENFILERO;
    notFound.size = 1;
    notFound.data = QByteArray(1, char(MAV_FTP_ERR_FILENOTFOUND));

    // The right system but another component than the one asked.
    _deliverReply(MAV_COMP_ID_CAMERA, notFound);
    // Addressed to system 254, not to us.
    _deliverReply(MAV_COMP_ID_AUTOPILOT1, notFound, gcsSystemId - 1);
    SimulatedFtpPacket old = notFound;
    // Carries the number of the request itself, where the reply to it is numbered one higher.
    old.seqNumber = uint16_t(open.seqNumber);
    _deliverReply(MAV_COMP_ID_AUTOPILOT1, old);
    // The number fits, but the reply says that it answers another kind of request.
    SimulatedFtpPacket otherRequest = notFound;
    otherRequest.reqOpcode = MAV_FTP_OPCODE_READFILE;
    _deliverReply(MAV_COMP_ID_AUTOPILOT1, otherRequest);
    // Read straight after the deliveries: an accepted refusal would have completed the download
    // within the call, as the accepted one does below.
    QCOMPARE(completeSpy.count(), 0);

    // The same reply, from the vehicle to us, is taken.
    _deliverReply(MAV_COMP_ID_AUTOPILOT1, notFound);
    QCOMPARE(completeSpy.count(), 1);
    QCOMPARE(completeSpy.first().at(1).toString(), QStringLiteral("Download failed: File Not Found"));

    // Idle, the client takes nothing.
    _deliverReply(MAV_COMP_ID_AUTOPILOT1, notFound);
    QCOMPARE(completeSpy.count(), 1);
}

void FTPManagerTest::sequenceNumbersRunOnAcrossDownloads()
{
    // Numbered from the vehicle's first request on.
    QVERIFY(_connectNewVehicle());
    // 1000 bytes fit one burst and nothing is lost, so no single reads come between the requests
    // counted below.
    _server()->setFiles({{"/fs/x.bin", pattern(1000)}});
    QVERIFY(_download(QStringLiteral("/fs/x.bin")).completed);
    QVERIFY(_download(QStringLiteral("/fs/x.bin")).completed);

    // Open, burst and reset, twice; the second open is numbered on from
    // the first download's last request.
    const QList<SimulatedFtpPacket> requests = _requests();
    QCOMPARE(requests.count(), 6);
    QCOMPARE(int(requests.first().seqNumber), 1);
    QCOMPARE(int(requests.at(3).opcode), int(MAV_FTP_OPCODE_OPENFILERO));
    // Two higher, since the reply to the reset takes the number in between.
    QCOMPARE(int(requests.at(3).seqNumber), int(requests.at(2).seqNumber) + 2);
}

// The client asks once and repeats three times, four requests in all, before it fails the
// download.
void FTPManagerRecoveryTest::unansweredBurstIsRepeatedThreeTimes()
{
    _server()->setFiles({{"/fs/x.bin", pattern(1000)}});
    SimulatedFtpFault stall;
    stall.stall = true;
    _server()->setFault(MAV_FTP_OPCODE_BURSTREADFILE, stall);
    _expireWaitsForUnanswered(MAV_FTP_OPCODE_BURSTREADFILE);

    const Outcome outcome = _download(QStringLiteral("/fs/x.bin"));
    QVERIFY(outcome.completed);
    QCOMPARE(outcome.error, QStringLiteral("Download failed"));

    // A repeat carries the number of the request it repeats.
    const QList<SimulatedFtpPacket> bursts = _requests(MAV_FTP_OPCODE_BURSTREADFILE);
    QCOMPARE(bursts.count(), 4);
    for (const SimulatedFtpPacket& burst : bursts) {
        // With the same number, a late reply to an earlier try would still fit the request now
        // waiting.
        QCOMPARE(burst.seqNumber, bursts.first().seqNumber);
        QCOMPARE(burst.offset, 0u);
        QCOMPARE(int(burst.size), ftpMaxData);
    }
    _verifyNothingLeft();
}

// Moves the moment of the time-out through the whole burst, from its first reply to its end of
// file, seen from either side of the link.
void FTPManagerRecoveryTest::expiredBurstWaitKeepsTheFileWhole_data()
{
    // True counts replies as the client's vehicle takes them, false as the server sends them.
    QTest::addColumn<bool>("whenTaken");
    QTest::addColumn<int>("burstReplies");
    QTest::addColumn<int>("expiries");

    // The file takes five data packets and the end of file. The wait
    // expires once the client has taken this many burst replies, or once
    // the vehicle has sent them and the client has taken none of this pass.
    QTest::newRow("first reply sent") << false << 1 << 1;
    QTest::newRow("first reply taken, the rest queued") << true << 1 << 1;
    QTest::newRow("third reply taken, the rest queued") << true << 3 << 1;
    QTest::newRow("last data taken, end of file queued") << true << 5 << 1;
    QTest::newRow("end of file sent") << false << 6 << 1;
    // The second expiry follows at once, so three requests for the same burst are under way
    // together.
    QTest::newRow("two waits expired mid-burst") << true << 2 << 2;
    QTest::newRow("two waits expired at the end of file") << false << 6 << 2;
}

// A reply late beyond the time-out, as on a busy machine: the burst is asked
// for again while the first one's replies are still on their way, and the
// file must still be the vehicle's, byte for byte. The announced size is an
// estimate, as for ArduPilot's parameter package, so nothing checks the
// length but the end of file.
void FTPManagerRecoveryTest::expiredBurstWaitKeepsTheFileWhole()
{
    QFETCH(bool, whenTaken);
    QFETCH(int, burstReplies);
    QFETCH(int, expiries);

    // 4 * 239 = 956, so the fifth packet carries the remaining 150 bytes and the end of file is
    // the sixth reply.
    const QByteArray contents = pattern(1106);
    _server()->setFiles({{"@PARAM/param.pck", contents}});
    _server()->setAnnouncedSize(QStringLiteral("@PARAM/param.pck"), 100000);
    // Dies with the case, and the connections below with it.
    QObject context;
    int counted = 0;
    const auto countBurstReply = [this, &counted, burstReplies, expiries](uint8_t reqOpcode) {
        // Other replies are not counted, and the count goes on past the chosen number, so the
        // waits are ended at one moment and not again when the repeated burst brings more replies.
        if (reqOpcode != MAV_FTP_OPCODE_BURSTREADFILE || ++counted != burstReplies) {
            return;
        }
        for (int i = 0; i < expiries; ++i) {
            // Each expiry must leave the client waiting again. Had it given up instead, the second
            // would have nothing to end.
            QVERIFY(_ftp()->replyTimeoutPending());
            _ftp()->expireReplyTimeout();
        }
    };
    if (whenTaken) {
        connect(_connection.vehicle(), &Vehicle::mavlinkMessageReceived, &context,
                [countBurstReply](const mavlink_message_t& message) {
                    if (message.msgid != MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL) {
                        return;
                    }
                    mavlink_file_transfer_protocol_t decoded;
                    mavlink_msg_file_transfer_protocol_decode(&message, &decoded);
                    countBurstReply(SimulatedFtpPacket::fromPayload(decoded.payload).reqOpcode);
                });
    } else {
        // The server signals a reply as it sends it, before the client can have handled it.
        connect(_server(), &SimulatedFtpServer::replySent, &context,
                [countBurstReply](const SimulatedFtpPacket& reply) { countBurstReply(reply.reqOpcode); });
    }

    // The size is not checked, since the server announces 100000 for 1106 bytes.
    const Outcome outcome = _download(QStringLiteral("@PARAM/param.pck"), QString(), false);
    QVERIFY(outcome.completed);
    QCOMPARE(outcome.error, QString());
    QFile file(outcome.file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
    // The first request and at least one more for each expiry, which proves that the waits were
    // really ended during the burst.
    QVERIFY(_requests(MAV_FTP_OPCODE_BURSTREADFILE).count() >= 1 + expiries);
    QTRY_VERIFY_WITH_TIMEOUT(!_server()->hasOpenSession(), TavTestWaits::arrivalMs);
}

void FTPManagerAbortTest::abortTerminatesTheSession_data()
{
    QTest::addColumn<bool>("fromProgress");

    QTest::newRow("while the burst is held back") << false;
    QTest::newRow("from the progress signal") << true;
}

void FTPManagerAbortTest::abortTerminatesTheSession()
{
    QFETCH(bool, fromProgress);

    _server()->setFiles({{"/fs/x.bin", pattern(40000)}});
    // Holding the burst back leaves the download open with no data, so the abort meets a pending
    // wait.
    if (!fromProgress) {
        SimulatedFtpFault stall;
        stall.stall = true;
        _server()->setFault(MAV_FTP_OPCODE_BURSTREADFILE, stall);
    }
    FTPManager* ftp = _ftp();
    // As the component information aborts a slow download.
    QMetaObject::Connection abortOnProgress;
    if (fromProgress) {
        // Aborts from inside the signal, while the client is still handling a data packet. The
        // client is also the context, so the connection would live as long as the client does.
        abortOnProgress = connect(ftp, &FTPManager::commandProgress, ftp, [ftp] { ftp->abortDownload(); });
    }

    QSignalSpy completeSpy(ftp, &FTPManager::downloadComplete);
    QVERIFY(ftp->download(1, QStringLiteral("/fs/x.bin"), _target->path(), QString(), true));
    if (!fromProgress) {
        // The burst request shows that the file is open. Before that an abort does nothing, as
        // abortBeforeTheFileIsOpenDoesNothing() checks.
        QTRY_COMPARE_WITH_TIMEOUT(_requests(MAV_FTP_OPCODE_BURSTREADFILE).count(), 1, TavTestWaits::arrivalMs);
        ftp->abortDownload();
    }
    QVERIFY(completeSpy.wait(completionWaitMs));
    // The client serves the next case too, whose download would be aborted at its first progress.
    // In the other row the connection is empty and this has no effect.
    disconnect(abortOnProgress);

    QCOMPARE(completeSpy.count(), 1);
    QCOMPARE(completeSpy.first().at(1).toString(), QStringLiteral("Aborted"));
    const QList<SimulatedFtpPacket> terminates = _requests(MAV_FTP_OPCODE_TERMINATESESSION);
    QCOMPARE(terminates.count(), 1);
    // The session ended is the one the data was read from.
    QCOMPARE(terminates.first().session, _requests(MAV_FTP_OPCODE_BURSTREADFILE).first().session);
    QVERIFY(!_server()->hasOpenSession());
    // An abort ends its own session; the reset of all sessions belongs to a download that ran to
    // its end.
    QVERIFY(_requests(MAV_FTP_OPCODE_RESETSESSION).isEmpty());
    _verifyNothingLeft();
}

void FTPManagerAbortTest::abortBeforeTheFileIsOpenDoesNothing()
{
    _server()->setFiles({{"/fs/x.bin", pattern(10)}});
    SimulatedFtpFault stall;
    stall.stall = true;
    // Without an answer to the open there is no session that an abort could end.
    _server()->setFault(MAV_FTP_OPCODE_OPENFILERO, stall);
    _expireWaitsForUnanswered(MAV_FTP_OPCODE_OPENFILERO);

    QSignalSpy completeSpy(_ftp(), &FTPManager::downloadComplete);
    QVERIFY(_ftp()->download(1, QStringLiteral("/fs/x.bin"), _target->path(), QString(), true));
    _ftp()->abortDownload();
    QVERIFY(_waitForCompletion(completeSpy));
    // The text is that of a request given up, not "Aborted": the abort left no trace and the open
    // ran out of tries.
    QCOMPARE(completeSpy.first().at(1).toString(), QStringLiteral("Download failed"));
    QVERIFY(_requests(MAV_FTP_OPCODE_TERMINATESESSION).isEmpty());
}

void FTPManagerAbortTest::abortWhenIdleDoesNothing()
{
    _server()->setFiles({{"/fs/x.bin", pattern(1000)}});
    const Outcome outcome = _download(QStringLiteral("/fs/x.bin"));
    QVERIFY(outcome.completed);
    QCOMPARE(outcome.error, QString());
    const int requestCount = _requests().count();

    // Made after the first download, so the one signal expected below is that of the second.
    QSignalSpy completeSpy(_ftp(), &FTPManager::downloadComplete);
    _ftp()->abortDownload();
    // A download after it proves the client idle and no abort pending.
    QVERIFY(_download(QStringLiteral("/fs/x.bin")).completed);
    QCOMPARE(completeSpy.count(), 1);
    // An abort kept in mind from the idle time would have ended this download with an error.
    QCOMPARE(completeSpy.first().at(1).toString(), QString());
    QVERIFY(_requests(MAV_FTP_OPCODE_TERMINATESESSION).isEmpty());
    // The second download of the same file has a name of its own and leaves the first one's file
    // alone.
    QVERIFY(QFile::exists(outcome.file));
    QVERIFY(_requests().count() > requestCount);
}

void FTPManagerAbortTest::unansweredAbortFails()
{
    _server()->setFiles({{"/fs/x.bin", pattern(5000)}});
    SimulatedFtpFault stall;
    stall.stall = true;
    _server()->setFault(MAV_FTP_OPCODE_BURSTREADFILE, stall);
    // The request to end the session is left unanswered as well, so the abort cannot finish
    // normally.
    _server()->setFault(MAV_FTP_OPCODE_TERMINATESESSION, stall);

    QSignalSpy completeSpy(_ftp(), &FTPManager::downloadComplete);
    QVERIFY(_ftp()->download(1, QStringLiteral("/fs/x.bin"), _target->path(), QString(), true));
    QTRY_COMPARE_WITH_TIMEOUT(_requests(MAV_FTP_OPCODE_BURSTREADFILE).count(), 1, TavTestWaits::arrivalMs);
    // Follows the burst and precedes the abort: the condition now watches the requests to end the
    // session, of which none has been sent yet.
    _expireWaitsForUnanswered(MAV_FTP_OPCODE_TERMINATESESSION);
    _ftp()->abortDownload();
    QVERIFY(_waitForCompletion(completeSpy));
    // Since the vehicle did not confirm, the download is reported as failed rather than aborted.
    QCOMPARE(completeSpy.first().at(1).toString(), QStringLiteral("Download failed"));

    // Each resend is a request of its own.
    const QList<SimulatedFtpPacket> terminates = _requests(MAV_FTP_OPCODE_TERMINATESESSION);
    // One request and three repeats.
    QCOMPARE(terminates.count(), 4);
    for (int i = 1; i < terminates.count(); ++i) {
        // Unlike a repeated burst, which keeps its number, each of these moves on by two, as a new
        // request after a reply does.
        QCOMPARE(int(terminates.at(i).seqNumber), int(terminates.at(i - 1).seqNumber) + 2);
    }
    _verifyNothingLeft();
}

void FTPManagerAbortTest::vehicleRemovedDuringDownloadLeavesNothing()
{
    _server()->setFiles({{"/fs/x.bin", pattern(50000)}});
    // A burst of 20 packets brings 4780 of the 50000 bytes, so the file is far from complete when
    // the first progress is seen.
    _server()->setBurstPacketLimit(20);
    // Turns null when the client is destroyed, which is how the test sees its end.
    QPointer<FTPManager> ftp = _ftp();
    QSignalSpy progressSpy(ftp.data(), &FTPManager::commandProgress);
    QVERIFY(ftp->download(1, QStringLiteral("/fs/x.bin"), _target->path(), QString(), true));
    QVERIFY(progressSpy.wait(completionWaitMs));
    // Proves that a partial file is there to be cleaned up; the check at the end would mean
    // nothing without it.
    QCOMPARE(_filesInTarget().count(), 1);

    QVERIFY(closeEverything());
    // The client may outlive the call above for a moment, so its end is awaited before the folder
    // is looked at.
    QTRY_VERIFY_WITH_TIMEOUT(ftp.isNull(), TavTestWaits::arrivalMs);
    _verifyNothingLeft();
}

TAV_REGISTER_APP_TEST(FTPManagerTest)
TAV_REGISTER_APP_TEST(FTPManagerRecoveryTest)
TAV_REGISTER_APP_TEST(FTPManagerFaultsTest)
TAV_REGISTER_APP_TEST(FTPManagerAbortTest)
#include "FTPManagerTest.moc"
