#include "SettingsOnDisk.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

namespace SettingsOnDisk {

QString fileName()
{
    return QSettings().fileName();
}

QString value(const QString& section, const QString& key)
{
    return valueIn(fileName(), section, key);
}

QString valueIn(const QString& fileName, const QString& section, const QString& key)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QString();
    }
    const QString wantedSection = section.isEmpty() ? QStringLiteral("General") : section;
    QString currentSection;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            currentSection = line.mid(1, line.length() - 2);
        } else if (currentSection == wantedSection && line.startsWith(key + QLatin1Char('='))) {
            return line.mid(key.length() + 1);
        }
    }
    return QString();
}

void append(const QByteArray& text)
{
    QFile file(fileName());
    if (file.open(QIODevice::Append)) {
        file.write(text);
    }
}

} // namespace SettingsOnDisk
