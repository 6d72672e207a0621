/*
 * Fetches the metadata of one component type and hands the JSON file to its CompInfo. The states
 * run in table order: ask the vehicle for the general uri by one message, then by another,
 * download the metadata, try the fallback uri, download the translation summary, translate, and
 * deliver. A state either advances at once or starts a request whose handler advances, so each
 * path must do so exactly once. The download handlers read what _requestFile stored about the
 * current file, so only one download may run at a time.
 */
#include "RequestMetaDataTypeStateMachine.h"

#include "CompInfo.h"
#include "ComponentInformationCache.h"
#include "ComponentInformationManager.h"
#include "ComponentInformationTranslation.h"
#include "FTPManager.h"
#include "LinkConfiguration.h"
#include "LinkInterface.h"
#include "TavCachedFileDownload.h"
#include "TavLZMA.h"
#include "TavMAVLink.h"
#include "VehicleLinkManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

namespace {

// A file with a CRC is always fetched anew; others, and the TS files of
// translations, may come from the downloader's disk cache while younger.
constexpr int uncheckedMaxCacheAgeSecs = 3 * 24 * 60 * 60;
// A slow FTP transfer is given this long before its pace is judged...
constexpr qint64 slowDownloadGraceSecs = 10;
// ...and abandoned when it would take longer than this in all.
constexpr double slowDownloadMaxTotalSecs = 40.0;
// Downloads move into our folder under a prefix by role, so that a metadata
// file and a translation summary of the same name cannot meet.
constexpr const char* metaDataFilePrefix = "metadata-";
constexpr const char* translationFilePrefix = "translation-";
// Where a translation summary, which has no cache tag, is decompressed to.
constexpr const char* inflatedTranslationSummaryName = "translation-summary.json";

QString typeToString(int type)
{
    switch (type) {
    case COMP_METADATA_TYPE_GENERAL:
        return QStringLiteral("COMP_METADATA_TYPE_GENERAL");
    case COMP_METADATA_TYPE_PARAMETER:
        return QStringLiteral("COMP_METADATA_TYPE_PARAMETER");
    case COMP_METADATA_TYPE_COMMANDS:
        return QStringLiteral("COMP_METADATA_TYPE_COMMANDS");
    case COMP_METADATA_TYPE_PERIPHERALS:
        return QStringLiteral("COMP_METADATA_TYPE_PERIPHERALS");
    case COMP_METADATA_TYPE_EVENTS:
        return QStringLiteral("COMP_METADATA_TYPE_EVENTS");
    case COMP_METADATA_TYPE_ACTUATORS:
        return QStringLiteral("COMP_METADATA_TYPE_ACTUATORS");
    default:
        return QStringLiteral("Unknown");
    }
}

// A char array of a message that need not end in NUL.
template<size_t size>
QString textOf(const char (&text)[size])
{
    // qstrnlen stops at the first NUL or at the array's size, so a text that fills the whole array
    // is taken complete and nothing beyond it is read.
    return QString::fromUtf8(text, static_cast<int>(qstrnlen(text, size)));
}

bool isMavlinkFtpUri(const QString& uri)
{
    return uri.startsWith(QStringLiteral("%1://").arg(QStringLiteral("mftp")), Qt::CaseInsensitive);
}

// The address to fetch over HTTP(S) with its scheme in small letters, as
// the downloader expects it; empty for any other scheme.
QString httpUrlOf(const QString& uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return QString();
    }
    return url.toString(QUrl::FullyEncoded);
}

// An empty name stands for "no file" throughout this machine, so callers can pass their file
// fields without testing them first.
void removeFile(const QString& fileName)
{
    if (!fileName.isEmpty()) {
        QFile::remove(fileName);
    }
}

} // namespace

RequestMetaDataTypeStateMachine::RequestMetaDataTypeStateMachine(ComponentInformationManager* compMgr)
    : StateMachine(compMgr)
    , _compMgr(compMgr)
{
    // The machine still runs without the folder: both kinds of download then end without a file,
    // while metadata already in the file cache can still be used.
    if (!_tempDir.isValid()) {
        qCWarning(ComponentInformationManagerLog)
            << "Cannot create a folder for component metadata downloads:" << _tempDir.errorString();
    }
}

