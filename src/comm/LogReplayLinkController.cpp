/*
 * Mirrors the state of one replay link for QML and passes the user's commands to it. Play, pause
 * and seek are direct calls on the link, while a new speed travels over a signal connection.
 * Playing state and position come back through the link's signals into the private slots. setLink
 * wires up and tears down both directions, and a link that disconnects or fails to open is let go
 * through it too.
 */
#include "LogReplayLinkController.h"

namespace {

constexpr int secondsPerHour = 3600;
constexpr int secondsPerMinute = 60;

} // namespace

LogReplayLinkController::LogReplayLinkController(QObject* parent)
    : QObject(parent)
{
}

// Replacing a link emits linkChanged twice, first with null and then with the new link. Null only
// detaches.
void LogReplayLinkController::setLink(LogReplayLink* link)
{
    if (_link) {
        // Both ways: a link let go of must not reset or drive the next one.
        QObject::disconnect(_link, nullptr, this, nullptr);
        QObject::disconnect(this, nullptr, _link, nullptr);
        // All fields are cleared before the first signal goes out, so a slot that reads any
        // property during these emits finds the empty state and a null link.
        _isPlaying = false;
        _percentComplete = 0;
        _playheadSecs = 0;
        _playheadTime.clear();
        _totalTime.clear();
        _link = nullptr;
        emit isPlayingChanged(false);
        emit percentCompleteChanged(0);
        emit playheadTimeChanged(QString());
        emit totalTimeChanged(QString());
        emit linkChanged(nullptr);
    }
    if (!link) {
        return;
    }
    _link = link;
    connect(_link, &LogReplayLink::logFileStats, this, &LogReplayLinkController::_logFileStats);
    connect(_link, &LogReplayLink::playbackStarted, this, &LogReplayLinkController::_playbackStarted);
    connect(_link, &LogReplayLink::playbackPaused, this, &LogReplayLinkController::_playbackPaused);
    connect(_link, &LogReplayLink::playbackPercentCompleteChanged, this,
            &LogReplayLinkController::_playbackPercentCompleteChanged);
    connect(_link, &LogReplayLink::currentLogTimeSecs, this, &LogReplayLinkController::_currentLogTimeSecs);
    connect(_link, &LogReplayLink::disconnected, this, &LogReplayLinkController::_linkDisconnected);
    connect(_link, &LogReplayLink::openFailed, this, &LogReplayLinkController::_linkDisconnected);
    connect(this, &LogReplayLinkController::playbackSpeedChanged, _link, &LogReplayLink::setPlaybackSpeed);
    emit linkChanged(_link);
}

void LogReplayLinkController::setIsPlaying(bool isPlaying)
{
    if (!_link) {
        return;
    }
    if (isPlaying) {
        _link->play();
    } else {
        _link->pause();
    }
}

void LogReplayLinkController::setPercentComplete(qreal percentComplete)
{
    if (_link) {
        _link->seekToPercent(percentComplete);
    }
}

void LogReplayLinkController::setTotalTime(const QString& totalTime)
{
    if (totalTime == _totalTime) {
        return;
    }
    _totalTime = totalTime;
    emit totalTimeChanged(totalTime);
}

void LogReplayLinkController::setPlayheadTime(const QString& playheadTime)
{
    if (playheadTime == _playheadTime) {
        return;
    }
    _playheadTime = playheadTime;
    emit playheadTimeChanged(playheadTime);
}

void LogReplayLinkController::setPlaybackSpeed(qreal playbackSpeed)
{
    // The signal below is also the command to the link, so an unchanged speed sends it nothing.
    if (playbackSpeed == _playbackSpeed) {
        return;
    }
    _playbackSpeed = playbackSpeed;
    emit playbackSpeedChanged(playbackSpeed);
}

void LogReplayLinkController::_logFileStats(int logDurationSecs)
{
    _totalTime = _formatPlayTime(logDurationSecs);
    emit totalTimeChanged(_totalTime);
}

void LogReplayLinkController::_playbackStarted()
{
    _isPlaying = true;
    emit isPlayingChanged(true);
}

void LogReplayLinkController::_playbackPaused()
{
    _isPlaying = false;
    emit isPlayingChanged(false);
}

void LogReplayLinkController::_playbackPercentCompleteChanged(qreal percentComplete)
{
    _percentComplete = percentComplete;
    emit percentCompleteChanged(percentComplete);
}

void LogReplayLinkController::_currentLogTimeSecs(int secs)
{
    // A repeated second stops here, before any text is formatted or signalled.
    if (secs == _playheadSecs) {
        return;
    }
    _playheadSecs = secs;
    _playheadTime = _formatPlayTime(secs);
    emit playheadTimeChanged(_playheadTime);
}

void LogReplayLinkController::_linkDisconnected()
{
    // Drops the very connection that is calling this slot, which Qt permits.
    setLink(nullptr);
}

QString LogReplayLinkController::_formatPlayTime(int seconds)
{
    const int hours = seconds / secondsPerHour;
    // Total minutes less those already in the hours: 3725 seconds give 1 hour, 62 - 60 = 2 minutes
    // and 5 seconds, shown as 01h:02m:05s.
    const int minutes = seconds / secondsPerMinute - hours * secondsPerMinute;
    const int secs = seconds % secondsPerMinute;
    const auto twoDigits = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (hours != 0) {
        return tr("%1h:%2m:%3s").arg(twoDigits(hours), twoDigits(minutes), twoDigits(secs));
    }
    // arg fills the lowest-numbered marker first, so %2 takes the minutes and %3 the seconds
    // although there is no %1: 65 gives 01m:05s.
    return tr("%2m:%3s").arg(twoDigits(minutes), twoDigits(secs));
}
