/*
 * Collects Qt log messages in a static list by replacing Qt's message handler from construction to
 * destruction, so captures must not overlap: a new one empties the list.
 */
#include "LogCapture.h"

QList<LogCapture::Line> LogCapture::_lines;

LogCapture::LogCapture()
{
    _lines.clear();
    _previous = qInstallMessageHandler(&LogCapture::_record);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(_previous);
}

QStringList LogCapture::lines(QtMsgType type, const QString& text, const QString& category) const
{
    QStringList found;
    for (const Line& line : qAsConst(_lines)) {
        if (line.type == type && line.message.contains(text) && (category.isEmpty() || line.category == category)) {
            found.append(line.message);
        }
    }
    return found;
}

QStringList LogCapture::warnings() const
{
    return lines(QtWarningMsg, QString());
}

// The loaders log on the GUI thread only, which is the thread the tests run on.
void LogCapture::_record(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Kept here and not forwarded to the previous handler, so captured messages do not reach the
    // usual output.
    _lines.append({type, QString::fromLatin1(context.category), message});
}
