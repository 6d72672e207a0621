#pragma once

#include "MapProvider.h"

// Eniro's topographic map, a tile service that counts rows from the south.
class EniroMapProvider : public MapProvider
{
    Q_OBJECT

public:
    EniroMapProvider(const QString& serverAddress, QObject* parent);

protected:
    QString _tileUrl(int x, int y, int zoom, QNetworkAccessManager* networkManager) override;
};
