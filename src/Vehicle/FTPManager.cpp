/*
 * Downloads one file at a time from a vehicle component over MAVLink FTP. A download is a list of
 * states, each with a function to begin it, one for replies and one for the time-out: open the
 * file, read it in bursts, fetch the gaps, reset the sessions, finish. Incoming messages and the
 * reply timer act on the current state only, and the handlers decide whether to repeat, advance or
 * end. Both success and failure end in _downloadComplete, which makes the manager idle before it
 * reports. A non-empty state list means busy.
 */
#include "FTPManager.h"

#include "MAVLinkProtocol.h"
#include "TavApplication.h"
#include "TavFileDownload.h"
#include "TavLoggingCategory.h"
#include "TavStreamedFile.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

TAV_LOGGING_CATEGORY(FTPManagerLog, "FTPManagerLog")

namespace {

// Each download gets a folder of its own, which only we may enter.
constexpr const char* downloadFolderTemplate = "TavFtp-XXXXXX";
// The handed-over file keeps its name as a suffix: callers read its type
// from it.
constexpr const char* handedOverFileTemplate = "TavFtp-XXXXXX-";

using OpCode = MavlinkFTP::OpCode_t;

// Requests and replies carry the operation as a plain byte, so the enum is converted before it is
// stored or compared.
uint8_t opCodeValue(OpCode opCode)
{
    return static_cast<uint8_t>(opCode);
}

// Sequence numbers wrap; a reply up to half the range behind the expected
// number answers a request we have already moved past.
bool isOldSeqNumber(uint16_t expected, uint16_t actual)
{
    // The subtraction is cut back to 16 bits so that it works across the wrap: expected 1 and
    // actual 65535 gives 2, which is old. Equal numbers give 0 and a number ahead by one gives
    // 65535, and neither counts as old.
    const uint16_t behind = static_cast<uint16_t>(expected - actual);
    return behind >= 1 && behind <= 32767;
}

} // namespace

void FTPManager::DownloadState_t::reset()
{
    // Runs at the start of each download, so nothing of the previous one may survive here. A new
    // field of the state needs its line in this method.
    sessionId = 0;
    nextOffset = 0;
    bytesWritten = 0;
    missingRanges.clear();
    fullPathOnVehicle.clear();
    targetDir = QDir();
    fileName.clear();
    fileSize = 0;
    // The file is closed before its name is cleared, as QFile must not be renamed this way while
    // open.
    localFile.close();
    localFile.setFileName(QString());
    retryCount = 0;
    verifySize = false;
    replyBudget = 0;
    sessionTerminated = false;
    folder.reset();
}

FTPManager::FTPManager(Vehicle* vehicle)
    : QObject(vehicle)
    , _vehicle(vehicle)
{
    // One wait gives one time-out; each request or accepted packet that expects another reply has
    // to start the timer again.
    _replyTimer.setSingleShot(true);
    _replyTimer.setInterval(Timing().replyTimeoutMsecs);
    connect(&_replyTimer, &QTimer::timeout, this, &FTPManager::_ackOrNakTimeout);
}

// A download cut short by the vehicle going away leaves nothing behind, and
// nobody is told: those who asked go away with the vehicle.
FTPManager::~FTPManager()
{
    // The file goes before its folder, since some platforms refuse to delete a file that is still
    // open.
    if (_downloadState.localFile.isOpen()) {
        _downloadState.localFile.close();
        _downloadState.localFile.remove();
    }
    _downloadState.folder.reset();
}

bool FTPManager::download(uint8_t fromCompId, const QString& fromURI, const QString& toDir, const QString& fileName,
                          bool checksize)
{
    qCDebug(FTPManagerLog) << "download fromURI:" << fromURI << "to:" << toDir << "fromCompId:" << fromCompId;

    // False means that nothing was started and no downloadComplete will follow. True only means
    // that the open request was attempted; the outcome comes with the signal.
    if (!_stateSequence.isEmpty()) {
        qCDebug(FTPManagerLog) << "Cannot download. Already in another operation";
        return false;
    }

    // This marks the manager as busy, so each refusal below has to clear the list again. Otherwise
    // all later downloads would be turned away.
    _stateSequence = _downloadSequence();
    _downloadState.reset();
    _downloadState.targetDir.setPath(toDir);
    _downloadState.verifySize = checksize;

    if (!_parseURI(fromCompId, fromURI, _downloadState.fullPathOnVehicle, _targetComponentId)) {
        qCWarning(FTPManagerLog) << "_parseURI failed";
        _stateSequence.clear();
        return false;
    }
    // A longer path would be cut to fit the request and name another file.
    if (_downloadState.fullPathOnVehicle.toUtf8().size() > _maxVehiclePathLength) {
        qCWarning(FTPManagerLog) << "Path on vehicle longer than" << _maxVehiclePathLength << "bytes" << fromURI;
        _stateSequence.clear();
        return false;
    }
    // Without a name from the caller the part after the last slash is used: "/etc/params.json" has
    // it at index 4, so mid(5) gives "params.json". With no slash the index is -1 and mid(0) keeps
    // the whole path.
    const QString& vehiclePath = _downloadState.fullPathOnVehicle;
    if (!_setLocalFileName(fileName.isEmpty() ? vehiclePath.mid(vehiclePath.lastIndexOf(QLatin1Char('/')) + 1)
                                              : fileName)) {
        _stateSequence.clear();
        return false;
    }

    qCDebug(FTPManagerLog) << "_downloadState.fullPathOnVehicle:_downloadState.fileName"
                           << _downloadState.fullPathOnVehicle << _downloadState.fileName;

    _startSequence();
    return true;
}

