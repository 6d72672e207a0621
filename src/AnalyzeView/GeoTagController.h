#pragma once

#include "GeoTagWorker.h"

#include <QObject>
#include <QString>

// Tags a folder of images with the camera triggers of a flight log: checks
// the folders and runs the job on its worker thread. The folders cannot
// change, and no second job starts, while a job runs.
class GeoTagController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString logFile READ logFile WRITE setLogFile NOTIFY logFileChanged)
    Q_PROPERTY(QString imageDirectory READ imageDirectory WRITE setImageDirectory NOTIFY imageDirectoryChanged)
    Q_PROPERTY(QString saveDirectory READ saveDirectory WRITE setSaveDirectory NOTIFY saveDirectoryChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool inProgress READ inProgress NOTIFY inProgressChanged)

public:
    explicit GeoTagController(QObject* parent = nullptr);
    ~GeoTagController() override;

    QString logFile() const { return _worker.logFile(); }
    QString imageDirectory() const { return _worker.imageDirectory(); }
    QString saveDirectory() const { return _worker.saveDirectory(); }
    QString errorMessage() const { return _errorMessage; }
    double progress() const { return _progress; }
    // From the start until the job's last progress and error have been
    // delivered here, not the worker thread's own state, which can end
    // before those arrive.
    bool inProgress() const { return _inProgress; }

    // Each takes a file URL, as the file dialogs give it.
    void setLogFile(const QString& url);
    void setImageDirectory(const QString& url);
    void setSaveDirectory(const QString& url);

    Q_INVOKABLE void startTagging();
    Q_INVOKABLE void cancelTagging();

signals:
    void logFileChanged(const QString& logFile);
    void imageDirectoryChanged(const QString& imageDirectory);
    void saveDirectoryChanged(const QString& saveDirectory);
    void errorMessageChanged(const QString& errorMessage);
    void progressChanged(double progress);
    void inProgressChanged();

public slots:
    void _workerProgressChanged(double progress);
    void _workerError(const QString& errorMsg);
    void _setErrorMessage(const QString& error);

private:
    // False, and the call ignored, while a job reads the folders.
    bool _idle() const;
    // Replaces an earlier run's tagged folder with an empty one.
    bool _prepareTaggedDirectory();
    void _workerFinished();
    void _setInProgress(bool inProgress);

    GeoTagWorker _worker;
    QString _errorMessage;
    double _progress = 0;
    bool _inProgress = false;
};
