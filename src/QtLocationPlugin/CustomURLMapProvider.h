#pragma once

#include "MapProvider.h"

// Tiles of a server the user names with an address template in the
// application settings: "{x}", "{y}" and "{z}" or "{zoom}" are filled in.
class CustomURLMapProvider : public MapProvider
{
    Q_OBJECT

public:
    explicit CustomURLMapProvider(QObject* parent);

protected:
    QString _tileUrl(int x, int y, int zoom, QNetworkAccessManager* networkManager) override;
};
