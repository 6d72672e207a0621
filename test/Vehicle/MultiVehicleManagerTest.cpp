/*
 * Runs the application's MultiVehicleManager on UDP links and checks when vehicles appear, replace
 * one another, become active and go. The tests open links with _openLink() or openUdpLink(), feed
 * packets in with deliver() and createVehicle(), and count the manager's signals with spies. The
 * manager is shared by the whole run, so init() switches its timed heartbeat off and cleanup()
 * closes everything between tests. Many changes come in two phases: the vehicle list and its
 * signals first, the active vehicle and the deletion in a later turn of the event loop, for which
 * the tests have to wait.
 */
#include "MultiVehicleManager.h"

#include "AppSettings.h"
#include "CommTestHelpers.h"
#include "Fact.h"
#include "LinkConfiguration.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "SettingsManager.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"
#include "VehicleTestHelpers.h"
#include "WaypointRules.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

using namespace CommTestHelpers;
using namespace VehicleTestHelpers;

class MultiVehicleManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void heartbeatRulesDecideWhatBecomesAVehicle_data();
    void heartbeatRulesDecideWhatBecomesAVehicle();
    void heartbeatOnAHeldSystemIdReplacesOnlyForAnotherVehicle_data();
    void heartbeatOnAHeldSystemIdReplacesOnlyForAnotherVehicle();
    void planeOnALostCoptersSystemIdComesAsANewVehicle();
    void swapMetByMoreHeartbeatsOrTheLinkClosing_data();
    void swapMetByMoreHeartbeatsOrTheLinkClosing();
    void anotherVehicleOnALinkTheHeldOneDoesNotUseIsIgnored_data();
    void anotherVehicleOnALinkTheHeldOneDoesNotUseIsIgnored();
    void firstVehicleIsAnnouncedHeardAndMadeActiveLater();
    void secondVehicleIsAnnouncedAndLeavesTheActiveOne();
    void systemIdOfTheGroundStationWarnsButConnects();
    void closingTheLinkRemovesTheVehicleInTwoPhases();
    void removingTheActiveVehicleActivatesTheOtherAndMovesTheLocation();
    void removingAnInactiveVehicleKeepsTheActiveOne();
    void choicesInQuickSuccessionMakeOneChange();
    void heartbeatSwitchIsStoredAndStopsTheTimer();
    void protocolVersionFollowsTheVehicles();
    void floodOfSystemIdsIsCapped();
    void quietFloodLeavesRoomForARealVehicle();
    void offlineEditingVehicleLivesForTheRun();
    void simulatedVehicleConnectsTalksAndGoes();

private:
    // Opens a UDP link under the given name. With a peer, that socket is bound first and its port
    // becomes the link's target, so the test can read what the application sends. Returns null if
    // the peer cannot be bound, which callers check with QVERIFY.
    SharedLinkInterfacePtr _openLink(const QString& name, QUdpSocket* peer = nullptr);
};

void MultiVehicleManagerTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

void MultiVehicleManagerTest::init()
{
    // Timed heartbeats would mix with those the tests wait for.
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
}

// Runs after each test function and each data row, failed ones included. The tests compare
// absolute vehicle counts, so a vehicle left over here would break the next one.
void MultiVehicleManagerTest::cleanup()
{
    QVERIFY(closeEverything());
}

SharedLinkInterfacePtr MultiVehicleManagerTest::_openLink(const QString& name, QUdpSocket* peer)
{
    // Port 0 lets the system pick a free port. The bind has to come before the link is opened,
    // because localPort() is known only afterwards.
    if (peer && !peer->bind(QHostAddress(QHostAddress::LocalHost), 0)) {
        return nullptr;
    }
    return openUdpLink(name, peer ? QList<quint16>{peer->localPort()} : QList<quint16>{});
}

void MultiVehicleManagerTest::heartbeatRulesDecideWhatBecomesAVehicle_data()
{
    QTest::addColumn<int>("systemId");
    QTest::addColumn<int>("componentId");
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("created");
    // The type the vehicle reports, which may differ from the one in the heartbeat; 0 in rows that
    // make no vehicle.
    QTest::addColumn<int>("vehicleType");

    QTest::newRow("autopilot component") << 1 << 1 << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_FIXED_WING) << true
                                         << int(MAV_TYPE_FIXED_WING);
    // Autopilot and type would do for a vehicle; the component id is what keeps this heartbeat
    // from making one.
    QTest::newRow("camera component") << 1 << 100 << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_QUADROTOR) << false << 0;
    // This pair of system and component id makes a vehicle although its component is not 1, and a
    // generic type is kept as it is.
    QTest::newRow("flow sensor ids") << 81 << 50 << int(MAV_AUTOPILOT_GENERIC) << int(MAV_TYPE_GENERIC) << true
                                     << int(MAV_TYPE_GENERIC);
    // From ArduPilot a generic type is taken as a quadrotor, unlike the generic autopilot in the
    // row above.
    QTest::newRow("ArduPilot generic type")
        << 1 << 1 << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_GENERIC) << true << int(MAV_TYPE_QUADROTOR);
    QTest::newRow("system id 0") << 0 << 1 << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_QUADROTOR) << false << 0;
    // This and the rows below come from component 1, as an autopilot would, but name a type that
    // is no vehicle and an invalid autopilot.
    QTest::newRow("ground station") << 2 << 1 << int(MAV_AUTOPILOT_INVALID) << int(MAV_TYPE_GCS) << false << 0;
    QTest::newRow("onboard controller") << 2 << 1 << int(MAV_AUTOPILOT_INVALID) << int(MAV_TYPE_ONBOARD_CONTROLLER)
                                        << false << 0;
    QTest::newRow("gimbal") << 2 << 1 << int(MAV_AUTOPILOT_INVALID) << int(MAV_TYPE_GIMBAL) << false << 0;
    QTest::newRow("ADS-B receiver") << 2 << 1 << int(MAV_AUTOPILOT_INVALID) << int(MAV_TYPE_ADSB) << false << 0;
}

