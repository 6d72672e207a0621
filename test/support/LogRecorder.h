#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects every log line while it lives, so a test can prove what did or
// did not reach the log.
class LogRecorder
{
public:
    LogRecorder();
    ~LogRecorder();

    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // The lines that contain the text.
    QStringList linesWith(const QString& text) const;

private:
    static void _record(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QtMessageHandler _previous = nullptr;
};
