#include "LogReplayLink.h"

#include "LinkManager.h"
#include "LogReplayLinkConfiguration.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"

#include <QDateTime>
#include <QTimer>
#include <QtDebug>
#include <QtEndian>

#include <chrono>

namespace {

// The replay that parses on the reserved channel. Two replays at once would
// interleave their bytes in its parser state.
std::atomic<const LogReplayLink*> parseChannelOwner{nullptr};

constexpr quint64 usPerSecond = 1000000;
constexpr quint64 usPerMs = 1000;

qint64 monotonicNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

LogReplayLink::LogReplayLink(const std::shared_ptr<LinkConfiguration>& config)
    : LinkInterface(config)
    , _replayConfig(qobject_cast<LogReplayLinkConfiguration*>(config.get()))
    , _linkManager(tavApp()->toolbox()->linkManager())
    , _mavlinkProtocol(tavApp()->toolbox()->mavlinkProtocol())
    , _readTimer(new QTimer(this))
    , _errorTitle(tr("Log Replay Error"))
{
    if (!_replayConfig) {
        qWarning() << "Internal error";
    }
    _readTimer->setSingleShot(true);
    // The default coarse timer may fire 5 % early, which would show as
    // uneven pacing.
    _readTimer->setTimerType(Qt::PreciseTimer);
    connect(_readTimer, &QTimer::timeout, this, &LogReplayLink::_readNextLogEntry);
    connect(this, &LogReplayLink::_playOnThread, this, &LogReplayLink::_play);
    connect(this, &LogReplayLink::_pauseOnThread, this, &LogReplayLink::_pause);
    connect(this, &LogReplayLink::_setPlaybackSpeedOnThread, this, &LogReplayLink::_setPlaybackSpeed);
    connect(this, &LogReplayLink::_seekOnThread, this, &LogReplayLink::_seek);
    // The timer, a child, moves along.
    moveToThread(this);
}

LogReplayLink::~LogReplayLink()
{
    disconnect();
    requestInterruption();
    quit();
    wait();
    // A link that goes before its thread ever started still holds the channel.
    _releaseParseChannel();
}

void LogReplayLink::_connect()
{
    if (tavApp()->toolbox()->multiVehicleManager()->activeVehicle()) {
        _failOpen(tr("You must close all connections prior to replaying a log."));
        return;
    }
    const LogReplayLink* owner = nullptr;
    if (!parseChannelOwner.compare_exchange_strong(owner, this) && owner != this) {
        _failOpen(tr("Attempt to load new log while log being played"));
        return;
    }
    // Read here: the configuration belongs to the GUI thread.
    _logFilename = _replayConfig->logFilename();
    // Started once the caller's own work is done: whoever takes the link
    // from the link manager is then listening before the log's statistics
    // and the start of playback are announced.
    const QPointer<LogReplayLink> link = this;
    QMetaObject::invokeMethod(
        tavApp(),
        [link] {
            // A link closed meanwhile never starts.
            if (link && !link->_ended) {
                link->start(HighPriority);
            }
        },
        Qt::QueuedConnection);
}

void LogReplayLink::run()
{
    const QString error = _openLogFile();
    if (_logFile.isOpen() && !isInterruptionRequested()) {
        _loaded = true;
        _connected = true;
        emit connected();
        _play();
        // Returns at once when a close came in the meantime.
        exec();
        _stopReading();
    }
    _logFile.close();
    _releaseParseChannel();
    if (!error.isEmpty()) {
        _failOpen(error);
    }
}

void LogReplayLink::_failOpen(const QString& text)
{
    qDebug() << _errorTitle << text;
    if (!_ended.exchange(true)) {
        emit openFailed(_errorTitle, text);
    }
}

void LogReplayLink::disconnect()
{
    // Also while the log loads: loading stops and it never plays.
    if (_ended.exchange(true)) {
        return;
    }
    requestInterruption();
    quit();
    wait();
    // Queued like every change of the suspension, so that it comes after
    // any the link's thread made.
    _setReplaySuspensions(false);
    _connected = false;
    emit disconnected();
}

void LogReplayLink::_releaseParseChannel()
{
    const LogReplayLink* owner = this;
    parseChannelOwner.compare_exchange_strong(owner, nullptr);
}

void LogReplayLink::_writeBytes(const QByteArray& /*bytes*/)
{
    // A recording cannot be talked to.
}

quint64 LogReplayLink::_decodeTimestamp(const QByteArray& bytes)
{
    if (bytes.size() < _timestampSize) {
        return 0;
    }
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const quint64 bigEndian = qFromBigEndian<quint64>(data);
    const quint64 nowUs = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()) * usPerMs;
    // A time in the future means the log was written in the other byte order.
    return bigEndian > nowUs ? qFromLittleEndian<quint64>(data) : bigEndian;
}

