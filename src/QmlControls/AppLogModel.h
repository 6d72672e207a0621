#pragma once

#include <QFile>
#include <QString>
#include <QStringListModel>

// The console log: one row per formatted message, fed from any thread and
// optionally mirrored to "TavConsole.log".
class AppLogModel : public QStringListModel
{
    Q_OBJECT

public:
    explicit AppLogModel(QObject* parent = nullptr);

    static constexpr const char* consoleLogFileName = "TavConsole.log";

    // Writes every line to the file on the process-wide thread pool.
    Q_INVOKABLE void writeMessages(const QString& destinationFile);

signals:
    void emitLog(const QString& message);
    void writeStarted();
    void writeFinished(bool success);

public slots:
    void threadsafeLog(const QString& message);

private:
    void _openConsoleLogFileOnce();
    void _mirrorLine(const QString& message);

    QFile _consoleLogFile;
};
