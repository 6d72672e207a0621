// The camera-definition file: where its bytes come from (cache, MAVLink FTP,
// HTTP or the core plugin's offline copy), the cache written after a good
// load, and the end of the settings phase.

#include "TavCameraControl.h"

#include "AppSettings.h"
#include "FTPManager.h"
#include "SettingsManager.h"
#include "TavCameraIO.h"
#include "TavCorePlugin.h"
#include "TavFileWriter.h"
#include "TavLZMA.h"
#include "TavReplySizeLimit.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

namespace {

const QLatin1String ftpScheme("mftp");

// Vendor and model come from the camera: in a file name they keep only
// characters that cannot leave the folder or confuse a file system.
QString safeNamePart(const QString& text)
{
    // Static, so the pattern is compiled once. Path separators and spaces are among the characters
    // replaced, one underscore for each: "Cam/2 B" becomes "Cam_2_B".
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString safe = text;
    return safe.replace(unsafe, QStringLiteral("_"));
}

// The version is part of the name, so a camera that reports a new definition version misses the
// old cache file and downloads again. Vendor "Acme Co", model "X/1" and version 7 give
// "Acme_Co_X_1_007.xml"; an extension of ".xz" is added after ".xml".
QString definitionFileName(const QString& vendor, const QString& model, int version, const QString& extension)
{
    return QString::asprintf("%s_%s_%03d.xml", qUtf8Printable(safeNamePart(vendor)),
                             qUtf8Printable(safeNamePart(model)), version)
           + extension;
}

// The extension an FTP download keeps until it is inflated.
QString compressedExtension(const QString& name)
{
    // The result is in lower case however the name is written, but has the same length as the
    // ending found, so callers may chop that many characters off the name.
    if (name.endsWith(QLatin1String(".xz"), Qt::CaseInsensitive)) {
        return QStringLiteral(".xz");
    }
    if (name.endsWith(QLatin1String(".lzma"), Qt::CaseInsensitive)) {
        return QStringLiteral(".lzma");
    }
    return QString();
}

// The whole file when it opens and is not larger than a definition may be.
bool readDefinition(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    // The size is checked before opening so that an oversized file is never read into memory. A
    // missing file has size 0, passes this test and fails at open().
    if (file.size() > TavCameraControl::maxDefinitionBytes) {
        qWarning() << "Camera definition file too large:" << path << file.size();
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    bytes = file.readAll();
    return true;
}

// Checks the XML syntax only, without namespace processing; the content is judged later by the
// loader. It keeps a damaged cache file from being passed on as a definition.
bool isWellFormed(const QByteArray& bytes)
{
    QDomDocument document;
    return document.setContent(bytes, false);
}

} // namespace

QString TavCameraControl::_parameterFolder() const
{
    // An empty result means "no folder", which _handleDefinitionFile takes as "do not cache".
    const TavToolbox* toolbox = _vehicle ? _vehicle->toolbox() : nullptr;
    if (!toolbox || !toolbox->settingsManager()) {
        return QString();
    }
    return toolbox->settingsManager()->appSettings()->parameterSavePath();
}

// Picks the source in a fixed order: a cached file for this vendor, model and version comes before
// the camera's address. Without one, an mftp address goes to FTP and the rest to _httpRequest. The
// result is delivered through dataReady, where an empty array stands for "no definition".
void TavCameraControl::_handleDefinitionFile(const QString& uri)
{
    const int definitionVersion = _info.cam_definition_version;
    const QString folder = _parameterFolder();
    // Without a parameter folder nothing is cached: no file is read or
    // written anywhere else.
    if (!folder.isEmpty()) {
        const QString cacheFile =
            QDir(folder).absoluteFilePath(definitionFileName(_vendor, _modelName, definitionVersion, QString()));
        // The cache path is taken only if it lies directly in the parameter folder. While
        // _definitionCacheFile is empty, nothing is looked up in the cache or saved to it.
        if (QFileInfo(cacheFile).absolutePath() == QDir(folder).absolutePath()) {
            _definitionCacheFile = cacheFile;
        }
    }

    const bool cached = !_definitionCacheFile.isEmpty() && QFile::exists(_definitionCacheFile);
    if (!cached && uri.startsWith(QStringLiteral("%1://").arg(ftpScheme), Qt::CaseInsensitive)) {
        qCDebug(CameraControlLog) << "No camera definition file cached, attempt ftp download";
        _ftpUri = uri;
        // The compressed extension stays on the name because _takeFtpFile decides by it whether to
        // inflate. An address ending in "def.xml.XZ" gives a name ending in ".xml.xz".
        _ftpFileName = definitionFileName(_vendor, _modelName, definitionVersion, compressedExtension(uri));
        if (folder.isEmpty()) {
            // Held in a member because the transfer outlives this call, and QTemporaryDir deletes
            // its folder when destroyed. It is released once the data has been handed on.
            _ftpTemporaryDir = std::make_unique<QTemporaryDir>();
            _ftpDirectory = _ftpTemporaryDir->isValid() ? _ftpTemporaryDir->path() : QString();
        } else {
            _ftpDirectory = folder;
        }
        if (_ftpDirectory.isEmpty() || !_vehicle || !_vehicle->ftpManager()) {
            _ftpFailed();
            return;
        }
        // Connected before the download starts, so its end cannot be missed. The signal also
        // reports transfers of other users of the manager; the connection is kept so that it can
        // be cut when ours is done.
        _ftpCompletion = connect(_vehicle->ftpManager(), &FTPManager::downloadComplete, this,
                                 &TavCameraControl::_ftpDownloadComplete);
        _startFtpDownload();
        return;
    }
    if (!cached) {
        qCDebug(CameraControlLog) << "No camera definition file cached, attempt http download";
        _httpRequest(uri);
        return;
    }
    QByteArray bytes;
    if (!readDefinition(_definitionCacheFile, bytes)) {
        qWarning() << "Could not read cached camera definition file:" << _definitionCacheFile;
        _httpRequest(uri);
        return;
    }
    if (!isWellFormed(bytes)) {
        qWarning() << "Could not parse cached camera definition file:" << _definitionCacheFile;
        _httpRequest(uri);
        return;
    }
    qCDebug(CameraControlLog) << "Using cached camera definition file:" << _definitionCacheFile;
    // Set before the signal, since directly connected receivers run inside emit; it tells
    // _saveDefinitionCache that the file need not be written again.
    _definitionCached = true;
    emit dataReady(bytes);
}

void TavCameraControl::_httpRequest(const QString& uri)
{
    qCDebug(CameraControlLog) << "Request camera definition:" << uri;
    const QUrl url(uri, QUrl::TolerantMode);
    // The address is the camera's: it must not make the station read its
    // own files or speak other protocols.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning() << "Camera Definition (" << uri << ") refused: only http and https are fetched";
        // A refusal is reported like a failed download, as an empty array, which sends _dataReady
        // to the offline copy.
        emit dataReady(QByteArray());
        return;
    }
    // Created on first use and owned by this object, then reused for later requests.
    if (!_definitionNetworkManager) {
        _definitionNetworkManager = new QNetworkAccessManager(this);
    }
    // The default proxy is set only while the request is issued; the manager's own setting is put
    // back at the end of this method.
    const QNetworkProxy savedProxy = _definitionNetworkManager->proxy();
    _definitionNetworkManager->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkRequest request(url);
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = _definitionNetworkManager->get(request);
    // Downloads get the same byte limit that readDefinition applies to files.
    new TavReplySizeLimit(reply, maxDefinitionBytes);
    connect(reply, &QNetworkReply::finished, this, &TavCameraControl::_downloadFinished);
    _definitionNetworkManager->setProxy(savedProxy);
}

