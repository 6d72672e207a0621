/*
 * Checks calculations of MapProvider against tables: a method ending in _data fills the rows, and
 * Qt Test runs the method of the same name once for each row. Providers are looked up in one
 * UrlFactory by their type name, and that name decides the tile scheme under test: the Bing and
 * Google types use Web Mercator, Copernicus Elevation a grid of 0.01 degrees. Quadkeys, server
 * numbers and loggable addresses come from static functions and need no provider.
 */
#include "MapProvider.h"

#include "TavTestRegistry.h"
#include "UrlFactory.h"

#include <QTest>
#include <QUrl>

#include <limits>

// The arithmetic every provider shares: Web Mercator tiles and the
// elevation grid, areas, quadkeys, server numbers, image signatures and
// addresses fit for logs.
class MapProviderTest : public QObject
{
    Q_OBJECT

private slots:
    void webMercatorTiles_data();
    void webMercatorTiles();
    void elevationGrid();
    void areaCountsTilesAndBytes_data();
    void areaCountsTilesAndBytes();
    void quadKeyAndServerNumber_data();
    void quadKeyAndServerNumber();
    void imageFormatFromSignature_data();
    void imageFormatFromSignature();
    void loggableUrlHidesSecrets_data();
    void loggableUrlHidesSecrets();

private:
    UrlFactory _factory;
};

void MapProviderTest::webMercatorTiles_data()
{
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    // The column is (longitude + 180) / 360 * 2^zoom, rounded down: for Zurich at zoom 10,
    // 188.5417 / 360 * 1024 is 536.3, so column 536. Rows count from the north.
    QTest::newRow("origin at zoom 0") << 0.0 << 0.0 << 0 << 0 << 0;
    QTest::newRow("origin at zoom 1") << 0.0 << 0.0 << 1 << 1 << 1;
    QTest::newRow("west edge") << -180.0 << 0.0 << 1 << 0 << 1;
    // At zoom 1 the columns are 0 and 1. The result 2 shows that the east edge neither wraps round
    // to 0 nor is held at the last column.
    QTest::newRow("east edge is outside") << 180.0 << 0.0 << 1 << 2 << 1;
    // The projection ends near 85.0511 degrees, so 85.06 lies just outside and gives row -1, while
    // -85.05 in the next row is still inside the last row.
    QTest::newRow("north of the projection") << 0.0 << 85.06 << 1 << 1 << -1;
    QTest::newRow("south limit") << 0.0 << -85.05 << 1 << 1 << 1;
    QTest::newRow("Zurich at 10") << 8.5417 << 47.3769 << 10 << 536 << 358;
    QTest::newRow("Sydney at 12") << 151.2093 << -33.8688 << 12 << 3768 << 2457;
    // Past the grid, however far: one column or row beyond its edge.
    QTest::newRow("north pole") << 0.0 << 90.0 << 12 << 2048 << -1;
    QTest::newRow("south pole") << 0.0 << -90.0 << 12 << 2048 << 4096;
    // Zoom 3 has the rows 0 to 7, so 8 is the one beyond the edge, the same as for the pole
    // itself.
    QTest::newRow("past the south pole") << 0.0 << -100.0 << 3 << 4 << 8;
    QTest::newRow("infinitely far east") << std::numeric_limits<double>::infinity() << 0.0 << 3 << 8 << 4;
    // Both directions give -1, a tile outside the grid, instead of converting a NaN to an int,
    // which C++ leaves undefined.
    QTest::newRow("no number") << std::numeric_limits<double>::quiet_NaN()
                               << std::numeric_limits<double>::quiet_NaN() << 3 << -1 << -1;
    // At zoom 40 the column would be about 1.1 * 10^12, far more than an int holds, so the result
    // stops at the largest int.
    QTest::newRow("a grid larger than an int") << 179.0 << -85.0 << 40 << std::numeric_limits<int>::max()
                                               << std::numeric_limits<int>::max();
}

void MapProviderTest::webMercatorTiles()
{
    QFETCH(double, longitude);
    QFETCH(double, latitude);
    QFETCH(int, zoom);
    QFETCH(int, x);
    QFETCH(int, y);

    const MapProvider* provider = _factory.provider(QStringLiteral("Bing Road"));
    QCOMPARE(provider->lonToTileX(longitude, zoom), x);
    QCOMPARE(provider->latToTileY(latitude, zoom), y);
}

