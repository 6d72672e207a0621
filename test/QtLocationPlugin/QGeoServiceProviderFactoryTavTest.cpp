/*
 * Tests the Tavrion map plugin on three levels: the metadata of the static plugin, engines built
 * directly with makeEngine, and a QML map in a real window. The engine tests share one order:
 * create a MapPluginFixture, check isReady, then build the engine and compare it with what
 * fixture.engine reports. The QML test follows a tile from the local server into the database and
 * the cache folder and on to the screen, then takes the faster sources away one by one. Helpers in
 * the unnamed namespace supply the tiles, the casts to concrete types and the window.
 */
#include "QGeoServiceProviderFactoryTav.h"

#include "MapPluginFixture.h"
#include "MapProvider.h"
#include "QGeoTileFetcherTav.h"
#include "QGeoTiledMappingManagerEngineTav.h"
#include "TavCacheWorker.h"
#include "TavMapEngine.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "UrlFactory.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGeoServiceProvider>
#include <QImage>
#include <QJSValue>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPluginLoader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QtPlugin>

#include <memory>

// The program registers the compiled-in plugin the same way, in main.
Q_IMPORT_PLUGIN(QGeoServiceProviderFactoryTav)

namespace {

// The QML text below repeats this name as a literal, and cached tile files start with it, so a
// change has to reach the QML too.
const QString pluginName = QStringLiteral("Tavrion");
// The handler in the QML text picks its active type by this same literal. The tiles served later
// are for this type alone, so the two names have to agree.
const QString shownType = QStringLiteral("Bing Satellite");
// Latitude, longitude and zoom are repeated in the QML map. If they drift apart, the test serves
// tiles for one place while the window asks for another.
constexpr double centerLatitude = 47.0;
constexpr double centerLongitude = 8.0;
constexpr int viewZoom = 10;
constexpr int qmlWaitMs = TavTestWaits::arrivalMs;

// A window filled by a map of the plugin over the test area.
const QByteArray mapWindowQml = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import QtLocation 5.12
import QtPositioning 5.12

Window {
    width: 256
    height: 256
    visible: true

    function typeNames() {
        var names = []
        for (var i = 0; i < map.supportedMapTypes.length; i++)
            names.push(map.supportedMapTypes[i].name)
        return names
    }

    Map {
        id: map
        anchors.fill: parent
        plugin: Plugin { name: "Tavrion" }
        center: QtPositioning.coordinate(47.0, 8.0)
        zoomLevel: 10
        copyrightsVisible: false
        onSupportedMapTypesChanged: {
            for (var i = 0; i < supportedMapTypes.length; i++)
                if (supportedMapTypes[i].name === "Bing Satellite")
                    activeMapType = supportedMapTypes[i]
        }
    }
}
)";

// Makes a one-coloured PNG in memory, in the 256 by 256 size that cameraAndTiles expects of the
// engine. The RGB32 format has no transparency, so the colour read back from the window can be
// compared exactly.
QByteArray solidTile(QColor color)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns null unless the constructor reports success in both outputs, so a caller needs a single
// QVERIFY. A rejected engine is destroyed on return.
std::unique_ptr<QGeoTiledMappingManagerEngineTav> makeEngine(const QVariantMap& parameters = QVariantMap())
{
    // Both outputs start out as failures. A constructor that left either of them untouched would
    // therefore give null instead of passing by accident.
    QGeoServiceProvider::Error error = QGeoServiceProvider::UnknownParameterError;
    QString errorString = QStringLiteral("not cleared");
    auto engine = std::make_unique<QGeoTiledMappingManagerEngineTav>(parameters, &error, &errorString);
    return error == QGeoServiceProvider::NoError && errorString.isEmpty() ? std::move(engine) : nullptr;
}

// The cast is unchecked and relies on the engine having installed this fetcher type. Callers
// borrow the pointer and may use it only while the engine lives.
QGeoTileFetcherTav* fetcherOf(QGeoTiledMappingManagerEngineTav& engine)
{
    return static_cast<QGeoTileFetcherTav*>(engine.tileFetcher());
}

// Gives access to the file cache's settings. Callers that write QGeoFileTileCache:: before the
// method name bypass virtual dispatch and read that class's own value, even where the cache object
// overrides the method.
QGeoFileTileCache* cacheOf(QGeoTiledMappingManagerEngineTav& engine)
{
    return static_cast<QGeoFileTileCache*>(engine.tileCache());
}

