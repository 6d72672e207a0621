#include "GStreamer.h"
#include "GstVideoReceiver.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TestStreamSender.h"
#include "gsttavvideosinkbin.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <memory>

namespace {

constexpr int signalWaitMs = TavTestWaits::arrivalMs;

using ElementOwner = std::unique_ptr<GstElement, void (*)(gpointer)>;

ElementOwner makeElement(const char* factory)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    return ElementOwner(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr, gst_object_unref);
}

// The qmlglsink inside a video sink bin.
GstElement* drawingChild(GstElement* bin)
{
    return reinterpret_cast<GstTavVideoSinkBin*>(bin)->qmlglsink;
}

QString valueText(GObject* object, const char* property)
{
    GValue value = G_VALUE_INIT;
    g_value_init(&value, g_object_class_find_property(G_OBJECT_GET_CLASS(object), property)->value_type);
    g_object_get_property(object, property, &value);
    gchar* text = g_strdup_value_contents(&value);
    const QString result = QString::fromUtf8(text);
    g_free(text);
    g_value_unset(&value);
    return result;
}

// GLib's own warnings, which Qt's message handler never sees.
class GLibWarnings
{
public:
    GLibWarnings()
    {
        _previous = g_log_set_default_handler(
            [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
                static_cast<QStringList*>(data)->append(QString::fromUtf8(message));
            },
            &_messages);
    }
    ~GLibWarnings() { g_log_set_default_handler(_previous, nullptr); }
    const QStringList& messages() const { return _messages; }

private:
    QStringList _messages;
    GLogFunc _previous = nullptr;
};

quint16 freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

} // namespace

// The display element, in a real window: qmlglsink needs the GL context of
// the xcb platform.
class GstTavVideoSinkBinTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void propertiesReadTheChild_data();
    void propertiesReadTheChild();
    void syncWritesTheChild();
    void lastSampleIsReadOnly();
    void capsQueryAnsweredByUpload();
    void secondPluginInitReusesTypeAndCategory();
    void failedSetUpAnswersDefaults();
    void streamIsDisplayed();
};

void GstTavVideoSinkBinTest::initTestCase()
{
    char name[] = "GstTavVideoSinkBinTest";
    char* argv[] = {name, nullptr};
    GStreamer::initialize(1, argv, 0);
    QVERIFY(gst_is_initialized());
}

void GstTavVideoSinkBinTest::propertiesReadTheChild_data()
{
    QTest::addColumn<QByteArray>("property");
    for (const char* property : {"enable-last-sample", "last-sample", "widget", "force-aspect-ratio",
                                 "pixel-aspect-ratio", "sync"}) {
        QTest::newRow(property) << QByteArray(property);
    }
}

void GstTavVideoSinkBinTest::propertiesReadTheChild()
{
    QFETCH(QByteArray, property);
    const ElementOwner bin = makeElement("tavvideosinkbin");
    QVERIFY(bin);
    GstElement* child = drawingChild(bin.get());
    QVERIFY(child);
    QCOMPARE(valueText(G_OBJECT(bin.get()), property.constData()), valueText(G_OBJECT(child), property.constData()));
}

void GstTavVideoSinkBinTest::syncWritesTheChild()
{
    const ElementOwner bin = makeElement("tavvideosinkbin");
    QVERIFY(bin);
    g_object_set(bin.get(), "sync", FALSE, nullptr);
    gboolean childSync = TRUE;
    g_object_get(drawingChild(bin.get()), "sync", &childSync, nullptr);
    QCOMPARE(childSync, FALSE);
    gboolean sync = TRUE;
    g_object_get(bin.get(), "sync", &sync, nullptr);
    QCOMPARE(sync, FALSE);
}

void GstTavVideoSinkBinTest::lastSampleIsReadOnly()
{
    const ElementOwner bin = makeElement("tavvideosinkbin");
    QVERIFY(bin);
    GstSample* sample = gst_sample_new(nullptr, nullptr, nullptr, nullptr);
    {
        const GLibWarnings warnings;
        g_object_set(bin.get(), "last-sample", sample, nullptr);
        QCOMPARE(warnings.messages().size(), 1);
        QVERIFY2(warnings.messages().first().contains(QLatin1String("last-sample")),
                 qPrintable(warnings.messages().first()));
    }
    gst_sample_unref(sample);
    GstSample* last = nullptr;
    g_object_get(bin.get(), "last-sample", &last, nullptr);
    QVERIFY(!last);
}

void GstTavVideoSinkBinTest::capsQueryAnsweredByUpload()
{
    const ElementOwner bin = makeElement("tavvideosinkbin");
    QVERIFY(bin);
    GstPad* binPad = gst_element_get_static_pad(bin.get(), "sink");
    GstPad* uploadPad = gst_element_get_static_pad(reinterpret_cast<GstTavVideoSinkBin*>(bin.get())->glupload, "sink");
    QVERIFY(binPad && uploadPad);
    GstCaps* binCaps = gst_pad_query_caps(binPad, nullptr);
    GstCaps* uploadCaps = gst_pad_query_caps(uploadPad, nullptr);
    QVERIFY(gst_caps_is_equal(binCaps, uploadCaps));
    QVERIFY(!gst_caps_is_any(binCaps));
    gst_caps_unref(binCaps);
    gst_caps_unref(uploadCaps);
    gst_object_unref(binPad);
    gst_object_unref(uploadPad);
}

