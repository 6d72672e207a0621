/*
 * Drives the application's real video manager and its receivers through streaming, recording,
 * still photos and the storage limit, with streams sent over local UDP by GStreamer pipelines. The
 * cases share one manager, so each is wrapped in a set-up that lets the manager act and a clean-up
 * that stops the video and puts the settings back. Most steps are asynchronous: a case attaches
 * its signal spies, changes a setting or calls the manager, and waits for the receiver's reports,
 * which come in the order of the requests. A finished recording is judged by decoding it again. A
 * second class boots the application fully and fills the disk during a recording.
 */
#include "VideoManager.h"

#include "AppSettings.h"
#include "CameraTestSupport.h"
#include "ConnectedSimulatedVehicle.h"
#include "FileSizeLimit.h"
#include "GstVideoReceiver.h"
#include "MultiVehicleManager.h"
#include "SettingsManager.h"
#include "SimulatedCamera.h"
#include "SimulatedComponent.h"
#include "SubtitleWriter.h"
#include "TavApplication.h"
#include "TavCameraManager.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TestStreamSender.h"
#include "VehicleTestHelpers.h"
#include "VideoSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <gst/gst.h>

#include <memory>

namespace {

// Upper bound on waits that only end a hung test.
constexpr int waitMs = TavTestWaits::arrivalMs;
// A retry that must not come during the test.
constexpr int managerNeverMs = 10 * 60 * 1000;
// 1024 times 1024 bytes, the unit in which the storage limit cases reach the limit exactly.
constexpr qint64 megabyte = 1048576;

// A UDP port free at the moment of asking; the receiver binds it right after.
quint16 freeUdpPort()
{
    // Binding to port 0 lets the system pick a free port. The socket closes on return and so gives
    // the port up for the receiver.
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

QString h264Sender(quint16 port)
{
    // The live source sends at the pace of the clock, not as fast as it can. A key frame comes at
    // least every 5 frames, a third of a second at 15 frames a second, and the stream parameters
    // are repeated every second, so a receiver or a recording that joins late can soon begin to
    // decode.
    return QStringLiteral("videotestsrc is-live=true ! video/x-raw,format=I420,width=160,height=120,framerate=15/1 ! "
                          "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=5 ! "
                          "rtph264pay config-interval=1 ! udpsink host=127.0.0.1 port=%1")
        .arg(port);
}

// Plays a recording back to its end; false when it does not decode.
bool decodesBack(const QString& path)
{
    // The path stands in quotes because a recording's name may hold a space, as "room again.mkv"
    // does.
    const QString description =
        QStringLiteral("filesrc location=\"%1\" ! matroskademux ! h264parse ! avdec_h264 ! fakesink name=sink")
            .arg(path);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
        qWarning() << error->message;
        g_clear_error(&error);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Ends on the end of the stream, on an error or after the time limit. On the limit the message
    // is null, which counts as not decoded.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, waitMs * GST_MSECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool decoded = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (decoded) {
        // An end of stream alone would also be reached by a recording without a picture. The sink
        // keeps the last buffer it got, so a sample here shows that at least one frame came out of
        // the decoder. Both the sink and the sample are handed over with a reference of their own,
        // released below.
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstSample* sample = nullptr;
        g_object_get(sink, "last-sample", &sample, nullptr);
        decoded = sample != nullptr;
        if (sample) {
            gst_sample_unref(sample);
        }
        gst_object_unref(sink);
    }
    if (message) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // A pipeline must be back in the null state before its last reference is dropped; otherwise
    // its elements are destroyed while still running.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return decoded;
}

// A failing check returns from this helper alone: the case is marked as failed but goes on after
// the call.
void makeFile(const QString& path, qint64 size, const QDateTime& modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Sparse: the limit is about sizes, not about the disk.
    QVERIFY(file.resize(size));
    // Set after the resize, which would itself move the modification time to now. The storage
    // limit goes by this time to tell old from new.
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

class VideoManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sourcesSetTheMainUriOnly_data();
    void sourcesSetTheMainUriOnly();
    void whileUnitTestsRunNothingMoves();
    void udpStreamRecordsWithSubtitles();
    void changedPortRestartsWithTheNewUri();
    void changedSourceRestartsTheRunningStream();
    void stopVideoStaysStopped();
    void failedStartIsRetriedAfterAPause_data();
    void failedStartIsRetriedAfterAPause();
    void stopReportRestartsUnlessInvalidUrl_data();
    void stopReportRestartsUnlessInvalidUrl();
    void storageLimitRemovesTheOldest_data();
    void storageLimitRemovesTheOldest();
    void recordingFilesAreNamed_data();
    void recordingFilesAreNamed();
    void grabWithoutPhotoFolderIsRefused();
    void fullScreenNeedsAVehicle();
    void disarmingPausesTheStreamUntilArmed();
    void streamEnabledStartsAndStopsTheStream();
    void secondRecordingStartLeavesTheOpenFile();
    void startsBackToBackRecordOnce();
    void failedRecordingStartTakesTheNext();
    void storageLimitKeepsAnOpenThermalRecording();
    void cameraStreamConfiguresTheVideoAndItsPhotosGrabStills();

private:
    // Settings and receivers belong to the application's toolbox; the test borrows them and must
    // put back what it changes.
    VideoSettings* _settings() const { return tavApp()->toolbox()->settingsManager()->videoSettings(); }
    VideoReceiver* _receiver() const { return _manager->videoReceiver(); }
    // Waits until the main receiver has done all it was asked and the
    // manager has taken its answers, including what they made it ask.
    bool _settle();
    bool _startStreaming(quint16 port, std::unique_ptr<TestStreamSender>& sender);
    void _useUdpSource(quint16 port);

    VideoManager* _manager = nullptr;
    // A newly made object stands for no connection. Assigning one over this member drops the
    // vehicle of the case.
    ConnectedSimulatedVehicle _connection;
};

void VideoManagerTest::initTestCase()
{
    _manager = tavApp()->toolbox()->videoManager();
    QVERIFY(_manager->videoReceiver());
    QVERIFY(_manager->thermalVideoReceiver());
    // Time stands still for the receivers: only the test ends a stream.
    for (VideoReceiver* receiver : {_manager->videoReceiver(), _manager->thermalVideoReceiver()}) {
        auto* gstReceiver = qobject_cast<GstVideoReceiver*>(receiver);
        QVERIFY(gstReceiver);
        // With a clock that never advances, no time without frames can ever add up to a timeout,
        // however slow the machine is.
        gstReceiver->setClock([] { return qint64(1000); });
    }
    const QString savePath = QDir::home().filePath(QStringLiteral("Data"));
    QVERIFY(QDir().mkpath(savePath));
    // Recordings go to a folder below this one, so the path must be set before any case asks for
    // the video folder.
    tavApp()->toolbox()->settingsManager()->appSettings()->savePath()->setRawValue(savePath);
    QVERIFY(!tavApp()->toolbox()->settingsManager()->appSettings()->videoSavePath().isEmpty());
}

void VideoManagerTest::init()
{
    // While this flag is set the manager asks nothing of its receivers. Cases that want just the
    // settings' effect set it again for themselves.
    tavApp()->setRunningUnitTests(false);
    _manager->setRetryDelayMs(managerNeverMs);
    // Takes back the stop made by the last clean-up. Without it the manager would stay stopped,
    // and choosing a source would not start a stream.
    _manager->startVideo();
}

// Order matters here. The vehicle goes first, so that it can no longer change the video settings,
// then the video is stopped and its answers are awaited. The settings are put back after that,
// when a changed source or switch cannot start a stream any more.
void VideoManagerTest::cleanup()
{
    TavCameraControl::setTiming(TavCameraControl::Timing());
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
    _manager->stopVideo();
    QVERIFY(_settle());
    _settings()->videoSource()->setRawValue(VideoSettings::disabledVideoSource());
    _settings()->streamEnabled()->setRawValue(true);
    _settings()->disableWhenDisarmed()->setRawValue(false);
    _settings()->enableStorageLimit()->setRawValue(false);
    tavApp()->setRunningUnitTests(true);
}

bool VideoManagerTest::_settle()
{
    // The worker answers in order: a marker's answer comes after those of
    // everything asked before it. Twice, for what the answers made the
    // manager ask.
    for (int round = 0; round < 2; ++round) {
        bool answered = false;
        // The answer is queued to the manager's own thread like the manager's other work, so the
        // flag is set after the receiver's earlier answers have been taken. A receiver that
        // records nothing answers a stop as well, which is why it can serve as the marker.
        const QMetaObject::Connection marker = connect(
            _receiver(), &VideoReceiver::onStopRecordingComplete, _manager, [&answered] { answered = true; },
            Qt::QueuedConnection);
        _receiver()->stopRecording();
        const bool arrived = QTest::qWaitFor([&answered] { return answered; }, waitMs);
        // The connection refers to a local variable of this round, so it must be gone before the
        // round ends, also when the wait ran out.
        disconnect(marker);
        if (!arrived) {
            return false;
        }
    }
    return true;
}

void VideoManagerTest::_useUdpSource(quint16 port)
{
    // The port is set while the source is still the old one. Choosing the source then starts the
    // stream with the right port at once, without a restart.
    _settings()->udpPort()->setRawValue(port);
    _settings()->videoSource()->setRawValue(VideoSettings::udp264VideoSource());
}

// The sender is handed to the caller, who must keep it for as long as frames are to arrive:
// resetting it or leaving the case ends the stream.
bool VideoManagerTest::_startStreaming(quint16 port, std::unique_ptr<TestStreamSender>& sender)
{
    sender = std::make_unique<TestStreamSender>(h264Sender(port));
    if (!sender->play()) {
        return false;
    }
    // The spy is attached before the source is set, so the change cannot slip by between the two
    // steps.
    QSignalSpy streaming(_manager, &VideoManager::streamingChanged);
    _useUdpSource(port);
    // The stream may already be up, in which case no further signal would come. After a wait the
    // value is read again, because the same signal also tells of a stream going down.
    return (_manager->streaming() || streaming.wait(waitMs)) && _manager->streaming();
}

void VideoManagerTest::sourcesSetTheMainUriOnly_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("hasVideo");
    QTest::addColumn<bool>("isGStreamer");

