/*
 * Plays generated telemetry logs through the real link manager, MAVLink protocol and main window,
 * and checks what comes out. _start() writes a log, starts its replay and attaches the controller,
 * which steers the replay as the user interface does, and a ReplayObserver, which brings the
 * link's signals to the test's thread. Packets are judged by the index that TelemetryLogBuilder
 * puts into them, as collected from the protocol by _received(). The link works on its own thread,
 * so most results are waited for. cleanup() has to close the links before the listeners go.
 */
#include "CommTestHelpers.h"
#include "LinkManager.h"
#include "LogReplayLink.h"
#include "LogReplayLinkConfiguration.h"
#include "LogReplayLinkController.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TelemetryLogBuilder.h"

#include <QDeadlineTimer>
#include <QQmlApplicationEngine>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace CommTestHelpers;
using ByteOrder = TelemetryLogBuilder::ByteOrder;

namespace {

constexpr quint64 replayStartUs = TelemetryLogBuilder::startUs;
constexpr quint64 replaySecondUs = TelemetryLogBuilder::secondUs;
// Log timestamps count microseconds, so a spacing of 5 * msUs puts records 5 ms apart.
constexpr quint64 msUs = 1000;
// Upper bounds that only end a hung test: a busy machine loads and plays the
// logs many times slower than a quiet one.
constexpr int eventWaitMs = 60000;

// Twenty-five minutes, one record a second.
TelemetryLogBuilder longLog()
{
    TelemetryLogBuilder log;
    // 1500 records have 1499 gaps of one second between them, which is the 24m:59s that
    // seekWhileLoadingIsRefused() expects.
    log.records(1500, replayStartUs, replaySecondUs);
    return log;
}

// Both ends are included: range(0, 4) gives the five indices 0 to 4.
QList<int> range(int first, int last)
{
    QList<int> indices;
    for (int index = first; index <= last; ++index) {
        indices.append(index);
    }
    return indices;
}

// Holds the link's thread at the end of loading, before it counts the log
// as loaded, until released or asked to stop. What the test does meanwhile
// happens while the log loads, however the machine schedules the threads.
class LoadingHold
{
public:
    explicit LoadingHold(LogReplayLink* link)
    {
        // Shared with the link's thread, which may still be leaving the
        // hold when the test is done with it.
        const auto state = _state;
        // Connected directly, so the functor runs inside the link's own emit, and loading cannot
        // go on until it returns.
        _connection = QObject::connect(
            link, &LogReplayLink::logFileStats, link,
            [state, link] {
                // Announced before the waiting starts, or the test would never learn that the
                // thread is held.
                state->reached.release();
                const QDeadlineTimer deadline(eventWaitMs);
                // Waits in steps of pollMs, so that a request to stop is noticed within about 10
                // ms without a release(). The deadline frees the thread if neither a release nor a
                // request comes.
                while (!state->released.tryAcquire(1, pollMs) && !link->isInterruptionRequested() &&
                       !deadline.hasExpired()) {
                }
            },
            Qt::DirectConnection);
    }
    // Disconnects first, so that no later emission enters the hold, then frees a thread that may
    // be waiting in it. This also covers a test that leaves early on a failed check. A release()
    // beyond the first merely raises the semaphore's count.
    ~LoadingHold()
    {
        QObject::disconnect(_connection);
        release();
    }
    LoadingHold(const LoadingHold&) = delete;
    LoadingHold& operator=(const LoadingHold&) = delete;

    // Polled: the link's thread starts only once this thread runs its events.
    bool reached() const { return _state->reached.available() > 0; }
    void release() { _state->released.release(); }

private:
    static constexpr int pollMs = 10;

