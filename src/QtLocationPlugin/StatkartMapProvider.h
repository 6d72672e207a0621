#pragma once

#include "MapProvider.h"

// The Norwegian mapping authority's topographic map.
class StatkartMapProvider : public MapProvider
{
    Q_OBJECT

public:
    StatkartMapProvider(const QString& serverAddress, QObject* parent);

protected:
    // layer: the service's name of the map layer.
    StatkartMapProvider(const QString& layer, const QString& serverAddress, QObject* parent);

    QString _tileUrl(int x, int y, int zoom, QNetworkAccessManager* networkManager) override;

private:
    const QString _layer;
};

// The same service's background map.
class StatkartBaseMapProvider : public StatkartMapProvider
{
    Q_OBJECT

public:
    StatkartBaseMapProvider(const QString& serverAddress, QObject* parent);
};
