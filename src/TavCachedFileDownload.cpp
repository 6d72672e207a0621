/*
 * Chooses for each request between the cached copy and the network, then passes it to a
 * TavFileDownload that works on the same disk cache. Age is judged by a stamp added to the cache
 * entry on completion, so one download prepares the decision of the next. _downloadFromNetwork
 * carries the choice to the completion handler and has room for one request at a time.
 */
#include "TavCachedFileDownload.h"

#include "TavFileDownload.h"

#include <QDateTime>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QUrl>

TavCachedFileDownload::TavCachedFileDownload(const QString& cacheDirectory, QObject* parent)
    : QObject(parent)
    , _fileDownload(new TavFileDownload(this))
    , _diskCache(new QNetworkDiskCache(this))
{
    _diskCache->setCacheDirectory(cacheDirectory);
    _fileDownload->setCache(_diskCache);

    connect(_fileDownload, &TavFileDownload::downloadProgress, this, &TavCachedFileDownload::downloadProgress);
    connect(_fileDownload, &TavFileDownload::downloadComplete, this, &TavCachedFileDownload::_onDownloadCompleted);
}

bool TavCachedFileDownload::download(const QString& url, int maxCacheAgeSec)
{
    _downloadFromNetwork = false;

    const QNetworkCacheMetaData metaData = _diskCache->metaData(QUrl(url));
    const QDateTime cacheStamp = metaData.attributes().value(cacheStampAttribute).toDateTime();
    // Without a stamp the age is unknown, so the default cache rules decide.
    if (!metaData.isValid() || !cacheStamp.isValid()) {
        return _fileDownload->download(url);
    }

    // With a limit of 60, a copy stamped 12:00:00 still counts as fresh at exactly 12:01:00 and as
    // stale just after.
    const bool stale = cacheStamp.addSecs(maxCacheAgeSec) < QDateTime::currentDateTime();
    _downloadFromNetwork = stale;
    const QNetworkRequest::CacheLoadControl cacheLoadControl =
        stale ? QNetworkRequest::AlwaysNetwork : QNetworkRequest::PreferCache;
    return _fileDownload->download(url, {{QNetworkRequest::CacheLoadControlAttribute, cacheLoadControl}});
}

void TavCachedFileDownload::_onDownloadCompleted(const QString& remoteFile, const QString& localFile,
                                                 const QString& errorMsg)
{
    _stampNewCacheEntry(remoteFile);

    // A stale copy that could not be refreshed may still be better than
    // nothing: let the network stack's default cache rules decide once more.
    if (!errorMsg.isEmpty() && _downloadFromNetwork) {
        // Cleared before the retry, so a second failure is reported instead of starting a third
        // attempt.
        _downloadFromNetwork = false;
        if (_fileDownload->download(remoteFile)) {
            return;
        }
    }

    emit downloadComplete(remoteFile, localFile, errorMsg);
}

void TavCachedFileDownload::_stampNewCacheEntry(const QString& remoteFile)
{
    QNetworkCacheMetaData metaData = _diskCache->metaData(QUrl(remoteFile));
    // An existing stamp stays: renewing it on every cache hit would keep an old copy fresh for
    // ever.
    if (!metaData.isValid() || metaData.attributes().contains(cacheStampAttribute)) {
        return;
    }
    QNetworkCacheMetaData::AttributesMap attributes = metaData.attributes();
    attributes.insert(cacheStampAttribute, QDateTime::currentDateTime());
    metaData.setAttributes(attributes);
    _diskCache->updateMetaData(metaData);
}