    struct State {
        // Released by the link's thread and never acquired, so reached() stays true from the first
        // time on.
        QSemaphore reached;
        QSemaphore released;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
    QMetaObject::Connection _connection;
};

} // namespace

// Signals of the link's own thread, re-emitted on the test's thread where
// spies may count them.
class ReplayObserver : public QObject
{
    Q_OBJECT

public:
    // The connections are automatic: what the link's thread emits is queued to the thread this
    // object was created on. Nothing is therefore counted until the test runs its events, and a
    // test that blocks without running them hears nothing.
    explicit ReplayObserver(LogReplayLink* link)
    {
        connect(link, &LinkInterface::connected, this, &ReplayObserver::connected);
        connect(link, &LinkInterface::disconnected, this, &ReplayObserver::disconnected);
        connect(link, &LogReplayLink::playbackAtEnd, this, &ReplayObserver::playbackAtEnd);
        connect(link, &LogReplayLink::playbackStarted, this, &ReplayObserver::playbackStarted);
        // Passes on the bytes alone, so a spy finds the packet as its first argument. With this
        // object as the context, the functor runs on the test's thread as well.
        connect(link, &LinkInterface::bytesReceived, this,
                [this](LinkInterface* /*link*/, const QByteArray& bytes) { emit bytesReceived(bytes); });
    }

signals:
    void connected();
    void disconnected();
    void playbackAtEnd();
    void playbackStarted();
    void bytesReceived(const QByteArray& bytes);
};

class LogReplayLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void playsEveryPacketOnceInOrder_data();
    void playsEveryPacketOnceInOrder();
    void badLogsAreRefusedAndLeaveNothingBehind_data();
    void badLogsAreRefusedAndLeaveNothingBehind();
    void damagedLogsPlayTheirGoodPackets_data();
    void damagedLogsPlayTheirGoodPackets();
    void packetsGoOutExactlyAsRecorded_data();
    void packetsGoOutExactlyAsRecorded();
    void pauseStopsAndResumeContinuesWhereItStopped();
    void speedChangeWhilePausedReadsOnWithoutPlaying();
    void seekLandsOnAPacketAndPlaysOnFromThere();
    void playingAfterTheEndStartsOver_data();
    void playingAfterTheEndStartsOver();
    void disconnectEndsThePlaybackAndKeepsTheConfiguration();
    void replayEndsOnlyItsOwnSuspension_data();
    void replayEndsOnlyItsOwnSuspension();
    void closingRightAfterLoadingKeepsTheConfiguration();
    void seekWhileLoadingIsRefused();
    void closingWhileLoadingNeverPlays_data();
    void closingWhileLoadingNeverPlays();
    void secondReplayIsRefusedWhileOneRuns();
    void replayIsRefusedWhileAVehicleIsActive();

private:
    QString _writeLog(const TelemetryLogBuilder& log, const QString& name = QStringLiteral("flight.tlog"));
    LogReplayLink* _start(const TelemetryLogBuilder& log);
    QList<int> _received() const;
    QString _shownText() const { return _dialog->property("text").toString(); }

    // Belongs to the QML engine and is looked up once for the whole class, hence a plain pointer.
    QObject* _dialog = nullptr;
    std::unique_ptr<QTemporaryDir> _dir;
    // Counts changes of the dialog's text rather than calls: 0 means the user was told nothing
    // since init().
    std::unique_ptr<QSignalSpy> _userMessages;
    // Holds every message the protocol has passed on since init(). Tests clear it to look only at
    // what is played from then on.
    std::unique_ptr<QSignalSpy> _messages;
    std::unique_ptr<LogReplayLinkController> _controller;
    std::unique_ptr<ReplayObserver> _observer;
};

void LogReplayLinkTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
    // Possible only after the boot above, which loads the window that contains the dialog.
    _dialog = tavApp()->qmlAppEngine()->rootObjects().first()->findChild<QObject*>(QStringLiteral("messageDialog"));
    QVERIFY(_dialog);
    switchOffAutomaticLinks();
}

void LogReplayLinkTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    // Empties the dialog, so that a text left over from the case before is not taken for a new one
    // and the same text shown again still counts as a change. Done before the spy is made, to keep
    // this change out of its count.
    tavApp()->showAppMessage(QString());
    _userMessages = std::make_unique<QSignalSpy>(_dialog, SIGNAL(textChanged()));
    _messages = std::make_unique<QSignalSpy>(mavlinkProtocol(), &MAVLinkProtocol::messageReceived);
    _controller = std::make_unique<LogReplayLinkController>();
}

void LogReplayLinkTest::cleanup()
{
    // The replay's thread is stopped before its listeners go: Qt 5.15 never
    // frees a connection's functor when its receiver is destroyed while
    // another thread is queuing a call to it, and the leak check at exit
    // would end the class.
    QVERIFY(closeAllLinksAndConfigurations());
    _observer.reset();
    _controller.reset();
    // The vehicle may go a little after its link. The next case needs it gone, because
    // startLogReplay() refuses a log while a vehicle is active.
    QTRY_VERIFY_WITH_TIMEOUT(!tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), TavTestWaits::arrivalMs);
}

// Returns an empty path if the file could not be written. A case that needs two logs passes a
// second name, as the default one would replace the file being played.
QString LogReplayLinkTest::_writeLog(const TelemetryLogBuilder& log, const QString& name)
{
    const QString path = _dir->filePath(name);
    return log.write(path) ? path : QString();
}

// Returns null if the log cannot be written or the link manager refuses it, and then no observer
// is made. The link's thread starts only once this thread runs its events, so a caller may still
// attach spies after this returns without missing a signal.
LogReplayLink* LogReplayLinkTest::_start(const TelemetryLogBuilder& log)
{
    const QString path = _writeLog(log);
    if (path.isEmpty()) {
        return nullptr;
    }
    LogReplayLink* link = linkManager()->startLogReplay(path);
    if (link) {
        // As QML does: the link is taken straight from the link manager.
        _controller->setLink(link);
        _observer = std::make_unique<ReplayObserver>(link);
    }
    return link;
}

// Lists the packet indices in the order of arrival, so a comparison with range() finds lost,
// repeated and swapped packets alike. Messages for which packetIndex() gives a negative number are
// left out.
QList<int> LogReplayLinkTest::_received() const
{
    QList<int> indices;
    for (const QList<QVariant>& arguments : qAsConst(*_messages)) {
        const int index = TelemetryLogBuilder::packetIndex(arguments.at(1).value<mavlink_message_t>());
        if (index >= 0) {
            indices.append(index);
        }
    }
    return indices;
}

