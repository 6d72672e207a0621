/*
 * Turns each Qt message into a console line and passes it on, first to the log model and then to
 * the previous handler. Messages can come from any thread, so the model is reached only through
 * its emitLog signal.
 */
#include "AppMessages.h"

#include "AppLogModel.h"

#include <QString>

#include <cstdlib>

Q_GLOBAL_STATIC(AppLogModel, theLogModel)

namespace AppMessages {

QtMessageHandler previousHandler = nullptr;

namespace {

QChar typeLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 'D';
    case QtWarningMsg:
        return 'E';
    case QtCriticalMsg:
        return '!';
    case QtFatalMsg:
        return 'X';
    case QtInfoMsg:
        return 'I';
    }
    return '?';
}

} // namespace

QString formatLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // One pass, so a "%" in the file name or the text is never substituted.
    return QStringLiteral("[%1] at %2:%3 - \"%4\"")
        .arg(QString(typeLetter(type)), QString::fromUtf8(context.file), QString::number(context.line), message);
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString line = formatLine(type, context, message);

    // A prefix test on eight characters, so "qt.quick.layouts" matches too. These messages skip
    // the model but still reach the previous handler.
    const bool isQtQuick = context.category && qstrncmp(context.category, "qt.quick", 8) == 0;
    if (!isQtQuick) {
        if (AppLogModel* model = logModel()) {
            emit model->emitLog(line);
        }
    }

    if (previousHandler) {
        previousHandler(type, context, message);
    }

    if (type == QtFatalMsg) {
        std::abort();
    }
}

AppLogModel* logModel()
{
    // Messages may still be logged during static destruction, after the model is gone.
    return theLogModel.isDestroyed() ? nullptr : theLogModel();
}

} // namespace AppMessages
