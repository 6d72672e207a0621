#include "GStreamer.h"

#include "TavTestRegistry.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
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
    void unknownOptionChangesNoDecoder();
    void debugOutput_data();
    void debugOutput();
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

// Only a hung probe meets it: a busy machine can take minutes to start a
// process built with the sanitizers.
constexpr int probeWaitMs = 300000;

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

void GStreamerTest::unknownOptionChangesNoDecoder()
{
    const guint before = rankOf("avdec_h264");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Can't handle decode option:"));
    GStreamer::blacklist(static_cast<VideoSettings::VideoDecoderOptions>(6));
    QCOMPARE(rankOf("avdec_h264"), before);
}

void GStreamerTest::debugOutput_data()
{
    QTest::addColumn<QString>("gstDebug");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QStringList>("programLog");
    QTest::addColumn<bool>("gstreamerOutput");

    const QString warning = QStringLiteral("qt=%1 GStreamerAPILog").arg(int(QtWarningMsg));
    QTest::newRow("warnings into the log") << QString() << int(GST_LEVEL_WARNING) << int(GST_LEVEL_WARNING)
                                           << QStringList{warning} << false;
    QTest::newRow("nothing below errors") << QString() << int(GST_LEVEL_ERROR) << int(GST_LEVEL_ERROR)
                                          << QStringList{} << false;
    QTest::newRow("level out of range") << QString() << 10 << int(GST_LEVEL_NONE) << QStringList{} << false;
    // GST_DEBUG keeps GStreamer's own threshold and output.
    QTest::newRow("GST_DEBUG set") << QStringLiteral("2") << int(GST_LEVEL_NONE) << int(GST_LEVEL_WARNING)
                                   << QStringList{} << true;
}

// Each run is a process of its own: GStreamer starts once per process.
void GStreamerTest::debugOutput()
{
    QFETCH(QString, gstDebug);
    QFETCH(int, level);
    QFETCH(int, threshold);
    QFETCH(QStringList, programLog);
    QFETCH(bool, gstreamerOutput);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GST_DEBUG"));
    if (!gstDebug.isEmpty()) {
        environment.insert(QStringLiteral("GST_DEBUG"), gstDebug);
    }
    // Replaced, not kept.
    environment.insert(QStringLiteral("GST_PLUGIN_PATH"), QStringLiteral("/elsewhere"));
    // The probe's run is what is looked at, not its leaks: a leak check over
    // whole stacks would take most of its time.
    const QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asanOptions + QStringLiteral(":detect_leaks=0"));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(GSTREAMER_PROBE), {QString::number(level)});
    QVERIFY(probe.waitForFinished(probeWaitMs));
    const QString errorOutput = QString::fromUtf8(probe.readAllStandardError());
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, qPrintable(errorOutput));
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    QVERIFY(lines.contains(QStringLiteral("threshold=%1").arg(threshold)));
    QVERIFY(lines.contains(QStringLiteral("pluginPath=%1/gstreamer-plugins")
                               .arg(QFileInfo(QStringLiteral(GSTREAMER_PROBE)).absolutePath())));
    QStringList logged;
    for (const QString& line : lines.filter(QStringLiteral("probe warning"))) {
        logged.append(line.section(' ', 0, 1));
    }
    QCOMPARE(logged, programLog);
    QCOMPARE(errorOutput.contains(QStringLiteral("probe warning")), gstreamerOutput);
}

TAV_REGISTER_TEST(GStreamerTest)

#include "GStreamerTest.moc"
