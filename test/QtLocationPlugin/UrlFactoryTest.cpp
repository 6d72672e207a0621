#include "UrlFactory.h"

#include "MapProvider.h"
#include "TavMapEngine.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TestHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

// The registry of map types: ids and hashes, the catalogue, every family's
// tile address and the service addresses that settings override.
class UrlFactoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void mapIdIsTheStringHashHalved_data();
    void mapIdIsTheStringHashHalved();
    void tileHashIsZeroPaddedDigits();
    void everyTypeIsRegisteredUnderItsId();
    void catalogueRows_data();
    void catalogueRows();
    void unregisteredTypesGiveEmptyAnswers();
    void imageFormatByIdOrName();
    void tileAddresses_data();
    void tileAddresses();
    void tileRequestHeaders();
    void serviceAddressesAreOverridden_data();
    void serviceAddressesAreOverridden();
    void brokenOverrideKeepsThePublicService_data();
    void brokenOverrideKeepsThePublicService();
};

void UrlFactoryTest::initTestCase()
{
    // The TLS families are pointed at a server with the test certificate.
    TestHttpServer::trustTestCertificate();
}

void UrlFactoryTest::init()
{
    QSettings().clear();
}

void UrlFactoryTest::cleanupTestCase()
{
    // The Google providers ask the map engine for its user agent.
    TavMapEngine::destroyInstance();
}

void UrlFactoryTest::mapIdIsTheStringHashHalved_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("id");
    QTest::newRow("Bing Road") << "Bing Road" << 550323072;
    QTest::newRow("Copernicus Elevation") << "Copernicus Elevation" << 2065596425;
    QTest::newRow("empty name") << "" << 0;
    QTest::newRow("unregistered name") << "A" << 32;
}

void UrlFactoryTest::mapIdIsTheStringHashHalved()
{
    QFETCH(QString, type);
    QFETCH(int, id);
    QCOMPARE(UrlFactory::mapIdFromType(type), id);
}

void UrlFactoryTest::tileHashIsZeroPaddedDigits()
{
    QCOMPARE(UrlFactory::tileHash(QStringLiteral("Bing Road"), 3, 5, 4),
             QStringLiteral("05503230720000000300000005004"));
    QCOMPARE(UrlFactory::tileHash(QString(), 0, 0, 0), QString(29, QLatin1Char('0')));
}

void UrlFactoryTest::everyTypeIsRegisteredUnderItsId()
{
    const UrlFactory factory;
    const QStringList names = factory.mapTypeNames();
    QCOMPARE(names.size(), 30);
    for (const QString& name : names) {
        QCOMPARE(factory.getTypeFromId(UrlFactory::mapIdFromType(name)), name);
        QVERIFY(factory.provider(name));
        QCOMPARE(factory.provider(name)->parent(), &factory);
    }
    QCOMPARE(factory.getTypeFromId(0), QString());
}

