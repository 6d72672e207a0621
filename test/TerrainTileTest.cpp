/*
 * Checks both halves of the binary terrain tile: turning a JSON elevation reply into bytes, and
 * reading heights back out of those bytes. Replies are built with reply() and numberedCarpet() and
 * serialized through bytesOf(); the result is then either decoded field by field with layoutOf()
 * or handed to a TerrainTile and queried by coordinate. Tiles the parser must reject are assembled
 * with header(), which writes the same byte layout without going through the serializer. The
 * helpers share no state, so the test functions do not depend on their order.
 */
#include "TerrainTile.h"

#include "TavTestRegistry.h"

#include <QDataStream>
#include <QGeoCoordinate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// An elevation reply over (10.00, 20.00) .. (10.01, 20.01).
QJsonObject reply(const QJsonArray& carpet, const QJsonValue& min = 0, const QJsonValue& max = 1000)
{
    // Corners are written latitude first, then longitude. The average is fixed at 55.5, a fraction
    // that the tile has to keep as a double, while the minimum and maximum are stored as 16-bit
    // integers.
    return QJsonObject{
        {"status", "success"},
        {"data", QJsonObject{{"bounds", QJsonObject{{"sw", QJsonArray{10.0, 20.0}}, {"ne", QJsonArray{10.01, 20.01}}}},
                             {"stats", QJsonObject{{"min", min}, {"max", max}, {"avg", 55.5}}},
                             {"carpet", carpet}}}};
}

// Rows of row * 100 + column.
QJsonArray numberedCarpet(int rows, int columns)
{
    // The value names its own cell, so a swapped or shifted index shows up in the result: row 4,
    // column 9 holds 409. This stays unique up to 100 columns.
    QJsonArray carpet;
    for (int row = 0; row < rows; ++row) {
        QJsonArray heights;
        for (int column = 0; column < columns; ++column) {
            heights.append(row * 100 + column);
        }
        carpet.append(heights);
    }
    return carpet;
}

QByteArray bytesOf(const QJsonObject& object)
{
    return TerrainTile::serializeFromAirMapJson(QJsonDocument(object).toJson());
}

// Writes the 56 header bytes by hand: four doubles (32), two 16-bit statistics (4), filler (4),
// the average (8), two 16-bit grid sides (4) and filler (4). The first filler puts the average at
// offset 40, a multiple of eight. Nothing is validated here, so a test can ask for any bounds or
// grid size.
QByteArray header(double swLat, double swLon, double neLat, double neLon, qint16 rows, qint16 columns)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // QDataStream writes big-endian unless told otherwise, so both this writer and layoutOf() have
    // to set the order before the first value.
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    stream << swLat << swLon << neLat << neLon << qint16(-100) << qint16(1000) << qint32(0) << 0.0 << rows << columns
           << qint32(0);
    return bytes;
}

struct Layout {
    double swLat = 0, swLon = 0, neLat = 0, neLon = 0;
    qint16 lowest = 0, highest = 0;
    double average = 0;
    qint16 rows = 0, columns = 0;
    QVector<qint16> heights;
};

// Reads the fields in exactly the order header() writes them; a change to the tile layout has to
// be made in both.
Layout layoutOf(const QByteArray& bytes)
{
    Layout layout;
    QDataStream stream(bytes);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    qint32 filler = 0;
    stream >> layout.swLat >> layout.swLon >> layout.neLat >> layout.neLon >> layout.lowest >> layout.highest >>
        filler >> layout.average >> layout.rows >> layout.columns >> filler;
    // Heights are read to the end of the bytes instead of rows times columns, so surplus or absent
    // cells make the comparison of the whole list fail.
    while (!stream.atEnd()) {
        qint16 height = 0;
        stream >> height;
        layout.heights.append(height);
    }
    return layout;
}

} // namespace

