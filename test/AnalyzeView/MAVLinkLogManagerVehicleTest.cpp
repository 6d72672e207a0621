/*
 * Drives the application's own log manager against a simulated PX4 vehicle and checks the files it
 * records. A test first hands the simulated vehicle its set-up, such as a generated ULog, lost
 * payloads or a refused command, then calls _connect(), and only then starts recording.
 * _awaitStreamProcessed() tells when the ground station has handled everything sent, after which
 * the recorded file can be compared with the original. The manager and its log folder are shared
 * by the tests, so counts are taken relative to the start of a test and init() switches the
 * automatic features off again.
 */
#include "MAVLinkLogManager.h"

#include "ConnectedSimulatedVehicle.h"
#include "FileSizeLimit.h"
#include "MAVLinkLogFiles.h"
#include "MultiVehicleManager.h"
#include "QmlObjectListModel.h"
#include "SimulatedLogStreamer.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "TestHttpServer.h"
#include "ULogTestWriter.h"
#include "VehicleTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstring>

using namespace VehicleTestHelpers;

// Lets a command result be a column of test data.
Q_DECLARE_METATYPE(MAV_RESULT)

namespace {

// An upper bound for a recording on a busy machine under the sanitizers.
constexpr int streamingDoneTimeoutMs = 60000;
// A ULog file opens with 16 fixed bytes that are not framed as a message, so splitting into
// messages starts after them.
constexpr int fileHeaderSize = 16;
constexpr int dataMessages = 300;

using Sequences = QSet<uint16_t>;

// The one manager of the running application. What a test sets on it lasts into the next test
// unless init() or the test resets it.
MAVLinkLogManager* manager()
{
    return tavApp()->toolbox()->mavlinkLogManager();
}

// A ULog whose every data message is different, so that each one found in
// a recording can be told apart; ackedBytes is the size of its header and
// definitions.
QByteArray testLog(int& ackedBytes, int messages = dataMessages)
{
    ULogTestWriter writer;
    writer.addFormat(QStringLiteral("sample"), QStringLiteral("uint64_t timestamp;uint32_t index;uint8_t[20] fill;"));
    writer.addSubscription(1, QStringLiteral("sample"));
    // Read before any data message is added, so it covers just the header and definitions.
    ackedBytes = writer.data().size();
    // Each payload is 8 bytes of timestamp, 4 of index and 20 of fill, 32 in all. The fill repeats
    // after 256 messages, but timestamp and index do not, which keeps the messages distinct.
    for (int i = 0; i < messages; ++i) {
        QByteArray payload;
        ULogTestWriter::appendValue<quint64>(payload, quint64(i) * 1000);
        ULogTestWriter::appendValue<quint32>(payload, quint32(i));
        payload.append(QByteArray(20, char(i)));
        writer.addData(1, payload);
    }
    return writer.data();
}

// The messages after the file header; an incomplete tail is one more entry.
QList<QByteArray> messagesOf(const QByteArray& ulog)
{
    QList<QByteArray> messages;
    int at = fileHeaderSize;
    while (at < ulog.size()) {
        // The length field holds the payload size without its own two bytes and the type byte: 02
        // 00 means 2 + 3 = 5 bytes. With fewer than two bytes left there is no length to read, and
        // 0 makes the rest one last entry and ends the loop.
        const int length = at + 2 <= ulog.size() ? qFromLittleEndian<quint16>(ulog.constData() + at) + 3 : 0;
        messages.append(ulog.mid(at, length > 0 ? length : -1));
        at += length > 0 ? length : ulog.size();
    }
    return messages;
}

QByteArray dropout(int milliseconds)
{
    // The explicit length keeps the zero byte, at which a plain string would end. A dropout of 10
    // ms becomes 02 00 4F 0A 00.
    QByteArray message("\x02\x00O", 3);
    ULogTestWriter::appendValue<quint16>(message, quint16(milliseconds));
    return message;
}

// A file that cannot be opened reads as empty, which then fails the comparison with the original.
QByteArray logFileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Recording a PX4 vehicle's log stream into a ULog file, against the
// simulated vehicle's stream with payloads lost or sent twice.
class MAVLinkLogManagerVehicleTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordsStream_data();
    void recordsStream();
    void followsArmingOnlyWithAutoStart_data();
    void followsArmingOnlyWithAutoStart();
    void refusedStartDiscardsTheFile_data();
    void refusedStartDiscardsTheFile();
    void startAskedBeforeTheLastOneIsAnsweredRecords_data();
    void startAskedBeforeTheLastOneIsAnsweredRecords();
    void corruptHeaderEndsRecording();
    void fullDiskEndsRecordingWithoutUpload_data();
    void fullDiskEndsRecordingWithoutUpload();
    void deleteLogRemovesFileAndMarker();

private:
    // False if the vehicle does not connect, does not become the active one, or cannot be asked to
    // log.
    bool _connect();
    // True once the ground station has handled the whole stream.
    bool _awaitStreamProcessed();
    // The record with the greatest name, or null for an empty list.
    MAVLinkLogFiles* _newestRecord() const;
    // The first record still being written, or null. Use it where two recordings may share a name.
    MAVLinkLogFiles* _writingRecord() const;
    // Built from the record's name, so take the path before a step that may remove the record.
    QString _pathOf(const MAVLinkLogFiles* record) const;
    // Reaches through the simulated vehicle, so call it only after _connect().
    SimulatedLogStreamer* _streamer() const { return _connection.simulated()->logStreamer(); }