void FTPManager::abortDownload()
{
    // Idle, or the vehicle has not opened the file yet: there is no session
    // to end. The announced size cannot tell, as an estimate may be 0.
    if (_stateSequence.isEmpty() || !_downloadState.localFile.isOpen()) {
        return;
    }

    // Stopped before the states are swapped, so that a wait begun for a read cannot expire in the
    // abort sequence. The rest of the download state stays: the terminate request needs the
    // session number and the final cleanup needs the file.
    _replyTimer.stop();
    _stateSequence = _abortSequence();
    // Time-outs of the terminate request are counted from zero, whatever the reads used up. A
    // second abort while the first is running passes the test above as well and begins the
    // sequence again.
    _downloadState.retryCount = 0;
    _startSequence();
}

void FTPManager::setTiming(const Timing& timing)
{
    // QTimer applies a new interval to a running wait by starting that wait over.
    _replyTimer.setInterval(timing.replyTimeoutMsecs);
}

bool FTPManager::replyTimeoutPending() const
{
    return _replyTimer.isActive();
}

void FTPManager::expireReplyTimeout()
{
    if (!_replyTimer.isActive()) {
        return;
    }
    // Stopped before the handler runs, because the handler may send a repeat and start the timer
    // for it; stopping afterwards would cancel that new wait.
    _replyTimer.stop();
    _ackOrNakTimeout();
}

QList<FTPManager::StateFunctions_t> FTPManager::_downloadSequence()
{
    // The order matters: opening yields the session and size the reads need, the bursts find the
    // gaps which the next state fills, and the sessions are reset only once the data is complete.
    // The last state has no handlers, as it ends the download while it begins.
    return {
        {[this] { _sendOpenFileRO(); }, [this](const MavlinkFTP::Request* ack) { _openFileROAckOrNak(ack); },
         [this] { _openFileROTimeout(); }},
        {[this] { _burstReadFileWorker(true); },
         [this](const MavlinkFTP::Request* ack) { _burstReadFileAckOrNak(ack); },
         [this] { _burstReadFileTimeout(); }},
        {[this] { _fillMissingBlocksWorker(true); },
         [this](const MavlinkFTP::Request* ack) { _fillMissingBlocksAckOrNak(ack); },
         [this] { _fillMissingBlocksTimeout(); }},
        {[this] { _sendResetSessions(); }, [this](const MavlinkFTP::Request* ack) { _resetSessionsAckOrNak(ack); },
         [this] { _resetSessionsTimeout(); }},
        {[this] { _completeWithoutError(); }, {}, {}},
    };
}

QList<FTPManager::StateFunctions_t> FTPManager::_abortSequence()
{
    // Replaces the download's states while its data is kept. Read replies still under way are
    // dropped, because they name another request operation than the terminate state asks for.
    return {
        {[this] { _sendTerminateSession(); },
         [this](const MavlinkFTP::Request* ack) { _terminateSessionAckOrNak(ack); },
         [this] { _terminateSessionTimeout(); }},
        {[this] { _completeAborted(); }, {}, {}},
    };
}

void FTPManager::_startSequence()
{
    _currentState = 0;
    // A copy, because beginning a state may end the download and clear the list that holds the
    // function being run.
    const auto begin = _stateSequence.first().begin;
    begin();
}

bool FTPManager::_parseURI(uint8_t fromCompId, const QString& uri, QString& parsedURI, uint8_t& compId)
{
    static const QString prefix = QStringLiteral("%1://").arg(QStringLiteral("mftp"));
    // Only the scheme's letters and colon go: the path keeps its leading slash.
    static const int schemeLength = prefix.length() - 1;
    static const QRegularExpression compIdSelector(QStringLiteral("^/??\\[\\;comp\\=(\\d+)\\]"));
    static const QRegularExpression anyCompIdSelector(QStringLiteral("\\[\\;comp\\=\\d+\\]"));

    parsedURI = uri;
    // Component 0 stands for no choice and becomes 1, the autopilot. A selector at the start of
    // the path overrides this below.
    compId = fromCompId == 0 ? 1 : fromCompId;

    if (parsedURI.startsWith(prefix, Qt::CaseInsensitive)) {
        parsedURI.remove(0, schemeLength);
    }
    // Tested after our own prefix is gone, so what is left with "://" has another scheme, or the
    // marker inside its path, and is refused.
    if (parsedURI.contains(QLatin1String("://"))) {
        qCWarning(FTPManagerLog) << "Incorrect uri scheme or format" << uri;
        return false;
    }

    const QRegularExpressionMatch match = compIdSelector.match(parsedURI);
    if (!match.hasMatch()) {
        return true;
    }
    bool ok = false;
    const uint selectedCompId = match.captured(1).toUInt(&ok);
    // Fails for a number too large for an unsigned int; the expression has already ensured that
    // there are only digits.
    if (!ok) {
        qCWarning(FTPManagerLog) << "Incorrect format for component id" << uri;
        return false;
    }
    compId = static_cast<uint8_t>(selectedCompId & 0xFF);
    qCDebug(FTPManagerLog) << "Found compId in MAVLink FTP URI: " << compId;
    parsedURI.remove(anyCompIdSelector);
    return true;
}

// The name comes from the vehicle or from whoever asked: it must stay a
// plain name inside the download's folder.
bool FTPManager::_setLocalFileName(const QString& fileName)
{
    const QString safeName = TavFileDownload::sanitisedFileName(fileName);
    if (safeName.isEmpty()) {
        qCWarning(FTPManagerLog) << "Refusing download: no safe local file name in" << fileName;
        return false;
    }
    _downloadState.fileName = safeName;
    return true;
}