    QTest::newRow("disabled") << VideoSettings::disabledVideoSource() << QString() << false << false;
    QTest::newRow("udp") << VideoSettings::udp264VideoSource() << "udp://0.0.0.0:5600" << true << true;
    QTest::newRow("rtsp") << VideoSettings::rtspVideoSource() << "rtsp://127.0.0.1:1/live" << true << true;
    QTest::newRow("hotspot") << VideoSettings::herelinkHotspotVideoSource() << "rtsp://192.168.43.1:8554/fpv_stream"
                             << true << true;
    // A name outside the known sources still counts as having video, but it gets no address and is
    // not played by GStreamer.
    QTest::newRow("unknown") << QStringLiteral("Front Webcam") << QString() << true << false;
}

void VideoManagerTest::sourcesSetTheMainUriOnly()
{
    QFETCH(QString, source);
    QFETCH(QString, uri);
    QFETCH(bool, hasVideo);
    QFETCH(bool, isGStreamer);

    // Only the URIs are looked at: nothing starts.
    tavApp()->setRunningUnitTests(true);
    // Port and address are set for every row, so a row that needs neither shows that a stored
    // value does not leak into its URI.
    _settings()->udpPort()->setRawValue(5600);
    _settings()->rtspUrl()->setRawValue(QStringLiteral("rtsp://127.0.0.1:1/live"));
    _settings()->videoSource()->setRawValue(source);
    QCOMPARE(_manager->streamUri(VideoManager::mainReceiver), uri);
    QCOMPARE(_manager->streamUri(VideoManager::thermalReceiver), QString());
    QCOMPARE(_manager->hasVideo(), hasVideo);
    QCOMPARE(_manager->isGStreamer(), isGStreamer);
    QVERIFY(_manager->uvcVideoSourceID().isEmpty());
    QVERIFY(!_manager->uvcEnabled());
}

