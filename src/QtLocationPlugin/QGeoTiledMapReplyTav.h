#pragma once

#include "QtLocationPrivateApi.h"
#include "TavMapTask.h"
#include "TavReplySizeLimit.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

class MapProvider;
class QNetworkAccessManager;
class TavCacheTile;

// One requested tile: from the tile database when it is there, otherwise
// downloaded and written back to it. Elevation tiles answer through
// terrainDone and are never marked finished. Lives on the GUI thread.
class QGeoTiledMapReplyTav : public QGeoTiledMapReply
{
    Q_OBJECT

public:
    static constexpr qint64 defaultMaxReplyBytes = TavReplySizeLimit::defaultMaxBytes;

    // Does not take the network manager over. A download whose body passes
    // maxReplyBytes is aborted and fails.
    QGeoTiledMapReplyTav(QNetworkAccessManager* networkManager, const QNetworkRequest& request,
                         const QGeoTileSpec& spec, QObject* parent = nullptr,
                         qint64 maxReplyBytes = defaultMaxReplyBytes);
    ~QGeoTiledMapReplyTav() override;

    void abort() override;

    static constexpr int defaultNetworkTimeoutMs = 10000;
    // Read when the download starts; tests shorten it.
    int networkTimeoutMs = defaultNetworkTimeoutMs;

signals:
    void terrainDone(const QByteArray& responseBytes, QNetworkReply::NetworkError error);

private slots:
    void networkReplyFinished();
    void networkReplyError(QNetworkReply::NetworkError error);
    void cacheReply(TavCacheTile* tile);
    void cacheError(TavMapTask::TaskType type, const QString& errorString);
    void timeout();

private:
    void _fetchFromCache();
    void _download();
    void _releaseNetworkReply();
    QString _mapType() const;
    QString _tileHash() const;
    bool _isElevation() const;
    bool _isBing() const;

    QNetworkRequest _networkRequest;
    QNetworkAccessManager* const _networkManager;
    QNetworkReply* _networkReply = nullptr;
    // The network reply's child, alive as long as it is.
    TavReplySizeLimit* _sizeLimit = nullptr;
    const qint64 _maxReplyBytes;
    QByteArray _badTile;
    QTimer _timer;
};
