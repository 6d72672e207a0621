#include "AppLogModel.h"

#include "AppSettings.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavFileWriter.h"
#include "TavStreamedFile.h"
#include "TavToolbox.h"

#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QTextStream>
#include <QThreadPool>

AppLogModel::AppLogModel(QObject* parent)
    : QStringListModel(parent)
{
    // Lines from other threads are queued to the thread that owns the model.
    connect(this, &AppLogModel::emitLog, this, &AppLogModel::threadsafeLog, Qt::AutoConnection);
}

void AppLogModel::threadsafeLog(const QString& message)
{
    const int line = rowCount();
    insertRows(line, 1);
    setData(index(line), message, Qt::DisplayRole);

    _openConsoleLogFileOnce();
    if (_consoleLogFile.isOpen()) {
        _mirrorLine(message);
    }
}

// The mirror is streamed, a line at a time as the program runs, so that a
// crash loses no line that reached it: a whole-file replace could not keep
// that. A line the file did not take ends the mirror, once, with the reason.
void AppLogModel::_mirrorLine(const QString& message)
{
    const QByteArray line = (message + QLatin1Char('\n')).toLocal8Bit();
    QString reason;
    if (TavStreamedFile::write(_consoleLogFile, line.constData(), line.size(), reason)) {
        return;
    }
    // Closed first: the message below is itself logged, and must not come back here.
    _consoleLogFile.close();
    qWarning() << "Console log output stopped:" << _consoleLogFile.fileName() << reason;
    if (TavApplication* app = tavApp()) {
        app->showAppMessage(
            tr("Write console log output file failed %1 : %2").arg(_consoleLogFile.fileName(), reason));
    }
}

void AppLogModel::_openConsoleLogFileOnce()
{
    TavApplication* app = tavApp();
    if (!app || !app->logOutput() || !_consoleLogFile.fileName().isEmpty()) {
        return;
    }
    // Lines logged before the application settings exist are not written.
    if (!app->toolbox() || !app->toolbox()->settingsManager() || !app->toolbox()->settingsManager()->appSettings()) {
        return;
    }
    const QString folder = app->toolbox()->settingsManager()->appSettings()->crashSavePath();
    _consoleLogFile.setFileName(folder.isEmpty() ? QString::fromLatin1(consoleLogFileName)
                                                 : QDir(folder).filePath(QLatin1String(consoleLogFileName)));
    // Unbuffered: each line reaches the file, or fails, as it is written.
    if (!_consoleLogFile.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)) {
        app->showAppMessage(
            tr("Open console log output file failed %1 : %2").arg(_consoleLogFile.fileName(), _consoleLogFile.errorString()));
    }
}

void AppLogModel::writeMessages(const QString& destinationFile)
{
    const QString text = stringList().join('\n') + '\n';
    QPointer<AppLogModel> model(this);
    QThreadPool::globalInstance()->start([model, destinationFile, text] {
        if (!model) {
            return;
        }
        emit model->writeStarted();
        QString errorString;
        const bool success = TavFileWriter::write(
            destinationFile,
            [&text](QIODevice& file) {
                QTextStream stream(&file);
                stream << text;
            },
            errorString);
        if (!success) {
            qWarning() << "AppLogModel::writeMessages write failed:" << errorString;
        }
        if (model) {
            emit model->writeFinished(success);
        }
    });
}
