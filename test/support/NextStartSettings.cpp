/*
 * Writes the bytes to an INI file in a temporary folder and copies each key QSettings finds there
 * into a map. A failed write gives a warning and an empty map.
 */
#include "NextStartSettings.h"

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

QVariantMap nextStartSettings(const QByteArray& fileContents)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("next-start.ini")));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(fileContents) != fileContents.size()) {
        qWarning() << "cannot write" << file.fileName() << file.errorString();
        return {};
    }
    // Closing flushes the buffered bytes, which QSettings must find on disk.
    file.close();
    const QSettings settings(file.fileName(), QSettings::IniFormat);
    QVariantMap values;
    for (const QString& key : settings.allKeys()) {
        values.insert(key, settings.value(key));
    }
    return values;
}
