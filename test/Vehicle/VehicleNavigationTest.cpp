#include "Vehicle.h"

#include "CommTestHelpers.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TerrainAtCoordinateQuery.h"
#include "VehicleTestHelpers.h"

#include <QQmlApplicationEngine>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <cmath>
#include <memory>

using namespace CommTestHelpers;
using namespace VehicleTestHelpers;

namespace {

constexpr uint8_t systemId = 1;

// Answers each question later, with the height the test chose for its
// first coordinate's latitude.
class FakeTerrain
{
public:
    FakeTerrain()
    {
        TerrainAtCoordinateQuery::setHeightSource(
            [this](const QList<QGeoCoordinate>& coordinates, const TerrainAtCoordinateQuery::Answer& answer) {
                ++questions;
                const QList<double> heights{heightAt.value(coordinates.first().latitude())};
                QTimer::singleShot(0, &_context, [this, answer, heights] {
                    answer(true, heights);
                    ++answers;
                });
            });
    }
    ~FakeTerrain() { TerrainAtCoordinateQuery::setHeightSource({}); }

    QMap<double, double> heightAt;
    int questions = 0;
    int answers = 0;

private:
    // Answers still pending when the test ends are dropped with it.
    QObject _context;
};

} // namespace

// Home, terrain and navigation values of a live vehicle on a real UDP
// link, with terrain heights from a source of the test's own.
class VehicleNavigationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void onlyTheNewestHomeRequestIsSent();
    void homeTerrainHeightMustBeInRange_data();
    void homeTerrainHeightMustBeInRange();
    void homeWithoutTerrainDataIsReported();
    void distanceAndHeadingToHome();
    void altitudeAboveTerrainFollowsTheTerrain();
    void fenceBreachesAreSpokenAtMostEveryThreeSeconds();

private:
    void _sendPosition(double latitude, double longitude, double altitudeAmsl);
    bool _nextSetHome(mavlink_command_long_t& command);
    QString _dialogText() const;

    SharedLinkInterfacePtr _link;
    std::unique_ptr<QUdpSocket> _peer;
    Vehicle* _vehicle = nullptr;
    uint8_t _sequence = 1;
};

void VehicleNavigationTest::initTestCase()
{
    // The failed home request is reported in the main window.
    QVERIFY(tavApp()->_initNormalBoot());
}

