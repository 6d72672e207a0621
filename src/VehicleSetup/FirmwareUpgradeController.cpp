/*
 * Runs a firmware upgrade from the search for a board to the end of its flash. startBoardSearch()
 * suspends the links and starts the worker, whose signals report the board and then its open
 * bootloader. A flash request starts a download at once when the bootloader is open and is
 * otherwise deferred until _foundBoardInfo(); the finished download is loaded as a FirmwareImage,
 * checked against the board and handed to the worker. The flags _searching, _opening,
 * _bootloaderFound, _deferredFlash and _flashing hold the state between these steps, and failures
 * of an attempt pass through _failAndCancel(). Release names and the ArduPilot manifest are
 * fetched on construction, independently of a board.
 */
#include "FirmwareUpgradeController.h"

#include "Fact.h"
#include "FirmwareCatalogue.h"
#include "FirmwareUpgradeSettings.h"
#include "LinkManager.h"
#include "MultiVehicleManager.h"
#include "PX4FirmwareUpgradeThreadController.h"
#include "SettingsManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavFileDownload.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"

#include <QDir>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace {

const QString hyphenLine = QStringLiteral("------------------------------------------");

// Collects from the running application what the public one-argument constructor passes on; the
// other constructor takes the same things from its caller.
FirmwareUpgradeController::Services applicationServices()
{
    TavToolbox* toolbox = tavApp()->toolbox();
    const FirmwareCatalogue::Hosts hosts = FirmwareCatalogue::Hosts::fromSettings();
    FirmwareUpgradeController::Services services;
    services.linkManager = toolbox->linkManager();
    services.vehicles = toolbox->multiVehicleManager();
    services.settings = toolbox->settingsManager()->firmwareUpgradeSettings();
    services.px4BuildServer = hosts.px4BuildServer;
    services.ardupilotFirmwareServer = hosts.ardupilotFirmwareServer;
    services.restApi = hosts.restApi;
    services.metaDataFiles = {tavApp()->cachedParameterMetaDataFile(), tavApp()->cachedAirframeMetaDataFile()};
    return services;
}

FirmwareCatalogue::Hosts catalogueHosts(const FirmwareUpgradeController::Services& services)
{
    FirmwareCatalogue::Hosts hosts;
    hosts.px4BuildServer = services.px4BuildServer;
    hosts.ardupilotFirmwareServer = services.ardupilotFirmwareServer;
    hosts.restApi = services.restApi;
    return hosts;
}

// Works only for enums registered with Qt's meta-object system, from which the name is read.
template<typename Enum>
const char* enumeratorName(Enum value)
{
    return QMetaEnum::fromType<Enum>().valueToKey(value);
}

// What a user may flash by address: a file of this machine (as a path or a
// file URL) or an https address. Firmware runs on the aircraft, so nothing
// fetched in the clear is accepted.
std::optional<QString> flashableAddress(const QString& address)
{
    // StrictMode makes a malformed address invalid instead of letting QUrl repair it into
    // something the user did not type.
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile()) {
        return url.toLocalFile();
    }
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()) {
        return address;
    }
    // A plain path need not be a valid URL, so validity is not asked for here. A relative path is
    // refused, and so is an http address, because it has a scheme but matched neither case above.
    if (url.scheme().isEmpty() && QDir::isAbsolutePath(address)) {
        return address;
    }
    return std::nullopt;
}

} // namespace

// Defined here so that the class declaration needs no catalogue types. The constructors and the
// destructor stay below it, where the type is complete.
struct FirmwareUpgradeController::ManifestEntries {
    QList<FirmwareCatalogue::ManifestEntry> entries;
};

FirmwareUpgradeController::FirmwareUpgradeController(QObject* parent)
    : FirmwareUpgradeController(applicationServices(), parent)
{
}

