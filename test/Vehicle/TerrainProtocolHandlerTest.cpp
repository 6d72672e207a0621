/*
 * Checks how a live vehicle's terrain requests are answered from elevation tiles and how its
 * terrain reports reach the facts. One local tile server lasts the whole run, while each case
 * connects a new ArduPilot vehicle. The block cases serve tiles, let the simulated vehicle send a
 * request whose mask has one bit for each wanted block, and compare the blocks that come back with
 * heights worked out here from the same corner. To show that nothing more comes, a case waits
 * until the request is no longer active or until a message sent later has had its effect.
 */
#include "TerrainProtocolHandler.h"

#include "ConnectedSimulatedVehicle.h"
#include "ElevationTestService.h"
#include "ElevationTestTiles.h"
#include "Fact.h"
#include "SimulatedTerrain.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TerrainFactGroup.h"
#include "TestHttpServer.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace ElevationTestTiles;

namespace {

// Each case takes a tile column of its own in this row, so a tile that one case left in memory
// cannot answer another.
constexpr int baseY = 13700; // 47.00 N
constexpr uint16_t spacing = 12;
constexpr int blockPoints = TerrainProtocolHandler::blockPoints;
// Upper bounds that only end a hung test.
constexpr int dataWaitMs = TavTestWaits::arrivalMs;

int32_t e7(double degrees)
{
    return int32_t(std::lround(degrees * 1e7));
}

// Takes the rounded integers back to degrees. Expected heights start from this corner, not from
// the cell centre the request was made of, so both sides work from the position that was in the
// message.
QGeoCoordinate cornerOf(int32_t latitudeE7, int32_t longitudeE7)
{
    return QGeoCoordinate(latitudeE7 / 1e7, longitudeE7 / 1e7);
}

// Goes east first and then north from there. On a sphere the other order ends at a slightly
// different place, so the order is part of the expected result.
QGeoCoordinate eastNorth(const QGeoCoordinate& from, double east, double north)
{
    return from.atDistanceAndAzimuth(east, 90.0).atDistanceAndAzimuth(north, 0.0);
}

// The heights of block (row, column) of the area, south to north and west
// to east, cut toward zero as the vehicle gets them.
QList<int> blockHeights(const QGeoCoordinate& areaCorner, int row, int column, const Heights& heights)
{
    // With four points a side this is 4 * 12 = 48 metres, so block (1, 1) starts 48 metres east
    // and 48 metres north of the area's corner.
    const double blockMetres = blockPoints * spacing;
    const QGeoCoordinate blockCorner = eastNorth(areaCorner, blockMetres * column, blockMetres * row);
    QList<int> result;
    for (int r = 0; r < blockPoints; ++r) {
        for (int c = 0; c < blockPoints; ++c) {
            result.append(heightAt(eastNorth(blockCorner, spacing * c, spacing * r), heights));
        }
    }
    return result;
}

// Widens the 16-bit heights to int, so that QCOMPARE gets two lists of one type. The lists can
// only be equal if the message holds blockPoints * blockPoints heights.
QList<int> heightsOf(const mavlink_terrain_data_t& data)
{
    return QList<int>(std::begin(data.data), std::end(data.data));
}

// The final -1 keeps cell (0, 0) below zero as well. Cell (2, 3) gives -204, and while columns
// stay under 100 no two cells share a height, so a point taken from the wrong cell shows.
int negativeHeight(int row, int column)
{
    return -(row * 100 + column) - 1;
}

} // namespace

// The vehicle's terrain requests answered block by block from elevation
// tiles that a service on 127.0.0.1 hands out, and its terrain reports.
class TerrainProtocolHandlerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void requestedBlocksAreSentInBitOrder_data();
    void requestedBlocksAreSentInBitOrder();
    void emptyMaskEndsTheRequestAtOnce();
    void secondRequestReplacesTheFirst();
    void blockWithoutHeightsIsSkipped();
    void reportSetsBlockCountsAndEndsThere();

private:
    // Asked anew through the connection each time, because init() connects another vehicle for
    // each case and a kept pointer would outlive its vehicle.
    SimulatedTerrain* _terrain() const { return _connection.simulated()->terrain(); }
    TerrainProtocolHandler* _handler() const { return _connection.vehicle()->terrainProtocolHandler(); }
    bool _waitForData(int count) const;

    // Declared before the connection and so destroyed after it.
    TestHttpServer _server;
    ConnectedSimulatedVehicle _connection;
};

void TerrainProtocolHandlerTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
}

void TerrainProtocolHandlerTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void TerrainProtocolHandlerTest::init()
{
    QVERIFY(_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR));
}

// The test object lives through all cases, so the connection is replaced by an empty one first;
// closeEverything() then runs without the fixture still holding the old vehicle.
void TerrainProtocolHandlerTest::cleanup()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

// Runs the event loop until at least count blocks have come. More than count also ends the wait,
// so a caller that needs an exact number has to compare it afterwards.
bool TerrainProtocolHandlerTest::_waitForData(int count) const
{
    return QTest::qWaitFor([&] { return _terrain()->receivedData().count() >= count; }, dataWaitMs);
}

void TerrainProtocolHandlerTest::requestedBlocksAreSentInBitOrder_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("negative");
    QTest::newRow("heights above sea level") << 18810 << false;
    QTest::newRow("heights below sea level") << 18811 << true;
}

void TerrainProtocolHandlerTest::requestedBlocksAreSentInBitOrder()
{
    QFETCH(int, x);
    QFETCH(bool, negative);
    const Heights heights = negative ? Heights(negativeHeight) : Heights(numberedHeight);
    ElevationTestService::serve(_server, x, baseY, heights);
    const QGeoCoordinate centre = cellCentre(x, baseY, 2, 2);
    const int32_t lat = e7(centre.latitude());
    const int32_t lon = e7(centre.longitude());

    // Block 0 and block 9, the block of row 1 and column 1.
    _terrain()->sendRequest(lat, lon, spacing, (uint64_t(1) << 0) | (uint64_t(1) << 9));

    QVERIFY(_waitForData(2));
    // A copy of what has come so far; blocks that arrive later are not in it, which is why the end
    // of the case asks the simulated terrain again.
    const QList<mavlink_terrain_data_t> data = _terrain()->receivedData();
    QCOMPARE(data.count(), 2);
    const QGeoCoordinate corner = cornerOf(lat, lon);
    QCOMPARE(int(data[0].gridbit), 0);
    QCOMPARE(heightsOf(data[0]), blockHeights(corner, 0, 0, heights));
    QCOMPARE(int(data[1].gridbit), 9);
    // Bit 9 is row 1, column 1 with eight blocks to a row: 1 * 8 + 1.
    QCOMPARE(heightsOf(data[1]), blockHeights(corner, 1, 1, heights));
    for (const mavlink_terrain_data_t& block : data) {
        // The request's own corner and spacing, not the block's.
        QCOMPARE(block.lat, lat);
        QCOMPARE(block.lon, lon);
        QCOMPARE(block.grid_spacing, spacing);
    }
    // Two blocks may be there while the request still runs. Only after it has ended does a count
    // of two show that no third was sent.
    QTRY_VERIFY_WITH_TIMEOUT(!_handler()->terrainRequestActive(), dataWaitMs);
    QCOMPARE(_terrain()->receivedData().count(), 2);
}

void TerrainProtocolHandlerTest::emptyMaskEndsTheRequestAtOnce()
{
    // No tile is served for this column, as a request for no blocks needs no heights.
    const QGeoCoordinate centre = cellCentre(18812, baseY, 2, 2);
    mavlink_terrain_report_t fence{};
    fence.pending = 1;

    _terrain()->sendRequest(e7(centre.latitude()), e7(centre.longitude()), spacing, 0);
    // A report sent after the request is handled after it.
    _terrain()->sendReport(fence);

    auto* terrain = static_cast<TerrainFactGroup*>(_connection.vehicle()->terrainFactGroup());
    QTRY_COMPARE_WITH_TIMEOUT(terrain->blocksPending()->rawValue().toInt(), 1, dataWaitMs);
    QVERIFY(!_handler()->terrainRequestActive());
    QVERIFY(_terrain()->receivedData().isEmpty());
}