// A map window of its own, closed with the object.
class MapView
{
public:
    // Compiles the QML and creates the window at once. If either step fails, window() is null and
    // errors() holds the reason, so a test has to check window() before it calls typeNames() or
    // centerColor(), which both use the window.
    explicit MapView(QQmlEngine& engine)
        : _component(&engine)
    {
        _component.setData(mapWindowQml, QUrl());
        _window.reset(qobject_cast<QQuickWindow*>(_component.create()));
    }

    QString errors() const { return _component.errorString(); }
    QQuickWindow* window() const { return _window.get(); }
    QStringList typeNames() const
    {
        QVariant names;
        QMetaObject::invokeMethod(_window.get(), "typeNames", Q_RETURN_ARG(QVariant, names));
        // The QML function returns a JavaScript array, which arrives as a QJSValue inside the
        // QVariant. It has to be unwrapped to a plain variant list before it can become a string
        // list.
        return names.value<QJSValue>().toVariant().toStringList();
    }
    // Reads the rendered scene back. The window is 256 pixels wide and high, so 128, 128 lies in
    // the middle, on the map's center coordinate.
    QColor centerColor() const { return _window->grabWindow().pixelColor(128, 128); }

private:
    QQmlComponent _component;
    // The object made by the component belongs to the caller, hence the owning pointer. Members
    // are destroyed in reverse order, so the window goes before the component that made it.
    std::unique_ptr<QQuickWindow> _window;
};

} // namespace

// The plugin as QtLocation sees it: its metadata, its engines and a QML map
// drawn from tiles of a local server and the tile database.
class QGeoServiceProviderFactoryTavTest : public QObject
{
    Q_OBJECT

private slots:
    void staticPluginMetadata();
    void serviceProviderFeatures();
    void mapTypes();
    void cameraAndTiles();
    // Qt Test calls this slot first and then runs memoryCache once for each row it adds;
    // internetCheck is paired in the same way.
    void memoryCache_data();
    void memoryCache();
    void cacheDirectory();
    void userAgentParameter();
    void noReplyWithoutAddress();
    void internetCheck_data();
    void internetCheck();
    void qmlMapShowsCachedTiles();
};

// Searches the static plugins by class name. Without a match the instance stays null and the cast
// below fails the test.
void QGeoServiceProviderFactoryTavTest::staticPluginMetadata()
{
    QObject* instance = nullptr;
    QJsonObject metaData;
    for (const QStaticPlugin& plugin : QPluginLoader::staticPlugins()) {
        if (plugin.metaData().value(QStringLiteral("className")) == QLatin1String("QGeoServiceProviderFactoryTav")) {
            metaData = plugin.metaData();
            instance = plugin.instance();
            // A second call has to return the same object: a plugin has one root instance, not a
            // new one per request.
            QCOMPARE(plugin.instance(), instance);
        }
    }
    QVERIFY(qobject_cast<QGeoServiceProviderFactoryTav*>(instance));
    QCOMPARE(metaData.value(QStringLiteral("IID")).toString(),
             QStringLiteral("org.qt-project.qt.geoservice.serviceproviderfactory/5.0"));
    const QJsonObject plugin = metaData.value(QStringLiteral("MetaData")).toObject();
    QCOMPARE(plugin.value(QStringLiteral("Provider")).toString(), pluginName);
    QCOMPARE(plugin.value(QStringLiteral("Keys")).toArray(), QJsonArray{QStringLiteral("tav-maps")});
    QCOMPARE(plugin.value(QStringLiteral("Version")).toInt(), 101);
    // The default of true makes a missing key fail as well, so the flag has to be present and
    // false.
    QCOMPARE(plugin.value(QStringLiteral("Experimental")).toBool(true), false);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(plugin.value(QStringLiteral("Features")).toArray(),
             (QJsonArray{QStringLiteral("OnlineMappingFeature"), QStringLiteral("OnlineGeocodingFeature"),
                         QStringLiteral("ReverseGeocodingFeature")}));
}

