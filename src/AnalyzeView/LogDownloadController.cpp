/*
 * Lists the logs stored on the active vehicle and downloads the selected ones over MAVLink, one at
 * a time. Requests go out on the vehicle's primary link, and answers come back through its UAS
 * signals to _logEntry() and _logData(). Messages can get lost, so one shared timer drives
 * _processDownload(), which asks again for missing list entries or missing blocks. Because of that
 * timer, listing and downloading exclude each other: download() stops a listing, and refresh()
 * cancels a download. The log being fetched lives in _transfer, which is null when there is none.
 */
#include "LogDownloadController.h"

#include "AppSettings.h"
#include "Fact.h"
#include "LogTransfer.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "Tav.h"
#include "TavLogEntry.h"
#include "TavLogModel.h"
#include "TavLoggingCategory.h"
#include "TavMapEngine.h"
#include "TavToolbox.h"
#include "UAS.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

TAV_LOGGING_CATEGORY(LogDownloadLog, "LogDownloadLog")

namespace {

// Last id of the first list request, which is sent before the number of logs is known;
// _findMissingEntries() asks for the rest.
constexpr uint16_t firstListEnd = 49;
constexpr int maxListRetries = 2;
constexpr qint64 rateRefreshMsecs = 17;
constexpr uint8_t requesterComponentId = MAV_COMP_ID_MISSIONPLANNER;
constexpr int firstLogYear = 2010;
const QString sysLoggerParameter = QStringLiteral("SYS_LOGGER");

// Who sends a log request and to whom, in the 8-bit fields of the message.
struct RequestAddress {
    uint8_t gcsId;
    uint8_t targetSystem;
    uint8_t targetComponent;
};

// Nothing when an id does not fit its field: a request sent to a wrapped id
// would reach another system or none.
std::optional<RequestAddress> requestAddress(const MAVLinkProtocol& protocol, const Vehicle& vehicle)
{
    // Narrowed without a check, id 300 would become 44 in a uint8_t.
    const auto gcsId = Tav::checkedIntegral<uint8_t>(protocol.gcsSystemId());
    const auto targetSystem = Tav::checkedIntegral<uint8_t>(vehicle.id());
    const auto targetComponent = Tav::checkedIntegral<uint8_t>(vehicle.defaultComponentId());
    if (!gcsId || !targetSystem || !targetComponent) {
        qCWarning(LogDownloadLog) << "Log request not sent: system or component id out of range, gcs"
                                  << protocol.gcsSystemId() << "vehicle" << vehicle.id() << "component"
                                  << vehicle.defaultComponentId();
        return std::nullopt;
    }
    return RequestAddress{*gcsId, *targetSystem, *targetComponent};
}

} // namespace

LogDownloadController::LogDownloadController(QObject* parent)
    : QObject(parent)
    , _multiVehicleManager(tavApp()->toolbox()->multiVehicleManager())
    , _mavlinkProtocol(tavApp()->toolbox()->mavlinkProtocol())
    , _model(new TavLogModel(this))
{
    connect(_multiVehicleManager, &MultiVehicleManager::activeVehicleChanged, this,
            &LogDownloadController::_setActiveVehicle);
    connect(&_timer, &QTimer::timeout, this, &LogDownloadController::_processDownload);
    _setActiveVehicle(_multiVehicleManager->activeVehicle());
}

// A page closed mid-download leaves no partial file behind as if it were a
// log; the vehicle's loss detection comes back with this object's end.
LogDownloadController::~LogDownloadController()
{
    if (_transfer) _transfer->discard();
}

TavLogEntry* LogDownloadController::_entry(int index) const
{
    return _model->get(index);
}

