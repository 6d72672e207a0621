/*
 * Drives a LogReplayLinkController with real replay links that the link manager starts on small
 * generated logs. Each case gets a fresh directory and controller from init(), starts a replay
 * through _startReplay() and hands the link to the controller. What the link reports comes from
 * its own thread and is waited for, while what the controller does itself is checked straight
 * after the call. cleanup() closes the links before it destroys the controller.
 */
#include "CommTestHelpers.h"
#include "LinkManager.h"
#include "LogReplayLink.h"
#include "LogReplayLinkController.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TelemetryLogBuilder.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace CommTestHelpers;

namespace {

constexpr quint64 startUs = TelemetryLogBuilder::startUs;
constexpr quint64 secondUs = TelemetryLogBuilder::secondUs;

} // namespace

class LogReplayLinkControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void totalTimeShowsTheLogsDuration_data();
    void totalTimeShowsTheLogsDuration();
    void writesWithoutALinkChangeNothing();
    void playbackSpeedSignalsOnlyOnChange();
    void settingAnotherLinkResetsAndLetsTheOldOneGo();
    void linkEndingResetsTheController();

private:
    LogReplayLink* _startReplay(quint64 durationUs);

    // Holds the logs being replayed. It is replaced only by the next init(), after cleanup() has
    // closed the links that read from it.
    std::unique_ptr<QTemporaryDir> _dir;
    // Outlives the case's links: a link's own thread sends its queued signals
    // to the controller until the link ends, and a receiver destroyed meanwhile
    // races Qt's posting of such a signal.
    std::unique_ptr<LogReplayLinkController> _controller;
    // Not reset between cases, so each log gets a new number in its name.
    int _logCount = 0;
};

void LogReplayLinkControllerTest::initTestCase()
{
    switchOffAutomaticLinks();
}

void LogReplayLinkControllerTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _controller = std::make_unique<LogReplayLinkController>();
}

void LogReplayLinkControllerTest::cleanup()
{
    // A failed check returns from here at once, so the controller is not destroyed at this point
    // while a link that did not close may still signal to it.
    QVERIFY(closeAllLinksAndConfigurations());
    _controller.reset();
}

// Two records are enough, since the duration is the distance between the first and last
// timestamps: for 65 s they lie at startUs and startUs + 65 * secondUs. Returns null if the log
// cannot be written, and otherwise whatever the link manager returns, so callers check the pointer
// before use.
LogReplayLink* LogReplayLinkControllerTest::_startReplay(quint64 durationUs)
{
    TelemetryLogBuilder log;
    log.record(0, startUs).record(1, startUs + durationUs);
    const QString path = _dir->filePath(QStringLiteral("log%1.tlog").arg(++_logCount));
    if (!log.write(path)) {
        return nullptr;
    }
    return linkManager()->startLogReplay(path);
}

void LogReplayLinkControllerTest::totalTimeShowsTheLogsDuration_data()
{
    QTest::addColumn<quint64>("durationUs");
    QTest::addColumn<QString>("totalTime");

    // Fractions of a second are dropped, so half a second shows as 00m:00s. The hours part appears
    // only from 3600 s on: 3599 s is 59m:59s, while 3725 s is 3600 + 2 * 60 + 5 and shows as
    // 01h:02m:05s.
    QTest::newRow("under a second") << secondUs / 2 << "00m:00s";
    QTest::newRow("65 s") << 65 * secondUs << "01m:05s";
    QTest::newRow("just under an hour") << 3599 * secondUs << "59m:59s";
    QTest::newRow("3725 s") << 3725 * secondUs << "01h:02m:05s";
    QTest::newRow("ten hours") << 36000 * secondUs << "10h:00m:00s";
}