void VideoManagerTest::whileUnitTestsRunNothingMoves()
{
    // The set-up has just let the manager run. It is stopped and its answers are awaited first, so
    // that the spies below do not count them.
    _manager->stopVideo();
    QVERIFY(_settle());
    tavApp()->setRunningUnitTests(true);
    QSignalSpy started(_receiver(), &VideoReceiver::onStartComplete);
    QSignalSpy grabbed(_receiver(), &VideoReceiver::onTakeScreenshotComplete);
    _useUdpSource(freeUdpPort());
    _manager->startVideo();
    _manager->grabImage(QDir::home().filePath(QStringLiteral("still.jpg")));
    _manager->startRecording(QStringLiteral("flight0"));
    // An absence cannot be waited for. The marker's answer comes after that of anything asked
    // before it, so zero reports after this step means nothing was asked.
    QVERIFY(_settle());
    QCOMPARE(started.count(), 0);
    QCOMPARE(grabbed.count(), 0);
}

void VideoManagerTest::udpStreamRecordsWithSubtitles()
{
    std::unique_ptr<TestStreamSender> sender;
    QVERIFY(_startStreaming(freeUdpPort(), sender));

    QSignalSpy recording(_manager, &VideoManager::recordingChanged);
    // Two separate signals are awaited: the manager's recording state, and the receiver's word
    // that the recording has really begun. The subtitle file is looked for after both.
    QSignalSpy recordingStarted(_receiver(), &VideoReceiver::recordingStarted);
    _manager->startRecording(QStringLiteral("flight1"));
    QVERIFY(recording.wait(waitMs));
    QVERIFY(_manager->recording());
    QTRY_VERIFY_WITH_TIMEOUT(recordingStarted.count() > 0, waitMs);
    const QString videoFolder = tavApp()->toolbox()->settingsManager()->appSettings()->videoSavePath();
    const QString video = QDir(videoFolder).filePath(QStringLiteral("flight1.mkv"));
    const QString subtitles = SubtitleWriter::subtitleFileFor(video);
    // The subtitle writer puts its header into the file at the start, so a size above zero does
    // not depend on a telemetry tick.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(subtitles).size() > 0, waitMs);

    _manager->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->recording(), waitMs);
    // Decoded after the manager reports the end of the recording; a file still being written might
    // lack its last parts.
    QVERIFY(decodesBack(video));
    QFile subtitleFile(subtitles);
    QVERIFY(subtitleFile.open(QIODevice::ReadOnly));
    QVERIFY(subtitleFile.readLine().startsWith("[Script Info]"));
}

void VideoManagerTest::changedPortRestartsWithTheNewUri()
{
    std::unique_ptr<TestStreamSender> sender;
    QVERIFY(_startStreaming(freeUdpPort(), sender));

    const quint16 newPort = freeUdpPort();
    std::unique_ptr<TestStreamSender> newSender = std::make_unique<TestStreamSender>(h264Sender(newPort));
    // The new sender plays before the port changes, so the restarted receiver finds frames waiting
    // for it.
    QVERIFY(newSender->play());
    QSignalSpy stopped(_receiver(), &VideoReceiver::onStopComplete);
    QSignalSpy started(_receiver(), &VideoReceiver::onStartComplete);
    _settings()->udpPort()->setRawValue(newPort);
    // The spies were attached once the stream was up, so its own start is not counted. One stop
    // and one start make exactly one restart.
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, waitMs);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    // Frames come only from the new port's sender.
    sender.reset();
    QTRY_VERIFY_WITH_TIMEOUT(_manager->streaming(), waitMs);
    QCOMPARE(_manager->streamUri(VideoManager::mainReceiver), QStringLiteral("udp://0.0.0.0:%1").arg(newPort));
}

void VideoManagerTest::changedSourceRestartsTheRunningStream()
{
    const quint16 port = freeUdpPort();
    std::unique_ptr<TestStreamSender> sender;
    QVERIFY(_startStreaming(port, sender));

    QSignalSpy stopped(_receiver(), &VideoReceiver::onStopComplete);
    QSignalSpy started(_receiver(), &VideoReceiver::onStartComplete);
    _settings()->videoSource()->setRawValue(VideoSettings::mpegtsVideoSource());
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, waitMs);
    QCOMPARE(stopped.count(), 1);
    // The port stays and the scheme changes. The sender still sends RTP with H.264, which is no
    // MPEG-TS, so the case checks the restart and the URI and expects no picture.
    QCOMPARE(_manager->streamUri(VideoManager::mainReceiver), QStringLiteral("mpegts://0.0.0.0:%1").arg(port));
}

void VideoManagerTest::stopVideoStaysStopped()
{
    std::unique_ptr<TestStreamSender> sender;
    QVERIFY(_startStreaming(freeUdpPort(), sender));

    QSignalSpy started(_receiver(), &VideoReceiver::onStartComplete);
    QSignalSpy stopped(_receiver(), &VideoReceiver::onStopComplete);
    _manager->stopVideo();
    QVERIFY(_settle());
    QCOMPARE(stopped.count(), 1);
    // A stop the user asked for must be told apart from a stream that ended by itself, which the
    // manager would start again.
    QCOMPARE(started.count(), 0);
    QVERIFY(!_manager->streaming());
    // Nor does a changed setting start it.
    _settings()->udpPort()->setRawValue(freeUdpPort());
    QVERIFY(_settle());
    QCOMPARE(started.count(), 0);
}

void VideoManagerTest::failedStartIsRetriedAfterAPause_data()
{
    QTest::addColumn<bool>("heldPort");

    // No receiver knows the scheme: the start fails before any pipeline runs.
    QTest::newRow("unknown scheme") << false;
    // The pipeline fails as it starts and posts a bus error besides.
    QTest::newRow("UDP port held by another socket") << true;
}