FirmwareUpgradeController::FirmwareUpgradeController(const Services& services, QObject* parent)
    : QObject(parent)
    , _services(services)
    , _linkManager(services.linkManager)
    , _catalogue(std::make_unique<FirmwareCatalogue>(catalogueHosts(services)))
    , _threadController(new PX4FirmwareUpgradeThreadController(this))
    , _manifestEntries(std::make_unique<ManifestEntries>())
    , _eraseTimer(new QTimer(this))
{
    using Thread = PX4FirmwareUpgradeThreadController;
    using Self = FirmwareUpgradeController;
    // Everything the worker finds out arrives through these signals. They are connected before a
    // search can start, so no report is missed.
    connect(_threadController, &Thread::foundBoard, this, &Self::_foundBoard);
    connect(_threadController, &Thread::noBoardFound, this, &Self::_noBoardFound);
    connect(_threadController, &Thread::boardGone, this, &Self::_boardGone);
    connect(_threadController, &Thread::foundBoardInfo, this, &Self::_foundBoardInfo);
    connect(_threadController, &Thread::error, this, &Self::_error);
    connect(_threadController, &Thread::updateProgress, this, &Self::_updateProgress);
    connect(_threadController, &Thread::status, this, &Self::_status);
    connect(_threadController, &Thread::eraseStarted, this, &Self::_eraseStarted);
    connect(_threadController, &Thread::eraseComplete, this, &Self::_eraseComplete);
    connect(_threadController, &Thread::flashComplete, this, &Self::_flashComplete);
    connect(_threadController, &Thread::releasedFlashComplete, this, &Self::_releasedFlashComplete);
    connect(_threadController, &Thread::releasedFlashError, this, &Self::_releasedFlashError);

    _eraseTimer->setObjectName(QStringLiteral("eraseTimer"));
    _eraseTimer->setInterval(eraseTickMs);
    connect(_eraseTimer, &QTimer::timeout, this, &Self::_eraseProgressTick);
    // A changed setting only filters the manifest entries already held; nothing is downloaded
    // again.
    connect(_services.settings->apmChibiOS(), &Fact::rawValueChanged, this, &Self::_buildAPMFirmwareNames);
    connect(_services.settings->apmVehicleType(), &Fact::rawValueChanged, this, &Self::_buildAPMFirmwareNames);

    // Started last, when the members their completion slots use are in place. The two requests do
    // not depend on each other, and a failure of either leaves flashing by address possible.
    _requestPX4Releases();
    _requestArduPilotManifest();
}

// The link manager lets links connect again once its suspension's owner is
// gone.
FirmwareUpgradeController::~FirmwareUpgradeController() = default;

void FirmwareUpgradeController::startBoardSearch()
{
    // Suspended before the links are closed, so that a link cannot connect again in between and
    // take the port of the board being searched for.
    _linkManager->setConnectionsSuspended(this, tr("Connect not allowed during Firmware Upgrade."));
    // A vehicle's link stays: the board being flashed is another one, and the
    // flight in progress keeps its telemetry.
    if (!_services.vehicles->activeVehicle()) {
        _linkManager->disconnectAll();
    }
    // The worker releases the board of the search before, and nothing more
    // is told of it but the end of its flash.
    _endAttempt();
    // Set after _endAttempt(), which leaves this flag alone. It stays true until a board that
    // appears during the search is being opened.
    _searching = true;
    _threadController->startFindBoardLoop();
}

// Ends the attempt but not necessarily the search: while _searching is set the links stay
// suspended. Once _foundBoard() has cleared it, a cancel lets them connect again.
void FirmwareUpgradeController::cancel()
{
    _endAttempt();
    _threadController->cancel();
    // A search that goes on may still open a board.
    if (!_searching) {
        _allowConnections();
    }
}

// Resets what belongs to one attempt, for both cancel() and startBoardSearch(). It does not tell
// the worker anything; each caller does that right after.
void FirmwareUpgradeController::_endAttempt()
{
    _eraseTimer->stop();
    _abortFirmwareDownload();
    // A flash armed for the board that is let go must not go to a later one.
    _deferredFlash = false;
    // The worker closes the bootloader, also one it is opening now: a new
    // flash waits for the board to be found again, after the worker has let
    // go of the image.
    _bootloaderFound = false;
    _opening = false;
    _flashing = false;
}

