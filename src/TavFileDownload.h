#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

class QUrl;

// Fetches one remote file (or copies a local one through the same path)
// into a fresh private folder and reports the outcome once through
// downloadComplete. Redirects are followed here, a bounded number of times
// and never from https to plain http; TLS errors always fail the request.
// A body past the size ceiling, or a server that sends nothing for the
// stall time, ends the download with an error.
class TavFileDownload : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using RequestAttributes = QList<QPair<QNetworkRequest::Attribute, QVariant>>;

    // Large enough for the biggest file the system fetches itself, a
    // firmware image.
    static constexpr qint64 defaultMaxBytes = 64 * 1024 * 1024;
    static constexpr int defaultStallTimeoutMs = 30000;

    explicit TavFileDownload(QObject* parent = nullptr, qint64 maxBytes = defaultMaxBytes);

    // Tests shorten the time a server may stay silent.
    void setStallTimeout(int timeoutMs) { _stallTimer.setInterval(timeoutMs); }
    int stallTimeout() const { return _stallTimer.interval(); }
    qint64 maxBytes() const { return _maxBytes; }

    static constexpr int maxRedirects = 10;
    static constexpr int maxLocalFileNameLength = 120;
    static constexpr const char* defaultFileName = "DownloadedFile";

    // A file name chosen by a remote peer, reduced to characters harmless in
    // any file system, with no leading dot and at most maxLocalFileNameLength
    // long; empty when nothing usable is left.
    static QString sanitisedFileName(QString name);
    // Removes a file that downloadComplete handed over, and its folder when
    // nothing else is in it. An empty name does nothing.
    static void removeDownloadedFile(const QString& localFile);

    // True when a request was started; its outcome then arrives through
    // downloadComplete. False (nothing emitted) for an empty or invalid
    // address. The redirect flag keeps the first address and attributes.
    bool download(const QString& remoteFile, const RequestAttributes& requestAttributes = {}, bool redirect = false);

signals:
    void downloadProgress(qint64 curr, qint64 total);
    // An empty errorMsg means success. The local file sits alone in a new
    // folder below the temporary location; the caller removes both.
    void downloadComplete(const QString& remoteFile, const QString& localFile, const QString& errorMsg);

private slots:
    void _downloadError(QNetworkReply::NetworkError code);

private:
    void _downloadFinished(QNetworkReply* reply);
    void _abort(const QString& reason);
    void _followRedirect(const QUrl& from, const QUrl& target);
    void _saveReply(QNetworkReply* reply);
    void _complete(const QString& localFile, const QString& errorMsg);

    static QString _localFileName(const QUrl& url);
    static QString _errorText(QNetworkReply::NetworkError code);

    const qint64 _maxBytes;
    QString _requestedRemoteFile;
    RequestAttributes _requestAttributes;
    int _redirectCount = 0;
    QPointer<QNetworkReply> _reply;
    // Restarted by every arrival of bytes.
    QTimer _stallTimer;
    // Why the current reply was aborted; reported instead of "cancelled".
    QString _abortReason;
};
