#include "TavFileDownload.h"

#include "TavFileWriter.h"
#include "TavReplySizeLimit.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Each download gets a folder of its own below the temporary location.
constexpr const char* downloadFolderTemplate = "TavDownload-XXXXXX";

bool isHttpUrl(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

} // namespace

TavFileDownload::TavFileDownload(QObject* parent, qint64 maxBytes)
    : QNetworkAccessManager(parent)
    , _maxBytes(maxBytes)
{
    _stallTimer.setSingleShot(true);
    _stallTimer.setInterval(defaultStallTimeoutMs);
    connect(&_stallTimer, &QTimer::timeout, this,
            [this] { _abort(tr("Download stalled: no data for %1 seconds").arg(_stallTimer.interval() / 1000.0)); });
}

bool TavFileDownload::download(const QString& remoteFile, const RequestAttributes& requestAttributes, bool redirect)
{
    if (!redirect) {
        _requestedRemoteFile = remoteFile;
        _requestAttributes = requestAttributes;
        _redirectCount = 0;
    }

    if (remoteFile.isEmpty()) {
        qWarning() << "downloadFile empty";
        return false;
    }

    const bool isUrl = remoteFile.startsWith(QLatin1String("http:")) || remoteFile.startsWith(QLatin1String("https:"));
    const QUrl url = isUrl ? QUrl(remoteFile) : QUrl::fromLocalFile(remoteFile);
    if (!url.isValid()) {
        qWarning() << "Remote URL is invalid" << remoteFile;
        return false;
    }

    QNetworkRequest request(url);
    for (const auto& attribute : requestAttributes) {
        request.setAttribute(attribute.first, attribute.second);
    }
    // Redirects come back to _downloadFinished, which bounds them and refuses
    // a downgrade; a caller's attribute must not hand them to Qt instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    setProxy(QNetworkProxy::applicationProxy());
    QNetworkReply* reply = get(request);
    if (!reply) {
        qWarning() << "QNetworkAccessManager::get failed";
        return false;
    }

    _reply = reply;
    _abortReason.clear();
    _stallTimer.start();
    // Before the size limit: a reply it aborts must not restart the timer.
    connect(reply, &QNetworkReply::readyRead, &_stallTimer, qOverload<>(&QTimer::start));
    auto* sizeLimit = new TavReplySizeLimit(reply, _maxBytes);
    connect(sizeLimit, &TavReplySizeLimit::limitExceeded, this,
            [this, sizeLimit] { _abortReason = sizeLimit->errorString(); });
    connect(reply, &QNetworkReply::downloadProgress, this, &TavFileDownload::downloadProgress);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { _downloadFinished(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this, &TavFileDownload::_downloadError);
    return true;
}

void TavFileDownload::_abort(const QString& reason)
{
    if (!_reply) {
        return;
    }
    _abortReason = reason;
    // Reported once, through the error handler.
    _reply->abort();
}

void TavFileDownload::_downloadFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply == _reply) {
        _stallTimer.stop();
    }

    // _downloadError has reported it already.
    if (reply->error() != QNetworkReply::NoError) {
        return;
    }

    const QVariant redirectTarget = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (redirectTarget.isValid()) {
        _followRedirect(reply->url(), reply->url().resolved(redirectTarget.toUrl()));
        return;
    }

    _saveReply(reply);
}

void TavFileDownload::_followRedirect(const QUrl& from, const QUrl& target)
{
    if (_redirectCount >= maxRedirects) {
        _complete(QString(), tr("Too many redirects: more than %1").arg(maxRedirects));
        return;
    }

    // A server may send us on to another web address, but never to a local
    // file or another scheme, and never from an encrypted to a plain one.
    const bool downgrade = from.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
    if (!target.isValid() || !isHttpUrl(target) || downgrade) {
        _complete(QString(), tr("Refused redirect from %1 to %2").arg(from.toString(), target.toString()));
        return;
    }

    ++_redirectCount;
    if (!download(target.toString(), _requestAttributes, true)) {
        _complete(QString(), tr("Could not follow redirect to %1").arg(target.toString()));
    }
}

void TavFileDownload::_saveReply(QNetworkReply* reply)
{
    QString location = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (location.isEmpty()) {
        location = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    if (location.isEmpty()) {
        _complete(QString(), tr("Unabled to find writable download location. Tried downloads and temp directory."));
        return;
    }

    // The folder is created exclusively and only its owner may enter it, so
    // no one else can plant a file or link under the name written below.
    // It goes, with anything written into it, unless the file is whole.
    QTemporaryDir folder(QDir(location).filePath(QLatin1String(downloadFolderTemplate)));
    if (!folder.isValid()) {
        _complete(QString(), tr("Could not save downloaded file to %1. Error: %2").arg(location, folder.errorString()));
        return;
    }

    const QString localFile = folder.filePath(_localFileName(reply->url()));
    QString errorString;
    if (!TavFileWriter::write(localFile, reply->readAll(), errorString)) {
        _complete(QString(), tr("Could not save downloaded file to %1. Error: %2").arg(localFile, errorString));
        return;
    }
    folder.setAutoRemove(false);
    _complete(localFile, QString());
}

// Only characters that are harmless in any file system survive, and no
// leading dot: the name can be neither hidden nor "." or "..".
QString TavFileDownload::sanitisedFileName(QString name)
{
    static const QRegularExpression unsafeCharacter(QStringLiteral("[^A-Za-z0-9._-]"));
    static const QRegularExpression leadingDots(QStringLiteral("^\\.+"));
    name.replace(unsafeCharacter, QStringLiteral("_"));
    name.remove(leadingDots);
    return name.left(maxLocalFileNameLength);
}

void TavFileDownload::_downloadError(QNetworkReply::NetworkError code)
{
    _stallTimer.stop();
    _complete(QString(), _abortReason.isEmpty() ? _errorText(code) : _abortReason);
}

QString TavFileDownload::_errorText(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::OperationCanceledError:
        return tr("Download cancelled");
    case QNetworkReply::ContentNotFoundError:
        return tr("Error: File Not Found");
    default:
        return tr("Error during download. Error: %1").arg(static_cast<int>(code));
    }
}

void TavFileDownload::_complete(const QString& localFile, const QString& errorMsg)
{
    emit downloadComplete(_requestedRemoteFile, localFile, errorMsg);
}

QString TavFileDownload::_localFileName(const QUrl& url)
{
    const QString name = sanitisedFileName(url.fileName());
    if (name.isEmpty()) {
        qWarning() << "Unabled to parse filename from remote url" << url.toString();
        return QString::fromLatin1(defaultFileName);
    }
    return name;
}

void TavFileDownload::removeDownloadedFile(const QString& localFile)
{
    if (localFile.isEmpty()) {
        return;
    }
    QFile::remove(localFile);
    QDir().rmdir(QFileInfo(localFile).absolutePath());
}
