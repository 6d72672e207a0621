#pragma once

#include "TestHttpServer.h"

#include <QByteArray>
#include <QString>

class TavMapEngine;

// A map engine over a fresh tile database, with every map and geocoding
// service and the internet check pointed at a local HTTP server, so that
// nothing leaves the machine.
class MapPluginFixture
{
public:
    MapPluginFixture();
    ~MapPluginFixture();

    MapPluginFixture(const MapPluginFixture&) = delete;
    MapPluginFixture& operator=(const MapPluginFixture&) = delete;

    // The server answers, the database is open and the internet reachable.
    bool isReady() const { return _ready; }

    // The image the database holds for the tile; empty when it has none.
    QByteArray storedTile(const QString& hash);

    TestHttpServer server;
    TavMapEngine* engine = nullptr;

private:
    bool _ready = false;
};
