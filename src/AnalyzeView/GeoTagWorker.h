#pragma once

#include "TriggerRecord.h"

#include <QFileInfoList>
#include <QList>
#include <QString>
#include <QThread>

#include <atomic>

// The tagging job: reads the camera triggers of a flight log, pairs them
// with the images of a folder and writes tagged copies. Its run() executes
// on its own thread; the folders are set on the GUI thread while it is not
// running, and only the cancel flag is shared with a running job.
class GeoTagWorker : public QThread
{
    Q_OBJECT

public:
    explicit GeoTagWorker(QObject* parent = nullptr);

    QString logFile() const { return _logFile; }
    QString imageDirectory() const { return _imageDirectory; }
    QString saveDirectory() const { return _saveDirectory; }
    void setLogFile(const QString& logFile) { _logFile = logFile; }
    void setImageDirectory(const QString& imageDirectory) { _imageDirectory = imageDirectory; }
    void setSaveDirectory(const QString& saveDirectory) { _saveDirectory = saveDirectory; }

    // The copies' folder when no save folder is set.
    QString taggedDirectory() const;

    // Starts a job with a cleared cancel flag; a job already running goes on alone.
    void startJob();
    // The job stops at its next check; safe from any thread.
    void cancel() { _cancel = true; }

    // The JPEG files of a folder that tagging reads or would overwrite.
    static QFileInfoList imageFiles(const QString& directory);

signals:
    void error(const QString& errorMsg);
    void progressChanged(double progress);

protected:
    void run() override;

private:
    bool _readCaptureTimes();
    bool _readTriggers();
    void _triggerFiltering();
    bool _tagImages();
    bool _readFile(const QString& path, QByteArray& bytes, const QString& failure);
    // True, after reporting the cancel, when the job must stop.
    bool _cancelled();

    std::atomic_bool _cancel{false};
    QString _logFile;
    QString _imageDirectory;
    QString _saveDirectory;

    // The job's own state, touched only by run().
    QFileInfoList _images;
    QList<double> _captureTimes;
    QList<TriggerRecord> _triggers;
    QList<quint32> _imageIndices;
    QList<int> _triggerIndices;
};