// Created exclusively in a folder of its own, so nothing planted in the
// target directory can redirect the write.
bool FTPManager::_openLocalFile(QString& errorString)
{
    auto folder = std::make_unique<QTemporaryDir>(
        _downloadState.targetDir.filePath(QLatin1String(downloadFolderTemplate)));
    // The folder is created by the constructor, so a missing target directory or a full disk shows
    // here. Until it is moved into the state, the local pointer removes it on return.
    if (!folder->isValid()) {
        errorString = folder->errorString();
        qCWarning(FTPManagerLog) << "_openFileROAckOrNak: Ack _downloadState.file open failed"
                                 << _downloadState.targetDir.absolutePath() << errorString;
        return false;
    }
    _downloadState.folder = std::move(folder);
    _downloadState.localFile.setFileName(_downloadState.folder->filePath(_downloadState.fileName));
    // NewOnly makes the open fail when the name exists already. On failure the folder stays in the
    // state, and _downloadComplete, called by the state's handler, removes it.
    if (!_downloadState.localFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        errorString = _downloadState.localFile.errorString();
        qCWarning(FTPManagerLog) << "_openFileROAckOrNak: Ack _downloadState.file open failed" << errorString;
        return false;
    }
    // It leaves the private folder when handed over; it stays private.
    _downloadState.localFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

// The caller keeps the file and nothing else: it moves out of its private
// folder to a new name of ours in the target directory, which rename()
// puts in place of a placeholder created exclusively, so nothing planted
// there can take the file or redirect it. Empty when it could not move.
QString FTPManager::_handOver(const QString& downloadedPath)
{
    QTemporaryFile placeholder(
        _downloadState.targetDir.filePath(QLatin1String(handedOverFileTemplate) + _downloadState.fileName));
    // The placeholder's path will soon hold the finished download, which auto-removal would delete
    // when this object goes out of scope.
    placeholder.setAutoRemove(false);
    if (!placeholder.open()) {
        qCWarning(FTPManagerLog) << "_handOver: cannot create" << placeholder.fileTemplate()
                                 << placeholder.errorString();
        return QString();
    }
    const QString handedOverPath = QFileInfo(placeholder.fileName()).absoluteFilePath();
    placeholder.close();
    // The private folder lies inside the target directory, so this is normally a move within one
    // file system that replaces the placeholder in a single step, without copying data.
    if (::rename(QFile::encodeName(downloadedPath).constData(), QFile::encodeName(handedOverPath).constData()) != 0) {
        qCWarning(FTPManagerLog) << "_handOver: cannot move" << downloadedPath << "to" << handedOverPath
                                 << qt_error_string(errno);
        // Only the empty placeholder is removed here. The download is still in its private folder
        // and goes with it when the caller deletes that.
        QFile::remove(handedOverPath);
        return QString();
    }
    return handedOverPath;
}

void FTPManager::_mavlinkMessageReceived(const mavlink_message_t& message)
{
    // Only the component being asked may answer, and only while a state is active. The late reply
    // to a reset sent at the end of a failed download stops here when no new download has begun.
    if (message.msgid != MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL || message.sysid != _vehicle->id() ||
        message.compid != _targetComponentId || _currentState == -1) {
        return;
    }

    mavlink_file_transfer_protocol_t data;
    mavlink_msg_file_transfer_protocol_decode(&message, &data);
    // Replies to other ground stations can pass over the same link.
    if (data.target_system != tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId()) {
        return;
    }

    const MavlinkFTP::Request reply = MavlinkFTP::Request::fromPayload(data.payload);
    // Only numbers behind the expected one are dropped here. Numbers ahead must get through,
    // because in a burst they show that packets were lost; states that need an exact match have
    // _checkReply test it.
    if (isOldSeqNumber(_expectedSeqNumber, reply.seqNumber)) {
        qCDebug(FTPManagerLog) << "_mavlinkMessageReceived: Received old packet seqNum expected:actual"
                               << _expectedSeqNumber << reply.seqNumber << "hdr.opcode:hdr.req_opcode"
                               << MavlinkFTP::opCodeToString(reply.opcode)
                               << MavlinkFTP::opCodeToString(reply.req_opcode);
        return;
    }

    qCDebug(FTPManagerLog) << "_mavlinkMessageReceived: hdr.opcode:hdr.req_opcode:seqNumber"
                           << MavlinkFTP::opCodeToString(reply.opcode) << MavlinkFTP::opCodeToString(reply.req_opcode)
                           << reply.seqNumber;
    // A copy: the handler may end the sequence that holds it.
    const auto handler = _stateSequence[_currentState].reply;
    // The closing states have no reply handler.
    if (handler) {
        handler(&reply);
    }
}

void FTPManager::_ackOrNakTimeout()
{
    if (_currentState < 0 || _currentState >= _stateSequence.count()) {
        return;
    }
    const auto handler = _stateSequence[_currentState].timeout;
    if (handler) {
        handler();
    }
}

void FTPManager::_advanceState()
{
    ++_currentState;
    // Both sequences end in a state that completes the download and sets the index to -1, so this
    // is reached only if a sequence is changed to lack such an ending. It then fails instead of
    // reading past the list.
    if (_currentState >= _stateSequence.count()) {
        qCCritical(FTPManagerLog) << "_advanceState: past the last state" << _currentState;
        _downloadComplete(tr("Download failed"));
        return;
    }
    // Copied for the same reason as in _startSequence. The state may advance again from within its
    // own beginning, as the gap state does when nothing is missing.
    const auto begin = _stateSequence[_currentState].begin;
    begin();
}

void FTPManager::_sendRequestExpectAck(MavlinkFTP::Request* request)
{
    // Started whether or not the request can be sent, and starting a running timer begins the full
    // wait again.
    _replyTimer.start();
    _sendRequest(request);
}

// Without a primary link nothing is sent and the number stays: the
// state's time-out then acts as for a lost reply.
void FTPManager::_sendRequest(MavlinkFTP::Request* request)
{
    const auto gcsSystemId = static_cast<uint8_t>(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId());
    const auto targetSystem = static_cast<uint8_t>(_vehicle->id());
    _vehicle->sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            // A reply carries its request's number plus one. With 4 expected so far, the request
            // goes out as 5 and its reply must bring 6; all arithmetic is cut to 16 bits to follow
            // the wrap.
            request->seqNumber = static_cast<uint16_t>(_expectedSeqNumber + 1);
            _expectedSeqNumber = static_cast<uint16_t>(_expectedSeqNumber + 2);
            qCDebug(FTPManagerLog) << "_sendRequestExpectAck opcode:" << MavlinkFTP::opCodeToString(request->opcode)
                                   << "seqNumber:" << request->seqNumber;
            uint8_t payload[MavlinkFTP::Request::payloadSize];
            request->toPayload(payload);
            mavlink_msg_file_transfer_protocol_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel,
                                                         &message, 0, targetSystem, _targetComponentId, payload);
        },
        "_sendRequestExpectAck");
}

