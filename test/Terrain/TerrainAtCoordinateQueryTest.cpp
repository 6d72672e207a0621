#include "TerrainAtCoordinateQuery.h"

#include "TavTestRegistry.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// One height question, answered once by the installed height source.
class TerrainAtCoordinateQueryTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void withoutHeightSourceTheQuestionFailsLater();
    void answerIsPassedOnAndTheQueryGoes();
};

void TerrainAtCoordinateQueryTest::cleanup()
{
    TerrainAtCoordinateQuery::setHeightSource({});
}

void TerrainAtCoordinateQueryTest::withoutHeightSourceTheQuestionFailsLater()
{
    QPointer<TerrainAtCoordinateQuery> query = new TerrainAtCoordinateQuery(true);
    QSignalSpy answerSpy(query.data(), &TerrainAtCoordinateQuery::terrainDataReceived);
    query->requestData({QGeoCoordinate(47.0, 8.0)});
    QCOMPARE(answerSpy.count(), 0);
    QVERIFY(answerSpy.wait(5000));
    QCOMPARE(answerSpy.first().at(0).toBool(), false);
    QTRY_VERIFY(!query);
}

void TerrainAtCoordinateQueryTest::answerIsPassedOnAndTheQueryGoes()
{
    QList<QGeoCoordinate> asked;
    TerrainAtCoordinateQuery::setHeightSource(
        [&asked](const QList<QGeoCoordinate>& coordinates, const TerrainAtCoordinateQuery::Answer& answer) {
            asked = coordinates;
            answer(true, {411.5, 502.0});
        });
    QPointer<TerrainAtCoordinateQuery> query = new TerrainAtCoordinateQuery(true);
    QSignalSpy answerSpy(query.data(), &TerrainAtCoordinateQuery::terrainDataReceived);
    const QList<QGeoCoordinate> coordinates{QGeoCoordinate(47.0, 8.0), QGeoCoordinate(47.1, 8.1)};
    query->requestData(coordinates);
    QCOMPARE(asked, coordinates);
    QCOMPARE(answerSpy.count(), 1);
    QCOMPARE(answerSpy.first().at(0).toBool(), true);
    QCOMPARE(answerSpy.first().at(1).value<QList<double>>(), (QList<double>{411.5, 502.0}));
    QTRY_VERIFY(!query);
}

TAV_REGISTER_TEST(TerrainAtCoordinateQueryTest)

#include "TerrainAtCoordinateQueryTest.moc"