bool FirmwareUpgradeController::_refuseSecondFlash()
{
    // _flashing is set when a download starts and lasts through the flash itself, until
    // _flashComplete() or _endAttempt() clears it.
    if (!_flashing) {
        return false;
    }
    // Only logged, not sent through _failAndCancel(), because that would cancel the flash that is
    // running.
    qCWarning(FirmwareUpgradeLog) << "Flash request ignored: a flash is running";
    _logStatus(tr("A firmware upgrade is already running; the new request was ignored."));
    return true;
}

// The table of addresses depends on the board id, which is known only once the bootloader has
// answered. Until then the selection is kept and _foundBoardInfo() calls this method again with
// it.
void FirmwareUpgradeController::flash(AutoPilotStackType_t stackType, FirmwareBuildType_t firmwareType,
                                      FirmwareVehicleType_t vehicleType)
{
    qCDebug(FirmwareUpgradeLog) << "FirmwareUpgradeController::flash stackType:firmwareType:vehicleType"
                                << enumeratorName(stackType) << enumeratorName(firmwareType)
                                << enumeratorName(vehicleType);
    if (_refuseSecondFlash()) {
        return;
    }
    const FirmwareSelection selection{stackType, firmwareType, vehicleType};
    if (_bootloaderFound) {
        _resolveFirmwareUrl(selection);
        return;
    }
    // _deferFlash() has already reported the failure and ended the attempt.
    if (!_deferFlash()) {
        return;
    }
    _deferredSelection = selection;
    // An address left from an earlier request would win over the selection in _foundBoardInfo().
    _firmwareUrl.clear();
}

// Takes an address given by the user instead of a selection. An empty or refused address ends the
// attempt, not just the request.
void FirmwareUpgradeController::flashFirmwareUrl(const QString& firmwareUrl)
{
    if (_refuseSecondFlash()) {
        return;
    }
    if (firmwareUrl.isEmpty()) {
        _failAndCancel(tr("No firmware file selected"));
        return;
    }
    const std::optional<QString> address = flashableAddress(firmwareUrl);
    if (!address) {
        _failAndCancel(tr("Firmware can only be flashed from a local file or an https address: %1").arg(firmwareUrl));
        return;
    }
    // Stored before the bootloader is checked: if the flash is deferred, a non-empty address is
    // what tells _foundBoardInfo() to skip the selection.
    _firmwareUrl = *address;
    if (_bootloaderFound) {
        _startFirmwareDownload();
        return;
    }
    // The result needs no check, since a failure has been reported and nothing follows.
    _deferFlash();
}

bool FirmwareUpgradeController::_deferFlash()
{
    // Without a bootloader to come the flash would wait for nothing.
    if (!_bootloaderMayCome()) {
        _error(tr("No board is open in its bootloader to flash"));
        return false;
    }
    // Remembers only that a flash is wanted; the callers keep what to flash in _deferredSelection
    // or _firmwareUrl.
    _deferredFlash = true;
    return true;
}

void FirmwareUpgradeController::flashSingleFirmwareMode(FirmwareBuildType_t firmwareType)
{
    flash(SingleFirmwareMode, firmwareType, DefaultVehicleFirmware);
}

FirmwareUpgradeController::FirmwareVehicleType_t FirmwareUpgradeController::vehicleTypeFromFirmwareSelectionIndex(
    int index)
{
    // An index outside the list, such as -1, is logged and answered with CopterFirmware, so
    // callers get a usable type but cannot tell the fallback from a real choice.
    if (index < 0 || index >= _selectionIndexVehicleTypes.count()) {
        qCWarning(FirmwareUpgradeLog) << "Invalid index, index:count" << index << _selectionIndexVehicleTypes.count();
        return CopterFirmware;
    }
    return _selectionIndexVehicleTypes.at(index);
}

// Looks at the ports present at the time of the call, independently of the search. Two boards of
// the same kind give the same name twice.
QStringList FirmwareUpgradeController::availableBoardsName()
{
    QStringList names;
    const QList<TavSerialPortInfo> ports = TavSerialPortInfo::availablePorts();
    for (const TavSerialPortInfo& port : ports) {
        TavSerialPortInfo::BoardType_t boardType = TavSerialPortInfo::BoardType_t::Unknown;
        QString name;
        if (!port.getBoardInfo(boardType, name)) {
            continue;
        }
        if (boardType == TavSerialPortInfo::BoardType_t::Pixhawk || boardType == TavSerialPortInfo::BoardType_t::SiKRadio
            || boardType == TavSerialPortInfo::BoardType_t::PX4Flow) {
            names.append(name);
        }
    }
    return names;
}