void MultiVehicleManagerTest::heartbeatRulesDecideWhatBecomesAVehicle()
{
    QFETCH(int, systemId);
    QFETCH(int, componentId);
    QFETCH(int, autopilot);
    QFETCH(int, type);
    QFETCH(bool, created);
    QFETCH(int, vehicleType);

    const SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"));
    QVERIFY(link);
    // The vehicle is created within deliver(), so the spy has to listen before it and the count
    // can be checked right after it.
    QSignalSpy addedSpy(multiVehicleManager(), &MultiVehicleManager::vehicleAdded);
    deliver(link.get(), heartbeat(systemId, componentId, 0, false, 0, MAV_AUTOPILOT(autopilot), MAV_TYPE(type)));

    QCOMPARE(addedSpy.count(), created ? 1 : 0);
    QCOMPARE(multiVehicleManager()->vehicles()->count(), created ? 1 : 0);
    if (!created) {
        return;
    }
    // The first argument of the first signal recorded: the vehicle that was added.
    auto* vehicle = addedSpy.first().first().value<Vehicle*>();
    QCOMPARE(vehicle->id(), systemId);
    QCOMPARE(vehicle->defaultComponentId(), componentId);
    QCOMPARE(vehicle->vehicleType(), vehicleType);
    QCOMPARE(vehicle->firmwareType(), autopilot);

    // The same system again, now from its other components too: still one vehicle.
    deliver(link.get(), heartbeat(systemId, componentId, 1, false, 0, MAV_AUTOPILOT(autopilot), MAV_TYPE(type)));
    QCOMPARE(multiVehicleManager()->vehicles()->count(), 1);
}

void MultiVehicleManagerTest::heartbeatOnAHeldSystemIdReplacesOnlyForAnotherVehicle_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("replaced");
    // Type of the vehicle that takes over the id; 0 and not looked at in rows where the held one
    // stays.
    QTest::addColumn<int>("vehicleType");

    // The system holds an ArduPlane.
    const auto beat = [](MAV_AUTOPILOT autopilot, int type) {
        return heartbeat(1, MAV_COMP_ID_AUTOPILOT1, 1, false, 0, autopilot, MAV_TYPE(type));
    };
    // Same autopilot, another class: that alone makes it another vehicle.
    QTest::newRow("ArduCopter") << beat(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR) << true
                                << int(MAV_TYPE_QUADROTOR);
    // Same class, another autopilot: that alone is enough as well.
    QTest::newRow("PX4 fixed-wing") << beat(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING) << true
                                    << int(MAV_TYPE_FIXED_WING);
    // HIGH_LATENCY2 carries autopilot and type like a heartbeat, so it can tell one vehicle from
    // another.
    mavlink_high_latency2_t copterHighLatency2{};
    copterHighLatency2.autopilot = MAV_AUTOPILOT_ARDUPILOTMEGA;
    copterHighLatency2.type = MAV_TYPE_QUADROTOR;
    QTest::newRow("HIGH_LATENCY2 of an ArduCopter")
        << packetOf(MAVLINK_MSG_ID_HIGH_LATENCY2, &copterHighLatency2, 1, MAV_COMP_ID_AUTOPILOT1, 1) << true
        << int(MAV_TYPE_QUADROTOR);

    QTest::newRow("the ArduPlane again") << beat(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING) << false << 0;
    // The older HIGH_LATENCY has no field for autopilot or type, so it says nothing about which
    // vehicle sent it.
    const mavlink_high_latency_t highLatency{};
    QTest::newRow("HIGH_LATENCY") << packetOf(MAVLINK_MSG_ID_HIGH_LATENCY, &highLatency, 1, MAV_COMP_ID_AUTOPILOT1, 1)
                                  << false << 0;
    // The autopilot differs from the held one, but without a class that is not enough to replace
    // it.
    QTest::newRow("generic type") << beat(MAV_AUTOPILOT_PX4, MAV_TYPE_GENERIC) << false << 0;
    // Taken as a copter when it makes a vehicle, but it names no class.
    QTest::newRow("ArduPilot generic type") << beat(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_GENERIC) << false << 0;
    QTest::newRow("type past the list") << beat(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_ENUM_END) << false << 0;
    // The reverse of the generic type: here the class differs, but the autopilot is not a valid
    // one.
    QTest::newRow("invalid autopilot") << beat(MAV_AUTOPILOT_INVALID, MAV_TYPE_QUADROTOR) << false << 0;
    // These last four rows carry an autopilot that is not the invalid one, so it is the type that
    // keeps them from replacing the held vehicle.
    QTest::newRow("ground station") << beat(MAV_AUTOPILOT_GENERIC, MAV_TYPE_GCS) << false << 0;
    QTest::newRow("gimbal") << beat(MAV_AUTOPILOT_GENERIC, MAV_TYPE_GIMBAL) << false << 0;
    QTest::newRow("onboard controller") << beat(MAV_AUTOPILOT_GENERIC, MAV_TYPE_ONBOARD_CONTROLLER) << false << 0;
    QTest::newRow("ADS-B receiver") << beat(MAV_AUTOPILOT_GENERIC, MAV_TYPE_ADSB) << false << 0;
}

// Another autopilot or class on a held id is another vehicle; what names
// no vehicle leaves the held one as it is, taking the system's messages.
void MultiVehicleManagerTest::heartbeatOnAHeldSystemIdReplacesOnlyForAnotherVehicle()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, replaced);
    QFETCH(int, vehicleType);

    const SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"));
    QVERIFY(link);
    MultiVehicleManager* manager = multiVehicleManager();
    // A QPointer turns null when the vehicle is deleted, which is how the end of the test sees
    // that the replaced one is gone.
    QPointer<Vehicle> held = createVehicle(link.get(), 1, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING);
    QVERIFY(held);
    const quint32 heldMessages = held->messagesReceived();
    QSignalSpy removedSpy(manager, &MultiVehicleManager::vehicleRemoved);
    QSignalSpy addedSpy(manager, &MultiVehicleManager::vehicleAdded);

    deliver(link.get(), packet);
    // The swap waits as a queued call to the manager. Running the queue here brings it about
    // without waiting, and in the other rows shows that no swap was queued.
    QCoreApplication::sendPostedEvents(manager, QEvent::MetaCall);

    QCOMPARE(removedSpy.count(), replaced ? 1 : 0);
    QCOMPARE(addedSpy.count(), replaced ? 1 : 0);
    QCOMPARE(manager->vehicles()->count(), 1);
    if (!replaced) {
        QCOMPARE(manager->getVehicleById(1), held.data());
        // The packet that replaced nothing still went to the held vehicle, as one more message of
        // its system.
        QCOMPARE(held->messagesReceived(), heldMessages + 1);
        return;
    }
    // The removed vehicle still exists at this point, so its counter can be read below; deletion
    // follows in a later turn.
    QCOMPARE(removedSpy.first().first().value<Vehicle*>(), held.data());
    // The replaced vehicle took nothing of the other's.
    QCOMPARE(held->messagesReceived(), heldMessages);
    auto* other = addedSpy.first().first().value<Vehicle*>();
    QCOMPARE(manager->getVehicleById(1), other);
    QCOMPARE(other->vehicleType(), vehicleType);
    QTRY_VERIFY_WITH_TIMEOUT(!held, TavTestWaits::arrivalMs);
}