    // Replaced in cleanup(), so no set-up is carried over into the next row.
    ConnectedSimulatedVehicle _connection;
};

// Undoes what an earlier test switched on in the shared manager.
void MAVLinkLogManagerVehicleTest::init()
{
    manager()->setEnableAutoStart(false);
    manager()->setEnableAutoUpload(false);
    QVERIFY(!manager()->logFolder().isEmpty());
}

// Drops the simulated vehicle first, then closes what is left in the application. No recording may
// outlive its vehicle.
void MAVLinkLogManagerVehicleTest::cleanup()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
    QVERIFY(!manager()->logRunning());
}

bool MAVLinkLogManagerVehicleTest::_connect()
{
    if (!_connection.connect(MAV_AUTOPILOT_PX4)) return false;
    Vehicle* vehicle = _connection.vehicle();
    // The manager is asked only once the new vehicle is the active one.
    return QTest::qWaitFor([vehicle] { return multiVehicleManager()->activeVehicle() == vehicle; }, streamingDoneTimeoutMs) &&
           manager()->canStartLog();
}

bool MAVLinkLogManagerVehicleTest::_awaitStreamProcessed()
{
    SimulatedLogStreamer* streamer = _streamer();
    // This covers the sending side only; payloads may still be on their way to the ground station,
    // which is what the marker message below is for.
    if (!QTest::qWaitFor([streamer] { return streamer->finished(); }, streamingDoneTimeoutMs)) return false;
    // A message sent after the stream arrives after all of it.
    QSignalSpy received(_connection.vehicle(), &Vehicle::mavlinkMessageReceived);
    // The name field has ten bytes, so the nine letters still leave room for a terminating zero.
    mavlink_named_value_int_t marker{};
    std::strncpy(marker.name, "streamend", sizeof(marker.name));
    _connection.simulated()->sendMessage(MAVLINK_MSG_ID_NAMED_VALUE_INT, marker);
    return QTest::qWaitFor(
        [&received] {
            // Other messages keep arriving as well, so the whole list is searched on each poll and
            // not just its last entry.
            return std::any_of(received.cbegin(), received.cend(), [](const QList<QVariant>& arguments) {
                return arguments.first().value<mavlink_message_t>().msgid == MAVLINK_MSG_ID_NAMED_VALUE_INT;
            });
        },
        streamingDoneTimeoutMs);
}

MAVLinkLogFiles* MAVLinkLogManagerVehicleTest::_newestRecord() const
{
    MAVLinkLogFiles* newest = nullptr;
    for (int i = 0; i < manager()->logFiles()->count(); ++i) {
        auto* record = qobject_cast<MAVLinkLogFiles*>(manager()->logFiles()->get(i));
        // Names are compared as text. On a tie the earlier entry in the list stays.
        if (!newest || record->name() > newest->name()) newest = record;
    }
    return newest;
}

MAVLinkLogFiles* MAVLinkLogManagerVehicleTest::_writingRecord() const
{
    for (int i = 0; i < manager()->logFiles()->count(); ++i) {
        auto* record = qobject_cast<MAVLinkLogFiles*>(manager()->logFiles()->get(i));
        if (record->writing()) return record;
    }
    return nullptr;
}

