#include "GstVideoReceiver.h"

#include "FileSizeLimit.h"
#include "GStreamer.h"
#include "LogRecorder.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TestRtspServer.h"
#include "TestStreamSender.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QUdpSocket>

#include <gst/base/gsttypefindhelper.h>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The receiver reports from its worker thread, possibly before a spy would
// start waiting: the tests poll the count instead.
constexpr int receiverSignalWaitMs = TavTestWaits::arrivalMs;

// Opens the receiver's source building and the frames entering its tee to
// inspection. Tests stop its stream before it goes, so that no frame counts
// into a half-destroyed receiver.
class InspectedReceiver : public GstVideoReceiver
{
public:
    GstElement* makeSource(const QString& uri, int buffer)
    {
        _buffer = buffer;
        return _makeSource(uri);
    }

    int sourcePadCount()
    {
        QMutexLocker locker(&_pipelineLock);
        return _source ? int(_source->numsrcpads) : 0;
    }

    int frames() const { return _frames; }

    bool keyframeWaitArmed() const { return _keyframeProbeId != 0; }

    // Runs a task on the receiver's own thread, between its operations.
    void onWorker(std::function<void()> task) { _worker->enqueue(std::move(task)); }

    // The next start gets a source whose stream never ends: it swallows the
    // end of stream sent into it.
    void useEndlessSource() { _endless = true; }

    void openRecorderValve()
    {
        QMutexLocker locker(&_pipelineLock);
        if (_recorderValve) {
            g_object_set(_recorderValve, "drop", FALSE, nullptr);
        }
    }
    bool recorderValveDrops()
    {
        QMutexLocker locker(&_pipelineLock);
        gboolean drops = FALSE;
        if (_recorderValve) {
            g_object_get(_recorderValve, "drop", &drops, nullptr);
        }
        return drops;
    }
    // References of the test's own to the elements the receiver holds.
    std::vector<GstElement*> heldElements()
    {
        QMutexLocker locker(&_pipelineLock);
        std::vector<GstElement*> elements;
        for (GstElement* element : {_source, _tee, _decoderValve, _recorderValve}) {
            if (element) {
                elements.push_back(GST_ELEMENT(gst_object_ref(element)));
            }
        }
        return elements;
    }

protected:
    void _noteTeeFrame() override
    {
        GstVideoReceiver::_noteTeeFrame();
        ++_frames;
    }

    GstElement* _makeSource(const QString& uri) override
    {
        if (!_endless) {
            return GstVideoReceiver::_makeSource(uri);
        }
        GstElement* bin = gst_parse_bin_from_description("videotestsrc is-live=true name=endless", TRUE, nullptr);
        if (!bin) {
            return nullptr;
        }
        GstElement* source = gst_bin_get_by_name(GST_BIN(bin), "endless");
        GstPad* pad = gst_element_get_static_pad(source, "src");
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            [](GstPad*, GstPadProbeInfo* info, gpointer) {
                GstEvent* event = gst_pad_probe_info_get_event(info);
                return event && GST_EVENT_TYPE(event) == GST_EVENT_EOS ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
            },
            nullptr, nullptr);
        gst_object_unref(pad);
        gst_object_unref(source);
        return GST_ELEMENT(gst_object_ref_sink(bin));
    }

private:
    std::atomic<int> _frames{0};
    bool _endless = false;
};

// Time as the test sets it.
class HeldClock
{
public:
    GstVideoReceiver::Clock function()
    {
        return [this] { return _now.load(); };
    }
    void advance(qint64 seconds) { _now += seconds; }

private:
    std::atomic<qint64> _now{1000000};
};

// Runs one stall check, as the watchdog's tick does, and returns once it has
// run: the screenshot queued behind it reports after it.
bool runStallCheck(GstVideoReceiver& receiver, QSignalSpy& screenshots)
{
    const int before = screenshots.count();
    if (!QMetaObject::invokeMethod(&receiver, "_watchdog")) {
        return false;
    }
    receiver.takeScreenshot(QStringLiteral("image.jpg"));
    return QTest::qWaitFor([&] { return screenshots.count() > before; }, receiverSignalWaitMs);
}

QStringList factoryNames(GstElement* bin)
{
    QStringList names;
    GstIterator* iterator = gst_bin_iterate_elements(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(iterator, &item) == GST_ITERATOR_OK) {
        GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        names.append(QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory))));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(iterator);
    names.sort();
    return names;
}

