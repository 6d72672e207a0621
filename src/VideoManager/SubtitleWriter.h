#pragma once

#include <QFile>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QTime>
#include <QTimer>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(SubtitleWriterLog)

class Fact;
class Vehicle;

// Writes the telemetry bar's facts beside a recording as ASS subtitles, one
// cue a second, so that a player shows them over the video.
class SubtitleWriter : public QObject
{
    Q_OBJECT

public:
    using ActiveVehicle = std::function<Vehicle*()>;

    explicit SubtitleWriter(ActiveVehicle activeVehicle, QObject* parent = nullptr);

    void startCapturingTelemetry(const QString& videoFile);
    void stopCapturingTelemetry();

    // The cue's own length stays one second; tests take the ticks by hand.
    void setCaptureIntervalMs(int intervalMs) { _captureTimer.setInterval(intervalMs); }

    static QString subtitleFileFor(const QString& videoFile);

signals:
    // The subtitle file could not be opened or written on: the subtitles
    // stop there, with the system's reason.
    void writeFailed(const QString& file, const QString& reason);

public slots:
    void _captureTelemetry();

private:
    // Writes all the bytes to the file; a failure stops the subtitles.
    bool _write(const QByteArray& bytes);
    void _fail(const QString& reason);
    void _collectFacts();
    void _vehicleGone();
    static QString _cueTime(const QTime& time);

    ActiveVehicle _activeVehicle;
    QTimer _captureTimer;
    QList<Fact*> _facts;
    // The vehicle the facts belong to; when it goes, its facts go with it.
    QPointer<Vehicle> _factVehicle;
    bool _factVehicleGone = false;
    QTime _endTime;
    QFile _file;

    static constexpr int _cueMs = 1000;
    static constexpr int _columnCount = 3;
};
