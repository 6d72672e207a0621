#include "ParameterManager.h"

#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QFileInfo>
#include <QSettings>

TAV_LOGGING_CATEGORY(ParameterManagerVerbose2Log, "ParameterManagerVerbose2Log")

ParameterManager::ParameterManager(Vehicle* vehicle)
    : QObject(vehicle)
    , _vehicle(vehicle)
{
}

QDir ParameterManager::parameterCacheDir()
{
    const QString settingsFolder = QFileInfo(QSettings().fileName()).absolutePath();
    return QDir(settingsFolder + QStringLiteral("/ParamCache"));
}

void ParameterManager::mavlinkMessageReceived(const mavlink_message_t& /*message*/)
{
    // The parameter download and writes come with the parameter protocol.
}
