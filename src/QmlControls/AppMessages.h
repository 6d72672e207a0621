#pragma once

#include <QtGlobal>

class AppLogModel;
class QMessageLogContext;
class QString;

// The process's message handler: formats every message as one console line,
// feeds the console-log model and chains to the handler installed before.
namespace AppMessages {

// The handler that was installed before ours; main stores it.
extern QtMessageHandler previousHandler;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// "[%1] at %2:%3 - \"%4\"" with the type letter, file, line and text.
QString formatLine(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The single model, created on first use; null once destroyed at exit.
AppLogModel* logModel();

} // namespace AppMessages