void UrlFactoryTest::catalogueRows_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("format");
    QTest::addColumn<uint>("averageSize");
    QTest::addColumn<int>("mapStyle");
    QTest::addColumn<bool>("bing");
    QTest::addColumn<bool>("elevation");

    const int street = MapProvider::StreetMap;
    const int satellite = MapProvider::SatelliteMapDay;
    const int terrain = MapProvider::TerrainMap;
    const int hybrid = MapProvider::HybridMap;
    const int custom = MapProvider::CustomMap;
    QTest::newRow("Google Street Map") << "Google Street Map" << "png" << 4913u << street << false << false;
    QTest::newRow("Google Satellite") << "Google Satellite" << "jpg" << 56887u << satellite << false << false;
    QTest::newRow("Google Terrain") << "Google Terrain" << "png" << 19391u << terrain << false << false;
    QTest::newRow("Google Hybrid") << "Google Hybrid" << "png" << 56887u << hybrid << false << false;
    QTest::newRow("Google Labels") << "Google Labels" << "png" << 13652u << custom << false << false;
    QTest::newRow("Bing Road") << "Bing Road" << "png" << 1297u << street << true << false;
    QTest::newRow("Bing Satellite") << "Bing Satellite" << "jpg" << 19597u << satellite << true << false;
    QTest::newRow("Bing Hybrid") << "Bing Hybrid" << "jpg" << 19597u << hybrid << true << false;
    QTest::newRow("Statkart Topo") << "Statkart Topo" << "png" << 13652u << street << false << false;
    QTest::newRow("Statkart Basemap") << "Statkart Basemap" << "png" << 13652u << street << false << false;
    QTest::newRow("Eniro Topo") << "Eniro Topo" << "png" << 13652u << street << false << false;
    QTest::newRow("Mapbox Streets") << "Mapbox Streets" << "jpg" << 5648u << street << false << false;
    QTest::newRow("Mapbox Light") << "Mapbox Light" << "jpg" << 13652u << custom << false << false;
    QTest::newRow("Mapbox Dark") << "Mapbox Dark" << "jpg" << 13652u << custom << false << false;
    QTest::newRow("Mapbox Satellite") << "Mapbox Satellite" << "jpg" << 15739u << satellite << false << false;
    QTest::newRow("Mapbox Hybrid") << "Mapbox Hybrid" << "jpg" << 15739u << hybrid << false << false;
    QTest::newRow("Mapbox StreetsBasic") << "Mapbox StreetsBasic" << "jpg" << 13652u << street << false << false;
    QTest::newRow("Mapbox Outdoors") << "Mapbox Outdoors" << "jpg" << 13652u << custom << false << false;
    QTest::newRow("Mapbox Bright") << "Mapbox Bright" << "jpg" << 13652u << custom << false << false;
    QTest::newRow("Mapbox Custom") << "Mapbox Custom" << "jpg" << 13652u << custom << false << false;
    QTest::newRow("VWorld Street Map") << "VWorld Street Map" << "png" << 13652u << street << false << false;
    QTest::newRow("VWorld Satellite Map") << "VWorld Satellite Map" << "jpeg" << 13652u << satellite << false << false;
    QTest::newRow("Copernicus Elevation") << "Copernicus Elevation" << "bin" << 2786u << street << false << true;
    QTest::newRow("Japan-GSI Contour") << "Japan-GSI Contour" << "png" << 13652u << street << false << false;
    QTest::newRow("Japan-GSI Seamless") << "Japan-GSI Seamless" << "jpg" << 13652u << street << false << false;
    QTest::newRow("Japan-GSI Anaglyph") << "Japan-GSI Anaglyph" << "png" << 13652u << street << false << false;
    QTest::newRow("Japan-GSI Slope") << "Japan-GSI Slope" << "png" << 13652u << street << false << false;
    QTest::newRow("Japan-GSI Relief") << "Japan-GSI Relief" << "png" << 13652u << street << false << false;
    QTest::newRow("LINZ Basemap") << "LINZ Basemap" << "png" << 13652u << satellite << false << false;
    QTest::newRow("CustomURL Custom") << "CustomURL Custom" << "" << 13652u << custom << false << false;
}

void UrlFactoryTest::catalogueRows()
{
    QFETCH(QString, type);
    QFETCH(QString, format);
    QFETCH(uint, averageSize);
    QFETCH(int, mapStyle);
    QFETCH(bool, bing);
    QFETCH(bool, elevation);

    const UrlFactory factory;
    const MapProvider* provider = factory.provider(type);
    QVERIFY(provider);
    QCOMPARE(provider->imageFormat(), format);
    QCOMPARE(provider->averageSize(), averageSize);
    QCOMPARE(factory.averageSizeForType(type), averageSize);
    QCOMPARE(static_cast<int>(provider->mapStyle()), mapStyle);
    QCOMPARE(provider->isBingProvider(), bing);
    QCOMPARE(provider->isElevationProvider(), elevation);
}

void UrlFactoryTest::unregisteredTypesGiveEmptyAnswers()
{
    const UrlFactory factory;
    const QString unknown = QStringLiteral("Nowhere Map");
    QCOMPARE(factory.averageSizeForType(unknown), 13652u);
    QCOMPARE(factory.getTileURL(unknown, 1, 2, 3, nullptr).url(), QUrl());
    QCOMPARE(factory.getTileURL(UrlFactory::mapIdFromType(unknown), 1, 2, 3, nullptr).url(), QUrl());
    QCOMPARE(factory.getImageFormat(unknown, QByteArray("GIF89a")), QString());
    QVERIFY(!factory.provider(unknown));
    // Asking never adds an entry.
    QCOMPARE(factory.mapTypeNames().size(), 30);
    QVERIFY(!factory.mapTypeNames().contains(unknown));
}

