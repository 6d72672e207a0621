/*
 * Numbers the requests made on the GUI thread, queues them to the worker and filters what comes
 * back. The worker announces each numbered request with requestTaken before its other reports, and
 * queued signals between two threads keep their order, so _takenRequest tells which request a
 * report answers. Each report is then weighed against _lastRequest or _lastSearchRequest and
 * passed on or dropped. The end of a flash that was overtaken by a later request goes out through
 * signals of its own. The counters are used only on the controller's thread and need no lock.
 */
#include "PX4FirmwareUpgradeThreadController.h"

#include "PX4FirmwareUpgradeThreadWorker.h"
#include "TavLoggingCategory.h"

#include <QThread>

// The worker is handed this object while it is still being built, which works because its
// constructor only stores the pointer.
PX4FirmwareUpgradeThreadController::PX4FirmwareUpgradeThreadController(QObject* parent)
    : QObject(parent)
    , _worker(new PX4FirmwareUpgradeThreadWorker(this))
    , _workerThread(new QThread(this))
{
    // Board reports carry the port across the thread boundary.
    qRegisterMetaType<TavSerialPortInfo>("TavSerialPortInfo");

    _workerThread->setObjectName(QStringLiteral("PX4FirmwareUpgrade"));
    // Connections of the default type choose between a direct and a queued call when the signal is
    // emitted. From here on the worker lives on the other thread, so signals in both directions
    // are queued.
    _worker->moveToThread(_workerThread);
    // The worker has no parent; it goes with the thread, on that thread.
    connect(_workerThread, &QThread::finished, _worker, &QObject::deleteLater);

    using Worker = PX4FirmwareUpgradeThreadWorker;
    using Controller = PX4FirmwareUpgradeThreadController;
    // Queued like every report, so it arrives in its place among them.
    connect(_worker, &Worker::requestTaken, this, &Controller::_requestTaken);
    connect(_worker, &Worker::updateProgress, this, &Controller::_updateProgress);
    connect(_worker, &Worker::foundBoard, this, &Controller::_foundBoard);
    connect(_worker, &Worker::noBoardFound, this, &Controller::_noBoardFound);
    connect(_worker, &Worker::boardGone, this, &Controller::_boardGone);
    connect(_worker, &Worker::foundBoardInfo, this, &Controller::_foundBoardInfo);
    connect(_worker, &Worker::error, this, &Controller::_error);
    connect(_worker, &Worker::status, this, &Controller::_status);
    connect(_worker, &Worker::eraseStarted, this, &Controller::_eraseStarted);
    connect(_worker, &Worker::eraseComplete, this, &Controller::_eraseComplete);
    connect(_worker, &Worker::flashComplete, this, &Controller::_flashComplete);

    connect(this, &Controller::_initThreadWorker, _worker, &Worker::_init);
    connect(this, &Controller::_startFindBoardLoopOnThread, _worker, &Worker::_startFindBoardLoop);
    connect(this, &Controller::_flashOnThread, _worker, &Worker::_flash);
    connect(this, &Controller::_rebootOnThread, _worker, &Worker::_reboot);
    connect(this, &Controller::_cancel, _worker, &Worker::_cancel);

    _workerThread->start();
    // The first event for the worker, so its retry timer exists before a search can ask for it.
    // Events posted before the thread's event loop runs are kept until it does.
    emit _initThreadWorker();
}

// Closing the page or the program must not hang on a board: the stop request
// ends the bootloader's waits within one poll, so the bounded wait is ample.
PX4FirmwareUpgradeThreadController::~PX4FirmwareUpgradeThreadController()
{
    // Has to accompany quit(), which only ends the event loop and so takes effect after the slot
    // now running returns. During a flash that slot is busy until the bootloader sees the
    // interruption.
    _workerThread->requestInterruption();
    _workerThread->quit();
    if (_workerThread->wait(_stopTimeoutMs)) {
        // Deleting the thread here also removes it from this object's children, so it is not
        // deleted a second time.
        delete _workerThread;
        return;
    }
    // Deleting a running thread aborts the program: it goes when it ends.
    qCCritical(FirmwareUpgradeLog) << "Flashing thread did not stop within" << _stopTimeoutMs << "ms; left to end";
    // As a child, the thread would be deleted by the QObject destructor right after this body,
    // while still running.
    _workerThread->setParent(nullptr);
    connect(_workerThread, &QThread::finished, _workerThread, &QObject::deleteLater);
}

void PX4FirmwareUpgradeThreadController::startFindBoardLoop()
{
    qCDebug(FirmwareUpgradeLog) << "PX4FirmwareUpgradeThreadController::findBoard";
    // Also moves the mark for search reports, so anything still arriving from the search before is
    // dropped.
    _lastSearchRequest = _nextRequest();
    emit _startFindBoardLoopOnThread(_lastSearchRequest);
}

void PX4FirmwareUpgradeThreadController::cancel()
{
    qCDebug(FirmwareUpgradeLog) << "PX4FirmwareUpgradeThreadController::cancel";
    // Takes a new number but leaves _lastSearchRequest alone. After search 1 and cancel 2, board
    // details of request 1 are dropped, while a board found by polling still counts.
    emit _cancel(_nextRequest());
}