void GstTavVideoSinkBinTest::secondPluginInitReusesTypeAndCategory()
{
    auto categoriesNamed = [] {
        int count = 0;
        GSList* categories = gst_debug_get_all_categories();
        for (GSList* item = categories; item; item = item->next) {
            count += qstrcmp(gst_debug_category_get_name(static_cast<GstDebugCategory*>(item->data)),
                             "tavvideosinkbin") == 0;
        }
        g_slist_free(categories);
        return count;
    };
    const GType type = gst_tav_video_sink_bin_get_type();
    QCOMPARE(categoriesNamed(), 1);
    gst_plugin_tav_register();
    QCOMPARE(gst_tav_video_sink_bin_get_type(), type);
    QCOMPARE(categoriesNamed(), 1);
    const ElementOwner bin = makeElement("tavvideosinkbin");
    QVERIFY(bin);
    QCOMPARE(G_OBJECT_TYPE(bin.get()), type);
}

// Without glupload the element is still made, without children or pad: it
// answers the declared defaults and the receiver refuses it.
void GstTavVideoSinkBinTest::failedSetUpAnswersDefaults()
{
    GstRegistry* registry = gst_registry_get();
    GstPluginFeature* upload = gst_registry_lookup_feature(registry, "glupload");
    QVERIFY(upload);
    gst_registry_remove_feature(registry, upload);
    const ElementOwner bin = makeElement("tavvideosinkbin");
    gst_registry_add_feature(registry, upload);
    gst_object_unref(upload);
    QVERIFY(bin);
    QVERIFY(!drawingChild(bin.get()));

    GstPad* pad = gst_element_get_static_pad(bin.get(), "sink");
    QVERIFY(!pad);
    g_object_set(bin.get(), "sync", FALSE, "force-aspect-ratio", FALSE, nullptr);
    gboolean sync = FALSE;
    gboolean forceAspectRatio = FALSE;
    g_object_get(bin.get(), "sync", &sync, "force-aspect-ratio", &forceAspectRatio, nullptr);
    QCOMPARE(sync, TRUE);
    QCOMPARE(forceAspectRatio, TRUE);
    QCOMPARE(valueText(G_OBJECT(bin.get()), "pixel-aspect-ratio"), QStringLiteral("1/1"));

    GstVideoReceiver receiver;
    QSignalSpy decodingStarted(&receiver, &VideoReceiver::onStartDecodingComplete);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Unable to find sink pad of video sink"));
    receiver.startDecoding(bin.get());
    QTRY_COMPARE_WITH_TIMEOUT(decodingStarted.count(), 1, signalWaitMs);
    QCOMPARE(decodingStarted.at(0).at(0).value<VideoReceiver::STATUS>(), VideoReceiver::STATUS_FAIL);
}

// A loopback stream decoded by the receiver into the element drawing into
// a window.
void GstTavVideoSinkBinTest::streamIsDisplayed()
{
    const ElementOwner probe = makeElement("qmlglsink");
    QVERIFY2(probe, "the QML item type comes with the GL sink");
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData("import QtQuick 2.15\n"
                      "import org.freedesktop.gstreamer.GLVideoItem 1.0\n"
                      "Item { width: 320; height: 240; GstGLVideoItem { objectName: \"videoContent\"; anchors.fill: parent } }",
                      QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    root->setParentItem(view.contentItem());
    view.resize(320, 240);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, signalWaitMs));
    auto* item = root->findChild<QQuickItem*>(QStringLiteral("videoContent"));
    QVERIFY(item);

    void* created = GStreamer::createVideoSink(item);
    QVERIFY(created);
    auto* sink = static_cast<GstElement*>(created);
    std::atomic<int> buffers{0};
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        sinkPad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            ++*static_cast<std::atomic<int>*>(data);
            return GST_PAD_PROBE_OK;
        },
        &buffers, nullptr);
    gst_object_unref(sinkPad);

    const quint16 port = freeUdpPort();
    TestStreamSender sender(QStringLiteral("videotestsrc is-live=true ! "
                                           "video/x-raw,format=I420,width=320,height=240,framerate=15/1 ! "
                                           "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 ! "
                                           "rtph264pay config-interval=1 ! udpsink host=127.0.0.1 port=%1")
                                .arg(port));
    QVERIFY(sender.play());
    {
        GstVideoReceiver receiver;
        QSignalSpy decoding(&receiver, &VideoReceiver::decodingChanged);
        QSignalSpy videoSize(&receiver, &VideoReceiver::videoSizeChanged);
        QSignalSpy stopped(&receiver, &VideoReceiver::onStopComplete);
        receiver.startDecoding(sink);
        receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(port), 30);
        QTRY_COMPARE_WITH_TIMEOUT(decoding.count(), 1, signalWaitMs);
        QCOMPARE(decoding.at(0).at(0).toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(videoSize.count(), 1, signalWaitMs);
        QCOMPARE(videoSize.at(0).at(0).toSize(), QSize(320, 240));
        const int seen = buffers;
        QTRY_VERIFY_WITH_TIMEOUT(buffers > seen, signalWaitMs);
        GstSample* last = nullptr;
        g_object_get(sink, "last-sample", &last, nullptr);
        QVERIFY(last);
        gst_sample_unref(last);
        receiver.stop();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, signalWaitMs);
    }
    QCOMPARE(GST_OBJECT_REFCOUNT_VALUE(sink), 1);
    GStreamer::releaseVideoSink(created);
    delete root;
}

TAV_REGISTER_TEST(GstTavVideoSinkBinTest)

#include "GstTavVideoSinkBinTest.moc"
