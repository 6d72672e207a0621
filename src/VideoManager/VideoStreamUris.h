#pragma once

#include <QString>

// The stream addresses the receivers are started with: from a video source
// chosen in the settings, or from the stream a MAVLink camera announces.
class VideoStreamUris
{
public:
    // The settings a source set by hand reads.
    struct Manual
    {
        QString source;
        // Empty when the setting holds no valid port.
        QString udpPort;
        QString rtspUrl;
        QString tcpUrl;
    };

    // The main receiver's URI for a source set by hand; empty for a source
    // without a stream. known tells whether the source is one of the table.
    static QString manualUri(const Manual& settings, bool& known);

    // By the camera's MAVLink stream type; the same for its main and its
    // thermal stream.
    static QString cameraUri(int streamType, const QString& uri);
    // The source the settings then show; empty for a type of no source.
    static QString cameraSource(int streamType);

    // Seconds without frames before the receiver gives the stream up.
    static unsigned startTimeout(const QString& source, unsigned rtspTimeout);

    static bool isGStreamerSource(const QString& source);

private:
    static constexpr unsigned _defaultTimeoutSecs = 2;
};