void LogDownloadController::_setActiveVehicle(Vehicle* vehicle)
{
    // Whatever ran on the vehicle that goes stops there, and that vehicle
    // gets its loss detection back.
    if (_requestingList || _downloadingLogs) {
        // Runs while _vehicle still names the old vehicle, because _updateLossSuspension() resumes
        // detection on that one. It also drops the transfer before the list with its entry is
        // cleared.
        cancel();
        _stopListing();
    }
    if (_uas) {
        _model->clear();
        // Without this, returning to the same vehicle would connect a second time, and each block
        // would be handled twice.
        disconnect(_uas, nullptr, this, nullptr);
    }
    _uas = nullptr;
    _vehicle = vehicle;
    if (!_vehicle) return;
    _uas = _vehicle->uas();
    if (!_uas) return;
    connect(_uas, &UASInterface::logEntry, this, &LogDownloadController::_logEntry);
    connect(_uas, &UASInterface::logData, this, &LogDownloadController::_logData);
}

void LogDownloadController::_setRequestingList(bool requesting)
{
    // _stopListing() is called from many places, also when no listing runs; such calls end here
    // without another resume or signal.
    if (requesting == _requestingList) return;
    _requestingList = requesting;
    _updateLossSuspension();
    emit requestingListChanged();
}

void LogDownloadController::_setDownloadingLogs(bool downloading)
{
    if (downloading == _downloadingLogs) return;
    _downloadingLogs = downloading;
    _updateLossSuspension();
    emit downloadingLogsChanged();
}

// The vehicle answers a listing or a transfer only between its other
// traffic, so loss detection stays off while either runs.
void LogDownloadController::_updateLossSuspension()
{
    if (!_vehicle) return;
    VehicleLinkManager* links = _vehicle->vehicleLinkManager();
    if (_requestingList || _downloadingLogs) {
        links->suspendCommunicationLost(this);
    } else {
        links->resumeCommunicationLost(this);
    }
}

void LogDownloadController::_stopListing()
{
    // The timer also serves downloads, so this must not be called while a transfer should go on.
    _timer.stop();
    _setRequestingList(false);
}

void LogDownloadController::refresh()
{
    // The list about to be cleared holds the entry a download writes to.
    if (_downloadingLogs) cancel();
    _model->clear();
    _retries = 0;
    _requestLogList(0, firstListEnd);
}

void LogDownloadController::_requestLogList(uint16_t start, uint16_t end)
{
    if (!_vehicle || !_uas) return;
    const std::optional<RequestAddress> address = requestAddress(*_mavlinkProtocol, *_vehicle);
    if (!address) {
        _stopListing();
        return;
    }
    qCDebug(LogDownloadLog) << "Request log entry list (" << start << "through" << end << ")";
    _setRequestingList(true);
    _vehicle->sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_log_request_list_pack_chan(address->gcsId, requesterComponentId, channel, &message,
                                                   address->targetSystem, address->targetComponent, start, end);
        },
        "LogDownloadController");
    _timer.start(_timing.listTimeoutMsecs);
}

void LogDownloadController::_logEntry(UASInterface* uas, uint32_t time_utc, uint32_t size, uint16_t id,
                                      uint16_t num_logs, uint16_t /*last_log_num*/)
{
    if (!_uas || uas != _uas || !_requestingList) return;
    const bool ardupilot = _vehicle && _vehicle->firmwareType() == MAV_AUTOPILOT_ARDUPILOTMEGA;
    // The first answer tells how many logs exist, and a row for each is made at once, so that
    // missing ones show by their received flag. Rows count from 0, while ArduPilot numbers its
    // logs from 1: with 3 logs, ids 1 to 3 fill rows 0 to 2.
    if (_model->count() == 0 && num_logs != 0) {
        _entryIdBase = ardupilot ? 1 : 0;
        for (uint i = 0; i < num_logs; ++i) _model->append(new TavLogEntry(i, _model));
    }
    if (num_logs == 0) {
        _stopListing();
    } else if (!(size == 0 && ardupilot)) {
        // ArduPilot's id 0 falls before the list: the model refuses index -1.
        const int index = int(id) - _entryIdBase;
        if (TavLogEntry* entry = _entry(index)) {
            entry->setSize(size);
            entry->setTime(QDateTime::fromSecsSinceEpoch(time_utc));
            entry->setReceived(true);
            entry->setStatus(tr("Available"));
        } else {
            qCWarning(LogDownloadLog) << "Received log entry for out-of-bound index:" << index;
        }
    }
    // An answer shows that the vehicle is responding, so during a listing _retries counts just the
    // timeouts with no answer in between.
    _retries = 0;
    for (int i = 0; i < _model->count(); ++i) {
        if (!_entry(i)->received()) {
            _timer.start(_timing.retryTimeoutMsecs);
            return;
        }
    }
    _stopListing();
}

