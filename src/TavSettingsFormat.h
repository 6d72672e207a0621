#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

class QIODevice;

// The program's settings format: Qt's INI text, written through the one
// whole-file writer. Qt 5.15's own INI format renames a file cut short by a
// full disk over the earlier one; here a write that fails leaves the earlier
// file byte for byte, and Qt, told of the failure, keeps the values and
// writes them again at its next sync. Registered once, as the default, with
// the ".ini" name and the folder Qt's INI format uses.
//
// A file that cannot be read whole is never overwritten with less: the lines
// a read left out are written back as they were, and a file too large to be
// read is moved aside under a free name before anything is written in its
// place; where it cannot be moved, every write of it is refused.
class TavSettingsFormat
{
public:
    // What the latest write of a settings file ended with.
    struct Write {
        quint64 attempts = 0;
        // The system's reason, empty after a success.
        QString error;
    };

    // Registers the format on the first call and makes it the default.
    static QSettings::Format install();
    static Write lastWrite();
    // The lines the latest read of the file left out, as "key (line N:
    // reason)"; each is handed out once.
    static QStringList takeUnreadLines(const QString& fileName);
    // Called before the settings are first written. Qt's settings wait for
    // their lock file until it is 30 s old where it names no process: a
    // program killed as it took the lock leaves it empty. A lock no process
    // holds is removed; one a live process holds stays.
    static void removeDeadLock(const QString& fileName);

    // How many names a file too large to read may be moved aside to.
    static constexpr int setAsideNames = 10;

private:
    static bool _read(QIODevice& device, QSettings::SettingsMap& map);
    static bool _write(QIODevice& device, const QSettings::SettingsMap& map);
    static QString _setAside(const QString& fileName);
};