// Goes through QtLocation's public entry point by name, without the fixture. It checks both the
// advertised features and the managers behind them: geocoding has one, while routing and places
// have to give null.
void QGeoServiceProviderFactoryTavTest::serviceProviderFeatures()
{
    QVERIFY(QGeoServiceProvider::availableServiceProviders().contains(pluginName));
    QGeoServiceProvider provider(pluginName);
    QCOMPARE(provider.error(), QGeoServiceProvider::NoError);
    QCOMPARE(provider.mappingFeatures(), QGeoServiceProvider::OnlineMappingFeature);
    QCOMPARE(provider.geocodingFeatures(),
             QGeoServiceProvider::OnlineGeocodingFeature | QGeoServiceProvider::ReverseGeocodingFeature);
    QCOMPARE(provider.routingFeatures(), QGeoServiceProvider::NoRoutingFeatures);
    QCOMPARE(provider.placesFeatures(), QGeoServiceProvider::NoPlacesFeatures);
    QVERIFY(provider.geocodingManager());
    QVERIFY(!provider.routingManager());
    QVERIFY(!provider.placeManager());
}

void QGeoServiceProviderFactoryTavTest::mapTypes()
{
    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    const auto engine = makeEngine();
    QVERIFY(engine);

    const UrlFactory& urlFactory = *fixture.engine->urlFactory();
    QStringList expectedNames = urlFactory.mapTypeNames();
    // Elevation data is for terrain queries and is not offered as a map. Removing it keeps the
    // order of the other names, so the final comparison checks the order of the types as well as
    // their presence.
    expectedNames.removeAll(QStringLiteral("Copernicus Elevation"));
    // The fixed count catches a loss on both sides, which comparing the two lists alone would
    // miss. The QML test expects the same number.
    QCOMPARE(expectedNames.size(), 29);

    const QList<QGeoMapType> types = engine->supportedMapTypes();
    QStringList names;
    for (const QGeoMapType& type : types) {
        names.append(type.name());
        QCOMPARE(type.description(), type.name());
        // The two styles are compared as numbers, so the values a provider returns have to line up
        // with those of QGeoMapType.
        QCOMPARE(int(type.style()), int(urlFactory.provider(type.name())->mapStyle()));
        QCOMPARE(type.mapId(), UrlFactory::mapIdFromType(type.name()));
        QCOMPARE(type.pluginName(), pluginName.toLatin1());
        QVERIFY(!type.mobile());
        QVERIFY(!type.night());
    }
    QCOMPARE(names, expectedNames);
    // The screen's street and satellite buttons take the first of a style.
    QCOMPARE(types.constFirst().name(), QStringLiteral("Google Street Map"));
    QCOMPARE(types.constFirst().style(), QGeoMapType::StreetMap);
}

void QGeoServiceProviderFactoryTavTest::cameraAndTiles()
{
    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    const auto engine = makeEngine();
    QVERIFY(engine);

    const QGeoCameraCapabilities capabilities = engine->cameraCapabilities();
    QCOMPARE(capabilities.minimumZoomLevel(), 2.0);
    QCOMPARE(capabilities.maximumZoomLevel(), 23.0);
    QVERIFY(capabilities.supportsBearing());
    QCOMPARE(engine->tileSize(), QSize(256, 256));
    QCOMPARE(cacheOf(*engine)->QGeoFileTileCache::maxDiskUsage(), 102400);
    // The timer already runs after construction, every 30 seconds, without a tile being requested
    // first. internetCheck shortens this interval.
    QCOMPARE(fetcherOf(*engine)->internetCheckTimer().interval(), 30000);
    QVERIFY(fetcherOf(*engine)->internetCheckTimer().isActive());
}

void QGeoServiceProviderFactoryTavTest::memoryCache_data()
{
    QTest::addColumn<QVariantMap>("parameters");
    QTest::addColumn<int>("bytes");
    const QString key = QStringLiteral("mapping.cache.memory.size");
    // The map engine's default limit is 128 MB.
    QTest::newRow("engine limit") << QVariantMap() << 128 * 1048576;
    // Zero and unreadable text both count as not given and fall back to the engine's limit,
    // 134217728 bytes.
    QTest::newRow("zero") << QVariantMap{{key, "0"}} << 128 * 1048576;
    QTest::newRow("not a number") << QVariantMap{{key, "lots"}} << 128 * 1048576;
    // A usable but small value is raised to the lower bound: 1000 becomes 1048576.
    QTest::newRow("below a megabyte") << QVariantMap{{key, "1000"}} << 1048576;
    QTest::newRow("given") << QVariantMap{{key, "5000000"}} << 5000000;
    // 5000000000 does not fit in a 32-bit int. Read as an int it would give 0 and end like the
    // zero row, so this row needs a wider parse first and the cap of 1073741824 afterwards.
    QTest::newRow("above a gigabyte") << QVariantMap{{key, "5000000000"}} << 1073741824;
}

