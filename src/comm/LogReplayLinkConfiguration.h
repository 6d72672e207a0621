/*
 * Adds one value, the log's file name, to the base link configuration, along with the overrides
 * that let code holding only a base pointer identify, store, copy and edit it.
 */
#pragma once

#include "LinkConfiguration.h"

#include <QString>

// The telemetry log a log-replay link plays back.
class LogReplayLinkConfiguration : public LinkConfiguration
{
    Q_OBJECT
    Q_PROPERTY(QString fileName READ logFilename WRITE setLogFilename NOTIFY fileNameChanged)

public:
    explicit LogReplayLinkConfiguration(const QString& name);
    LogReplayLinkConfiguration(const LogReplayLinkConfiguration& source);

    QString logFilename() const { return _logFilename; }
    // QML writes to fileName arrive here, and bindings on it refresh through fileNameChanged.
    void setLogFilename(const QString& logFilename);

    LinkType type() const override { return LinkType::TypeLogReplay; }
    void loadSettings(QSettings& settings, const QString& root) override;
    void saveSettings(QSettings& settings, const QString& root) const override;
    QString settingsURL() const override { return QStringLiteral("LogReplaySettings.qml"); }
    QString settingsTitle() const override { return tr("Log Replay Link Settings"); }
    // The source comes as a base pointer, so the file name is reachable only after a downcast.
    void copyFrom(const LinkConfiguration* source) override;

signals:
    void fileNameChanged();

private:
    QString _logFilename;
};