// The checks every reply handler makes before it acts; a reply that fails
// one belongs to another request and is dropped. A reply that passes but is
// neither Ack nor Nak cannot be acted upon and ends the download.
bool FTPManager::_checkReply(const char* handler, const MavlinkFTP::Request* reply, OpCode requestOpCode,
                             bool checkSeqNumber, bool checkSession)
{
    // The first three tests drop the reply and leave the timer running, so the real answer can
    // still come or time out. Only a reply that passes them can end the download.
    if (reply->req_opcode != opCodeValue(requestOpCode)) {
        qCDebug(FTPManagerLog) << handler << "Ack/Nak dropped: wrong req_opcode actual:expected"
                               << MavlinkFTP::opCodeToString(reply->req_opcode)
                               << MavlinkFTP::opCodeToString(opCodeValue(requestOpCode));
        return false;
    }
    // Bursts switch this off, since one request brings many packets with rising numbers.
    if (checkSeqNumber && reply->seqNumber != _expectedSeqNumber) {
        qCDebug(FTPManagerLog) << handler << "Ack/Nak dropped: wrong seqNumber actual:expected" << reply->seqNumber
                               << _expectedSeqNumber;
        return false;
    }
    // Opening switches this off, as the session number is only learned from its reply; resetting
    // and terminating do not check it either.
    if (checkSession && reply->session != _downloadState.sessionId) {
        qCDebug(FTPManagerLog) << handler << "Ack/Nak dropped: wrong session actual:expected" << reply->session
                               << _downloadState.sessionId;
        return false;
    }
    if (reply->opcode != opCodeValue(OpCode::Ack) && reply->opcode != opCodeValue(OpCode::Nak)) {
        qCWarning(FTPManagerLog) << handler << "reply neither Ack nor Nak:"
                                 << MavlinkFTP::opCodeToString(reply->opcode);
        _downloadComplete(tr("Download failed: Invalid reply from vehicle"));
        return false;
    }
    return true;
}

// Written in place at the packet's offset. Only data that fits the protocol
// and the announced file is taken, so a vehicle can neither grow the file
// without end nor hand over more than a packet holds. False when the
// download has been completed with an error.
bool FTPManager::_writeData(const MavlinkFTP::Request* ack)
{
    // Each packet to be written costs one unit of the budget set when the file was opened. This
    // bounds the number of replies even if each of them is well-formed.
    if (--_downloadState.replyBudget < 0) {
        qCWarning(FTPManagerLog) << "_writeData: vehicle keeps sending without finishing the file"
                                 << _downloadState.fullPathOnVehicle;
        _downloadComplete(tr("Download failed: Vehicle does not finish the file"));
        return false;
    }
    // A larger size would read past the packet's data, and an empty packet would bring the
    // download no further.
    if (ack->size == 0 || ack->size > MavlinkFTP::Request::maxDataSize) {
        qCWarning(FTPManagerLog) << "_writeData: invalid data size" << ack->size;
        _downloadComplete(tr("Download failed: Invalid data size from vehicle"));
        return false;
    }
    // Added in 64 bits: offset 4294967200 plus size 200 is 4294967400, which in 32 bits would wrap
    // to 104 and pass the test.
    if (quint64(ack->offset) + ack->size > _sizeLimit()) {
        qCWarning(FTPManagerLog) << "_writeData: data beyond the end of the file offset:size:limit" << ack->offset
                                 << ack->size << _sizeLimit();
        _downloadComplete(tr("Download failed: Data beyond the end of the file"));
        return false;
    }

    QFile& file = _downloadState.localFile;
    QString errorString;
    // Seeking past the present end is normal after lost packets; the hole is filled by the gap
    // state. A failed seek leaves errorString empty, so the reason is then taken from the file
    // itself.
    if (!file.seek(ack->offset) ||
        !TavStreamedFile::write(file, reinterpret_cast<const char*>(ack->data), ack->size, errorString)) {
        if (errorString.isEmpty()) {
            errorString = TavStreamedFile::writeError(file);
        }
        qCWarning(FTPManagerLog) << "_writeData: write failed" << file.fileName() << errorString;
        _downloadComplete(_savingFailedText(errorString));
        return false;
    }
    // Repeated burst packets are dropped before they get here and gap replies must fit their gap,
    // so a byte is not counted twice. The check against the announced size relies on that.
    _downloadState.bytesWritten += ack->size;
    return true;
}

// Without the size check the announced size is only an estimate, as
// ArduPilot's for its parameter package: the file ends where the vehicle says
// end of file, within the fixed ceiling.
quint64 FTPManager::_sizeLimit() const
{
    return _downloadState.verifySize ? quint64(_downloadState.fileSize) : quint64(_unverifiedSizeCeiling);
}

