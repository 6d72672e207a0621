/*
 * Translates between video sources, MAVLink stream types and the URIs a receiver is started with.
 * The functions are plain lookups without shared state. Sources set by hand go through manualUri,
 * while a camera's stream type goes through cameraUri for the address and cameraSource for the
 * matching source name. Sources are tested one by one in manualUri and listed again in
 * isGStreamerSource, so a new source with a stream has to be added to both.
 */
#include "VideoStreamUris.h"

#include "MAVLinkLib.h"
#include "VideoSettings.h"

#include <QStringList>

namespace {

// The devices' own fixed addresses.
const char* const soloUri = "udp://0.0.0.0:5600";
const char* const parrotDiscoveryUri = "udp://0.0.0.0:8888";
const char* const yuneecMantisGUri = "rtsp://192.168.42.1:554/live";
const char* const herelinkAirUnitUri = "rtsp://192.168.0.10:8554/H264Video";
const char* const herelinkHotspotUri = "rtsp://192.168.43.1:8554/fpv_stream";

QString anyAddressUri(const char* scheme, const QString& port)
{
    return QStringLiteral("%1://0.0.0.0:%2").arg(QLatin1String(scheme), port);
}

} // namespace

// An empty result alone does not mean an unknown source: known stays true for a listening source
// without a port and for the sources that stand for no video. It turns false only when no
// comparison matches.
QString VideoStreamUris::manualUri(const Manual& settings, bool& known)
{
    known = true;
    const QString& source = settings.source;
    // A source that listens on a port has no address without one.
    const bool listens = source == VideoSettings::udp264VideoSource() || source == VideoSettings::udp265VideoSource()
                         || source == VideoSettings::mpegtsVideoSource();
    // Checked ahead of the branches below, which would otherwise build an address ending in a bare
    // colon.
    if (listens && settings.udpPort.isEmpty()) {
        return QString();
    }
    if (source == VideoSettings::udp264VideoSource()) {
        return anyAddressUri("udp", settings.udpPort);
    }
    if (source == VideoSettings::udp265VideoSource()) {
        return anyAddressUri("udp265", settings.udpPort);
    }
    if (source == VideoSettings::mpegtsVideoSource()) {
        return anyAddressUri("mpegts", settings.udpPort);
    }
    if (source == VideoSettings::rtspVideoSource()) {
        return settings.rtspUrl;
    }
    if (source == VideoSettings::tcpVideoSource()) {
        return QStringLiteral("tcp://%1").arg(settings.tcpUrl);
    }
    if (source == VideoSettings::soloVideoSource()) {
        return QLatin1String(soloUri);
    }
    if (source == VideoSettings::parrotDiscoveryVideoSource()) {
        return QLatin1String(parrotDiscoveryUri);
    }
    if (source == VideoSettings::yuneecMantisGVideoSource()) {
        return QLatin1String(yuneecMantisGUri);
    }
    if (source == VideoSettings::herelinkAirUnitVideoSource()) {
        return QLatin1String(herelinkAirUnitUri);
    }
    if (source == VideoSettings::herelinkHotspotVideoSource()) {
        return QLatin1String(herelinkHotspotUri);
    }
    known = source == VideoSettings::disabledVideoSource() || source == VideoSettings::noVideoSource();
    return QString();
}

QString VideoStreamUris::cameraUri(int streamType, const QString& uri)
{
    switch (streamType) {
    case VIDEO_STREAM_TYPE_RTPUDP:
        // A camera names either a whole address or only the port to listen on.
        return uri.contains(QLatin1String("udp://")) ? uri : anyAddressUri("udp", uri);
    case VIDEO_STREAM_TYPE_MPEG_TS:
        return anyAddressUri("mpegts", uri);
    // RTSP and TCP streams land here, since their text is passed on as the complete address.
    default:
        return uri;
    }
}

QString VideoStreamUris::cameraSource(int streamType)
{
    switch (streamType) {
    case VIDEO_STREAM_TYPE_RTSP:
        return VideoSettings::rtspVideoSource();
    case VIDEO_STREAM_TYPE_RTPUDP:
        // Two sources receive plain UDP video in manualUri; a camera's RTP stream is shown as the
        // H.264 one.
        return VideoSettings::udp264VideoSource();
    case VIDEO_STREAM_TYPE_TCP_MPEG:
        return VideoSettings::tcpVideoSource();
    case VIDEO_STREAM_TYPE_MPEG_TS:
        return VideoSettings::mpegtsVideoSource();
    default:
        return QString();
    }
}

unsigned VideoStreamUris::startTimeout(const QString& source, unsigned rtspTimeout)
{
    return source == VideoSettings::rtspVideoSource() ? rtspTimeout : _defaultTimeoutSecs;
}

// Holds the same ten sources for which manualUri can build a URI. The match is exact and
// case-sensitive, and the disabled and no-video sources give false.
bool VideoStreamUris::isGStreamerSource(const QString& source)
{
    const QStringList sources{VideoSettings::udp264VideoSource(),
                              VideoSettings::udp265VideoSource(),
                              VideoSettings::mpegtsVideoSource(),
                              VideoSettings::rtspVideoSource(),
                              VideoSettings::tcpVideoSource(),
                              VideoSettings::soloVideoSource(),
                              VideoSettings::parrotDiscoveryVideoSource(),
                              VideoSettings::yuneecMantisGVideoSource(),
                              VideoSettings::herelinkAirUnitVideoSource(),
                              VideoSettings::herelinkHotspotVideoSource()};
    return sources.contains(source);
}
