/*
 * Checks a coordinate object for QML: what it holds at first, when it signals a new position and
 * when it marks itself dirty. Signal spies count the emissions, so a repeated or needless signal
 * fails as well as a missing one.
 */
#include "TavQGeoCoordinate.h"
#include "TavTestRegistry.h"

#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

class TavQGeoCoordinateTest : public QObject
{
    Q_OBJECT

private slots:
    void startsCleanAndNativelyOwned();
    void sameCoordinateChangesNothing();
    void newCoordinatesSignalEachTimeAndDirtyOnce();
    void setDirtySignalsOnlyOnChange();
};

void TavQGeoCoordinateTest::startsCleanAndNativelyOwned()
{
    const QGeoCoordinate position(47.1, 8.2, 400);
    TavQGeoCoordinate coordinate(position, nullptr);
    QCOMPARE(coordinate.coordinate(), position);
    QVERIFY(!coordinate.dirty());
    // Under JavaScript ownership the QML engine's garbage collector could delete an object that
    // C++ still uses.
    QCOMPARE(QQmlEngine::objectOwnership(&coordinate), QQmlEngine::CppOwnership);
}

void TavQGeoCoordinateTest::sameCoordinateChangesNothing()
{
    TavQGeoCoordinate coordinate(QGeoCoordinate(47.1, 8.2), nullptr);
    QSignalSpy coordinateSpy(&coordinate, &TavQGeoCoordinate::coordinateChanged);
    QSignalSpy dirtySpy(&coordinate, &TavQGeoCoordinate::dirtyChanged);

    // Equal by value though a different object, so it must count as no change.
    coordinate.setCoordinate(QGeoCoordinate(47.1, 8.2));

    QCOMPARE(coordinateSpy.count(), 0);
    QCOMPARE(dirtySpy.count(), 0);
    QVERIFY(!coordinate.dirty());
}

void TavQGeoCoordinateTest::newCoordinatesSignalEachTimeAndDirtyOnce()
{
    TavQGeoCoordinate coordinate(QGeoCoordinate(47.1, 8.2), nullptr);
    QSignalSpy coordinateSpy(&coordinate, &TavQGeoCoordinate::coordinateChanged);
    QSignalSpy dirtySpy(&coordinate, &TavQGeoCoordinate::dirtyChanged);
    // Two separate spies cannot tell which signal came first, so both write into one list.
    QStringList order;
    connect(&coordinate, &TavQGeoCoordinate::coordinateChanged, this, [&order] { order.append("coordinate"); });
    connect(&coordinate, &TavQGeoCoordinate::dirtyChanged, this, [&order] { order.append("dirty"); });

    coordinate.setCoordinate(QGeoCoordinate(47.2, 8.2));
    coordinate.setCoordinate(QGeoCoordinate(47.3, 8.2));

    QCOMPARE(coordinateSpy.count(), 2);
    QCOMPARE(coordinateSpy.last().at(0).value<QGeoCoordinate>(), QGeoCoordinate(47.3, 8.2));
    QCOMPARE(dirtySpy.count(), 1);
    QCOMPARE(dirtySpy.first().at(0).toBool(), true);
    // The position is announced before the dirty flag; the second change finds the flag already
    // set and signals the position only.
    QCOMPARE(order, QStringList({"coordinate", "dirty", "coordinate"}));
}

void TavQGeoCoordinateTest::setDirtySignalsOnlyOnChange()
{
    TavQGeoCoordinate coordinate(QGeoCoordinate(), nullptr);
    QSignalSpy dirtySpy(&coordinate, &TavQGeoCoordinate::dirtyChanged);

    // Of the four calls only the second and the last change the flag, which starts as false, hence
    // two signals.
    coordinate.setDirty(false);
    coordinate.setDirty(true);
    coordinate.setDirty(true);
    coordinate.setDirty(false);

    QCOMPARE(dirtySpy.count(), 2);
    QCOMPARE(dirtySpy.at(0).at(0).toBool(), true);
    QCOMPARE(dirtySpy.at(1).at(0).toBool(), false);
}

TAV_REGISTER_TEST(TavQGeoCoordinateTest)
#include "TavQGeoCoordinateTest.moc"
