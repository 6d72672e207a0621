/*
 * Checks a geofence polygon's JSON form, inclusion flag, dirty flag and copying. A load ends in
 * one of three ways: flag and vertices replaced, nothing touched when the version or inclusion is
 * refused, or vertices cleared with the flag kept when the vertices are refused. The vertices can
 * be read as a coordinate list and as a path model, which have to agree in length. Unlike the
 * circle fence, saving clears the dirty flag, and a copy starts dirty even when its original is
 * clean.
 */
#include "TavFencePolygon.h"

#include "TavTestApplication.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

using Vertices = QList<QGeoCoordinate>;

// The shape carried by the valid JSON. The square below is what the polygon holds before a load;
// having four vertices rather than three, it can't be mistaken for a loaded triangle.
const Vertices triangle{QGeoCoordinate(47.1, 8.5), QGeoCoordinate(47.2, 8.5), QGeoCoordinate(47.2, 8.6)};
const Vertices square{QGeoCoordinate(47.0, 8.0), QGeoCoordinate(47.01, 8.0), QGeoCoordinate(47.01, 8.01),
                      QGeoCoordinate(47.0, 8.01)};

} // namespace

class TavFencePolygonTest : public QObject
{
    Q_OBJECT

private slots:
    void loadFromJson_data();
    void loadFromJson();
    void saveToJsonIsVersionedAndClean();
    void togglingInclusionMakesItDirtyOnce();
    void copyOfACleanFenceIsDirty();
};

// An empty error column marks a row that must load. The expected vertices tell the outcomes apart:
// triangle for loaded, square for untouched, none for cleared.
void TavFencePolygonTest::loadFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("expectedInclusion");
    QTest::addColumn<Vertices>("expectedVertices");
    QTest::addColumn<QString>("error");

    const QByteArray polygon = R"("polygon": [[47.1, 8.5], [47.2, 8.5], [47.2, 8.6]])";
    QTest::newRow("exclusion zone") << R"({"version": 1, "inclusion": false, )" + polygon + "}" << false << triangle
                                    << QString();
    QTest::newRow("inclusion zone") << R"({"version": 1, "inclusion": true, )" + polygon + "}" << true << triangle
                                    << QString();
    // A shape of another version is left as it was.
    QTest::newRow("version 2") << R"({"version": 2, "inclusion": false, )" + polygon + "}" << true << square
                               << QStringLiteral("GeoFence Polygon only supports version 1");
    // Cut down to a whole number, 1.5 would pass as version 1, so the comparison has to be made on
    // the full value.
    QTest::newRow("version 1.5") << R"({"version": 1.5, "inclusion": false, )" + polygon + "}" << true << square
                                 << QStringLiteral("GeoFence Polygon only supports version 1");
    QTest::newRow("no version") << R"({"inclusion": false, )" + polygon + "}" << true << square
                                << QStringLiteral("The following required keys are missing: version");
    QTest::newRow("no inclusion") << R"({"version": 1, )" + polygon + "}" << true << square
                                  << QStringLiteral("The following required keys are missing: inclusion");
    // A number does not stand in for a flag: 0 is refused by its type and not read as false.
    QTest::newRow("inclusion as a number")
        << R"({"version": 1, "inclusion": 0, )" + polygon + "}" << true << square
        << QStringLiteral("Incorrect value type - key:type:expected inclusion:Double:Bool");
    // Vertices that fail leave the polygon cleared and the flag unchanged.
    QTest::newRow("no polygon") << QByteArray(R"({"version": 1, "inclusion": false})") << true << Vertices{}
                                << QStringLiteral("The following required keys are missing: polygon");
    // One vertex would also be too few, but the expected error concerns its three numbers, so each
    // vertex is checked before they are counted.
    QTest::newRow("vertex of three numbers")
        << QByteArray(R"({"version": 1, "inclusion": false, "polygon": [[47.1, 8.5, 3]]})") << true << Vertices{}
        << QStringLiteral("Coordinate array must contain 2 values");
    // A vehicle refuses them, after the mission has already gone to it.
    const QByteArray vertices[] = {"", "[47.1, 8.5]", "[47.1, 8.5], [47.2, 8.5]"};
    // The index is also the number of vertices in that entry, so it can fill in the expected
    // message: entry 2 holds two pairs and must report "has 2 vertices". Three is the smallest
    // polygon accepted.
    for (int count = 0; count < 3; ++count) {
        QTest::addRow("%d vertices", count)
            << R"({"version": 1, "inclusion": false, "polygon": [)" + vertices[count] + "]}" << true << Vertices{}
            << QStringLiteral("GeoFence Polygon has %1 vertices; a polygon needs at least 3").arg(count);
    }
}