void UrlFactoryTest::imageFormatByIdOrName()
{
    const UrlFactory factory;
    const QByteArray noSignature("\x01\x02\x03\x04", 4);
    const QString elevation = QStringLiteral("Copernicus Elevation");
    QCOMPARE(factory.getImageFormat(elevation, noSignature), QStringLiteral("bin"));
    QCOMPARE(factory.getImageFormat(UrlFactory::mapIdFromType(elevation), noSignature), QStringLiteral("bin"));
    QCOMPARE(factory.getImageFormat(UrlFactory::mapIdFromType(elevation), QByteArray("GIF89a")),
             QStringLiteral("gif"));
}

void UrlFactoryTest::tileAddresses_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QVariantMap>("settings");
    // Without scheme and host; %LANG% stands for the provider's language.
    QTest::addColumn<QString>("address");

    const QVariantMap none;
    const QVariantMap vworld{{"vworldToken", "vw"}};
    const QVariantMap mapbox{{"mapboxToken", "tok"}, {"mapboxAccount", "acct"}, {"mapboxStyle", "style"}};
    const QVariantMap linz{{"linzApiKey", "key"}};
    const QVariantMap custom{{"customURL", "a/{zoom}/{x}/{y}/{z}"}};
    const QVariantMap upperCase{{"customURL", "a/{Z}/{x}"}};

    QTest::newRow("Google street") << "Google Street Map" << 1 << 2 << 3 << none
                                   << "/vt/lyrs=m@354000000&hl=%LANG%&x=1&y=2&z=3&s=Galil";
    QTest::newRow("Google row 10000") << "Google Street Map" << 0 << 10000 << 14 << none
                                      << "/vt/lyrs=m@354000000&hl=%LANG%&x=0&s=&y=10000&z=14&s=";
    QTest::newRow("Google row 9999") << "Google Street Map" << 0 << 9999 << 14 << none
                                     << "/vt/lyrs=m@354000000&hl=%LANG%&x=0&y=9999&z=14&s=Galileo";
    QTest::newRow("Google row 100000") << "Google Street Map" << 0 << 100000 << 17 << none
                                       << "/vt/lyrs=m@354000000&hl=%LANG%&x=0&y=100000&z=17&s=";
    QTest::newRow("Google satellite") << "Google Satellite" << 1 << 2 << 3 << none
                                      << "/kh/v=692&hl=%LANG%&x=1&y=2&z=3&s=Galil";
    QTest::newRow("Google terrain") << "Google Terrain" << 1 << 2 << 3 << none
                                    << "/vt/v=t@354,r@354000000&hl=%LANG%&x=1&y=2&z=3&s=Galil";
    QTest::newRow("Google labels") << "Google Labels" << 1 << 2 << 3 << none
                                   << "/vt/lyrs=h@336&hl=%LANG%&x=1&y=2&z=3&s=Galil";
    QTest::newRow("Google hybrid") << "Google Hybrid" << 1 << 2 << 3 << none
                                   << "/vt/lyrs=y&hl=%LANG%&x=1&y=2&z=3&s=Galil";
    QTest::newRow("Bing road") << "Bing Road" << 3 << 5 << 3 << none << "/tiles/r213.png?g=563&mkt=%LANG%";
    QTest::newRow("Bing satellite") << "Bing Satellite" << 3 << 5 << 3 << none << "/tiles/a213.jpeg?g=563&mkt=%LANG%";
    QTest::newRow("Bing hybrid") << "Bing Hybrid" << 3 << 5 << 3 << none << "/tiles/h213.jpeg?g=563&mkt=%LANG%";
    QTest::newRow("VWorld first in window") << "VWorld Street Map" << 106 << 44 << 7 << vworld
                                            << "/req/wmts/1.0.0/vw/Base/7/44/106.png";
    QTest::newRow("VWorld last in window") << "VWorld Street Map" << 111 << 53 << 7 << vworld
                                           << "/req/wmts/1.0.0/vw/Base/7/53/111.png";
    QTest::newRow("VWorld west of window") << "VWorld Street Map" << 105 << 44 << 7 << vworld
                                           << "/tiles/r1303201.png?g=563&mkt=%LANG%";
    QTest::newRow("VWorld east of window") << "VWorld Street Map" << 112 << 44 << 7 << vworld
                                           << "/tiles/r1312200.png?g=563&mkt=%LANG%";
    QTest::newRow("VWorld north of window") << "VWorld Street Map" << 106 << 43 << 7 << vworld
                                            << "/tiles/r1303032.png?g=563&mkt=%LANG%";
    QTest::newRow("VWorld south of window") << "VWorld Street Map" << 106 << 54 << 7 << vworld
                                            << "/tiles/r1321230.png?g=563&mkt=%LANG%";
    QTest::newRow("VWorld zoom 5") << "VWorld Street Map" << 26 << 11 << 5 << vworld
                                   << "/tiles/r13032.png?g=563&mkt=%LANG%";
    QTest::newRow("VWorld zoom 20") << "VWorld Street Map" << 106 << 44 << 20 << vworld << "";
    QTest::newRow("VWorld satellite") << "VWorld Satellite Map" << 106 << 44 << 7 << vworld
                                      << "/req/wmts/1.0.0/vw/Satellite/7/44/106.jpeg";
    QTest::newRow("VWorld satellite fallback") << "VWorld Satellite Map" << 105 << 44 << 7 << vworld
                                               << "/tiles/a1303201.jpeg?g=563&mkt=%LANG%";
    QTest::newRow("VWorld without token") << "VWorld Street Map" << 106 << 44 << 7 << none
                                          << "/req/wmts/1.0.0//Base/7/44/106.png";
    QTest::newRow("Mapbox style") << "Mapbox Streets" << 1 << 2 << 3 << mapbox
                                  << "/styles/v1/mapbox/streets-v10/tiles/3/1/2?access_token=tok";
    QTest::newRow("Mapbox hybrid style") << "Mapbox Hybrid" << 1 << 2 << 3 << mapbox
                                         << "/styles/v1/mapbox/satellite-streets-v10/tiles/3/1/2?access_token=tok";
    QTest::newRow("Mapbox custom style") << "Mapbox Custom" << 1 << 2 << 3 << mapbox
                                         << "/styles/v1/acct/style/tiles/256/3/1/2?access_token=tok";
    QTest::newRow("Mapbox without token") << "Mapbox Streets" << 1 << 2 << 3 << none << "";
    QTest::newRow("Japan-GSI contour") << "Japan-GSI Contour" << 1 << 2 << 3 << none << "/xyz/std/3/1/2.png";
    QTest::newRow("Japan-GSI seamless") << "Japan-GSI Seamless" << 1 << 2 << 3 << none
                                        << "/xyz/seamlessphoto/3/1/2.jpg";
    QTest::newRow("Japan-GSI anaglyph") << "Japan-GSI Anaglyph" << 1 << 2 << 3 << none
                                        << "/xyz/anaglyphmap_color/3/1/2.png";
    QTest::newRow("Japan-GSI slope") << "Japan-GSI Slope" << 1 << 2 << 3 << none << "/xyz/slopemap/3/1/2.png";
    QTest::newRow("Japan-GSI relief") << "Japan-GSI Relief" << 1 << 2 << 3 << none << "/xyz/relief/3/1/2.png";
    QTest::newRow("LINZ") << "LINZ Basemap" << 1 << 2 << 3 << linz << "/v1/tiles/aerial/EPSG:3857/3/1/2.png?api=key";
    QTest::newRow("LINZ without key") << "LINZ Basemap" << 1 << 2 << 3 << none << "";
    QTest::newRow("Statkart topo") << "Statkart Topo" << 1 << 2 << 3 << none
                                   << "/gatekeeper/gk/gk.open_gmaps?layers=topo4&zoom=3&x=1&y=2";
    QTest::newRow("Statkart basemap") << "Statkart Basemap" << 1 << 2 << 3 << none
                                      << "/gatekeeper/gk/gk.open_gmaps?layers=norgeskart_bakgrunn&zoom=3&x=1&y=2";
    QTest::newRow("Eniro row from the south") << "Eniro Topo" << 1 << 0 << 3 << none
                                              << "/geowebcache/service/tms1.0.0/map/3/1/7.png";
    QTest::newRow("custom template") << "CustomURL Custom" << 1 << 2 << 3 << custom << "a/3/1/2/3";
    QTest::newRow("custom upper case untouched") << "CustomURL Custom" << 1 << 2 << 3 << upperCase << "a/{Z}/1";
    QTest::newRow("custom without template") << "CustomURL Custom" << 1 << 2 << 3 << none << "";
    QTest::newRow("elevation") << "Copernicus Elevation" << 29878 << 12204 << 1 << none
                               << "/api/v1/carpet?points=32.04,118.78,32.05,118.79";
}

