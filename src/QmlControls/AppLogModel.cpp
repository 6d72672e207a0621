#include "AppLogModel.h"

#include "AppSettings.h"
#include "SettingsManager.h"
#include "TavApplication.h"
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
        QTextStream stream(&_consoleLogFile);
        stream << message << '\n';
        stream.flush();
        _consoleLogFile.flush();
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
    if (!_consoleLogFile.open(QIODevice::WriteOnly | QIODevice::Text)) {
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
        QFile file(destinationFile);
        bool success = false;
        if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            QTextStream stream(&file);
            stream << text;
            stream.flush();
            success = stream.status() == QTextStream::Ok;
        }
        // A failed write (a full disk) is as much a failure as a failed open.
        if (!success) {
            qWarning() << "AppLogModel::writeMessages write failed:" << file.errorString();
        }
        if (model) {
            emit model->writeFinished(success);
        }
    });
}