// Both rows go through the same steps: one failure, a pause that holds, a retry once the pause is
// cut to zero, and again a pause that holds.
void VideoManagerTest::failedStartIsRetriedAfterAPause()
{
    QFETCH(bool, heldPort);

    QUdpSocket holder;
    QSignalSpy started(_receiver(), &VideoReceiver::onStartComplete);
    if (heldPort) {
        // The port is bound without sharing and held until the case returns, so each of the
        // receiver's attempts to bind it fails.
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
        _useUdpSource(holder.localPort());
    } else {
        // The address is set before the source, so the first start already uses the unknown
        // scheme.
        _settings()->rtspUrl()->setRawValue(QStringLiteral("bogus://127.0.0.1/live"));
        _settings()->videoSource()->setRawValue(VideoSettings::rtspVideoSource());
    }
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, waitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_FAIL);
    // Whatever else the failure reported, the next start waits for the pause.
    QVERIFY(_settle());
    // With a pause of ten minutes, a second start now could come just from another report of the
    // same failure, such as the bus error, being taken for a stream that ended.
    QCOMPARE(started.count(), 1);

    // The pause ends: the start is tried again, and fails again.
    _manager->setRetryDelayMs(0);
    // The pause already running was begun with ten minutes, so the new delay must reach it as
    // well; otherwise this wait would run out.
    QTRY_VERIFY_WITH_TIMEOUT(started.count() >= 2, waitMs);
    QCOMPARE(started.at(1).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_FAIL);
    // Each failure waits for its own pause.
    _manager->setRetryDelayMs(managerNeverMs);
    // With no delay, further tries may be under way when the long pause is set again. They are let
    // through first, then counted, and the count must not move any more.
    QVERIFY(_settle());
    const int tries = started.count();
    QVERIFY(_settle());
    QCOMPARE(started.count(), tries);
}

void VideoManagerTest::stopReportRestartsUnlessInvalidUrl_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<VideoReceiver::STATUS>("status");
    QTest::addColumn<int>("starts");

    // A stream that ended by itself is started again.
    QTest::newRow("ended") << true << VideoReceiver::STATUS_OK << 1;
    QTest::newRow("invalid url") << true << VideoReceiver::STATUS_INVALID_URL << 0;
    // Such as the late report of a start that failed: its retry pause stands.
    QTest::newRow("nothing running") << false << VideoReceiver::STATUS_OK << 0;
}

// The test sends the manager a stop report of its own making and watches whether a start follows,
// which separates the manager's decision from the reason a real stream would end.
void VideoManagerTest::stopReportRestartsUnlessInvalidUrl()
{
    QFETCH(bool, running);
    QFETCH(VideoReceiver::STATUS, status);
    QFETCH(int, starts);

    std::unique_ptr<TestStreamSender> sender;
    if (running) {
        QVERIFY(_startStreaming(freeUdpPort(), sender));
    } else {
        // A source with an address, not started yet.
        tavApp()->setRunningUnitTests(true);
        // With the flag set, the manager takes the source and its address without starting it,
        // which is the state this row needs. The flag is cleared again before the report is sent,
        // so it cannot be what holds a start back.
        _useUdpSource(freeUdpPort());
        tavApp()->setRunningUnitTests(false);
    }

    QSignalSpy started(_receiver(), &VideoReceiver::onStartComplete);
    // As the receiver reports a stop it made by itself.
    emit _receiver()->onStopComplete(status);
    QVERIFY(_settle());
    // The spy was attached after the stream came up, so the count holds the starts that answer the
    // report and not the first one.
    QCOMPARE(started.count(), starts);
    // The receiver never really stopped: it is stopped now, unasked by the
    // manager, which leaves it so.
    _receiver()->stop();
    QVERIFY(_settle());
    QCOMPARE(started.count(), starts);
}

void VideoManagerTest::storageLimitRemovesTheOldest_data()
{
    QTest::addColumn<qint64>("oldestSize");
    QTest::addColumn<bool>("oldestRemoved");

    // With the newest at 60 MB, 100 MB in all reach the limit.
    QTest::newRow("at the limit") << 40 * megabyte << true;
    // 41943039 bytes and the newest file's 62914560 make 104857599, one less than the limit of 100
    // * 1048576 = 104857600, so nothing is removed. The row above reaches the limit exactly, and
    // that is already enough for a removal.
    QTest::newRow("one byte below") << 40 * megabyte - 1 << false;
}

void VideoManagerTest::storageLimitRemovesTheOldest()
{
    QFETCH(qint64, oldestSize);
    QFETCH(bool, oldestRemoved);

    _settings()->enableStorageLimit()->setRawValue(true);
    _settings()->maxVideoSize()->setRawValue(100);
    QDir folder(tavApp()->toolbox()->settingsManager()->appSettings()->videoSavePath());
    // Only this case's files.
    QVERIFY(folder.removeRecursively());
    QVERIFY(folder.mkpath(QStringLiteral("older")));
    const QDateTime now = QDateTime::currentDateTime();
    // The name has two dots, as thermal recordings do, and a suffix in capitals: both must still
    // count as a video.
    makeFile(folder.filePath(QStringLiteral("oldest.2.MOV")), oldestSize, now.addDays(-3));
    makeFile(folder.filePath(QStringLiteral("newest.mkv")), 60 * megabyte, now.addDays(-1));
    // Neither counted nor removed.
    makeFile(folder.filePath(QStringLiteral("ancient.avi")), 500 * megabyte, now.addDays(-30));
    // This one has a video's suffix but lies in a subfolder; the one above lies in the folder
    // itself but has another suffix. Each alone would exceed the limit five times over, and both
    // are older than the rest.
    makeFile(folder.filePath(QStringLiteral("older/ancient.mp4")), 500 * megabyte, now.addDays(-30));

    // No stream is running, so this start records nothing. The limit is applied within the call,
    // which is why the files can be checked right after it without a wait.
    _manager->startRecording(QStringLiteral("next"));
    QCOMPARE(QFile::exists(folder.filePath(QStringLiteral("oldest.2.MOV"))), !oldestRemoved);
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("newest.mkv"))));
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("ancient.avi"))));
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("older/ancient.mp4"))));
    for (const QString& name : {QStringLiteral("oldest.2.MOV"), QStringLiteral("newest.mkv"),
                                QStringLiteral("ancient.avi"), QStringLiteral("older/ancient.mp4")}) {
        QFile::remove(folder.filePath(name));
    }
}