// The type is part of the tag so that files of different types with the same CRC stay apart: CRC
// 0x1a2b and type 1 give "00001a2b_01_0". The tag also serves as the file name when a metadata
// file is decompressed.
QString RequestMetaDataTypeStateMachine::cacheTag(uint32_t crc, int type)
{
    return QString::asprintf("%08x_%02i_%i", crc, type, 0);
}

// Estimates the whole duration as elapsed time divided by the fraction done. After 12 s, a
// progress of 0.25 means 48 s and the transfer is given up, while 0.4 means about 30 s and it goes
// on. A transfer that is at least half done is not judged any more.
bool RequestMetaDataTypeStateMachine::downloadTooSlow(qint64 elapsedMsecs, float progress)
{
    // Whole seconds only, so the grace period really ends at 11 s: 10.9 s still counts as 10.
    const qint64 seconds = elapsedMsecs / 1000;
    if (seconds <= slowDownloadGraceSecs || progress >= 0.5f) {
        return false;
    }
    // No progress at all gives an infinite estimate.
    const double estimate = static_cast<double>(seconds) / static_cast<double>(progress);
    if (estimate <= slowDownloadMaxTotalSecs) {
        return false;
    }
    qCDebug(ComponentInformationManagerLog) << "Slow download, aborting. Total time (s):" << estimate;
    return true;
}

// Starts a run for one type. The file names of the previous run are cleared first, since later
// states take a name that is not empty as a finished download. compInfo is used up to the last
// state and must live that long.
void RequestMetaDataTypeStateMachine::request(CompInfo* compInfo)
{
    _compInfo = compInfo;
    _metaDataFile.clear();
    _translationSummaryFile.clear();
    start();
}

// Must equal the number of entries in stateTable.
int RequestMetaDataTypeStateMachine::stateCount() const
{
    return 7;
}

// The order matters: the fallback looks at what the first metadata download left behind, the
// translation needs both the metadata and the summary, and the last state deletes the working
// files.
const StateMachine::StateFn* RequestMetaDataTypeStateMachine::stateTable() const
{
    static constexpr StateFn table[] = {
        _stateRequestCompInfo,         _stateRequestCompInfoDeprecated, _stateRequestMetaDataJson,
        _stateRequestMetaDataJsonFallback, _stateRequestTranslationJson, _stateRequestTranslate,
        _stateRequestComplete,
    };
    return table;
}

// The manager is a sequence of its own that waits for this machine, so finishing here moves it on
// by one step.
void RequestMetaDataTypeStateMachine::allStatesDone()
{
    _compMgr->advance();
}

QString RequestMetaDataTypeStateMachine::_typeName() const
{
    return typeToString(_compInfo->type());
}

bool RequestMetaDataTypeStateMachine::_primaryLinkAllowsRequest() const
{
    // The shared pointer is held until the checks are done, so the link cannot be destroyed
    // between them.
    const SharedLinkInterfacePtr link = _compMgr->vehicle()->vehicleLinkManager()->primaryLink().lock();
    if (!link) {
        qCDebug(ComponentInformationManagerLog).noquote()
            << QStringLiteral("_stateRequestCompInfo Skipping component information %1 request due to no primary link")
                   .arg(_typeName());
        return false;
    }
    if (VehicleLinkManager::isHighLatency(link.get()) || link->isPX4Flow() || link->isLogReplay()) {
        qCDebug(ComponentInformationManagerLog).noquote()
            << QStringLiteral("_stateRequestCompInfo Skipping component information %1 request due to link type")
                   .arg(_typeName());
        return false;
    }
    return true;
}

// Changes only the general uri and its CRC in a copy of the set, so the fallback and translation
// uris survive. The valid flag does double duty: it allows caching under the CRC, and it tells the
// second state that the first message was answered.
void RequestMetaDataTypeStateMachine::_setGeneralUri(const QString& uri, uint32_t crc)
{
    CompInfo::MetaDataUris uris = _compInfo->uris();
    uris.uri = uri;
    uris.fileCrc = crc;
    uris.fileCrcValid = true;
    _compInfo->setUris(uris);
}

