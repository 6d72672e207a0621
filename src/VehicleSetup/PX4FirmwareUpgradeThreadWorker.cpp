/*
 * Finds a board by polling the serial ports, opens its bootloader and erases, programs and
 * verifies it, all on the flashing thread. _init() has to run first, as it makes the timer that
 * paces the polling. The slots run one at a time from the thread's event loop, so a cancel made
 * during a flash is handled only after _flash() has returned. _bootloader is set from
 * _openBootloader() until _releaseBootloader(), and a null pointer means that no board is held.
 * Numbered requests are announced before any work, which lets the controller assign the reports
 * that follow.
 */
#include "PX4FirmwareUpgradeThreadWorker.h"

#include "Bootloader.h"
#include "PX4FirmwareUpgradeThreadController.h"
#include "TavLoggingCategory.h"

#include <QThread>
#include <QTimer>

// Has no parent because QObject::moveToThread() refuses an object with one. The controller is kept
// only to fetch the image.
PX4FirmwareUpgradeThreadWorker::PX4FirmwareUpgradeThreadWorker(PX4FirmwareUpgradeThreadController* controller)
    : QObject(nullptr)
    , _controller(controller)
{
}

void PX4FirmwareUpgradeThreadWorker::_init()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Made here so that the timer belongs to the flashing thread.
    _timerRetry = new QTimer(this);
    // Each poll starts the timer for the next one, so the interval runs from the end of a scan and
    // slow scans do not pile up.
    _timerRetry->setSingleShot(true);
    _timerRetry->setInterval(_retryIntervalMs);
    connect(_timerRetry, &QTimer::timeout, this, &PX4FirmwareUpgradeThreadWorker::_findBoardOnce);
}

void PX4FirmwareUpgradeThreadWorker::_startFindBoardLoop(quint64 request)
{
    emit requestTaken(request);
    // A board left open by the search before no longer counts for anyone:
    // it boots instead of waiting in its bootloader until it is unplugged.
    _releaseBootloader();
    _foundBoard = false;
    _findBoardFirstAttempt = true;
    // The first attempt restarts the timer on every path, which replaces a poll still pending from
    // the search before instead of adding a second chain.
    _findBoardOnce();
}

// Example with a board plugged in at the start: the first call reports it with firstAttempt true,
// later calls stay silent, unplugging gives boardGone, and plugging in again reports it with
// firstAttempt false and opens it. With no board at the start, noBoardFound is sent once and the
// polling goes on silently.
void PX4FirmwareUpgradeThreadWorker::_findBoardOnce()
{
    qCDebug(FirmwareUpgradeVerboseLog) << "_findBoardOnce";
    TavSerialPortInfo portInfo;
    TavSerialPortInfo::BoardType_t boardType = TavSerialPortInfo::BoardType_t::Unknown;
    QString boardName;

    if (!_findBoardFromPorts(portInfo, boardType, boardName)) {
        if (_foundBoard) {
            // Cleared so that the same board counts as newly found when it comes back.
            _foundBoard = false;
            qCDebug(FirmwareUpgradeLog) << "Board gone";
            emit boardGone();
        } else if (_findBoardFirstAttempt) {
            emit noBoardFound();
        }
        _findBoardFirstAttempt = false;
        _timerRetry->start();
        return;
    }

    if (_foundBoard) {
        // Keeps watching until the board goes.
        _findBoardFirstAttempt = false;
        _timerRetry->start();
        return;
    }

    _foundBoard = true;
    // Kept for _openBootloader(), which takes the port name from here.
    _foundBoardPortInfo = portInfo;
    emit foundBoard(_findBoardFirstAttempt, portInfo, static_cast<int>(boardType), boardName);
    if (_findBoardFirstAttempt) {
        // A board plugged in before the search runs its firmware, not its
        // bootloader: the user unplugs it and plugs it in again.
        _findBoardFirstAttempt = false;
        _timerRetry->start();
        return;
    }
    // The timer is not started on this path: polling ends once a board is being opened, and only a
    // new search resumes it.
    _openBootloader(boardType);
}

// Takes the first port that fits, in the order the system lists them. The output arguments are
// written only when it returns true.
bool PX4FirmwareUpgradeThreadWorker::_findBoardFromPorts(TavSerialPortInfo& portInfo,
                                                         TavSerialPortInfo::BoardType_t& boardType,
                                                         QString& boardName)
{
    for (const TavSerialPortInfo& info : TavSerialPortInfo::availablePorts()) {
        TavSerialPortInfo::BoardType_t type = TavSerialPortInfo::BoardType_t::Unknown;
        QString name;
        const bool known = info.getBoardInfo(type, name);
        qCDebug(FirmwareUpgradeVerboseLog) << "Serial Port --------------";
        qCDebug(FirmwareUpgradeVerboseLog) << "\tboard type" << static_cast<int>(type);
        qCDebug(FirmwareUpgradeVerboseLog) << "\tboard name" << name;
        qCDebug(FirmwareUpgradeVerboseLog) << "\tmanufacturer:" << info.manufacturer();
        qCDebug(FirmwareUpgradeVerboseLog) << "\tport name:" << info.portName();
        qCDebug(FirmwareUpgradeVerboseLog) << "\tdescription:" << info.description();
        qCDebug(FirmwareUpgradeVerboseLog) << "\tsystem location:" << info.systemLocation();
        qCDebug(FirmwareUpgradeVerboseLog) << "\tvendor ID:" << info.vendorIdentifier();
        qCDebug(FirmwareUpgradeVerboseLog) << "\tproduct ID:" << info.productIdentifier();
        const bool flashable = type == TavSerialPortInfo::BoardType_t::Pixhawk ||
                               type == TavSerialPortInfo::BoardType_t::SiKRadio ||
                               type == TavSerialPortInfo::BoardType_t::PX4Flow;
        // Both tests are needed: a board can be recognised and still be of a type that this worker
        // does not flash.
        if (known && flashable) {
            portInfo = info;
            boardType = type;
            boardName = name;
            return true;
        }
    }
    return false;
}