void VideoManagerTest::recordingFilesAreNamed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("thermal");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("named") << "flight1" << false << "^/data/Video/flight1\\.mp4$";
    // The thermal recording gets ".2" before its suffix, so the two files of one recording can lie
    // in the same folder.
    QTest::newRow("named thermal") << "flight1" << true << "^/data/Video/flight1\\.2\\.mp4$";
    // Without a name, the date and time are used. Dots separate the time's parts, since a colon is
    // not allowed in file names on every system.
    QTest::newRow("unnamed") << QString() << false
                             << "^/data/Video/\\d{4}-\\d{2}-\\d{2}_\\d{2}\\.\\d{2}\\.\\d{2}\\.mp4$";
    QTest::newRow("unnamed thermal") << QString() << true
                                     << "^/data/Video/\\d{4}-\\d{2}-\\d{2}_\\d{2}\\.\\d{2}\\.\\d{2}\\.2\\.mp4$";
}

void VideoManagerTest::recordingFilesAreNamed()
{
    QFETCH(QString, name);
    QFETCH(bool, thermal);
    QFETCH(QString, pattern);

    const QString file =
        VideoManager::recordingFile(QStringLiteral("/data/Video"), name, QStringLiteral("mp4"), thermal);
    // The patterns are anchored at both ends, so a doubled suffix or a wrong folder fails as well.
    QVERIFY2(QRegularExpression(pattern).match(file).hasMatch(), qPrintable(file));
}

void VideoManagerTest::grabWithoutPhotoFolderIsRefused()
{
    AppSettings* appSettings = tavApp()->toolbox()->settingsManager()->appSettings();
    // The application is shared by all cases, so the folder is kept here and set back before the
    // second half, which needs it too.
    const QVariant savePath = appSettings->savePath()->rawValue();
    appSettings->savePath()->setRawValue(QString());
    QSignalSpy grabbed(_receiver(), &VideoReceiver::onTakeScreenshotComplete);
    QSignalSpy imageFile(_manager, &VideoManager::imageFileChanged);
    _manager->grabImage();
    QVERIFY(_settle());
    // Refused by the manager itself: had the receiver been asked, its answer would have arrived
    // before the marker's.
    QCOMPARE(grabbed.count(), 0);

    // With a folder the receiver is asked, and says it cannot: no file is
    // announced.
    appSettings->savePath()->setRawValue(savePath);
    _manager->grabImage();
    QTRY_COMPARE_WITH_TIMEOUT(grabbed.count(), 1, waitMs);
    QCOMPARE(grabbed.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_NOT_IMPLEMENTED);
    QVERIFY(_settle());
    QCOMPARE(imageFile.count(), 0);
    QVERIFY(_manager->imageFile().isEmpty());
}

void VideoManagerTest::fullScreenNeedsAVehicle()
{
    QSignalSpy changed(_manager, &VideoManager::fullScreenChanged);
    _manager->setFullScreen(true);
    // The signal comes although the value stays false. A control that has already switched itself
    // to full screen learns from it that it must switch back.
    QCOMPARE(changed.count(), 1);
    QVERIFY(!_manager->fullScreen());

    QVERIFY(_connection.connect());
    // A connected vehicle becomes the active one a little later, and full screen is granted for
    // the active vehicle, so this is awaited first.
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _connection.vehicle(),
                              waitMs);
    _manager->setFullScreen(true);
    QVERIFY(_manager->fullScreen());
    // The vehicle leaves: the controls come back.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->fullScreen(), waitMs);
}

// The setting alone is not enough to see the effect: the vehicle is first armed, so that the later
// disarming is a real change that the manager can react to.
void VideoManagerTest::disarmingPausesTheStreamUntilArmed()
{
    QVERIFY(_connection.connect());
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _connection.vehicle(),
                              waitMs);
    std::unique_ptr<TestStreamSender> sender;
    QVERIFY(_startStreaming(freeUdpPort(), sender));
    _settings()->disableWhenDisarmed()->setRawValue(true);

    // A copy of the state is changed and set as a whole, so the simulated vehicle's other values
    // stay as they were.
    SimulatedVehicleState state = _connection.simulated()->state();
    state.armed = true;
    _connection.simulated()->setState(state);
    QTRY_VERIFY_WITH_TIMEOUT(_connection.vehicle()->armed(), waitMs);

    // Attached after the arming, so the counts below hold just what disarming and arming again
    // bring about.
    QSignalSpy started(_receiver(), &VideoReceiver::onStartComplete);
    QSignalSpy stopped(_receiver(), &VideoReceiver::onStopComplete);
    state.armed = false;
    _connection.simulated()->setState(state);
    QTRY_VERIFY_WITH_TIMEOUT(!_connection.vehicle()->armed(), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, waitMs);
    QVERIFY(_settle());
    // The pause stops the receiver, and this stop must not be taken for a stream that ended by
    // itself, which would start it again while disarmed.
    QCOMPARE(started.count(), 0);
    QVERIFY(!_manager->streaming());
    // The user's choice to stream is kept, for this run and the next.
    QVERIFY(_settings()->streamEnabled()->rawValue().toBool());

    state.armed = true;
    _connection.simulated()->setState(state);
    QTRY_VERIFY_WITH_TIMEOUT(_manager->streaming(), waitMs);
    // The sender has been playing all along, so arming needs a single start to bring the stream
    // back.
    QCOMPARE(started.count(), 1);
}

void VideoManagerTest::streamEnabledStartsAndStopsTheStream()
{
    std::unique_ptr<TestStreamSender> sender;
    QVERIFY(_startStreaming(freeUdpPort(), sender));

    QSignalSpy stopped(_receiver(), &VideoReceiver::onStopComplete);
    _settings()->streamEnabled()->setRawValue(false);
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, waitMs);
    QVERIFY(_settle());
    QVERIFY(!_manager->streaming());

    // Source and port were left alone while the switch was off, so turning it on is enough to
    // bring the same stream back.
    _settings()->streamEnabled()->setRawValue(true);
    QTRY_VERIFY_WITH_TIMEOUT(_manager->streaming(), waitMs);
}