void RequestMetaDataTypeStateMachine::_stateRequestCompInfo(StateMachine* machine)
{
    auto* requestMachine = static_cast<RequestMetaDataTypeStateMachine*>(machine);
    // Only the general type is asked for by message. The other types go straight on to the
    // downloads with the uris their CompInfo already holds.
    if (requestMachine->_compInfo->type() != COMP_METADATA_TYPE_GENERAL ||
        !requestMachine->_primaryLinkAllowsRequest()) {
        requestMachine->advance();
        return;
    }
    qCDebug(ComponentInformationManagerLog) << "Requesting component metadata" << requestMachine->_typeName();
    // The machine travels along as the context pointer, because the handler is static. The handler
    // advances, so this state must not.
    requestMachine->_compMgr->vehicle()->requestMavlinkMessage(_requestMessageResultHandler, requestMachine,
                                                               MAVLINK_MSG_ID_COMPONENT_METADATA);
}

void RequestMetaDataTypeStateMachine::_requestMessageResultHandler(
    void* resultContext, MAV_RESULT result, Vehicle::RequestMessageResultHandlerFailureCode_t /*failureCode*/,
    const mavlink_message_t& message)
{
    auto* requestMachine = static_cast<RequestMetaDataTypeStateMachine*>(resultContext);
    // Any other result leaves the uris as they were, so the next state can still ask with
    // COMPONENT_INFORMATION.
    if (result == MAV_RESULT_ACCEPTED) {
        mavlink_component_metadata_t metadata;
        mavlink_msg_component_metadata_decode(&message, &metadata);
        requestMachine->_setGeneralUri(textOf(metadata.uri), metadata.file_crc);
    }
    requestMachine->advance();
}

void RequestMetaDataTypeStateMachine::_stateRequestCompInfoDeprecated(StateMachine* machine)
{
    auto* requestMachine = static_cast<RequestMetaDataTypeStateMachine*>(machine);
    if (requestMachine->_compInfo->type() != COMP_METADATA_TYPE_GENERAL) {
        requestMachine->advance();
        return;
    }
    // Checked before the link, so an answer to the first message ends this state without another
    // request.
    if (requestMachine->_compInfo->uris().fileCrcValid) {
        qCDebug(ComponentInformationManagerLog) << "COMPONENT_METADATA available, skipping COMPONENT_INFORMATION";
        requestMachine->advance();
        return;
    }
    if (!requestMachine->_primaryLinkAllowsRequest()) {
        requestMachine->advance();
        return;
    }
    qCDebug(ComponentInformationManagerLog) << "Requesting component information" << requestMachine->_typeName();
    requestMachine->_compMgr->vehicle()->requestMavlinkMessage(_requestMessageResultHandlerDeprecated,
                                                               requestMachine, MAVLINK_MSG_ID_COMPONENT_INFORMATION);
}

void RequestMetaDataTypeStateMachine::_requestMessageResultHandlerDeprecated(
    void* resultContext, MAV_RESULT result, Vehicle::RequestMessageResultHandlerFailureCode_t failureCode,
    const mavlink_message_t& message)
{
    auto* requestMachine = static_cast<RequestMetaDataTypeStateMachine*>(resultContext);
    const QString typeName = requestMachine->_typeName();
    // The failure codes differ only in what is logged. Whatever the outcome, the machine advances,
    // and if there is still no general uri the download states skip themselves.
    if (result == MAV_RESULT_ACCEPTED) {
        mavlink_component_information_t information;
        mavlink_msg_component_information_decode(&message, &information);
        requestMachine->_setGeneralUri(textOf(information.general_metadata_uri),
                                       information.general_metadata_file_crc);
    } else if (failureCode == Vehicle::RequestMessageCommandFailed) {
        qCDebug(ComponentInformationManagerLog).noquote()
            << QStringLiteral("MAV_CMD_REQUEST_MESSAGE COMPONENT_INFORMATION %1 error(%2)")
                   .arg(typeName, TavMAVLink::mavResultToString(result));
    } else if (failureCode == Vehicle::RequestMessageCommandNoAck) {
        qCDebug(ComponentInformationManagerLog).noquote()
            << QStringLiteral("MAV_CMD_REQUEST_MESSAGE COMPONENT_INFORMATION %1 no response to command from vehicle")
                   .arg(typeName);
    } else if (failureCode == Vehicle::RequestMessageNotReceived) {
        qCDebug(ComponentInformationManagerLog).noquote()
            << QStringLiteral("MAV_CMD_REQUEST_MESSAGE COMPONENT_INFORMATION %1 vehicle did not send requested message")
                   .arg(typeName);
    }
    requestMachine->advance();
}

