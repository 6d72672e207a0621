/*
 * Passes the user's choice of folders to the tagging thread and brings its results back. The
 * setters turn URLs into paths and store them in the worker, which holds the only copy.
 * startTagging() checks the folders and prepares the output folder before the thread starts; the
 * worker's signals then update progress, message and the in-progress flag. That flag, not the
 * thread's own state, decides through _idle() whether a call is accepted.
 */
#include "GeoTagController.h"

#include "TavLoggingCategory.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

QString localPath(const QString& url)
{
    return QUrl(url).toLocalFile();
}

} // namespace

GeoTagController::GeoTagController(QObject* parent)
    : QObject(parent)
{
    // These signals are emitted on the worker thread, so Qt queues them to this object's thread in
    // order: finished arrives after the last progress and error.
    connect(&_worker, &GeoTagWorker::progressChanged, this, &GeoTagController::_workerProgressChanged);
    connect(&_worker, &GeoTagWorker::error, this, &GeoTagController::_workerError);
    connect(&_worker, &QThread::finished, this, &GeoTagController::_workerFinished);
}

GeoTagController::~GeoTagController()
{
    // The job must not outlive the fields it reads.
    _worker.cancel();
    _worker.wait();
}

void GeoTagController::setLogFile(const QString& url)
{
    const QString path = localPath(url);
    if (path.isEmpty() || !_idle()) return;
    _worker.setLogFile(path);
    emit logFileChanged(path);
}

void GeoTagController::setImageDirectory(const QString& url)
{
    const QString path = localPath(url);
    if (!_idle()) return;
    // An empty path keeps the folder chosen before and only clears the message.
    if (!path.isEmpty()) {
        _worker.setImageDirectory(path);
        emit imageDirectoryChanged(path);
        if (_worker.saveDirectory().isEmpty() && QFileInfo::exists(_worker.taggedDirectory())) {
            _setErrorMessage(tr("Images have alreay been tagged. Existing images will be removed."));
            return;
        }
    }
    _setErrorMessage(QString());
}

void GeoTagController::setSaveDirectory(const QString& url)
{
    const QString path = localPath(url);
    if (!_idle()) return;
    if (!path.isEmpty()) {
        _worker.setSaveDirectory(path);
        emit saveDirectoryChanged(path);
        if (!GeoTagWorker::imageFiles(path).isEmpty()) {
            _setErrorMessage(tr("The save folder already contains images."));
            return;
        }
    }
    _setErrorMessage(QString());
}

void GeoTagController::startTagging()
{
    if (!_idle()) return;
    _setErrorMessage(QString());
    // An unset folder fails here too. Let through, it would make the tagged path "/TAGGED", and
    // mkpath() would create an image folder that does not exist.
    if (!QFileInfo(_worker.imageDirectory()).isDir()) {
        _setErrorMessage(tr("Cannot find the image directory."));
        return;
    }
    if (_worker.saveDirectory().isEmpty()) {
        if (!_prepareTaggedDirectory()) {
            _setErrorMessage(tr("Couldn't replace the previously tagged images"));
            return;
        }
    } else if (!QFileInfo(_worker.saveDirectory()).isDir()) {
        _setErrorMessage(tr("Cannot find the save directory."));
        return;
    } else if (QFileInfo(_worker.saveDirectory()).canonicalFilePath() ==
               QFileInfo(_worker.imageDirectory()).canonicalFilePath()) {
        // The copies would be written over the originals, and a failed
        // write would leave an original cut short.
        _setErrorMessage(tr("The save folder must not be the image folder."));
        return;
    }
    // The finished signal is queued, so even a job that ends at once cannot clear the flag before
    // the next line sets it.
    _worker.startJob();
    _setInProgress(true);
}

void GeoTagController::cancelTagging()
{
    // Only raises the flag; inProgress stays true until the job has noticed it and the thread has
    // ended.
    _worker.cancel();
}

void GeoTagController::_workerProgressChanged(double progress)
{
    _progress = progress;
    emit progressChanged(progress);
}

void GeoTagController::_workerError(const QString& errorMsg)
{
    _setErrorMessage(errorMsg);
}

void GeoTagController::_setErrorMessage(const QString& error)
{
    _errorMessage = error;
    emit errorMessageChanged(error);
}

void GeoTagController::_workerFinished()
{
    // The thread announces its end just before it stops running; a job
    // started right after this must not find it still busy.
    _worker.wait();
    _setInProgress(false);
}

void GeoTagController::_setInProgress(bool inProgress)
{
    _inProgress = inProgress;
    emit inProgressChanged();
}

bool GeoTagController::_idle() const
{
    if (!_inProgress) return true;
    qCDebug(GeotaggingLog) << "Ignored while tagging runs";
    return false;
}

bool GeoTagController::_prepareTaggedDirectory()
{
    const QString path = _worker.taggedDirectory();
    // exists() follows a link and is false for a dangling one, so the link test has to come before
    // it.
    const QFileInfo tagged(path);
    // A link is never followed into: removing "its" content would delete
    // files that live elsewhere.
    if (tagged.isSymLink()) {
        qCWarning(GeotaggingLog) << path << "is a symbolic link; left as it is";
        return false;
    }
    if (tagged.exists()) {
        if (!tagged.isDir()) {
            qCWarning(GeotaggingLog) << path << "is no folder; left as it is";
            return false;
        }
        // removeRecursively() takes the folder itself away as well, hence the mkpath() at the end.
        if (!QDir(path).removeRecursively()) {
            qCWarning(GeotaggingLog) << "Removing" << path << "failed";
            return false;
        }
    }
    return QDir().mkpath(path);
}