void LogReplayLinkTest::playsEveryPacketOnceInOrder_data()
{
    // Carried as int, so that the enum needs no registration as a meta type. The test casts it
    // back.
    QTest::addColumn<int>("byteOrder");
    QTest::newRow("big-endian timestamps") << int(ByteOrder::BigEndian);
    QTest::newRow("little-endian timestamps") << int(ByteOrder::LittleEndian);
}

void LogReplayLinkTest::playsEveryPacketOnceInOrder()
{
    QFETCH(int, byteOrder);
    TelemetryLogBuilder log;
    // Twenty records 5 ms apart last 19 * 5 = 95 ms.
    log.records(20, replayStartUs, 5 * msUs, static_cast<ByteOrder>(byteOrder));

    LogReplayLink* link = _start(log);
    QVERIFY(link);
    QVERIFY(link->isLogReplay());
    QSignalSpy atEndSpy(_observer.get(), &ReplayObserver::playbackAtEnd);
    QSignalSpy percentSpy(_controller.get(), &LogReplayLinkController::percentCompleteChanged);

    QVERIFY(atEndSpy.wait(eventWaitMs));
    // The end comes through the observer and the packets through the protocol, so the last packets
    // may be counted only after the end is heard.
    QTRY_COMPARE_WITH_TIMEOUT(_received(), range(0, 19), TavTestWaits::arrivalMs);
    QCOMPARE(atEndSpy.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!_controller->isPlaying(), TavTestWaits::arrivalMs);
    QVERIFY(!linkManager()->connectionsSuspended());
    // The playhead moved through the log: the last packet is near the end.
    QVERIFY(!percentSpy.isEmpty());
    // On the log's time scale packet 17 lies at 17/19, about 89 %, and packet 18 at about 95 %, so
    // a value above 90 means that the playhead got to one of the last two.
    QVERIFY(_controller->percentComplete() > 90.0);
    QCOMPARE(_userMessages->count(), 0);

    // Listed under the file's name, and kept for the next save.
    const SharedLinkConfigurationPtr config = link->linkConfiguration();
    QCOMPARE(config->name(), QStringLiteral("flight.tlog"));
    QVERIFY(!config->isDynamic());
    QVERIFY(linkManager()->linkConfigs().contains(config));
    QVERIFY(link->isConnected());
}

void LogReplayLinkTest::badLogsAreRefusedAndLeaveNothingBehind_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("error");

    const QString corrupt = QStringLiteral("The log file '%1' is corrupt or empty.");
    TelemetryLogBuilder backwards;
    // The first record is at one second and the last at zero, which makes the duration negative
    // although each record is whole.
    backwards.record(0, replayStartUs + replaySecondUs).record(1, replayStartUs + 2 * replaySecondUs).record(2, replayStartUs);
    TelemetryLogBuilder single;
    single.record(0, replayStartUs);

    QTest::newRow("missing file") << QByteArray() << true
                                  << "Unable to open log file: '%1', error: No such file or directory";
    QTest::newRow("empty file") << QByteArray() << false << corrupt;
    // The first eight bytes of a record are its timestamp, so nothing of the packet is left.
    QTest::newRow("timestamp only") << TelemetryLogBuilder().record(0, replayStartUs).bytes().left(8) << false << corrupt;
    QTest::newRow("one record") << single.bytes() << false << corrupt;
    QTest::newRow("last timestamp before the first") << backwards.bytes() << false << corrupt;
    QTest::newRow("zeros") << QByteArray(4096, '\0') << false << corrupt;
}

void LogReplayLinkTest::badLogsAreRefusedAndLeaveNothingBehind()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, missing);
    QFETCH(QString, error);
    const QString path = _dir->filePath(QStringLiteral("bad.tlog"));
    if (!missing) {
        QVERIFY(TelemetryLogBuilder().raw(content).write(path));
    }

    // Starting gives a link even for a log that cannot be played. The log is judged later, when
    // the link loads it, and the refusal shows as a message to the user and the removal of link
    // and configuration.
    LogReplayLink* link = linkManager()->startLogReplay(path);

    QVERIFY(link);
    QTRY_COMPARE_WITH_TIMEOUT(_userMessages->count(), 1, TavTestWaits::arrivalMs);
    QCOMPARE(_shownText(), error.arg(path));
    // The channel is free again, and there is nothing to save.
    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->links().isEmpty(), TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->linkConfigs().isEmpty(), TavTestWaits::arrivalMs);
    QCOMPARE(linkManager()->linkConfigurations()->count(), 0);
    linkManager()->saveLinkConfigurationList();
    QCOMPARE(QSettings().value(QStringLiteral("LinkConfigurations/count")).toInt(), 0);
    const SharedLinkInterfacePtr next = openUdpLink(QStringLiteral("next"));
    QVERIFY(next);
    QCOMPARE(next->mavlinkChannel(), uint8_t(1));
    QVERIFY(!linkManager()->connectionsSuspended());
}

