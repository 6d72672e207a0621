/*
 * Declares the QML face of a replay. The getters return cached fields and never query the link;
 * the private slots refresh those fields from the link's signals. Setters for playing and position
 * go to the link, while those for the times and the speed store their value here and signal a
 * change.
 */
#pragma once

#include "LogReplayLink.h"

#include <QObject>
#include <QPointer>
#include <QString>

// The replay's progress and controls for QML: playing state, position,
// times and speed of the log-replay link it is given.
class LogReplayLinkController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(LogReplayLink* link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setIsPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(qreal percentComplete READ percentComplete WRITE setPercentComplete NOTIFY percentCompleteChanged)
    Q_PROPERTY(QString totalTime READ totalTime WRITE setTotalTime NOTIFY totalTimeChanged)
    Q_PROPERTY(QString playheadTime READ playheadTime WRITE setPlayheadTime NOTIFY playheadTimeChanged)
    Q_PROPERTY(qreal playbackSpeed READ playbackSpeed WRITE setPlaybackSpeed NOTIFY playbackSpeedChanged)

public:
    explicit LogReplayLinkController(QObject* parent = nullptr);

    // Null before a link is set, after it is let go, and once it has been destroyed.
    LogReplayLink* link() const { return _link; }
    bool isPlaying() const { return _isPlaying; }
    qreal percentComplete() const { return _percentComplete; }
    QString totalTime() const { return _totalTime; }
    QString playheadTime() const { return _playheadTime; }
    qreal playbackSpeed() const { return _playbackSpeed; }

    void setLink(LogReplayLink* link);
    // Asks the link; the property follows when the link reports back.
    void setIsPlaying(bool isPlaying);
    // Seeks the link.
    void setPercentComplete(qreal percentComplete);
    // Stores the text as given; the link's next logFileStats signal replaces it.
    void setTotalTime(const QString& totalTime);
    void setPlayheadTime(const QString& playheadTime);
    void setPlaybackSpeed(qreal playbackSpeed);

signals:
    void linkChanged(LogReplayLink* link);
    void isPlayingChanged(bool isPlaying);
    void percentCompleteChanged(qreal percentComplete);
    void totalTimeChanged(const QString& totalTime);
    void playheadTimeChanged(const QString& playheadTime);
    void playbackSpeedChanged(qreal playbackSpeed);

private slots:
    void _logFileStats(int logDurationSecs);
    void _playbackStarted();
    void _playbackPaused();
    void _playbackPercentCompleteChanged(qreal percentComplete);
    void _currentLogTimeSecs(int secs);
    // Serves both a disconnect and a failed open.
    void _linkDisconnected();

private:
    static QString _formatPlayTime(int seconds);

    // Not owned. QPointer turns null by itself when the link is deleted, so the null checks in the
    // setters also cover a link that went away without a signal.
    QPointer<LogReplayLink> _link;
    bool _isPlaying = false;
    qreal _percentComplete = 0;
    // The second behind _playheadTime, kept as a number so that a repeat is noticed without
    // formatting it.
    int _playheadSecs = 0;
    QString _playheadTime;
    QString _totalTime;
    qreal _playbackSpeed = 1;
};