void LogDownloadController::_processDownload()
{
    if (_requestingList) {
        _findMissingEntries();
    } else if (_downloadingLogs) {
        _requestMissingBins();
    }
}

void LogDownloadController::_findMissingEntries()
{
    int start = -1;
    int end = -1;
    for (int i = 0; i < _model->count(); ++i) {
        // Finds the first unbroken run of missing rows. With rows 2 to 4 and 6 to 7 missing, start
        // is 2 and end is 4; rows 6 and 7 wait for a later round.
        if (!_entry(i)->received()) {
            if (start < 0) start = i;
            end = i;
        } else if (start >= 0) {
            break;
        }
    }
    // An empty list has heard nothing yet: the request or its first answer
    // was lost, and it is asked again like any missing entry.
    const bool nothingHeard = _model->count() == 0;
    if (start < 0 && !nothingHeard) {
        _stopListing();
        return;
    }
    // The value before the increment is compared: 0, 1 and 2 ask again, 3 gives up. Entries
    // already received stay usable, and the others are marked.
    if (_retries++ > maxListRetries) {
        for (int i = 0; i < _model->count(); ++i) {
            if (!_entry(i)->received()) _entry(i)->setStatus(tr("Error"));
        }
        _stopListing();
        qCWarning(LogDownloadLog) << "Too many errors retreiving log list. Giving up.";
        return;
    }
    if (nothingHeard) {
        _requestLogList(0, firstListEnd);
        return;
    }
    // Back to the vehicle's numbering: with _entryIdBase at 1, rows 49 to 119 are ids 50 to 120.
    const auto firstId = Tav::checkedIntegral<uint16_t>(start + _entryIdBase);
    const auto lastId = Tav::checkedIntegral<uint16_t>(end + _entryIdBase);
    if (!firstId || !lastId) {
        qCWarning(LogDownloadLog) << "Missing log entries" << start << "through" << end
                                  << "have no 16-bit id; list not requested again";
        _stopListing();
        return;
    }
    _requestLogList(*firstId, *lastId);
}

void LogDownloadController::download(const QString& path)
{
    QString folder = path.isEmpty() ? tavApp()->toolbox()->settingsManager()->appSettings()->logSavePath() : path;
    // From here on the timer belongs to the download, and late list answers are ignored by
    // _logEntry().
    _stopListing();
    if (_transfer) {
        _transfer->discard();
        _transfer.reset();
    }
    if (folder.isEmpty()) return;
    if (!folder.endsWith(QDir::separator())) folder += QDir::separator();
    _downloadPath = folder;
    for (int i = 0; i < _model->count(); ++i) {
        if (_entry(i)->selected()) _entry(i)->setStatus(tr("Waiting"));
    }
    // Set before the first log is started: when nothing can be started, _startNextDownload()
    // clears it again. In the reverse order it would stay set with no transfer running.
    _setDownloadingLogs(true);
    _startNextDownload();
}

void LogDownloadController::_startNextDownload()
{
    _timer.stop();
    // Each successful call takes a log off the selection, so the loop ends. False means that no
    // log is left to fetch or that the file for one could not be set up; either way the whole
    // batch is over.
    while (_prepareLogDownload()) {
        if (!_transfer->complete()) {
            // Asks for the whole first chunk in one request. The data arrives block by block, and
            // the timer covers blocks that get lost.
            _requestLogData(_transfer->entryId(), 0, uint32_t(_transfer->bins()) * LogTransfer::blockSize);
            _timer.start(_timing.retryTimeoutMsecs);
            return;
        }
        // An empty log has nothing to ask for: its empty file is the whole of it.
        _endTransfer(true);
    }
    _deselectAll(QString());
    _setDownloadingLogs(false);
}