void TavCameraControl::_downloadFinished()
{
    // Works only as a slot of the reply: sender() is null on a direct call, and nothing happens
    // then.
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    // A reply must not be deleted inside its own finished signal. Deletion waits for the event
    // loop, so the reply stays usable to the end of this method.
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QByteArray data = reply->readAll();
    // Both tests are needed: a 204 answer, for example, is no network error but carries no
    // definition either.
    if (reply->error() == QNetworkReply::NoError && status.toInt() == 200) {
        data.append('\n');
    } else {
        data.clear();
        qWarning() << QStringLiteral("Camera Definition (%1) download error: %2 status: %3")
                          .arg(reply->url().toDisplayString(), reply->errorString(), status.toString());
    }
    emit dataReady(data);
}

void TavCameraControl::_startFtpDownload()
{
    // Refused attempts count too, which bounds how often _ftpDownloadComplete tries again after
    // other transfers. The caller must have checked _vehicle and its FTP manager, as
    // _handleDefinitionFile does.
    ++_ftpAttempts;
    _ftpTransferRunning =
        _vehicle->ftpManager()->download(static_cast<uint8_t>(_compID), _ftpUri, _ftpDirectory, _ftpFileName, true);
    // Refused while busy: the running transfer's end gives another chance.
    // Refused otherwise (a malformed address): nothing will ever complete.
    if (!_ftpTransferRunning && !_vehicle->ftpManager()->busy()) {
        qWarning() << "Camera definition ftp download refused:" << _ftpUri;
        _ftpFailed();
    }
}