QString stringProperty(GstElement* element, const char* name)
{
    gchar* value = nullptr;
    g_object_get(element, name, &value, nullptr);
    const QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

QString capsProperty(GstElement* element)
{
    GstCaps* caps = nullptr;
    g_object_get(element, "caps", &caps, nullptr);
    if (!caps) {
        return QString();
    }
    gchar* text = gst_caps_to_string(caps);
    const QString result = QString::fromUtf8(text);
    g_free(text);
    gst_caps_unref(caps);
    return result;
}

// A UDP port free at the moment of asking; the receiver binds it right after.
quint16 unusedUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

const QString rawVideo = QStringLiteral("videotestsrc is-live=true ! "
                                        "video/x-raw,format=I420,width=160,height=120,framerate=15/1");
const QString h264Encoder = QStringLiteral("x264enc tune=zerolatency speed-preset=ultrafast key-int-max=5");
const QString h265Encoder = QStringLiteral("x265enc tune=zerolatency speed-preset=ultrafast key-int-max=5");
// Seven transport packets to a datagram, as MPEG-TS over UDP is sent.
const QString tsMuxer = QStringLiteral("mpegtsmux alignment=7");

QString h264Sender(quint16 port)
{
    return QStringLiteral("%1 ! %2 ! rtph264pay config-interval=1 ! udpsink host=127.0.0.1 port=%3")
        .arg(rawVideo, h264Encoder)
        .arg(port);
}

// A stream sent by the test for the receiver to open.
struct LiveSource {
    std::unique_ptr<TestStreamSender> sender;
    std::unique_ptr<TestRtspServer> server;
    QString uri;
};

// Starts the sender of a stream form; the receiver then opens the URI.
LiveSource startSource(const QString& form)
{
    LiveSource source;
    QString description;
    if (form == QLatin1String("rtsp")) {
        source.server = std::make_unique<TestRtspServer>(
            QStringLiteral("/live"),
            QStringLiteral("( %1 ! %2 ! rtph264pay name=pay0 pt=96 config-interval=1 )").arg(rawVideo, h264Encoder));
        if (source.server->isListening()) {
            source.uri = source.server->uri(QStringLiteral("/live"));
        }
        return source;
    }
    if (form == QLatin1String("tcp")) {
        source.sender = std::make_unique<TestStreamSender>(
            QStringLiteral("%1 ! %2 ! %3 ! tcpserversink name=server host=127.0.0.1 port=0")
                .arg(rawVideo, h264Encoder, tsMuxer));
        if (source.sender->play()) {
            source.uri = QStringLiteral("tcp://127.0.0.1:%1").arg(source.sender->currentPort("server"));
        }
        return source;
    }
    const quint16 port = unusedUdpPort();
    if (form == QLatin1String("udp")) {
        description = h264Sender(port);
    } else if (form == QLatin1String("udp265")) {
        description = QStringLiteral("%1 ! %2 ! rtph265pay config-interval=1 ! udpsink host=127.0.0.1 port=%3")
                          .arg(rawVideo, h265Encoder)
                          .arg(port);
    } else if (form == QLatin1String("mpegts")) {
        description = QStringLiteral("%1 ! %2 ! %3 ! udpsink host=127.0.0.1 port=%4")
                          .arg(rawVideo, h264Encoder, tsMuxer)
                          .arg(port);
    } else if (form == QLatin1String("tsusb")) {
        // Two video streams in one transport stream.
        description = QStringLiteral("%1 ! %2 ! mux. %1 ! %2 ! mux. %3 name=mux ! udpsink host=127.0.0.1 port=%4")
                          .arg(rawVideo, h264Encoder, tsMuxer)
                          .arg(port);
    }
    source.sender = std::make_unique<TestStreamSender>(description);
    if (source.sender->play()) {
        source.uri = QStringLiteral("%1://127.0.0.1:%2").arg(form).arg(port);
    }
    return source;
}

// Frames of 320 x 240 whose key frames come two seconds apart, so that a
// recording started at any moment first meets delta frames.
QString spacedKeyFrameSender(quint16 port)
{
    return QStringLiteral("videotestsrc is-live=true ! video/x-raw,format=I420,width=320,height=240,framerate=15/1 ! "
                          "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 ! "
                          "rtph264pay config-interval=1 ! udpsink host=127.0.0.1 port=%1")
        .arg(port);
}

// A key frame every second, so that a recording's start waits little.
QString secondKeyFrameSender(quint16 port)
{
    return QStringLiteral("videotestsrc is-live=true ! video/x-raw,format=I420,width=320,height=240,framerate=15/1 ! "
                          "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 ! "
                          "rtph264pay config-interval=1 ! udpsink host=127.0.0.1 port=%1")
        .arg(port);
}

// A display stand-in: a sink pad and a "sync" property, no window.
GstElement* makeFakeVideoSink()
{
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    return sink ? GST_ELEMENT(gst_object_ref_sink(sink)) : nullptr;
}

using ElementOwner = std::unique_ptr<GstElement, void (*)(gpointer)>;

ElementOwner owned(GstElement* element)
{
    return ElementOwner(element, gst_object_unref);
}

// Buffers that reached an element's sink pad.
class PadBufferCounter
{
public:
    explicit PadBufferCounter(GstElement* element)
    {
        GstPad* pad = gst_element_get_static_pad(element, "sink");
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) {
                ++*static_cast<std::atomic<int>*>(data);
                return GST_PAD_PROBE_OK;
            },
            &_count, nullptr);
        gst_object_unref(pad);
    }
    int count() const { return _count; }

private:
    std::atomic<int> _count{0};
};

// What a recorded file holds, read back as a player would.
struct ReadBack {
    QString container;
    int frames = 0;
    bool firstIsKeyFrame = false;
    GstClockTime span = 0;
    bool complete = false;
};

ReadBack readRecording(const QString& path)
{
    ReadBack result;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(64 * 1024);
        GstCaps* caps = gst_type_find_helper_for_data(
            nullptr, reinterpret_cast<const guint8*>(head.constData()), gsize(head.size()), nullptr);
        if (caps) {
            result.container = QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
            gst_caps_unref(caps);
        }
    }
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        QStringLiteral("filesrc location=\"%1\" ! parsebin ! avdec_h264 name=decoder ! "
                       "fakesink name=out")
            .arg(path)
            .toUtf8()
            .constData(),
        &error);
    if (error) {
        qWarning() << "read-back pipeline:" << error->message;
        g_clear_error(&error);
    }
    if (!pipeline) {
        return result;
    }
    struct Frames {
        std::atomic<int> count{0};
        std::atomic<bool> firstIsKey{false};
        std::atomic<GstClockTime> first{GST_CLOCK_TIME_NONE};
        std::atomic<GstClockTime> last{0};
    } frames;
    GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline), "decoder");
    GstPad* decoderPad = gst_element_get_static_pad(decoder, "sink");
    gst_pad_add_probe(
        decoderPad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* seen = static_cast<Frames*>(data);
            seen->firstIsKey = !GST_BUFFER_FLAG_IS_SET(gst_pad_probe_info_get_buffer(info), GST_BUFFER_FLAG_DELTA_UNIT);
            return GST_PAD_PROBE_REMOVE;
        },
        &frames, nullptr);
    gst_object_unref(decoderPad);
    gst_object_unref(decoder);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad* outPad = gst_element_get_static_pad(out, "sink");
    gst_pad_add_probe(
        outPad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* seen = static_cast<Frames*>(data);
            const GstClockTime pts = GST_BUFFER_PTS(gst_pad_probe_info_get_buffer(info));
            if (seen->count++ == 0) {
                seen->first = pts;
            }
            seen->last = pts;
            return GST_PAD_PROBE_OK;
        },
        &frames, nullptr);
    gst_object_unref(outPad);
    gst_object_unref(out);

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    result.complete = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    result.frames = frames.count;
    result.firstIsKeyFrame = frames.firstIsKey;
    if (frames.count > 0 && GST_CLOCK_TIME_IS_VALID(frames.first.load()) && frames.last >= frames.first) {
        result.span = frames.last - frames.first;
    }
    return result;
}

} // namespace

// A receiver against streams sent over 127.0.0.1 by pipelines the test builds.
class GstVideoReceiverTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sourceForUri_data();
    void sourceForUri();
    void unknownSchemeFailsStart();
    void callOrder();
    void startWithTwoArguments();
    void callOnWorkerRunsAtOnce();
    void nullSinkIsRefusedWithoutSignal();
    void liveStream_data();
    void liveStream();
    void stallLimit_data();
    void stallLimit();
    void udpStreamStartsAndStallStopsIt();
    void senderEndOfStreamStopsStream();
    void busErrorStopsStream();
    void secondSourcePadIsRefused();
    void uriIsLoggedWithoutUserInformation();
    void stopReleasesElements();
    void stopGivesUpWaitingForRecordingEnd();
    void boundPortFailsStart();
    void deletingRunningReceiverStopsStream();
    void deletingReceiverFromItsWorkerIsSafe();
    void decodingBranch_data();
    void decodingBranch();
    void decodingRefusals();
    void recording_data();
    void recording();
    void recordingRefusals_data();
    void recordingRefusals();
    void recordingClosedBeforeKeyFrame();
    void screenshotFromAnyThread();
};

