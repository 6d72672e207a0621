#include "GStreamer.h"

#include "TavTestRegistry.h"

#include <QTest>

// Start-up of the GStreamer library and the decoder ranking.
class GStreamerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messageTypeForLevel_data();
    void messageTypeForLevel();
    void softwareDecodersRankAbovePrimary();
    void defaultChangesOnlyBroadcomDecoder();
};

void GStreamerTest::initTestCase()
{
    char name[] = "GStreamerTest";
    char* argv[] = {name, nullptr};
    GStreamer::initialize(1, argv, 0);
    QVERIFY(gst_is_initialized());
    QCOMPARE(qgetenv("GST_PLUGIN_PATH"), QCoreApplication::applicationDirPath().toLocal8Bit() + "/gstreamer-plugins");
}

void GStreamerTest::messageTypeForLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("type");
    QTest::newRow("error") << int(GST_LEVEL_ERROR) << int(QtCriticalMsg);
    QTest::newRow("warning") << int(GST_LEVEL_WARNING) << int(QtWarningMsg);
    QTest::newRow("fixme") << int(GST_LEVEL_FIXME) << int(QtInfoMsg);
    QTest::newRow("info") << int(GST_LEVEL_INFO) << int(QtInfoMsg);
    QTest::newRow("debug") << int(GST_LEVEL_DEBUG) << int(QtDebugMsg);
    QTest::newRow("log") << int(GST_LEVEL_LOG) << int(QtDebugMsg);
    QTest::newRow("trace") << int(GST_LEVEL_TRACE) << int(QtDebugMsg);
    QTest::newRow("memdump") << int(GST_LEVEL_MEMDUMP) << int(QtDebugMsg);
    QTest::newRow("none") << int(GST_LEVEL_NONE) << int(QtCriticalMsg);
    QTest::newRow("unknown") << 8 << int(QtCriticalMsg);
}

void GStreamerTest::messageTypeForLevel()
{
    QFETCH(int, level);
    QFETCH(int, type);
    QCOMPARE(int(GStreamer::messageTypeForLevel(static_cast<GstDebugLevel>(level))), type);
}

namespace {

guint rankOf(const char* name)
{
    GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), name);
    if (!feature) {
        return 0;
    }
    const guint rank = gst_plugin_feature_get_rank(feature);
    gst_object_unref(feature);
    return rank;
}

} // namespace

void GStreamerTest::softwareDecodersRankAbovePrimary()
{
    GStreamer::blacklist(VideoSettings::ForceVideoDecoderSoftware);
    QCOMPARE(rankOf("avdec_h264"), guint(GST_RANK_PRIMARY + 1));
    QCOMPARE(rankOf("avdec_h265"), guint(GST_RANK_PRIMARY + 1));
}

void GStreamerTest::defaultChangesOnlyBroadcomDecoder()
{
    const guint before = rankOf("avdec_h264");
    GStreamer::blacklist(VideoSettings::ForceVideoDecoderDefault);
    QCOMPARE(rankOf("avdec_h264"), before);
    // Rows for decoders this machine lacks are skipped without harm.
    GStreamer::blacklist(VideoSettings::ForceVideoDecoderDirectX3D);
    QCOMPARE(rankOf("d3d11h264dec"), 0u);
}

TAV_REGISTER_TEST(GStreamerTest)

#include "GStreamerTest.moc"