// An ArduCopter's link went silent; an ArduPlane of the same system id comes
// up on that link. The copter goes as a vehicle that went away, after the
// parse that brought the plane's heartbeat, and the plane is a vehicle of
// its own on the link, which stays open.
void MultiVehicleManagerTest::planeOnALostCoptersSystemIdComesAsANewVehicle()
{
    const SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"));
    QVERIFY(link);
    MultiVehicleManager* manager = multiVehicleManager();
    QPointer<Vehicle> copter = createVehicle(link.get(), 1, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR);
    QVERIFY(copter);
    // Waiting until the copter is active lets the end of the test show the active vehicle passing
    // from it to the plane.
    QTRY_COMPARE_WITH_TIMEOUT(manager->activeVehicle(), copter.data(), TavTestWaits::arrivalMs);
    // With a timeout of 1 ms and a check each 10 ms the copter counts as lost almost at once,
    // though its link stays open.
    copter->vehicleLinkManager()->setCommLostTimeoutMs(1);
    copter->vehicleLinkManager()->setCommLostCheckIntervalMs(10);
    QTRY_VERIFY_WITH_TIMEOUT(copter->vehicleLinkManager()->communicationLost(), TavTestWaits::arrivalMs);

    const quint32 copterMessages = copter->messagesReceived();
    QSignalSpy removedSpy(manager, &MultiVehicleManager::vehicleRemoved);
    QSignalSpy addedSpy(manager, &MultiVehicleManager::vehicleAdded);
    deliver(link.get(), heartbeat(1, MAV_COMP_ID_AUTOPILOT1, 1, false, 0, MAV_AUTOPILOT_ARDUPILOTMEGA,
                                  MAV_TYPE_FIXED_WING));
    // Within the parse nothing changes but that the copter hears no more.
    QCOMPARE(removedSpy.count(), 0);
    QCOMPARE(addedSpy.count(), 0);
    QCOMPARE(copter->messagesReceived(), copterMessages);
    // The copter still holds its link at this point: the swap has not begun, although the plane
    // has been heard.
    QVERIFY(!copter->vehicleLinkManager()->linkNames().isEmpty());

    // wait() runs the event loop, and with it the queued swap. By the time it returns the copter's
    // removal has been counted too.
    QVERIFY(addedSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(removedSpy.count(), 1);
    QCOMPARE(removedSpy.first().first().value<Vehicle*>(), copter.data());
    auto* plane = addedSpy.first().first().value<Vehicle*>();
    // The id is the same, so the pointer is what proves that a new object was made instead of the
    // copter being changed into a plane.
    QVERIFY(plane != copter.data());
    QCOMPARE(plane->id(), 1);
    QCOMPARE(plane->firmwareType(), int(MAV_AUTOPILOT_ARDUPILOTMEGA));
    QCOMPARE(plane->vehicleType(), int(MAV_TYPE_FIXED_WING));
    // Its rules are its own: an ArduPlane keeps no hold.
    QVERIFY(!plane->waypointRules()->holdKept());
    // The copter's lost state and its short timeout do not pass on to the plane, which starts as a
    // vehicle just heard.
    QVERIFY(!plane->vehicleLinkManager()->communicationLost());
    QCOMPARE(manager->getVehicleById(1), plane);

    // The copter is deleted some time after it left the list. Its link must outlive it, since the
    // plane is now using it.
    QTRY_VERIFY_WITH_TIMEOUT(!copter, TavTestWaits::arrivalMs);
    QVERIFY(link->isConnected());
    QTRY_COMPARE_WITH_TIMEOUT(manager->activeVehicle(), plane, TavTestWaits::arrivalMs);
    QVERIFY(manager->activeVehicleAvailable());
    // The counter is taken just before one more heartbeat, so a rise by exactly one shows that the
    // id's messages now reach the plane.
    const quint32 planeMessages = plane->messagesReceived();
    deliver(link.get(), heartbeat(1, MAV_COMP_ID_AUTOPILOT1, 2, false, 0, MAV_AUTOPILOT_ARDUPILOTMEGA,
                                  MAV_TYPE_FIXED_WING));
    QCOMPARE(plane->messagesReceived(), planeMessages + 1);
}

void MultiVehicleManagerTest::swapMetByMoreHeartbeatsOrTheLinkClosing_data()
{
    // Types of the heartbeats that follow the plane's first one before the event loop runs again,
    // so while the swap is still queued.
    QTest::addColumn<QList<int>>("typesInTheSameParse");
    QTest::addColumn<bool>("linkClosed");
    // Type of the vehicle left at the end; 0 means that none is left.
    QTest::addColumn<int>("vehicleType");

    QTest::newRow("the plane again") << QList<int>{MAV_TYPE_FIXED_WING} << false << int(MAV_TYPE_FIXED_WING);
    // The first heartbeat that differed from the copter decides who comes. The rover's, arriving
    // before the swap, does not take the plane's place.
    QTest::newRow("a rover after the plane") << QList<int>{MAV_TYPE_GROUND_ROVER} << false
                                             << int(MAV_TYPE_FIXED_WING);
    // A heartbeat of the copter's own type does not call the swap off once it is queued.
    QTest::newRow("the copter again") << QList<int>{MAV_TYPE_QUADROTOR} << false << int(MAV_TYPE_FIXED_WING);
    QTest::newRow("link closed") << QList<int>{} << true << 0;
    // Closing the link wins over the queued swap, even after a second heartbeat of the plane: the
    // copter goes and no plane is added.
    QTest::newRow("the plane again, then the link closed") << QList<int>{MAV_TYPE_FIXED_WING} << true << 0;
}

// The turn between a plane's first heartbeat on a copter's id and the swap
// is open to the link: more heartbeats of any class and the link's end. One
// vehicle at most comes of it, the copter goes once, on a link still open.
void MultiVehicleManagerTest::swapMetByMoreHeartbeatsOrTheLinkClosing()
{
    QFETCH(QList<int>, typesInTheSameParse);
    QFETCH(bool, linkClosed);
    QFETCH(int, vehicleType);

    SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"));
    QVERIFY(link);
    MultiVehicleManager* manager = multiVehicleManager();
    QPointer<Vehicle> copter = createVehicle(link.get(), 1, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR);
    QVERIFY(copter);
    QSignalSpy removedSpy(manager, &MultiVehicleManager::vehicleRemoved);
    QSignalSpy addedSpy(manager, &MultiVehicleManager::vehicleAdded);

    // Each heartbeat takes the next sequence number, so that the packets look like one unbroken
    // stream.
    uint8_t sequence = 1;
    deliver(link.get(), heartbeat(1, MAV_COMP_ID_AUTOPILOT1, sequence++, false, 0, MAV_AUTOPILOT_ARDUPILOTMEGA,
                                  MAV_TYPE_FIXED_WING));
    for (int type : typesInTheSameParse) {
        deliver(link.get(), heartbeat(1, MAV_COMP_ID_AUTOPILOT1, sequence++, false, 0, MAV_AUTOPILOT_ARDUPILOTMEGA,
                                      MAV_TYPE(type)));
    }
    // Watches the link without owning it. The test's shared pointer may be reset below, and the
    // final check must not keep the link alive.
    const QPointer<LinkInterface> weakLink = link.get();
    // Closed before the event loop has run, so the swap still queued finds the link on its way
    // out.
    if (linkClosed) {
        link->disconnect();
        link.reset();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!copter, TavTestWaits::arrivalMs);
    // Runs what may still be queued for the manager, so that a second swap or a late vehicle would
    // show in the counts below.
    QCoreApplication::sendPostedEvents(manager, QEvent::MetaCall);

    // With the link closed there are two reasons to remove the copter, the swap and the lost link;
    // it must still be announced once.
    QCOMPARE(removedSpy.count(), 1);
    QCOMPARE(addedSpy.count(), vehicleType ? 1 : 0);
    QCOMPARE(manager->vehicles()->count(), vehicleType ? 1 : 0);
    if (!vehicleType) {
        return;
    }
    Vehicle* other = manager->getVehicleById(1);
    QVERIFY(other);
    QCOMPARE(other->vehicleType(), vehicleType);
    QVERIFY(weakLink && weakLink->isConnected());
}

void MultiVehicleManagerTest::anotherVehicleOnALinkTheHeldOneDoesNotUseIsIgnored_data()
{
    // Whether an ATTITUDE message of the plane arrives before its first heartbeat. The copter must
    // not count that either, although at that point nothing has said whose it is.
    QTest::addColumn<bool>("telemetryFirst");
    QTest::addColumn<bool>("copterLost");

    QTest::newRow("the plane's heartbeat") << false << false;
    // A link opened in the middle of the plane's stream hears its telemetry
    // before its heartbeat.
    QTest::newRow("the plane's telemetry before its heartbeat") << true << false;
    // Lost for a while, as a vehicle in the air may be: it comes back on its link.
    QTest::newRow("the copter lost") << false << true;
}

// An ArduCopter on one link, an ArduPlane with the same system id on another:
// the copter keeps its link and stays the vehicle of the id, taking nothing
// the other link brings of it; the pilot is told once, however long the
// plane goes on.
void MultiVehicleManagerTest::anotherVehicleOnALinkTheHeldOneDoesNotUseIsIgnored()
{
    QFETCH(bool, telemetryFirst);
    QFETCH(bool, copterLost);

    // The link names matter here: one appears in the warning, the other is the one name expected
    // in the copter's link list.
    const SharedLinkInterfacePtr copterLink = _openLink(QStringLiteral("copter radio"));
    const SharedLinkInterfacePtr planeLink = _openLink(QStringLiteral("plane radio"));
    QVERIFY(copterLink && planeLink);
    MultiVehicleManager* manager = multiVehicleManager();
    QPointer<Vehicle> copter = createVehicle(copterLink.get(), 1, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR);
    QVERIFY(copter);
    VehicleLinkManager* copterLinks = copter->vehicleLinkManager();
    // Done before the spies and the message count are set up, so they cover just what the plane's
    // link brings.
    if (copterLost) {
        copterLinks->setCommLostTimeoutMs(1);
        copterLinks->setCommLostCheckIntervalMs(10);
        QTRY_VERIFY_WITH_TIMEOUT(copterLinks->communicationLost(), TavTestWaits::arrivalMs);
    }
    QSignalSpy removedSpy(manager, &MultiVehicleManager::vehicleRemoved);
    QSignalSpy addedSpy(manager, &MultiVehicleManager::vehicleAdded);
    const quint32 copterMessages = copter->messagesReceived();
    const mavlink_attitude_t attitude{};
    uint8_t planeSequence = 0;
    // The sequence number is captured by reference, so heartbeats and telemetry from the plane's
    // link share one running count.
    const auto planeBeat = [&] {
        deliver(planeLink.get(), heartbeat(1, MAV_COMP_ID_AUTOPILOT1, planeSequence++, false, 0,
                                           MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING));
    };

    if (telemetryFirst) {
        deliver(planeLink.get(), MAVLINK_MSG_ID_ATTITUDE, attitude, 1, MAV_COMP_ID_AUTOPILOT1, planeSequence++);
    }
    planeBeat();
    QCoreApplication::sendPostedEvents(manager, QEvent::MetaCall);
    // The text tells the pilot that another vehicle on link "plane radio" also uses system id 1,
    // that its messages there are ignored, that vehicle 1 stays connected over its own link, and
    // that vehicle 1 has to be disconnected first to use the other one.
    QCOMPARE(TavTestApplication::shownMessage(),
             QStringLiteral("链路“plane radio”上有另一台飞行器也使用系统 ID 1。规划器忽略该链路上此 ID 的消息，"
                            "飞行器 1 仍通过原链路连接；如需改用另一台，请先断开飞行器 1。"));
    // Puts another message in place of the warning. If the plane's further messages raised the
    // warning again, "before" would no longer be the one shown.
    tavApp()->showAppMessage(QStringLiteral("before"));
    planeBeat();
    deliver(planeLink.get(), MAVLINK_MSG_ID_ATTITUDE, attitude, 1, MAV_COMP_ID_AUTOPILOT1, planeSequence++);
    planeBeat();
    QCoreApplication::sendPostedEvents(manager, QEvent::MetaCall);

    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("before"));
    QCOMPARE(removedSpy.count(), 0);
    QCOMPARE(addedSpy.count(), 0);
    QCOMPARE(manager->vehicles()->count(), 1);
    QCOMPARE(manager->getVehicleById(1), copter.data());
    QCOMPARE(copter->vehicleType(), int(MAV_TYPE_QUADROTOR));
    // Neither the heartbeats nor the ATTITUDE messages from the plane's link were counted as the
    // copter's.
    QCOMPARE(copter->messagesReceived(), copterMessages);
    // The plane's link was not taken as a second link of the copter, which would have mixed two
    // vehicles under one id.
    QCOMPARE(copterLinks->linkNames(), QStringList{QStringLiteral("copter radio")});
    QVERIFY(copterLink->isConnected());
    QVERIFY(planeLink->isConnected());

    // On its own link the copter is heard as before. In the row where it was lost, this one
    // heartbeat ends the loss.
    deliver(copterLink.get(), heartbeat(1, MAV_COMP_ID_AUTOPILOT1, 1, false, 0, MAV_AUTOPILOT_ARDUPILOTMEGA,
                                        MAV_TYPE_QUADROTOR));
    QCOMPARE(copter->messagesReceived(), copterMessages + 1);
    QVERIFY(!copterLinks->communicationLost());
    QCOMPARE(manager->getVehicleById(1), copter.data());
}