void FTPManager::_emitProgress()
{
    const quint64 written = _downloadState.bytesWritten;
    // The size is binding in this mode, so the share can reach 1 but not pass it. An empty file
    // has no share and emits nothing, which also avoids a division by zero.
    if (_downloadState.verifySize) {
        if (_downloadState.fileSize != 0) {
            emit commandProgress(float(written) / float(_downloadState.fileSize));
        }
        return;
    }
    // Past a short estimate, or without one, the share approaches 1 without
    // reaching it, and still shows that data flows.
    const quint64 estimate = _downloadState.fileSize;
    // With an estimate of 1000, 500 written bytes show 0.5. At 1500 the divisor is 1500 plus
    // maxDataSize, so the share stays below 1.
    const quint64 expected = written <= estimate ? estimate : written + MavlinkFTP::Request::maxDataSize;
    emit commandProgress(float(written) / float(expected));
}

void FTPManager::_downloadComplete(const QString& errorMsg)
{
    qCDebug(FTPManagerLog) << QStringLiteral("_downloadComplete: errorMsg(%1)").arg(errorMsg);

    // A copy, because flushing the file or handing it over below can still turn a success into a
    // failure.
    QString error = errorMsg;
    QFile& file = _downloadState.localFile;
    // Before the local file exists, the path it was meant to have in the target directory is
    // reported.
    const QString downloadFilePath = file.fileName().isEmpty()
                                         ? _downloadState.targetDir.absoluteFilePath(_downloadState.fileName)
                                         : QFileInfo(file.fileName()).absoluteFilePath();

    // The manager is made idle before anything is reported, so a receiver of downloadComplete can
    // start the next download straight away.
    _replyTimer.stop();
    _stateSequence.clear();
    _currentState = -1;

    if (file.isOpen()) {
        // Data still buffered may fail to reach the disk: that is no success.
        QString errorString;
        if (error.isEmpty() && !TavStreamedFile::finish(file, errorString)) {
            error = _savingFailedText(errorString);
        }
        // Closed in both cases, as the file must be complete on disk before it is moved. After an
        // error nothing partial is kept.
        file.close();
        if (!error.isEmpty()) {
            file.remove();
        }
    }
    // The vehicle keeps one session at a time: one left open would refuse
    // every later download. Nobody waits for the answer.
    if (!error.isEmpty() && !_downloadState.sessionTerminated) {
        // No timer is started for this request. It still moves the expected number on by two, so
        // if a new download has begun by the time the answer arrives, the answer counts as old.
        MavlinkFTP::Request request;
        request.opcode = opCodeValue(OpCode::ResetSessions);
        _sendRequest(&request);
    }
    QString reportedPath = downloadFilePath;
    // The hand-over has to come before the folder is deleted, because until then the file lies
    // inside it.
    if (error.isEmpty() && _downloadState.folder) {
        reportedPath = _handOver(downloadFilePath);
        if (reportedPath.isEmpty()) {
            error = tr("Download failed: Error saving file");
            reportedPath = downloadFilePath;
        }
    }
    // Removes the folder, and with it a file that was not handed over.
    _downloadState.folder.reset();

    // Comes last because a directly connected receiver may call download(), which resets the whole
    // download state. Code added after this line could find another download's data.
    emit downloadComplete(reportedPath, error);
}

// The file is named as the caller will know it, in the target directory.
QString FTPManager::_savingFailedText(const QString& reason) const
{
    return tr("Download failed: Error saving file") +
           QStringLiteral(" '%1': %2").arg(_downloadState.targetDir.absoluteFilePath(_downloadState.fileName), reason);
}

QString FTPManager::_nakErrorText(const MavlinkFTP::Request* nak) const
{
    const uint8_t errorCode = nak->data[0];
    // The system error form carries a second byte with the number: size 2 with 13 in it reads
    // "errno 13". The other codes come alone, with size 1.
    const uint8_t expectedSize = errorCode == MAV_FTP_ERR_FAILERRNO ? 2 : 1;
    if (nak->size != expectedSize) {
        return tr("Invalid Nak format");
    }

    switch (errorCode) {
    case MAV_FTP_ERR_NONE:
        return QStringLiteral("None");
    case MAV_FTP_ERR_FAIL:
        return QStringLiteral("Fail");
    case MAV_FTP_ERR_FAILERRNO:
        return tr("errno %1").arg(nak->data[1]);
    case MAV_FTP_ERR_INVALIDDATASIZE:
        return QStringLiteral("Invalid Data Size");
    case MAV_FTP_ERR_INVALIDSESSION:
        return QStringLiteral("Invalid Session");
    case MAV_FTP_ERR_NOSESSIONSAVAILABLE:
        return QStringLiteral("No Sessions Available");
    case MAV_FTP_ERR_EOF:
        return QStringLiteral("EOF");
    case MAV_FTP_ERR_UNKNOWNCOMMAND:
        return QStringLiteral("Unknown Command");
    case MAV_FTP_ERR_FILEEXISTS:
        return QStringLiteral("File Already Exists");
    case MAV_FTP_ERR_FILEPROTECTED:
        return QStringLiteral("File Protected");
    case MAV_FTP_ERR_FILENOTFOUND:
        return QStringLiteral("File Not Found");
    default:
        return QStringLiteral("Unknown Error");
    }
}

void FTPManager::_sendOpenFileRO()
{
    MavlinkFTP::Request request;
    request.opcode = opCodeValue(OpCode::OpenFileRO);
    // download() has refused overlong paths already; the cut keeps the copy within the request's
    // data in any case.
    const QByteArray path = _downloadState.fullPathOnVehicle.toUtf8().left(MavlinkFTP::Request::maxDataSize);
    std::copy(path.cbegin(), path.cend(), request.data);
    // A zero byte would end the name for the vehicle, so the size counts only what comes before
    // it.
    const int nulIndex = path.indexOf('\0');
    request.size = static_cast<uint8_t>(nulIndex < 0 ? path.size() : nulIndex);
    _sendRequestExpectAck(&request);
}

