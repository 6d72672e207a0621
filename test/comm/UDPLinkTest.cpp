/*
 * Drives UDPLink with real sockets on the loopback interface. A test typically opens a link with
 * _peer as its configured target, gets the link's own port from learnLinkPort() and sends
 * datagrams there. The link reads them on its own thread and passes the bytes on by signal, and
 * _recordChunks() notes their sizes in _chunks on the GUI thread. Those sizes appear only while
 * the GUI thread runs its event loop, so tests wait with the QTRY macros, or hold the loop back on
 * purpose to fill the backlog.
 */
#include "CommTestHelpers.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "UDPConfiguration.h"
#include "UDPLink.h"

#include <QDeadlineTimer>
#include <QQmlApplicationEngine>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <memory>
#include <numeric>
#include <vector>

using namespace CommTestHelpers;

namespace {

// Atomic because the warning can be logged on the link's thread while the GUI thread polls the
// flag.
std::atomic<bool> backlogFullLogged{false};
QtMessageHandler previousHandler = nullptr;

// Recognises the warning by its text, so rewording that message makes
// floodBeyondTheBacklogIsDropped() run into its deadline. Messages are passed on to the handler
// that was there before, which keeps them in the test log.
void watchForBacklogWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("receive backlog full"))) {
        backlogFullLogged = true;
    }
    previousHandler(type, context, message);
}

} // namespace

class UDPLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void simulatedVehicleIsHeardAndHearsUs();
    void bindFailureIsReportedAndFreesTheChannel();
    void burstIsDeliveredInChunks();
    void configuredTargetThatRepliesGetsEachPacketOnce();
    void peersBeyondTheLimitPushOutTheOldest();
    void floodBeyondTheBacklogIsDropped();
    void openAndCloseWhileDatagramsFlow();
    void portOfTheSystemsChoosingIsNotShared();

private:
    // Sizes of the chunks the link delivered, seen on the GUI thread.
    void _recordChunks(LinkInterface* link);

    // Plays the remote station. It is bound anew for each test, so its port changes from one to
    // the next.
    QUdpSocket _peer;
    QList<int> _chunks;
};

void UDPLinkTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
    // The ground station's own heartbeat goes out on every link once a second
    // and would land among the datagrams these tests count.
    tavApp()->toolbox()->multiVehicleManager()->setGcsHeartbeatEnabled(false);
}

// Port 0 lets the system pick a free port, which avoids clashes with other programs. The binding
// has to be done before a test opens a link, because _peer.localPort() is given to the link as its
// target.
void UDPLinkTest::init()
{
    _chunks.clear();
    QVERIFY(_peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
}

void UDPLinkTest::cleanup()
{
    QVERIFY(closeAllLinksAndConfigurations());
    _peer.close();
}

// The queued connection with this as context runs the lambda on the GUI thread, whichever thread
// emits the signal, so _chunks needs no lock. Nothing is recorded until that thread processes
// events.
void UDPLinkTest::_recordChunks(LinkInterface* link)
{
    connect(
        link, &LinkInterface::bytesReceived, this,
        [this](LinkInterface*, const QByteArray& bytes) { _chunks.append(bytes.size()); }, Qt::QueuedConnection);
}

void UDPLinkTest::simulatedVehicleIsHeardAndHearsUs()
{
    SimulatedVehicle vehicle;
    vehicle.setIds(3, 1);
    vehicle.setAutopilot(MAV_AUTOPILOT_ARDUPILOTMEGA);
    vehicle.setVehicleType(MAV_TYPE_FIXED_WING);
    QVERIFY2(vehicle.startUdp(), qPrintable(vehicle.errorString()));
    vehicle.setHeartbeatInterval(100);
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("vehicle"), {vehicle.port()});
    QVERIFY(link);
    // Both spies are in place before the first send, so the vehicle's first answer cannot slip
    // past them.
    QSignalSpy heartbeatSpy(mavlinkProtocol(), &MAVLinkProtocol::vehicleHeartbeatInfo);
    QSignalSpy messageSpy(mavlinkProtocol(), &MAVLinkProtocol::messageReceived);

    // The vehicle learns of us from what we send.
    const QByteArray gcsHeartbeat = heartbeat(255, MAVLinkProtocol::gcsComponentId, 0, false, 0,
                                              MAV_AUTOPILOT_INVALID, MAV_TYPE_GCS);
    link->writeBytesThreadSafe(gcsHeartbeat.constData(), gcsHeartbeat.size());

    QVERIFY(heartbeatSpy.wait(TavTestWaits::arrivalMs));
    // The arguments are, in order, the link, the system and component ids given to setIds(), the
    // autopilot and the vehicle type.
    const QList<QVariant> info = heartbeatSpy.first();
    QCOMPARE(info.at(0).value<LinkInterface*>(), link.get());
    QCOMPARE(info.at(1).toInt(), 3);
    QCOMPARE(info.at(2).toInt(), 1);
    QCOMPARE(info.at(3).toInt(), int(MAV_AUTOPILOT_ARDUPILOTMEGA));
    QCOMPARE(info.at(4).toInt(), int(MAV_TYPE_FIXED_WING));
    // Heartbeat information comes first, then the message itself.
    QVERIFY(!messageSpy.isEmpty());
    QCOMPARE(messageSpy.first().at(1).value<mavlink_message_t>().msgid, MAVLINK_MSG_ID_HEARTBEAT);

    // Now the other direction. The station's periodic heartbeat was switched off in
    // initTestCase(), so what the vehicle finds here is the one written by hand above.
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle.receivedMessages(MAVLINK_MSG_ID_HEARTBEAT).isEmpty(), TavTestWaits::arrivalMs);
    QCOMPARE(vehicle.receivedMessages(MAVLINK_MSG_ID_HEARTBEAT).first().sysid, uint8_t(255));
}