QString MAVLinkLogManagerVehicleTest::_pathOf(const MAVLinkLogFiles* record) const
{
    return QDir(manager()->logFolder()).filePath(record->name() + QStringLiteral(".ulg"));
}

// The rows expect 10 ms of dropout for each lost payload, added up over a gap: one lost gives 10,
// three in a row give 30.
void MAVLinkLogManagerVehicleTest::recordsStream_data()
{
    QTest::addColumn<uint16_t>("firstSequence");
    QTest::addColumn<Sequences>("dropped");
    QTest::addColumn<Sequences>("repeated");
    // The dropout durations expected in the file, in order.
    QTest::addColumn<QList<int>>("dropouts");

    QTest::newRow("whole stream") << uint16_t(0) << Sequences() << Sequences() << QList<int>();
    // A payload sent twice must be written once, so the file still equals the original.
    QTest::newRow("repeated payloads") << uint16_t(0) << Sequences() << Sequences{1, 5, 6} << QList<int>();
    QTest::newRow("one lost data payload") << uint16_t(0) << Sequences{6} << Sequences() << QList<int>{10};
    QTest::newRow("three lost in a row") << uint16_t(0) << Sequences{6, 7, 8} << Sequences() << QList<int>{30};
    // Numbers are 16 bits wide, so 0 follows 65535. The two losses are one gap of 20 ms, not two
    // gaps and not a jump of 65535 payloads.
    QTest::newRow("losses across the wrap") << uint16_t(65530) << Sequences{65535, 0} << Sequences()
                                            << QList<int>{20};
    // Sequences 4 to 33 are 30 payloads, which would be 300 ms; the expected value stops at 250.
    QTest::newRow("more than 25 lost") << uint16_t(0) << [] {
        Sequences lost;
        for (uint16_t s = 4; s < 34; ++s) lost.insert(s);
        return lost;
    }() << Sequences() << QList<int>{250};
}

void MAVLinkLogManagerVehicleTest::recordsStream()
{
    QFETCH(uint16_t, firstSequence);
    QFETCH(Sequences, dropped);
    QFETCH(Sequences, repeated);
    QFETCH(QList<int>, dropouts);

    int ackedBytes = 0;
    const QByteArray original = testLog(ackedBytes);
    // Set before _connect(), so the stream and its disturbances are in place before recording is
    // asked for.
    _connection.setSimulatedSetUp([&](SimulatedVehicle& simulated) {
        simulated.logStreamer()->setStream(original, ackedBytes);
        simulated.logStreamer()->setFirstSequence(firstSequence);
        simulated.logStreamer()->dropPayloads(dropped);
        simulated.logStreamer()->repeatPayloads(repeated);
    });
    QVERIFY(_connect());
    // Created after connecting, so that it counts only the change caused by the new recording.
    QSignalSpy filesChanged(manager(), &MAVLinkLogManager::logFilesChanged);

    manager()->startLogging();
    QVERIFY(manager()->logRunning());
    QCOMPARE(filesChanged.count(), 1);
    MAVLinkLogFiles* record = _newestRecord();
    QVERIFY(record->writing());
    // The name begins with the system id padded to three digits; an id of 7 would give "007-".
    QVERIFY(record->name().startsWith(QStringLiteral("%1-").arg(ConnectedSimulatedVehicle::systemId, 3, 10,
                                                                 QLatin1Char('0'))));
    QVERIFY(_awaitStreamProcessed());
    // Every acknowledged payload is acknowledged.
    QList<uint16_t> expectedAcks = _streamer()->ackedSequences();
    // Acknowledgements travel back to the vehicle, so the last ones may arrive after the ground
    // station has handled the stream.
    QTRY_COMPARE_WITH_TIMEOUT(_streamer()->acks().size(), expectedAcks.size(), streamingDoneTimeoutMs);
    QList<uint16_t> acks = _streamer()->acks();
    // Sorting takes arrival order out of the comparison, while a missing, extra or doubled
    // acknowledgement still shows.
    std::sort(acks.begin(), acks.end());
    std::sort(expectedAcks.begin(), expectedAcks.end());
    QCOMPARE(acks, expectedAcks);
    // Taken while still recording: the size shown must already match the file that is left after
    // stopping.
    const int sizeBeforeStop = int(record->size());

    manager()->stopLogging();
    QVERIFY(!manager()->logRunning());
    QVERIFY(!record->writing());
    const QByteArray recorded = logFileContents(_pathOf(record));
    QCOMPARE(recorded.size(), sizeBeforeStop);
    // Checked on its own because messagesOf() skips these bytes.
    QCOMPARE(recorded.left(fileHeaderSize), original.left(fileHeaderSize));
    if (dropouts.isEmpty()) {
        QCOMPARE(recorded, original);
        return;
    }
    // What is left is the original's messages in order, a dropout message
    // standing where some went missing.
    const QList<QByteArray> originalMessages = messagesOf(original);
    QList<int> foundDropouts;
    // Index of the first original message not yet matched. Recorded messages may skip originals
    // but never go back: if 12 follows 9, the index moves from 10 over 11 to 12 and then stands at
    // 13. A damaged, repeated or misplaced message finds no match and runs off the end.
    int next = 0;
    for (const QByteArray& message : messagesOf(recorded)) {
        if (message.size() == 5 && message.startsWith(QByteArray("\x02\x00O", 3))) {
            // The duration follows the three bytes of length and type.
            foundDropouts.append(qFromLittleEndian<quint16>(message.constData() + 3));
            QCOMPARE(message, dropout(foundDropouts.last()));
            continue;
        }
        while (next < originalMessages.size() && originalMessages.at(next) != message) ++next;
        QVERIFY2(next < originalMessages.size(), "a recorded message is not in the original or out of order");
        ++next;
    }
    QCOMPARE(foundDropouts, dropouts);
    // Recording must recover after a gap and go on to the end of the stream, with no partial
    // message behind it.
    QCOMPARE(messagesOf(recorded).last(), originalMessages.last());
}

