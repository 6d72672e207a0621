#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class LogTransfer;
class MAVLinkProtocol;
class MultiVehicleManager;
class TavLogEntry;
class TavLogModel;
class UASInterface;
class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(LogDownloadLog)

// Lists the logs kept on the active vehicle's storage and copies the chosen
// ones into a folder, one 46080-byte chunk at a time, asking again for the
// blocks that went missing. Follows the active vehicle for its whole life.
class LogDownloadController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TavLogModel* model READ model NOTIFY modelChanged)
    Q_PROPERTY(bool requestingList READ requestingList NOTIFY requestingListChanged)
    Q_PROPERTY(bool downloadingLogs READ downloadingLogs NOTIFY downloadingLogsChanged)

public:
    // The waits for the vehicle's answers; tests shorten them.
    struct Timing {
        int listTimeoutMsecs = 5000;
        int retryTimeoutMsecs = 500;
    };

    explicit LogDownloadController(QObject* parent = nullptr);
    ~LogDownloadController() override;

    TavLogModel* model() const { return _model; }
    bool requestingList() const { return _requestingList; }
    bool downloadingLogs() const { return _downloadingLogs; }
    void setTiming(const Timing& timing) { _timing = timing; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void download(const QString& path = QString());
    Q_INVOKABLE void eraseAll();
    Q_INVOKABLE void cancel();

signals:
    void modelChanged();
    void requestingListChanged();
    void downloadingLogsChanged();
    void selectionChanged();

public slots:
    void _setActiveVehicle(Vehicle* vehicle);
    void _logEntry(UASInterface* uas, uint32_t time_utc, uint32_t size, uint16_t id, uint16_t num_logs,
                   uint16_t last_log_num);
    void _logData(UASInterface* uas, uint32_t ofs, uint16_t id, uint8_t count, const uint8_t* data);
    void _processDownload();

private:
    void _setRequestingList(bool requesting);
    void _setDownloadingLogs(bool downloading);
    void _updateLossSuspension();
    void _stopListing();
    void _requestLogList(uint16_t start, uint16_t end);
    void _findMissingEntries();
    void _startNextDownload();
    bool _prepareLogDownload();
    QString _logFileName(const TavLogEntry* entry) const;
    void _requestLogData(uint16_t id, uint32_t offset, uint32_t count, int retryCount = 0);
    void _requestMissingBins();
    void _requestCurrentChunk();
    // Ends the current file: kept once all of it is on the disk, otherwise
    // removed and marked "Error".
    void _endTransfer(bool received);
    // Tells the pilot that the current file could not be written, and why.
    void _tellWriteFailed(const QString& reason);
    void _updateRateStatus();
    void _deselectAll(const QString& status);
    TavLogEntry* _entry(int index) const;

    MultiVehicleManager* _multiVehicleManager;
    MAVLinkProtocol* _mavlinkProtocol;
    QPointer<Vehicle> _vehicle;
    QPointer<UASInterface> _uas;
    TavLogModel* _model;
    QTimer _timer;
    Timing _timing;
    bool _requestingList = false;
    bool _downloadingLogs = false;
    int _retries = 0;
    uint16_t _entryIdBase = 0;
    QString _downloadPath;
    std::unique_ptr<LogTransfer> _transfer;
};
