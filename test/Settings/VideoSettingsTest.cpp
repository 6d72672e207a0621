#include "LogRecorder.h"
#include "SettingsManager.h"
#include "SettingsOnDisk.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "VideoManager.h"
#include "VideoSettings.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

const QStringList fixedSources = {"Video Stream Disabled",
                                  "RTSP Video Stream",
                                  "UDP h.264 Video Stream",
                                  "UDP h.265 Video Stream",
                                  "TCP-MPEG2 Video Stream",
                                  "MPEG-TS (h.264) Video Stream",
                                  "3DR Solo (requires restart)",
                                  "Parrot Discovery",
                                  "Yuneec Mantis G",
                                  "Herelink Hotspot"};

QVariantList asVariants(const QStringList& texts)
{
    QVariantList variants;
    for (const QString& text : texts) {
        variants.append(text);
    }
    return variants;
}
} // namespace

// The video group builds its source list at construction and tells whether
// the chosen source can stream. Each test starts from an empty "Video"
// section and a group built for it, as after a restart.
class VideoSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyFileDisablesVideo();
    void sourcesAreFixedOnesThenCameras_data();
    void sourcesAreFixedOnesThenCameras();
    void streamConfigured_data();
    void streamConfigured();
    void enteringAddressConfiguresStream();
    void decoderChangeRepeatsAnswer();
    void decoderChoicesOfThisPlatform();
    void sourceThatIsGoneIsDisabledQuietly();
    void addressUserInformationNeverReachesLog();

private:
    VideoSettings* _restart();

    QScopedPointer<VideoSettings> _video;
};

void VideoSettingsTest::init()
{
    QSettings().remove(QStringLiteral("Video"));
    VideoSettings::setCameraListSource([] { return QStringList(); });
}

void VideoSettingsTest::cleanup()
{
    _video.reset();
}

VideoSettings* VideoSettingsTest::_restart()
{
    _video.reset(new VideoSettings(nullptr));
    return _video.data();
}

void VideoSettingsTest::emptyFileDisablesVideo()
{
    VideoSettings* const video = tavApp()->toolbox()->settingsManager()->videoSettings();
    QVERIFY(!tavApp()->toolbox()->videoManager()->autoStreamConfigured());
    QCOMPARE(video->videoSource()->rawValue(), QVariant("Video Stream Disabled"));
    QVERIFY(!video->streamConfigured());
}

void VideoSettingsTest::sourcesAreFixedOnesThenCameras_data()
{
    QTest::addColumn<QStringList>("cameras");

    QTest::newRow("no camera") << QStringList();
    QTest::newRow("two cameras in the library's order") << QStringList{"USB Camera B", "Integrated Camera A"};
}

void VideoSettingsTest::sourcesAreFixedOnesThenCameras()
{
    QFETCH(QStringList, cameras);

    VideoSettings::setCameraListSource([cameras] { return cameras; });
    VideoSettings* const video = _restart();
    QCOMPARE(video->videoSource()->enumStrings(), fixedSources + cameras);
    QCOMPARE(video->videoSource()->enumValues(), asVariants(fixedSources + cameras));
}

void VideoSettingsTest::streamConfigured_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("configured");

    QTest::newRow("disabled") << "Video Stream Disabled" << QVariantMap{} << false;
    QTest::newRow("UDP h.264 on 5600") << "UDP h.264 Video Stream" << QVariantMap{{"udpPort", 5600}} << true;
    QTest::newRow("UDP h.265 on default port") << "UDP h.265 Video Stream" << QVariantMap{} << true;
    QTest::newRow("MPEG-TS") << "MPEG-TS (h.264) Video Stream" << QVariantMap{{"udpPort", 5601}} << true;
    QTest::newRow("RTSP without address") << "RTSP Video Stream" << QVariantMap{} << false;
    QTest::newRow("RTSP with address") << "RTSP Video Stream"
                                       << QVariantMap{{"rtspUrl", "rtsp://192.168.0.10:8554/live"}} << true;
    QTest::newRow("TCP without address") << "TCP-MPEG2 Video Stream" << QVariantMap{} << false;
    QTest::newRow("TCP with address") << "TCP-MPEG2 Video Stream" << QVariantMap{{"tcpUrl", "192.168.0.10:5000"}}
                                      << true;
    QTest::newRow("Herelink hotspot") << "Herelink Hotspot" << QVariantMap{} << true;
    QTest::newRow("Parrot Discovery stays selected") << "Parrot Discovery" << QVariantMap{} << false;
    QTest::newRow("3DR Solo") << "3DR Solo (requires restart)" << QVariantMap{} << false;
}