void RequestMetaDataTypeStateMachine::_stateRequestMetaDataJson(StateMachine* machine)
{
    auto* requestMachine = static_cast<RequestMetaDataTypeStateMachine*>(machine);
    const CompInfo::MetaDataUris uris = requestMachine->_compInfo->uris();
    // _metaDataFile is handed over by reference and filled in when the download completes, which
    // may be long after this state function has returned.
    requestMachine->_requestFile(cacheTag(uris.fileCrc, requestMachine->_compInfo->type()), uris.fileCrcValid,
                                 uris.uri, requestMachine->_metaDataFile);
}

void RequestMetaDataTypeStateMachine::_stateRequestMetaDataJsonFallback(StateMachine* machine)
{
    auto* requestMachine = static_cast<RequestMetaDataTypeStateMachine*>(machine);
    // The name is empty when the first download was skipped, failed, or brought a file that did
    // not pass the JSON checks; each of these gives the fallback its turn.
    if (!requestMachine->_metaDataFile.isEmpty()) {
        requestMachine->advance();
        return;
    }
    qCDebug(ComponentInformationManagerLog)
        << "RequestMetaDataTypeStateMachine::_stateRequestMetaDataJsonFallback: trying fallback download";
    const CompInfo::MetaDataUris uris = requestMachine->_compInfo->uris();
    // The fallback has a CRC of its own, and so a cache tag of its own.
    requestMachine->_requestFile(cacheTag(uris.fileCrcFallback, requestMachine->_compInfo->type()),
                                 uris.fileCrcFallbackValid, uris.uriFallback, requestMachine->_metaDataFile);
}

void RequestMetaDataTypeStateMachine::_stateRequestTranslationJson(StateMachine* machine)
{
    auto* requestMachine = static_cast<RequestMetaDataTypeStateMachine*>(machine);
    // Without a CRC the summary bypasses our file cache in both directions. Over HTTP it may come
    // from the downloader's cache, up to three days (259200 s) old.
    requestMachine->_requestFile(QString(), false, requestMachine->_compInfo->uris().translationUri,
                                 requestMachine->_translationSummaryFile);
}

void RequestMetaDataTypeStateMachine::_stateRequestTranslate(StateMachine* machine)
{
    auto* requestMachine = static_cast<RequestMetaDataTypeStateMachine*>(machine);
    // request() does not clear this name, so it is done here before any early return; otherwise
    // the last state could take the name left by an earlier type.
    requestMachine->_translatedMetaDataFile.clear();
    if (requestMachine->_translationSummaryFile.isEmpty()) {
        requestMachine->advance();
        return;
    }
    ComponentInformationTranslation* translation = requestMachine->_compMgr->translation();
    // Connected before the call, so that a completion cannot be missed. If the call fails no
    // signal follows, and the connection has to go again, or the next translation would reach the
    // handler twice and advance twice.
    connect(translation, &ComponentInformationTranslation::downloadComplete, requestMachine,
            &RequestMetaDataTypeStateMachine::_downloadAndTranslationComplete);
    if (!translation->downloadAndTranslate(requestMachine->_translationSummaryFile, requestMachine->_metaDataFile,
                                           uncheckedMaxCacheAgeSecs)) {
        disconnect(translation, &ComponentInformationTranslation::downloadComplete, requestMachine,
                   &RequestMetaDataTypeStateMachine::_downloadAndTranslationComplete);
        qCDebug(ComponentInformationManagerLog) << "downloadAndTranslate() failed";
        requestMachine->advance();
    }
}

void RequestMetaDataTypeStateMachine::_downloadAndTranslationComplete(const QString& translatedJsonTempFile,
                                                                      const QString& errorMsg)
{
    // Has to come before advance(), which may lead to another translation that connects the same
    // signal again.
    disconnect(_compMgr->translation(), &ComponentInformationTranslation::downloadComplete, this,
               &RequestMetaDataTypeStateMachine::_downloadAndTranslationComplete);
    // An empty name makes the last state deliver the untranslated file. An error is logged but
    // does not stop the run.
    _translatedMetaDataFile = translatedJsonTempFile;
    if (!errorMsg.isEmpty()) {
        qCWarning(ComponentInformationManagerLog) << "Metadata translation failed:" << errorMsg;
    }
    advance();
}