void LogDownloadController::_deselectAll(const QString& status)
{
    for (int i = 0; i < _model->count(); ++i) {
        TavLogEntry* entry = _entry(i);
        if (!entry->selected()) continue;
        // An empty status only deselects: at the end of a batch the texts set by the downloads
        // must stay.
        if (!status.isEmpty()) entry->setStatus(status);
        entry->setSelected(false);
    }
    emit selectionChanged();
}

QString LogDownloadController::_logFileName(const TavLogEntry* entry) const
{
    // A time of 0 falls far before firstLogYear, so a log the vehicle could not date is named
    // UnknownDate.
    const QString date = entry->time().date().year() < firstLogYear
                             ? tr("UnknownDate")
                             : entry->time().toString(QStringLiteral("yyyy-M-d-hh-mm-ss"));
    QString extension = QStringLiteral(".bin");
    if (_vehicle && _vehicle->firmwareType() == MAV_AUTOPILOT_PX4) {
        ParameterManager* parameters = _vehicle->parameterManager();
        const int component = _vehicle->defaultComponentId();
        // A PX4 vehicle without this parameter, or with a value other than 0, gets .ulg. The
        // existence test comes first, so that getParameter() is not asked for a parameter the
        // vehicle lacks.
        const bool legacyLogger = parameters->parameterExists(component, sysLoggerParameter) &&
                                  parameters->getParameter(component, sysLoggerParameter)->rawValue().toInt() == 0;
        extension = legacyLogger ? QStringLiteral(".px4log") : QStringLiteral(".ulg");
    }
    // Entry 4 without a date, on a PX4 with SYS_LOGGER at 1, becomes log_4_UnknownDate.ulg. The
    // number is the list's own, which on ArduPilot is one below the vehicle's id.
    return QStringLiteral("log_%1_%2%3").arg(entry->id()).arg(date, extension);
}

bool LogDownloadController::_prepareLogDownload()
{
    _transfer.reset();
    TavLogEntry* entry = nullptr;
    for (int i = 0; i < _model->count() && !entry; ++i) {
        TavLogEntry* selected = _entry(i);
        if (!selected->selected()) continue;
        // Deselected when picked, not when done, so the next call moves on to another log even if
        // this one fails.
        selected->setSelected(false);
        emit selectionChanged();
        // Its size is not known, so no file could be told complete: an
        // empty one would pass for the log.
        if (!selected->received()) {
            qCWarning(LogDownloadLog) << "Log" << selected->id() << "was never listed by the vehicle; not downloaded";
            selected->setStatus(tr("Error"));
            continue;
        }
        entry = selected;
    }
    if (!entry) return false;

    const QString fileName = _logFileName(entry);
    QString path = _downloadPath + fileName;
    // Only the parts around the first dot are used, so the name must hold a single one; a
    // translation of UnknownDate must not bring another. If log_4_UnknownDate.bin exists,
    // log_4_UnknownDate_1.bin is tried next, then the same name with _2.
    const QStringList parts = fileName.split(QLatin1Char('.'));
    for (int number = 1; QFileInfo::exists(path); ++number) {
        path = _downloadPath + QStringLiteral("%1_%2.%3").arg(parts.value(0)).arg(number).arg(parts.value(1));
    }
    // The transfer keeps the id as the vehicle numbers it, in which data
    // arrives and requests go out.
    const auto vehicleId = Tav::checkedIntegral<uint16_t>(double(entry->id()) + _entryIdBase);
    if (!vehicleId) {
        qCWarning(LogDownloadLog) << "Log" << entry->id() << "has no 16-bit id on the vehicle";
        entry->setStatus(tr("Error"));
        return false;
    }
    _transfer = std::make_unique<LogTransfer>(*vehicleId, entry, entry->size());
    QString errorString;
    switch (_transfer->open(path, errorString)) {
    case LogTransfer::OpenResult::Opened:
        return true;
    case LogTransfer::OpenResult::CreateFailed:
        qCWarning(LogDownloadLog) << "Failed to create log file:" << QFileInfo(path).fileName() << errorString;
        break;
    case LogTransfer::OpenResult::AllocateFailed:
        qCWarning(LogDownloadLog) << "Failed to allocate space for log file:" << QFileInfo(path).fileName()
                                  << errorString;
        break;
    }
    _tellWriteFailed(errorString);
    _transfer->discard();
    entry->setStatus(tr("Error"));
    _transfer.reset();
    return false;
}

