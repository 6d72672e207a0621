#include "ParameterManager.h"

#include <QFileInfo>
#include <QSettings>

QDir ParameterManager::parameterCacheDir()
{
    const QString settingsFolder = QFileInfo(QSettings().fileName()).absolutePath();
    return QDir(settingsFolder + QStringLiteral("/ParamCache"));
}