void FirmwareUpgradeController::setDownloadingFirmwareList(bool downloading)
{
    if (downloading == _downloadingFirmwareList) {
        return;
    }
    _downloadingFirmwareList = downloading;
    emit downloadingFirmwareListChanged(downloading);
}

// Changes only the name; the port and board class stay those of the last _foundBoard().
void FirmwareUpgradeController::setBoardType(const QString& boardType)
{
    if (boardType == _boardName) {
        return;
    }
    _boardName = boardType;
    emit boardFound();
}

void FirmwareUpgradeController::setSelectedFirmwareBuildType(FirmwareBuildType_t firmwareType)
{
    // Always rebuilt: the page sets the type to ask for the list afresh.
    _selectedFirmwareBuildType = firmwareType;
    // Goes out even when the type is unchanged, and before the rebuild, so a directly connected
    // handler still sees the old firmware list.
    emit selectedFirmwareBuildTypeChanged(firmwareType);
    _buildAPMFirmwareNames();
}

// The names, the addresses and the best index share one change signal, so a handler of it reads
// all three again. Setting them one by one can emit it up to three times.
void FirmwareUpgradeController::setApmFirmwareNames(const QStringList& names)
{
    if (names == _apmFirmwareNames) {
        return;
    }
    _apmFirmwareNames = names;
    emit apmFirmwareNamesChanged();
}

void FirmwareUpgradeController::setApmFirmwareNamesBestIndex(int index)
{
    if (index == _apmFirmwareNamesBestIndex) {
        return;
    }
    _apmFirmwareNamesBestIndex = index;
    emit apmFirmwareNamesChanged();
}

void FirmwareUpgradeController::setApmFirmwareUrls(const QStringList& urls)
{
    if (urls == _apmFirmwareUrls) {
        return;
    }
    _apmFirmwareUrls = urls;
    emit apmFirmwareNamesChanged();
}

QQuickItem* FirmwareUpgradeController::statusLog() const
{
    return _statusLog;
}

void FirmwareUpgradeController::setStatusLog(QQuickItem* statusLog)
{
    _statusLog = statusLog;
}

QQuickItem* FirmwareUpgradeController::progressBar() const
{
    return _progressBar;
}

void FirmwareUpgradeController::setProgressBar(QQuickItem* progressBar)
{
    _progressBar = progressBar;
}

// firstAttempt marks a board that was there when the search began. For such a board the search
// goes on, and _searching and _opening keep their values.
void FirmwareUpgradeController::_foundBoard(bool firstAttempt, const TavSerialPortInfo& portInfo, int boardType,
                                            const QString& boardName)
{
    // The port is kept because _buildAPMFirmwareNames() later needs its description, long after
    // this call.
    _boardPort = portInfo;
    _boardClass = boardType;
    _boardName = boardName;
    // The worker stops searching to open a board that has just appeared;
    // its bootloader's information or an error follows.
    if (!firstAttempt) {
        _searching = false;
        _opening = true;
    }
    qCDebug(FirmwareUpgradeLog) << "Board found:" << portInfo.manufacturer() << portInfo.description();

    // A flash deferred before this board was found is not carried over to it.
    _deferredFlash = false;
    // A radio has exactly one firmware: one plugged in after the search began
    // is flashed without asking.
    if (boardType == sikRadioBoardClass && !firstAttempt) {
        _deferredFlash = true;
        _deferredSelection = {SiKRadio, StableFirmware, DefaultVehicleFirmware};
        // With no address set, _foundBoardInfo() uses the radio selection above.
        _firmwareUrl.clear();
    }
    qCDebug(FirmwareUpgradeLog) << "Board class and name:" << boardType << boardName;
    emit boardFound();
}

void FirmwareUpgradeController::_noBoardFound()
{
    emit noBoardFound();
}

void FirmwareUpgradeController::_boardGone()
{
    emit boardGone();
}

