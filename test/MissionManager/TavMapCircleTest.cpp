/*
 * Checks the map circle: its radius fact and metadata, construction, copying, change tracking,
 * JSON form and use from QML. The centre and radius are the saved content, so changing them makes
 * the circle dirty, while rotation and interaction are display settings that do not. A load
 * applies both values or neither; success leaves the circle dirty with its display settings at
 * their defaults, and failure leaves it clean if it was clean. The radius metadata has a minimum
 * of 0.1, but loading and saving let smaller positive values through unchanged.
 */
#include "TavMapCircle.h"

#include "TavTestApplication.h"

#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QGeoCoordinate mapCircleCenter(47.3977, 8.5456);

// Text that does not parse gives an empty object, so a typo in a test's JSON shows up as a missing
// key and not as a syntax error.
QJsonObject jsonOf(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TavMapCircleTest : public QObject
{
    Q_OBJECT

private slots:
    void radiusDescribedByTheShippedMetadata();
    void constructors();
    void copyStartsCleanAndPlain();
    void centerAndRadiusMakeItDirty();
    void loadFromJson_data();
    void loadFromJson();
    void loadedCircleIsDrawnPlainWithoutSignals();
    void saveToJsonKeepsTheDirtyFlag();
    void registeredForQml();
};

// Pins the description that the radius carries, down to its units and decimals, so a change to the
// metadata or a failure to find it shows here.
void TavMapCircleTest::radiusDescribedByTheShippedMetadata()
{
    TavMapCircle circle;
    FactMetaData* metaData = circle.radius()->metaData();
    QVERIFY(metaData);
    QCOMPARE(metaData->name(), QStringLiteral("Radius"));
    // The circle is the QObject parent of the metadata, so the metadata is deleted with it and
    // must not be used after the circle is gone.
    QCOMPARE(metaData->parent(), &circle);
    QCOMPARE(metaData->shortDescription(), QStringLiteral("Radius for geofence circle."));
    QCOMPARE(metaData->type(), FactMetaData::ValueType_t::Double);
    QCOMPARE(metaData->decimalPlaces(), 1);
    QCOMPARE(metaData->rawMin().toDouble(), 0.1);
    QCOMPARE(metaData->rawUnits(), QStringLiteral("m"));
}

void TavMapCircleTest::constructors()
{
    const TavMapCircle blank;
    QVERIFY(!blank.center().isValid());
    // radius() can't be called on a const circle, hence the cast; the value is only read.
    QCOMPARE(const_cast<TavMapCircle&>(blank).radius()->rawValue().toDouble(), 0.0);
    QVERIFY(!blank.dirty());
    QVERIFY(!blank.interactive());
    QVERIFY(!blank.showRotation());
    QVERIFY(blank.clockwiseRotation());

    // The two flags are showRotation and then clockwiseRotation. Both are the opposite of the
    // blank circle's, so ignored or swapped arguments would be caught.
    TavMapCircle orbit(mapCircleCenter, 42.5, true, false);
    QCOMPARE(orbit.center(), mapCircleCenter);
    QCOMPARE(orbit.radius()->rawValue().toDouble(), 42.5);
    QCOMPARE(orbit.radius()->name(), QStringLiteral("Radius"));
    QVERIFY(orbit.showRotation());
    QVERIFY(!orbit.clockwiseRotation());
    QVERIFY(!orbit.dirty());
}

// The copy takes over centre, radius and both rotation flags, but not the interactive or dirty
// flag. Both of those are raised on the original first, so a copied one would show.
void TavMapCircleTest::copyStartsCleanAndPlain()
{
    TavMapCircle original(mapCircleCenter, 42.5, true, false);
    original.setInteractive(true);
    original.setDirty(true);
    QObject parent;

    TavMapCircle copy(original, &parent);

    QCOMPARE(copy.parent(), &parent);
    QCOMPARE(copy.center(), mapCircleCenter);
    QCOMPARE(copy.radius()->rawValue().toDouble(), 42.5);
    QVERIFY(copy.showRotation());
    QVERIFY(!copy.clockwiseRotation());
    QVERIFY(!copy.interactive());
    QVERIFY(!copy.dirty());
}

// Both signals write to one list, which records their order as well as their number. The dirty
// signal comes first, so a listener on centerChanged already finds the circle marked.
void TavMapCircleTest::centerAndRadiusMakeItDirty()
{
    TavMapCircle circle;
    QStringList order;
    connect(&circle, &TavMapCircle::dirtyChanged, this,
            [&order](bool dirty) { order.append(QStringLiteral("dirty %1").arg(dirty)); });
    connect(&circle, &TavMapCircle::centerChanged, this, [&order] { order.append(QStringLiteral("center")); });

    circle.setCenter(mapCircleCenter);
    // The same centre again is no change and must add nothing to the list.
    circle.setCenter(mapCircleCenter);
    QCOMPARE(order, (QStringList{"dirty 1", "center"}));

    circle.setDirty(false);
    // The radius is edited through its fact and not through a setter of the circle, so the circle
    // has to listen to the fact to become dirty. The list gains "dirty 0" from the clearing and
    // "dirty 1" from this edit.
    circle.radius()->setRawValue(12.0);
    QCOMPARE(order, (QStringList{"dirty 1", "center", "dirty 0", "dirty 1"}));

    // Rotation and interaction are how it is drawn, not what is saved.
    circle.setDirty(false);
    circle.setShowRotation(true);
    circle.setClockwiseRotation(false);
    circle.setInteractive(true);
    QVERIFY(!circle.dirty());
}

// An empty error marks a row that must load; the others expect the starting circle back. A float
// reaches about 3.4e38, so 1e39 is refused although a double can hold it.
void TavMapCircleTest::loadFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QGeoCoordinate>("expectedCenter");
    QTest::addColumn<double>("expectedRadius");
    QTest::addColumn<QString>("error");

    // Has to match the centre that loadFromJson() builds its circle with, as the 10.0 in the
    // failing rows has to match its radius.
    const QGeoCoordinate oldCenter(1, 2);
    QTest::newRow("circle") << QByteArray(R"({"circle": {"center": [47.1, 8.5], "radius": 25.5}})")
                            << QGeoCoordinate(47.1, 8.5) << 25.5 << QString();
    // 0.05 lies under the metadata's minimum of 0.1 and is neither refused nor raised to it.
    QTest::newRow("radius below the editing minimum is kept")
        << QByteArray(R"({"circle": {"center": [47.1, 8.5], "radius": 0.05}})") << QGeoCoordinate(47.1, 8.5) << 0.05
        << QString();
    QTest::newRow("no circle") << QByteArray(R"({"polygon": []})") << oldCenter << 10.0
                               << QStringLiteral("The following required keys are missing: circle");
    QTest::newRow("circle is an array")
        << QByteArray(R"({"circle": [47.1, 8.5]})") << oldCenter << 10.0
        << QStringLiteral("Incorrect value type - key:type:expected circle:Array:Object");
    // The centre is valid in this row, yet the old one is expected, so nothing may be applied
    // until the radius has been checked too.
    QTest::newRow("no radius") << QByteArray(R"({"circle": {"center": [47.1, 8.5]}})") << oldCenter << 10.0
                               << QStringLiteral("The following required keys are missing: radius");
    QTest::newRow("radius as text")
        << QByteArray(R"({"circle": {"center": [47.1, 8.5], "radius": "25"}})") << oldCenter << 10.0
        << QStringLiteral("Incorrect value type - key:type:expected radius:String:Double");
    QTest::newRow("centre of three numbers")
        << QByteArray(R"({"circle": {"center": [47.1, 8.5, 100], "radius": 25}})") << oldCenter << 10.0
        << QStringLiteral("Coordinate array must contain 2 values");
    // A radius goes to a vehicle as a float, and a circle needs one.
    QTest::newRow("radius beyond a float")
        << QByteArray(R"({"circle": {"center": [47.1, 8.5], "radius": 1e39}})") << oldCenter << 10.0
        << QStringLiteral("Circle radius 1e+39 is not a valid radius");
    QTest::newRow("negative radius") << QByteArray(R"({"circle": {"center": [47.1, 8.5], "radius": -50}})")
                                     << oldCenter << 10.0 << QStringLiteral("Circle radius -50 is not a valid radius");
    // Zero is refused along with negative values, so the lower limit is anything above 0.
    QTest::newRow("zero radius") << QByteArray(R"({"circle": {"center": [47.1, 8.5], "radius": 0}})") << oldCenter
                                 << 10.0 << QStringLiteral("Circle radius 0 is not a valid radius");
}