void VideoManagerTest::secondRecordingStartLeavesTheOpenFile()
{
    std::unique_ptr<TestStreamSender> sender;
    QVERIFY(_startStreaming(freeUdpPort(), sender));
    QDir folder(tavApp()->toolbox()->settingsManager()->appSettings()->videoSavePath());
    QVERIFY(folder.removeRecursively());
    QVERIFY(folder.mkpath(QStringLiteral(".")));

    QSignalSpy recordingStarted(_receiver(), &VideoReceiver::recordingStarted);
    _manager->startRecording(QStringLiteral("open"));
    QTRY_VERIFY_WITH_TIMEOUT(_manager->recording(), waitMs);
    // The limit is tested against a file that is open and holds data, so the case waits for the
    // recording to begin and for its first bytes on disk.
    QTRY_VERIFY_WITH_TIMEOUT(recordingStarted.count() > 0, waitMs);
    const QString open = folder.filePath(QStringLiteral("open.mkv"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(open).size() > 0, waitMs);

    // Over the limit with a file newer than the open one: the open one is
    // the oldest the limit would remove.
    _settings()->enableStorageLimit()->setRawValue(true);
    _settings()->maxVideoSize()->setRawValue(100);
    const QString newer = folder.filePath(QStringLiteral("newer.mkv"));
    // 200 MB alone exceed the limit of 100. Dated one day ahead, the file stays newer than the
    // open recording even while that is being written to, so the limit would pick the open one
    // first.
    makeFile(newer, 200 * megabyte, QDateTime::currentDateTime().addDays(1));
    _manager->startRecording(QStringLiteral("second"));
    QVERIFY(_settle());
    QVERIFY(QFile::exists(open));
    QVERIFY(QFile::exists(newer));
    // A start that is turned down must not begin subtitles for a video that will never exist.
    QVERIFY(!QFile::exists(SubtitleWriter::subtitleFileFor(folder.filePath(QStringLiteral("second.mkv")))));

    // The recording went on into its file, which decodes back.
    _manager->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->recording(), waitMs);
    QVERIFY(decodesBack(open));
    // Its 200 MB would count against the limit in a later case that uses the same folder.
    QVERIFY(QFile::remove(newer));
}

void VideoManagerTest::startsBackToBackRecordOnce()
{
    std::unique_ptr<TestStreamSender> sender;
    QVERIFY(_startStreaming(freeUdpPort(), sender));
    QDir folder(tavApp()->toolbox()->settingsManager()->appSettings()->videoSavePath());
    QVERIFY(folder.removeRecursively());
    QVERIFY(folder.mkpath(QStringLiteral(".")));

    // Each start the receiver is sent ends in exactly one such report.
    QSignalSpy startsSent(_receiver(), &VideoReceiver::onStartRecordingComplete);
    QSignalSpy recordingStarted(_receiver(), &VideoReceiver::recordingStarted);
    // A double press: the second comes before the receiver said anything.
    _manager->startRecording(QStringLiteral("first"));
    // The manager's recording state is still false here, so looking at that state alone would let
    // this start through. The manager also has to remember that a start is on its way.
    _manager->startRecording(QStringLiteral("second"));
    QTRY_VERIFY_WITH_TIMEOUT(_manager->recording(), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(recordingStarted.count() > 0, waitMs);
    const QString video = folder.filePath(QStringLiteral("first.mkv"));
    const QString subtitles = SubtitleWriter::subtitleFileFor(video);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(subtitles).size() > 0, waitMs);
    QVERIFY(_settle());
    // A second start would have been answered before the marker, so one report shows that the
    // manager kept it back.
    QCOMPARE(startsSent.count(), 1);
    QCOMPARE(startsSent.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);

    _manager->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->recording(), waitMs);
    // Sorted, because the folder is listed by name: first.ass comes before first.mkv. Comparing
    // the whole list also shows that nothing named "second" was made.
    QStringList expected{QFileInfo(video).fileName(), QFileInfo(subtitles).fileName()};
    expected.sort();
    QCOMPARE(folder.entryList(QDir::Files, QDir::Name), expected);
    QVERIFY(decodesBack(video));

    // Once the recording stopped, the next start is taken.
    _manager->startRecording(QStringLiteral("next"));
    QTRY_VERIFY_WITH_TIMEOUT(_manager->recording(), waitMs);
    // One more report than before: the start held back earlier was dropped, not kept for later.
    QCOMPARE(startsSent.count(), 2);
    _manager->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->recording(), waitMs);
}

void VideoManagerTest::failedRecordingStartTakesTheNext()
{
    std::unique_ptr<TestStreamSender> sender;
    QVERIFY(_startStreaming(freeUdpPort(), sender));

    // The stream ends by itself before the receiver gets to the start:
    // the receiver answers it with a failure.
    QSignalSpy startsSent(_receiver(), &VideoReceiver::onStartRecordingComplete);
    QSignalSpy restarted(_receiver(), &VideoReceiver::onStartComplete);
    // The receiver is stopped behind the manager's back. The manager still sees a running stream
    // and passes the recording start on, but the receiver works in order, handles the stop first,
    // and then has no stream to record.
    _receiver()->stop();
    _manager->startRecording(QStringLiteral("lost"));
    QTRY_COMPARE_WITH_TIMEOUT(startsSent.count(), 1, waitMs);
    QCOMPARE(startsSent.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_INVALID_STATE);
    QVERIFY(!_manager->recording());

    // The manager starts the ended stream again; recording is taken then.
    QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(_manager->streaming(), waitMs);
    _manager->startRecording(QStringLiteral("after"));
    QTRY_VERIFY_WITH_TIMEOUT(_manager->recording(), waitMs);
    // The second start got through, so the failed one left no start pending that would have
    // blocked it.
    QCOMPARE(startsSent.count(), 2);
    _manager->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->recording(), waitMs);
}

