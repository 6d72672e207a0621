#include "LogRecorder.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// The message handler is a plain function, so the lines live here.
QMutex linesMutex;
QStringList recordedLines;

} // namespace

LogRecorder::LogRecorder()
{
    QMutexLocker locker(&linesMutex);
    recordedLines.clear();
    _previous = qInstallMessageHandler(&LogRecorder::_record);
}

LogRecorder::~LogRecorder()
{
    qInstallMessageHandler(_previous);
}

QStringList LogRecorder::linesWith(const QString& text) const
{
    QMutexLocker locker(&linesMutex);
    return recordedLines.filter(text);
}

void LogRecorder::_record(QtMsgType /*type*/, const QMessageLogContext& /*context*/, const QString& message)
{
    QMutexLocker locker(&linesMutex);
    recordedLines.append(message);
}