void TerrainProtocolHandlerTest::secondRequestReplacesTheFirst()
{
    const int x = 18813;
    ElevationTestService::serve(_server, x, baseY);
    const QGeoCoordinate first = cellCentre(x, baseY, 2, 2);
    // Row 60 against row 2 gives the two requests different latitudes, so the lat of a block tells
    // which request it answers.
    const QGeoCoordinate second = cellCentre(x, baseY, 60, 2);
    // The tile is in memory first, so that both requests are answered from it.
    _terrain()->sendRequest(e7(second.latitude()), e7(second.longitude()), spacing, 1);
    QVERIFY(_waitForData(1));

    // The shift leaves bits 0 to 55 set, every block of the area. That is enough work for the next
    // request to arrive before it is done.
    _terrain()->sendRequest(e7(first.latitude()), e7(first.longitude()), spacing, ~uint64_t(0) >> 8);
    _terrain()->sendRequest(e7(second.latitude()), e7(second.longitude()), spacing, uint64_t(1) << 1);

    QTRY_VERIFY_WITH_TIMEOUT(!_handler()->terrainRequestActive(), dataWaitMs);
    const QList<mavlink_terrain_data_t> data = _terrain()->receivedData();
    // What the first request got before it was replaced, then the second's
    // one block and nothing more.
    QVERIFY(data.count() >= 2);
    QCOMPARE(data.last().lat, e7(second.latitude()));
    // The block fetched beforehand has the same corner but bit 0, so bit 1 shows that the last
    // block answers the second request.
    QCOMPARE(int(data.last().gridbit), 1);
    // With 56 blocks in the area, a first request run to its end would make 1 + 56 + 1 = 58
    // blocks. Staying under 57 leaves it 54 at most.
    QVERIFY(data.count() < 1 + TerrainProtocolHandler::gridRows * TerrainProtocolHandler::gridColumns);
    // Leaves out the block fetched beforehand at index 0 and the second request's at the end. With
    // just those two the loop does not run, which is also a valid outcome.
    for (int i = 1; i < data.count() - 1; ++i) {
        QCOMPARE(data[i].lat, e7(first.latitude()));
    }
}

void TerrainProtocolHandlerTest::blockWithoutHeightsIsSkipped()
{
    // Tile x has heights for its southern half only; block 0 lies north of
    // them, block 1 in the full tile east of it.
    const int x = 18820;
    ElevationTestService::serve(_server, x, baseY, numberedHeight, gridSize / 2);
    ElevationTestService::serve(_server, x + 1, baseY);
    // Row 60 is above the served half, and column 97 is so near the tile's east edge that block 1,
    // 48 metres on, falls in tile x + 1.
    const QGeoCoordinate centre = cellCentre(x, baseY, 60, 97);
    const int32_t lat = e7(centre.latitude());
    const int32_t lon = e7(centre.longitude());

    _terrain()->sendRequest(lat, lon, spacing, uint64_t(0b11));

    QVERIFY(_waitForData(1));
    // The skipped block must not keep the request open: it ends with one block sent out of two
    // asked for.
    QTRY_VERIFY_WITH_TIMEOUT(!_handler()->terrainRequestActive(), dataWaitMs);
    const QList<mavlink_terrain_data_t> data = _terrain()->receivedData();
    QCOMPARE(data.count(), 1);
    QCOMPARE(int(data.first().gridbit), 1);
    QCOMPARE(heightsOf(data.first()), blockHeights(cornerOf(lat, lon), 0, 1, numberedHeight));
}

void TerrainProtocolHandlerTest::reportSetsBlockCountsAndEndsThere()
{
    Vehicle* vehicle = _connection.vehicle();
    auto* terrain = static_cast<TerrainFactGroup*>(vehicle->terrainFactGroup());
    QSignalSpy passedOn(vehicle, &Vehicle::mavlinkMessageReceived);
    mavlink_terrain_report_t report{};
    // Two different values, so that facts filled the wrong way round would fail.
    report.pending = 3;
    report.loaded = 100;

    _terrain()->sendReport(report);
    _terrain()->sendRequest(0, 0, spacing, 0);
    // A message the vehicle passes on, sent after them: once it is through,
    // so are they.
    mavlink_named_value_int_t fence{};
    _connection.simulated()->sendMessage(MAVLINK_MSG_ID_NAMED_VALUE_INT, fence);

    // The vehicle may pass on other messages too, so the whole spy is searched for the fence
    // instead of looking at its first or last entry.
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& arguments : passedOn) {
                if (arguments.first().value<mavlink_message_t>().msgid == MAVLINK_MSG_ID_NAMED_VALUE_INT) {
                    return true;
                }
            }
            return false;
        },
        dataWaitMs));
    QCOMPARE(terrain->blocksPending()->rawValue().toInt(), 3);
    QCOMPARE(terrain->blocksLoaded()->rawValue().toInt(), 100);
    for (const QList<QVariant>& arguments : passedOn) {
        const uint32_t msgid = arguments.first().value<mavlink_message_t>().msgid;
        QVERIFY(msgid != MAVLINK_MSG_ID_TERRAIN_REPORT && msgid != MAVLINK_MSG_ID_TERRAIN_REQUEST);
    }
}

TAV_REGISTER_APP_TEST(TerrainProtocolHandlerTest)
#include "TerrainProtocolHandlerTest.moc"
