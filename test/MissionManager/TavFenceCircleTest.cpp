/*
 * Checks a geofence circle's construction, JSON form, inclusion flag and dirty flag. The version,
 * inclusion flag, centre and radius are written out, while the interactive and rotation settings
 * are not and return to their defaults on loading. A load either succeeds or leaves the circle as
 * it was. Neither building nor copying a circle counts as an edit, and saving leaves the dirty
 * flag alone, so clearing it is up to the caller.
 */
#include "TavFenceCircle.h"

#include "TavTestApplication.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// Differs from the 47.1, 8.5 used in the failing JSON rows, so a centre taken over from a refused
// load would be noticed.
const QGeoCoordinate circleCenter(47.3977, 8.5456);

} // namespace

class TavFenceCircleTest : public QObject
{
    Q_OBJECT

private slots:
    void constructors();
    void writtenAndReadAgain();
    void loadFromJson_data();
    void loadFromJson();
    void togglingInclusionMakesItDirtyOnce();
    void copyOfACleanFenceIsClean();
};

// A blank circle is an inclusion fence without a usable centre. The second one passes false for
// inclusion, the opposite of that default, so the argument is seen to take effect.
void TavFenceCircleTest::constructors()
{
    const TavFenceCircle blank;
    QVERIFY(blank.inclusion());
    QVERIFY(!blank.center().isValid());

    TavFenceCircle exclusion(circleCenter, 30, false);
    QCOMPARE(exclusion.center(), circleCenter);
    QCOMPARE(exclusion.radius()->rawValue().toDouble(), 30.0);
    QVERIFY(!exclusion.inclusion());
    QVERIFY(!exclusion.showRotation());
    QVERIFY(exclusion.clockwiseRotation());
    QVERIFY(!exclusion.dirty());
}

void TavFenceCircleTest::writtenAndReadAgain()
{
    TavFenceCircle fence(circleCenter, 75.5, false);
    // Set by hand because a new circle is clean; otherwise the check after saving could not tell a
    // kept flag from one never set.
    fence.setDirty(true);
    QJsonObject json;

    fence.saveToJson(json);

    // The whole object is compared, so an extra key, such as one for rotation, would fail as
    // surely as a missing one.
    QCOMPARE(json, QJsonDocument::fromJson(R"({"version": 1, "inclusion": false,
                                              "circle": {"center": [47.3977, 8.5456], "radius": 75.5}})")
                       .object());
    QVERIFY(fence.dirty());

    TavFenceCircle loaded;
    // Both settings are moved away from their defaults so that the load can be seen to put them
    // back.
    loaded.setInteractive(true);
    loaded.setClockwiseRotation(false);
    QString errorString;
    QVERIFY(loaded.loadFromJson(json, errorString));
    QCOMPARE(loaded.center(), circleCenter);
    QCOMPARE(loaded.radius()->rawValue().toDouble(), 75.5);
    // A blank circle starts as inclusion, so false here must have come from the JSON.
    QVERIFY(!loaded.inclusion());
    QVERIFY(!loaded.interactive());
    QVERIFY(loaded.clockwiseRotation());
}

// Each row breaks one thing and carries inclusion false where it has the key, against a circle
// that starts as true, so a flag applied too early would show.
void TavFenceCircleTest::loadFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    QTest::newRow("version 2")
        << QByteArray(R"({"version": 2, "inclusion": false, "circle": {"center": [47.1, 8.5], "radius": 5}})")
        << QStringLiteral("GeoFence Circle only supports version 1");
    QTest::newRow("no inclusion") << QByteArray(R"({"version": 1, "circle": {"center": [47.1, 8.5], "radius": 5}})")
                                  << QStringLiteral("The following required keys are missing: inclusion");
    // A version of the wrong type is refused as such; the text "1" is not converted to a number.
    QTest::newRow("version as text")
        << QByteArray(R"({"version": "1", "inclusion": false, "circle": {"center": [47.1, 8.5], "radius": 5}})")
        << QStringLiteral("Incorrect value type - key:type:expected version:String:Double");
    // The version and inclusion are valid here and the fault lies deeper, inside the circle, so
    // the flag may only be applied once the circle has been read.
    QTest::newRow("centre of three numbers")
        << QByteArray(R"({"version": 1, "inclusion": false, "circle": {"center": [47.1, 8.5, 9], "radius": 5}})")
        << QStringLiteral("Coordinate array must contain 2 values");
    QTest::newRow("no circle") << QByteArray(R"({"version": 1, "inclusion": false})")
                               << QStringLiteral("The following required keys are missing: circle");
}

// Every failure leaves the circle and its flag as they were.
void TavFenceCircleTest::loadFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    TavFenceCircle fence(circleCenter, 30, true);
    QString errorString;

    QVERIFY(!fence.loadFromJson(QJsonDocument::fromJson(json).object(), errorString));

    QCOMPARE(errorString, error);
    QCOMPARE(fence.center(), circleCenter);
    QCOMPARE(fence.radius()->rawValue().toDouble(), 30.0);
    QVERIFY(fence.inclusion());
    QVERIFY(!fence.dirty());
}

// From true, the calls give false, false again, then true: two real changes, so two inclusion
// signals. The dirty flag rises at the first and stays up, even though the value ends where it
// began.
void TavFenceCircleTest::togglingInclusionMakesItDirtyOnce()
{
    TavFenceCircle fence(circleCenter, 30, true);
    QSignalSpy dirtySpy(&fence, &TavFenceCircle::dirtyChanged);
    QSignalSpy inclusionSpy(&fence, &TavFenceCircle::inclusionChanged);

    fence.setInclusion(false);
    fence.setInclusion(false);
    fence.setInclusion(true);

    QCOMPARE(inclusionSpy.count(), 2);
    QCOMPARE(dirtySpy.count(), 1);
    QVERIFY(fence.dirty());
}

void TavFenceCircleTest::copyOfACleanFenceIsClean()
{
    TavFenceCircle original(circleCenter, 30, false);
    // Declared before the copy so that it is destroyed after it; in the other order the parent
    // would try to delete a child that lives on the stack.
    QObject parent;

    TavFenceCircle copy(original, &parent);

    QCOMPARE(copy.parent(), &parent);
    QCOMPARE(copy.center(), circleCenter);
    QCOMPARE(copy.radius()->rawValue().toDouble(), 30.0);
    QVERIFY(!copy.inclusion());
    QVERIFY(!copy.dirty());
}

TAV_REGISTER_APP_TEST(TavFenceCircleTest)
#include "TavFenceCircleTest.moc"