void FirmwareUpgradeController::_foundBoardInfo(int bootloaderVersion, int boardID, int flashSize)
{
    // Information of a board a cancel or a new search released never comes
    // this far: the thread controller drops it.
    _opening = false;
    // The worker reports unsigned numbers through int signals.
    _bootloaderFound = true;
    // The casts restore numbers above 2147483647, which arrive negative: -1 becomes 4294967295.
    _bootloaderVersion = static_cast<quint32>(bootloaderVersion);
    _bootloaderBoardID = static_cast<quint32>(boardID);
    _bootloaderBoardFlashSize = static_cast<quint32>(flashSize);

    _logStatus(tr("Connected to bootloader:"));
    _logStatus(tr("  Version: %1").arg(_bootloaderVersion));
    _logStatus(tr("  Board ID: %1").arg(_bootloaderBoardID));
    _logStatus(tr("  Flash size: %1").arg(_bootloaderBoardFlashSize));

    if (_deferredFlash) {
        // An address the user gave is flashed as given, not the selection.
        if (_firmwareUrl.isEmpty()) {
            // _bootloaderFound is already true here, so this call resolves the address instead of
            // deferring once more.
            flash(_deferredSelection.stack, _deferredSelection.buildType, _deferredSelection.vehicleType);
        } else {
            _startFirmwareDownload();
        }
        return;
    }
    // When the manifest has not arrived yet, the list is built later by
    // _ardupilotManifestDownloadComplete(), which sees that the bootloader is open.
    if (!_manifestEntries->entries.isEmpty()) {
        _buildAPMFirmwareNames();
    }
    emit showFirmwareSelectDlg();
}

// Any worker error ends the attempt, whatever stage it had reached.
void FirmwareUpgradeController::_error(const QString& errorString)
{
    _failAndCancel(tr("Error: %1").arg(errorString));
}

void FirmwareUpgradeController::_status(const QString& status)
{
    _logStatus(status);
}

void FirmwareUpgradeController::_flashComplete()
{
    _logStatus(tr("Upgrade complete"), true);
    _logStatus(hyphenLine);
    emit flashComplete();
    _flashing = false;
    // The worker has rebooted the board out of its bootloader.
    _bootloaderFound = false;
    // Pairs with the suspension made in startBoardSearch(), so vehicles can connect again without
    // a further call.
    _allowConnections();
}

// The user has moved on: only the line tells what the board now holds, and
// the attempt under way is left as it is.
void FirmwareUpgradeController::_releasedFlashComplete()
{
    _logStatus(tr("The earlier, cancelled upgrade completed: the board was flashed"));
}

void FirmwareUpgradeController::_releasedFlashError(const QString& errorString)
{
    _logStatus(tr("The earlier, cancelled upgrade failed: %1").arg(errorString));
}

void FirmwareUpgradeController::_updateProgress(int curr, int total)
{
    // Guards the division; 512 of 2048 sets the bar to 0.25.
    if (total > 0) {
        _setProgress(static_cast<double>(curr) / static_cast<double>(total));
    }
}

void FirmwareUpgradeController::_eraseStarted()
{
    // Each erase counts from zero, so the bar does not start where an earlier one stopped.
    _eraseTickCount = 0;
    _eraseTimer->start();
}

void FirmwareUpgradeController::_eraseComplete()
{
    _eraseTimer->stop();
}

void FirmwareUpgradeController::_eraseProgressTick()
{
    // The board reports nothing while it erases; the bar shows the usual
    // duration and runs past the end when the erase takes longer.
    ++_eraseTickCount;
    // The cast comes first so that the division is done in floating point; whole numbers would
    // leave the bar at 0 until the expected time is over.
    _setProgress(static_cast<double>(_eraseTickCount) * eraseTickMs / expectedEraseMs);
}

void FirmwareUpgradeController::_firmwareDownloadProgress(qint64 curr, qint64 total)
{
    // Without a positive total there is no fraction to show, and the bar stays where it is.
    if (total > 0) {
        _setProgress(static_cast<double>(curr) / static_cast<double>(total));
    }
}