void QGeoServiceProviderFactoryTavTest::memoryCache()
{
    QFETCH(QVariantMap, parameters);
    QFETCH(int, bytes);
    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    const auto engine = makeEngine(parameters);
    QVERIFY(engine);
    QCOMPARE(cacheOf(*engine)->QGeoFileTileCache::maxMemoryUsage(), bytes);
}

void QGeoServiceProviderFactoryTavTest::cacheDirectory()
{
    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    const auto byDefault = makeEngine();
    QVERIFY(byDefault);
    // Comparing QDir objects ignores differences in how a path is written. The chosen folder below
    // is compared as text, since the parameter has to be taken over unchanged.
    QCOMPARE(QDir(cacheOf(*byDefault)->directory()), QDir(fixture.engine->cachePath()));

    const QString chosen = QDir::homePath() + QStringLiteral("/chosen/tiles");
    const auto byParameter = makeEngine(QVariantMap{{"mapping.cache.directory", chosen}});
    QVERIFY(byParameter);
    QCOMPARE(cacheOf(*byParameter)->directory(), chosen);
    // The test never creates this folder, so making the engine has to do it.
    QVERIFY(QDir(chosen).exists());
}

// The user agent belongs to the shared map engine, not to the plugin engine. Each plugin engine
// here is a temporary that is gone after its line, and the new value has to outlast it. The run
// without a parameter comes first, to show that the standard text is left alone.
void QGeoServiceProviderFactoryTavTest::userAgentParameter()
{
    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    const QString standard = fixture.engine->userAgent();
    QVERIFY(makeEngine());
    QCOMPARE(fixture.engine->userAgent(), standard);
    QVERIFY(makeEngine(QVariantMap{{"useragent", "Orvane/1.0"}}));
    QCOMPARE(fixture.engine->userAgent(), QStringLiteral("Orvane/1.0"));
}

void QGeoServiceProviderFactoryTavTest::noReplyWithoutAddress()
{
    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    const auto engine = makeEngine();
    QVERIFY(engine);

    // Mapbox has no tiles without an access token.
    const QString mapbox = QStringLiteral("Mapbox Satellite");
    QVERIFY(!fetcherOf(*engine)->getTileImage(
        QGeoTileSpec(pluginName, UrlFactory::mapIdFromType(mapbox), viewZoom, 1, 1, -1)));
    // The counterpart with an address: the same tile of another type does get a reply, which the
    // caller owns. It must still be unfinished, because a reply made from an empty address
    // finishes at once with a placeholder.
    const std::unique_ptr<QGeoTiledMapReply> reply(fetcherOf(*engine)->getTileImage(
        QGeoTileSpec(pluginName, UrlFactory::mapIdFromType(shownType), viewZoom, 1, 1, -1)));
    QVERIFY(reply);
    QVERIFY(!reply->isFinished());
}

void QGeoServiceProviderFactoryTavTest::internetCheck_data()
{
    QTest::addColumn<bool>("checkInternet");
    QTest::newRow("checked") << true;
    QTest::newRow("not checked") << false;
}

// Starts from a forced offline state and lets the fetcher's timer bring the connection back. With
// the setting on, the worker must have reported a status by then; with it off, the state has to
// change without any report from the worker.
void QGeoServiceProviderFactoryTavTest::internetCheck()
{
    QFETCH(bool, checkInternet);
    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    // Written before the engine is made, so the value is in place whenever the fetcher reads it.
    QSettings().setValue(QStringLiteral("checkInternet"), checkInternet);
    const auto engine = makeEngine();
    QVERIFY(engine);
    fixture.engine->_internetStatus(false);
    QSignalSpy tested(&fixture.engine->worker(), &TavCacheWorker::internetStatus);

    // Restarts the running timer with 20 ms instead of 30 seconds, so the first check falls well
    // within the wait.
    fetcherOf(*engine)->internetCheckTimer().start(20);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.engine->internetActive(), TavTestWaits::arrivalMs);
    // Reachable either way; only a check asks the worker to test it.
    QCOMPARE(tested.isEmpty(), !checkInternet);
}