void RequestMetaDataTypeStateMachine::_stateRequestComplete(StateMachine* machine)
{
    auto* requestMachine = static_cast<RequestMetaDataTypeStateMachine*>(machine);
    if (!requestMachine->_translatedMetaDataFile.isEmpty()) {
        // The translated copy is deleted straight after this call, so setJson must have finished
        // reading when it returns.
        requestMachine->_compInfo->setJson(requestMachine->_translatedMetaDataFile);
        QFile::remove(requestMachine->_translatedMetaDataFile);
    } else {
        // When neither the main uri nor the fallback gave a file, this passes an empty name.
        requestMachine->_compInfo->setJson(requestMachine->_metaDataFile);
    }
    // A cached metadata file stays in the cache; one in our own folder was
    // not cached, and the translation summary never is.
    if (requestMachine->_isWorkingFile(requestMachine->_metaDataFile)) {
        removeFile(requestMachine->_metaDataFile);
    }
    removeFile(requestMachine->_translationSummaryFile);
    requestMachine->advance();
}

// Gets one file, from the cache or by download, and puts its name into outputFileName. The address
// of that string is kept in _outputFile until the download completes, so it must be a member and
// not a local variable. The function advances itself unless a download has started, in which case
// the completion handler does.
void RequestMetaDataTypeStateMachine::_requestFile(const QString& cacheFileTag, bool crcValid, const QString& uri,
                                                   QString& outputFileName)
{
    _currentFileTag = cacheFileTag;
    _outputFile = &outputFileName;
    _currentFileCacheable = crcValid;
    _currentUri = uri;
    // Cleared before anything can fail, so each failing path leaves the empty name that later
    // states read as "no file".
    outputFileName.clear();

    // The main uri is tested along with the requested one: a type without a main uri gets neither
    // its fallback nor its translation summary.
    if (_compInfo->uris().uri.isEmpty() || uri.isEmpty()) {
        qCDebug(ComponentInformationManagerLog)
            << "Skipping download. Component information not available for" << cacheFileTag;
        advance();
        return;
    }

    // Only with a valid CRC does the tag say anything about the content, so without one the cache
    // is not asked.
    if (crcValid) {
        const QString cachedFile = _compMgr->fileCache()->access(cacheFileTag);
        if (!cachedFile.isEmpty()) {
            qCDebug(ComponentInformationManagerLog) << "Using cached file" << cachedFile;
            outputFileName = cachedFile;
            advance();
            return;
        }
    }

    qCDebug(ComponentInformationManagerLog) << "Downloading json" << uri;
    bool started = false;
    if (isMavlinkFtpUri(uri)) {
        started = _startFtpDownload(uri);
    } else if (const QString url = httpUrlOf(uri); !url.isEmpty()) {
        started = _startHttpDownload(url);
    } else {
        // A vehicle must not make us read local files or resources, nor
        // reach out by any other protocol.
        qCWarning(ComponentInformationManagerLog)
            << "Refusing to download" << uri << "- only mftp, http and https addresses are fetched";
    }
    // A start that failed has already removed its signal connections, so no handler will advance
    // the machine.
    if (!started) {
        advance();
    }
}

bool RequestMetaDataTypeStateMachine::_startFtpDownload(const QString& uri)
{
    FTPManager* ftpManager = _compMgr->vehicle()->ftpManager();
    // Connected before the download starts, so that its completion cannot be missed, and
    // disconnected below when it is refused, since the manager's signal also serves later
    // downloads.
    connect(ftpManager, &FTPManager::downloadComplete, this, &RequestMetaDataTypeStateMachine::_ftpDownloadComplete);
    // The client names the file after the uri, in a private folder of its own
    // inside ours.
    if (!_tempDir.isValid() || !ftpManager->download(MAV_COMP_ID_AUTOPILOT1, uri, _tempDir.path(), QString(), true)) {
        qCWarning(ComponentInformationManagerLog)
            << "RequestMetaDataTypeStateMachine::_requestFile FTPManager::download returned failure";
        disconnect(ftpManager, &FTPManager::downloadComplete, this,
                   &RequestMetaDataTypeStateMachine::_ftpDownloadComplete);
        return false;
    }
    // The pace of the transfer is measured from here, once the client has accepted it.
    _downloadStartTime.start();
    // Made only after a successful start, so the failure path above has a single connection to
    // undo.
    connect(ftpManager, &FTPManager::commandProgress, this, &RequestMetaDataTypeStateMachine::_ftpDownloadProgress);
    return true;
}