void GstVideoReceiverTest::initTestCase()
{
    char name[] = "GstVideoReceiverTest";
    char* argv[] = {name, nullptr};
    GStreamer::initialize(1, argv, 0);
    QVERIFY(gst_is_initialized());
}

void GstVideoReceiverTest::sourceForUri_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<int>("buffer");
    QTest::addColumn<QString>("sourceFactory");
    QTest::addColumn<QString>("sourceUri");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QStringList>("elements");

    const QString h264 = QStringLiteral("H264");
    QTest::newRow("udp") << "udp://0.0.0.0:5600" << 0 << "udpsrc" << "udp://0.0.0.0:5600" << h264
                         << QStringList{"parsebin", "rtpjitterbuffer", "udpsrc"};
    QTest::newRow("upper case") << "UDP://0.0.0.0:5600" << 0 << "udpsrc" << "udp://0.0.0.0:5600" << h264
                                << QStringList{"parsebin", "rtpjitterbuffer", "udpsrc"};
    QTest::newRow("no port") << "udp://0.0.0.0" << 0 << "udpsrc" << "udp://0.0.0.0:-1" << h264
                             << QStringList{"parsebin", "rtpjitterbuffer", "udpsrc"};
    QTest::newRow("low latency") << "udp://0.0.0.0:5600" << -1 << "udpsrc" << "udp://0.0.0.0:5600" << h264
                                 << QStringList{"parsebin", "udpsrc"};
    QTest::newRow("udp265") << "udp265://0.0.0.0:5601" << 0 << "udpsrc" << "udp://0.0.0.0:5601" << "H265"
                            << QStringList{"parsebin", "rtpjitterbuffer", "udpsrc"};
    QTest::newRow("mpegts") << "mpegts://0.0.0.0:5602" << 0 << "udpsrc" << "udp://0.0.0.0:5602" << QString()
                            << QStringList{"parsebin", "tsdemux", "udpsrc"};
    QTest::newRow("tcp") << "tcp://127.0.0.1:5603" << 0 << "tcpclientsrc" << QString() << QString()
                         << QStringList{"parsebin", "tcpclientsrc", "tsdemux"};
    QTest::newRow("rtsp") << "rtsp://user:secret@127.0.0.1:8554/live" << 0 << "rtspsrc" << QString() << QString()
                          << QStringList{"parsebin", "rtspsrc"};
}

void GstVideoReceiverTest::sourceForUri()
{
    QFETCH(QString, uri);
    QFETCH(int, buffer);
    QFETCH(QString, sourceFactory);
    QFETCH(QString, sourceUri);
    QFETCH(QString, encoding);
    QFETCH(QStringList, elements);

    InspectedReceiver receiver;
    GstElement* bin = receiver.makeSource(uri, buffer);
    QVERIFY(bin);
    const std::unique_ptr<GstElement, decltype(&gst_object_unref)> owner(bin, reinterpret_cast<void (*)(gpointer)>(gst_object_unref));
    QCOMPARE(factoryNames(bin), elements);
    GstElement* source = gst_bin_get_by_name(GST_BIN(bin), "source");
    QVERIFY(source);
    QCOMPARE(QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(gst_element_get_factory(source)))),
             sourceFactory);
    if (sourceFactory == QLatin1String("udpsrc")) {
        QCOMPARE(stringProperty(source, "uri"), sourceUri);
        const QString caps = capsProperty(source);
        QCOMPARE(caps.contains(QStringLiteral("encoding-name=(string)%1").arg(encoding)), !encoding.isEmpty());
        QCOMPARE(caps.isEmpty(), encoding.isEmpty());
    } else if (sourceFactory == QLatin1String("tcpclientsrc")) {
        QCOMPARE(stringProperty(source, "host"), QStringLiteral("127.0.0.1"));
        gint port = 0;
        g_object_get(source, "port", &port, nullptr);
        QCOMPARE(port, 5603);
    } else {
        QCOMPARE(stringProperty(source, "location"), uri);
        guint latency = 0;
        g_object_get(source, "latency", &latency, nullptr);
        QCOMPARE(latency, 17u);
    }
    gst_object_unref(source);
}

void GstVideoReceiverTest::unknownSchemeFailsStart()
{
    GstVideoReceiver receiver;
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    QTest::ignoreMessage(QtCriticalMsg, "gst_element_factory_make() for data source failed");
    QTest::ignoreMessage(QtCriticalMsg, "_makeSource() failed");
    QTest::ignoreMessage(QtCriticalMsg, "Failed");
    receiver.start(QStringLiteral("file:///tmp/video.ts"), 5);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, receiverSignalWaitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_FAIL);
}

void GstVideoReceiverTest::callOrder()
{
    GstVideoReceiver receiver;
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    QSignalSpy screenshot(&receiver, &VideoReceiver::onTakeScreenshotComplete);

    // A stop before any start reports nothing; the screenshot behind it in
    // the queue proves it has run.
    QTest::ignoreMessage(QtWarningMsg, "Stop called on empty URI");
    receiver.stop();
    receiver.takeScreenshot(QStringLiteral("image.jpg"));
    QTRY_COMPARE_WITH_TIMEOUT(screenshot.count(), 1, receiverSignalWaitMs);
    QCOMPARE(stopped.count(), 0);

    receiver.start(QString(), 5);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, receiverSignalWaitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_INVALID_URL);

    const QString uri = QStringLiteral("udp://127.0.0.1:%1").arg(unusedUdpPort());
    receiver.start(uri, 5);
    receiver.start(uri, 5);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 3, receiverSignalWaitMs);
    QCOMPARE(started.at(1).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QCOMPARE(started.at(2).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_INVALID_STATE);

    receiver.stop();
    receiver.stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, receiverSignalWaitMs);
    QCOMPARE(stopped.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QCOMPARE(stopped.at(1).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
}

void GstVideoReceiverTest::startWithTwoArguments()
{
    GstVideoReceiver receiver;
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    const QString uri = QStringLiteral("udp://127.0.0.1:%1").arg(unusedUdpPort());
    QVERIFY(QMetaObject::invokeMethod(&receiver, "start", Q_ARG(QString, uri), Q_ARG(unsigned, 5u)));
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, receiverSignalWaitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
}

// A listener connected directly runs on the worker: what it calls there runs
// inside the emitting operation, not behind it in the queue.
void GstVideoReceiverTest::callOnWorkerRunsAtOnce()
{
    // Made before the receiver: the stop it makes as it goes is reported
    // to the listener below too.
    std::atomic<bool> stopReported{false};
    std::atomic<bool> stoppedInsideStart{false};
    std::atomic<bool> startReported{false};
    GstVideoReceiver receiver;
    connect(&receiver, &VideoReceiver::onStopComplete, this, [&] { stopReported = true; }, Qt::DirectConnection);
    connect(
        &receiver, &VideoReceiver::onStartComplete, this,
        [&] {
            receiver.stop();
            stoppedInsideStart = stopReported.load();
            startReported = true;
        },
        Qt::DirectConnection);
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(unusedUdpPort()), 5);
    QTRY_VERIFY_WITH_TIMEOUT(startReported, receiverSignalWaitMs);
    QVERIFY(stoppedInsideStart);
    // The destruction's own stop reports once more, after these flags are gone.
    receiver.disconnect(this);
}

