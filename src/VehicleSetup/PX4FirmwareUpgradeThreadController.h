#pragma once

#include "TavSerialPortInfo.h"

#include <QObject>
#include <QString>

class FirmwareImage;
class PX4FirmwareUpgradeThreadWorker;
class QThread;

// The GUI thread's side of flashing: owns the flashing thread, hands
// requests to its worker and passes the worker's reports on.
class PX4FirmwareUpgradeThreadController : public QObject
{
    Q_OBJECT

public:
    explicit PX4FirmwareUpgradeThreadController(QObject* parent);
    ~PX4FirmwareUpgradeThreadController() override;

    void startFindBoardLoop();
    void cancel();
    // The image must stay untouched until the flash has ended.
    void startFlash(const FirmwareImage* image);
    const FirmwareImage* image() const { return _image; }

signals:
    void foundBoard(bool firstAttempt, const TavSerialPortInfo& portInfo, int boardType, const QString& boardName);
    void noBoardFound();
    void boardGone();
    void foundBoardInfo(int bootloaderVersion, int boardID, int flashSize);
    void error(const QString& errorString);
    void status(const QString& status);
    void eraseStarted();
    void eraseComplete();
    void flashComplete();
    void updateProgress(int curr, int total);

    // Requests to the worker, queued to the flashing thread.
    void _initThreadWorker();
    void _startFindBoardLoopOnThread();
    void _rebootOnThread();
    void _flashOnThread();
    void _cancel();

private slots:
    void _foundBoard(bool firstAttempt, const TavSerialPortInfo& portInfo, int boardType, const QString& boardName);
    void _noBoardFound();
    void _boardGone();
    void _foundBoardInfo(int bootloaderVersion, int boardID, int flashSize);
    void _error(const QString& errorString);
    void _status(const QString& status);
    void _eraseStarted();
    void _eraseComplete();
    void _flashComplete();

private:
    static constexpr unsigned long _stopTimeoutMs = 5000;

    PX4FirmwareUpgradeThreadWorker* const _worker;
    QThread* const _workerThread;
    const FirmwareImage* _image = nullptr;
};