void MapProviderTest::elevationGrid()
{
    const MapProvider* provider = _factory.provider(QStringLiteral("Copernicus Elevation"));
    // Columns count from -180 and rows from -90, so rows grow to the north, unlike Web Mercator:
    // (118.785 + 180) / 0.01 is 29878.5, giving 29878, and (32.045 + 90) / 0.01 is 12204.5, giving
    // 12204.
    QCOMPARE(provider->lonToTileX(118.785, 1), 29878);
    QCOMPARE(provider->latToTileY(32.045, 1), 12204);
    // The zoom plays no part.
    QCOMPARE(provider->lonToTileX(118.785, 17), 29878);
    QCOMPARE(provider->lonToTileX(-180.0, 1), 0);
    QCOMPARE(provider->latToTileY(-90.0, 1), 0);
    QCOMPARE(provider->latToTileY(-89.995, 1), 0);
    // A position on a grid line lies in the tile north or east of it, also
    // where the division lands a hair short ((47.29 + 90) / 0.01 is
    // 13728.999...); the globe's far edges stay in its last tiles.
    QCOMPARE(provider->latToTileY(47.29, 1), 13729);
    // 360 degrees in steps of 0.01 make the columns 0 to 35999, and 180 itself would come to
    // 36000; in the same way 90 would come to row 18000.
    QCOMPARE(provider->lonToTileX(180.0, 1), 35999);
    QCOMPARE(provider->latToTileY(90.0, 1), 17999);
}

void MapProviderTest::areaCountsTilesAndBytes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("west");
    QTest::addColumn<double>("north");
    QTest::addColumn<double>("east");
    QTest::addColumn<double>("south");
    QTest::addColumn<int>("x0");
    QTest::addColumn<int>("y0");
    QTest::addColumn<int>("x1");
    QTest::addColumn<int>("y1");
    QTest::addColumn<quint64>("count");

    // The count is (x1 - x0 + 1) * (y1 - y0 + 1), with both corner tiles included: here 2 * 2.
    QTest::newRow("whole world at zoom 1") << "Bing Road" << 1 << -180.0 << 85.0 << 179.99 << -85.0 << 0 << 0 << 1 << 1
                                           << quint64(4);
    QTest::newRow("one tile") << "Google Satellite" << 10 << 8.54 << 47.38 << 8.541 << 47.379 << 536 << 358 << 536
                              << 358 << quint64(1);
    QTest::newRow("corners swapped") << "Bing Road" << 1 << 179.99 << -85.0 << -180.0 << 85.0 << 1 << 1 << 0 << 0
                                     << quint64(0);
    // Width and height both come to 0 - 7 + 1 = -6, and their product would be a plausible 36. The
    // row above cannot show this, as its sides come to 0.
    QTest::newRow("corners swapped by several tiles")
        << "Bing Road" << 3 << 179.99 << -85.0 << -180.0 << 85.0 << 7 << 7 << 0 << 0 << quint64(0);
    // The corners read as tile 0, 0, which is a real tile, so the count of 0 is what marks the
    // range as empty.
    QTest::newRow("a corner that is no number") << "Bing Road" << 3 << std::numeric_limits<double>::quiet_NaN()
                                                << 85.0 << 179.99 << -85.0 << 0 << 0 << 0 << 0 << quint64(0);
    // Taken alone, the poles give the rows -1 and 4 at zoom 2. The area holds them to 0 and 3,
    // which makes 4 * 4 tiles.
    QTest::newRow("pole to pole holds only the world's tiles")
        << "Bing Road" << 2 << -180.0 << 90.0 << 179.99 << -90.0 << 0 << 0 << 3 << 3 << quint64(16);
    // y0 comes from the southern edge here, 32.025 giving 12202, and y1 from the northern one,
    // 32.045 giving 12204. Taken as in Web Mercator, the rows would be reversed and the range
    // empty.
    QTest::newRow("elevation rows grow northwards")
        << "Copernicus Elevation" << 1 << 118.785 << 32.045 << 118.805 << 32.025 << 29878 << 12202 << 29880 << 12204
        << quint64(9);
}

void MapProviderTest::areaCountsTilesAndBytes()
{
    QFETCH(QString, type);
    QFETCH(int, zoom);
    QFETCH(double, west);
    QFETCH(double, north);
    QFETCH(double, east);
    QFETCH(double, south);
    QFETCH(int, x0);
    QFETCH(int, y0);
    QFETCH(int, x1);
    QFETCH(int, y1);
    QFETCH(quint64, count);

    const MapProvider* provider = _factory.provider(type);
    const TileRange range = provider->tileSetForArea(zoom, west, north, east, south);
    QCOMPARE(range.tileX0, x0);
    QCOMPARE(range.tileY0, y0);
    QCOMPARE(range.tileX1, x1);
    QCOMPARE(range.tileY1, y1);
    QCOMPARE(range.tileCount, count);
    // The size is an estimate, the count times the provider's average tile size, so an empty range
    // has size 0.
    QCOMPARE(range.tileSize, count * provider->averageSize());

    // Adding the same range twice also shows that a new TileRange starts with a count and size of
    // 0. The corners of a sum are not compared.
    TileRange sum;
    sum += range;
    sum += range;
    QCOMPARE(sum.tileCount, 2 * count);
    QCOMPARE(sum.tileSize, 2 * range.tileSize);
}

