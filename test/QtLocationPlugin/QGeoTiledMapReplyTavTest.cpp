/*
 * Runs single tile replies against a local HTTP server and a real tile database. TileRequest
 * derives the database key, the address and the tile spec from one type and zoom, so that what a
 * test prepares is what the reply looks up. The order is the same in nearly every test: fixture,
 * TileRequest, server answer and cached tile, makeReply, then spies and a wait. Map images end
 * with the finished signal, while elevation tiles answer through terrainDone and stay unfinished.
 */
#include "QGeoTiledMapReplyTav.h"

#include "MapPluginFixture.h"
#include "TavMapEngine.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TerrainTile.h"
#include "UrlFactory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString tavPluginName = QStringLiteral("Tavrion");
const QString bingSatellite = QStringLiteral("Bing Satellite");
const QString elevationType = QStringLiteral("Copernicus Elevation");
// The hex escape ends at the P, which is no hex digit, so the literal holds the eight signature
// bytes as intended.
const QByteArray pngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
// The signature is enough to have the bytes recognised as PNG, although no image follows. The
// different endings tell a tile from the database apart from one sent by the server.
const QByteArray cachedImage = pngSignature + "cached";
const QByteArray servedImage = pngSignature + "served";
// Column and row differ, so swapping them would lead to another address. At zoom 3 the grid is 8
// by 8 and both are in range.
constexpr int tileX = 1;
constexpr int tileY = 2;
constexpr int tileZoom = 3;

// A missing file and an empty one look alike here. Tests that rely on a resource therefore check
// its content first.
QByteArray resource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QGeoTileSpec tileSpec(const QString& type, int zoom = tileZoom)
{
    return QGeoTileSpec(tavPluginName, UrlFactory::mapIdFromType(type), zoom, tileX, tileY, -1);
}

// An elevation answer, by default of two by two heights.
QByteArray elevationAnswer(const QJsonArray& carpet = QJsonArray{QJsonArray{10, 20}, QJsonArray{30, 40}},
                           const QJsonArray& northEast = QJsonArray{10.01, 20.01})
{
    // The default bounds span 0.01 degrees each way. Passing 10.0 and 20.0 as the north-east
    // corner makes it equal to the south-west one and gives a tile without extent. The stats stay
    // the same whatever carpet is passed.
    const QJsonObject data{{"bounds", QJsonObject{{"sw", QJsonArray{10.0, 20.0}}, {"ne", northEast}}},
                           {"stats", QJsonObject{{"min", 0}, {"max", 40}, {"avg", 20}}},
                           {"carpet", carpet}};
    return QJsonDocument(QJsonObject{{"status", "success"}, {"data", data}}).toJson();
}

// One tile reply with the tile's address on the fixture's server.
struct TileRequest {
    // The zoom goes into hash, address and spec alike. Settings that shape the address, such as an
    // access token, have to be stored before this runs.
    TileRequest(MapPluginFixture& fixture, const QString& type, int zoom = tileZoom)
        : hash(UrlFactory::tileHash(type, tileX, tileY, zoom))
        , request(fixture.engine->urlFactory()->getTileURL(type, tileX, tileY, zoom, &networkManager))
        , path(request.url().path().toUtf8())
        , spec(tileSpec(type, zoom))
    {
    }

    // Made after the test set the cache and the server up.
    QGeoTiledMapReplyTav* makeReply(qint64 maxReplyBytes = QGeoTiledMapReplyTav::defaultMaxReplyBytes)
    {
        // The object keeps ownership and hands out a plain pointer, which is valid until the next
        // makeReply or the end of the TileRequest.
        reply = std::make_unique<QGeoTiledMapReplyTav>(&networkManager, request, spec, nullptr, maxReplyBytes);
        return reply.get();
    }

    // The order of the members matters. The manager comes first because building the request needs
    // it, and path is read from the finished request. The reply is last, so it is destroyed before
    // the manager it uses.
    QNetworkAccessManager networkManager;
    const QString hash;
    const QNetworkRequest request;
    const QByteArray path;
    const QGeoTileSpec spec;
    std::unique_ptr<QGeoTiledMapReplyTav> reply;
};

} // namespace

// A tile reply: the tile database first, then the network, and what each
// outcome leaves in the database.
class QGeoTiledMapReplyTavTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void outcome_data();
    void outcome();
    void cancelled_data();
    void cancelled();
    void emptyAddressShowsPlaceholder();
    void errorTextHidesToken();
    void elevation_data();
    void elevation();
    void timeoutValue();
    void oversizedDownloadFails_data();
    void oversizedDownloadFails();
};