// Sends the request and starts no timer of its own; a lost one is made good by a later timeout
// through _requestMissingBins(). The retry count only goes to the debug log.
void LogDownloadController::_requestLogData(uint16_t id, uint32_t offset, uint32_t count, int retryCount)
{
    if (!_vehicle) return;
    const std::optional<RequestAddress> address = requestAddress(*_mavlinkProtocol, *_vehicle);
    if (!address) return;
    qCDebug(LogDownloadLog) << "Request log data (id:" << id << "offset:" << offset << "size:" << count
                            << "retryCount" << retryCount << ")";
    _vehicle->sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_log_request_data_pack_chan(address->gcsId, requesterComponentId, channel, &message,
                                                   address->targetSystem, address->targetComponent, id, offset,
                                                   count);
        },
        "LogDownloadController");
}

void LogDownloadController::_logData(UASInterface* uas, uint32_t ofs, uint16_t id, uint8_t count,
                                     const uint8_t* data)
{
    // Blocks that arrive after a transfer has ended or was cancelled find no _transfer and are
    // dropped.
    if (!_uas || uas != _uas || !_transfer) return;
    if (id != _transfer->entryId()) {
        qCWarning(LogDownloadLog) << "Received log data for wrong log";
        return;
    }
    using Result = LogTransfer::BlockResult;
    // Rejected blocks return early without touching _retries or the timer, so stray packets cannot
    // put off the request for missing ones. A file error is different: it gives up this log and
    // goes on to the next.
    switch (_transfer->writeBlock(ofs, count, reinterpret_cast<const char*>(data))) {
    case Result::Written:
        break;
    case Result::Misaligned:
        qCWarning(LogDownloadLog) << "Ignored misaligned incoming packet @" << ofs;
        return;
    case Result::BeyondLog:
        qCWarning(LogDownloadLog) << "Received log offset greater than expected";
        _transfer->setStatus(tr("Error"));
        return;
    case Result::OtherChunk:
        qCWarning(LogDownloadLog) << "Ignored packet for out of order chunk actual:expected"
                                  << ofs / LogTransfer::chunkSize << _transfer->currentChunk();
        return;
    case Result::Oversized:
        qCWarning(LogDownloadLog) << "Ignored log data reaching past the log's end @" << ofs << "count" << count;
        return;
    case Result::FileError:
        qCWarning(LogDownloadLog) << "Error while writing log file chunk" << _transfer->fileName()
                                  << _transfer->errorString();
        _tellWriteFailed(_transfer->errorString());
        _endTransfer(false);
        _startNextDownload();
        return;
    }
    _updateRateStatus();
    _retries = 0;
    _timer.start(_timing.retryTimeoutMsecs);
    // Tested before the chunk, because after the log's last block there is no further chunk to ask
    // for.
    if (_transfer->complete()) {
        _endTransfer(true);
        _startNextDownload();
        return;
    }
    if (_transfer->chunkComplete()) {
        // Has to come first: the request below needs the position and block count of the new
        // chunk.
        _transfer->advanceChunk();
        _requestLogData(_transfer->entryId(), _transfer->currentChunk() * LogTransfer::chunkSize,
                        uint32_t(_transfer->bins()) * LogTransfer::blockSize);
        return;
    }
    // A gap has just been filled up to blocks already held: ask for the next one.
    const int bin = int((ofs % LogTransfer::chunkSize) / LogTransfer::blockSize);
    // If blocks 3 to 5 were lost and 6 is held, the arrival of 5 closes that gap, and the next
    // request goes out now rather than at the timeout. While blocks arrive in order for the first
    // time, the following one is not held yet and nothing is asked. The range test keeps bin + 1
    // inside the chunk.
    if (bin < _transfer->bins() - 1 && _transfer->hasBin(bin + 1)) _requestMissingBins();
}