void UrlFactoryTest::tileAddresses()
{
    QFETCH(QString, type);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, zoom);
    QFETCH(QVariantMap, settings);
    QFETCH(QString, address);

    const UrlFactory factory;
    QSettings store;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        store.setValue(it.key(), it.value());
    }
    address.replace(QStringLiteral("%LANG%"), factory.provider(type)->language());

    const QUrl url = factory.getTileURL(type, x, y, zoom, nullptr).url();
    QCOMPARE(QUrl::fromPercentEncoding(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)), address);
}

void UrlFactoryTest::tileRequestHeaders()
{
    const UrlFactory factory;
    const QNetworkRequest request = factory.getTileURL(QStringLiteral("Bing Road"), 3, 5, 3, nullptr);
    QCOMPARE(request.url().host(), QStringLiteral("ecn.t1.tiles.virtualearth.net"));
    QCOMPARE(request.rawHeader("Accept"), QByteArray("*/*"));
    QCOMPARE(request.rawHeader("Referrer"), factory.provider(QStringLiteral("Bing Road"))->referrer().toUtf8());
    QVERIFY(!request.rawHeader("Referrer").isEmpty());
    QVERIFY(!request.hasRawHeader("Referer"));
    QVERIFY(!request.hasRawHeader("User-Agent"));
    QVERIFY(!request.header(QNetworkRequest::UserAgentHeader).isValid());

    const QNetworkRequest noTile = factory.getTileURL(QStringLiteral("Mapbox Streets"), 1, 2, 3, nullptr);
    QCOMPARE(noTile.url(), QUrl());
    QVERIFY(noTile.rawHeaderList().isEmpty());

    // Settings changes apply to the next address, without a new factory.
    QSettings().setValue(QStringLiteral("mapboxToken"), QStringLiteral("later"));
    QCOMPARE(QUrlQuery(factory.getTileURL(QStringLiteral("Mapbox Streets"), 1, 2, 3, nullptr).url())
                 .queryItemValue(QStringLiteral("access_token")),
             QStringLiteral("later"));
}

