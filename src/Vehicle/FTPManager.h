#pragma once

#include "MAVLinkLib.h"
#include "MavlinkFTP.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QTemporaryDir;
class Vehicle;

// The vehicle's MAVLink FTP client, parented to it: reads one file at a time
// from one of the vehicle's components with burst reads, fetches what the
// bursts lost, and resets the component's sessions at the end.
//
// The local file is written alone in a new private folder below the given
// directory, under a name reduced to a safe base name. A successful download
// hands it over under a new name in the given directory itself, ending in
// that name, and removes the folder: downloadComplete reports the path, and
// the caller owns the file and removes it. A failed or aborted download
// leaves nothing behind.
class FTPManager : public QObject
{
    Q_OBJECT

public:
    explicit FTPManager(Vehicle* vehicle);
    ~FTPManager() override;

    // How long a request waits for its reply; tests hold it long.
    struct Timing {
        int replyTimeoutMsecs = 1000;
    };
    // How often a burst, fill or abort request is repeated before the
    // download fails.
    static constexpr int maxRetry = 3;

    // fromURI is "mftp://" with an optional "[;comp=N]" selector and a path,
    // or a bare path such as "@PARAM/param.pck". An empty fileName takes the
    // last element of the path. With checksize the download fails unless
    // exactly the announced number of bytes arrived; without it the
    // announced size is taken as an estimate (ArduPilot's for its parameter
    // package may be short, long or 0) and the file ends at the vehicle's
    // end of file, within a fixed ceiling. True when the download started;
    // its outcome then arrives once through downloadComplete.
    bool download(uint8_t fromCompId, const QString& fromURI, const QString& toDir, const QString& fileName = QString(),
                  bool checksize = true);
    // A transfer is running: a download asked for now is refused, and the
    // running one ends with downloadComplete.
    bool busy() const { return !_stateSequence.isEmpty(); }
    // Terminates the running download's session and completes it with
    // "Aborted". Does nothing before the vehicle has opened the file.
    void abortDownload();

    void setTiming(const Timing& timing);
    // Whether a request waits for its reply; expiring the wait acts at once
    // as its time-out would. Tests of the time-out expire each wait once no
    // reply is on its way, rather than race a short time-out against a busy
    // vehicle.
    bool replyTimeoutPending() const;
    void expireReplyTimeout();

    // FILE_TRANSFER_PROTOCOL traffic of the vehicle; the vehicle hands over
    // every message it receives.
    void _mavlinkMessageReceived(const mavlink_message_t& message);

signals:
    // file: absolute path of the local file, also on failure when it has
    // already been removed. errorMsg: empty on success.
    void downloadComplete(const QString& file, const QString& errorMsg);
    // Share of the file written so far, 0 to 1.
    void commandProgress(float value);

private slots:
    void _ackOrNakTimeout();

private:
    struct StateFunctions_t {
        std::function<void()> begin;
        std::function<void(const MavlinkFTP::Request*)> reply;
        std::function<void()> timeout;
    };

    struct MissingData_t {
        uint32_t offset = 0;
        uint32_t cBytesMissing = 0;
    };

    struct DownloadState_t {
        uint8_t sessionId = 0;
        uint32_t nextOffset = 0;
        uint32_t bytesWritten = 0;
        QList<MissingData_t> missingRanges;
        QString fullPathOnVehicle;
        QDir targetDir;
        QString fileName;
        uint32_t fileSize = 0;
        QFile localFile;
        int retryCount = 0;
        bool verifySize = false;
        // Replies the download may still take; a vehicle that keeps
        // answering without finishing the file runs out of them.
        int replyBudget = 0;
        bool sessionTerminated = false;
        // The private folder that holds localFile.
        std::unique_ptr<QTemporaryDir> folder;

        void reset();
    };

    QList<StateFunctions_t> _downloadSequence();
    QList<StateFunctions_t> _abortSequence();
    void _startSequence();

    bool _parseURI(uint8_t fromCompId, const QString& uri, QString& parsedURI, uint8_t& compId);
    bool _setLocalFileName(const QString& fileName);
    // False, with the system's reason, when the file cannot be created.
    bool _openLocalFile(QString& errorString);
    QString _handOver(const QString& downloadedPath);

    void _advanceState();
    void _sendRequestExpectAck(MavlinkFTP::Request* request);
    void _sendRequest(MavlinkFTP::Request* request);
    bool _checkReply(const char* handler, const MavlinkFTP::Request* reply, MavlinkFTP::OpCode_t requestOpCode,
                     bool checkSeqNumber, bool checkSession);
    bool _writeData(const MavlinkFTP::Request* ack);
    quint64 _sizeLimit() const;
    void _emitProgress();
    void _downloadComplete(const QString& errorMsg);
    QString _nakErrorText(const MavlinkFTP::Request* nak) const;
    // "Error saving file" with the file and the system's reason.
    QString _savingFailedText(const QString& reason) const;

    void _sendOpenFileRO();
    void _openFileROAckOrNak(const MavlinkFTP::Request* ack);
    void _openFileROTimeout();

    void _burstReadFileWorker(bool firstRequest);
    void _burstReadFileAckOrNak(const MavlinkFTP::Request* ack);
    void _burstReadFileTimeout();

    void _fillMissingBlocksWorker(bool firstRequest);
    void _fillMissingBlocksAckOrNak(const MavlinkFTP::Request* ack);
    void _fillMissingBlocksTimeout();

    void _sendResetSessions();
    void _resetSessionsAckOrNak(const MavlinkFTP::Request* ack);
    void _resetSessionsTimeout();

    void _sendTerminateSession();
    void _terminateSessionAckOrNak(const MavlinkFTP::Request* ack);
    void _terminateSessionTimeout();

    void _completeWithoutError();
    void _completeAborted();

    static constexpr int _maxVehiclePathLength = MavlinkFTP::Request::maxDataSize;
    // Room for every reply of a download that loses or reorders many
    // packets, well short of one that never ends.
    static constexpr int _replyBudgetPerPacket = 4;
    static constexpr int _replyBudgetMargin = 64;
    // The largest file taken when the announced size is not checked: some
    // thirty times an ArduPilot parameter package, far below what would
    // fill a disk or keep a vehicle sending for long.
    static constexpr quint32 _unverifiedSizeCeiling = 1024 * 1024;

    Vehicle* _vehicle;
    uint8_t _targetComponentId = 1;
    QList<StateFunctions_t> _stateSequence;
    int _currentState = -1;
    uint16_t _expectedSeqNumber = 0;
    QTimer _replyTimer;
    DownloadState_t _downloadState;
};