void MAVLinkLogManagerVehicleTest::followsArmingOnlyWithAutoStart_data()
{
    QTest::addColumn<bool>("autoStart");

    QTest::newRow("auto start") << true;
    QTest::newRow("by hand") << false;
}

void MAVLinkLogManagerVehicleTest::followsArmingOnlyWithAutoStart()
{
    QFETCH(bool, autoStart);

    int ackedBytes = 0;
    const QByteArray original = testLog(ackedBytes);
    _connection.setSimulatedSetUp(
        [&](SimulatedVehicle& simulated) { simulated.logStreamer()->setStream(original, ackedBytes); });
    QVERIFY(_connect());
    manager()->setEnableAutoStart(autoStart);
    Vehicle* vehicle = _connection.vehicle();

    vehicle->setArmed(true);
    // Arming is a request to the vehicle; armed() changes only once the event loop has handled its
    // answer.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->armed(), streamingDoneTimeoutMs);
    // Not polled: the manager has to react to arming by the time armed() reads true.
    QCOMPARE(manager()->logRunning(), autoStart);
    if (!autoStart) manager()->startLogging();
    // Either way there is now an open recording, which the checks after disarming follow.
    MAVLinkLogFiles* record = _newestRecord();
    QVERIFY(record->writing());

    vehicle->setArmed(false);
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->armed(), streamingDoneTimeoutMs);
    // A recording started by hand outlives the flight.
    QCOMPARE(manager()->logRunning(), !autoStart);
    QCOMPARE(record->writing(), !autoStart);
    // Ends the recording started by hand, since cleanup() expects none to be running.
    manager()->stopLogging();
}

// A denied start also rules out further attempts with this vehicle, while a failed one may be
// tried again.
void MAVLinkLogManagerVehicleTest::refusedStartDiscardsTheFile_data()
{
    QTest::addColumn<MAV_RESULT>("result");
    QTest::addColumn<bool>("canStartAgain");
    QTest::addColumn<QString>("warning");

    QTest::newRow("denied") << MAV_RESULT_DENIED << false << QStringLiteral("Start MAVLink log command denied.");
    QTest::newRow("failed") << MAV_RESULT_FAILED << true << QStringLiteral("Start MAVLink log command failed.");
}

