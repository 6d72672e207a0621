/*
 * Exercises height queries from requestData() through the shared batch manager to
 * terrainDataReceived, with tiles from a local server or the database. The batch manager gathers
 * questions for a short time, sends them as one batch and gives each query its own share of the
 * heights. The tests watch how questions are grouped, what happens when a query dies early or a
 * batch fails, and when a query may ask again. The manager is a singleton, so its shortened
 * time-out carries over from productionBatchTimeOut() to the tests after it.
 */
#include "TerrainAtCoordinateQuery.h"

#include "ElevationTestService.h"
#include "TavMapEngine.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TerrainAtCoordinateBatchManager.h"
#include "TestHttpServer.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ElevationTestService;
using namespace ElevationTestTiles;

namespace {

constexpr int coordinateQueryBaseY = 13710; // 47.10 N

// count cells of tile x, row by row from the given first cell.
QList<QGeoCoordinate> cells(int x, int first, int count)
{
    // Cells are numbered row by row: number gridSize + 2 is row 1, column 2. first + count may not
    // exceed gridSize * gridSize, or the row would lie outside the tile.
    QList<QGeoCoordinate> coordinates;
    for (int cell = first; cell < first + count; ++cell) {
        coordinates.append(cellCentre(x, coordinateQueryBaseY, cell / gridSize, cell % gridSize));
    }
    return coordinates;
}

// Walks the cells in the same order as cells(), so an answer can be compared with it as a whole
// list. It matches the heights that serve() and store() give when no others are passed.
QList<double> heightsOf(int first, int count)
{
    QList<double> heights;
    for (int cell = first; cell < first + count; ++cell) {
        heights.append(numberedHeight(cell / gridSize, cell % gridSize));
    }
    return heights;
}

// A query that notes its answer, and what the elevation server had been
// asked for by then.
struct AskingQuery {
    // Auto-delete is off, so the test owns the query. The member order matters: query is declared
    // first because the spy is built from it.
    AskingQuery()
        : query(new TerrainAtCoordinateQuery(false))
        , answers(query.data(), &TerrainAtCoordinateQuery::terrainDataReceived)
    {
    }
    // Some tests delete the query themselves. The QPointer is null by then, and deleting null does
    // nothing.
    ~AskingQuery() { delete query; }

    QPointer<TerrainAtCoordinateQuery> query;
    QSignalSpy answers;
};

} // namespace

// Height questions gathered into batches of whole questions and answered
// from an elevation service on 127.0.0.1.
class TerrainAtCoordinateQueryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Has to stay the first test: QtTest runs the slots in the order of their declaration, and
    // this one checks the production time-out before shortening it for the others.
    void productionBatchTimeOut();
    void emptyListGetsNoAnswer();
    void tilesInMemoryAnswerInsideTheBatch();
    void batchesHoldWholeQuestionsAboveFifty();
    void largeQuestionGoesOutUnsplit();
    void queryDestroyedInsideSentBatchIsSkipped();
    void queryDestroyedWhileQueuedIsRemoved();
    void failedBatchFailsItsQueriesAndTheQueueGoesOn();
    void secondQuestionBeforeTheAnswerIsRefused();
    void autoDeleteQueryGoesAfterItsAnswer();

private:
    TestHttpServer _server;
};

void TerrainAtCoordinateQueryTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
}

void TerrainAtCoordinateQueryTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void TerrainAtCoordinateQueryTest::productionBatchTimeOut()
{
    QCOMPARE(TerrainAtCoordinateBatchManager::instance()->batchTimeoutMs, 500);
    QCOMPARE(TerrainAtCoordinateBatchManager::batchCoordinateCount, 50);
    // From here on batches leave after 50 ms instead of 500, which keeps the remaining tests
    // short.
    TerrainAtCoordinateBatchManager::instance()->batchTimeoutMs = 50;
}

