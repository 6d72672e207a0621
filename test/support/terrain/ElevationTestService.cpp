/*
 * Answers the map engine's elevation requests from a local HTTP server and runs the engine against
 * it. Replies and request counts are keyed by the target the engine's own URL code builds for a
 * tile, so both sides agree on it.
 */
#include "ElevationTestService.h"

#include "TavMapEngine.h"
#include "TavTestWaits.h"
#include "TestHttpServer.h"
#include "UrlFactory.h"

#include <QSettings>
#include <QTest>

#include <algorithm>

namespace ElevationTestService {

void serve(TestHttpServer& server, int x, int y, const ElevationTestTiles::Heights& heights, int rows)
{
    server.setBody(ElevationTestTiles::target(x, y), ElevationTestTiles::reply(x, y, heights, rows));
}

void fail(TestHttpServer& server, int x, int y)
{
    TestHttpServer::Response failure;
    failure.status = 500;
    server.setResponse(ElevationTestTiles::target(x, y), failure);
}

int requestCount(const TestHttpServer& server, int x, int y)
{
    // Repeated requests for one tile all count; the match covers path and query, not the host.
    const QByteArray tileTarget = ElevationTestTiles::target(x, y);
    const QList<TestHttpServer::Request> requests = server.requests();
    return static_cast<int>(std::count_if(requests.cbegin(), requests.cend(), [&tileTarget](const auto& request) {
        return request.target == tileTarget;
    }));
}

bool start(TestHttpServer& server)
{
    if (!server.start()) {
        return false;
    }
    // The hosts go into the settings before the engine is recreated, so init() runs with them
    // already in place.
    QSettings settings;
    settings.beginGroup(QLatin1String(UrlFactory::hostSettingsGroup));
    settings.setValue(QStringLiteral("Elevation"), server.url(QString()));
    settings.setValue(QStringLiteral("InternetCheck"), QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
    settings.endGroup();
    TavMapEngine::destroyInstance();
    TavMapEngine* const engine = TavMapEngine::instance();
    engine->init();
    // An empty cache path fails at once, without the wait.
    return !engine->cachePath().isEmpty() &&
           QTest::qWaitFor([engine] { return engine->internetActive(); }, TavTestWaits::arrivalMs);
}

void stop()
{
    TavMapEngine::destroyInstance();
}

} // namespace ElevationTestService