void VehicleNavigationTest::init()
{
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _peer = std::make_unique<QUdpSocket>();
    QVERIFY(_peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = openUdpLink(QStringLiteral("navigation link"), {_peer->localPort()});
    QVERIFY(_link);
    _vehicle = createVehicle(_link.get(), systemId);
    QVERIFY(_vehicle);
}

void VehicleNavigationTest::cleanup()
{
    _vehicle = nullptr;
    _link.reset();
    QVERIFY(closeEverything());
    _peer.reset();
}

void VehicleNavigationTest::_sendPosition(double latitude, double longitude, double altitudeAmsl)
{
    mavlink_global_position_int_t position{};
    position.lat = static_cast<int32_t>(std::lround(latitude * 1e7));
    position.lon = static_cast<int32_t>(std::lround(longitude * 1e7));
    position.alt = static_cast<int32_t>(std::lround(altitudeAmsl * 1000));
    deliver(_link.get(), MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position, systemId, MAV_COMP_ID_AUTOPILOT1, _sequence++);
}

// The next MAV_CMD_DO_SET_HOME, skipping the initial-connect sequence's commands.
bool VehicleNavigationTest::_nextSetHome(mavlink_command_long_t& command)
{
    constexpr int maxCommands = 50;
    mavlink_message_t message{};
    for (int i = 0; i < maxCommands; ++i) {
        if (!nextMessage(*_peer, MAVLINK_MSG_ID_COMMAND_LONG, message)) {
            return false;
        }
        mavlink_msg_command_long_decode(&message, &command);
        if (command.command == MAV_CMD_DO_SET_HOME) {
            return true;
        }
    }
    return false;
}

QString VehicleNavigationTest::_dialogText() const
{
    QObject* root = tavApp()->qmlAppEngine()->rootObjects().first();
    return root->findChild<QObject*>(QStringLiteral("messageDialog"))->property("text").toString();
}

void VehicleNavigationTest::onlyTheNewestHomeRequestIsSent()
{
    FakeTerrain terrain;
    terrain.heightAt = {{47.1, 400.0}, {47.2, 500.0}};
    _vehicle->doSetHome(QGeoCoordinate(47.1, 8.5));
    _vehicle->doSetHome(QGeoCoordinate(47.2, 8.6));
    QCOMPARE(terrain.questions, 2);

    mavlink_command_long_t command{};
    QVERIFY(_nextSetHome(command));
    QCOMPARE(command.target_component, uint8_t(MAV_COMP_ID_AUTOPILOT1));
    QCOMPARE(command.param1, 0.0f);
    QVERIFY(std::isnan(command.param4));
    QCOMPARE(command.param5, 47.2f);
    QCOMPARE(command.param6, 8.6f);
    QCOMPARE(command.param7, 500.0f);
    QTRY_COMPARE(terrain.answers, terrain.questions);
}

// An out-of-range height sends nothing: the next command seen is the one
// of the valid request that follows.
void VehicleNavigationTest::homeTerrainHeightMustBeInRange_data()
{
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("sent");
    QTest::newRow("highest") << 10000.0 << true;
    QTest::newRow("above highest") << 10000.5 << false;
    QTest::newRow("lowest") << -500.0 << true;
    QTest::newRow("below lowest") << -500.5 << false;
}

void VehicleNavigationTest::homeTerrainHeightMustBeInRange()
{
    QFETCH(double, height);
    QFETCH(bool, sent);
    FakeTerrain terrain;
    terrain.heightAt = {{10.0, height}, {20.0, 42.0}};
    _vehicle->doSetHome(QGeoCoordinate(10.0, 1.0));
    QTRY_COMPARE(terrain.answers, 1);
    _vehicle->doSetHome(QGeoCoordinate(20.0, 2.0));

    mavlink_command_long_t command{};
    QVERIFY(_nextSetHome(command));
    QCOMPARE(command.param5, sent ? 10.0f : 20.0f);
    QCOMPARE(command.param7, float(sent ? height : 42.0));
    // Each query deletes itself once answered.
    QTRY_COMPARE(terrain.answers, terrain.questions);
}

void VehicleNavigationTest::homeWithoutTerrainDataIsReported()
{
    tavApp()->showAppMessage(QStringLiteral("before"));
    _vehicle->doSetHome(QGeoCoordinate(47.0, 8.0));
    QTRY_COMPARE(_dialogText(), QStringLiteral("Set Home failed, terrain data not available for selected coordinate"));
}

void VehicleNavigationTest::distanceAndHeadingToHome()
{
    mavlink_home_position_t home{};
    home.latitude = 470000000;
    home.longitude = 80000000;
    deliver(_link.get(), MAVLINK_MSG_ID_HOME_POSITION, home, systemId, MAV_COMP_ID_AUTOPILOT1, _sequence++);

    // About 0.6 m north of home: a distance, but no heading.
    _sendPosition(47.000005, 8.0, 500.0);
    const double nearDistance = _vehicle->getFact(QStringLiteral("distanceToHome"))->rawValue().toDouble();
    QVERIFY2(nearDistance > 0.0 && nearDistance < 1.0, qPrintable(QString::number(nearDistance)));
    QVERIFY(std::isnan(_vehicle->getFact(QStringLiteral("headingToHome"))->rawValue().toDouble()));

    // About 111 m north of home: home lies south.
    _sendPosition(47.001, 8.0, 500.0);
    QVERIFY(qAbs(_vehicle->getFact(QStringLiteral("distanceToHome"))->rawValue().toDouble() - 111.2) < 1.0);
    QVERIFY(qAbs(_vehicle->getFact(QStringLiteral("headingToHome"))->rawValue().toDouble() - 180.0) < 0.1);
}

void VehicleNavigationTest::altitudeAboveTerrainFollowsTheTerrain()
{
    FakeTerrain terrain;
    terrain.heightAt = {{47.0, 420.0}};
    _sendPosition(47.0, 8.0, 500.0);
    QTRY_COMPARE(_vehicle->getFact(QStringLiteral("altitudeAboveTerr"))->rawValue().toDouble(), 80.0);
    QCOMPARE(terrain.questions, 1);
    // Too soon after the last question.
    _sendPosition(47.01, 8.0, 500.0);
    QCOMPARE(terrain.questions, 1);
}

void VehicleNavigationTest::fenceBreachesAreSpokenAtMostEveryThreeSeconds()
{
    SpokenTexts spoken;
    const auto sendFenceStatus = [this](uint8_t breachStatus, uint8_t breachType) {
        mavlink_fence_status_t fenceStatus{};
        fenceStatus.breach_status = breachStatus;
        fenceStatus.breach_type = breachType;
        deliver(_link.get(), MAVLINK_MSG_ID_FENCE_STATUS, fenceStatus, systemId, MAV_COMP_ID_AUTOPILOT1,
                _sequence++);
    };
    // A type without a name speaks an empty name.
    sendFenceStatus(1, 7);
    QCOMPARE(spoken.texts(), QStringList{QStringLiteral(" fence breached")});
    sendFenceStatus(1, FENCE_BREACH_BOUNDARY);
    // A report without breach restarts the quiet time.
    sendFenceStatus(0, FENCE_BREACH_NONE);
    sendFenceStatus(1, FENCE_BREACH_BOUNDARY);
    QCOMPARE(spoken.texts().size(), 1);
}

#include "VehicleNavigationTest.moc"

TAV_REGISTER_APP_TEST(VehicleNavigationTest)