void UDPLinkTest::bindFailureIsReportedAndFreesTheChannel()
{
    QUdpSocket blocker;
    // Taken without sharing, so the link's attempt to bind the same port has to fail.
    QVERIFY(blocker.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    QObject* dialog =
        tavApp()->qmlAppEngine()->rootObjects().first()->findChild<QObject*>(QStringLiteral("messageDialog"));
    // Overwrites whatever the dialog showed before, so the error text awaited below can only be a
    // new one.
    tavApp()->showAppMessage(QStringLiteral("marker"));

    // The pointer is used again after the link is gone, so the configuration has to outlive its
    // link.
    auto* config = new UDPConfiguration(QStringLiteral("taken port"));
    config->setLocalPort(blocker.localPort());
    // Binding fails later, on the link's own thread.
    QVERIFY(linkManager()->createConnectedLink(linkManager()->addConfiguration(config)));

    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->links().isEmpty(), TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("text").toString().startsWith(QLatin1String("Error binding UDP port: ")),
                             TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(config->link() == nullptr, TavTestWaits::arrivalMs);
    const SharedLinkInterfacePtr next = openUdpLink(QStringLiteral("next"));
    QVERIFY(next);
    // The next link can get channel 1 only if the failed one no longer holds it.
    QCOMPARE(next->mavlinkChannel(), uint8_t(1));
}

void UDPLinkTest::burstIsDeliveredInChunks()
{
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("burst"), {_peer.localPort()});
    QVERIFY(link);
    const quint16 linkPort = learnLinkPort(link.get(), _peer);
    QVERIFY(linkPort != 0);
    _recordChunks(link.get());

    // Hold the link's thread while the whole burst arrives.
    QSemaphore held;
    QSemaphore gate;
    // The queued call runs on the link's thread and parks it there: held tells this thread that
    // the link has stopped reading, and gate keeps it stopped until the burst is complete.
    // Otherwise the link would read datagrams as they came in, and the chunk sizes would depend on
    // timing.
    QMetaObject::invokeMethod(
        link.get(),
        [&held, &gate] {
            held.release();
            gate.acquire();
        },
        Qt::QueuedConnection);
    held.acquire();
    const QByteArray datagram(1000, 'x');
    for (int i = 0; i < 30; ++i) {
        QCOMPARE(_peer.writeDatagram(datagram, QHostAddress::LocalHost, linkPort), qint64(1000));
    }
    gate.release();

    // Whole datagrams are joined until a chunk is large enough: 10000 bytes do not yet end it,
    // 11000 do. The 30 datagrams of 1000 bytes thus arrive as 11 + 11 + 8.
    QTRY_COMPARE_WITH_TIMEOUT(_chunks, QList<int>({11000, 11000, 8000}), TavTestWaits::arrivalMs);
}