void TerrainAtCoordinateQueryTest::emptyListGetsNoAnswer()
{
    // Each test takes tiles of its own. A tile fetched earlier would be answered from memory or
    // the database, and the request counts and server replies would no longer mean anything.
    const int x = 18900;
    serve(_server, x, coordinateQueryBaseY);
    AskingQuery empty;
    AskingQuery asking;
    // The empty question is asked first, so by the time the other query has its answer an answer
    // to the empty one would have arrived too.
    empty.query->requestData({});
    asking.query->requestData(cells(x, 0, 1));
    QVERIFY(asking.answers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(empty.answers.count(), 0);
    // The empty question did not block the query either.
    empty.query->requestData(cells(x, 1, 1));
    QVERIFY(empty.answers.wait(TavTestWaits::arrivalMs));
}

void TerrainAtCoordinateQueryTest::tilesInMemoryAnswerInsideTheBatch()
{
    const int x = 18901;
    // The tile goes to the database, not to the server. The first query brings it into memory,
    // which is the state the second one needs.
    store(x, coordinateQueryBaseY);
    AskingQuery first;
    first.query->requestData(cells(x, 0, 1));
    QVERIFY(first.answers.wait(TavTestWaits::arrivalMs));

    // Tiles in memory: the batch is answered while it is sent, and the
    // handler may still use its query.
    AskingQuery second;
    bool answeredInHandler = false;
    // The QPointer turns null when its object dies, so a non-null value inside the handler proves
    // that the query outlives its own signal.
    connect(second.query, &TerrainAtCoordinateQuery::terrainDataReceived, this,
            [&second, &answeredInHandler] { answeredInHandler = second.query != nullptr; });
    second.query->requestData(cells(x, 5, 3));
    QVERIFY(second.answers.wait(TavTestWaits::arrivalMs));
    QVERIFY(answeredInHandler);
    QCOMPARE(second.answers.first().at(1).value<QList<double>>(), heightsOf(5, 3));
}

// 30 + 30 go out together (the second question crosses 50); the third goes
// in a batch of its own after the first was answered.
void TerrainAtCoordinateQueryTest::batchesHoldWholeQuestionsAboveFifty()
{
    const int x = 18902;
    const int laterX = 18903;
    serve(_server, x, coordinateQueryBaseY);
    serve(_server, laterX, coordinateQueryBaseY);
    AskingQuery a;
    AskingQuery b;
    AskingQuery c;
    // Notes at each answer how often the third question's tile had been requested, which shows
    // whether that question was already on its way.
    QList<int> laterTileRequestsAtAnswer;
    for (AskingQuery* asking : {&a, &b, &c}) {
        connect(asking->query, &TerrainAtCoordinateQuery::terrainDataReceived, this,
                [&] { laterTileRequestsAtAnswer.append(requestCount(_server, laterX, coordinateQueryBaseY)); });
    }
    // The order of asking decides the grouping: 30 is below 50, the next 30 make 60 and close the
    // batch, and the last 30 stay queued.
    a.query->requestData(cells(x, 0, 30));
    b.query->requestData(cells(x, 30, 30));
    c.query->requestData(cells(laterX, 0, 30));
    QTRY_COMPARE_WITH_TIMEOUT(c.answers.count(), 1, TavTestWaits::arrivalMs);
    // No request for the later tile at the first two answers, one at the third. The extra
    // parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(laterTileRequestsAtAnswer, (QList<int>{0, 0, 1}));
    QCOMPARE(a.answers.first().at(1).value<QList<double>>(), heightsOf(0, 30));
    QCOMPARE(b.answers.first().at(1).value<QList<double>>(), heightsOf(30, 30));
    QCOMPARE(c.answers.first().at(1).value<QList<double>>(), heightsOf(0, 30));
}

void TerrainAtCoordinateQueryTest::largeQuestionGoesOutUnsplit()
{
    const int x = 18904;
    const int laterX = 18905;
    serve(_server, x, coordinateQueryBaseY);
    serve(_server, laterX, coordinateQueryBaseY);
    AskingQuery large;
    AskingQuery small;
    // Starts at -1, so that the expected 0 also proves the handler ran.
    int laterTileRequestsAtAnswer = -1;
    connect(large.query, &TerrainAtCoordinateQuery::terrainDataReceived, this,
            [&] { laterTileRequestsAtAnswer = requestCount(_server, laterX, coordinateQueryBaseY); });
    // 200 cells are four times the batch size, yet they must come back as one answer, with the 5
    // cells of the small question left for the next batch.
    large.query->requestData(cells(x, 0, 200));
    small.query->requestData(cells(laterX, 0, 5));
    QTRY_COMPARE_WITH_TIMEOUT(small.answers.count(), 1, TavTestWaits::arrivalMs);
    QCOMPARE(large.answers.count(), 1);
    QCOMPARE(laterTileRequestsAtAnswer, 0);
    QCOMPARE(large.answers.first().at(0).toBool(), true);
    QCOMPARE(large.answers.first().at(1).value<QList<double>>(), heightsOf(0, 200));
}

void TerrainAtCoordinateQueryTest::queryDestroyedInsideSentBatchIsSkipped()
{
    const int x = 18906;
    serve(_server, x, coordinateQueryBaseY);
    AskingQuery a;
    AskingQuery b;
    AskingQuery c;
    a.query->requestData(cells(x, 0, 10));
    b.query->requestData(cells(x, 10, 5));
    c.query->requestData(cells(x, 15, 7));
    // The tile is asked for once the batch is on its way.
    int bAnswers = 0;
    connect(b.query, &TerrainAtCoordinateQuery::terrainDataReceived, this, [&bAnswers] { ++bAnswers; });
    // The query is also the context of the connection, so the connection ends with it and a later
    // request cannot run the lambda again.
    connect(&_server, &TestHttpServer::requestReceived, b.query, [&b] { delete b.query; });
    QTRY_COMPARE_WITH_TIMEOUT(c.answers.count(), 1, TavTestWaits::arrivalMs);
    QVERIFY(!b.query);
    QCOMPARE(bAnswers, 0);
    QCOMPARE(a.answers.first().at(1).value<QList<double>>(), heightsOf(0, 10));
    // The batch was sent with 10 + 5 + 7 cells. The share of the dead query still has to be
    // stepped over: c starts at position 15, and without the skip it would get the heights from 10
    // on.
    QCOMPARE(c.answers.first().at(1).value<QList<double>>(), heightsOf(15, 7));
}

void TerrainAtCoordinateQueryTest::queryDestroyedWhileQueuedIsRemoved()
{
    const int x = 18907;
    serve(_server, x, coordinateQueryBaseY);
    AskingQuery a;
    AskingQuery b;
    AskingQuery c;
    int bAnswers = 0;
    connect(b.query, &TerrainAtCoordinateQuery::terrainDataReceived, this, [&bAnswers] { ++bAnswers; });
    a.query->requestData(cells(x, 0, 10));
    b.query->requestData(cells(x, 10, 5));
    c.query->requestData(cells(x, 15, 7));
    // Deleted before the event loop runs again, so the batch timer cannot have fired and the 22
    // cells are still queued. The other two queries must get their own heights all the same.
    delete b.query;
    QTRY_COMPARE_WITH_TIMEOUT(c.answers.count(), 1, TavTestWaits::arrivalMs);
    QCOMPARE(bAnswers, 0);
    QCOMPARE(a.answers.first().at(1).value<QList<double>>(), heightsOf(0, 10));
    QCOMPARE(c.answers.first().at(1).value<QList<double>>(), heightsOf(15, 7));
}

// The questions left behind a failed batch go out without waiting for a
// newcomer to start the timer.
void TerrainAtCoordinateQueryTest::failedBatchFailsItsQueriesAndTheQueueGoesOn()
{
    const int failingX = 18908;
    const int laterX = 18909;
    TestHttpServer::Response failure;
    failure.status = 500;
    // The server answers 500 for this tile, and both queries of the first batch, 30 + 30 cells,
    // depend on it.
    _server.setResponse(target(failingX, coordinateQueryBaseY), failure);
    serve(_server, laterX, coordinateQueryBaseY);
    AskingQuery a;
    AskingQuery b;
    AskingQuery c;
    a.query->requestData(cells(failingX, 0, 30));
    b.query->requestData(cells(failingX, 30, 30));
    c.query->requestData(cells(laterX, 0, 30));
    QTRY_COMPARE_WITH_TIMEOUT(c.answers.count(), 1, TavTestWaits::arrivalMs);
    // A failure is told too, once to each query: false with an empty list, so a caller is not left
    // waiting.
    for (AskingQuery* failed : {&a, &b}) {
        QCOMPARE(failed->answers.count(), 1);
        QCOMPARE(failed->answers.first().at(0).toBool(), false);
        QCOMPARE(failed->answers.first().at(1).value<QList<double>>(), QList<double>());
    }
    QCOMPARE(c.answers.first().at(0).toBool(), true);
    QCOMPARE(c.answers.first().at(1).value<QList<double>>(), heightsOf(0, 30));
}

void TerrainAtCoordinateQueryTest::secondQuestionBeforeTheAnswerIsRefused()
{
    const int x = 18910;
    serve(_server, x, coordinateQueryBaseY);
    AskingQuery asking;
    asking.query->requestData(cells(x, 0, 2));
    // Must come before the call that warns. QtTest also fails the test when the announced message
    // does not appear, so the refusal itself is checked here.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("requestData refused"));
    asking.query->requestData(cells(x, 2, 2));
    QVERIFY(asking.answers.wait(TavTestWaits::arrivalMs));
    // The answer holds the two heights of the first question: the refused one neither replaced nor
    // extended it.
    QCOMPARE(asking.answers.first().at(1).value<QList<double>>(), heightsOf(0, 2));
    // Answered: the query may ask again.
    asking.query->requestData(cells(x, 4, 2));
    QVERIFY(asking.answers.wait(TavTestWaits::arrivalMs));
    // The spy keeps the earlier answer as well, so the new one is the last entry.
    QCOMPARE(asking.answers.last().at(1).value<QList<double>>(), heightsOf(4, 2));
}

void TerrainAtCoordinateQueryTest::autoDeleteQueryGoesAfterItsAnswer()
{
    const int x = 18911;
    serve(_server, x, coordinateQueryBaseY);
    // With auto-delete on, the query disposes of itself and the test must not delete it; the
    // QPointer just observes.
    QPointer<TerrainAtCoordinateQuery> query = new TerrainAtCoordinateQuery(true);
    QSignalSpy answers(query.data(), &TerrainAtCoordinateQuery::terrainDataReceived);
    bool aliveInHandler = false;
    connect(query, &TerrainAtCoordinateQuery::terrainDataReceived, this,
            [&query, &aliveInHandler] { aliveInHandler = query != nullptr; });
    query->requestData(cells(x, 0, 1));
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    QVERIFY(aliveInHandler);
    // Polled instead of checked at once, because the query may go in a later pass of the event
    // loop than its answer.
    QTRY_VERIFY_WITH_TIMEOUT(!query, TavTestWaits::arrivalMs);
}

TAV_REGISTER_TEST(TerrainAtCoordinateQueryTest)

#include "TerrainAtCoordinateQueryTest.moc"
