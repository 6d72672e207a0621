#pragma once

#include "TavSerialPortInfo.h"

#include <QList>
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
    // The end of a flash that a cancel or a new search released: the worker
    // cannot stop a flash, so the board was written or failed all the same,
    // and its user must learn which.
    void releasedFlashComplete();
    void releasedFlashError(const QString& errorString);

    // Requests to the worker, queued to the flashing thread. Those that
    // start or end work are numbered, so that late reports can be told apart.
    void _initThreadWorker();
    void _startFindBoardLoopOnThread(quint64 request);
    void _rebootOnThread();
    void _flashOnThread(quint64 request);
    void _cancel(quint64 request);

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
    void _updateProgress(int curr, int total);
    void _requestTaken(quint64 request);

private:
    quint64 _nextRequest() { return ++_lastRequest; }
    // A board found, missed or gone counts until a new search is asked for:
    // a cancel leaves a polling search running.
    bool _searchReportCounts(const char* report) const;
    // What the worker tells of the board it opens or flashes counts only
    // while no later request was made: a cancel or a new search released that
    // board, and a flash asked for later has its own reports.
    bool _boardReportCounts(const char* report) const;
    // The reports now arriving end a flash that a later request released.
    bool _releasedFlashReports() const;

    static constexpr unsigned long _stopTimeoutMs = 5000;

    PX4FirmwareUpgradeThreadWorker* const _worker;
    QThread* const _workerThread;
    const FirmwareImage* _image = nullptr;

    quint64 _lastRequest = 0;
    quint64 _lastSearchRequest = 0;
    // The request the worker's reports now arriving answer.
    quint64 _takenRequest = 0;
    // Flash requests the worker has not taken yet, oldest first: reports are
    // told apart by the kind of request they answer.
    QList<quint64> _flashRequests;
    bool _takenFlash = false;
};