quint64 LogReplayLink::_readTimestamp()
{
    return _decodeTimestamp(_logFile.read(_timestampSize));
}

// Each window of bytes is parsed from scratch and holds any packet that
// starts at its first byte whole, so a packet found in it comes with its
// exact bytes, and a false start byte (in a timestamp, say) costs nothing
// but a look.
QByteArray LogReplayLink::_readPacket()
{
    for (;;) {
        const QByteArray window = _logFile.peek(MAVLINK_MAX_PACKET_LEN);
        if (window.isEmpty()) {
            return QByteArray();
        }
        mavlink_reset_channel_status(_parseChannel);
        const auto* data = reinterpret_cast<const uint8_t*>(window.constData());
        const auto size = static_cast<size_t>(window.size());
        size_t packetEnd = 0;
        if (mavlink_parse_buffer(_parseChannel, data, size, &packetEnd, &_message, nullptr)) {
            _logFile.skip(static_cast<qint64>(packetEnd));
            uint8_t packet[MAVLINK_MAX_PACKET_LEN];
            const uint16_t length = mavlink_msg_to_send_buffer(packet, &_message);
            return QByteArray(reinterpret_cast<const char*>(packet), length);
        }
        // The parser holds the frame that runs past the window; the next
        // window starts at its start byte, and decides it. One that runs
        // past the end of the file is no packet.
        const size_t held = mavlink_get_channel_status(_parseChannel)->rx_length;
        _logFile.skip(static_cast<qint64>(held == 0 ? size : held < size ? size - held : 1));
    }
}

void LogReplayLink::_rewind()
{
    _logFile.seek(_timestampSize);
    _currentTime = _startTime;
}

QString LogReplayLink::_openLogFile()
{
    _logFile.setFileName(_logFilename);
    if (!_logFile.open(QIODevice::ReadOnly)) {
        return tr("Unable to open log file: '%1', error: %2").arg(_logFilename, _logFile.errorString());
    }
    _logFileSize = _logFile.size();

    _startTime = _readTimestamp();
    _logFile.seek(0);

    bool scanned = false;
    quint64 latestTimestamp = 0;
    int timestampsOutOfOrder = 0;
    while (_logFile.bytesAvailable() > _timestampSize) {
        if (isInterruptionRequested()) {
            return QString();
        }
        const quint64 timestamp = _readTimestamp();
        if (scanned && timestamp < latestTimestamp) {
            ++timestampsOutOfOrder;
        }
        latestTimestamp = timestamp;
        scanned = true;
        _readPacket();
    }

    if (!scanned || latestTimestamp <= _startTime) {
        _logFile.close();
        return tr("The log file '%1' is corrupt or empty.").arg(_logFilename);
    }
    if (timestampsOutOfOrder > 0) {
        qWarning() << "Log replay" << _logFilename << "has" << timestampsOutOfOrder
                   << "timestamps out of order; their packets follow without delay";
    }

    _endTime = latestTimestamp;
    _duration = _endTime - _startTime;
    _rewind();
    emit logFileStats(static_cast<int>(_duration / usPerSecond));
    return QString();
}

QByteArray LogReplayLink::_readNextPacket(quint64& nextTimestamp)
{
    const QByteArray packet = _readPacket();
    // A packet cut off by the end of the file is not sent.
    nextTimestamp = packet.isEmpty() ? 0 : _readTimestamp();
    return packet;
}

quint64 LogReplayLink::_plausibleTimestamp(quint64 timestamp) const
{
    // A damaged timestamp before the current one or beyond the end would
    // send a burst or stall the replay; its packet follows without delay.
    if (timestamp < _currentTime || timestamp > _endTime) {
        return _currentTime;
    }
    return timestamp;
}