void LogReplayLinkTest::damagedLogsPlayTheirGoodPackets_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<int>>("indices");

    // Packets 0 to 4 lie at 0 to 40 ms and lastFive() adds packets 5 to 9 at 50 to 90 ms. Each row
    // puts its damage in between or cuts off the end, so the expected list shows whether reading
    // recovered after the damage.
    const auto firstFive = [] { return TelemetryLogBuilder().records(5, replayStartUs, 10 * msUs); };
    const auto lastFive = [](TelemetryLogBuilder log) {
        for (uint32_t index = 5; index < 10; ++index) {
            log.record(index, replayStartUs + index * 10 * msUs);
        }
        return log.bytes();
    };
    QByteArray badChecksum = TelemetryLogBuilder::packet(99);
    // XOR with a non-zero value is sure to change the byte, whatever it was. Index 99 occurs
    // nowhere else, so the packet would stand out in the list if it got through.
    badChecksum[badChecksum.size() - 1] = static_cast<char>(badChecksum.at(badChecksum.size() - 1) ^ 0x5a);

    QTest::newRow("cut-off last packet") << firstFive().record(5, replayStartUs + 50 * msUs).chop(5).bytes()
                                         << range(0, 4);
    // The length is given because the literal starts with a zero byte and would otherwise end
    // there. It leaves three of a timestamp's eight bytes.
    QTest::newRow("cut-off last timestamp") << firstFive().raw(QByteArray("\x00\x06\x03", 3)).bytes() << range(0, 4);
    QTest::newRow("garbage between records") << lastFive(firstFive().raw("not a packet")) << range(0, 9);
    QTest::newRow("packet with a bad checksum") << lastFive(firstFive().record(badChecksum, replayStartUs + 45 * msUs))
                                                << range(0, 9);
    // In this row and the next two only the time is wrong, so the packet is still expected, in its
    // place in the file. Waiting out the recorded time would take a day here, far beyond
    // eventWaitMs.
    QTest::newRow("timestamp far ahead") << lastFive(firstFive().record(98, replayStartUs + 24 * 3600 * replaySecondUs))
                                         << (range(0, 4) << 98 << range(5, 9));
    QTest::newRow("timestamp gone back") << lastFive(firstFive().record(97, replayStartUs - 3600 * replaySecondUs))
                                         << (range(0, 4) << 97 << range(5, 9));
    QTest::newRow("timestamp in the other byte order")
        << lastFive(firstFive().record(96, replayStartUs + 45 * msUs, ByteOrder::LittleEndian))
        << (range(0, 4) << 96 << range(5, 9));
}