void VideoSettingsTest::streamConfigured()
{
    QFETCH(QString, source);
    QFETCH(QVariantMap, stored);
    QFETCH(bool, configured);

    QSettings settings;
    settings.beginGroup(QStringLiteral("Video"));
    settings.setValue(QStringLiteral("videoSource"), source);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        settings.setValue(it.key(), it.value());
    }
    settings.sync();

    VideoSettings* const video = _restart();
    QCOMPARE(video->streamConfigured(), configured);
    QCOMPARE(video->property("streamConfigured").toBool(), configured);
    QCOMPARE(video->videoSource()->rawValue().toString(), source);
}

void VideoSettingsTest::enteringAddressConfiguresStream()
{
    VideoSettings* const video = _restart();
    video->videoSource()->setRawValue(video->rtspVideoSource());
    QVERIFY(!video->streamConfigured());

    QSignalSpy configuredSpy(video, &VideoSettings::streamConfiguredChanged);
    video->rtspUrl()->setRawValue(QStringLiteral("rtsp://192.168.0.10:8554/live"));
    QCOMPARE(configuredSpy.count(), 1);
    QCOMPARE(configuredSpy.first().first().toBool(), true);
}

void VideoSettingsTest::decoderChangeRepeatsAnswer()
{
    VideoSettings* const video = _restart();
    video->videoSource()->setRawValue(video->udp264VideoSource());

    QSignalSpy configuredSpy(video, &VideoSettings::streamConfiguredChanged);
    video->forceVideoDecoder()->setRawValue(static_cast<uint>(VideoSettings::ForceVideoDecoderSoftware));
    QCOMPARE(configuredSpy.count(), 1);
    QCOMPARE(configuredSpy.first().first().toBool(), true);
}

void VideoSettingsTest::decoderChoicesOfThisPlatform()
{
    VideoSettings* const video = _restart();
    auto* const decoder = qobject_cast<SettingsFact*>(video->forceVideoDecoder());
    QVERIFY(decoder);
    QVERIFY(decoder->visible());
    QCOMPARE(decoder->enumStrings(),
             (QStringList{"Default", "Force software decoder", "Force NVIDIA decoder", "Force DirectX3D 11 decoder"}));
    QCOMPARE(decoder->enumValues(), (QVariantList{0u, 1u, 2u, 4u}));
}

void VideoSettingsTest::sourceThatIsGoneIsDisabledQuietly()
{
    QSettings().setValue(QStringLiteral("Video/videoSource"), QStringLiteral("Unplugged Camera"));

    VideoSettings* const video = _restart();
    QSignalSpy configuredSpy(video, &VideoSettings::streamConfiguredChanged);
    QCOMPARE(video->videoSource()->rawValue(), QVariant("Video Stream Disabled"));
    QCOMPARE(SettingsOnDisk::value(QStringLiteral("Video"), QStringLiteral("videoSource")),
             QStringLiteral("Video Stream Disabled"));
    QCOMPARE(configuredSpy.count(), 0);
}

void VideoSettingsTest::addressUserInformationNeverReachesLog()
{
    VideoSettings* const video = _restart();
    video->videoSource()->setRawValue(video->rtspVideoSource());
    video->rtspUrl()->setRawValue(QStringLiteral("rtsp://pilot:hunter2@192.168.0.10:8554/live"));

    QLoggingCategory::setFilterRules(QStringLiteral("VideoManagerLog.debug=true"));
    const LogRecorder recorder;
    QVERIFY(video->streamConfigured());
    QLoggingCategory::setFilterRules(QString());

    QVERIFY(!recorder.linesWith(QStringLiteral("rtsp://192.168.0.10:8554/live")).isEmpty());
    QVERIFY(recorder.linesWith(QStringLiteral("hunter2")).isEmpty());
    QVERIFY(recorder.linesWith(QStringLiteral("pilot")).isEmpty());
}

TAV_REGISTER_APP_TEST(VideoSettingsTest)

#include "VideoSettingsTest.moc"