void TavFencePolygonTest::loadFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, expectedInclusion);
    QFETCH(Vertices, expectedVertices);
    QFETCH(QString, error);
    TavFencePolygon fence(true);
    fence.appendVertices(square);
    fence.setDirty(false);
    QSignalSpy inclusionSpy(&fence, &TavFencePolygon::inclusionChanged);
    // Starts with leftover text so that a successful load is seen to empty it, and a failing one
    // to replace it.
    QString errorString = QStringLiteral("stale");

    QCOMPARE(fence.loadFromJson(QJsonDocument::fromJson(json).object(), errorString), error.isEmpty());

    QCOMPARE(errorString, error);
    QCOMPARE(fence.inclusion(), expectedInclusion);
    // The polygon starts as inclusion, so loading false gives one signal. Loading true, or
    // failing, changes nothing and must stay silent.
    QCOMPARE(inclusionSpy.count(), expectedInclusion ? 0 : 1);
    QCOMPARE(fence.coordinateList(), expectedVertices);
    // The model has to follow the list in all three outcomes: 3 entries when loaded, 4 when
    // untouched, 0 when cleared.
    QCOMPARE(fence.pathModel()->count(), expectedVertices.count());
}

void TavFencePolygonTest::saveToJsonIsVersionedAndClean()
{
    TavFencePolygon fence(false);
    fence.appendVertices(triangle);
    QVERIFY(fence.dirty());
    QJsonObject json;

    fence.saveToJson(json);

    QCOMPARE(json, QJsonDocument::fromJson(R"({"version": 1, "inclusion": false,
                                              "polygon": [[47.1, 8.5], [47.2, 8.5], [47.2, 8.6]]})")
                       .object());
    // Saving counts as storing the edits here: the flag raised by appending vertices is down
    // again.
    QVERIFY(!fence.dirty());

    // Starts with the opposite flag and no vertices, so whatever matches afterwards was read from
    // the JSON.
    TavFencePolygon loaded(true);
    QString errorString;
    QVERIFY(loaded.loadFromJson(json, errorString));
    QVERIFY(!loaded.inclusion());
    QCOMPARE(loaded.coordinateList(), triangle);
}

// The second toggle brings the flag back to its first value, but the polygon stays dirty and does
// not announce it again. The one signal carries true.
void TavFencePolygonTest::togglingInclusionMakesItDirtyOnce()
{
    TavFencePolygon fence(true);
    fence.appendVertices(triangle);
    fence.setDirty(false);
    QSignalSpy dirtySpy(&fence, &TavFencePolygon::dirtyChanged);

    fence.setInclusion(false);
    fence.setInclusion(true);

    QVERIFY(fence.dirty());
    QCOMPARE(dirtySpy.count(), 1);
    QCOMPARE(dirtySpy.first().first().toBool(), true);
}

// The original is cleaned first, so the copy's dirty flag can't have been taken from it. The
// parent is declared ahead of the copy and so outlives it, which keeps it from deleting a stack
// object.
void TavFencePolygonTest::copyOfACleanFenceIsDirty()
{
    TavFencePolygon original(false);
    original.appendVertices(triangle);
    original.setDirty(false);
    QObject parent;

    TavFencePolygon copy(original, &parent);

    QCOMPARE(copy.parent(), &parent);
    QCOMPARE(copy.coordinateList(), triangle);
    // Checked apart from the coordinate list because the copy needs its own path model filled as
    // well.
    QCOMPARE(copy.pathModel()->count(), 3);
    QVERIFY(!copy.inclusion());
    QVERIFY(copy.dirty());

    // The copy's own wiring: its inclusion marks it, not the original.
    copy.setDirty(false);
    copy.setInclusion(true);
    QVERIFY(copy.dirty());
    QVERIFY(!original.dirty());
}

TAV_REGISTER_APP_TEST(TavFencePolygonTest)
#include "TavFencePolygonTest.moc"