void MultiVehicleManagerTest::firstVehicleIsAnnouncedHeardAndMadeActiveLater()
{
    QUdpSocket peer;
    const SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"), &peer);
    QVERIFY(link);
    AppSettings* appSettings = tavApp()->toolbox()->settingsManager()->appSettings();
    // Set to something other than the autopilot about to connect, so that the check below shows
    // the first vehicle changing the setting.
    appSettings->defaultFirmwareType()->setRawValue(MAV_AUTOPILOT_PX4);
    MultiVehicleManager* manager = multiVehicleManager();
    QSignalSpy addedSpy(manager, &MultiVehicleManager::vehicleAdded);
    QSignalSpy activeSpy(manager, &MultiVehicleManager::activeVehicleChanged);
    QSignalSpy availableSpy(manager, &MultiVehicleManager::activeVehicleAvailableChanged);

    Vehicle* vehicle = createVehicle(link.get(), 1, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR);
    QVERIFY(vehicle);
    QCOMPARE(addedSpy.count(), 1);
    QCOMPARE(appSettings->defaultFirmwareType()->rawValue().toInt(), int(MAV_AUTOPILOT_ARDUPILOTMEGA));
    // Active only once QML had its turn.
    QCOMPARE(activeSpy.count(), 0);
    QCOMPARE(manager->activeVehicle(), nullptr);

    // The timer is off: this heartbeat is the one sent for the new vehicle.
    mavlink_message_t gcsHeartbeat;
    // The peer's port is the link's target, so what the application sends to the new vehicle can
    // be read here.
    QVERIFY(nextMessage(peer, MAVLINK_MSG_ID_HEARTBEAT, gcsHeartbeat));
    mavlink_heartbeat_t payload;
    mavlink_msg_heartbeat_decode(&gcsHeartbeat, &payload);
    QCOMPARE(gcsHeartbeat.sysid, uint8_t(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId()));
    QCOMPARE(gcsHeartbeat.compid, uint8_t(MAVLinkProtocol::gcsComponentId));
    // The same type and autopilot that heartbeatRulesDecideWhatBecomesAVehicle expects to make no
    // vehicle.
    QCOMPARE(payload.type, uint8_t(MAV_TYPE_GCS));
    QCOMPARE(payload.autopilot, uint8_t(MAV_AUTOPILOT_INVALID));
    QCOMPARE(payload.base_mode, uint8_t(0xC0));
    QCOMPARE(payload.custom_mode, 0u);
    QCOMPARE(payload.system_status, uint8_t(MAV_STATE_ACTIVE));
    QCOMPARE(payload.mavlink_version, uint8_t(3));

    // Phase two: the event loop has to run before the vehicle announced above becomes the active
    // one.
    QVERIFY(activeSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(activeSpy.first().first().value<Vehicle*>(), vehicle);
    QCOMPARE(manager->activeVehicle(), vehicle);
    QCOMPARE(availableSpy.count(), 1);
    QCOMPARE(availableSpy.first().first().toBool(), true);
    QVERIFY(manager->activeVehicleAvailable());
    // Active is not the same as ready: no parameters have been sent in this test, so the second
    // flag stays false.
    QVERIFY(!manager->parameterReadyVehicleAvailable());
}

void MultiVehicleManagerTest::secondVehicleIsAnnouncedAndLeavesTheActiveOne()
{
    const SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"));
    QVERIFY(link);
    MultiVehicleManager* manager = multiVehicleManager();
    Vehicle* first = createVehicle(link.get(), 1);
    QVERIFY(first);
    // The first vehicle has to be active before the second arrives, or the spy below would count
    // its activation.
    QTRY_COMPARE_WITH_TIMEOUT(manager->activeVehicle(), first, TavTestWaits::arrivalMs);

    QSignalSpy activeSpy(manager, &MultiVehicleManager::activeVehicleChanged);
    // A marker: as long as it is the message shown, nothing has been announced since.
    tavApp()->showAppMessage(QStringLiteral("before"));
    // createVehicle() has delivered the vehicle's first heartbeat. It is in the list by now, but
    // not yet announced to the user.
    Vehicle* second = createVehicle(link.get(), 2);
    QVERIFY(second);
    // Announced when heard again, not at its first heartbeat.
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("before"));
    deliver(link.get(), heartbeat(2, MAV_COMP_ID_AUTOPILOT1, 1));
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("Connected to Vehicle 2"));
    QCOMPARE(manager->vehicles()->count(), 2);
    QCOMPARE(manager->getVehicleById(2), second);
    // An id that no vehicle holds gives null, so callers have to check the result.
    QCOMPARE(manager->getVehicleById(3), nullptr);
    QCOMPARE(activeSpy.count(), 0);
    QCOMPARE(manager->activeVehicle(), first);
}

