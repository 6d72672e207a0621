#include "VideoStreamUris.h"

#include "MAVLinkLib.h"
#include "TavTestRegistry.h"
#include "VideoSettings.h"

#include <QTest>

class VideoStreamUrisTest : public QObject
{
    Q_OBJECT

private slots:
    void manualSourcesGiveTheirUris_data();
    void manualSourcesGiveTheirUris();
    void cameraStreamsGiveTheirUris_data();
    void cameraStreamsGiveTheirUris();
    void onlyRtspWaitsItsOwnTimeout_data();
    void onlyRtspWaitsItsOwnTimeout();
};

void VideoStreamUrisTest::manualSourcesGiveTheirUris_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("udpPort");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("gstreamer");

    const QString port = QStringLiteral("5600");
    QTest::newRow("udp h.264") << VideoSettings::udp264VideoSource() << port << "udp://0.0.0.0:5600" << true << true;
    QTest::newRow("udp h.265") << VideoSettings::udp265VideoSource() << QStringLiteral("5601")
                               << "udp265://0.0.0.0:5601" << true << true;
    QTest::newRow("mpeg-ts") << VideoSettings::mpegtsVideoSource() << port << "mpegts://0.0.0.0:5600" << true << true;
    // A source that listens has no address without a valid port.
    QTest::newRow("udp without port") << VideoSettings::udp264VideoSource() << QString() << QString() << true << true;
    QTest::newRow("rtsp") << VideoSettings::rtspVideoSource() << port << "rtsp://user:secret@10.1.1.1:554/live"
                          << true << true;
    QTest::newRow("tcp") << VideoSettings::tcpVideoSource() << port << "tcp://10.1.1.2:5000" << true << true;
    QTest::newRow("solo") << VideoSettings::soloVideoSource() << QStringLiteral("7000") << "udp://0.0.0.0:5600"
                          << true << true;
    QTest::newRow("parrot") << VideoSettings::parrotDiscoveryVideoSource() << port << "udp://0.0.0.0:8888" << true
                            << true;
    QTest::newRow("mantis g") << VideoSettings::yuneecMantisGVideoSource() << port << "rtsp://192.168.42.1:554/live"
                              << true << true;
    QTest::newRow("herelink air unit") << VideoSettings::herelinkAirUnitVideoSource() << port
                                       << "rtsp://192.168.0.10:8554/H264Video" << true << true;
    QTest::newRow("herelink hotspot") << VideoSettings::herelinkHotspotVideoSource() << port
                                      << "rtsp://192.168.43.1:8554/fpv_stream" << true << true;
    QTest::newRow("disabled") << VideoSettings::disabledVideoSource() << port << QString() << true << false;
    QTest::newRow("no video") << VideoSettings::noVideoSource() << port << QString() << true << false;
    QTest::newRow("usb camera") << QStringLiteral("Integrated Webcam") << port << QString() << false << false;
}

void VideoStreamUrisTest::manualSourcesGiveTheirUris()
{
    QFETCH(QString, source);
    QFETCH(QString, udpPort);
    QFETCH(QString, uri);
    QFETCH(bool, known);
    QFETCH(bool, gstreamer);

    VideoStreamUris::Manual settings;
    settings.source = source;
    settings.udpPort = udpPort;
    settings.rtspUrl = QStringLiteral("rtsp://user:secret@10.1.1.1:554/live");
    settings.tcpUrl = QStringLiteral("10.1.1.2:5000");
    bool isKnown = !known;
    QCOMPARE(VideoStreamUris::manualUri(settings, isKnown), uri);
    QCOMPARE(isKnown, known);
    QCOMPARE(VideoStreamUris::isGStreamerSource(source), gstreamer);
}

void VideoStreamUrisTest::cameraStreamsGiveTheirUris_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("streamUri");
    QTest::addColumn<QString>("source");

    QTest::newRow("rtsp") << int(VIDEO_STREAM_TYPE_RTSP) << "rtsp://10.0.0.5:8554/main" << "rtsp://10.0.0.5:8554/main"
                          << VideoSettings::rtspVideoSource();
    QTest::newRow("rtp port") << int(VIDEO_STREAM_TYPE_RTPUDP) << "5600" << "udp://0.0.0.0:5600"
                              << VideoSettings::udp264VideoSource();
    QTest::newRow("rtp address") << int(VIDEO_STREAM_TYPE_RTPUDP) << "udp://10.0.0.5:5600" << "udp://10.0.0.5:5600"
                                 << VideoSettings::udp264VideoSource();
    QTest::newRow("tcp") << int(VIDEO_STREAM_TYPE_TCP_MPEG) << "tcp://10.0.0.5:5000" << "tcp://10.0.0.5:5000"
                         << VideoSettings::tcpVideoSource();
    QTest::newRow("mpeg-ts") << int(VIDEO_STREAM_TYPE_MPEG_TS) << "5602" << "mpegts://0.0.0.0:5602"
                             << VideoSettings::mpegtsVideoSource();
    QTest::newRow("other") << 7 << "5603" << "5603" << QString();
}

void VideoStreamUrisTest::cameraStreamsGiveTheirUris()
{
    QFETCH(int, type);
    QFETCH(QString, uri);
    QFETCH(QString, streamUri);
    QFETCH(QString, source);

    QCOMPARE(VideoStreamUris::cameraUri(type, uri), streamUri);
    QCOMPARE(VideoStreamUris::cameraSource(type), source);
}

void VideoStreamUrisTest::onlyRtspWaitsItsOwnTimeout_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<unsigned>("timeout");

    QTest::newRow("rtsp") << VideoSettings::rtspVideoSource() << 8u;
    QTest::newRow("udp") << VideoSettings::udp264VideoSource() << 2u;
    QTest::newRow("tcp") << VideoSettings::tcpVideoSource() << 2u;
    QTest::newRow("herelink") << VideoSettings::herelinkHotspotVideoSource() << 2u;
}

void VideoStreamUrisTest::onlyRtspWaitsItsOwnTimeout()
{
    QFETCH(QString, source);
    QFETCH(unsigned, timeout);

    QCOMPARE(VideoStreamUris::startTimeout(source, 8), timeout);
}

#include "VideoStreamUrisTest.moc"

TAV_REGISTER_TEST(VideoStreamUrisTest)
