#pragma once

#include "ElevationTestTiles.h"

class TestHttpServer;

// The elevation service of terrain tests: a server on 127.0.0.1 that answers
// the map engine's tile requests with the tiles of ElevationTestTiles.
namespace ElevationTestService {

// Answers the map engine's request for tile (x, y).
void serve(TestHttpServer& server, int x, int y,
           const ElevationTestTiles::Heights& heights = ElevationTestTiles::numberedHeight);
int requestCount(const TestHttpServer& server, int x, int y);

// Points the elevation service and the reachability test at the server and
// starts the map engine on them; the internet counts as reachable as soon
// as the test sees internetActive.
bool startMapEngine(const TestHttpServer& server);

} // namespace ElevationTestService