void MultiVehicleManagerTest::systemIdOfTheGroundStationWarnsButConnects()
{
    const SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"));
    QVERIFY(link);
    const int gcsSystemId = tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId();
    // The shared system id does not keep the vehicle out: it is created, and the user is warned.
    QVERIFY(createVehicle(link.get(), uint8_t(gcsSystemId)));
    QCOMPARE(TavTestApplication::shownMessage(),
             QStringLiteral("Warning: A vehicle is using the same system id as Orvane: %1").arg(gcsSystemId));
}

void MultiVehicleManagerTest::closingTheLinkRemovesTheVehicleInTwoPhases()
{
    const SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"));
    QVERIFY(link);
    MultiVehicleManager* manager = multiVehicleManager();
    QPointer<Vehicle> vehicle = createVehicle(link.get(), 1);
    QVERIFY(vehicle);
    // Waits until the vehicle is available as the active one, so that the spies set up next record
    // just what its removal causes.
    QTRY_VERIFY_WITH_TIMEOUT(manager->activeVehicleAvailable(), TavTestWaits::arrivalMs);

    QSignalSpy removedSpy(manager, &MultiVehicleManager::vehicleRemoved);
    QSignalSpy availableSpy(manager, &MultiVehicleManager::activeVehicleAvailableChanged);
    QSignalSpy parameterReadySpy(manager, &MultiVehicleManager::parameterReadyVehicleAvailableChanged);
    QSignalSpy activeSpy(manager, &MultiVehicleManager::activeVehicleChanged);
    QSignalSpy cameraSpy(vehicle.data(), &Vehicle::cameraManagerChanged);
    // Phase 1 runs inside this call, so the checks that follow need no event loop.
    link->disconnect();

    // Phase 1 at once: out of the list, QML told to let go, the vehicle still there.
    QCOMPARE(removedSpy.count(), 1);
    QCOMPARE(availableSpy.count(), 1);
    QCOMPARE(availableSpy.first().first().toBool(), false);
    QCOMPARE(parameterReadySpy.count(), 1);
    QCOMPARE(manager->vehicles()->count(), 0);
    QCOMPARE(cameraSpy.count(), 1);
    QVERIFY(vehicle);
    // The camera manager is let go while the vehicle still exists, and cameraManagerChanged tells
    // QML to drop it before the deletion.
    QCOMPARE(vehicle->cameraManager(), nullptr);
    // The active vehicle is left alone in phase 1. Until phase 2, activeVehicleAvailable is what
    // says that it must not be used.
    QCOMPARE(activeSpy.count(), 0);

    // Phase 2 later: no active vehicle, the vehicle deleted.
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle, TavTestWaits::arrivalMs);
    QCOMPARE(activeSpy.count(), 1);
    // The signal carries null, because no other vehicle is there to take over.
    QCOMPARE(activeSpy.first().first().value<Vehicle*>(), nullptr);
    QCOMPARE(manager->activeVehicle(), nullptr);
    QVERIFY(!manager->activeVehicleAvailable());
}

