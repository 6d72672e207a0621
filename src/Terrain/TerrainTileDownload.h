#pragma once

#include "TavMapTask.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;
class TavCacheTile;

// Brings one elevation tile to the terrain tile manager: from the tile
// database when it holds the tile, else from the elevation service, storing
// what the service sends in the binary tile form. Reports once, through
// terrainDone, always from the event loop. GUI thread.
class TerrainTileDownload : public QObject
{
    Q_OBJECT

public:
    TerrainTileDownload(QNetworkAccessManager* networkManager, const QNetworkRequest& request, int x, int y, int zoom,
                        QObject* parent);
    ~TerrainTileDownload() override;

    // Looks in the tile database; the download waits for its answer.
    void start();

    int x() const { return _x; }
    int y() const { return _y; }
    int zoom() const { return _zoom; }

    // How long the elevation service may take; tests shorten it.
    int timeoutMs = defaultTimeoutMs;
    static constexpr int defaultTimeoutMs = 10000;

signals:
    // The binary tile, or empty bytes: with an error when the service could
    // not be reached, without one when its reply was no usable tile.
    void terrainDone(QByteArray responseBytes, QNetworkReply::NetworkError error);

private slots:
    void _cacheReply(TavCacheTile* tile);
    void _cacheError(TavMapTask::TaskType type, const QString& errorString);
    void _networkReplyFinished();
    void _timeout();

private:
    QString _tileHash() const;

    QNetworkAccessManager* const _networkManager;
    const QNetworkRequest _request;
    const int _x;
    const int _y;
    const int _zoom;
    QPointer<QNetworkReply> _networkReply;
    QTimer _timer;
};