void QGeoTiledMapReplyTavTest::initTestCase()
{
    // Without this registration the signal spies could not record the error argument of
    // terrainDone, which the elevation tests read back.
    qRegisterMetaType<QNetworkReply::NetworkError>();
    // The placeholder row below needs the image Bing sends.
    QVERIFY(resource(QStringLiteral(":/res/BingNoTileBytes.dat")).size() > 2);
}

// The error column holds a part of the expected text, and empty means success. The last two
// columns give the number of requests the server saw and the bytes left in the database.
void QGeoTiledMapReplyTavTest::outcome_data()
{
    QTest::addColumn<bool>("inCache");
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("fromCache");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QByteArray>("stored");

    const QByteArray bingNoTile = resource(QStringLiteral(":/res/BingNoTileBytes.dat"));
    // The server would answer with different bytes. A reply that ignored the database would show
    // up in the image, in the count of 0 requests and in the stored tile.
    QTest::newRow("cache hit") << true << true << 200 << servedImage << QString() << true << cachedImage << 0
                               << cachedImage;
    QTest::newRow("cache hit offline") << true << false << 200 << servedImage << QString() << true << cachedImage
                                       << 0 << cachedImage;
    QTest::newRow("miss online") << false << true << 200 << servedImage << QString() << false << servedImage << 1
                                 << servedImage;
    // An offline miss has to fail without trying: the server is ready to answer, yet it must see
    // no request.
    QTest::newRow("miss offline") << false << false << 200 << servedImage << QStringLiteral("Network not available")
                                  << false << QByteArray() << 0 << QByteArray();
    // The expected words are part of Qt's own message for an HTTP error status.
    QTest::newRow("network error") << false << true << 404 << QByteArray("gone")
                                   << QStringLiteral("server replied") << false << QByteArray() << 1
                                   << QByteArray();
    QTest::newRow("bing placeholder") << false << true << 200 << bingNoTile
                                      << QStringLiteral("Bing tile above zoom level") << false << QByteArray() << 1
                                      << QByteArray();
    // Shown, but without a known format it is not worth keeping.
    QTest::newRow("unknown format") << false << true << 200 << QByteArray("xy") << QString() << false
                                    << QByteArray("xy") << 1 << QByteArray();
}

// Plays one row: prepares server, database and connection state, makes the reply, waits for it and
// then compares all its results.
void QGeoTiledMapReplyTavTest::outcome()
{
    QFETCH(bool, inCache);
    QFETCH(bool, online);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(bool, fromCache);
    QFETCH(QByteArray, image);
    QFETCH(int, requests);
    QFETCH(QByteArray, stored);

    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    TileRequest tile(fixture, bingSatellite);
    fixture.server.setResponse(tile.path, TestHttpServer::Response{status, body, {}});
    if (inCache) {
        fixture.engine->saveTile(bingSatellite, tile.hash, cachedImage, QStringLiteral("png"));
    }
    // Has to be set before the reply is made, since it decides whether a miss goes to the network
    // or fails at once.
    fixture.engine->_internetStatus(online);

    QGeoTiledMapReplyTav* reply = tile.makeReply();
    // The spy can only be attached after construction, so the wait also proves that the reply
    // finishes later from the event loop and not inside its constructor.
    QSignalSpy finished(reply, &QGeoTiledMapReply::finished);
    QVERIFY(finished.wait(TavTestWaits::arrivalMs));

    QVERIFY(reply->isFinished());
    // Both checks are needed. Every text contains the empty string, so for the success rows the
    // second check would pass with any error.
    QCOMPARE(reply->errorString().isEmpty(), error.isEmpty());
    QVERIFY2(reply->errorString().contains(error), qPrintable(reply->errorString()));
    QCOMPARE(reply->error(), error.isEmpty() ? QGeoTiledMapReply::NoError : QGeoTiledMapReply::CommunicationError);
    QCOMPARE(reply->isCached(), fromCache);
    QCOMPARE(reply->mapImageData(), image);
    // Only images with the PNG signature have a known format; the row with the two bytes xy is
    // left out here.
    if (!image.isEmpty() && image.startsWith(pngSignature)) {
        QCOMPARE(reply->mapImageFormat(), QStringLiteral("png"));
    }
    QCOMPARE(fixture.server.requestCount(tile.path), requests);
    QCOMPARE(fixture.storedTile(tile.hash), stored);
}

void QGeoTiledMapReplyTavTest::cancelled_data()
{
    QTest::addColumn<bool>("byCaller");
    QTest::newRow("time-out") << false;
    QTest::newRow("abort") << true;
}