void GstVideoReceiverTest::nullSinkIsRefusedWithoutSignal()
{
    GstVideoReceiver receiver;
    QSignalSpy decoding(&receiver, &VideoReceiver::onStartDecodingComplete);
    QSignalSpy screenshot(&receiver, &VideoReceiver::onTakeScreenshotComplete);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^VideoSink is NULL"));
    receiver.startDecoding(nullptr);
    receiver.takeScreenshot(QStringLiteral("image.jpg"));
    QTRY_COMPARE_WITH_TIMEOUT(screenshot.count(), 1, receiverSignalWaitMs);
    QCOMPARE(decoding.count(), 0);
}

void GstVideoReceiverTest::liveStream_data()
{
    QTest::addColumn<QString>("form");
    for (const char* form : {"udp", "udp265", "mpegts", "tcp", "rtsp"}) {
        QTest::newRow(form) << QString::fromLatin1(form);
    }
}

void GstVideoReceiverTest::liveStream()
{
    QFETCH(QString, form);
    const LiveSource source = startSource(form);
    QVERIFY(!source.uri.isEmpty());

    InspectedReceiver receiver;
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    QSignalSpy streaming(&receiver, &VideoReceiver::streamingChanged);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    receiver.start(source.uri, 30);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, receiverSignalWaitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QTRY_COMPARE_WITH_TIMEOUT(streaming.count(), 1, receiverSignalWaitMs);
    QCOMPARE(streaming.at(0).at(0).toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.frames() > 3, receiverSignalWaitMs);

    receiver.stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, receiverSignalWaitMs);
    QCOMPARE(stopped.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QCOMPARE(streaming.count(), 2);
    QCOMPARE(streaming.at(1).at(0).toBool(), false);
}

void GstVideoReceiverTest::stallLimit_data()
{
    QTest::addColumn<uint>("limit");
    QTest::addColumn<int>("silentSeconds");
    QTest::addColumn<bool>("stalls");
    QTest::newRow("at the limit") << 2u << 2 << false;
    QTest::newRow("past the limit") << 2u << 3 << true;
    QTest::newRow("no limit, same second") << 0u << 0 << false;
    QTest::newRow("no limit, next second") << 0u << 1 << true;
}

// A stream that never delivers a buffer: its stall clock starts at the first
// check after start.
void GstVideoReceiverTest::stallLimit()
{
    QFETCH(uint, limit);
    QFETCH(int, silentSeconds);
    QFETCH(bool, stalls);

    HeldClock clock;
    GstVideoReceiver receiver;
    receiver.setClock(clock.function());
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    QSignalSpy stalled(&receiver, &VideoReceiver::timeout);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    QSignalSpy screenshots(&receiver, &VideoReceiver::onTakeScreenshotComplete);
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(unusedUdpPort()), limit);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, receiverSignalWaitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);

    QVERIFY(runStallCheck(receiver, screenshots));
    clock.advance(silentSeconds);
    QVERIFY(runStallCheck(receiver, screenshots));
    QCOMPARE(stalled.count(), stalls ? 1 : 0);
    // A stall stops the stream by itself.
    QCOMPARE(stopped.count(), stalls ? 1 : 0);
}

void GstVideoReceiverTest::udpStreamStartsAndStallStopsIt()
{
    const quint16 port = unusedUdpPort();
    HeldClock clock;
    InspectedReceiver receiver;
    receiver.setClock(clock.function());
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    QSignalSpy streaming(&receiver, &VideoReceiver::streamingChanged);
    QSignalSpy stalled(&receiver, &VideoReceiver::timeout);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    QSignalSpy screenshots(&receiver, &VideoReceiver::onTakeScreenshotComplete);
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(port), 2);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, receiverSignalWaitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);

    TestStreamSender sender(h264Sender(port));
    QVERIFY(sender.play());
    QTRY_COMPARE_WITH_TIMEOUT(streaming.count(), 1, receiverSignalWaitMs);
    QCOMPARE(streaming.at(0).at(0).toBool(), true);

    // Frames read the clock moved on: a stream that sends is not stalled,
    // however far time goes. Each step stays within the limit, so that the
    // watchdog's own ticks between a step and the next frame find no stall.
    for (int step = 0; step < 5; ++step) {
        clock.advance(2);
        // The second frame from here has surely read the new time.
        const int framesBefore = receiver.frames();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.frames() > framesBefore + 1, receiverSignalWaitMs);
        QVERIFY(runStallCheck(receiver, screenshots));
    }
    QCOMPARE(stalled.count(), 0);

    // Frames still on their way when the sender halts may read the clock
    // after it moved: time moves on until the check sees the silence.
    sender.halt();
    const QDeadlineTimer deadline(receiverSignalWaitMs);
    while (stalled.isEmpty() && !deadline.hasExpired()) {
        clock.advance(3);
        QVERIFY(runStallCheck(receiver, screenshots));
    }
    QCOMPARE(stalled.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, receiverSignalWaitMs);
    QCOMPARE(streaming.count(), 2);
    QCOMPARE(streaming.at(1).at(0).toBool(), false);
}

void GstVideoReceiverTest::senderEndOfStreamStopsStream()
{
    LiveSource source = startSource(QStringLiteral("tcp"));
    QVERIFY(!source.uri.isEmpty());
    // Time stands still: only the end of the stream can stop it.
    HeldClock clock;
    GstVideoReceiver receiver;
    receiver.setClock(clock.function());
    QSignalSpy streaming(&receiver, &VideoReceiver::streamingChanged);
    QSignalSpy stalled(&receiver, &VideoReceiver::timeout);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    receiver.start(source.uri, 1);
    QTRY_COMPARE_WITH_TIMEOUT(streaming.count(), 1, receiverSignalWaitMs);

    // The server closing its connection ends the stream.
    source.sender->halt();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, receiverSignalWaitMs);
    QCOMPARE(stopped.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QCOMPARE(streaming.count(), 2);
    QCOMPARE(streaming.at(1).at(0).toBool(), false);
    QCOMPARE(stalled.count(), 0);
}

void GstVideoReceiverTest::busErrorStopsStream()
{
    TestRtspServer server(QStringLiteral("/live"),
                          QStringLiteral("( %1 ! %2 ! rtph264pay name=pay0 pt=96 )").arg(rawVideo, h264Encoder));
    QVERIFY(server.isListening());
    GstVideoReceiver receiver;
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    QSignalSpy streaming(&receiver, &VideoReceiver::streamingChanged);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^GStreamer error:"));
    // The server refuses a path it does not serve.
    receiver.start(server.uri(QStringLiteral("/unknown")), 30);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, receiverSignalWaitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), receiverSignalWaitMs);
    QCOMPARE(stopped.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QCOMPARE(streaming.count(), 0);
}

