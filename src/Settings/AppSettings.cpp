#include "AppSettings.h"

#include <QDir>
#include <QSettings>

namespace {

constexpr const char* qLocaleLanguageKey = "qLocaleLanguage";
constexpr const char* savePathKey = "savePath";
constexpr const char* crashLogsFolder = "CrashLogs";

} // namespace

AppSettings::AppSettings(QObject* parent)
    : QObject(parent)
{
}

int AppSettings::savedLanguage()
{
    bool ok = false;
    const int language = QSettings().value(qLocaleLanguageKey).toInt(&ok);
    return ok ? language : 0;
}

QString AppSettings::crashSavePath() const
{
    const QString savePath = _savePath();
    if (savePath.isEmpty() || !QDir(savePath).exists()) {
        return QString();
    }
    return QDir(savePath).filePath(QLatin1String(crashLogsFolder));
}

QString AppSettings::_savePath() const
{
    return QSettings().value(savePathKey).toString();
}