// The main and the thermal receiver record into files of their own, and one can end before the
// other. The case makes the thermal one outlast the main one and shows that a new recording
// neither removes its open file nor sends it a second start.
void VideoManagerTest::storageLimitKeepsAnOpenThermalRecording()
{
    const quint16 mainPort = freeUdpPort();
    const quint16 thermalPort = freeUdpPort();
    auto mainSender = std::make_unique<TestStreamSender>(h264Sender(mainPort));
    auto thermalSender = std::make_unique<TestStreamSender>(h264Sender(thermalPort));
    QVERIFY(mainSender->play());
    QVERIFY(thermalSender->play());

    TavCameraControl::Timing timing = CameraTestSupport::initialisationTiming();
    timing.streamInfoFirstMs = 300;
    TavCameraControl::setTiming(timing);
    // The camera has to be described before the connection is made, as the function given here
    // sets up the simulated vehicle for it.
    _connection.setSimulatedSetUp([mainPort, thermalPort](SimulatedVehicle& simulated) {
        SimulatedCamera* camera = simulated.addCamera(MAV_COMP_ID_CAMERA);
        camera->setInformation(CameraTestSupport::informationOf("Thermal Cam", CAMERA_CAP_FLAGS_CAPTURE_VIDEO |
                                                                                   CAMERA_CAP_FLAGS_HAS_VIDEO_STREAM));
        QList<mavlink_video_stream_information_t> streams;
        for (const quint16 port : {mainPort, thermalPort}) {
            mavlink_video_stream_information_t stream{};
            // Numbered from 1 in the order of the loop: the main stream gets 1 and the thermal one
            // 2, and both say that there are 2 in all.
            stream.stream_id = static_cast<uint8_t>(streams.size() + 1);
            stream.count = 2;
            stream.type = VIDEO_STREAM_TYPE_RTPUDP;
            stream.flags = port == thermalPort ? VIDEO_STREAM_STATUS_FLAGS_THERMAL : 0;
            // For an RTP stream over UDP the address field holds the port number alone, from which
            // the manager makes the full URI.
            const QByteArray uri = QByteArray::number(port);
            std::strncpy(stream.uri, uri.constData(), sizeof(stream.uri));
            streams.append(stream);
        }
        camera->setStreams(streams);
    });
    VideoReceiver* thermal = _manager->thermalVideoReceiver();
    QSignalSpy thermalStarted(thermal, &VideoReceiver::onStartComplete);
    QSignalSpy thermalRecording(thermal, &VideoReceiver::recordingChanged);
    QSignalSpy thermalStartsSent(thermal, &VideoReceiver::onStartRecordingComplete);
    QVERIFY(_connection.connect());
    // Earlier starts may be reported as the streams are being set up; the latest report has to be
    // a good one.
    QTRY_VERIFY_WITH_TIMEOUT(!thermalStarted.isEmpty() &&
                                 thermalStarted.last().at(0).value<VideoReceiver::STATUS>() == VideoReceiver::STATUS_OK,
                             waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(_manager->streaming(), waitMs);
    QVERIFY(_settle());
    QDir folder(tavApp()->toolbox()->settingsManager()->appSettings()->videoSavePath());
    QVERIFY(folder.removeRecursively());
    QVERIFY(folder.mkpath(QStringLiteral(".")));

    // Both record; then the main recording ends by itself, the thermal
    // one goes on.
    _manager->startRecording(QStringLiteral("first"));
    // The first change is the thermal recording beginning. The second one, awaited at the end, is
    // its ending.
    QTRY_COMPARE_WITH_TIMEOUT(thermalRecording.count(), 1, waitMs);
    const QString open = folder.filePath(QStringLiteral("first.2.mkv"));
    QTRY_VERIFY_WITH_TIMEOUT(_manager->recording(), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(open).size() > 0, waitMs);
    // Asked of the main receiver directly. Going through the manager would end the thermal
    // recording too.
    _receiver()->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->recording(), waitMs);

    // Over the limit whatever the limit removes: the open file is among
    // the oldest.
    _settings()->enableStorageLimit()->setRawValue(true);
    _settings()->maxVideoSize()->setRawValue(100);
    makeFile(folder.filePath(QStringLiteral("newer.mkv")), 200 * megabyte, QDateTime::currentDateTime().addDays(1));
    _manager->startRecording(QStringLiteral("second"));
    QTRY_VERIFY_WITH_TIMEOUT(_manager->recording(), waitMs);
    // The main file of the first recording is closed and old, so it goes. This shows that the
    // limit did its work and that the thermal file, of the same age, stayed because it is open.
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("first.mkv"))));
    QVERIFY(QFile::exists(open));

    // The thermal receiver, still recording, was not sent the new start.
    _manager->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->recording(), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(thermalRecording.count(), 2, waitMs);
    // One start in the whole case, that of the first recording; the main receiver alone took the
    // second.
    QCOMPARE(thermalStartsSent.count(), 1);
    QVERIFY(decodesBack(open));
}

// The user chooses no source here: the camera describes its stream, and the manager has to fill in
// the video settings from that. The second half uses the same camera to check which of its reports
// ask the receiver for a still.
void VideoManagerTest::cameraStreamConfiguresTheVideoAndItsPhotosGrabStills()
{
    const quint16 port = freeUdpPort();
    std::unique_ptr<TestStreamSender> sender = std::make_unique<TestStreamSender>(h264Sender(port));
    QVERIFY(sender->play());

    TavCameraControl::Timing timing = CameraTestSupport::initialisationTiming();
    timing.streamInfoFirstMs = 300;
    TavCameraControl::setTiming(timing);
    SimulatedCamera* simulatedCamera = nullptr;
    _connection.setSimulatedSetUp([port, &simulatedCamera](SimulatedVehicle& simulated) {
        SimulatedCamera* camera = simulated.addCamera(MAV_COMP_ID_CAMERA);
        // The simulated vehicle owns the camera. The pointer is filled in when the set-up runs and
        // is good for as long as the connection of this case lasts.
        simulatedCamera = camera;
        camera->setInformation(CameraTestSupport::informationOf(
            "Stream Cam",
            CAMERA_CAP_FLAGS_CAPTURE_VIDEO | CAMERA_CAP_FLAGS_CAPTURE_IMAGE | CAMERA_CAP_FLAGS_HAS_VIDEO_STREAM));
        mavlink_video_stream_information_t stream{};
        stream.stream_id = 1;
        stream.count = 1;
        stream.type = VIDEO_STREAM_TYPE_RTPUDP;
        // The size the test sender really sends. The aspect ratio expected below, 160 / 120 or
        // about 1.33, comes from these two numbers.
        stream.resolution_h = 160;
        stream.resolution_v = 120;
        const QByteArray uri = QByteArray::number(port);
        std::strncpy(stream.uri, uri.constData(), sizeof(stream.uri));
        camera->setStreams({stream});
    });
    QSignalSpy configured(_manager, &VideoManager::autoStreamConfiguredChanged);
    QVERIFY(_connection.connect());
    QTRY_VERIFY_WITH_TIMEOUT(_manager->autoStreamConfigured(), waitMs);
    // The manager writes the camera's stream into the user's video settings, which is why the
    // clean-up has to set the source back to disabled.
    QCOMPARE(_settings()->videoSource()->rawValue().toString(), VideoSettings::udp264VideoSource());
    QCOMPARE(_manager->streamUri(VideoManager::mainReceiver), QStringLiteral("udp://0.0.0.0:%1").arg(port));
    QVERIFY(_settings()->streamConfigured());
    QTRY_VERIFY_WITH_TIMEOUT(_manager->streaming(), waitMs);
    QCOMPARE(_manager->aspectRatio(), 160.0 / 120.0);

    // A photo, and each report of a running series, asks for a still.
    TavCameraControl* camera = _connection.vehicle()->cameraManager()->currentCameraInstance();
    QVERIFY(camera);
    // The photo status is known once the camera has reported it. Taking a photo before it is idle
    // could be turned down.
    QTRY_COMPARE_WITH_TIMEOUT(camera->photoStatus(), TavCameraControl::PHOTO_CAPTURE_IDLE, waitMs);
    QSignalSpy grabbed(_receiver(), &VideoReceiver::onTakeScreenshotComplete);
    QVERIFY(camera->takePhoto());
    QTRY_COMPARE_WITH_TIMEOUT(grabbed.count(), 1, waitMs);
    mavlink_camera_capture_status_t series = simulatedCamera->captureStatus();
    series.image_status = TavCameraControl::PHOTO_CAPTURE_INTERVAL_IN_PROGRESS;
    simulatedCamera->setCaptureStatus(series);
    // Counted right before the report is sent, so the wait below needs a still beyond those
    // already taken.
    const int stills = grabbed.count();
    simulatedCamera->sendCaptureStatus();
    QTRY_VERIFY_WITH_TIMEOUT(grabbed.count() > stills, waitMs);
}