void FTPManager::_openFileROAckOrNak(const MavlinkFTP::Request* ack)
{
    if (!_checkReply("_openFileROAckOrNak", ack, OpCode::OpenFileRO, true, false)) {
        return;
    }
    // From here on the reply is accepted and each path either ends the download or sends a request
    // that starts the timer again.
    _replyTimer.stop();

    if (ack->opcode == opCodeValue(OpCode::Nak)) {
        const QString nakText = _nakErrorText(ack);
        qCDebug(FTPManagerLog) << "_handlOpenFileROAck: Nak -" << nakText;
        _downloadComplete(tr("Download failed") + QStringLiteral(": ") + nakText);
        return;
    }
    // The acknowledgement must carry exactly the 32-bit file size, which is read from these bytes
    // below.
    if (ack->size != sizeof(uint32_t)) {
        qCDebug(FTPManagerLog) << "_openFileROAckOrNak: Ack ack->hdr.size != sizeof(uint32_t)" << ack->size
                               << sizeof(uint32_t);
        _downloadComplete(tr("Download failed"));
        return;
    }

    _downloadState.sessionId = ack->session;
    // Lowest byte first, whatever the order of this machine: 0x10 0x27 0x00 0x00 is 10000.
    _downloadState.fileSize = qFromLittleEndian<uint32_t>(ack->data);
    _downloadState.nextOffset = 0;
    // The limit is the announced size, or the fixed ceiling when the size is not checked. The
    // added one covers a partly filled last packet and gives an empty file a count of 1; two
    // exactly full packets count as 3.
    const qint64 packetsInFile = qint64(_sizeLimit()) / MavlinkFTP::Request::maxDataSize + 1;
    // Calculated in 64 bits and capped, so that a large file cannot overflow the int. Written
    // packets, repeated burst packets and early end-of-file replies all draw on it.
    _downloadState.replyBudget =
        int(std::min<qint64>(packetsInFile * _replyBudgetPerPacket + _replyBudgetMargin, INT_MAX));
    qCDebug(FTPManagerLog) << "_openFileROAckOrNak: Ack  - sessionId:openFileLength" << _downloadState.sessionId
                           << _downloadState.fileSize;

    // On a full disk, the download's own folder is the first thing refused.
    QString errorString;
    // The local file is created only now, after the vehicle has accepted the request, so a refused
    // path leaves nothing on disk.
    if (!_openLocalFile(errorString)) {
        _downloadComplete(_savingFailedText(errorString));
        return;
    }
    _advanceState();
}

void FTPManager::_openFileROTimeout()
{
    qCDebug(FTPManagerLog) << "_openFileROTimeout";
    // Opening is not repeated. The vehicle may have opened a session and only its answer got lost;
    // the reset sent by _downloadComplete closes that one too.
    _downloadComplete(tr("Download failed"));
}

void FTPManager::_burstReadFileWorker(bool firstRequest)
{
    qCDebug(FTPManagerLog) << "_burstReadFileWorker: starting burst at offset:firstRequest:retryCount"
                           << _downloadState.nextOffset << firstRequest << _downloadState.retryCount;

    MavlinkFTP::Request request;
    request.opcode = opCodeValue(OpCode::BurstReadFile);
    request.session = _downloadState.sessionId;
    request.size = MavlinkFTP::Request::maxDataSize;
    // Reading goes on after the furthest byte received, not at the first gap; gaps are left to the
    // next state.
    request.offset = _downloadState.nextOffset;

    if (firstRequest) {
        // A first request is one that follows progress or an early end of file, not only the very
        // first of the file. The retries therefore count for one burst request, not for the whole
        // download.
        _downloadState.retryCount = 0;
    } else {
        // The repeated request keeps the number of the one it repeats.
        _expectedSeqNumber = static_cast<uint16_t>(_expectedSeqNumber - 2);
    }
    _sendRequestExpectAck(&request);
}