void LogReplayLinkTest::damagedLogsPlayTheirGoodPackets()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, indices);

    QVERIFY(_start(TelemetryLogBuilder().raw(content)));
    QSignalSpy atEndSpy(_observer.get(), &ReplayObserver::playbackAtEnd);
    QSignalSpy percentSpy(_controller.get(), &LogReplayLinkController::percentCompleteChanged);

    // Damage neither stalls the replay nor stops it early.
    QVERIFY(atEndSpy.wait(eventWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(_received(), indices, TavTestWaits::arrivalMs);
    QCOMPARE(_userMessages->count(), 0);
    // Nor does the playhead leave the log.
    for (const QList<QVariant>& arguments : qAsConst(percentSpy)) {
        const double percent = arguments.at(0).toDouble();
        QVERIFY2(percent >= 0.0 && percent <= 100.0, qPrintable(QString::number(percent)));
    }
}

void LogReplayLinkTest::packetsGoOutExactlyAsRecorded_data()
{
    QTest::addColumn<quint64>("firstTimestampUs");
    // The low bytes of the first timestamp, just before its packet, hold a
    // start byte and a length that reaches into the packet.
    const quint64 lowBytesCleared = replayStartUs & ~quint64(0xFFFF);
    QTest::newRow("plain timestamp") << replayStartUs;
    // With the high byte stored first, the last two bytes before the packet are FE 05, which read
    // as a packet start with length 5. A reader that took them for one would swallow the beginning
    // of packet 0. The next row does the same with FD 20, a length of 32.
    QTest::newRow("MAVLink 1 start byte in a timestamp") << (lowBytesCleared | 0xFE05);
    QTest::newRow("MAVLink 2 start byte in a timestamp") << (lowBytesCleared | 0xFD20);
}

void LogReplayLinkTest::packetsGoOutExactlyAsRecorded()
{
    QFETCH(quint64, firstTimestampUs);
    TelemetryLogBuilder log;
    log.record(0, firstTimestampUs);
    for (uint32_t index = 1; index < 5; ++index) {
        // Starts more than a second after the first record. Replacing the low 16 bits moves the
        // first timestamp by less than 66 ms either way, so the order of times holds in each row.
        log.record(index, replayStartUs + replaySecondUs + index * 10 * msUs);
    }

    QVERIFY(_start(log));
    QSignalSpy bytesSpy(_observer.get(), &ReplayObserver::bytesReceived);
    QSignalSpy atEndSpy(_observer.get(), &ReplayObserver::playbackAtEnd);

    QVERIFY(atEndSpy.wait(eventWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(_received(), range(0, 4), TavTestWaits::arrivalMs);
    QList<QByteArray> sent;
    for (const QList<QVariant>& arguments : qAsConst(bytesSpy)) {
        sent.append(arguments.at(0).toByteArray());
    }
    QList<QByteArray> recorded;
    for (uint32_t index = 0; index < 5; ++index) {
        recorded.append(TelemetryLogBuilder::packet(index));
    }
    // Compares the emissions one by one: each has to carry exactly one packet, without the
    // timestamp stored in front of it.
    QCOMPARE(sent, recorded);
}

void LogReplayLinkTest::pauseStopsAndResumeContinuesWhereItStopped()
{
    // One packet, then a pause in the recording as long as the shared bound:
    // the pause lands in it however late the test reacts to the first packet.
    TelemetryLogBuilder log;
    const quint64 resumedUs = replayStartUs + quint64(TavTestWaits::arrivalMs) * msUs;
    log.record(0, replayStartUs);
    // Packets 1 to 39 span 38 * 50 ms, or 1.9 s, so the rest plays out soon after the gap.
    for (uint32_t index = 1; index < 40; ++index) {
        log.record(index, resumedUs + (index - 1) * 50 * msUs);
    }
    QVERIFY(_start(log));
    QSignalSpy playingSpy(_controller.get(), &LogReplayLinkController::isPlayingChanged);
    QSignalSpy atEndSpy(_observer.get(), &ReplayObserver::playbackAtEnd);
    QVERIFY(playingSpy.wait(eventWaitMs));
    QVERIFY(_controller->isPlaying());
    QVERIFY(linkManager()->connectionsSuspended());
    QTRY_VERIFY_WITH_TIMEOUT(!_received().isEmpty(), TavTestWaits::arrivalMs);

    _controller->setIsPlaying(false);

    // The controller only asks for the pause. Its own state changes when the link's thread
    // answers, so the signal has to be awaited before isPlaying() is read.
    QVERIFY(playingSpy.wait(eventWaitMs));
    QVERIFY(!_controller->isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!linkManager()->connectionsSuspended(), TavTestWaits::arrivalMs);
    // Delivers what was queued before the pause took hold. The second round below then has to
    // bring nothing new.
    QCoreApplication::processEvents();
    const int receivedWhenPaused = _received().count();
    QCOMPARE(receivedWhenPaused, 1);
    QCoreApplication::processEvents();
    QCOMPARE(_received().count(), receivedWhenPaused);
    QCOMPARE(atEndSpy.count(), 0);

    _controller->setIsPlaying(true);

    QVERIFY(playingSpy.wait(eventWaitMs));
    QVERIFY(_controller->isPlaying());
    QVERIFY(atEndSpy.count() || atEndSpy.wait(eventWaitMs));
    // The full list without repeats shows that resuming neither plays packet 0 again nor skips the
    // one that was due.
    QTRY_COMPARE_WITH_TIMEOUT(_received(), range(0, 39), TavTestWaits::arrivalMs);
}

void LogReplayLinkTest::speedChangeWhilePausedReadsOnWithoutPlaying()
{
    TelemetryLogBuilder log;
    log.records(30, replayStartUs, replaySecondUs);
    QVERIFY(_start(log));
    QSignalSpy playingSpy(_controller.get(), &LogReplayLinkController::isPlayingChanged);
    QSignalSpy atEndSpy(_observer.get(), &ReplayObserver::playbackAtEnd);
    QVERIFY(playingSpy.wait(eventWaitMs));
    _controller->setIsPlaying(false);
    QVERIFY(playingSpy.wait(eventWaitMs));
    // Drops the signals of starting and pausing, so that the loop below judges only what follows
    // the speed change.
    playingSpy.clear();

    // At a thousand times the speed the 29 s log takes about 29 ms. The paused link delivers its
    // remaining packets up to the end, and the controller must not report playing meanwhile.
    _controller->setPlaybackSpeed(1000.0);

    QVERIFY(atEndSpy.wait(eventWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(_received(), range(0, 29), TavTestWaits::arrivalMs);
    for (const QList<QVariant>& arguments : qAsConst(playingSpy)) {
        QVERIFY(!arguments.at(0).toBool());
    }
    QVERIFY(!_controller->isPlaying());
}

void LogReplayLinkTest::seekLandsOnAPacketAndPlaysOnFromThere()
{
    TelemetryLogBuilder log;
    // 101 records one second apart span exactly 100 s, so packet n lies at second n and at n
    // percent. The checks below use the three as the same number.
    log.records(101, replayStartUs, replaySecondUs);
    LogReplayLink* link = _start(log);
    QVERIFY(link);
    QTRY_COMPARE_WITH_TIMEOUT(_controller->totalTime(), QStringLiteral("01m:40s"), TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(_controller->isPlaying(), TavTestWaits::arrivalMs);
    QSignalSpy atEndSpy(_observer.get(), &ReplayObserver::playbackAtEnd);

    _controller->setPercentComplete(50.0);

    // The link's thread answers with the paused playback at the new place.
    const auto atSeekTarget = [this] {
        // The target is second 50, and landing up to two packets later is accepted. The test goes
        // on from the place actually reached.
        const QString playhead = _controller->playheadTime();
        return playhead == QStringLiteral("00m:50s") || playhead == QStringLiteral("00m:51s") ||
               playhead == QStringLiteral("00m:52s");
    };
    QTRY_VERIFY_WITH_TIMEOUT(atSeekTarget() && !_controller->isPlaying(), TavTestWaits::arrivalMs);
    // In a text such as 00m:51s the seconds are the two characters from position 4 on, here 51.
    const int second = _controller->playheadTime().mid(4, 2).toInt();
    QTRY_COMPARE_WITH_TIMEOUT(_controller->percentComplete(), static_cast<qreal>(second), TavTestWaits::arrivalMs);

    // Packets played before the seek may still be queued. They are delivered first and then
    // cleared, or they would appear in the list below.
    QCoreApplication::processEvents();
    _messages->clear();
    _controller->setPlaybackSpeed(1000.0);
    _controller->setIsPlaying(true);

    QVERIFY(atEndSpy.wait(eventWaitMs));
    // The packet at the playhead has not been played yet, so the list begins with it: landing on
    // 51 gives packets 51 to 100.
    QTRY_COMPARE_WITH_TIMEOUT(_received(), range(second, 100), TavTestWaits::arrivalMs);
}

void LogReplayLinkTest::playingAfterTheEndStartsOver_data()
{
    QTest::addColumn<bool>("seekToEnd");
    QTest::newRow("played to the end") << false;
    QTest::newRow("sought to 100 %") << true;
}

void LogReplayLinkTest::playingAfterTheEndStartsOver()
{
    QFETCH(bool, seekToEnd);
    TelemetryLogBuilder log;
    // Ten records 10 s apart end at 90 s, the 01m:30s awaited below. At normal speed the replay
    // cannot end by itself before the test acts, unless the machine stalls that long.
    log.records(10, replayStartUs, 10 * replaySecondUs);
    QVERIFY(_start(log));
    QSignalSpy atEndSpy(_observer.get(), &ReplayObserver::playbackAtEnd);
    QTRY_VERIFY_WITH_TIMEOUT(_controller->isPlaying(), TavTestWaits::arrivalMs);
    if (seekToEnd) {
        _controller->setPercentComplete(100.0);
        QTRY_COMPARE_WITH_TIMEOUT(_controller->playheadTime(), QStringLiteral("01m:30s"), TavTestWaits::arrivalMs);
        QTRY_COMPARE_WITH_TIMEOUT(_controller->percentComplete(), 100.0, TavTestWaits::arrivalMs);
    } else {
        _controller->setPlaybackSpeed(1000.0);
        QVERIFY(atEndSpy.wait(eventWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(_received(), range(0, 9), TavTestWaits::arrivalMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!_controller->isPlaying(), TavTestWaits::arrivalMs);
    // The packets of the first run are dropped, so that the full list at the end can come only
    // from a second pass through the log.
    _messages->clear();
    atEndSpy.clear();

    // One row has already set 1000, and setting an equal speed changes nothing, so another value
    // is used here. The 90 s log then plays in about 45 ms.
    _controller->setPlaybackSpeed(2000.0);
    _controller->setIsPlaying(true);

    QVERIFY(atEndSpy.wait(eventWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(_received(), range(0, 9), TavTestWaits::arrivalMs);
}

void LogReplayLinkTest::disconnectEndsThePlaybackAndKeepsTheConfiguration()
{
    TelemetryLogBuilder log;
    log.records(10, replayStartUs, 10 * replaySecondUs);
    LogReplayLink* link = _start(log);
    QVERIFY(link);
    QTRY_VERIFY_WITH_TIMEOUT(_controller->isPlaying(), TavTestWaits::arrivalMs);
    QVERIFY(linkManager()->connectionsSuspended());
    // The shared pointer keeps the configuration alive after its link has gone, so the list can
    // still be searched for the same object.
    const SharedLinkConfigurationPtr config = link->linkConfiguration();
    QSignalSpy controllerLinkSpy(_controller.get(), &LogReplayLinkController::linkChanged);

    link->disconnect();

    QTRY_VERIFY_WITH_TIMEOUT(!linkManager()->connectionsSuspended(), TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->links().isEmpty(), TavTestWaits::arrivalMs);
    QCOMPARE(controllerLinkSpy.count(), 1);
    QVERIFY(!_controller->link());
    QVERIFY(!_controller->isPlaying());
    QVERIFY(_controller->totalTime().isEmpty());
    QVERIFY(linkManager()->linkConfigs().contains(config));
    // This is the only configuration in the list, so it is saved under Link0. The file name is
    // kept for a later session although the link is closed.
    linkManager()->saveLinkConfigurationList();
    QCOMPARE(QSettings().value(QStringLiteral("LinkConfigurations/Link0/logFilename")).toString(),
             _dir->filePath(QStringLiteral("flight.tlog")));
}

void LogReplayLinkTest::replayEndsOnlyItsOwnSuspension_data()
{
    QTest::addColumn<bool>("searchFirst");
    QTest::addColumn<QString>("end");

    QTest::newRow("search, then replay paused") << true << "pause";
    QTest::newRow("replay, then search, replay paused") << false << "pause";
    QTest::newRow("search, then replay at its end") << true << "end";
    QTest::newRow("search, then replay disconnected") << true << "disconnect";
    QTest::newRow("replay, then search, replay disconnected") << false << "disconnect";
}

// A firmware search holds its own suspension: a replay that pauses, ends or
// goes meanwhile must not let automatic connections open the board's port.
void LogReplayLinkTest::replayEndsOnlyItsOwnSuspension()
{
    QFETCH(bool, searchFirst);
    QFETCH(QString, end);

    // Serves only as the identity of the holder: suspensions are kept per object, and only the one
    // set for this object is lifted by passing it again.
    QObject search;
    const auto startSearch = [&search] {
        linkManager()->setConnectionsSuspended(&search, QStringLiteral("Connect not allowed during Firmware Upgrade."));
    };
    if (searchFirst) {
        startSearch();
    }
    TelemetryLogBuilder log;
    if (end == QLatin1String("end")) {
        // The short log ends by itself after 95 ms. The other rows need a replay that is still
        // running when they act, hence 90 s.
        log.records(20, replayStartUs, 5 * msUs);
    } else {
        log.records(10, replayStartUs, 10 * replaySecondUs);
    }
    LogReplayLink* link = _start(log);
    QVERIFY(link);
    QSignalSpy atEndSpy(_observer.get(), &ReplayObserver::playbackAtEnd);
    if (!searchFirst) {
        // Waits until the replay plays and so has its own suspension, which makes the search
        // really the second holder.
        QTRY_VERIFY_WITH_TIMEOUT(_controller->isPlaying(), TavTestWaits::arrivalMs);
        startSearch();
    }

    if (end == QLatin1String("pause")) {
        QTRY_VERIFY_WITH_TIMEOUT(_controller->isPlaying(), TavTestWaits::arrivalMs);
        _controller->setIsPlaying(false);
        QTRY_VERIFY_WITH_TIMEOUT(!_controller->isPlaying(), TavTestWaits::arrivalMs);
    } else if (end == QLatin1String("end")) {
        QVERIFY(atEndSpy.count() || atEndSpy.wait(eventWaitMs));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(_controller->isPlaying(), TavTestWaits::arrivalMs);
        link->disconnect();
    }
    // The link posted its own release before it announced the end: once
    // this later call is handled, so is the release.
    bool handled = false;
    QMetaObject::invokeMethod(linkManager(), [&handled] { handled = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(handled, TavTestWaits::arrivalMs);
    QVERIFY(linkManager()->connectionsSuspended());

    // Lifting the search's suspension has to free connections at once. This shows that the
    // replay's own had ended and was not merely hidden behind the search.
    linkManager()->setConnectionsAllowed(&search);
    QVERIFY(!linkManager()->connectionsSuspended());
}

void LogReplayLinkTest::closingRightAfterLoadingKeepsTheConfiguration()
{
    LogReplayLink* link = _start(longLog());
    QVERIFY(link);
    const SharedLinkConfigurationPtr config = link->linkConfiguration();
    // Heard on the link's own thread, so that it is closed before this
    // thread has heard that it opened.
    QSemaphore opened;
    connect(link, &LinkInterface::connected, link, [&opened] { opened.release(); }, Qt::DirectConnection);
    // Runs events until the thread has started, which it cannot do without them. The acquire below
    // then blocks without running any, so the signal queued for this thread is still unheard when
    // the link is closed.
    QTRY_VERIFY_WITH_TIMEOUT(link->isRunning(), TavTestWaits::arrivalMs);
    QVERIFY(opened.tryAcquire(1, eventWaitMs));
    QVERIFY(link->isConnected());

    link->disconnect();

    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->links().isEmpty(), TavTestWaits::arrivalMs);
    // Delivers the late signals of a link that is already gone. They must neither take the
    // configuration off the list nor show a message.
    QCoreApplication::processEvents();
    QVERIFY(linkManager()->linkConfigs().contains(config));
    QCOMPARE(_userMessages->count(), 0);
}

void LogReplayLinkTest::seekWhileLoadingIsRefused()
{
    LogReplayLink* link = _start(longLog());
    QVERIFY(link);
    // Has to be in place before the first events run, since these start the thread that loads the
    // log.
    LoadingHold hold(link);
    QSignalSpy startedSpy(_observer.get(), &ReplayObserver::playbackStarted);
    QSignalSpy sliderSpy(_controller.get(), &LogReplayLinkController::percentCompleteChanged);
    QTRY_VERIFY_WITH_TIMEOUT(hold.reached(), eventWaitMs);

    // The slider dragged while the log loads: each seek is refused on the
    // spot and puts the slider back at the start.
    for (int seek = 0; seek < 3; ++seek) {
        sliderSpy.clear();
        _controller->setPercentComplete(50.0);
        // Counted right after the call without running events, so the refusal cannot depend on the
        // busy link's thread.
        QCOMPARE(sliderSpy.count(), 1);
        QCOMPARE(sliderSpy.first().at(0).toReal(), 0.0);
        QCoreApplication::processEvents();
    }
    hold.release();

    QVERIFY(startedSpy.count() || startedSpy.wait(eventWaitMs));
    // A seek let through while loading would act only once the link's thread
    // runs its queue: what it queued before this call is heard before the
    // check below.
    const auto drained = std::make_shared<QSemaphore>();
    // The functor shares ownership of the semaphore, so it can still run after a timed-out check
    // has left this function.
    QMetaObject::invokeMethod(link, [drained] { drained->release(); }, Qt::QueuedConnection);
    QVERIFY(drained->tryAcquire(1, eventWaitMs));
    QCoreApplication::processEvents();
    // The whole log was scanned, and playing starts from its beginning.
    QCOMPARE(_controller->totalTime(), QStringLiteral("24m:59s"));
    // A seek that got through would show about 50 %. Playing from the start at normal speed takes
    // some 150 s to reach 10 %, which leaves room for a slow machine.
    QVERIFY2(_controller->percentComplete() < 10.0, qPrintable(QString::number(_controller->percentComplete())));
}

void LogReplayLinkTest::closingWhileLoadingNeverPlays_data()
{
    QTest::addColumn<bool>("removeConfiguration");
    QTest::newRow("link closed") << false;
    QTest::newRow("configuration removed") << true;
}

void LogReplayLinkTest::closingWhileLoadingNeverPlays()
{
    QFETCH(bool, removeConfiguration);
    LogReplayLink* link = _start(longLog());
    QVERIFY(link);
    QSignalSpy startedSpy(_observer.get(), &ReplayObserver::playbackStarted);
    QSignalSpy disconnectedSpy(_observer.get(), &ReplayObserver::disconnected);
    const SharedLinkConfigurationPtr config = link->linkConfiguration();
    // No release() follows in this test: closing the link asks its thread to stop, and the hold
    // gives way to that. The thread then comes out of loading with the request already made and
    // must not begin to play.
    LoadingHold hold(link);
    QTRY_VERIFY_WITH_TIMEOUT(hold.reached(), eventWaitMs);

    if (removeConfiguration) {
        linkManager()->removeConfiguration(config.get());
    } else {
        link->disconnect();
    }

    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->links().isEmpty(), TavTestWaits::arrivalMs);
    QCoreApplication::processEvents();
    QCOMPARE(disconnectedSpy.count(), 1);
    QCOMPARE(startedSpy.count(), 0);
    QVERIFY(!_controller->link());
    QVERIFY(!_controller->isPlaying());
    QVERIFY(!linkManager()->connectionsSuspended());
    // Closing the link keeps its configuration in the list, while removing the configuration takes
    // it out and closes the link as well.
    QCOMPARE(linkManager()->linkConfigs().contains(config), !removeConfiguration);
    QCOMPARE(_userMessages->count(), 0);
}

void LogReplayLinkTest::secondReplayIsRefusedWhileOneRuns()
{
    TelemetryLogBuilder log;
    log.records(10, replayStartUs, 10 * replaySecondUs);
    LogReplayLink* first = _start(log);
    QVERIFY(first);
    QTRY_VERIFY_WITH_TIMEOUT(_controller->isPlaying(), TavTestWaits::arrivalMs);
    const QString secondPath = _writeLog(log, QStringLiteral("second.tlog"));

    // Called directly rather than through _start(), which would hand the controller and the
    // observer to another link. They stay on the first replay, whose state is checked below.
    QVERIFY(!linkManager()->startLogReplay(secondPath));

    QCOMPARE(_shownText(), QStringLiteral("Attempt to load new log while log being played"));
    QCOMPARE(linkManager()->linkConfigs().count(), 1);
    QCOMPARE(linkManager()->links().count(), 1);
    QVERIFY(first->isConnected());
    QVERIFY(_controller->isPlaying());
}

void LogReplayLinkTest::replayIsRefusedWhileAVehicleIsActive()
{
    TelemetryLogBuilder log;
    // The heartbeat makes a vehicle appear, which the indexed packets alone do not provide. The
    // ten records after it keep the log playing for another 10 s, so the vehicle's link is still
    // in use at the second attempt.
    log.record(heartbeat(1, MAV_COMP_ID_AUTOPILOT1, 0), replayStartUs).records(10, replayStartUs + replaySecondUs, replaySecondUs);
    QVERIFY(_start(log));
    QTRY_VERIFY_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), TavTestWaits::arrivalMs);
    const QString secondPath = _writeLog(log, QStringLiteral("second.tlog"));

    QVERIFY(!linkManager()->startLogReplay(secondPath));

    // A replay is running here too, yet the user reads about open connections: the active vehicle
    // is what decides the message.
    QCOMPARE(_shownText(), QStringLiteral("You must close all connections prior to replaying a log."));
    QCOMPARE(linkManager()->linkConfigs().count(), 1);
}

TAV_REGISTER_APP_TEST(LogReplayLinkTest)
#include "LogReplayLinkTest.moc"
