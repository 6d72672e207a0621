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

private:
    static bool _read(QIODevice& device, QSettings::SettingsMap& map);
    static bool _write(QIODevice& device, const QSettings::SettingsMap& map);
};