void UDPLinkTest::configuredTargetThatRepliesGetsEachPacketOnce()
{
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("target"), {_peer.localPort()});
    QVERIFY(link);
    const quint16 linkPort = learnLinkPort(link.get(), _peer);
    _recordChunks(link.get());
    _peer.writeDatagram(QByteArray("reply"), QHostAddress::LocalHost, linkPort);
    // Once the reply has been delivered, the link knows _peer both as configured target and as a
    // sender to answer.
    QTRY_COMPARE_WITH_TIMEOUT(_chunks.count(), 1, TavTestWaits::arrivalMs);

    link->writeBytesThreadSafe("payload", 7);
    // Serves as an end mark: if the link sent to _peer once for each role, the second datagram
    // read below would be "payload" again.
    link->writeBytesThreadSafe("end", 3);

    QCOMPARE(nextDatagram(_peer), QByteArray("payload"));
    QCOMPARE(nextDatagram(_peer), QByteArray("end"));
}

void UDPLinkTest::peersBeyondTheLimitPushOutTheOldest()
{
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("crowded"), {_peer.localPort()});
    QVERIFY(link);
    const quint16 linkPort = learnLinkPort(link.get(), _peer);
    _recordChunks(link.get());

    // Eight more than the link remembers, so the first eight, peers 0 to 7, have to be forgotten.
    const int peerCount = UDPLink::maxReplyTargets + 8;
    std::vector<std::unique_ptr<QUdpSocket>> peers;
    for (int i = 0; i < peerCount; ++i) {
        peers.push_back(std::make_unique<QUdpSocket>());
        QVERIFY(peers.back()->bind(QHostAddress(QHostAddress::LocalHost), 0));
        peers.back()->writeDatagram(QByteArray("hi"), QHostAddress::LocalHost, linkPort);
    }
    // Adds up bytes, two per "hi", because the link may join several datagrams into one chunk. The
    // total shows that it has heard each of the peers before it sends.
    QTRY_COMPARE_WITH_TIMEOUT(std::accumulate(_chunks.cbegin(), _chunks.cend(), 0), 2 * peerCount,
                              TavTestWaits::arrivalMs);

    link->writeBytesThreadSafe("hello", 5);

    // The configured target is still served; the limit pushes out only peers that were learned
    // from their datagrams.
    QCOMPARE(nextDatagram(_peer), QByteArray("hello"));
    // Sent oldest first: once the newest has it, any older one would too.
    QCOMPARE(nextDatagram(*peers.back()), QByteArray("hello"));
    // The last peer is left out because its datagram has just been read. Peer 7 must have nothing
    // waiting, peer 8 must have its "hello".
    for (int i = 0; i < peerCount - 1; ++i) {
        QCOMPARE(peers[i]->hasPendingDatagrams(), i >= 8);
    }
}

void UDPLinkTest::floodBeyondTheBacklogIsDropped()
{
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("flooded"), {_peer.localPort()});
    QVERIFY(link);
    const quint16 linkPort = learnLinkPort(link.get(), _peer);
    _recordChunks(link.get());

    // The GUI thread sends and so never takes what the link hands it.
    backlogFullLogged = false;
    previousHandler = qInstallMessageHandler(watchForBacklogWarning);
    const QByteArray datagram(8000, 'f');
    qint64 sent = 0;
    // Bounded by time, not by count: on a loaded machine the link thread may read so
    // rarely that the kernel drops most datagrams before the backlog can fill.
    QDeadlineTimer deadline(60 * 1000);
    while (!backlogFullLogged && !deadline.hasExpired()) {
        if (_peer.writeDatagram(datagram, QHostAddress::LocalHost, linkPort) > 0) {
            sent += datagram.size();
        } else {
            // A failed send gives the link's thread a chance to run and empty the socket.
            QThread::yieldCurrentThread();
        }
    }
    // Restored before the check, since a failing QVERIFY returns at once and would leave the
    // handler installed.
    qInstallMessageHandler(previousHandler);
    QVERIFY(backlogFullLogged);

    // What was queued is handled; then the link takes data again.
    QCoreApplication::processEvents();
    const int delivered = std::accumulate(_chunks.cbegin(), _chunks.cend(), 0);
    // Fewer bytes delivered than sent proves that some were dropped.
    QVERIFY(delivered < sent);
    // The total may exceed maxQueuedBytes somewhat, as the link can accept more datagrams while
    // processEvents() empties the queue.
    QVERIFY2(delivered <= UDPLink::maxQueuedBytes + 2 * 1024 * 1024, qPrintable(QString::number(delivered)));
    _peer.writeDatagram(QByteArray("after"), QHostAddress::LocalHost, linkPort);
    // Flood datagrams are 8000 bytes each, so however many still trickle in, they leave no
    // remainder; only the 5 bytes of "after" do. For example, 16000 + 5 gives 16005 % 8000 = 5.
    QTRY_COMPARE_WITH_TIMEOUT(std::accumulate(_chunks.cbegin(), _chunks.cend(), 0) % datagram.size(), 5,
                              TavTestWaits::arrivalMs);
}