void TavCameraControl::_ftpDownloadComplete(const QString& file, const QString& errorMsg)
{
    // The flag is the only sign of whose transfer ended: it is true only after download() has
    // accepted our request.
    if (!_ftpTransferRunning) {
        // Another user's transfer ended: ours may start now.
        if (_ftpAttempts < maxFtpAttempts) {
            _startFtpDownload();
        } else {
            qWarning() << "Camera definition ftp download refused" << _ftpAttempts << "times:" << _ftpUri;
            _ftpFailed();
        }
        return;
    }
    qCDebug(CameraControlLog) << "FTP Download completed: " << file << ", " << errorMsg;
    // Cut before the result is examined, so that later transfers of other users no longer arrive
    // here.
    disconnect(_ftpCompletion);
    _ftpTransferRunning = false;
    const QFileInfo handedOver(file);
    if (!errorMsg.isEmpty() || !handedOver.exists()) {
        qCDebug(CameraControlLog) << "No camera definition file present after ftp download completed";
        _ftpFailed();
        return;
    }
    // Only one transfer runs at a time, so this is ours; the client hands it
    // over in the folder we gave, ending in the name we gave.
    if (QDir(handedOver.absolutePath()) != QDir(_ftpDirectory) || !handedOver.fileName().endsWith(_ftpFileName)) {
        qCCritical(CameraControlLog) << "FTP download completed with an unexpected file:" << file;
        _ftpFailed();
        return;
    }

    const QString extension = compressedExtension(_ftpFileName);
    // With a cache file the download is placed there directly and becomes the cache. Otherwise the
    // output stays in the temporary folder without its compressed extension: "A_B_003.xml.xz"
    // loses three characters and becomes "A_B_003.xml".
    const QString output = !_definitionCacheFile.isEmpty()
                               ? _definitionCacheFile
                               : QDir(_ftpDirectory).absoluteFilePath(_ftpFileName.chopped(extension.size()));
    if (!_takeFtpFile(file, output)) {
        qCDebug(CameraControlLog) << "No camera definition file present after ftp download completed";
        _ftpFailed();
        return;
    }
    QByteArray bytes;
    if (!readDefinition(output, bytes)) {
        qWarning() << "Could not read downloaded camera definition file: " << output;
        _ftpFailed();
        return;
    }
    // True when the output is the cache file itself, so that _saveDefinitionCache does not write
    // the same content again.
    _definitionCached = !_definitionCacheFile.isEmpty();
    emit dataReady(bytes);
    // The bytes are in memory by now, so the folder and the file in it may go.
    _ftpTemporaryDir.reset();
}