// The binary terrain tile: built from an elevation reply, parsed from its
// bytes and asked for heights cell by cell.
class TerrainTileTest : public QObject
{
    Q_OBJECT

private slots:
    void replyBecomesTileBytes();
    void heightsAreLookedUpByCell();
    void copiesKeepTheirGrid();
    // Qt Test runs the function without the suffix once for each row that its _data partner adds.
    void brokenBinaryTilesAreInvalid_data();
    void brokenBinaryTilesAreInvalid();
    void heightsAreTruncatedWholeMetres();
    void statisticsMustBeWholeNumbers_data();
    void statisticsMustBeWholeNumbers();
    void unusableRepliesGiveNoBytes_data();
    void unusableRepliesGiveNoBytes();
    void longerRowsAreCut();
    void heightBelowMinimumIsReturnedWithWarning();
};

void TerrainTileTest::replyBecomesTileBytes()
{
    const QByteArray bytes = bytesOf(reply(numberedCarpet(2, 3), -3, 512));
    // The header takes 56 bytes and each of the 2 x 3 heights two more, 68 in all.
    QCOMPARE(bytes.size(), 56 + 2 * 2 * 3);
    const Layout layout = layoutOf(bytes);
    QCOMPARE(layout.swLat, 10.0);
    QCOMPARE(layout.swLon, 20.0);
    QCOMPARE(layout.neLat, 10.01);
    QCOMPARE(layout.neLon, 20.01);
    QCOMPARE(layout.lowest, qint16(-3));
    QCOMPARE(layout.highest, qint16(512));
    QCOMPARE(layout.average, 55.5);
    QCOMPARE(layout.rows, qint16(2));
    QCOMPARE(layout.columns, qint16(3));
    // Heights are stored row by row, with the columns of a row next to each other.
    QCOMPARE(layout.heights, (QVector<qint16>{0, 1, 2, 100, 101, 102}));
}

void TerrainTileTest::heightsAreLookedUpByCell()
{
    const TerrainTile tile(bytesOf(reply(numberedCarpet(10, 10))));
    QVERIFY(tile.isValid());
    // Ten rows over 0.01 degrees make cells of 0.001 degrees. 0.0049 north of the south edge falls
    // in row 4 and 0.0091 east of the west edge in column 9, hence 409. Row 0 is the southernmost.
    QCOMPARE(tile.elevation(QGeoCoordinate(10.0049, 20.0091)), 409.0);
    QCOMPARE(tile.elevation(QGeoCoordinate(10.0, 20.0)), 0.0);
    QCOMPARE(tile.elevation(QGeoCoordinate(10.0099, 20.0001)), 900.0);
    // The north and east edges belong to the next tile.
    QVERIFY(std::isnan(tile.elevation(QGeoCoordinate(10.01, 20.005))));
    QVERIFY(std::isnan(tile.elevation(QGeoCoordinate(10.005, 20.01))));
    // Just outside the south and west edges the answer is NaN too, not the height of the nearest
    // cell.
    QVERIFY(std::isnan(tile.elevation(QGeoCoordinate(9.9999, 20.005))));
    QVERIFY(std::isnan(tile.elevation(QGeoCoordinate(10.005, 19.9999))));
}

void TerrainTileTest::copiesKeepTheirGrid()
{
    auto original = std::make_unique<TerrainTile>(bytesOf(reply(numberedCarpet(10, 10))));
    const TerrainTile copy = *original;
    // The original is destroyed before the copy is asked, so a copy that merely pointed into the
    // original's grid would not pass unnoticed.
    original.reset();
    QVERIFY(copy.isValid());
    QCOMPARE(copy.elevation(QGeoCoordinate(10.0049, 20.0091)), 409.0);

    const TerrainTile invalid;
    QVERIFY(!invalid.isValid());
    QVERIFY(std::isnan(invalid.elevation(QGeoCoordinate(10.0049, 20.0091))));
}