void GstVideoReceiverTest::secondSourcePadIsRefused()
{
    // Without a demultiplexer of the receiver's own, the parser finds both
    // streams and offers each on a pad of its own.
    const LiveSource source = startSource(QStringLiteral("tsusb"));
    QVERIFY(!source.uri.isEmpty());
    InspectedReceiver receiver;
    QSignalSpy streaming(&receiver, &VideoReceiver::streamingChanged);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    QTest::ignoreMessage(QtCriticalMsg, "Unable to link source");
    receiver.start(source.uri, 30);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.sourcePadCount(), 2, receiverSignalWaitMs);

    // The first stream goes on.
    const int framesBefore = receiver.frames();
    QTRY_VERIFY_WITH_TIMEOUT(receiver.frames() > framesBefore + 3, receiverSignalWaitMs);
    QCOMPARE(streaming.count(), 1);
    QCOMPARE(streaming.at(0).at(0).toBool(), true);

    receiver.stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, receiverSignalWaitMs);
}

void GstVideoReceiverTest::boundPortFailsStart()
{
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress));
    GstVideoReceiver receiver;
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    QSignalSpy marker(&receiver, &VideoReceiver::onStopRecordingComplete);
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(holder.localPort()), 5);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, receiverSignalWaitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_FAIL);
    // The bus error of the failed pipeline was queued before the failure's
    // report; answered after it, the marker shows it reported no stop.
    receiver.stopRecording();
    QTRY_COMPARE_WITH_TIMEOUT(marker.count(), 1, receiverSignalWaitMs);
    QCOMPARE(stopped.count(), 0);
}

void GstVideoReceiverTest::deletingRunningReceiverStopsStream()
{
    const quint16 port = unusedUdpPort();
    auto receiver = std::make_unique<GstVideoReceiver>();
    QSignalSpy streaming(receiver.get(), &VideoReceiver::streamingChanged);
    QSignalSpy stopped(receiver.get(), &VideoReceiver::onStopComplete);
    receiver->start(QStringLiteral("udp://127.0.0.1:%1").arg(port), 30);
    TestStreamSender sender(h264Sender(port));
    QVERIFY(sender.play());
    QTRY_COMPARE_WITH_TIMEOUT(streaming.count(), 1, receiverSignalWaitMs);
    receiver.reset();
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(streaming.count(), 2);
    QCOMPARE(streaming.at(1).at(0).toBool(), false);
}

void GstVideoReceiverTest::deletingReceiverFromItsWorkerIsSafe()
{
    auto* receiver = new GstVideoReceiver;
    std::atomic<bool> deleted{false};
    QObject context;
    // The slot runs on the worker, inside the task that reports the start.
    connect(
        receiver, &VideoReceiver::onStartComplete, &context,
        [receiver, &deleted] {
            delete receiver;
            deleted = true;
        },
        Qt::DirectConnection);
    QTest::ignoreMessage(QtCriticalMsg, "gst_element_factory_make() for data source failed");
    QTest::ignoreMessage(QtCriticalMsg, "_makeSource() failed");
    QTest::ignoreMessage(QtCriticalMsg, "Failed");
    receiver->start(QStringLiteral("bogus://127.0.0.1/live"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(deleted, receiverSignalWaitMs);
    // The worker frees itself once its thread has ended: the leak check at
    // exit finds it gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void GstVideoReceiverTest::uriIsLoggedWithoutUserInformation()
{
    TestRtspServer server(QStringLiteral("/live"),
                          QStringLiteral("( %1 ! %2 ! rtph264pay name=pay0 pt=96 config-interval=1 )").arg(rawVideo, h264Encoder));
    QVERIFY(server.isListening());
    const QString uri = server.uri(QStringLiteral("/live"));
    QString withUser = uri;
    withUser.replace(QLatin1String("rtsp://"), QLatin1String("rtsp://pilot:secret@"));

    QLoggingCategory::setFilterRules(QStringLiteral("VideoReceiverLog.debug=true"));
    {
        const LogRecorder log;
        InspectedReceiver receiver;
        QSignalSpy streaming(&receiver, &VideoReceiver::streamingChanged);
        QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
        receiver.start(withUser, 30);
        QTRY_COMPARE_WITH_TIMEOUT(streaming.count(), 1, receiverSignalWaitMs);
        receiver.stop();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, receiverSignalWaitMs);

        for (const char* step : {"Starting", "Started", "Streaming started", "Stopping", "Streaming stopped", "Stopped"}) {
            QVERIFY2(!log.linesWith(QStringLiteral("%1 \"%2\"").arg(QLatin1String(step), uri)).isEmpty(), step);
        }
        QCOMPARE(log.linesWith(QStringLiteral("secret")), QStringList());
        QCOMPARE(log.linesWith(QStringLiteral("pilot")), QStringList());
    }
    QLoggingCategory::setFilterRules(QString());
}

void GstVideoReceiverTest::stopReleasesElements()
{
    InspectedReceiver receiver;
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(unusedUdpPort()), 5);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, receiverSignalWaitMs);
    const std::vector<GstElement*> elements = receiver.heldElements();
    QCOMPARE(elements.size(), size_t(4));
    receiver.stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, receiverSignalWaitMs);
    // Only the test's references are left.
    for (GstElement* element : elements) {
        QCOMPARE(GST_OBJECT_REFCOUNT_VALUE(element), 1);
        gst_object_unref(element);
    }
}

// An open recording is closed by an end of stream before the pipeline
// stops; a stream that never ends must not hold the stop forever.
void GstVideoReceiverTest::stopGivesUpWaitingForRecordingEnd()
{
    InspectedReceiver receiver;
    receiver.useEndlessSource();
    QSignalSpy streaming(&receiver, &VideoReceiver::streamingChanged);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(unusedUdpPort()), 30);
    QTRY_COMPARE_WITH_TIMEOUT(streaming.count(), 1, receiverSignalWaitMs);
    receiver.openRecorderValve();

    QTest::ignoreMessage(QtCriticalMsg, "gst_bus_timed_pop_filtered() failed");
    receiver.stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, receiverSignalWaitMs);
    QCOMPARE(stopped.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QCOMPARE(streaming.count(), 2);
    QCOMPARE(streaming.at(1).at(0).toBool(), false);
}

void GstVideoReceiverTest::decodingBranch_data()
{
    QTest::addColumn<bool>("beforeStart");
    QTest::addColumn<int>("buffer");
    QTest::addColumn<bool>("sync");

    QTest::newRow("sink before start") << true << 0 << true;
    QTest::newRow("sink while streaming") << false << 0 << true;
    QTest::newRow("low latency") << false << -1 << false;
}