void TavMapCircleTest::loadFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QGeoCoordinate, expectedCenter);
    QFETCH(double, expectedRadius);
    QFETCH(QString, error);
    TavMapCircle circle(QGeoCoordinate(1, 2), 10, false, true);
    // The leftover text proves that success empties the string.
    QString errorString = QStringLiteral("stale");

    QCOMPARE(circle.loadFromJson(jsonOf(json), errorString), error.isEmpty());

    QCOMPARE(errorString, error);
    QCOMPARE(circle.center(), expectedCenter);
    QCOMPARE(circle.radius()->rawValue().toDouble(), expectedRadius);
    // The circle starts clean, so a load that went through marks it dirty and a refused one does
    // not.
    QCOMPARE(circle.dirty(), error.isEmpty());
}

// All three settings start opposite to what a load leaves behind, and the spies are attached after
// that setup. The values change but no signal is sent, so code that relies on these signals is not
// told of the reset and has to read the values again after a load.
void TavMapCircleTest::loadedCircleIsDrawnPlainWithoutSignals()
{
    TavMapCircle circle(mapCircleCenter, 10, true, false);
    circle.setInteractive(true);
    QSignalSpy interactiveSpy(&circle, &TavMapCircle::interactiveChanged);
    QSignalSpy showSpy(&circle, &TavMapCircle::showRotationChanged);
    QSignalSpy clockwiseSpy(&circle, &TavMapCircle::clockwiseRotationChanged);
    QString errorString;

    QVERIFY(circle.loadFromJson(jsonOf(R"({"circle": {"center": [47.1, 8.5], "radius": 25}})"), errorString));

    QVERIFY(!circle.interactive());
    QVERIFY(!circle.showRotation());
    QVERIFY(circle.clockwiseRotation());
    QCOMPARE(interactiveSpy.count() + showSpy.count() + clockwiseSpy.count(), 0);
}