void MAVLinkLogManagerVehicleTest::refusedStartDiscardsTheFile()
{
    QFETCH(MAV_RESULT, result);
    QFETCH(bool, canStartAgain);
    QFETCH(QString, warning);

    // The simulated vehicle answers the start command with this result in place of accepting it.
    _connection.setSimulatedSetUp(
        [result](SimulatedVehicle& simulated) { simulated.setCommandResult(MAV_CMD_LOGGING_START, result); });
    QVERIFY(_connect());
    const int filesBefore = manager()->logFiles()->count();
    QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());

    manager()->startLogging();
    // The file is created before the vehicle has answered. Its path is kept because the record is
    // gone after the refusal.
    const QString path = _pathOf(_newestRecord());
    QVERIFY(QFile::exists(path));
    QTRY_VERIFY_WITH_TIMEOUT(!manager()->logRunning(), streamingDoneTimeoutMs);

    QVERIFY(!QFile::exists(path));
    // Both the file and its list entry have to go, or the list would offer a log that does not
    // exist.
    QCOMPARE(manager()->logFiles()->count(), filesBefore);
    QCOMPARE(manager()->canStartLog(), canStartAgain);
}

void MAVLinkLogManagerVehicleTest::startAskedBeforeTheLastOneIsAnsweredRecords_data()
{
    // Otherwise started twice while recording.
    QTest::addColumn<bool>("stoppedBetween");

    // As with automatic start on arming: armed, disarmed and armed again.
    QTest::newRow("started, stopped and started again") << true;
    // The second start must change nothing: the same record stays open and only one is added.
    QTest::newRow("started twice") << false;
}

// The vehicle answers a start only after all three calls: the recording
// that is open at the end gets the whole stream.
void MAVLinkLogManagerVehicleTest::startAskedBeforeTheLastOneIsAnsweredRecords()
{
    QFETCH(bool, stoppedBetween);

    int ackedBytes = 0;
    const QByteArray original = testLog(ackedBytes);
    _connection.setSimulatedSetUp(
        [&](SimulatedVehicle& simulated) { simulated.logStreamer()->setStream(original, ackedBytes); });
    QVERIFY(_connect());
    const int filesBefore = manager()->logFiles()->count();

    manager()->startLogging();
    // Used below just to compare pointers: after a stop in between, the open recording must be
    // another record.
    MAVLinkLogFiles* first = _newestRecord();
    if (stoppedBetween) manager()->stopLogging();
    manager()->startLogging();

    // Both may be named after the same millisecond: the open one is the one
    // still being written.
    MAVLinkLogFiles* recording = _writingRecord();
    QVERIFY(recording);
    QCOMPARE(recording != first, stoppedBetween);
    // The stopped recording keeps its entry, so stopping in between adds two and starting twice
    // adds one.
    QCOMPARE(manager()->logFiles()->count(), filesBefore + (stoppedBetween ? 2 : 1));
    QVERIFY(_awaitStreamProcessed());
    // The vehicle's answer to the first start, arriving late, must not have closed the recording
    // that is open now.
    QVERIFY(manager()->logRunning());
    QVERIFY(recording->writing());
    const QString path = _pathOf(recording);
    manager()->stopLogging();
    // Equal to the last byte: nothing of the stream may have gone to the first file or been
    // written twice.
    QCOMPARE(logFileContents(path), original);
    QCOMPARE(manager()->logFiles()->count(), filesBefore + (stoppedBetween ? 2 : 1));
}

void MAVLinkLogManagerVehicleTest::corruptHeaderEndsRecording()
{
    // Ten letters are shorter than the 16-byte file header and do not begin like one, so the first
    // payload already shows the stream to be unusable.
    _connection.setSimulatedSetUp(
        [](SimulatedVehicle& simulated) { simulated.logStreamer()->setStream(QByteArray(10, 'U'), 10); });
    QVERIFY(_connect());
    QTest::ignoreMessage(QtWarningMsg, "Corrupt log header. Canceling log download.");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error writing MAVLink log file:")));

    manager()->startLogging();
    QTRY_VERIFY_WITH_TIMEOUT(!manager()->logRunning(), streamingDoneTimeoutMs);

    // The partial file stays listed; the vehicle is told to stop.
    QVERIFY(QFile::exists(_pathOf(_newestRecord())));
    // The stop command needs time to reach the vehicle. The lambda is called anew on every poll
    // and so sees messages that have arrived since.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            for (const mavlink_message_t& message :
                 _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
                if (mavlink_msg_command_long_get_command(&message) == MAV_CMD_LOGGING_STOP) return true;
            }
            return false;
        }(),
        streamingDoneTimeoutMs);
}