// A stream decoded into a sink without a window; the sink is detached by
// the end of stream that closes its branch, and only by that.
void GstVideoReceiverTest::decodingBranch()
{
    QFETCH(bool, beforeStart);
    QFETCH(int, buffer);
    QFETCH(bool, sync);

    const quint16 port = unusedUdpPort();
    TestStreamSender sender(spacedKeyFrameSender(port));
    QVERIFY(sender.play());
    const ElementOwner sink = owned(makeFakeVideoSink());
    QVERIFY(sink);
    const PadBufferCounter shown(sink.get());

    InspectedReceiver receiver;
    QSignalSpy streaming(&receiver, &VideoReceiver::streamingChanged);
    QSignalSpy decodingStarted(&receiver, &VideoReceiver::onStartDecodingComplete);
    QSignalSpy decodingStopped(&receiver, &VideoReceiver::onStopDecodingComplete);
    QSignalSpy decoding(&receiver, &VideoReceiver::decodingChanged);
    QSignalSpy videoSize(&receiver, &VideoReceiver::videoSizeChanged);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    if (beforeStart) {
        receiver.startDecoding(sink.get());
    }
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(port), 30, buffer);
    QTRY_COMPARE_WITH_TIMEOUT(streaming.count(), 1, receiverSignalWaitMs);
    if (!beforeStart) {
        receiver.startDecoding(sink.get());
    }
    QTRY_COMPARE_WITH_TIMEOUT(decodingStarted.count(), 1, receiverSignalWaitMs);
    QCOMPARE(decodingStarted.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QTRY_COMPARE_WITH_TIMEOUT(decoding.count(), 1, receiverSignalWaitMs);
    QCOMPARE(decoding.at(0).at(0).toBool(), true);
    QVERIFY(shown.count() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(videoSize.count(), 1, receiverSignalWaitMs);
    QCOMPARE(videoSize.at(0).at(0).toSize(), QSize(320, 240));
    gboolean sinkSync = !sync;
    g_object_get(sink.get(), "sync", &sinkSync, nullptr);
    QCOMPARE(bool(sinkSync), sync);

    receiver.startDecoding(sink.get());
    QTRY_COMPARE_WITH_TIMEOUT(decodingStarted.count(), 2, receiverSignalWaitMs);
    QCOMPARE(decodingStarted.at(1).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_INVALID_STATE);

    receiver.stopDecoding();
    QTRY_COMPARE_WITH_TIMEOUT(decodingStopped.count(), 1, receiverSignalWaitMs);
    QCOMPARE(decodingStopped.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QTRY_COMPARE_WITH_TIMEOUT(decoding.count(), 2, receiverSignalWaitMs);
    QCOMPARE(decoding.at(1).at(0).toBool(), false);
    QVERIFY(!GST_OBJECT_PARENT(sink.get()));
    // Detached for good: nothing is left to stop.
    receiver.stopDecoding();
    QTRY_COMPARE_WITH_TIMEOUT(decodingStopped.count(), 2, receiverSignalWaitMs);
    QCOMPARE(decodingStopped.at(1).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_INVALID_STATE);

    receiver.stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, receiverSignalWaitMs);
    QCOMPARE(GST_OBJECT_REFCOUNT_VALUE(sink.get()), 1);
}

void GstVideoReceiverTest::decodingRefusals()
{
    const ElementOwner padless = owned(GST_ELEMENT(gst_object_ref_sink(gst_bin_new(nullptr))));
    const ElementOwner first = owned(makeFakeVideoSink());
    const ElementOwner second = owned(makeFakeVideoSink());
    {
        GstVideoReceiver receiver;
        QSignalSpy decodingStarted(&receiver, &VideoReceiver::onStartDecodingComplete);
        QSignalSpy decodingStopped(&receiver, &VideoReceiver::onStopDecodingComplete);

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Unable to find sink pad of video sink"));
        receiver.startDecoding(padless.get());
        QTRY_COMPARE_WITH_TIMEOUT(decodingStarted.count(), 1, receiverSignalWaitMs);
        QCOMPARE(decodingStarted.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_FAIL);
        QCOMPARE(GST_OBJECT_REFCOUNT_VALUE(padless.get()), 1);

        receiver.startDecoding(first.get());
        QTRY_COMPARE_WITH_TIMEOUT(decodingStarted.count(), 2, receiverSignalWaitMs);
        QCOMPARE(decodingStarted.at(1).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);

        // Attached, but no frame has reached it.
        receiver.stopDecoding();
        QTRY_COMPARE_WITH_TIMEOUT(decodingStopped.count(), 1, receiverSignalWaitMs);
        QCOMPARE(decodingStopped.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_INVALID_STATE);

        // Without a stream the earlier sink gives way to the new one.
        receiver.startDecoding(second.get());
        QTRY_COMPARE_WITH_TIMEOUT(decodingStarted.count(), 3, receiverSignalWaitMs);
        QCOMPARE(decodingStarted.at(2).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
        QCOMPARE(GST_OBJECT_REFCOUNT_VALUE(first.get()), 1);
        QCOMPARE(GST_OBJECT_REFCOUNT_VALUE(second.get()), 2);
    }
    QCOMPARE(GST_OBJECT_REFCOUNT_VALUE(second.get()), 1);
}

void GstVideoReceiverTest::recording_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("container");
    QTest::addColumn<bool>("closedByStop");

    QTest::newRow("mkv") << int(VideoReceiver::FILE_FORMAT_MKV) << "video/x-matroska" << false;
    QTest::newRow("mov") << int(VideoReceiver::FILE_FORMAT_MOV) << "video/quicktime" << false;
    QTest::newRow("mp4") << int(VideoReceiver::FILE_FORMAT_MP4) << "video/quicktime" << false;
    QTest::newRow("mp4 closed by stop") << int(VideoReceiver::FILE_FORMAT_MP4) << "video/quicktime" << true;
}

// A recording begins at a key frame and is finished so that a player reads
// it back, while the picture goes on being decoded.
void GstVideoReceiverTest::recording()
{
    QFETCH(int, format);
    QFETCH(QString, container);
    QFETCH(bool, closedByStop);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("recording"));
    const quint16 port = unusedUdpPort();
    TestStreamSender sender(spacedKeyFrameSender(port));
    QVERIFY(sender.play());
    const ElementOwner sink = owned(makeFakeVideoSink());
    const PadBufferCounter shown(sink.get());

    // Made before the receiver: its end, also after a failed check, is
    // still heard by the listeners below.
    QMutex eventsLock;
    QStringList events;
    InspectedReceiver receiver;
    QSignalSpy decoding(&receiver, &VideoReceiver::decodingChanged);
    QSignalSpy recordingStarts(&receiver, &VideoReceiver::onStartRecordingComplete);
    QSignalSpy recordingStops(&receiver, &VideoReceiver::onStopRecordingComplete);
    QSignalSpy recording(&receiver, &VideoReceiver::recordingChanged);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    // No frame may reach the recording before it is announced: its key frame
    // is reported from a streaming thread, which would otherwise race ahead.
    connect(&receiver, &VideoReceiver::recordingChanged, this, [&](bool active) {
        const bool branchShut = active && receiver.recorderValveDrops();
        QMutexLocker locker(&eventsLock);
        events.append(!active ? QStringLiteral("closed")
                              : branchShut ? QStringLiteral("recording") : QStringLiteral("recording, branch already open"));
    }, Qt::DirectConnection);
    connect(&receiver, &VideoReceiver::recordingStarted, this, [&] {
        QMutexLocker locker(&eventsLock);
        events.append(QStringLiteral("key frame"));
    }, Qt::DirectConnection);

    receiver.startDecoding(sink.get());
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(port), 30);
    QTRY_COMPARE_WITH_TIMEOUT(decoding.count(), 1, receiverSignalWaitMs);
    receiver.startRecording(file, static_cast<VideoReceiver::FILE_FORMAT>(format));
    QTRY_COMPARE_WITH_TIMEOUT(recordingStarts.count(), 1, receiverSignalWaitMs);
    QCOMPARE(recordingStarts.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    auto eventsSoFar = [&] {
        QMutexLocker locker(&eventsLock);
        return events;
    };
    QTRY_COMPARE_WITH_TIMEOUT(eventsSoFar(), (QStringList{"recording", "key frame"}), receiverSignalWaitMs);
    QElapsedTimer span;
    span.start();
    const int framesAtKeyFrame = receiver.frames();
    QTRY_VERIFY_WITH_TIMEOUT(receiver.frames() >= framesAtKeyFrame + 20, receiverSignalWaitMs);

    if (closedByStop) {
        receiver.stop();
    } else {
        receiver.stopRecording();
        QTRY_COMPARE_WITH_TIMEOUT(recordingStops.count(), 1, receiverSignalWaitMs);
        QCOMPARE(recordingStops.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
        QTRY_COMPARE_WITH_TIMEOUT(recording.count(), 2, receiverSignalWaitMs);
        const int shownAtClose = shown.count();
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() > shownAtClose, receiverSignalWaitMs);
        QCOMPARE(decoding.count(), 1);
        receiver.stop();
    }
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, receiverSignalWaitMs);
    const qint64 recordedMs = span.elapsed();
    QCOMPARE(eventsSoFar(), (QStringList{"recording", "key frame", "closed"}));

    const ReadBack back = readRecording(file);
    QVERIFY(back.complete);
    QCOMPARE(back.container, container);
    QVERIFY(back.firstIsKeyFrame);
    QVERIFY2(back.frames >= 15, qPrintable(QString::number(back.frames)));
    QVERIFY2(back.span >= GST_SECOND && back.span <= static_cast<GstClockTime>((recordedMs + 1000) * GST_MSECOND),
             qPrintable(QStringLiteral("%1 ns in %2 ms").arg(back.span).arg(recordedMs)));
}

