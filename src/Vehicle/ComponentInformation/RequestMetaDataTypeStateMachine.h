#pragma once

#include "StateMachine.h"
#include "Vehicle.h"

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

class CompInfo;
class ComponentInformationManager;

// Fetches the files of one component metadata type: asks the vehicle where
// the general metadata lies, downloads the metadata (or its fallback) and the
// translation summary, translates, and hands the result to the type's holder.
// Every file comes from the vehicle or a server it names, so only MAVLink FTP
// and HTTP(S) addresses are fetched and each file is checked before it is
// used or cached. One machine serves one request; GUI thread only.
class RequestMetaDataTypeStateMachine : public StateMachine
{
    Q_OBJECT

public:
    explicit RequestMetaDataTypeStateMachine(ComponentInformationManager* compMgr);

    // Runs the states once for the holder; the manager advances when done.
    void request(CompInfo* compInfo);

    // "%08x_%02i_%i" of CRC, metadata type and 0.
    static QString cacheTag(uint32_t crc, int type);
    // True when an FTP download less than half done after more than 10
    // whole seconds would take more than 40 s in all at its pace so far.
    static bool downloadTooSlow(qint64 elapsedMsecs, float progress);

    int stateCount() const override;
    const StateFn* stateTable() const override;
    void allStatesDone() override;

private slots:
    void _ftpDownloadComplete(const QString& file, const QString& errorMsg);
    void _ftpDownloadProgress(float progress);
    void _httpDownloadComplete(const QString& remoteFile, const QString& localFile, const QString& errorMsg);
    void _downloadAndTranslationComplete(const QString& translatedJsonTempFile, const QString& errorMsg);

private:
    static void _stateRequestCompInfo(StateMachine* machine);
    static void _stateRequestCompInfoDeprecated(StateMachine* machine);
    static void _stateRequestMetaDataJson(StateMachine* machine);
    static void _stateRequestMetaDataJsonFallback(StateMachine* machine);
    static void _stateRequestTranslationJson(StateMachine* machine);
    static void _stateRequestTranslate(StateMachine* machine);
    static void _stateRequestComplete(StateMachine* machine);

    static void _requestMessageResultHandler(void* resultContext, MAV_RESULT result,
                                             Vehicle::RequestMessageResultHandlerFailureCode_t failureCode,
                                             const mavlink_message_t& message);
    static void _requestMessageResultHandlerDeprecated(void* resultContext, MAV_RESULT result,
                                                       Vehicle::RequestMessageResultHandlerFailureCode_t failureCode,
                                                       const mavlink_message_t& message);

    QString _typeName() const;
    // False, with the reason logged, when the primary link must not carry
    // the request.
    bool _primaryLinkAllowsRequest() const;
    void _setGeneralUri(const QString& uri, uint32_t crc);

    void _requestFile(const QString& cacheFileTag, bool crcValid, const QString& uri, QString& outputFileName);
    bool _startFtpDownload(const QString& uri);
    bool _startHttpDownload(const QString& url);
    // Moves a downloaded file out of the downloader's own folder into ours;
    // empty when that fails.
    QString _takeOverHttpFile(const QString& localFile) const;
    // True for a file in our own folder: a download that is not cached.
    bool _isWorkingFile(const QString& fileName) const;
    // The checked, decompressed and (when cacheable) cached file; empty when
    // the file cannot be used.
    QString _downloadCompleteJsonWorker(const QString& jsonFileName);
    // False with a readable reason when the file is too large or no JSON
    // object.
    bool _checkJsonFile(const QString& fileName, QString& errorString) const;

    ComponentInformationManager* const _compMgr;
    CompInfo* _compInfo = nullptr;
    QString _metaDataFile;
    QString _translatedMetaDataFile;
    QString _translationSummaryFile;
    // Receives the local name of the running download.
    QString* _outputFile = nullptr;
    QString _currentFileTag;
    bool _currentFileCacheable = false;
    QString _currentUri;
    QElapsedTimer _downloadStartTime;
    // Only this user may enter it: downloaded and decompressed files wait
    // here, where no one can plant or swap them.
    QTemporaryDir _tempDir;
};
