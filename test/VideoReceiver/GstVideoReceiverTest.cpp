#include "GstVideoReceiver.h"

#include "GStreamer.h"
#include "TavTestRegistry.h"
#include "TestStreamSender.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {

// The receiver reports from its worker thread, possibly before a spy would
// start waiting: the tests poll the count instead.
constexpr int signalWaitMs = 30000;

// Opens the receiver's source building to inspection.
class InspectedReceiver : public GstVideoReceiver
{
public:
    GstElement* makeSource(const QString& uri, int buffer)
    {
        _buffer = buffer;
        return _makeSource(uri);
    }
};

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
quint16 freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

QString h264Sender(quint16 port)
{
    return QStringLiteral("videotestsrc is-live=true ! video/x-raw,format=I420,width=160,height=120,framerate=15/1 ! "
                          "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=5 ! rtph264pay config-interval=1 ! "
                          "udpsink host=127.0.0.1 port=%1")
        .arg(port);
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
    void nullSinkIsRefusedWithoutSignal();
    void udpStreamStartsAndStallStopsIt();
    void boundPortFailsStart();
    void deletingRunningReceiverStopsStream();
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
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, signalWaitMs);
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
    QTRY_COMPARE_WITH_TIMEOUT(screenshot.count(), 1, signalWaitMs);
    QCOMPARE(stopped.count(), 0);

    receiver.start(QString(), 5);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, signalWaitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_INVALID_URL);

    const QString uri = QStringLiteral("udp://127.0.0.1:%1").arg(freeUdpPort());
    receiver.start(uri, 5);
    receiver.start(uri, 5);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 3, signalWaitMs);
    QCOMPARE(started.at(1).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QCOMPARE(started.at(2).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_INVALID_STATE);

    receiver.stop();
    receiver.stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, signalWaitMs);
    QCOMPARE(stopped.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
    QCOMPARE(stopped.at(1).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
}

void GstVideoReceiverTest::startWithTwoArguments()
{
    GstVideoReceiver receiver;
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    const QString uri = QStringLiteral("udp://127.0.0.1:%1").arg(freeUdpPort());
    QVERIFY(QMetaObject::invokeMethod(&receiver, "start", Q_ARG(QString, uri), Q_ARG(unsigned, 5u)));
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, signalWaitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);
}

void GstVideoReceiverTest::nullSinkIsRefusedWithoutSignal()
{
    GstVideoReceiver receiver;
    QSignalSpy decoding(&receiver, &VideoReceiver::onStartDecodingComplete);
    QSignalSpy screenshot(&receiver, &VideoReceiver::onTakeScreenshotComplete);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^VideoSink is NULL"));
    receiver.startDecoding(nullptr);
    receiver.takeScreenshot(QStringLiteral("image.jpg"));
    QTRY_COMPARE_WITH_TIMEOUT(screenshot.count(), 1, signalWaitMs);
    QCOMPARE(decoding.count(), 0);
}

void GstVideoReceiverTest::udpStreamStartsAndStallStopsIt()
{
    const quint16 port = freeUdpPort();
    GstVideoReceiver receiver;
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    QSignalSpy streaming(&receiver, &VideoReceiver::streamingChanged);
    QSignalSpy stalled(&receiver, &VideoReceiver::timeout);
    QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
    // A stall limit of one second: the watchdog fires after the sender halts.
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(port), 1);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, signalWaitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_OK);

    TestStreamSender sender(h264Sender(port));
    QVERIFY(sender.play());
    QTRY_COMPARE_WITH_TIMEOUT(streaming.count(), 1, signalWaitMs);
    QCOMPARE(streaming.at(0).at(0).toBool(), true);
    QCOMPARE(stalled.count(), 0);

    sender.halt();
    QTRY_COMPARE_WITH_TIMEOUT(stalled.count(), 1, signalWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, signalWaitMs);
    QCOMPARE(streaming.count(), 2);
    QCOMPARE(streaming.at(1).at(0).toBool(), false);
}

void GstVideoReceiverTest::boundPortFailsStart()
{
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress));
    GstVideoReceiver receiver;
    QSignalSpy started(&receiver, &VideoReceiver::onStartComplete);
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(holder.localPort()), 5);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, signalWaitMs);
    QCOMPARE(started.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_FAIL);
}

void GstVideoReceiverTest::deletingRunningReceiverStopsStream()
{
    const quint16 port = freeUdpPort();
    auto receiver = std::make_unique<GstVideoReceiver>();
    QSignalSpy streaming(receiver.get(), &VideoReceiver::streamingChanged);
    QSignalSpy stopped(receiver.get(), &VideoReceiver::onStopComplete);
    receiver->start(QStringLiteral("udp://127.0.0.1:%1").arg(port), 30);
    TestStreamSender sender(h264Sender(port));
    QVERIFY(sender.play());
    QTRY_COMPARE_WITH_TIMEOUT(streaming.count(), 1, signalWaitMs);
    receiver.reset();
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(streaming.count(), 2);
    QCOMPARE(streaming.at(1).at(0).toBool(), false);
}

TAV_REGISTER_TEST(GstVideoReceiverTest)

#include "GstVideoReceiverTest.moc"