void TerrainTileTest::brokenBinaryTilesAreInvalid_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning");

    const QByteArray threeByThree = header(10.0, 20.0, 10.01, 20.01, 3, 3);
    // One byte short of a complete header.
    QTest::newRow("55 bytes") << threeByThree.left(55) << "too small for TileInfo_s header";
    // Nine heights need 18 bytes; 16 leave the last one out.
    QTest::newRow("short grid") << threeByThree + QByteArray(16, '\0') << "too small for tile data";
    // The grid is empty as well, yet the expected warning names the extent: bounds are judged
    // before the grid size.
    QTest::newRow("north below south") << header(10.01, 20.0, 10.0, 20.01, 0, 0) << "Tile extent is infeasible";
    QTest::newRow("east west of west") << header(10.0, 20.01, 10.01, 20.0, 0, 0) << "Tile extent is infeasible";
    // Twelve bytes would fit a 2 x 3 grid, so only the sign of the row count is wrong here.
    QTest::newRow("negative rows") << header(10.0, 20.0, 10.01, 20.01, -2, 3) + QByteArray(12, '\0') << "negative";
    QTest::newRow("negative columns") << header(10.0, 20.0, 10.01, 20.01, 3, -2) + QByteArray(12, '\0')
                                      << "negative";

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One cell with its height present keeps the grid valid, so that the bounds alone decide in
    // the rows that use it. NaN needs its own rows because every ordering comparison with it is
    // false: a plain "north below south" check would let it through.
    const QByteArray oneHeight(2, '\0');
    const char* const infeasible = "Tile extent is infeasible";
    QTest::newRow("NaN south") << header(nan, 20.0, 10.01, 20.01, 1, 1) + oneHeight << infeasible;
    QTest::newRow("NaN east") << header(10.0, 20.0, 10.01, nan, 1, 1) + oneHeight << infeasible;
    QTest::newRow("infinite north") << header(10.0, 20.0, inf, 20.01, 1, 1) + oneHeight << infeasible;
    QTest::newRow("infinite west") << header(10.0, -inf, 10.01, 20.01, 1, 1) + oneHeight << infeasible;
    // With no height or width there is no cell size to divide a coordinate by.
    QTest::newRow("zero height extent") << header(10.0, 20.0, 10.0, 20.01, 1, 1) + oneHeight << infeasible;
    QTest::newRow("zero width extent") << header(10.0, 20.0, 10.01, 20.0, 1, 1) + oneHeight << infeasible;
    // No cell to look up: every height would read NaN.
    QTest::newRow("no rows") << header(10.0, 20.0, 10.01, 20.01, 0, 3) << "grid is empty";
    QTest::newRow("no columns") << header(10.0, 20.0, 10.01, 20.01, 3, 0) << "grid is empty";
    // Bounds off the globe.
    QTest::newRow("south beyond the pole") << header(-91.0, 20.0, 10.01, 20.01, 1, 1) + oneHeight << infeasible;
    QTest::newRow("north beyond the pole") << header(10.0, 20.0, 95.0, 20.01, 1, 1) + oneHeight << infeasible;
    QTest::newRow("east beyond 180") << header(10.0, 20.0, 10.01, 400.0, 1, 1) + oneHeight << infeasible;
    // One row over the limit, with all its heights supplied, so the tile is not refused for being
    // too short. The count still has to fit into 16 bits, or the cast would turn it negative.
    const int rows = TerrainTile::maxGridSide + 1;
    QTest::newRow("more rows than a tile holds")
        << header(10.0, 20.0, 10.01, 20.01, qint16(rows), 1) + QByteArray(2 * rows, '\0') << "grid too large";
}

void TerrainTileTest::brokenBinaryTilesAreInvalid()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    // The expected warning has to be announced before the tile is constructed; the test fails if
    // it does not appear. Escaping makes the text match literally, anywhere within the message.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    const TerrainTile tile(bytes);
    QVERIFY(!tile.isValid());
    QTest::ignoreMessage(QtWarningMsg, "Request for elevation, but tile is invalid.");
    QVERIFY(std::isnan(tile.elevation(QGeoCoordinate(10.005, 20.005))));
}

