#pragma once

#include "TavSerialPortInfo.h"

#include <QObject>
#include <QString>

class Bootloader;
class PX4FirmwareUpgradeThreadController;
class QTimer;

// Lives on the flashing thread: watches the serial ports for a flashable
// board, opens its bootloader when the board has just been plugged in, and
// on request erases, programs, verifies and reboots it. Reached only through
// queued signals.
class PX4FirmwareUpgradeThreadWorker : public QObject
{
    Q_OBJECT

public:
    explicit PX4FirmwareUpgradeThreadWorker(PX4FirmwareUpgradeThreadController* controller);

signals:
    void updateProgress(int curr, int total);
    void foundBoard(bool firstAttempt, const TavSerialPortInfo& portInfo, int type, const QString& boardName);
    void noBoardFound();
    void boardGone();
    void foundBoardInfo(int bootloaderVersion, int boardID, int flashSize);
    void error(const QString& errorString);
    void status(const QString& statusText);
    void eraseStarted();
    void eraseComplete();
    void flashComplete();
    // Raised as each numbered request is taken: every report raised after it,
    // up to the next, answers that request.
    void requestTaken(quint64 request);

public slots:
    void _init();
    void _startFindBoardLoop(quint64 request);
    void _reboot();
    void _flash(quint64 request);
    void _findBoardOnce();
    void _updateProgress(int curr, int total);
    void _cancel(quint64 request);

private:
    bool _findBoardFromPorts(TavSerialPortInfo& portInfo, TavSerialPortInfo::BoardType_t& boardType,
                             QString& boardName);
    void _openBootloader(TavSerialPortInfo::BoardType_t boardType);
    bool _erase();
    // Tells the board to boot, so that it never stays in its bootloader, and
    // lets go of the port.
    void _releaseBootloader();

    static constexpr int _retryIntervalMs = 500;

    PX4FirmwareUpgradeThreadController* const _controller;
    Bootloader* _bootloader = nullptr;
    QTimer* _timerRetry = nullptr;
    bool _foundBoard = false;
    bool _findBoardFirstAttempt = true;
    TavSerialPortInfo _foundBoardPortInfo;
};