void MultiVehicleManagerTest::removingTheActiveVehicleActivatesTheOtherAndMovesTheLocation()
{
    const SharedLinkInterfacePtr firstLink = _openLink(QStringLiteral("first"));
    const SharedLinkInterfacePtr secondLink = _openLink(QStringLiteral("second"));
    QVERIFY(firstLink && secondLink);
    MultiVehicleManager* manager = multiVehicleManager();
    QPointer<Vehicle> first = createVehicle(firstLink.get(), 1);
    Vehicle* second = createVehicle(secondLink.get(), 2);
    QVERIFY(first && second);
    // The vehicle that came first is the active one, so closing its link is what forces the
    // change.
    QTRY_COMPARE_WITH_TIMEOUT(manager->activeVehicle(), first.data(), TavTestWaits::arrivalMs);

    QSignalSpy availableSpy(manager, &MultiVehicleManager::activeVehicleAvailableChanged);
    QSignalSpy removedSpy(manager, &MultiVehicleManager::vehicleRemoved);
    firstLink->disconnect();
    // One signal right after the link closes: QML is told to let go of the first vehicle before
    // the second is put in its place.
    QCOMPARE(availableSpy.count(), 1);
    QCOMPARE(removedSpy.count(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(!first, TavTestWaits::arrivalMs);
    QCOMPARE(manager->activeVehicle(), second);
    // Available again without a new connection, since the second vehicle was there all along.
    QVERIFY(manager->activeVehicleAvailable());

    // The last known location follows the vehicle that took over.
    QSignalSpy locationSpy(manager, &MultiVehicleManager::lastKnownLocationChanged);
    mavlink_global_position_int_t position{};
    // Latitude and longitude are in units of 1e-7 degrees: 473977420 becomes 47.397742.
    position.lat = 473977420;
    position.lon = 85455940;
    // Sent as system 2, the vehicle that has just become active; one position gives one signal.
    deliver(secondLink.get(), MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position, 2, 1, 1);
    QCOMPARE(locationSpy.count(), 1);
    QCOMPARE(manager->lastKnownLocation().latitude(), 47.397742);
}

// A choice still waiting for its second phase when the next one comes (or
// when its vehicle goes) must not fire later on its own: it would make a
// vehicle active again, or none, behind the user's back.
void MultiVehicleManagerTest::choicesInQuickSuccessionMakeOneChange()
{
    const SharedLinkInterfacePtr firstLink = _openLink(QStringLiteral("first"));
    const SharedLinkInterfacePtr secondLink = _openLink(QStringLiteral("second"));
    QVERIFY(firstLink && secondLink);
    MultiVehicleManager* manager = multiVehicleManager();
    Vehicle* first = createVehicle(firstLink.get(), 1);
    Vehicle* second = createVehicle(secondLink.get(), 2);
    QVERIFY(first && second);
    QTRY_COMPARE_WITH_TIMEOUT(manager->activeVehicle(), first, TavTestWaits::arrivalMs);

    QSignalSpy activeSpy(manager, &MultiVehicleManager::activeVehicleChanged);
    // The second call comes while the first is still waiting for its second phase, since the event
    // loop has not run in between.
    manager->setActiveVehicle(second);
    manager->setActiveVehicle(second);
    QTRY_COMPARE_WITH_TIMEOUT(manager->activeVehicle(), second, TavTestWaits::arrivalMs);
    // Long enough for a second phase still pending to have fired.
    QVERIFY(!activeSpy.wait(5 * MultiVehicleManager::phaseDelayMs));
    QCOMPARE(activeSpy.count(), 1);
}

void MultiVehicleManagerTest::removingAnInactiveVehicleKeepsTheActiveOne()
{
    const SharedLinkInterfacePtr firstLink = _openLink(QStringLiteral("first"));
    const SharedLinkInterfacePtr secondLink = _openLink(QStringLiteral("second"));
    QVERIFY(firstLink && secondLink);
    MultiVehicleManager* manager = multiVehicleManager();
    Vehicle* first = createVehicle(firstLink.get(), 1);
    QPointer<Vehicle> second = createVehicle(secondLink.get(), 2);
    // The second vehicle is held in a QPointer, because it is the one that will be deleted and its
    // end has to be seen.
    QVERIFY(first && second);
    QTRY_COMPARE_WITH_TIMEOUT(manager->activeVehicle(), first, TavTestWaits::arrivalMs);

    QSignalSpy availableSpy(manager, &MultiVehicleManager::activeVehicleAvailableChanged);
    QSignalSpy activeSpy(manager, &MultiVehicleManager::activeVehicleChanged);
    QSignalSpy removedSpy(manager, &MultiVehicleManager::vehicleRemoved);
    secondLink->disconnect();
    QCOMPARE(removedSpy.count(), 1);
    // Waits for the deletion, so the checks below cover both phases of the removal and not just
    // the first.
    QTRY_VERIFY_WITH_TIMEOUT(!second, TavTestWaits::arrivalMs);

    QCOMPARE(manager->activeVehicle(), first);
    QVERIFY(manager->activeVehicleAvailable());
    // QML is not told to let go of the active vehicle, as it would be if that one were leaving.
    QCOMPARE(availableSpy.count(), 0);
    QCOMPARE(activeSpy.count(), 0);
}

void MultiVehicleManagerTest::heartbeatSwitchIsStoredAndStopsTheTimer()
{
    MultiVehicleManager* manager = multiVehicleManager();
    QUdpSocket peer;
    const SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"), &peer);
    QVERIFY(link);

    QSignalSpy enabledSpy(manager, &MultiVehicleManager::gcsHeartBeatEnabledChanged);
    // init() left the switch off, so this is a real change and gives one signal.
    manager->setGcsHeartbeatEnabled(true);
    QCOMPARE(enabledSpy.count(), 1);
    // Read through a QSettings object of its own, so it is the stored value that is checked and
    // not the manager's.
    QCOMPARE(QSettings().value(QStringLiteral("gcsHeartbeatEnabled")).toBool(), true);
    mavlink_message_t message;
    // No vehicle is connected, so this heartbeat comes from the timer. The limit allows two
    // intervals and a second more for a first beat that comes late.
    QVERIFY(
        nextMessage(peer, MAVLINK_MSG_ID_HEARTBEAT, message, 2 * MultiVehicleManager::gcsHeartbeatIntervalMs + 1000));

    manager->setGcsHeartbeatEnabled(false);
    // Setting the value it already has emits nothing: two signals in all, one for on and one for
    // off.
    manager->setGcsHeartbeatEnabled(false);
    QCOMPARE(enabledSpy.count(), 2);
    QCOMPARE(enabledSpy.last().first().toBool(), false);
    QCOMPARE(QSettings().value(QStringLiteral("gcsHeartbeatEnabled")).toBool(), false);

    // With the timer off a new vehicle still hears the ground station once.
    while (peer.hasPendingDatagrams()) {
        nextDatagram(peer);
    }
    QVERIFY(createVehicle(link.get(), 1));
    QVERIFY(nextMessage(peer, MAVLINK_MSG_ID_HEARTBEAT, message));
}

void MultiVehicleManagerTest::protocolVersionFollowsTheVehicles()
{
    MultiVehicleManager* manager = multiVehicleManager();
    MAVLinkProtocol* protocol = tavApp()->toolbox()->mavlinkProtocol();

    // No vehicle: the request itself decides.
    manager->_requestProtocolVersion(MAVLinkProtocol::mavlink2Version);
    QCOMPARE(protocol->currentVersion(), MAVLinkProtocol::mavlink2Version);
    // With no vehicle a request may lower the version too, not just raise it.
    manager->_requestProtocolVersion(MAVLinkProtocol::mavlink1Version);
    QCOMPARE(protocol->currentVersion(), MAVLinkProtocol::mavlink1Version);

    // A vehicle heard while the protocol speaks MAVLink 2 knows it does.
    const SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"));
    QVERIFY(link);
    Vehicle* vehicle = createVehicle(link.get(), 1);
    QVERIFY(vehicle);
    // The protocol was left at MAVLink 1 above; with the vehicle there it is back at 2, and the
    // vehicle has 2 as its highest version.
    QCOMPARE(protocol->currentVersion(), MAVLinkProtocol::mavlink2Version);
    QCOMPARE(vehicle->maxProtoVersion(), MAVLinkProtocol::mavlink2Version);

    // With vehicles the highest vehicle version wins, not the request.
    protocol->setVersion(MAVLinkProtocol::mavlink1Version);
    // The vehicle asks for 1, but the highest version among the vehicles is 2, so 2 is what the
    // protocol is set to.
    emit vehicle->requestProtocolVersion(MAVLinkProtocol::mavlink1Version);
    QCOMPARE(protocol->currentVersion(), MAVLinkProtocol::mavlink2Version);
}

void MultiVehicleManagerTest::floodOfSystemIdsIsCapped()
{
    const SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"));
    QVERIFY(link);
    const int extra = 3;
    // The ids just above the limit are the ones refused, since the loop below delivers them in
    // rising order. Each is expected to give a warning.
    for (int systemId = MultiVehicleManager::maxVehicles + 1; systemId <= MultiVehicleManager::maxVehicles + extra;
         ++systemId) {
        // The test fails if an expected message does not come, so this checks the warning as well
        // as keeping it out of the log. The text has to match exactly, quotes and spaces included.
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("Ignoring vehicle %1 on link \"link\" : already %2 vehicles connected")
                           .arg(systemId)
                           .arg(MultiVehicleManager::maxVehicles)));
    }
    // The second round sends from all the ids again: those refused must not get in later, and
    // those already held must not be added twice.
    for (int round = 0; round < 2; ++round) {
        for (int systemId = 1; systemId <= MultiVehicleManager::maxVehicles + extra; ++systemId) {
            deliver(link.get(), heartbeat(uint8_t(systemId), 1, uint8_t(round)));
        }
    }
    QCOMPARE(multiVehicleManager()->vehicles()->count(), MultiVehicleManager::maxVehicles);
}