// Ends a download in two ways, by the reply's own time-out and by a call to abort, and expects the
// same result: finished, with no error text, no image and nothing stored.
void QGeoTiledMapReplyTavTest::cancelled()
{
    QFETCH(bool, byCaller);

    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    TileRequest tile(fixture, bingSatellite);
    TestHttpServer::Response silent;
    // The server takes the request but never answers, so the download stays open until it is
    // cancelled.
    silent.answer = false;
    fixture.server.setResponse(tile.path, silent);

    QGeoTiledMapReplyTav* reply = tile.makeReply();
    // Set before the event loop runs again. The 60 seconds keep the time-out from getting ahead of
    // the caller in the abort row.
    reply->networkTimeoutMs = byCaller ? 60000 : 50;
    QSignalSpy aborted(reply, &QGeoTiledMapReply::aborted);
    QSignalSpy received(&fixture.server, &TestHttpServer::requestReceived);
    // The caller aborts a download the server holds. The time-out ends the
    // download whether or not the server has seen the request yet: on a
    // loaded machine its 50 ms may pass before the request goes out.
    if (byCaller) {
        QVERIFY(received.wait(TavTestWaits::arrivalMs));
        reply->abort();
    }
    // Polls the spy instead of calling wait, because abort() may already have emitted the signal
    // and wait would only look for a further one.
    QTRY_VERIFY_WITH_TIMEOUT(!aborted.isEmpty(), TavTestWaits::arrivalMs);
    // A cancelled download is no failure worth showing.
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), TavTestWaits::arrivalMs);
    QCOMPARE(reply->errorString(), QString());
    QCOMPARE(reply->mapImageData(), QByteArray());
    QCOMPARE(fixture.storedTile(tile.hash), QByteArray());
}

// A request without an address needs no download: the reply is complete when its constructor
// returns, so there is no spy and no wait.
void QGeoTiledMapReplyTavTest::emptyAddressShowsPlaceholder()
{
    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    QNetworkAccessManager networkManager;
    QGeoTiledMapReplyTav reply(&networkManager, QNetworkRequest(), tileSpec(bingSatellite));

    QVERIFY(reply.isFinished());
    QVERIFY(!reply.isCached());
    QCOMPARE(reply.error(), QGeoTiledMapReply::NoError);
    const QByteArray placeholder = resource(QStringLiteral(":/res/notile.png"));
    // Proves that the resource was loaded. If it were missing, the comparison below could succeed
    // with two empty arrays.
    QVERIFY(placeholder.startsWith(pngSignature));
    QCOMPARE(reply.mapImageData(), placeholder);
    QCOMPARE(reply.mapImageFormat(), QStringLiteral("png"));
}

// The address of this provider carries the access token, and Qt puts the address into its error
// text. The reply has to remove the value before anyone can read the text.
void QGeoTiledMapReplyTavTest::errorTextHidesToken()
{
    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    const QString secret = QStringLiteral("pk.secret-token-42");
    // Stored before TileRequest is made, because its constructor already builds the address with
    // the token.
    QSettings().setValue(QStringLiteral("mapboxToken"), secret);
    TileRequest tile(fixture, QStringLiteral("Mapbox Satellite"));
    // Makes sure the token really is in the address; otherwise the last check would pass without
    // showing anything.
    QVERIFY(tile.request.url().toString().contains(secret));
    fixture.server.setResponse(tile.path, TestHttpServer::Response{403, QByteArray("denied"), {}});

    QGeoTiledMapReplyTav* reply = tile.makeReply();
    QSignalSpy finished(reply, &QGeoTiledMapReply::finished);
    QVERIFY(finished.wait(TavTestWaits::arrivalMs));

    QVERIFY2(reply->errorString().contains(QStringLiteral("server replied")), qPrintable(reply->errorString()));
    // The name of the parameter has to survive, which shows that only the value was taken out and
    // not the whole address.
    QVERIFY2(reply->errorString().contains(QStringLiteral("access_token=")), qPrintable(reply->errorString()));
    QVERIFY2(!reply->errorString().contains(secret), qPrintable(reply->errorString()));
}

// The error column is the network result alone: an unusable body with status 200 still reports
// NoError, and the empty data tells the receiver that it failed. In the zero extent row the inner
// array is wrapped in a QJsonValue, since a brace list holding a single QJsonArray may be taken as
// a copy instead of a nested array.
void QGeoTiledMapReplyTavTest::elevation_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("stored");
    QTest::newRow("success") << 200 << elevationAnswer() << int(QNetworkReply::NoError) << true;
    QTest::newRow("failure") << 404 << QByteArray() << int(QNetworkReply::ContentNotFoundError) << false;
    QTest::newRow("not an elevation answer") << 200 << QByteArray("{}") << int(QNetworkReply::NoError) << false;
    // Answers that would poison their cell in the cache for good.
    QTest::newRow("zero extent") << 200 << elevationAnswer(QJsonArray{QJsonValue(QJsonArray{10})}, QJsonArray{10.0, 20.0})
                                 << int(QNetworkReply::NoError) << false;
    QJsonArray tallCarpet;
    // The loop includes the limit itself, so the carpet gets maxGridSide + 1 rows, exactly one too
    // many.
    for (int row = 0; row <= TerrainTile::maxGridSide; row++) {
        tallCarpet.append(QJsonArray{row});
    }
    QTest::newRow("more rows than a tile holds") << 200 << elevationAnswer(tallCarpet) << int(QNetworkReply::NoError)
                                                 << false;
}