void MapProviderTest::quadKeyAndServerNumber_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QString>("quadKey");
    QTest::addColumn<int>("server");

    QTest::newRow("zoom 0") << 0 << 0 << 0 << "" << 0;
    // Each level gives one digit, the bit of x plus twice the bit of y, highest bit first: x 011
    // and y 101 give 2, 1, 3. The server is (x + 2 * y) mod 4, here 13 mod 4 = 1.
    QTest::newRow("x 3, y 5, zoom 3") << 3 << 5 << 3 << "213" << 1;
    QTest::newRow("last tile at zoom 2") << 3 << 3 << 2 << "33" << 1;
    QTest::newRow("server wraps") << 1 << 2 << 3 << "021" << 1;
    QTest::newRow("server 3") << 3 << 0 << 2 << "11" << 3;
}

void MapProviderTest::quadKeyAndServerNumber()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, zoom);
    QFETCH(QString, quadKey);
    QFETCH(int, server);

    QCOMPARE(MapProvider::quadKey(x, y, zoom), quadKey);
    QCOMPARE(MapProvider::serverNumber(x, y), server);
}

void MapProviderTest::imageFormatFromSignature_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");

    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d");
    const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a46");
    const QByteArray unknown = QByteArray::fromHex("00010203040506");
    // The provider's own format differs from the expected one in this row and the next: Bing
    // Satellite falls back to "jpg" and Bing Road to "png", so the result has to come from the
    // bytes.
    QTest::newRow("PNG") << "Bing Satellite" << png << "png";
    QTest::newRow("JPEG") << "Bing Road" << jpeg << "jpg";
    QTest::newRow("GIF") << "Bing Road" << QByteArray("GIF89a...") << "gif";
    // Too short to judge gives an empty format, not the provider's own. Five bytes, in the next
    // row, are enough to be judged and fall back to "jpg".
    QTest::newRow("two bytes") << "Bing Road" << QByteArray::fromHex("ffd8") << "";
    QTest::newRow("PNG signature cut short") << "Bing Satellite" << png.left(5) << "jpg";
    QTest::newRow("unknown gives the provider's format") << "Bing Road" << unknown << "png";
    QTest::newRow("elevation data") << "Copernicus Elevation" << unknown << "bin";
    QTest::newRow("custom has no format") << "CustomURL Custom" << unknown << "";
}

void MapProviderTest::imageFormatFromSignature()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QCOMPARE(_factory.provider(type)->detectImageFormat(bytes), format);
}

void MapProviderTest::loggableUrlHidesSecrets_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("loggable");

    // The value is replaced and the name of the item stays, so a log still shows that a token was
    // sent.
    QTest::newRow("access token") << "https://api.mapbox.com/styles/v1/mapbox/dark-v9/tiles/3/1/2?access_token=pk.abc"
                                  << "https://api.mapbox.com/styles/v1/mapbox/dark-v9/tiles/3/1/2?access_token=HIDDEN";
    QTest::newRow("api key") << "https://basemaps.linz.govt.nz/v1/tiles/aerial/EPSG:3857/3/1/2.png?api=k1"
                             << "https://basemaps.linz.govt.nz/v1/tiles/aerial/EPSG:3857/3/1/2.png?api=HIDDEN";
    // This token is a path segment with no name beside it, so the query alone does not tell what
    // to hide.
    QTest::newRow("token in the path") << "https://api.vworld.kr/req/wmts/1.0.0/SECRET/Base/7/44/106.png"
                                       << "https://api.vworld.kr/req/wmts/1.0.0/HIDDEN/Base/7/44/106.png";
    // The items around the key keep their values and their order.
    QTest::newRow("custom key among other items") << "http://tiles.local/1/2/3.png?style=a&apiKey=s3&lang=en"
                                                  << "http://tiles.local/1/2/3.png?style=a&apiKey=HIDDEN&lang=en";
    // The password is dropped altogether, without a HIDDEN in its place; the user name stays.
    QTest::newRow("password") << "http://user:pw@tiles.local/1.png" << "http://user@tiles.local/1.png";
    QTest::newRow("nothing secret") << "http://ecn.t1.tiles.virtualearth.net/tiles/r213.png?g=563&mkt=en"
                                    << "http://ecn.t1.tiles.virtualearth.net/tiles/r213.png?g=563&mkt=en";
    QTest::newRow("no query") << "https://cyberjapandata.gsi.go.jp/xyz/std/3/1/2.png"
                              << "https://cyberjapandata.gsi.go.jp/xyz/std/3/1/2.png";
}

void MapProviderTest::loggableUrlHidesSecrets()
{
    QFETCH(QString, url);
    QFETCH(QString, loggable);
    QCOMPARE(MapProvider::loggableUrl(QUrl(url)), loggable);
}

TAV_REGISTER_TEST(MapProviderTest)

#include "MapProviderTest.moc"