// Shows the same map three times. The first view downloads the tiles, the second has to manage
// without a new request, and the third without a server. The cache files are deleted between
// views, which leaves the tile database as the source.
void QGeoServiceProviderFactoryTavTest::qmlMapShowsCachedTiles()
{
    MapPluginFixture fixture;
    QVERIFY(fixture.isReady());
    const MapProvider* provider = fixture.engine->urlFactory()->provider(shownType);
    // In the usual Web Mercator scheme, zoom 10 has 1024 columns, and longitude 8 falls into
    // column 534: 188 / 360 * 1024 is about 534.8.
    const int centerX = provider->lonToTileX(centerLongitude, viewZoom);
    const int centerY = provider->latToTileY(centerLatitude, viewZoom);
    QNetworkAccessManager networkManager;
    const QByteArray red = solidTile(Qt::red);
    QByteArray centerPath;
    // The window is as large as one tile, so it touches at most two columns and two rows. The
    // block of three by three around the center covers it wherever the center lies within its
    // tile.
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            const QNetworkRequest request = fixture.engine->urlFactory()->getTileURL(
                shownType, centerX + dx, centerY + dy, viewZoom, &networkManager);
            // The path comes from the same URL factory that builds the plugin's addresses, so the
            // server answers exactly what the map will ask for.
            fixture.server.setBody(request.url().path().toUtf8(), red);
            if (dx == 0 && dy == 0) {
                centerPath = request.url().path().toUtf8();
            }
        }
    }

    // What the map draws from: the tiles QtLocation was handed, which it
    // keeps as files in the cache folder; and what it drew, read back from
    // the window.
    const QDir cacheDir(fixture.engine->cachePath());
    const QString centerFile = QStringLiteral("%1_101-%2-%3-%4-%5.png")
                                   .arg(pluginName)
                                   .arg(UrlFactory::mapIdFromType(shownType))
                                   .arg(viewZoom)
                                   .arg(centerX)
                                   .arg(centerY);
    // Gives empty bytes while the file does not exist yet, so the waiting comparisons below simply
    // try again until QtLocation has written it.
    const auto shownTile = [&cacheDir, &centerFile] {
        QFile file(cacheDir.filePath(centerFile));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Deletes only files that start with the plugin's name and an underscore; anything else in the
    // folder stays.
    const auto forgetShownTiles = [&cacheDir] {
        for (const QString& name : cacheDir.entryList({pluginName + QStringLiteral("_*")}, QDir::Files)) {
            QFile::remove(cacheDir.filePath(name));
        }
    };

    QQmlEngine qmlEngine;
    {
        // The inner scope closes the window before the cache files are removed, so the next view
        // starts with a new map.
        MapView first(qmlEngine);
        QVERIFY2(first.window(), qPrintable(first.errors()));
        QTRY_VERIFY_WITH_TIMEOUT(first.typeNames().contains(shownType), qmlWaitMs);
        QCOMPARE(first.typeNames().size(), 29);
        QVERIFY(!first.typeNames().contains(QStringLiteral("Copernicus Elevation")));
        // The waits come before the counts: once the tile is on disk and drawn, its request is
        // over and the number of requests means something.
        QTRY_COMPARE_WITH_TIMEOUT(shownTile(), red, qmlWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(first.centerColor(), QColor(Qt::red), qmlWaitMs);
        QCOMPARE(fixture.server.requestCount(centerPath), 1);
        QCOMPARE(fixture.storedTile(UrlFactory::tileHash(shownType, centerX, centerY, viewZoom)), red);
    }
    // Without the files, the second view cannot be served from QtLocation's disk cache. A center
    // tile that reappears while its request count stays at 1 has come from the database.
    forgetShownTiles();
    {
        MapView second(qmlEngine);
        QVERIFY2(second.window(), qPrintable(second.errors()));
        QTRY_COMPARE_WITH_TIMEOUT(shownTile(), red, qmlWaitMs);
        QCOMPARE(fixture.server.requestCount(centerPath), 1);
    }
    forgetShownTiles();
    // From here on a download cannot succeed, so the last view passes only with tiles kept from
    // the first.
    fixture.server.close();
    {
        MapView offline(qmlEngine);
        QVERIFY2(offline.window(), qPrintable(offline.errors()));
        QTRY_COMPARE_WITH_TIMEOUT(shownTile(), red, qmlWaitMs);
    }
}

TAV_REGISTER_TEST(QGeoServiceProviderFactoryTavTest)
#include "QGeoServiceProviderFactoryTavTest.moc"