bool RequestMetaDataTypeStateMachine::_startHttpDownload(const QString& url)
{
    TavCachedFileDownload* download = _compMgr->cachedFileDownload();
    connect(download, &TavCachedFileDownload::downloadComplete, this,
            &RequestMetaDataTypeStateMachine::_httpDownloadComplete);
    // A file with a CRC gets here only after our own cache missed its tag. An older copy under the
    // same url would then be the wrong one, hence the age of 0.
    if (!download->download(url, _currentFileCacheable ? 0 : uncheckedMaxCacheAgeSecs)) {
        qCWarning(ComponentInformationManagerLog)
            << "RequestMetaDataTypeStateMachine::_requestFile TavCachedFileDownload::download returned failure";
        disconnect(download, &TavCachedFileDownload::downloadComplete, this,
                   &RequestMetaDataTypeStateMachine::_httpDownloadComplete);
        return false;
    }
    // No progress signal is connected for HTTP, so the limit for slow transfers does not apply to
    // it.
    _downloadStartTime.start();
    return true;
}

void RequestMetaDataTypeStateMachine::_ftpDownloadProgress(float progress)
{
    // Only aborts; advancing is left to _ftpDownloadComplete, because doing it here as well would
    // skip a state.
    if (downloadTooSlow(_downloadStartTime.elapsed(), progress)) {
        _compMgr->vehicle()->ftpManager()->abortDownload();
    }
}

void RequestMetaDataTypeStateMachine::_ftpDownloadComplete(const QString& file, const QString& errorMsg)
{
    qCDebug(ComponentInformationManagerLog)
        << "RequestMetaDataTypeStateMachine::_ftpDownloadComplete fileName:errorMsg" << file << errorMsg;
    FTPManager* ftpManager = _compMgr->vehicle()->ftpManager();
    // Both connections go before advance(), since the next state may start another FTP download
    // and connect them again; a leftover one would run this handler twice for one file.
    disconnect(ftpManager, &FTPManager::downloadComplete, this, &RequestMetaDataTypeStateMachine::_ftpDownloadComplete);
    disconnect(ftpManager, &FTPManager::commandProgress, this, &RequestMetaDataTypeStateMachine::_ftpDownloadProgress);
    // After an error the output name stays empty, as _requestFile left it, and whatever part of
    // the file arrived is deleted.
    if (errorMsg.isEmpty() && _outputFile) {
        *_outputFile = _downloadCompleteJsonWorker(file);
    } else {
        removeFile(file);
    }
    advance();
}

void RequestMetaDataTypeStateMachine::_httpDownloadComplete(const QString& remoteFile, const QString& localFile,
                                                            const QString& errorMsg)
{
    qCDebug(ComponentInformationManagerLog)
        << "RequestMetaDataTypeStateMachine::_httpDownloadComplete remoteFile:localFile:errorMsg" << remoteFile
        << localFile << errorMsg;
    disconnect(_compMgr->cachedFileDownload(), &TavCachedFileDownload::downloadComplete, this,
               &RequestMetaDataTypeStateMachine::_httpDownloadComplete);
    // Taken over before the error is looked at, so that the file and folder of a failed download
    // are cleared away as well.
    const QString ownFile = _takeOverHttpFile(localFile);
    if (errorMsg.isEmpty() && _outputFile && !ownFile.isEmpty()) {
        *_outputFile = _downloadCompleteJsonWorker(ownFile);
    } else {
        removeFile(ownFile);
    }
    advance();
}

QString RequestMetaDataTypeStateMachine::_takeOverHttpFile(const QString& localFile) const
{
    if (localFile.isEmpty()) {
        return QString();
    }
    const QFileInfo info(localFile);
    const QString prefix =
        QLatin1String(_outputFile == &_translationSummaryFile ? translationFilePrefix : metaDataFilePrefix);
    const QString ownFile = _tempDir.filePath(prefix + info.fileName());
    // QFile::rename does not overwrite, so a file left under this name would make the move fail.
    QFile::remove(ownFile);
    const bool moved = _tempDir.isValid() && QFile::rename(localFile, ownFile);
    if (!moved) {
        qCWarning(ComponentInformationManagerLog) << "Cannot move downloaded file" << localFile << "to" << ownFile;
        // The file must go even when it could not be moved, because rmdir below removes only an
        // empty folder.
        QFile::remove(localFile);
    }
    // The downloader made the folder for this one file.
    QDir().rmdir(info.absolutePath());
    return moved ? ownFile : QString();
}

