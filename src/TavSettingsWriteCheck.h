#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QTimer>

#include <functional>

// Tells when the program's settings could not be saved, and keeps trying.
// Every write of the settings file, whoever makes it, goes through the
// program's settings format; Qt keeps what it could not write in memory and
// writes it again at its next sync. That failure shows only as the status of
// the QSettings object that wrote, and where Qt cannot even make its lock
// file beside the settings, the format is never called: so the file is
// synced here on a timer, and a failure is told once, with the system's
// reason, until the file holds the settings again.
class TavSettingsWriteCheck : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool saved READ saved NOTIFY savedChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
    // True while a page in the pilot's sight shows a failure itself: one
    // found then is told there alone.
    Q_PROPERTY(bool failureInSight MEMBER _failureInSight)

public:
    using Notify = std::function<void(const QString& message)>;

    // Watches the file QSettings() names now, in the default format.
    TavSettingsWriteCheck(Notify notify, QObject* parent);

    // Writes what is pending now and tells whether the file holds it.
    Q_INVOKABLE bool saveNow();
    // A last write as the program ends, after the tools stored their own.
    void saveAtExit();

    bool saved() const { return _failure.isEmpty(); }
    // Why the latest settings are not in the file, empty while they are.
    QString failure() const { return _failure; }
    QString fileName() const { return _settings.fileName(); }

    static constexpr int checkIntervalMs = 1000;
    // Tests stretch the round: what must not wait for it asks saveNow().
    void setCheckIntervalMs(int intervalMs) { _timer.setInterval(intervalMs); }

signals:
    void savedChanged(bool saved);
    void failureChanged(const QString& failure);

private:
    void _check();
    bool _fileHoldsEveryValue(const QSettings& held) const;
    QString _systemReason() const;
    void _tellUnreadLines();
    void _setFailure(const QString& failure);

    Notify _notify;
    // Open for the program's life: Qt drops the values it could not write
    // once no settings object holds the file.
    QSettings _settings;
    QTimer _timer;
    QString _failure;
    QString _reason;
    bool _failureInSight = false;
};
