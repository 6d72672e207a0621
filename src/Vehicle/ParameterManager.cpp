#include "ParameterManager.h"

#include "TavLoggingCategory.h"

#include <QFileInfo>
#include <QSettings>

TAV_LOGGING_CATEGORY(ParameterManagerVerbose2Log, "ParameterManagerVerbose2Log")

QDir ParameterManager::parameterCacheDir()
{
    const QString settingsFolder = QFileInfo(QSettings().fileName()).absolutePath();
    return QDir(settingsFolder + QStringLiteral("/ParamCache"));
}