void FTPManager::_burstReadFileAckOrNak(const MavlinkFTP::Request* ack)
{
    if (!_checkReply("_burstReadFileAckOrNak", ack, OpCode::BurstReadFile, false, true)) {
        return;
    }
    const bool isAck = ack->opcode == opCodeValue(OpCode::Ack);
    if (isAck && ack->seqNumber < _expectedSeqNumber) {
        qCDebug(FTPManagerLog) << "_burstReadFileAckOrNak: Ack dropped: seqNumber below expected actual:expected"
                               << ack->seqNumber << _expectedSeqNumber;
        return;
    }
    // Stopped for every accepted reply; the branches below start it again where more is to come.
    _replyTimer.stop();

    if (!isAck) {
        const uint8_t errorCode = ack->data[0];
        // The expected number proves that no packet was lost just before the end, so all data up
        // to here has arrived or is listed as a gap.
        if (errorCode == MAV_FTP_ERR_EOF && ack->seqNumber == _expectedSeqNumber) {
            qCDebug(FTPManagerLog) << "_burstReadFileAckOrNak EOF";
            _advanceState();
        } else if (errorCode == MAV_FTP_ERR_EOF) {
            qCDebug(FTPManagerLog) << "_burstReadFileAckOrNak: EOF Nakwith incorrect sequence nr actual:expected"
                                   << ack->seqNumber << _expectedSeqNumber;
            // Spent like a data packet, so that a vehicle cannot restart
            // bursts without end.
            if (--_downloadState.replyBudget < 0) {
                _downloadComplete(tr("Download failed: Vehicle does not finish the file"));
                return;
            }
            // The end came with a higher number, so the last packets are lost. No later data
            // exists to reveal them as a gap, so a new burst is started at nextOffset. Taking over
            // the vehicle's number keeps both sides in step: after 20 the request is 21 and its
            // first reply 22.
            _expectedSeqNumber = ack->seqNumber;
            _burstReadFileWorker(true);
        } else {
            qCDebug(FTPManagerLog) << "_burstReadFileAckOrNak: Nak -" << _nakErrorText(ack);
            _downloadComplete(tr("Download failed"));
        }
        return;
    }

    qCDebug(FTPManagerLog) << QStringLiteral("_burstReadFileAckOrNak: Ack offset(%1) size(%2) burstComplete(%3)")
                                  .arg(ack->offset)
                                  .arg(ack->size)
                                  .arg(ack->burstComplete);

    // A repeated packet is not written again, but it costs budget, so repeats cannot keep the
    // download alive for ever. The timer restarts because the vehicle is evidently still sending.
    if (ack->offset < _downloadState.nextOffset) {
        if (--_downloadState.replyBudget < 0) {
            _downloadComplete(tr("Download failed: Vehicle does not finish the file"));
            return;
        }
        _replyTimer.start();
        qCDebug(FTPManagerLog) << "_handleBurstReadFileAck: received offset less than expected offset received:expected"
                               << ack->offset << _downloadState.nextOffset;
        return;
    }
    // With 400 expected and 800 received, the range of 400 bytes from 400 on is noted for later.
    // The burst is not interrupted for it.
    if (ack->offset > _downloadState.nextOffset) {
        const MissingData_t gap{_downloadState.nextOffset, ack->offset - _downloadState.nextOffset};
        _downloadState.missingRanges.append(gap);
        qCDebug(FTPManagerLog) << "_handleBurstReadFileAck: adding missing data offset:cBytesMissing" << gap.offset
                               << gap.cBytesMissing;
    }

    if (!_writeData(ack)) {
        return;
    }
    // Moves past the gap as well, so a range is noted once and the ranges stay in ascending order
    // without overlap.
    _downloadState.nextOffset = ack->offset + ack->size;

    // The vehicle has ended this burst but not the file, so the next one must be requested,
    // numbered after this packet. Within a burst the expected number follows the packet received
    // instead of counting up, which skips over lost ones.
    if (ack->burstComplete) {
        _expectedSeqNumber = ack->seqNumber;
        _burstReadFileWorker(true);
    } else {
        _expectedSeqNumber = static_cast<uint16_t>(ack->seqNumber + 1);
        _replyTimer.start();
    }
    _emitProgress();
}

void FTPManager::_burstReadFileTimeout()
{
    // Allows maxRetry repeats; the time-out after the last of them ends the download. Packets that
    // arrive in between do not reset the count, only a new burst request does.
    if (++_downloadState.retryCount > maxRetry) {
        qCDebug(FTPManagerLog) << "_burstReadFileTimeout retries exceeded";
        _downloadComplete(tr("Download failed"));
        return;
    }
    qCDebug(FTPManagerLog) << QStringLiteral("_burstReadFileTimeout: retrying - retryCount(%1) offset(%2)")
                                  .arg(_downloadState.retryCount)
                                  .arg(_downloadState.nextOffset);
    _burstReadFileWorker(false);
}

void FTPManager::_fillMissingBlocksWorker(bool firstRequest)
{
    // This method runs again after each block received and leaves the state only when no range is
    // left.
    if (_downloadState.missingRanges.isEmpty()) {
        // No gap was noted and yet bytes are lacking when the vehicle reported the end before the
        // announced size. Without the size check its end of file is accepted as it is.
        if (_downloadState.verifySize && _downloadState.bytesWritten != _downloadState.fileSize) {
            qCDebug(FTPManagerLog)
                << "_fillMissingBlocksWorker: no missing blocks but file still incomplete - bytesWritten:fileSize"
                << _downloadState.bytesWritten << _downloadState.fileSize;
            _downloadComplete(tr("Download failed"));
            return;
        }
        _advanceState();
        return;
    }

    const MissingData_t& range = _downloadState.missingRanges.first();
    // A gap can be longer than one packet and is then read piece by piece.
    const uint32_t cBytesToRead = std::min<uint32_t>(range.cBytesMissing, MavlinkFTP::Request::maxDataSize);
    qCDebug(FTPManagerLog) << "_fillMissingBlocksBegin: offset:cBytesToRead" << range.offset << cBytesToRead;

    MavlinkFTP::Request request;
    request.opcode = opCodeValue(OpCode::ReadFile);
    request.session = _downloadState.sessionId;
    request.size = static_cast<uint8_t>(cBytesToRead);
    request.offset = range.offset;

    if (firstRequest) {
        _downloadState.retryCount = 0;
    } else {
        // Takes back the step of two made by the previous send, so the repeat carries the same
        // number: from 6 back to 4, sent as 5, with 6 expected again.
        _expectedSeqNumber = static_cast<uint16_t>(_expectedSeqNumber - 2);
    }
    // In this state the field holds the offset of the block being awaited, against which the reply
    // is checked, and no longer the end of the data received.
    _downloadState.nextOffset = range.offset;
    _sendRequestExpectAck(&request);
}