bool TavCameraControl::_takeFtpFile(const QString& handedOver, const QString& output)
{
    // QFile::rename does not replace an existing file, so an older output has to go first. The two
    // paths must therefore differ.
    QFile::remove(output);
    if (compressedExtension(handedOver).isEmpty()) {
        if (QFile::rename(handedOver, output)) {
            return true;
        }
        qWarning() << "Could not move downloaded camera definition file" << handedOver << "to" << output;
        QFile::remove(handedOver);
        return false;
    }
    const bool inflated = TavLZMA::inflateLZMAFile(handedOver, output);
    // The compressed file is of no use after this, whether inflating worked or not. On failure the
    // output goes too, or a partial file could be taken for a cached definition next time.
    QFile::remove(handedOver);
    if (!inflated) {
        qCWarning(CameraControlLog) << "Inflate of compressed xml failed" << handedOver;
        QFile::remove(output);
    }
    return inflated;
}

// Common end of the FTP path, also when no transfer was ever started: disconnecting an empty
// connection handle does nothing. The empty array lets _dataReady look for the offline copy.
void TavCameraControl::_ftpFailed()
{
    disconnect(_ftpCompletion);
    _ftpTransferRunning = false;
    emit dataReady(QByteArray());
    _ftpTemporaryDir.reset();
}

void TavCameraControl::_dataReady(QByteArray data)
{
    if (!data.isEmpty()) {
        qCDebug(CameraControlLog) << "Parsing camera definition";
        _loadCameraDefinitionFile(data);
    } else {
        qCDebug(CameraControlLog) << "No camera definition received, trying to search on our own...";
        TavCorePlugin* plugin = _vehicle && _vehicle->toolbox() ? _vehicle->toolbox()->corePlugin() : nullptr;
        QString offlineFile;
        // offlineFile is filled in by the plugin and used only when the call returns true.
        if (plugin && plugin->offlineCameraDefinition(_modelName, offlineFile)) {
            qCDebug(CameraControlLog) << "Found offline definition file for: " << _modelName << ", loading: "
                                      << offlineFile;
            QByteArray bytes;
            if (readDefinition(offlineFile, bytes)) {
                _loadCameraDefinitionFile(bytes);
            } else {
                qCDebug(CameraControlLog) << "error opening offline definition file for: " << _modelName;
            }
        } else {
            qCDebug(CameraControlLog) << "No offline camera definition file found";
        }
    }
    // Reached on every path, so a camera without any definition is initialised too.
    _initWhenReady();
}

void TavCameraControl::_saveDefinitionCache(const QByteArray& bytes)
{
    // Nothing to do when the content came from the cache file or FTP already put it there, or when
    // there is no place to cache.
    if (_definitionCached || _definitionCacheFile.isEmpty()) {
        return;
    }
    qCDebug(CameraControlLog) << "Saving camera definition file" << _definitionCacheFile;
    QString errorString;
    // A failed write costs only the cache; it is logged and the definition in memory is still
    // used.
    if (!TavFileWriter::write(_definitionCacheFile, bytes, errorString)) {
        qWarning() << QStringLiteral("Could not save cache file %1. Error: %2").arg(_definitionCacheFile, errorString);
    }
}

void TavCameraControl::_paramDone()
{
    // One unsettled setting is enough to wait, so only a call made after the last one has settled
    // gets past this loop. With no settings at all it passes at once.
    for (const TavCameraParamIO* io : qAsConst(_parameterIO)) {
        if (!io->isSettled()) {
            return;
        }
    }
    // Set before the signal so that receivers see the finished state; from then on
    // _updateActiveList announces its changes through parametersReady as well.
    _paramComplete = true;
    emit parametersReady();
    _checkForVideoStreams();
}