void TerrainTileTest::heightsAreTruncatedWholeMetres()
{
    // The explicit QJsonValue keeps the inner array as one row; a lone QJsonArray in braces may be
    // taken as a copy of the outer array instead. Truncation goes towards zero: -12.7 becomes -12,
    // where rounding down would give -13, and 8848.9 does not become 8849.
    const QByteArray bytes = bytesOf(reply(QJsonArray{QJsonValue(QJsonArray{12.7, -12.7, 8848.9})}, -20, 9000));
    QCOMPARE(layoutOf(bytes).heights, (QVector<qint16>{12, -12, 8848}));
}

void TerrainTileTest::statisticsMustBeWholeNumbers_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<qint16>("stored");
    // Unlike a height, a fractional minimum is not truncated: the field reads 0, not 12.
    QTest::newRow("12.5 is no whole number") << 12.5 << qint16(0);
    QTest::newRow("-3") << -3.0 << qint16(-3);
    QTest::newRow("12") << 12.0 << qint16(12);
}

void TerrainTileTest::statisticsMustBeWholeNumbers()
{
    QFETCH(double, min);
    QFETCH(qint16, stored);
    QCOMPARE(layoutOf(bytesOf(reply(numberedCarpet(1, 1), min))).lowest, stored);
}

void TerrainTileTest::unusableRepliesGiveNoBytes_data()
{
    QTest::addColumn<QByteArray>("json");

    const QJsonObject good = reply(numberedCarpet(2, 2));
    const auto compact = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    // toObject() returns a copy, so the changed data has to be put back into a copy of the root.
    // Each call starts again from the good reply, which keeps a row to the one defect it names.
    auto withData = [&good](const char* key, const QJsonValue& value) {
        QJsonObject data = good["data"].toObject();
        data[key] = value;
        QJsonObject root = good;
        root["data"] = data;
        return root;
    };
    auto withoutData = [&good](const char* key) {
        QJsonObject data = good["data"].toObject();
        data.remove(key);
        QJsonObject root = good;
        root["data"] = data;
        return root;
    };
    QJsonObject errorStatus = good;
    errorStatus["status"] = "error";
    QJsonObject noStatus = good;
    noStatus.remove("status");

    QTest::newRow("not JSON") << QByteArray("{\"status\": ");
    QTest::newRow("not an object") << QByteArray("[1, 2]");
    QTest::newRow("status error") << compact(errorStatus);
    QTest::newRow("no status") << compact(noStatus);
    QTest::newRow("no stats") << compact(withoutData("stats"));
    QTest::newRow("carpet no array") << compact(withData("carpet", 5));
    QTest::newRow("incomplete bounds")
        << compact(withData("bounds", QJsonObject{{"sw", QJsonArray{10.0}}, {"ne", QJsonArray{10.01, 20.01}}}));
    QTest::newRow("stats without avg")
        << compact(withData("stats", QJsonObject{{"min", 0}, {"max", 10}}));
    // The first row sets the column count. A shorter row later on would leave cells without a
    // height, whereas longerRowsAreCut() shows that a longer one is accepted.
    QTest::newRow("second row shorter") << compact(withData("carpet", QJsonArray{QJsonArray{1, 2}, QJsonArray{3}}));
    QTest::newRow("zero extent")
        << compact(withData("bounds", QJsonObject{{"sw", QJsonArray{10.0, 20.0}}, {"ne", QJsonArray{10.0, 20.0}}}));
    const auto withBounds = [&withData](double swLat, double swLon, double neLat, double neLon) {
        return withData("bounds", QJsonObject{{"sw", QJsonArray{swLat, swLon}}, {"ne", QJsonArray{neLat, neLon}}});
    };
    QTest::newRow("latitudes -91 to 95") << compact(withBounds(-91, 20, 95, 20.01));
    QTest::newRow("north of the pole") << compact(withBounds(10, 20, 95, 20.01));
    QTest::newRow("longitude 400") << compact(withBounds(10, 20, 10.01, 400));
    QTest::newRow("longitude below -180") << compact(withBounds(10, -181, 10.01, 20.01));
    // No cell: every lookup would read NaN.
    QTest::newRow("empty carpet") << compact(withData("carpet", QJsonArray()));
    QTest::newRow("empty rows") << compact(withData("carpet", QJsonArray{QJsonArray(), QJsonArray()}));
    // Read as numbers these would be 0 m of terrain.
    QTest::newRow("height as text") << compact(withData("carpet", QJsonArray{QJsonValue(QJsonArray{1, "12"})}));
    // A default-constructed QJsonValue is null.
    QTest::newRow("height null") << compact(withData("carpet", QJsonArray{QJsonValue(QJsonArray{QJsonValue(), 1})}));
    QTest::newRow("height a row") << compact(withData("carpet", QJsonArray{QJsonValue(QJsonArray{1, QJsonArray{2}})}));
    QTest::newRow("bounds no numbers")
        << compact(withData("bounds", QJsonObject{{"sw", QJsonArray{"a", "b"}}, {"ne", QJsonArray{"c", "d"}}}));
    QTest::newRow("more rows than a tile holds")
        << compact(withData("carpet", numberedCarpet(TerrainTile::maxGridSide + 1, 1)));
    // The largest 16-bit height is 32767.
    QTest::newRow("height beyond 16 bits") << compact(withData("carpet", QJsonArray{QJsonValue(QJsonArray{1, 40000})}));
    // This value exceeds 32 bits as well. Converting a double to an integer type that cannot hold
    // it is undefined in C++, so the range has to be checked on the double.
    QTest::newRow("depth beyond 16 bits") << compact(withData("carpet", QJsonArray{QJsonValue(QJsonArray{-1e12, 1})}));
    QTest::newRow("more columns than a tile holds")
        << compact(withData("carpet", numberedCarpet(1, TerrainTile::maxGridSide + 1)));
    // A wide first row over many empty ones: refused before the grid is
    // reserved, not after gigabytes of it.
    QJsonArray wideThenEmpty = numberedCarpet(1, TerrainTile::maxGridSide);
    // Together with the wide row this makes exactly maxGridSide rows, so neither side is over its
    // limit and only the row lengths disagree.
    for (int row = 0; row < TerrainTile::maxGridSide - 1; ++row) {
        wideThenEmpty.append(QJsonArray());
    }
    QTest::newRow("wide first row, empty others") << compact(withData("carpet", wideThenEmpty));
}