void MAVLinkLogManagerVehicleTest::fullDiskEndsRecordingWithoutUpload_data()
{
    QTest::addColumn<int>("messages");
    // Where the disk is full, from the end of the whole stream.
    QTest::addColumn<int>("spaceShort");
    QTest::addColumn<bool>("cutInStream");

    // A data message takes 37 bytes in the file, 32 of payload and 5 of framing, so 2000 of them
    // are 74000 bytes. Ending 60000 short leaves room for about 378, and the limit is met in the
    // middle of the stream.
    QTest::newRow("full while the stream goes on") << 2000 << 60000 << true;
    // Ten bytes short cuts into the last message only.
    QTest::newRow("full at the last bytes, met when recording stops") << dataMessages << 10 << false;
}

void MAVLinkLogManagerVehicleTest::fullDiskEndsRecordingWithoutUpload()
{
    QFETCH(int, messages);
    QFETCH(int, spaceShort);
    QFETCH(bool, cutInStream);

    if (!tavApp()->mainWindow()) QVERIFY(tavApp()->_initNormalBoot());
    int ackedBytes = 0;
    const QByteArray original = testLog(ackedBytes, messages);
    _connection.setSimulatedSetUp(
        [&](SimulatedVehicle& simulated) { simulated.logStreamer()->setStream(original, ackedBytes); });
    QVERIFY(_connect());
    TestHttpServer reviewService;
    QVERIFY(reviewService.start());
    // Automatic upload is fully set up, with address and server, so that the missing request at
    // the end is due to the failed recording and not to a missing setting.
    manager()->setEnableAutoUpload(true);
    manager()->setEmailAddress(QStringLiteral("pilot@example.org"));
    manager()->setUploadURL(reviewService.url(QStringLiteral("/upload")));
    const int filesBefore = manager()->logFiles()->count();
    // Collects from here on, before the recording starts, so the message about the full disk
    // cannot be missed.
    const TavTestApplication::ShownMessages shown;
    QString path;

    {
        // The limit holds until the end of this block. stopLogging() is inside it, so bytes
        // written only on closing the file meet it as well.
        const FileSizeLimit limit(original.size() - spaceShort);
        manager()->startLogging();
        path = _pathOf(_newestRecord());
        if (cutInStream) {
            QTRY_VERIFY_WITH_TIMEOUT(!manager()->logRunning(), streamingDoneTimeoutMs);
        } else {
            QVERIFY(_awaitStreamProcessed());
            // The whole stream was handled without an error, so the shortage comes out only in
            // stopLogging() below.
            QVERIFY(manager()->logRunning());
        }
        // In the first row the recording has already ended by itself, and this call must not
        // report the failure a second time.
        manager()->stopLogging();
    }

    QVERIFY(!manager()->logRunning());
    QVERIFY(!manager()->uploading());
    QCOMPARE(reviewService.requests().size(), 0);
    // An incomplete log is not kept, neither on disk nor in the list.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(manager()->logFiles()->count(), filesBefore);
    // Told once, among whatever else the vehicle's connection showed.
    const QStringList told = shown.texts().filter(path);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QStringLiteral("File too large")), qPrintable(told.first()));
    // init() does not reset the address, so it is cleared here for the tests that follow.
    manager()->setEmailAddress(QString());
}

void MAVLinkLogManagerVehicleTest::deleteLogRemovesFileAndMarker()
{
    QVERIFY(_connect());
    // Starting and stopping at once is enough to get a listed log file; its contents don't matter
    // here.
    manager()->startLogging();
    manager()->stopLogging();
    MAVLinkLogFiles* record = _newestRecord();
    const QString path = _pathOf(record);
    const QString marker = MAVLinkLogFiles::uploadedMarkerPath(path);
    // An empty file will do, since the test is only about the marker being there or not.
    QFile markerFile(marker);
    QVERIFY(markerFile.open(QIODevice::WriteOnly));
    markerFile.close();
    // Counted with the new recording already listed, hence one less after deleting.
    const int filesBefore = manager()->logFiles()->count();

    record->setSelected(true);
    manager()->deleteLog();

    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(manager()->logFiles()->count(), filesBefore - 1);
}

#include "MAVLinkLogManagerVehicleTest.moc"

TAV_REGISTER_APP_TEST(MAVLinkLogManagerVehicleTest)
