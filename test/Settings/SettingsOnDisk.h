#pragma once

#include <QString>

// The application's settings file as it is on disk, bypassing the settings
// object's cache, so a test sees what a second process would see.
namespace SettingsOnDisk {

QString fileName();
// The raw text stored under the key; root keys live in "General". A null
// text when the key is absent.
QString value(const QString& section, const QString& key);
QString valueIn(const QString& fileName, const QString& section, const QString& key);
// Adds lines to the file the way a user's editor would.
void append(const QByteArray& text);

} // namespace SettingsOnDisk