void TerrainTileTest::unusableRepliesGiveNoBytes()
{
    QFETCH(QByteArray, json);
    QCOMPARE(TerrainTile::serializeFromAirMapJson(json), QByteArray());
}

void TerrainTileTest::longerRowsAreCut()
{
    const QByteArray bytes = bytesOf(reply(QJsonArray{QJsonArray{1, 2}, QJsonArray{3, 4, 5}}));
    const Layout layout = layoutOf(bytes);
    QCOMPARE(layout.columns, qint16(2));
    // The 5 is dropped and the grid stays 2 x 2; kept, it would add a fifth height.
    QCOMPARE(layout.heights, (QVector<qint16>{1, 2, 3, 4}));
}

void TerrainTileTest::heightBelowMinimumIsReturnedWithWarning()
{
    // Both heights lie outside the stated range of 10 to 1000. The two columns are 0.005 degrees
    // wide, so longitude 20.001 reads the first and 20.009 the second. The heights come back as
    // stored, not clamped to 10 or 1000.
    const TerrainTile tile(bytesOf(reply(QJsonArray{QJsonValue(QJsonArray{5, 2000})}, 10, 1000)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("below min elevation in tile: 5 < 10")));
    QCOMPARE(tile.elevation(QGeoCoordinate(10.005, 20.001)), 5.0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("above max elevation in tile: 2000 > 1000")));
    QCOMPARE(tile.elevation(QGeoCoordinate(10.005, 20.009)), 2000.0);
}

TAV_REGISTER_TEST(TerrainTileTest)

#include "TerrainTileTest.moc"
