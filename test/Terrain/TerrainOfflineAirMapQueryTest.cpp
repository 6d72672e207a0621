/*
 * Asks an offline query for a carpet and checks that the refusal arrives through the event loop
 * after the call has returned, as a failed answer with an empty grid, while the coordinate signal
 * stays silent.
 */
#include "TerrainOfflineAirMapQuery.h"

#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QSignalSpy>
#include <QTest>

// The offline query serves coordinates and paths from the tile manager
// (see its test) and refuses carpets, with a failed answer.
class TerrainOfflineAirMapQueryTest : public QObject
{
    Q_OBJECT

private slots:
    void carpetRequestIsRefused();
};

void TerrainOfflineAirMapQueryTest::carpetRequestIsRefused()
{
    TerrainOfflineAirMapQuery query;
    QSignalSpy carpets(&query, &TerrainQueryInterface::carpetHeightsReceived);
    QSignalSpy coordinates(&query, &TerrainQueryInterface::coordinateHeightsReceived);
    // The warning has to be announced before the call that logs it; an announced message that
    // never comes fails the test.
    QTest::ignoreMessage(QtWarningMsg, "Carpet queries are currently not supported from offline air map data");
    query.requestCarpetHeights(QGeoCoordinate(47.0, 8.0), QGeoCoordinate(47.1, 8.1), false);
    QCOMPARE(carpets.count(), 0);
    QVERIFY(carpets.wait(TavTestWaits::arrivalMs));
    QCOMPARE(carpets.first().at(0).toBool(), false);
    QCOMPARE(carpets.first().at(3).value<QList<QList<double>>>(), QList<QList<double>>());
    QCOMPARE(coordinates.count(), 0);
}

TAV_REGISTER_TEST(TerrainOfflineAirMapQueryTest)

#include "TerrainOfflineAirMapQueryTest.moc"