void PX4FirmwareUpgradeThreadWorker::_openBootloader(TavSerialPortInfo::BoardType_t boardType)
{
    // Only a search opens a board, and a new search releases the one before.
    Q_ASSERT(!_bootloader);
    // Owned by the worker, so a board still held when the worker is destroyed has its Bootloader
    // deleted with it.
    _bootloader = new Bootloader(boardType == TavSerialPortInfo::BoardType_t::SiKRadio, this);
    connect(_bootloader, &Bootloader::updateProgress, this, &PX4FirmwareUpgradeThreadWorker::_updateProgress);

    quint32 bootloaderVersion = 0;
    quint32 boardId = 0;
    quint32 flashSize = 0;
    // The board is questioned only if the port opened, so errorString() below belongs to whichever
    // of the two calls failed.
    if (_bootloader->open(_foundBoardPortInfo.portName()) &&
        _bootloader->getBoardInfo(bootloaderVersion, boardId, flashSize)) {
        emit foundBoardInfo(static_cast<int>(bootloaderVersion), static_cast<int>(boardId), static_cast<int>(flashSize));
    } else {
        // Stays open until the user's side cancels.
        emit error(_bootloader->errorString());
    }
}

// Unlike a release, this keeps _bootloader set, and it announces no request, so later reports
// still count for the request taken before.
void PX4FirmwareUpgradeThreadWorker::_reboot()
{
    if (_bootloader) {
        _bootloader->reboot();
    }
}

// Leaves the retry timer alone: a search that is still polling goes on, and only a board already
// open is given up.
void PX4FirmwareUpgradeThreadWorker::_cancel(quint64 request)
{
    emit requestTaken(request);
    qCDebug(FirmwareUpgradeLog) << "_cancel";
    _releaseBootloader();
}

// The order matters: the reboot is asked for while the port is still open, and only then is the
// port closed. Clearing the pointer at once, ahead of the deferred deletion, makes a second call
// do nothing and lets the next search open a board.
void PX4FirmwareUpgradeThreadWorker::_releaseBootloader()
{
    if (!_bootloader) {
        return;
    }
    _bootloader->reboot();
    _bootloader->close();
    _bootloader->deleteLater();
    _bootloader = nullptr;
}

// Blocks the thread until the flash has ended. Every path sends either one error or flashComplete,
// so the controller learns the outcome.
void PX4FirmwareUpgradeThreadWorker::_flash(quint64 request)
{
    emit requestTaken(request);
    qCDebug(FirmwareUpgradeLog) << "PX4FirmwareUpgradeThreadWorker::_flash";
    if (!_bootloader) {
        // A cancel was queued ahead of this request.
        emit error(tr("No board is open in its bootloader to flash"));
        return;
    }
    // A failure here leaves the board open until a cancel or a new search releases it. From the
    // erase on, a failure releases it at once.
    if (!_bootloader->startFlashSequence()) {
        emit error(_bootloader->errorString());
        return;
    }
    // Sends no error here, because _erase() has already reported its own.
    if (!_erase()) {
        _releaseBootloader();
        return;
    }

    // Fetched once, so that verify() compares the board with the very image that program() was
    // given.
    const FirmwareImage* image = _controller->image();
    emit status(tr("Programming new version..."));
    if (!_bootloader->program(image)) {
        qCDebug(FirmwareUpgradeLog) << "Program failed:" << _bootloader->errorString();
        // The text has to be read before the release, which sets _bootloader to null.
        emit error(_bootloader->errorString());
        _releaseBootloader();
        return;
    }
    qCDebug(FirmwareUpgradeLog) << "Program complete";
    emit status(tr("Program complete"));

    emit status(tr("Verifying program..."));
    if (!_bootloader->verify(image)) {
        qCDebug(FirmwareUpgradeLog) << "Verify failed:" << _bootloader->errorString();
        emit error(_bootloader->errorString());
        _releaseBootloader();
        return;
    }
    qCDebug(FirmwareUpgradeLog) << "Verify complete";
    emit status(tr("Verify complete"));

    emit status(tr("Rebooting board"));
    // Released before the completion is reported, so the port is already closed when the page
    // reacts, for example with a new search.
    _releaseBootloader();
    emit flashComplete();
}

// Uses _bootloader without a check, so the caller has to make sure that a board is open. After a
// failure eraseComplete is not sent: the error takes its place.
bool PX4FirmwareUpgradeThreadWorker::_erase()
{
    qCDebug(FirmwareUpgradeLog) << "PX4FirmwareUpgradeThreadWorker::_erase";
    emit eraseStarted();
    emit status(tr("Erasing previous program..."));
    if (!_bootloader->erase()) {
        const QString errorString = tr("Erase failed: %1").arg(_bootloader->errorString());
        qCDebug(FirmwareUpgradeLog) << "Erase failed:" << errorString;
        emit error(errorString);
        return false;
    }
    qCDebug(FirmwareUpgradeLog) << "Erase complete";
    emit status(tr("Erase complete"));
    emit eraseComplete();
    return true;
}

// Called directly on the flashing thread, while the signal it emits is queued to the controller,
// so flashing does not wait for the page to redraw.
void PX4FirmwareUpgradeThreadWorker::_updateProgress(int curr, int total)
{
    emit updateProgress(curr, total);
}
