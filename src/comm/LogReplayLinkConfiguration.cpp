/*
 * Stores the filename of the log that LogReplayLink reads when it connects, and carries it through
 * settings and copies.
 */
#include "LogReplayLinkConfiguration.h"

#include <QSettings>
#include <QtDebug>

namespace {

const QString logFilenameKey = QStringLiteral("logFilename");

} // namespace

LogReplayLinkConfiguration::LogReplayLinkConfiguration(const QString& name)
    : LinkConfiguration(name)
{
}

LogReplayLinkConfiguration::LogReplayLinkConfiguration(const LogReplayLinkConfiguration& source)
    : LinkConfiguration(source)
    , _logFilename(source._logFilename)
{
}

void LogReplayLinkConfiguration::setLogFilename(const QString& logFilename)
{
    // An unchanged name emits nothing, so listeners hear only real changes.
    if (logFilename == _logFilename) {
        return;
    }
    _logFilename = logFilename;
    emit fileNameChanged();
}

void LogReplayLinkConfiguration::loadSettings(QSettings& settings, const QString& root)
{
    settings.beginGroup(root);
    // Assigned directly, so loading emits no fileNameChanged; a missing key leaves the name empty.
    _logFilename = settings.value(logFilenameKey, QString()).toString();
    settings.endGroup();
}

void LogReplayLinkConfiguration::saveSettings(QSettings& settings, const QString& root) const
{
    settings.beginGroup(root);
    settings.setValue(logFilenameKey, _logFilename);
    settings.endGroup();
}

void LogReplayLinkConfiguration::copyFrom(const LinkConfiguration* source)
{
    // The base part is copied before the type is checked, so a source of another type still
    // changes it and only the filename stays as it was.
    LinkConfiguration::copyFrom(source);
    const auto* replaySource = qobject_cast<const LogReplayLinkConfiguration*>(source);
    if (!replaySource) {
        qWarning() << "Internal error";
        return;
    }
    setLogFilename(replaySource->_logFilename);
}
