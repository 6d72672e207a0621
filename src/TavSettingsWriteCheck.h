#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QSettings;

// Tells once when the program's settings file could not be written. Qt keeps
// a change it could not write (a full disk, a read-only file) in memory and
// tries again at the next write, but the failure shows only as the status of
// the QSettings object that wrote: without this check the pilot would learn
// at the next start that the latest changes are gone.
class TavSettingsWriteCheck : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool saved READ saved NOTIFY savedChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)

public:
    using Notify = std::function<void(const QString& message)>;

    TavSettingsWriteCheck(Notify notify, QObject* parent);

    // A setting was written: the file is checked a moment later, once for a
    // burst of writes, so a setting dragged along a slider costs no more.
    void written();
    // Writes what is pending now; the first failure after a success is told.
    void check();
    // Writes what is pending now and tells whether the file holds it.
    Q_INVOKABLE bool saveNow();

    bool saved() const { return _failure.isEmpty(); }
    // Why the latest settings are not in the file, empty while they are.
    QString failure() const { return _failure; }

    static constexpr int checkDelayMs = 1000;

signals:
    void savedChanged(bool saved);
    void failureChanged(const QString& failure);

private:
    void _setFailure(const QString& failure);
    static bool _fileHoldsEveryKey(const QSettings& settings);

    Notify _notify;
    QTimer _delay;
    bool _failureTold = false;
    QString _failure;
    // The file on disk is not known to hold the settings.
    bool _writeAllAgain = false;
};
