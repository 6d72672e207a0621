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

public:
    using Notify = std::function<void(const QString& message)>;

    TavSettingsWriteCheck(Notify notify, QObject* parent);

    // A setting was written: the file is checked a moment later, once for a
    // burst of writes, so a setting dragged along a slider costs no more.
    void written();
    // Writes what is pending now; the first failure after a success is told.
    void check();

    static constexpr int checkDelayMs = 1000;

private:
    static bool _fileHoldsEveryKey(const QSettings& settings);

    Notify _notify;
    QTimer _delay;
    bool _failureTold = false;
    // The file on disk is not known to hold the settings.
    bool _writeAllAgain = false;
};
