#pragma once

#include <QNetworkRequest>
#include <QObject>
#include <QString>

class QNetworkDiskCache;
class TavFileDownload;

// A file download backed by a disk cache: a copy that entered the cache less
// than the given age ago is served from there, an older one is fetched
// again, and when that fetch fails the cache gets one more chance.
class TavCachedFileDownload : public QObject
{
    Q_OBJECT

public:
    TavCachedFileDownload(const QString& cacheDirectory, QObject* parent = nullptr);

    // When the copy entered the cache, kept in the entry's metadata.
    static constexpr QNetworkRequest::Attribute cacheStampAttribute = QNetworkRequest::User;

    bool download(const QString& url, int maxCacheAgeSec);

signals:
    void downloadProgress(qint64 curr, qint64 total);
    void downloadComplete(const QString& remoteFile, const QString& localFile, const QString& errorMsg);

private slots:
    void _onDownloadCompleted(const QString& remoteFile, const QString& localFile, const QString& errorMsg);

private:
    void _stampNewCacheEntry(const QString& remoteFile);

    TavFileDownload* _fileDownload = nullptr;
    QNetworkDiskCache* _diskCache = nullptr;
    bool _downloadFromNetwork = false;
};
