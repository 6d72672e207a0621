#include "TerrainOfflineAirMapQuery.h"

#include "TavTestRegistry.h"

#include <QSignalSpy>
#include <QTest>

// The offline query serves coordinates and paths from the tile manager
// (see its test) and refuses carpets.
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
    QTest::ignoreMessage(QtWarningMsg, "Carpet queries are currently not supported from offline air map data");
    query.requestCarpetHeights(QGeoCoordinate(47.0, 8.0), QGeoCoordinate(47.1, 8.1), false);
    QCoreApplication::processEvents();
    QCOMPARE(carpets.count(), 0);
    QCOMPARE(coordinates.count(), 0);
}

TAV_REGISTER_TEST(TerrainOfflineAirMapQueryTest)

#include "TerrainOfflineAirMapQueryTest.moc"
