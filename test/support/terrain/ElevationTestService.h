#pragma once

#include "ElevationTestTiles.h"

class TestHttpServer;

// The elevation service of terrain tests: a server on 127.0.0.1 that answers
// the map engine's tile requests with the tiles of ElevationTestTiles.
namespace ElevationTestService {

// Answers the map engine's request for tile (x, y), with rows rows of
// heights from the tile's south edge.
void serve(TestHttpServer& server, int x, int y,
           const ElevationTestTiles::Heights& heights = ElevationTestTiles::numberedHeight,
           int rows = ElevationTestTiles::gridSize);
// Answers the map engine's request for tile (x, y) with a server error.
void fail(TestHttpServer& server, int x, int y);
int requestCount(const TestHttpServer& server, int x, int y);

// Starts the server, points the elevation service and the reachability
// test at it, starts the map engine and waits until the engine counts the
// internet as reachable.
bool start(TestHttpServer& server);
// Ends the map engine before the temporary HOME its worker writes in goes.
void stop();

} // namespace ElevationTestService