bool RequestMetaDataTypeStateMachine::_isWorkingFile(const QString& fileName) const
{
    // The slash at the end keeps a folder whose name merely starts the same from matching: /tmp/ab
    // must not claim /tmp/abc/file.
    return !fileName.isEmpty() && _tempDir.isValid() &&
           QFileInfo(fileName).absoluteFilePath().startsWith(QDir(_tempDir.path()).absolutePath() + QLatin1Char('/'));
}

// Turns a downloaded file into one that can be used: decompress if needed, check, then cache if it
// has a CRC. Returns the name of the result, or an empty one on failure. The given file is used up
// either way, so callers must go on with the returned name only.
QString RequestMetaDataTypeStateMachine::_downloadCompleteJsonWorker(const QString& jsonFileName)
{
    QString outputFileName = jsonFileName;
    if (jsonFileName.endsWith(QLatin1String(".lzma"), Qt::CaseInsensitive) ||
        jsonFileName.endsWith(QLatin1String(".xz"), Qt::CaseInsensitive)) {
        // Metadata has a tag even without a valid CRC, so only the translation summary, requested
        // with an empty tag, gets the fixed name.
        outputFileName = _tempDir.filePath(_currentFileTag.isEmpty() ? QLatin1String(inflatedTranslationSummaryName)
                                                                     : _currentFileTag);
        const bool inflated = _tempDir.isValid() && TavLZMA::inflateLZMAFile(jsonFileName, outputFileName);
        // The compressed file is of no more use, whether decompressing worked or not.
        QFile::remove(jsonFileName);
        if (!inflated) {
            qCWarning(ComponentInformationManagerLog) << "Inflate of compressed json failed" << _currentFileTag;
            // A failed run may have written part of the output.
            QFile::remove(outputFileName);
            return QString();
        }
    }

    QString errorString;
    // Checked after decompression, so the size limit holds for the expanded file, and before
    // caching, so a file that fails is not stored under its tag and found again next time.
    if (!_checkJsonFile(outputFileName, errorString)) {
        qCWarning(ComponentInformationManagerLog).noquote() << errorString;
        QFile::remove(outputFileName);
        return QString();
    }

    if (_currentFileCacheable) {
        // A file the cache cannot take (a full disk) is still good: it is
        // used from our own folder this time, and downloaded again next time.
        const QString cachedFileName = _compMgr->fileCache()->insert(_currentFileTag, outputFileName);
        // When the name in our own folder is returned, _stateRequestComplete recognises it with
        // _isWorkingFile and deletes it after use.
        return cachedFileName.isEmpty() ? outputFileName : cachedFileName;
    }
    return outputFileName;
}

// Tests that the file is readable, within the size limit and a JSON object. Each failing path
// fills errorString, which the caller logs; the caller also deletes the file.
bool RequestMetaDataTypeStateMachine::_checkJsonFile(const QString& fileName, QString& errorString) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        errorString = tr("Component metadata from %1 cannot be read: %2").arg(_currentUri, file.errorString());
        return false;
    }
    // Tested before readAll, so an oversized file is never loaded into memory.
    if (file.size() > CompInfo::maxMetaDataFileBytes) {
        errorString = tr("Component metadata from %1 is too large: %2 bytes, at most %3 are accepted")
                          .arg(_currentUri)
                          .arg(file.size())
                          .arg(CompInfo::maxMetaDataFileBytes);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        errorString = tr("Component metadata from %1 is not valid JSON: %2 at offset %3")
                          .arg(_currentUri, parseError.errorString())
                          .arg(parseError.offset);
        return false;
    }
    // An array at the top, such as [1, 2], parses without error but is refused here.
    if (!document.isObject()) {
        errorString = tr("Component metadata from %1 is not a JSON object").arg(_currentUri);
        return false;
    }
    return true;
}
