#pragma once

#include "LinkInterface.h"
#include "LogReplayPacer.h"
#include "MAVLinkLib.h"

#include <QFile>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>

class LinkManager;
class LogReplayLinkConfiguration;
class MAVLinkProtocol;
class QTimer;

// Plays a telemetry log back as if a vehicle were connected: each record is
// an 8-byte big-endian microsecond timestamp followed by one MAVLink packet,
// and the packets are emitted as received bytes at the pace of their
// timestamps. While it plays, automatic connections are suspended and the
// protocol handler records no telemetry log.
//
// Thread: the link object, its read timer, the log file and its parse state
// live on the link's own thread alone. Play, pause, speed and seek are
// requests queued to it, answered by the playback signals.
class LogReplayLink : public LinkInterface
{
    Q_OBJECT

public:
    explicit LogReplayLink(const std::shared_ptr<LinkConfiguration>& config);
    ~LogReplayLink() override;

    void run() override;
    void disconnect() override;
    bool isConnected() const override { return _connected; }
    bool isLogReplay() const override { return true; }

    // Any thread may call these.
    void play() { emit _playOnThread(); }
    void pause() { emit _pauseOnThread(); }
    void setPlaybackSpeed(qreal speed) { emit _setPlaybackSpeedOnThread(speed); }
    // Refused, with the position announced unchanged, until the log has
    // loaded; a playing replay pauses there.
    void seekToPercent(qreal percent);

signals:
    void logFileStats(int logDurationSecs);
    void playbackStarted();
    void playbackPaused();
    void playbackAtEnd();
    void playbackPercentCompleteChanged(qreal percentComplete);
    void currentLogTimeSecs(int secs);
    void _playOnThread();
    void _pauseOnThread();
    void _setPlaybackSpeedOnThread(qreal playbackSpeed);
    void _seekOnThread(qreal percent);

protected slots:
    void _writeBytes(const QByteArray& bytes) override;

private slots:
    void _readNextLogEntry();
    void _play();
    void _pause();
    void _setPlaybackSpeed(qreal playbackSpeed);
    void _seek(qreal percent);

private:
    void _connect() override;
    // An empty text when the log loaded, or when loading was interrupted.
    QString _openLogFile();
    static quint64 _decodeTimestamp(const QByteArray& bytes);
    quint64 _readTimestamp();
    QByteArray _readPacket();
    QByteArray _readNextPacket(quint64& nextTimestamp);
    void _rewind();
    quint64 _alignToNextPacket();
    quint64 _plausibleTimestamp(quint64 timestamp) const;
    void _startReading(int delayMs);
    void _stopReading();
    void _finishPlayback();
    void _rebasePacing();
    void _setReplaySuspensions(bool suspended);
    void _emitPosition();
    void _replayError(const QString& text);
    void _failOpen(const QString& text);
    void _releaseParseChannel();

    static constexpr int _timestampSize = 8;
    // Packets due sooner than this go out in the same burst.
    static constexpr int _burstWindowMs = 3;
    // A replay that falls behind still comes back to its event loop now and
    // then, so that pause, seek and disconnect get through.
    static constexpr int _maxBurstPackets = 1000;

    LogReplayLinkConfiguration* _replayConfig = nullptr;
    QPointer<LinkManager> _linkManager;
    QPointer<MAVLinkProtocol> _mavlinkProtocol;
    std::atomic<bool> _connected{false};
    // Set once the log has loaded; seeks wait for it.
    std::atomic<bool> _loaded{false};
    // Set by the first of: a close, or a failure to open. Only that one
    // announces the end.
    std::atomic<bool> _ended{false};
    // Channel 0 is never handed to a link; only one replay parses on it at a time.
    const uint8_t _parseChannel = 0;
    QTimer* _readTimer = nullptr;
    const QString _errorTitle;
    // Timestamps in µs since the epoch.
    quint64 _currentTime = 0;
    quint64 _startTime = 0;
    quint64 _endTime = 0;
    quint64 _duration = 0;
    LogReplayPacer _pacer;
    QString _logFilename;
    QFile _logFile;
    qint64 _logFileSize = 0;
    mavlink_message_t _message{};
};