void QGeoTiledMapReplyTavTest::elevation()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, error);
    QFETCH(bool, stored);

    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    TileRequest tile(fixture, elevationType, 1);
    fixture.server.setResponse(tile.path, TestHttpServer::Response{status, body, {}});

    QGeoTiledMapReplyTav* reply = tile.makeReply();
    // Elevation replies are awaited on this signal, since finished would not come.
    QSignalSpy done(reply, &QGeoTiledMapReplyTav::terrainDone);
    QVERIFY(done.wait(TavTestWaits::arrivalMs));

    // The first argument of the signal is the terrain data, the second the network error.
    const QByteArray terrain = done.constFirst().at(0).toByteArray();
    QCOMPARE(done.constFirst().at(1).value<QNetworkReply::NetworkError>(), QNetworkReply::NetworkError(error));
    QCOMPARE(!terrain.isEmpty(), stored);
    // The database has to hold the very bytes the signal delivered. For a rejected answer both are
    // empty, so nothing was stored.
    QCOMPARE(fixture.storedTile(tile.hash), terrain);
    // Elevation tiles are answered, never shown.
    QVERIFY(!reply->isFinished());
    QCOMPARE(done.count(), 1);
}

void QGeoTiledMapReplyTavTest::timeoutValue()
{
    // Ten seconds for replies that do not set networkTimeoutMs themselves, as the cancelled test
    // does.
    QCOMPARE(QGeoTiledMapReplyTav::defaultNetworkTimeoutMs, 10000);
}

// With an announced length the excess is known before the body arrives. Without one it shows only
// while the data comes in, so both ways have to be stopped, for map and elevation tiles alike.
void QGeoTiledMapReplyTavTest::oversizedDownloadFails_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("declareLength");
    QTest::newRow("map tile, announced length") << bingSatellite << true;
    QTest::newRow("map tile, body until the connection ends") << bingSatellite << false;
    QTest::newRow("elevation, announced length") << elevationType << true;
    QTest::newRow("elevation, body until the connection ends") << elevationType << false;
}

void QGeoTiledMapReplyTavTest::oversizedDownloadFails()
{
    QFETCH(QString, type);
    QFETCH(bool, declareLength);
    const bool elevation = type == elevationType;

    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    TileRequest tile(fixture, type, elevation ? 1 : tileZoom);
    // Passed to makeReply as the limit and also used as the amount of padding, so each body is too
    // large by the length of its real content. The map tile has 14 + 4096 = 4110 bytes. The
    // elevation answer is padded with spaces, which JSON allows after the document.
    constexpr qint64 ceiling = 4096;
    TestHttpServer::Response response;
    // Readable in full, a valid answer: only its size is wrong.
    response.body = elevation ? elevationAnswer() + QByteArray(ceiling, ' ') : servedImage + QByteArray(ceiling, 'x');
    response.declareLength = declareLength;
    fixture.server.setResponse(tile.path, response);

    QGeoTiledMapReplyTav* reply = tile.makeReply(ceiling);
    QSignalSpy done(reply, &QGeoTiledMapReplyTav::terrainDone);
    QSignalSpy finished(reply, &QGeoTiledMapReply::finished);
    // Spells out the ceiling as a number, so changing the constant means changing this text.
    const QString tooLarge = QStringLiteral("Download too large: more than 4096 bytes");
    // The two kinds fail on different signals. Elevation delivers empty data with
    // UnknownContentError, unlike an unusable answer of normal size, which keeps NoError. A map
    // tile finishes with an error text and no image.
    if (elevation) {
        QVERIFY(done.wait(TavTestWaits::arrivalMs));
        QCOMPARE(done.constFirst().at(0).toByteArray(), QByteArray());
        QCOMPARE(done.constFirst().at(1).value<QNetworkReply::NetworkError>(), QNetworkReply::UnknownContentError);
    } else {
        QVERIFY(finished.wait(TavTestWaits::arrivalMs));
        QCOMPARE(reply->error(), QGeoTiledMapReply::CommunicationError);
        QCOMPARE(reply->errorString(), tooLarge);
        QCOMPARE(reply->mapImageData(), QByteArray());
    }
    // Holds for both kinds: a download that was cut off must leave nothing that a later request
    // would take for a good tile.
    QCOMPARE(fixture.storedTile(tile.hash), QByteArray());
}

TAV_REGISTER_TEST(QGeoTiledMapReplyTavTest)
#include "QGeoTiledMapReplyTavTest.moc"