// 200 made-up ids, one heartbeat each, then silence: none is announced, and
// once their communication is lost a real vehicle takes a slot.
void MultiVehicleManagerTest::quietFloodLeavesRoomForARealVehicle()
{
    const SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"));
    QVERIFY(link);
    MultiVehicleManager* manager = multiVehicleManager();
    // Ids refused once are not reported again: these are clear of those
    // that other tests have refused.
    constexpr int firstFloodId = 50;
    // 50 to 249 makes 200 ids, and the real vehicle gets 250. System ids are 8 bits wide, so a
    // higher start would soon run past 255.
    constexpr int lastFloodId = firstFloodId + 199;
    constexpr uint8_t realId = lastFloodId + 1;
    // The first maxVehicles ids of the flood fill the slots; those after them are refused with a
    // warning.
    for (int systemId = firstFloodId + MultiVehicleManager::maxVehicles; systemId <= lastFloodId; ++systemId) {
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("Ignoring vehicle %1 on link \"link\" : already %2 vehicles connected")
                           .arg(systemId)
                           .arg(MultiVehicleManager::maxVehicles)));
    }
    // A marker again: if it is still shown after the flood, no made-up vehicle was announced to
    // the user.
    tavApp()->showAppMessage(QStringLiteral("before"));
    for (int systemId = firstFloodId; systemId <= lastFloodId; ++systemId) {
        deliver(link.get(), heartbeat(uint8_t(systemId), MAV_COMP_ID_AUTOPILOT1, 0));
    }
    QCOMPARE(manager->vehicles()->count(), MultiVehicleManager::maxVehicles);
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("before"));

    for (int i = 0; i < manager->vehicles()->count(); ++i) {
        // The timeout is shortened only after the flood, so that the vehicles are not lost while
        // the slots are being filled.
        manager->vehicles()->value<Vehicle>(i)->vehicleLinkManager()->setCommLostTimeoutMs(1);
    }
    // One lost vehicle is enough to make room, so the test waits for the first in the list and not
    // for all of them.
    QTRY_VERIFY_WITH_TIMEOUT(manager->vehicles()->value<Vehicle>(0)->vehicleLinkManager()->communicationLost(),
                             TavTestWaits::arrivalMs);

    QSignalSpy removedSpy(manager, &MultiVehicleManager::vehicleRemoved);
    deliver(link.get(), heartbeat(realId, MAV_COMP_ID_AUTOPILOT1, 0));
    Vehicle* real = manager->getVehicleById(realId);
    QVERIFY(real);
    // The newcomer takes one slot: one silent vehicle goes for it, however many others are lost
    // too, and the count stays at the limit.
    QCOMPARE(removedSpy.count(), 1);
    QCOMPARE(manager->vehicles()->count(), MultiVehicleManager::maxVehicles);
    // The second heartbeat brings the announcement, which the made-up ids with their single
    // heartbeat did not get.
    deliver(link.get(), heartbeat(realId, MAV_COMP_ID_AUTOPILOT1, 1));
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("Connected to Vehicle %1").arg(realId));
    // The link stays: other vehicles still use it.
    QVERIFY(link->isConnected());
}