void LogReplayLink::_readNextLogEntry()
{
    int msUntilNext = 0;
    int burst = 0;
    do {
        quint64 nextTimestamp = 0;
        const QByteArray packet = _readNextPacket(nextTimestamp);
        if (!packet.isEmpty()) {
            emit bytesReceived(this, packet);
        }
        emit playbackPercentCompleteChanged(static_cast<float>(_currentTime - _startTime) /
                                            static_cast<float>(_duration) * 100.0f);
        if (_logFile.atEnd()) {
            _finishPlayback();
            return;
        }
        _currentTime = _plausibleTimestamp(nextTimestamp);
        msUntilNext = _pacer.msUntilDue(_currentTime, monotonicNowMs());
    } while (msUntilNext < _burstWindowMs && ++burst < _maxBurstPackets);

    emit currentLogTimeSecs(static_cast<int>((_currentTime - _startTime) / usPerSecond));
    _startReading(qMax(msUntilNext, 0));
}

void LogReplayLink::_finishPlayback()
{
    _setReplaySuspensions(false);
    _stopReading();
    emit playbackPaused();
    emit playbackAtEnd();
}

void LogReplayLink::_play()
{
    _setReplaySuspensions(true);
    if (_logFile.atEnd()) {
        _rewind();
    }
    _rebasePacing();
    _startReading(1);
    emit playbackStarted();
}

void LogReplayLink::_pause()
{
    _setReplaySuspensions(false);
    _stopReading();
    emit playbackPaused();
}

void LogReplayLink::_setPlaybackSpeed(qreal playbackSpeed)
{
    _pacer.setSpeed(playbackSpeed);
    _rebasePacing();
    _startReading(1);
}

void LogReplayLink::_rebasePacing()
{
    _pacer.rebase(monotonicNowMs(), _currentTime);
}

void LogReplayLink::_startReading(int delayMs)
{
    _readTimer->start(delayMs);
}

void LogReplayLink::_stopReading()
{
    _readTimer->stop();
}

void LogReplayLink::_setReplaySuspensions(bool suspended)
{
    // Both live on the GUI thread; from the link's thread the change is
    // queued ahead of the packets that follow it.
    if (LinkManager* linkManager = _linkManager) {
        const QString reason = tr("Connect not allowed during Flight Data replay.");
        const QPointer<LogReplayLink> link = this;
        QMetaObject::invokeMethod(
            linkManager,
            [linkManager, link, suspended, reason] {
                // A link destroyed meanwhile has given its suspension back.
                if (!link) {
                    return;
                }
                if (suspended) {
                    linkManager->setConnectionsSuspended(link, reason);
                } else {
                    linkManager->setConnectionsAllowed(link);
                }
            },
            Qt::QueuedConnection);
    }
    if (MAVLinkProtocol* protocol = _mavlinkProtocol) {
        QMetaObject::invokeMethod(
            protocol, [protocol, suspended] { protocol->setLogSuspendedForReplay(suspended); }, Qt::QueuedConnection);
    }
}

void LogReplayLink::seekToPercent(qreal percent)
{
    if (!_loaded) {
        qDebug() << "Log replay: seek refused while the log loads";
        emit playbackPercentCompleteChanged(0);
        return;
    }
    emit _seekOnThread(percent);
}

void LogReplayLink::_seek(qreal percent)
{
    if (_readTimer->isActive()) {
        _pause();
    }
    const double fraction = qBound(0.0, static_cast<double>(percent), 100.0) / 100.0;
    if (!_logFile.seek(static_cast<qint64>(fraction * static_cast<double>(_logFileSize)))) {
        _replayError(tr("Unable to seek to new position"));
        return;
    }
    const quint64 found = _alignToNextPacket();
    // No packet after the position: the playhead rests at the end, and
    // playing starts over.
    _currentTime = found == 0 ? _endTime : qBound(_startTime, found, _endTime);
    _emitPosition();
}

void LogReplayLink::_emitPosition()
{
    emit currentLogTimeSecs(static_cast<int>((_currentTime - _startTime) / usPerSecond));
    emit playbackPercentCompleteChanged(static_cast<double>(_currentTime - _startTime) /
                                        static_cast<double>(_duration) * 100.0);
}

quint64 LogReplayLink::_alignToNextPacket()
{
    for (;;) {
        const QByteArray packet = _readPacket();
        if (packet.isEmpty()) {
            return 0;
        }
        // Leaves the file at the packet's start byte, after its timestamp.
        const qint64 start = _logFile.pos() - packet.size();
        if (start >= _timestampSize && _logFile.seek(start - _timestampSize)) {
            return _readTimestamp();
        }
    }
}

void LogReplayLink::_replayError(const QString& text)
{
    qDebug() << _errorTitle << text;
    emit communicationError(_errorTitle, text);
}