void GstVideoReceiverTest::recordingRefusals_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QStringList>("criticals");
    QTest::addColumn<VideoReceiver::STATUS>("status");

    const QStringList unsupported{"^Unsupported file format", "^_makeFileSink\\(\\) failed"};
    QTest::newRow("format 3") << true << 3 << 1 << unsupported << VideoReceiver::STATUS_FAIL;
    QTest::newRow("format -1") << true << -1 << 1 << unsupported << VideoReceiver::STATUS_FAIL;
    QTest::newRow("no pipeline") << false << 0 << 1 << QStringList() << VideoReceiver::STATUS_INVALID_STATE;
    QTest::newRow("twice") << true << 0 << 2 << QStringList() << VideoReceiver::STATUS_INVALID_STATE;
}

void GstVideoReceiverTest::recordingRefusals()
{
    QFETCH(bool, running);
    QFETCH(int, format);
    QFETCH(int, attempts);
    QFETCH(QStringList, criticals);
    QFETCH(VideoReceiver::STATUS, status);

    QTemporaryDir folder;
    GstVideoReceiver receiver;
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    QSignalSpy recordingStarts(&receiver, &VideoReceiver::onStartRecordingComplete);
    QSignalSpy recording(&receiver, &VideoReceiver::recordingChanged);
    if (running) {
        receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(unusedUdpPort()), 30);
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, receiverSignalWaitMs);
    }
    for (const QString& critical : criticals) {
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(critical));
    }
    for (int i = 0; i < attempts; ++i) {
        receiver.startRecording(folder.filePath(QStringLiteral("recording")),
                                static_cast<VideoReceiver::FILE_FORMAT>(format));
    }
    QTRY_COMPARE_WITH_TIMEOUT(recordingStarts.count(), attempts, receiverSignalWaitMs);
    QCOMPARE(recordingStarts.last().at(0).value<VideoReceiver::STATUS>(), status);
    QCOMPARE(recording.count(), attempts - 1);
}

// A recording closed before its first key frame leaves no wait behind to
// cut into the next one.
void GstVideoReceiverTest::recordingClosedBeforeKeyFrame()
{
    QTemporaryDir folder;
    InspectedReceiver receiver;
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    QSignalSpy recordingStops(&receiver, &VideoReceiver::onStopRecordingComplete);
    QSignalSpy recording(&receiver, &VideoReceiver::recordingChanged);
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(unusedUdpPort()), 30);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, receiverSignalWaitMs);
    receiver.startRecording(folder.filePath(QStringLiteral("recording")), VideoReceiver::FILE_FORMAT_MKV);
    QTRY_COMPARE_WITH_TIMEOUT(recording.count(), 1, receiverSignalWaitMs);
    QVERIFY(receiver.keyframeWaitArmed());
    receiver.stopRecording();
    QTRY_COMPARE_WITH_TIMEOUT(recordingStops.count(), 1, receiverSignalWaitMs);
    QCOMPARE(recordingStops.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QTRY_COMPARE_WITH_TIMEOUT(recording.count(), 2, receiverSignalWaitMs);
    QVERIFY(!receiver.keyframeWaitArmed());
}

void GstVideoReceiverTest::screenshotFromAnyThread()
{
    GstVideoReceiver receiver;
    QSignalSpy screenshot(&receiver, &VideoReceiver::onTakeScreenshotComplete);
    receiver.takeScreenshot(QStringLiteral("image.jpg"));
    std::thread other([&receiver] { receiver.takeScreenshot(QStringLiteral("image.jpg")); });
    other.join();
    QTRY_COMPARE_WITH_TIMEOUT(screenshot.count(), 2, receiverSignalWaitMs);
    for (const QList<QVariant>& report : screenshot) {
        QCOMPARE(report.at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_NOT_IMPLEMENTED);
    }
    QVERIFY(!QFile::exists(QStringLiteral("image.jpg")));
}