void FTPManager::_fillMissingBlocksAckOrNak(const MavlinkFTP::Request* ack)
{
    if (!_checkReply("_fillMissingBlocksAckOrNak", ack, OpCode::ReadFile, true, true)) {
        return;
    }
    _replyTimer.stop();

    if (ack->opcode == opCodeValue(OpCode::Nak)) {
        // A gap lies between bytes the vehicle has already sent: its end of
        // file there would leave a hole in a file reported as whole.
        qCDebug(FTPManagerLog) << "_fillMissingBlocksAckOrNak: Nak -" << _nakErrorText(ack)
                               << "missing ranges:" << _downloadState.missingRanges.count();
        _downloadComplete(tr("Download failed"));
        return;
    }

    // The session and number were right but the block is not the one asked for, so it is requested
    // again. These repeats share their count with the time-outs.
    if (ack->offset != _downloadState.nextOffset) {
        if (++_downloadState.retryCount > maxRetry) {
            qCDebug(FTPManagerLog) << "_fillMissingBlocksAckOrNak: offset mismatch, retries exceeded";
            _downloadComplete(tr("Download failed"));
            return;
        }
        static const QString retryLine =
            QStringLiteral("_fillMissingBlocksAckOrNak: Ack offset mismatch retry, retryCount(%1) offset(%2)");
        qCDebug(FTPManagerLog) << retryLine.arg(_downloadState.retryCount).arg(_downloadState.nextOffset);
        _fillMissingBlocksWorker(false);
        return;
    }

    MissingData_t& range = _downloadState.missingRanges.first();
    // Excess data would overwrite bytes already received, and the unsigned subtraction below would
    // wrap to a huge remainder.
    if (ack->size > range.cBytesMissing) {
        qCWarning(FTPManagerLog) << "_fillMissingBlocksAckOrNak: more data than asked for size:cBytesMissing"
                                 << ack->size << range.cBytesMissing;
        _downloadComplete(tr("Download failed: Invalid data size from vehicle"));
        return;
    }
    if (!_writeData(ack)) {
        return;
    }
    // A reply may be shorter than asked: 150 bytes for the range 400 with 400 missing leaves 550
    // with 250, which the next request asks for.
    range.offset += ack->size;
    range.cBytesMissing -= ack->size;
    // The reference to the range is dead after the removal, so the worker fetches the first range
    // anew.
    if (range.cBytesMissing == 0) {
        _downloadState.missingRanges.removeFirst();
    }
    _fillMissingBlocksWorker(true);
    _emitProgress();
}

void FTPManager::_fillMissingBlocksTimeout()
{
    // The count starts again with each block received, so a long list of gaps does not use up the
    // retries.
    if (++_downloadState.retryCount > maxRetry) {
        qCDebug(FTPManagerLog) << "_fillMissingBlocksTimeout retries exceeded";
        _downloadComplete(tr("Download failed"));
        return;
    }
    qCDebug(FTPManagerLog) << QStringLiteral("_fillMissingBlocksTimeout: retrying - retryCount(%1) offset(%2)")
                                  .arg(_downloadState.retryCount)
                                  .arg(_downloadState.nextOffset);
    _fillMissingBlocksWorker(false);
}

// Closes every session of the component, not only ours.
void FTPManager::_sendResetSessions()
{
    MavlinkFTP::Request request;
    request.opcode = opCodeValue(OpCode::ResetSessions);
    _sendRequestExpectAck(&request);
}

void FTPManager::_resetSessionsAckOrNak(const MavlinkFTP::Request* ack)
{
    if (!_checkReply("_resetSessionsAckOrNak", ack, OpCode::ResetSessions, true, false)) {
        return;
    }
    _replyTimer.stop();

    // From here on the outcome is a success whatever the vehicle answers, since the data was found
    // complete in the state before.
    if (ack->opcode == opCodeValue(OpCode::Ack)) {
        qCDebug(FTPManagerLog) << "_resetSessionsAckOrNak: Ack";
        _advanceState();
        return;
    }
    // The file has arrived whole; a session the vehicle keeps open is its concern.
    qCDebug(FTPManagerLog) << "_resetSessionsAckOrNak: Nak -" << _nakErrorText(ack);
    _downloadComplete(QString());
}

void FTPManager::_resetSessionsTimeout()
{
    qCDebug(FTPManagerLog) << "_resetSessionsTimeout";
    // No repeat and no error text: a lost answer does not spoil a complete file, and
    // _downloadComplete goes on to hand it over.
    _downloadComplete(QString());
}

void FTPManager::_sendTerminateSession()
{
    MavlinkFTP::Request request;
    request.opcode = opCodeValue(OpCode::TerminateSession);
    // Ends only our session, while a reset would close those of others as well.
    request.session = _downloadState.sessionId;
    _sendRequestExpectAck(&request);
}

void FTPManager::_terminateSessionAckOrNak(const MavlinkFTP::Request* ack)
{
    if (!_checkReply("_terminateSessionAckOrNak", ack, OpCode::TerminateSession, true, false)) {
        return;
    }
    _replyTimer.stop();
    // A refusal counts like an acknowledgement. The flag keeps _downloadComplete from sending a
    // reset after it, although an aborted download is reported as an error.
    _downloadState.sessionTerminated = true;
    _advanceState();
}

void FTPManager::_terminateSessionTimeout()
{
    // When the vehicle stays silent the flag above remains false, so giving up still sends a reset
    // for the session.
    if (++_downloadState.retryCount > maxRetry) {
        qCDebug(FTPManagerLog) << "_terminateSessionTimeout retries exceeded";
        _downloadComplete(tr("Download failed"));
        return;
    }
    qCDebug(FTPManagerLog) << QStringLiteral("_terminateSessionTimeout: retrying - retryCount(%1)")
                                  .arg(_downloadState.retryCount);
    // Unlike the repeated reads this takes a new number: if the first request was 5, the repeat is
    // 7 and expects 8. A late answer 6 to the first is dropped as old.
    _sendTerminateSession();
}

void FTPManager::_completeWithoutError()
{
    // An empty text stands for success, which makes _downloadComplete flush the file and move it
    // to the target directory.
    _downloadComplete(QString());
}

void FTPManager::_completeAborted()
{
    // Any text counts as an error, so the partial file and its folder are removed, and the
    // receiver can tell an abort from a failure by this word.
    _downloadComplete(QStringLiteral("Aborted"));
}