void MultiVehicleManagerTest::offlineEditingVehicleLivesForTheRun()
{
    Vehicle* offline = multiVehicleManager()->offlineEditingVehicle();
    QVERIFY(offline);
    QVERIFY(offline->isOfflineEditingVehicle());
    QCOMPARE(offline->id(), 0);
    // The manager is its QObject parent and deletes it at its own end, so nothing else may delete
    // this vehicle.
    QCOMPARE(offline->parent(), multiVehicleManager());
    // It is not in the vehicle list, so code that walks the connected vehicles does not meet it.
    QCOMPARE(multiVehicleManager()->vehicles()->count(), 0);

    // It never dispatches: traffic of its id 0 passes it by.
    const SharedLinkInterfacePtr link = _openLink(QStringLiteral("link"));
    QVERIFY(link);
    // System id 0 is the offline vehicle's own id, so this is the heartbeat it would count if it
    // listened to links.
    deliver(link.get(), heartbeat(0, 1, 0));
    QCOMPARE(offline->messagesReceived(), 0u);
}

// The whole road: a simulated autopilot on UDP, a link the link manager
// made, the vehicle it turns into, its telemetry, our heartbeat, silence and
// the end of the link.
void MultiVehicleManagerTest::simulatedVehicleConnectsTalksAndGoes()
{
    MultiVehicleManager* manager = multiVehicleManager();
    // Owned by a pointer that can be reset, because destroying the simulator in mid-test is what
    // makes the vehicle fall silent.
    auto simulated = std::make_unique<SimulatedVehicle>();
    simulated->setIds(7, MAV_COMP_ID_AUTOPILOT1);
    QVERIFY2(simulated->startUdp(), qPrintable(simulated->errorString()));
    QVERIFY(simulated->setTelemetryRate(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 20));
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("simulated"), {simulated->port()});
    QVERIFY(link);
    // init() switched the timed heartbeat off; this test needs it on, since it counts several of
    // them on the simulator's side.
    manager->setGcsHeartbeatEnabled(true);

    QSignalSpy addedSpy(manager, &MultiVehicleManager::vehicleAdded);
    QVERIFY(addedSpy.wait(TavTestWaits::arrivalMs));
    QPointer<Vehicle> vehicle = addedSpy.first().first().value<Vehicle*>();
    QCOMPARE(vehicle->id(), 7);
    QTRY_COMPARE_WITH_TIMEOUT(manager->activeVehicle(), vehicle.data(), TavTestWaits::arrivalMs);

    // Telemetry moves the vehicle's facts.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->coordinate().isValid(), TavTestWaits::arrivalMs);
    QVERIFY(!qIsNaN(vehicle->getFact(QStringLiteral("altitudeAMSL"))->rawValue().toDouble()));

    // The ground station's heartbeat goes out once a second.
    QTRY_VERIFY_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_HEARTBEAT).count() >= 3,
                             TavTestWaits::arrivalMs);
    const QList<mavlink_message_t> heartbeats = simulated->receivedMessages(MAVLINK_MSG_ID_HEARTBEAT);
    QCOMPARE(heartbeats.last().sysid, uint8_t(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId()));

    // Silence makes the vehicle lose communication.
    VehicleLinkManager* links = vehicle->vehicleLinkManager();
    // With a check each 100 ms and a timeout of 1500 ms, the loss is noticed roughly 1.6 seconds
    // after the last message at the latest.
    links->setCommLostCheckIntervalMs(100);
    links->setCommLostTimeoutMs(1500);
    QSignalSpy lostSpy(links, &VehicleLinkManager::communicationLostChanged);
    // The simulator stops sending while the link itself stays open, so the vehicle goes silent
    // without being disconnected.
    simulated.reset();
    QVERIFY(lostSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(lostSpy.first().first().toBool(), true);
    // Losing communication does not remove the vehicle; it stays, so that it can be heard again.
    QVERIFY(vehicle);

    // Closing its link removes it.
    QSignalSpy removedSpy(manager, &MultiVehicleManager::vehicleRemoved);
    link->disconnect();
    // Removed from the list within disconnect(), and deleted later, as in
    // closingTheLinkRemovesTheVehicleInTwoPhases.
    QCOMPARE(removedSpy.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle, TavTestWaits::arrivalMs);
    QCOMPARE(manager->vehicles()->count(), 0);
}

#include "MultiVehicleManagerTest.moc"

TAV_REGISTER_APP_TEST(MultiVehicleManagerTest)