// A recording whose disk fills, in the booted application: the pilot reads
// the file and the reason in the window's message, the stream goes on, and
// the next recording is taken once there is room again.
class VideoManagerFullDiskTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void fullDiskEndsTheRecordingNotTheStream();

private:
    VideoManager* _manager = nullptr;
};

void VideoManagerFullDiskTest::initTestCase()
{
    // The message to the pilot needs the application's window, so this class boots the application
    // fully, which the other class does not.
    QVERIFY(tavApp()->_initNormalBoot());
    _manager = tavApp()->toolbox()->videoManager();
    // Time stands still for the receiver: only the test ends a stream.
    auto* receiver = qobject_cast<GstVideoReceiver*>(_manager->videoReceiver());
    QVERIFY(receiver);
    receiver->setClock([] { return qint64(1000); });
    const QString savePath = QDir::home().filePath(QStringLiteral("Data"));
    QVERIFY(QDir().mkpath(savePath));
    tavApp()->toolbox()->settingsManager()->appSettings()->savePath()->setRawValue(savePath);
    // Set once for the class and not before each case, as there is a single case; the clean-up
    // sets it back.
    tavApp()->setRunningUnitTests(false);
    _manager->setRetryDelayMs(managerNeverMs);
}

void VideoManagerFullDiskTest::cleanup()
{
    // Stopped before the source is changed, so that the change cannot restart the stream.
    _manager->stopVideo();
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->streaming(), waitMs);
    tavApp()->toolbox()->settingsManager()->videoSettings()->videoSource()->setRawValue(
        VideoSettings::disabledVideoSource());
    tavApp()->setRunningUnitTests(true);
}

void VideoManagerFullDiskTest::fullDiskEndsTheRecordingNotTheStream()
{
    const quint16 port = freeUdpPort();
    TestStreamSender sender(h264Sender(port));
    QVERIFY(sender.play());
    VideoSettings* settings = tavApp()->toolbox()->settingsManager()->videoSettings();
    settings->udpPort()->setRawValue(port);
    settings->videoSource()->setRawValue(VideoSettings::udp264VideoSource());
    QTRY_VERIFY_WITH_TIMEOUT(_manager->streaming(), waitMs);
    const QDir folder(tavApp()->toolbox()->settingsManager()->appSettings()->videoSavePath());
    const QString video = folder.filePath(QStringLiteral("full.mkv"));

    VideoReceiver* receiver = _manager->videoReceiver();
    QSignalSpy recordingStarted(receiver, &VideoReceiver::recordingStarted);
    // Attached while the stream is already up and read at the very end: a receiver that gave up
    // its stream over the failed write would be seen here, even if the manager had started it
    // again since.
    QSignalSpy stopped(receiver, &VideoReceiver::onStopComplete);
    _manager->startRecording(QStringLiteral("full"));
    QTRY_VERIFY_WITH_TIMEOUT(recordingStarted.count() > 0, waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(video).size() > 0, waitMs);
    {
        // The limit is the present size and 1024 bytes more, so one of the next writes runs into
        // it while the start of the file is already on disk. The limit ends with this block,
        // before the next recording is tried.
        const FileSizeLimit fullDisk(QFileInfo(video).size() + 1024);
        QTRY_VERIFY_WITH_TIMEOUT(!_manager->recording(), waitMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(),
                              QStringLiteral("Video recording stopped: %1 could not be written (File too large).")
                                  .arg(QDir::toNativeSeparators(video)),
                              waitMs);
    QVERIFY(_manager->streaming());
    // What was written before the disk filled up must still play: the pilot loses the rest of the
    // recording and not the whole of it.
    QVERIFY(decodesBack(video));

    _manager->startRecording(QStringLiteral("room again"));
    // The spy has counted since before the first recording, so a second report is the one that
    // belongs to this one.
    QTRY_VERIFY_WITH_TIMEOUT(recordingStarted.count() > 1, waitMs);
    _manager->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->recording(), waitMs);
    QVERIFY(decodesBack(folder.filePath(QStringLiteral("room again.mkv"))));
    QCOMPARE(stopped.count(), 0);
    QVERIFY(_manager->streaming());
}

#include "VideoManagerTest.moc"

TAV_REGISTER_APP_TEST(VideoManagerTest)
TAV_REGISTER_APP_TEST(VideoManagerFullDiskTest)
