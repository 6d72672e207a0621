#pragma once

#include "QtLocationPrivateApi.h"

#include <QTimer>

class QNetworkAccessManager;

// Turns QtLocation's tile requests into tile replies, and keeps the map
// engine's internet flag fresh. Lives on the GUI thread.
class QGeoTileFetcherTav : public QGeoTileFetcher
{
    Q_OBJECT

public:
    explicit QGeoTileFetcherTav(QGeoTiledMappingManagerEngine* parent);

    // No reply for a tile that has no address.
    QGeoTiledMapReply* getTileImage(const QGeoTileSpec& spec) override;

    // Tests shorten the check interval.
    QTimer& internetCheckTimer() { return _timer; }

    static constexpr int internetCheckIntervalMs = 30000;

private slots:
    void timeout();

private:
    QNetworkAccessManager* _networkManager;
    QTimer _timer;
};