void FirmwareUpgradeController::_firmwareDownloadComplete(const QString& remoteFile, const QString& localFile,
                                                          const QString& errorMsg)
{
    Q_UNUSED(remoteFile)
    if (sender() != _firmwareDownload) {
        return;
    }
    // Deleted later because its own signal is being handled. The pointer is cleared at once, so
    // that a _failAndCancel() below finds no download to abort.
    _firmwareDownload->deleteLater();
    _firmwareDownload = nullptr;

    if (!errorMsg.isEmpty()) {
        _failAndCancel(errorMsg);
        return;
    }
    _logStatus(tr("Download complete"));

    auto* image = new FirmwareImage(_services.metaDataFiles, this);
    // Connected before load(), which sends its messages while it runs.
    connect(image, &FirmwareImage::statusMessage, this, &FirmwareUpgradeController::_status);
    connect(image, &FirmwareImage::errorMessage, this, &FirmwareUpgradeController::_error);
    // The board id reported by the bootloader goes along, so that a JSON image made for another
    // board is refused.
    if (!image->load(localFile, _bootloaderBoardID)) {
        _failAndCancel(tr("Image load failed"));
        return;
    }
    if (!_bootloaderFound) {
        _failAndCancel(tr("Bootloader not found"));
        return;
    }
    // A flash size of 0 means that there is no limit to compare with, and the check is skipped.
    if (_bootloaderBoardFlashSize != 0 && image->imageSize() > _bootloaderBoardFlashSize) {
        _failAndCancel(tr("Image size of %1 is too large for board flash size %2")
                           .arg(image->imageSize())
                           .arg(_bootloaderBoardFlashSize));
        return;
    }
    // _flashing stays set from here on; the worker's flashComplete or error signal ends it.
    _threadController->startFlash(image);
}

void FirmwareUpgradeController::_px4ReleasesGithubDownloadComplete(const QString& remoteFile,
                                                                   const QString& localFile, const QString& errorMsg)
{
    Q_UNUSED(remoteFile)
    sender()->deleteLater();
    if (!errorMsg.isEmpty()) {
        qCWarning(FirmwareUpgradeLog) << "PX4 releases github download failed" << errorMsg;
        return;
    }
    FirmwareCatalogue::ReleaseNames names;
    QString errorString;
    const bool read = FirmwareCatalogue::readPX4ReleasesFile(localFile, names, errorString);
    // Removed whether or not it could be read, before the result is looked at.
    TavFileDownload::removeDownloadedFile(localFile);
    if (!read) {
        qCWarning(FirmwareUpgradeLog) << errorString;
        return;
    }
    // Stable and beta are treated separately: a missing name leaves its old value in place and
    // does not hold back the other.
    if (names.stable.isEmpty()) {
        qCDebug(FirmwareUpgradeLog) << "Unable to find px4 stable version";
    } else {
        qCDebug(FirmwareUpgradeLog) << "Found px4 stable version" << names.stable;
        _px4StableVersion = names.stable;
        emit px4StableVersionChanged(names.stable);
    }
    if (names.beta.isEmpty()) {
        qCDebug(FirmwareUpgradeLog) << "Unable to find px4 beta version";
    } else {
        qCDebug(FirmwareUpgradeLog) << "Found px4 beta version" << names.beta;
        _px4BetaVersion = names.beta;
        emit px4BetaVersionChanged(names.beta);
    }
}

// Fills the entries that _buildAPMFirmwareNames() filters. The download flag is cleared at the end
// on success and failure alike, so the page does not wait for a list that failed.
void FirmwareUpgradeController::_ardupilotManifestDownloadComplete(const QString& remoteFile,
                                                                   const QString& localFile, const QString& errorMsg)
{
    sender()->deleteLater();
    if (errorMsg.isEmpty()) {
        qCDebug(FirmwareUpgradeLog) << "_ardupilotManifestDownloadFinished" << remoteFile << localFile;
        QString errorString;
        if (_catalogue->readManifestFile(localFile, _manifestEntries->entries, errorString)) {
            // Without an open bootloader there is no board id to filter by; _foundBoardInfo()
            // builds the list when one opens.
            if (_bootloaderFound) {
                _buildAPMFirmwareNames();
            }
        } else {
            qCWarning(FirmwareUpgradeLog) << errorString;
        }
        TavFileDownload::removeDownloadedFile(localFile);
    } else {
        qCWarning(FirmwareUpgradeLog) << "ArduPilot Manifest download failed" << errorMsg;
    }
    setDownloadingFirmwareList(false);
}