void LogDownloadController::_endTransfer(bool received)
{
    QString errorString;
    // A log whose blocks have all arrived still counts as failed when finish() cannot complete its
    // file.
    if (received && !_transfer->finish(errorString)) {
        _tellWriteFailed(errorString);
        received = false;
    }
    if (received) {
        _transfer->setStatus(tr("Downloaded"));
    } else {
        _transfer->setStatus(tr("Error"));
        _transfer->discard();
    }
    _transfer.reset();
}

void LogDownloadController::_tellWriteFailed(const QString& reason)
{
    // Takes the path from _transfer, so callers must report before they reset it.
    tavApp()->showAppMessage(tr("Log download failed: could not write '%1': %2").arg(_transfer->filePath(), reason));
}

void LogDownloadController::_requestMissingBins()
{
    if (!_transfer) return;
    if (_transfer->complete()) {
        _endTransfer(true);
        _startNextDownload();
        return;
    }
    if (_transfer->chunkComplete()) _transfer->advanceChunk();
    // Unlike the listing, a download has no retry limit: requests go on until the log is complete,
    // its file fails or it is cancelled.
    ++_retries;
    _updateRateStatus();
    // The pair is a half-open range: (3, 6) asks for blocks 3, 4 and 5, that is 3 * blockSize
    // bytes starting 3 * blockSize into the chunk. Later gaps wait for further calls.
    const QPair<int, int> missing = _transfer->firstMissingBins();
    const uint32_t offset = _transfer->currentChunk() * LogTransfer::chunkSize +
                            uint32_t(missing.first) * LogTransfer::blockSize;
    _requestLogData(_transfer->entryId(), offset, uint32_t(missing.second - missing.first) * LogTransfer::blockSize,
                    _retries);
}

void LogDownloadController::_updateRateStatus()
{
    const qint64 elapsed = _transfer->rateTimer.elapsed();
    // Leaving on short intervals also keeps elapsed from being 0 in the division below.
    if (elapsed < rateRefreshMsecs) return;
    const double rate = double(_transfer->rateBytes) / (double(elapsed) / 1000.0);
    // Smoothed so that one interval moves the display little: 1800 bytes in 20 ms are 90000 bytes
    // per second, which lift an average of 0 to 4500. An interval without data lowers the average
    // by 5 percent.
    _transfer->rateAverage = _transfer->rateAverage * 0.95 + rate * 0.05;
    _transfer->rateBytes = 0;
    _transfer->setStatus(QStringLiteral("%1 (%2/s)")
                             .arg(TavMapEngine::byteSizeToString(_transfer->written()),
                                  TavMapEngine::byteSizeToString(quint64(_transfer->rateAverage))));
    _transfer->rateTimer.restart();
}

void LogDownloadController::eraseAll()
{
    if (!_vehicle || !_uas) return;
    // Stopped before the vehicle drops the log it is sending.
    if (_downloadingLogs) cancel();
    const std::optional<RequestAddress> address = requestAddress(*_mavlinkProtocol, *_vehicle);
    if (!address) return;
    _vehicle->sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_log_erase_pack_chan(address->gcsId, requesterComponentId, channel, &message,
                                            address->targetSystem, address->targetComponent);
        },
        "LogDownloadController");
    refresh();
}

void LogDownloadController::cancel()
{
    if (_uas) _stopListing();
    if (_transfer) {
        // The running log was deselected when it was picked, so _deselectAll() would pass it over;
        // its status is set here.
        _transfer->setStatus(tr("Canceled"));
        _transfer->discard();
        _transfer.reset();
    }
    _deselectAll(tr("Canceled"));
    // Comes last, once no transfer is left, because it resumes loss detection and tells the
    // listeners that downloading is over.
    _setDownloadingLogs(false);
}
