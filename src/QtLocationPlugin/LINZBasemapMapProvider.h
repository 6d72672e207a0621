#pragma once

#include "MapProvider.h"

// New Zealand's aerial basemap. The service wants an access key, taken
// from the application settings; without one there are no tiles.
class LINZBasemapMapProvider : public MapProvider
{
    Q_OBJECT

public:
    LINZBasemapMapProvider(const QString& serverAddress, QObject* parent);

    static constexpr const char* apiKeySetting = "linzApiKey";

protected:
    QString _tileUrl(int x, int y, int zoom, QNetworkAccessManager* networkManager) override;
};