// Filters the manifest entries by the port, board id, build type and settings as they are now. It
// runs again whenever one of the choices changes, so it must not rely on an earlier result.
void FirmwareUpgradeController::_buildAPMFirmwareNames()
{
    // This board class takes no part in the list, and names built for an earlier board are left as
    // they are.
    if (_boardClass == px4FlowBoardClass) {
        return;
    }
    const QString description = _boardPort.description();
    qCDebug(FirmwareUpgradeLog) << QStringLiteral("_buildAPMFirmwareNames description(%1) vid(%2/0x%3) pid(%4/0x%5)")
                                       .arg(description)
                                       .arg(_boardPort.vendorIdentifier())
                                       .arg(_boardPort.vendorIdentifier(), 0, 16)
                                       .arg(_boardPort.productIdentifier())
                                       .arg(_boardPort.productIdentifier(), 0, 16);

    FirmwareCatalogue::BoardMatch board;
    board.buildType = _selectedFirmwareBuildType;
    // The stored value 0 stands for ChibiOS; any other number selects the builds without it.
    board.chibios = _services.settings->apmChibiOS()->rawValue().toInt() == 0;
    // A stored type outside the list matches no firmware.
    const std::optional<int> vehicleType = Tav::checkedIntegral<int>(
        _services.settings->apmVehicleType()->rawValue().toDouble(), CopterFirmware, SubFirmware);
    board.vehicleType = vehicleType ? static_cast<FirmwareVehicleType_t>(*vehicleType) : DefaultVehicleFirmware;
    board.boardId = _bootloaderBoardID;
    board.portDescription = description;

    const FirmwareCatalogue::ApmFirmwareList list =
        FirmwareCatalogue::apmFirmwareList(_manifestEntries->entries, board);
    // Written directly, not through the setters, so that names, addresses and index change
    // together and handlers hear of it once.
    _apmFirmwareNames = list.names;
    _apmFirmwareUrls = list.urls;
    _apmFirmwareNamesBestIndex = list.bestIndex;
    emit apmFirmwareNamesChanged();
}

void FirmwareUpgradeController::_requestPX4Releases()
{
    auto* download = new TavFileDownload(this);
    connect(download, &TavFileDownload::downloadComplete, this,
            &FirmwareUpgradeController::_px4ReleasesGithubDownloadComplete);
    // If the request cannot start, the completion slot that would delete the download does not
    // run, so it is deleted here.
    if (!download->download(_catalogue->px4ReleasesUrl())) {
        qCWarning(FirmwareUpgradeLog) << "PX4 releases github download failed" << _catalogue->px4ReleasesUrl();
        download->deleteLater();
    }
}

void FirmwareUpgradeController::_requestArduPilotManifest()
{
    // Set before the request starts; either the completion slot or the failure branch below clears
    // it.
    setDownloadingFirmwareList(true);
    auto* download = new TavFileDownload(this);
    connect(download, &TavFileDownload::downloadComplete, this,
            &FirmwareUpgradeController::_ardupilotManifestDownloadComplete);
    if (!download->download(_catalogue->ardupilotManifestUrl())) {
        qCWarning(FirmwareUpgradeLog) << "ArduPilot Manifest download failed" << _catalogue->ardupilotManifestUrl();
        download->deleteLater();
        setDownloadingFirmwareList(false);
    }
}

// Needs an open bootloader, since the table is chosen by its board id. Each way out either starts
// the download or ends the attempt with a message.
void FirmwareUpgradeController::_resolveFirmwareUrl(const FirmwareSelection& selection)
{
    const FirmwareCatalogue::FirmwareTable table = _catalogue->firmwareTableForBoard(_bootloaderBoardID);
    // A custom build has no entry to look up; its address comes in through flashFirmwareUrl().
    if (selection.buildType == CustomFirmware) {
        _firmwareUrl.clear();
        _failAndCancel(tr("Custom firmware selected but no filename given."));
        return;
    }
    const auto entry = table.constFind(selection);
    if (entry == table.cend()) {
        _failAndCancel(tr("Unable to find specified firmware for board type"));
        return;
    }
    _firmwareUrl = entry.value();
    // A table entry can exist without an address, which is reported apart from a selection that
    // has no entry.
    if (_firmwareUrl.isEmpty()) {
        _failAndCancel(tr("No firmware file selected"));
        return;
    }
    _startFirmwareDownload();
}