void UrlFactoryTest::serviceAddressesAreOverridden_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("tls");
    // %LANG% stands for the provider's language.
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("Google") << "Google Satellite" << 1 << 2 << 3 << false
                            << QByteArray("/kh/v=692&hl=%LANG%&x=1&y=2&z=3&s=Galil");
    QTest::newRow("Bing") << "Bing Road" << 3 << 5 << 3 << false << QByteArray("/tiles/r213.png?g=563&mkt=%LANG%");
    QTest::newRow("VWorld") << "VWorld Street Map" << 106 << 44 << 7 << true
                            << QByteArray("/req/wmts/1.0.0/vw/Base/7/44/106.png");
    QTest::newRow("VWorld falls back on Bing") << "VWorld Satellite Map" << 105 << 44 << 7 << false
                                               << QByteArray("/tiles/a1303201.jpeg?g=563&mkt=%LANG%");
    QTest::newRow("Mapbox") << "Mapbox Dark" << 1 << 2 << 3 << true
                            << QByteArray("/styles/v1/mapbox/dark-v9/tiles/3/1/2?access_token=tok");
    QTest::newRow("Japan-GSI") << "Japan-GSI Relief" << 1 << 2 << 3 << true << QByteArray("/xyz/relief/3/1/2.png");
    QTest::newRow("LINZ") << "LINZ Basemap" << 1 << 2 << 3 << true
                          << QByteArray("/v1/tiles/aerial/EPSG:3857/3/1/2.png?api=key");
    QTest::newRow("Statkart") << "Statkart Topo" << 1 << 2 << 3 << false
                              << QByteArray("/gatekeeper/gk/gk.open_gmaps?layers=topo4&zoom=3&x=1&y=2");
    QTest::newRow("Eniro") << "Eniro Topo" << 1 << 2 << 3 << false
                           << QByteArray("/geowebcache/service/tms1.0.0/map/3/1/5.png");
    QTest::newRow("elevation") << "Copernicus Elevation" << 29878 << 12204 << 1 << true
                               << QByteArray("/api/v1/carpet?points=32.04,118.78,32.05,118.79");
}