void TavMapCircleTest::saveToJsonKeepsTheDirtyFlag()
{
    // A radius below the editing minimum, to show that construction, saving and loading all keep
    // it exact.
    TavMapCircle circle(mapCircleCenter, 0.05, false, true);
    circle.setDirty(true);
    // The object already holds another key, since the circle is added to what the caller passes in
    // and must not replace it.
    QJsonObject json{{QStringLiteral("other"), true}};

    circle.saveToJson(json);

    QCOMPARE(json, jsonOf(R"({"other": true, "circle": {"center": [47.3977, 8.5456], "radius": 0.05}})"));
    QVERIFY(circle.dirty());
    TavMapCircle loaded;
    QString errorString;
    QVERIFY(loaded.loadFromJson(json, errorString));
    QCOMPARE(loaded.center(), mapCircleCenter);
    QCOMPARE(loaded.radius()->rawValue().toDouble(), 0.05);
}

// A circle can be created from QML, while a polygon is known there by name but can't be created.
void TavMapCircleTest::registeredForQml()
{
    QQmlEngine engine;
    QQmlComponent circleComponent(&engine);
    circleComponent.setData("import Tavrion.FlightMap 1.0\nTavMapCircle { interactive: true }", QUrl());
    // create() hands the object to the caller, hence the unique_ptr. Being declared after the
    // engine, it is released before the engine goes.
    const std::unique_ptr<QObject> circle(circleComponent.create());
    QVERIFY2(circle, qPrintable(circleComponent.errorString()));
    QVERIFY(qobject_cast<TavMapCircle*>(circle.get())->interactive());
    // A circle made by QML has to carry the radius metadata too, not only one built in C++.
    QCOMPARE(qobject_cast<TavMapCircle*>(circle.get())->radius()->metaData()->name(), QStringLiteral("Radius"));

    QQmlComponent polygonComponent(&engine);
    polygonComponent.setData("import Tavrion.FlightMap 1.0\nTavMapPolygon {}", QUrl());
    QVERIFY(polygonComponent.isError());
    // An unknown type would be an error as well, so the text is checked to make sure the polygon
    // was refused for being reference only.
    QVERIFY2(polygonComponent.errorString().contains(QLatin1String("Reference only")),
             qPrintable(polygonComponent.errorString()));
}

TAV_REGISTER_APP_TEST(TavMapCircleTest)
#include "TavMapCircleTest.moc"