// Expects _firmwareUrl to be set. A local file takes the same path through TavFileDownload as an
// https address, so both end in _firmwareDownloadComplete().
void FirmwareUpgradeController::_startFirmwareDownload()
{
    _logStatus(tr("Downloading firmware..."));
    _logStatus(tr(" From: %1").arg(_firmwareUrl));

    // An older download is let go before its pointer is overwritten.
    _abortFirmwareDownload();
    // Set before the request starts, so a second flash request is refused during the download as
    // well. A failed start clears it again through _failAndCancel().
    _flashing = true;
    _firmwareDownload = new TavFileDownload(this);
    connect(_firmwareDownload, &TavFileDownload::downloadProgress, this,
            &FirmwareUpgradeController::_firmwareDownloadProgress);
    connect(_firmwareDownload, &TavFileDownload::downloadComplete, this,
            &FirmwareUpgradeController::_firmwareDownloadComplete);
    if (!_firmwareDownload->download(_firmwareUrl)) {
        // Nothing will complete: without this the search would wait for ever
        // with connections suspended.
        _failAndCancel(tr("Unable to start the firmware download from %1").arg(_firmwareUrl));
    }
}

void FirmwareUpgradeController::_abortFirmwareDownload()
{
    if (!_firmwareDownload) {
        return;
    }
    // Deleting the download aborts its request; its late report is dropped.
    _firmwareDownload->disconnect(this);
    _firmwareDownload->deleteLater();
    _firmwareDownload = nullptr;
}

// Appends a line to whatever item the page has set, critical ones in yellow. Without an item the
// text goes to the application log.
void FirmwareUpgradeController::_logStatus(const QString& text, bool critical)
{
    if (!_statusLog) {
        qCWarning(FirmwareUpgradeLog) << "Internal error: no status log for" << text;
        return;
    }
    const QVariant line = critical ? QStringLiteral("<font color=\"yellow\">%1</font>").arg(text) : text;
    // A page's own append function takes a variant, a text area's a string.
    const QMetaObject* metaObject = _statusLog->metaObject();
    // The method is looked up by its exact signature, because invokeMethod() finds it only when
    // the argument types match.
    if (metaObject->indexOfMethod("append(QVariant)") >= 0) {
        // A function written in QML returns a variant, so a place for the result is passed
        // although it is not used.
        QVariant result;
        QMetaObject::invokeMethod(_statusLog, "append", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, line));
    } else if (metaObject->indexOfMethod("append(QString)") >= 0) {
        QMetaObject::invokeMethod(_statusLog, "append", Q_ARG(QString, line.toString()));
    } else {
        qCWarning(FirmwareUpgradeLog) << "Internal error: the status log has no append method for" << text;
    }
}

// Common end of a failed attempt. Handlers of error() run before cancel() resets the state, and
// callers return right after it, since the download and the flags of the attempt are gone.
void FirmwareUpgradeController::_failAndCancel(const QString& text)
{
    _logStatus(text);
    _logStatus(tr("Upgrade cancelled"), true);
    _logStatus(hyphenLine);
    emit error();
    cancel();
}

void FirmwareUpgradeController::_setProgress(double value)
{
    if (!_progressBar) {
        qCWarning(FirmwareUpgradeLog) << "Internal error: no progress bar";
        return;
    }
    // Set by property name, so any item with a value property will do. The progress slots pass a
    // fraction in which 1 is complete.
    _progressBar->setProperty("value", value);
}

void FirmwareUpgradeController::_allowConnections()
{
    if (_linkManager) {
        // The same object that suspended the connections must be named here as their owner.
        _linkManager->setConnectionsAllowed(this);
    }
}