// The disk fills a few seconds into a recording, in each container offered.
// All cases record from one stream, which has to go on through each of
// them; a class beside the others, as each case records for seconds.
class GstVideoReceiverFullDiskTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordingEndsAloneAndWhatIsOnDiskPlays_data();
    void recordingEndsAloneAndWhatIsOnDiskPlays();
    void streamStoppedOnAFullDiskTellsTheRecording_data();
    void streamStoppedOnAFullDiskTellsTheRecording();

private:
    QTemporaryDir _folder;
    std::unique_ptr<TestStreamSender> _sender;
    ElementOwner _sink{nullptr, gst_object_unref};
    std::unique_ptr<PadBufferCounter> _shown;
    std::unique_ptr<InspectedReceiver> _receiver;
};

void GstVideoReceiverFullDiskTest::initTestCase()
{
    char name[] = "GstVideoReceiverFullDiskTest";
    char* argv[] = {name, nullptr};
    GStreamer::initialize(1, argv, 0);
    QVERIFY(_folder.isValid());
    const quint16 port = unusedUdpPort();
    _sender = std::make_unique<TestStreamSender>(secondKeyFrameSender(port));
    QVERIFY(_sender->play());
    _sink = owned(makeFakeVideoSink());
    _shown = std::make_unique<PadBufferCounter>(_sink.get());
    _receiver = std::make_unique<InspectedReceiver>();
    QSignalSpy decoding(_receiver.get(), &VideoReceiver::decodingChanged);
    _receiver->startDecoding(_sink.get());
    _receiver->start(QStringLiteral("udp://127.0.0.1:%1").arg(port), 30);
    QTRY_COMPARE_WITH_TIMEOUT(decoding.count(), 1, receiverSignalWaitMs);
}

void GstVideoReceiverFullDiskTest::cleanupTestCase()
{
    if (!_receiver) {
        return;
    }
    QSignalSpy stopped(_receiver.get(), &VideoReceiver::onStopComplete);
    _receiver->stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, receiverSignalWaitMs);
}

void GstVideoReceiverFullDiskTest::recordingEndsAloneAndWhatIsOnDiskPlays_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("container");

    QTest::newRow("mkv") << int(VideoReceiver::FILE_FORMAT_MKV) << "video/x-matroska";
    QTest::newRow("mov") << int(VideoReceiver::FILE_FORMAT_MOV) << "video/quicktime";
    QTest::newRow("mp4") << int(VideoReceiver::FILE_FORMAT_MP4) << "video/quicktime";
}

// The recording ends with the system's reason, the picture goes on, and
// what reached the disk plays to its end.
void GstVideoReceiverFullDiskTest::recordingEndsAloneAndWhatIsOnDiskPlays()
{
    QFETCH(int, format);
    QFETCH(QString, container);

    const QString file = _folder.filePath(QString::fromLatin1(QTest::currentDataTag()));
    InspectedReceiver& receiver = *_receiver;
    QSignalSpy recording(&receiver, &VideoReceiver::recordingChanged);
    QSignalSpy keyFrames(&receiver, &VideoReceiver::recordingStarted);
    QSignalSpy failures(&receiver, &VideoReceiver::recordingFailed);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    QSignalSpy decoding(&receiver, &VideoReceiver::decodingChanged);
    receiver.startRecording(file, static_cast<VideoReceiver::FILE_FORMAT>(format));
    QTRY_COMPARE_WITH_TIMEOUT(keyFrames.count(), 1, receiverSignalWaitMs);
    // Three seconds of frames, the first second's surely on disk by now.
    const int framesAtKeyFrame = receiver.frames();
    QTRY_VERIFY_WITH_TIMEOUT(receiver.frames() >= framesAtKeyFrame + 45, receiverSignalWaitMs);
    {
        const FileSizeLimit fullDisk(QFileInfo(file).size() + 1024);
        QTRY_COMPARE_WITH_TIMEOUT(recording.count(), 2, receiverSignalWaitMs);
    }
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.at(0).at(0).toString(), QStringLiteral("File too large"));
    QCOMPARE(recording.at(1).at(0).toBool(), false);

    const int shownAtFailure = _shown->count();
    QTRY_VERIFY_WITH_TIMEOUT(_shown->count() >= shownAtFailure + 5, receiverSignalWaitMs);
    QCOMPARE(stopped.count(), 0);
    QCOMPARE(decoding.count(), 0);

    const ReadBack back = readRecording(file);
    QVERIFY(back.complete);
    QCOMPARE(back.container, container);
    QVERIFY(back.firstIsKeyFrame);
    QVERIFY2(back.frames >= 15, qPrintable(QString::number(back.frames)));
}

void GstVideoReceiverFullDiskTest::streamStoppedOnAFullDiskTellsTheRecording_data()
{
    recordingEndsAloneAndWhatIsOnDiskPlays_data();
}

// The stream stops while the disk is full: the recording's last bytes, or
// the frames just before, find no room. The failure is told before the
// recording's end, whichever of them met it.
void GstVideoReceiverFullDiskTest::streamStoppedOnAFullDiskTellsTheRecording()
{
    QFETCH(int, format);

    const QString file = _folder.filePath(QStringLiteral("stopped-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
    // A stream and a receiver of its own, as the stop ends it; made before
    // the events are watched, so that its end is still heard.
    const quint16 port = unusedUdpPort();
    TestStreamSender sender(secondKeyFrameSender(port));
    QVERIFY(sender.play());
    InspectedReceiver receiver;
    QStringList events;
    connect(&receiver, &VideoReceiver::recordingFailed, this,
            [&events](const QString& reason) { events.append(QStringLiteral("failed: %1").arg(reason)); });
    connect(&receiver, &VideoReceiver::recordingChanged, this,
            [&events](bool active) { events.append(active ? QStringLiteral("on") : QStringLiteral("off")); });
    QSignalSpy streaming(&receiver, &VideoReceiver::streamingChanged);
    QSignalSpy keyFrames(&receiver, &VideoReceiver::recordingStarted);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(port), 30);
    QTRY_COMPARE_WITH_TIMEOUT(streaming.count(), 1, receiverSignalWaitMs);
    receiver.startRecording(file, static_cast<VideoReceiver::FILE_FORMAT>(format));
    QTRY_COMPARE_WITH_TIMEOUT(keyFrames.count(), 1, receiverSignalWaitMs);
    const int framesAtKeyFrame = receiver.frames();
    QTRY_VERIFY_WITH_TIMEOUT(receiver.frames() >= framesAtKeyFrame + 30, receiverSignalWaitMs);

    // The disk fills on the receiver's own thread, right before its stop.
    receiver.onWorker([&receiver, file] {
        const FileSizeLimit fullDisk(QFileInfo(file).size());
        receiver.stop();
    });
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, receiverSignalWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{"on", "failed: File too large", "off"}), receiverSignalWaitMs);
    QVERIFY(readRecording(file).complete);
}

TAV_REGISTER_TEST(GstVideoReceiverTest)
TAV_REGISTER_TEST(GstVideoReceiverFullDiskTest)

#include "GstVideoReceiverTest.moc"