void UDPLinkTest::openAndCloseWhileDatagramsFlow()
{
    // Every link of the loop binds the first one's port, which another
    // thread keeps sending to.
    quint16 linkPort = 0;
    {
        const SharedLinkInterfacePtr first = openUdpLink(QStringLiteral("first"), {_peer.localPort()});
        QVERIFY(first);
        linkPort = learnLinkPort(first.get(), _peer);
        QVERIFY(linkPort != 0);
        first->disconnect();
    }
    std::atomic<bool> flowing{true};
    // The socket is created inside the thread that uses it, as Qt requires. The flag is captured
    // by reference, so the thread has to be waited for before this function ends.
    std::unique_ptr<QThread> sender(QThread::create([&flowing, linkPort] {
        QUdpSocket socket;
        const QByteArray datagram(200, 'd');
        while (flowing) {
            socket.writeDatagram(datagram, QHostAddress::LocalHost, linkPort);
        }
    }));
    sender->start();

    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        const SharedLinkInterfacePtr link =
            openUdpLink(QStringLiteral("round %1").arg(round), {_peer.localPort()}, linkPort);
        QVERIFY(link);
        // Sizes already recorded in an earlier round must not satisfy the wait below.
        _chunks.clear();
        _recordChunks(link.get());
        QTRY_VERIFY_WITH_TIMEOUT(!_chunks.isEmpty(), TavTestWaits::arrivalMs);
        link->writeBytesThreadSafe("out", 3);
        QSignalSpy disconnectedSpy(link.get(), &LinkInterface::disconnected);
        link->disconnect();
        // Read without running the event loop in between: the signal has to be emitted before
        // disconnect() returns.
        QCOMPARE(disconnectedSpy.count(), 1);
        QVERIFY(!link->isConnected());
        // A second close finds nothing left to close.
        link->disconnect();
        QCOMPARE(disconnectedSpy.count(), 1);
    }
    flowing = false;
    sender->wait();
    // The link manager may drop a closed link from its list only later, so this waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->links().isEmpty(), TavTestWaits::arrivalMs);
}

// Another socket that asks to share the port (as every link of another
// station does) would take all that is sent to it, the link hearing nothing
// more; the system may even hand such a socket the link's port unasked.
void UDPLinkTest::portOfTheSystemsChoosingIsNotShared()
{
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("own port"), {_peer.localPort()});
    QVERIFY(link);
    const quint16 linkPort = learnLinkPort(link.get(), _peer);
    QVERIFY(linkPort != 0);
    _recordChunks(link.get());

    // Asks for sharing in both ways Qt offers. The bind must fail all the same, because the link
    // holds its port exclusively.
    QUdpSocket intruder;
    QVERIFY(!intruder.bind(QHostAddress::AnyIPv4, linkPort,
                           QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    _peer.writeDatagram(QByteArray("still ours"), QHostAddress::LocalHost, linkPort);
    // "still ours" is 10 bytes long; a single chunk of that size shows that the link still
    // receives on its port.
    QTRY_COMPARE_WITH_TIMEOUT(_chunks, QList<int>{10}, TavTestWaits::arrivalMs);
}

TAV_REGISTER_APP_TEST(UDPLinkTest)
#include "UDPLinkTest.moc"