void UrlFactoryTest::serviceAddressesAreOverridden()
{
    QFETCH(QString, type);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, zoom);
    QFETCH(bool, tls);
    QFETCH(QByteArray, target);

    TestHttpServer plainServer;
    TestHttpServer tlsServer;
    QVERIFY(plainServer.start());
    QVERIFY(tlsServer.start());
    QVERIFY(tlsServer.enableTls());
    const QString plain = plainServer.url(QString());
    const QString secure = tlsServer.url(QString());

    QSettings settings;
    settings.setValue(QStringLiteral("vworldToken"), QStringLiteral("vw"));
    settings.setValue(QStringLiteral("mapboxToken"), QStringLiteral("tok"));
    settings.setValue(QStringLiteral("linzApiKey"), QStringLiteral("key"));
    settings.beginGroup(QLatin1String(UrlFactory::hostSettingsGroup));
    settings.setValue(QStringLiteral("Google"), plain);
    settings.setValue(QStringLiteral("GoogleMaps"), secure);
    settings.setValue(QStringLiteral("Bing"), plain);
    settings.setValue(QStringLiteral("VWorld"), secure);
    // A trailing slash is no path.
    settings.setValue(QStringLiteral("Mapbox"), secure + QLatin1Char('/'));
    settings.setValue(QStringLiteral("JapanGSI"), secure);
    settings.setValue(QStringLiteral("LINZ"), secure);
    settings.setValue(QStringLiteral("Statkart"), plain);
    settings.setValue(QStringLiteral("Eniro"), plain);
    settings.setValue(QStringLiteral("Elevation"), secure);
    settings.endGroup();

    const UrlFactory factory;
    const MapProvider* provider = factory.provider(type);
    target.replace("%LANG%", QUrl::toPercentEncoding(provider->language()));

    QNetworkAccessManager networkManager;
    const QNetworkRequest request = factory.getTileURL(type, x, y, zoom, &networkManager);
    TestHttpServer& server = tls ? tlsServer : plainServer;
    QSignalSpy received(&server, &TestHttpServer::requestReceived);
    std::unique_ptr<QNetworkReply> reply(networkManager.get(request));
    QVERIFY(received.wait(TavTestWaits::arrivalMs));

    const TestHttpServer::Request seen = server.requests().constLast();
    QCOMPARE(seen.target, target);
    QCOMPARE(seen.headers.value("accept"), QByteArray("*/*"));
    QCOMPARE(seen.headers.value("referrer"), provider->referrer().toUtf8());
}

void UrlFactoryTest::brokenOverrideKeepsThePublicService_data()
{
    QTest::addColumn<QString>("override");
    QTest::newRow("other scheme") << "ftp://127.0.0.1:21";
    QTest::newRow("with a path") << "https://127.0.0.1/tiles";
    QTest::newRow("with a query") << "https://127.0.0.1?a=b";
    QTest::newRow("with a password") << "https://user:secret@127.0.0.1";
    QTest::newRow("no host") << "https://";
    QTest::newRow("no scheme") << "127.0.0.1:8080";
}

void UrlFactoryTest::brokenOverrideKeepsThePublicService()
{
    QFETCH(QString, override);
    QSettings settings;
    settings.setValue(QStringLiteral("%1/JapanGSI").arg(QLatin1String(UrlFactory::hostSettingsGroup)), override);

    const UrlFactory factory;
    const QUrl url = factory.getTileURL(QStringLiteral("Japan-GSI Contour"), 1, 2, 3, nullptr).url();
    QCOMPARE(url.toString(QUrl::RemovePath), QStringLiteral("https://cyberjapandata.gsi.go.jp"));
}

TAV_REGISTER_TEST(UrlFactoryTest)

#include "UrlFactoryTest.moc"