void PX4FirmwareUpgradeThreadController::startFlash(const FirmwareImage* image)
{
    // Stored before the request is queued, because the worker fetches the image through image()
    // when it runs the flash.
    _image = image;
    const quint64 request = _nextRequest();
    _flashRequests.append(request);
    emit _flashOnThread(request);
}

// Example: search 1 finds a replugged board and starts opening it, and cancel 2 is made before
// this report arrives. The report passes the search test, as 1 >= 1, but fails the board test, as
// 1 is not 2. Search 3 is started, and later reports of request 1 are dropped. On a first attempt
// the worker opens nothing and keeps polling, so no restart is needed.
void PX4FirmwareUpgradeThreadController::_foundBoard(bool firstAttempt, const TavSerialPortInfo& portInfo,
                                                     int boardType, const QString& boardName)
{
    if (!_searchReportCounts("foundBoard")) {
        return;
    }
    // The worker stopped searching to open this board before it took the
    // cancel made since, which releases the board. That cancel was made while
    // the search seemed to poll, and such a search goes on.
    if (!firstAttempt && !_boardReportCounts("foundBoard")) {
        qCDebug(FirmwareUpgradeLog) << "The board was released while opening; searching again";
        startFindBoardLoop();
        return;
    }
    emit foundBoard(firstAttempt, portInfo, boardType, boardName);
}

void PX4FirmwareUpgradeThreadController::_noBoardFound()
{
    if (_searchReportCounts("noBoardFound")) {
        emit noBoardFound();
    }
}

void PX4FirmwareUpgradeThreadController::_boardGone()
{
    if (_searchReportCounts("boardGone")) {
        emit boardGone();
    }
}

void PX4FirmwareUpgradeThreadController::_foundBoardInfo(int bootloaderVersion, int boardID, int flashSize)
{
    if (_boardReportCounts("foundBoardInfo")) {
        emit foundBoardInfo(bootloaderVersion, boardID, flashSize);
    }
}

void PX4FirmwareUpgradeThreadController::_error(const QString& errorString)
{
    // Tested first so that a released flash is not logged as a dropped report. Both tests cannot
    // hold at once: one needs the taken request to differ from the last, the other needs them
    // equal.
    if (_releasedFlashReports()) {
        emit releasedFlashError(errorString);
    } else if (_boardReportCounts("error")) {
        emit error(errorString);
    }
}

void PX4FirmwareUpgradeThreadController::_status(const QString& status)
{
    if (_boardReportCounts("status")) {
        // The parameter hides the signal of the same name, hence the this->.
        emit this->status(status);
    }
}

void PX4FirmwareUpgradeThreadController::_eraseStarted()
{
    if (_boardReportCounts("eraseStarted")) {
        emit eraseStarted();
    }
}

void PX4FirmwareUpgradeThreadController::_eraseComplete()
{
    if (_boardReportCounts("eraseComplete")) {
        emit eraseComplete();
    }
}

void PX4FirmwareUpgradeThreadController::_flashComplete()
{
    // Example: flash 2 is running when cancel 3 is made. The worker ends the flash with 2 still
    // the taken request, so the page gets releasedFlashComplete() instead of flashComplete().
    if (_releasedFlashReports()) {
        emit releasedFlashComplete();
    } else if (_boardReportCounts("flashComplete")) {
        emit flashComplete();
    }
}

void PX4FirmwareUpgradeThreadController::_updateProgress(int curr, int total)
{
    if (_boardReportCounts("updateProgress")) {
        emit updateProgress(curr, total);
    }
}

// Removes flash numbers up to the one taken. Numbers only grow, so just the last one removed can
// equal it: with 2 and 5 waiting, request 5 removes both and sets _takenFlash, while request 3
// removes 2 and leaves it false.
void PX4FirmwareUpgradeThreadController::_requestTaken(quint64 request)
{
    _takenRequest = request;
    _takenFlash = false;
    while (!_flashRequests.isEmpty() && _flashRequests.first() <= request) {
        _takenFlash = _flashRequests.takeFirst() == request;
    }
}

bool PX4FirmwareUpgradeThreadController::_searchReportCounts(const char* report) const
{
    // Not an equality test, since cancels and flashes after the search carry higher numbers and
    // leave its reports valid. With search 1 and cancel 2 taken, 2 >= 1 counts; once search 3 is
    // asked for, it no longer does.
    if (_takenRequest >= _lastSearchRequest) {
        return true;
    }
    qCDebug(FirmwareUpgradeLog) << "Dropped" << report << "of request" << _takenRequest << "- search"
                                << _lastSearchRequest << "replaced its search";
    return false;
}

bool PX4FirmwareUpgradeThreadController::_boardReportCounts(const char* report) const
{
    if (_takenRequest == _lastRequest) {
        return true;
    }
    qCDebug(FirmwareUpgradeLog) << "Dropped" << report << "of request" << _takenRequest << "- request"
                                << _lastRequest << "came after it";
    return false;
}

bool PX4FirmwareUpgradeThreadController::_releasedFlashReports() const
{
    return _takenFlash && _takenRequest != _lastRequest;
}