void LogReplayLinkControllerTest::totalTimeShowsTheLogsDuration()
{
    QFETCH(quint64, durationUs);
    QFETCH(QString, totalTime);
    LogReplayLinkController& controller = *_controller;
    // The spies have to exist before setLink(), which emits linkChanged within the call.
    QSignalSpy totalTimeSpy(&controller, &LogReplayLinkController::totalTimeChanged);
    QSignalSpy linkSpy(&controller, &LogReplayLinkController::linkChanged);
    // Heard rather than looked at: a short log may have played to its end
    // before this thread looks.
    QSignalSpy playingSpy(&controller, &LogReplayLinkController::isPlayingChanged);
    LogReplayLink* link = _startReplay(durationUs);
    QVERIFY(link);

    controller.setLink(link);

    QCOMPARE(linkSpy.count(), 1);
    QCOMPARE(linkSpy.first().at(0).value<LogReplayLink*>(), link);
    // wait() counts only signals that arrive from now on. The total cannot have come earlier,
    // because no events have run on this thread since the replay was started.
    QVERIFY(totalTimeSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(totalTimeSpy.first().at(0).toString(), totalTime);
    QCOMPARE(controller.totalTime(), totalTime);
    QVERIFY(playingSpy.count() || playingSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(playingSpy.first().at(0).toBool(), true);
}

void LogReplayLinkControllerTest::writesWithoutALinkChangeNothing()
{
    LogReplayLinkController& controller = *_controller;
    QSignalSpy playingSpy(&controller, &LogReplayLinkController::isPlayingChanged);
    QSignalSpy percentSpy(&controller, &LogReplayLinkController::percentCompleteChanged);

    // Without a link there is nothing to play or seek, so both writes are dropped: the values stay
    // at false and 0, and no signal goes out. Setting a null link over a null link is no change
    // either.
    controller.setIsPlaying(true);
    controller.setPercentComplete(50.0);
    controller.setLink(nullptr);

    QVERIFY(!controller.isPlaying());
    QCOMPARE(controller.percentComplete(), 0.0);
    QCOMPARE(playingSpy.count(), 0);
    QCOMPARE(percentSpy.count(), 0);
}

void LogReplayLinkControllerTest::playbackSpeedSignalsOnlyOnChange()
{
    LogReplayLinkController& controller = *_controller;
    QCOMPARE(controller.playbackSpeed(), 1.0);
    QSignalSpy speedSpy(&controller, &LogReplayLinkController::playbackSpeedChanged);

    // Unlike playing and position, the speed is kept without a link. Of the three writes only the
    // step from 1.0 to 4.0 changes it, which gives one signal.
    controller.setPlaybackSpeed(1.0);
    controller.setPlaybackSpeed(4.0);
    controller.setPlaybackSpeed(4.0);

    QCOMPARE(speedSpy.count(), 1);
    QCOMPARE(speedSpy.first().at(0).toDouble(), 4.0);
    QCOMPARE(controller.playbackSpeed(), 4.0);
}

void LogReplayLinkControllerTest::settingAnotherLinkResetsAndLetsTheOldOneGo()
{
    LogReplayLinkController& controller = *_controller;
    LogReplayLink* first = _startReplay(65 * secondUs);
    QVERIFY(first);
    controller.setLink(first);
    QTRY_COMPARE_WITH_TIMEOUT(controller.totalTime(), QStringLiteral("01m:05s"), TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(controller.isPlaying(), TavTestWaits::arrivalMs);
    // Made once playback runs, to leave out the signals of starting up. No events run between here
    // and the counts below, so these hold only what setLink(nullptr) emits itself.
    QSignalSpy playingSpy(&controller, &LogReplayLinkController::isPlayingChanged);
    QSignalSpy percentSpy(&controller, &LogReplayLinkController::percentCompleteChanged);
    QSignalSpy playheadSpy(&controller, &LogReplayLinkController::playheadTimeChanged);
    QSignalSpy totalTimeSpy(&controller, &LogReplayLinkController::totalTimeChanged);
    QSignalSpy linkSpy(&controller, &LogReplayLinkController::linkChanged);

    controller.setLink(nullptr);

    QCOMPARE(playingSpy.count(), 1);
    QCOMPARE(playingSpy.first().at(0).toBool(), false);
    QCOMPARE(percentSpy.count(), 1);
    QCOMPARE(percentSpy.first().at(0).toDouble(), 0.0);
    QCOMPARE(playheadSpy.count(), 1);
    QCOMPARE(totalTimeSpy.count(), 1);
    QVERIFY(controller.totalTime().isEmpty());
    QCOMPARE(linkSpy.count(), 1);
    QVERIFY(!controller.link());

    // The link let go of neither reaches the controller nor hears its speed.
    first->pause();
    // The suspension ends once the link's thread has handled the pause. Running the events after
    // that would deliver a playing signal that was still connected, so the unchanged count below
    // means something.
    QTRY_VERIFY_WITH_TIMEOUT(!linkManager()->connectionsSuspended(), TavTestWaits::arrivalMs);
    QCoreApplication::processEvents();
    controller.setPlaybackSpeed(8.0);
    QCOMPARE(playingSpy.count(), 1);
    // Letting go of a link does not close it.
    QVERIFY(first->isConnected());
}

void LogReplayLinkControllerTest::linkEndingResetsTheController()
{
    LogReplayLinkController& controller = *_controller;
    LogReplayLink* link = _startReplay(65 * secondUs);
    QVERIFY(link);
    controller.setLink(link);
    QTRY_VERIFY_WITH_TIMEOUT(controller.isPlaying(), TavTestWaits::arrivalMs);
    QSignalSpy linkSpy(&controller, &LogReplayLinkController::linkChanged);

    // The checks follow without a wait, so the controller has to drop the link and reset itself
    // within this call.
    link->disconnect();

    QCOMPARE(linkSpy.count(), 1);
    QVERIFY(!controller.link());
    QVERIFY(!controller.isPlaying());
    QVERIFY(controller.totalTime().isEmpty());
}

TAV_REGISTER_APP_TEST(LogReplayLinkControllerTest)
#include "LogReplayLinkControllerTest.moc"
