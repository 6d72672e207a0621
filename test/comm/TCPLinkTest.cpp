#include "CommTestHelpers.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "SimulatedVehicle.h"
#include "TavTestWaits.h"
#include "TCPConfiguration.h"
#include "TCPLink.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace CommTestHelpers;

namespace {

// A listener on 127.0.0.1 whose accept queue is full, so further connection
// attempts are never answered.
class SilentListener
{
public:
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname() then
    // reads back. On failure port() stays 0, which the tests check before they use it.
    SilentListener()
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(_fd, 0) != 0 ||
            ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        _port = ntohs(address.sin_port);
        // On Linux a backlog of 0 still admits one connection. This one takes that place and, as
        // nothing accepts it, keeps it; hence a member that lives as long as the listener.
        _filler.connectToHost(QHostAddress::LocalHost, _port);
        if (!_filler.waitForConnected(TavTestWaits::arrivalMs)) {
            _port = 0;
        }
    }
    ~SilentListener() { ::close(_fd); }

    quint16 port() const { return _port; }

private:
    int _fd = -1;
    quint16 _port = 0;
    QTcpSocket _filler;
};

// Lets the system pick a free port, then gives it up as the server is destroyed on return. A
// connection to that number is refused at once, unlike one to SilentListener, which gets no
// answer.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class TCPLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void simulatedVehicleIsHeardAndHearsUs();
    void userConnectionToClosedPortGivesOneError();
    void userConnectionNobodyAnswersGivesOneError();
    void automaticConnectionReportsOncePerFailureStreak();
    void deadlineLeavesTheSocketsOutcomeFirst_data();
    void deadlineLeavesTheSocketsOutcomeFirst();
    void peerClosingDisconnectsOnce();
    void bytesSentOnlyWhileOpen();

private:
    SharedLinkConfigurationPtr _addConfiguration(const QString& name, quint16 port, bool autoConnect = false);
    // Null on failure. The plain pointer doesn't keep the link alive, so a test that uses the link
    // after closing it must take a shared pointer, as bytesSentOnlyWhileOpen() does.
    LinkInterface* _open(const SharedLinkConfigurationPtr& config);

    QObject* _dialog = nullptr;
    std::unique_ptr<QSignalSpy> _userMessages;
};

void TCPLinkTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
    // The ground station's own heartbeat goes out on every link once a second
    // and would land among the bytes these tests count.
    tavApp()->toolbox()->multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _dialog = tavApp()->qmlAppEngine()->rootObjects().first()->findChild<QObject*>(QStringLiteral("messageDialog"));
    QVERIFY(_dialog);
}

void TCPLinkTest::init()
{
    // Emptied before the spy is made, so this change isn't counted.
    tavApp()->showAppMessage(QString());
    // Every message the user is shown changes the dialog's text.
    _userMessages = std::make_unique<QSignalSpy>(_dialog, SIGNAL(textChanged()));
}

void TCPLinkTest::cleanup()
{
    QVERIFY(closeAllLinksAndConfigurations());
}

SharedLinkConfigurationPtr TCPLinkTest::_addConfiguration(const QString& name, quint16 port, bool autoConnect)
{
    auto* config = new TCPConfiguration(name);
    // A numeric address needs no name lookup, and it is the one the test servers listen on.
    config->setHost(QStringLiteral("127.0.0.1"));
    config->setPort(port);
    config->setAutoConnect(autoConnect);
    return linkManager()->addConfiguration(config);
}

LinkInterface* TCPLinkTest::_open(const SharedLinkConfigurationPtr& config)
{
    return linkManager()->createConnectedLink(config) ? config->link() : nullptr;
}

void TCPLinkTest::simulatedVehicleIsHeardAndHearsUs()
{
    SimulatedVehicle vehicle;
    vehicle.setIds(4, 1);
    QVERIFY2(vehicle.startTcpServer(), qPrintable(vehicle.errorString()));
    vehicle.setHeartbeatInterval(100);
    QSignalSpy heartbeatSpy(mavlinkProtocol(), &MAVLinkProtocol::vehicleHeartbeatInfo);

    LinkInterface* link = _open(_addConfiguration(QStringLiteral("vehicle"), vehicle.port()));
    QVERIFY(link);
    QVERIFY(link->isConnected());

    // No look at the count first: the vehicle repeats its heartbeat, so a later one ends the wait
    // even if the first has already come.
    QVERIFY(heartbeatSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(heartbeatSpy.first().at(0).value<LinkInterface*>(), link);
    QCOMPARE(heartbeatSpy.first().at(1).toInt(), 4);
    const QByteArray gcsHeartbeat = heartbeat(255, MAVLinkProtocol::gcsComponentId, 0, false, 0,
                                              MAV_AUTOPILOT_INVALID, MAV_TYPE_GCS);
    link->writeBytesThreadSafe(gcsHeartbeat.constData(), gcsHeartbeat.size());
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle.receivedMessages(MAVLINK_MSG_ID_HEARTBEAT).isEmpty(), TavTestWaits::arrivalMs);
    QCOMPARE(_userMessages->count(), 0);
}

void TCPLinkTest::userConnectionToClosedPortGivesOneError()
{
    QVERIFY(!_open(_addConfiguration(QStringLiteral("closed"), closedPort())));

    QVERIFY(linkManager()->links().isEmpty());
    QCOMPARE(_userMessages->count(), 1);
    QCOMPARE(_dialog->property("text").toString(),
             QStringLiteral("Error on link closed. Error on socket: Connection refused."));
    // The failed link gave its channel back.
    const SharedLinkInterfacePtr next = openUdpLink(QStringLiteral("next"));
    QVERIFY(next);
    // Channel 1 is what a first link gets here; had the failed link kept it, this one would be
    // given another.
    QCOMPARE(next->mavlinkChannel(), uint8_t(1));
}

void TCPLinkTest::userConnectionNobodyAnswersGivesOneError()
{
    SilentListener listener;
    QVERIFY(listener.port() != 0);

    // Neither accepted nor refused, so the link's own time limit ends the attempt, and the text
    // shown carries no socket error.
    QVERIFY(!_open(_addConfiguration(QStringLiteral("silent"), listener.port())));

    QVERIFY(linkManager()->links().isEmpty());
    QCOMPARE(_userMessages->count(), 1);
    QCOMPARE(_dialog->property("text").toString(), QStringLiteral("Error on link silent. Connection failed"));
}

void TCPLinkTest::automaticConnectionReportsOncePerFailureStreak()
{
    // Kept for the whole test: first nobody listens on it, then a server does, then nobody again.
    const quint16 port = closedPort();
    const SharedLinkConfigurationPtr config = _addConfiguration(QStringLiteral("automatic"), port, true);
    // Retried as the automatic-connection pass does: each failure is
    // logged, the user hears of the first only.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Counted as open at once; the failure closes it later.
        QVERIFY(linkManager()->createConnectedLink(config));
        QVERIFY(config->link());
        // The failed link must be gone before the next round, so that each round makes a link of
        // its own.
        QTRY_VERIFY_WITH_TIMEOUT(linkManager()->links().isEmpty(), TavTestWaits::arrivalMs);
    }
    // Delivers what is still queued, so that a second message, if there were one, would be in the
    // count.
    QCoreApplication::processEvents();
    QCOMPARE(_userMessages->count(), 1);
    const QString shown = _dialog->property("text").toString();
    QVERIFY2(shown.startsWith(QStringLiteral("Error on link automatic. Error on socket:")), qPrintable(shown));

    // Once it has opened, the next streak is news again.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
    // The spy is made after the call but still in time, since an automatic link reports its
    // connection from the event loop. A failed call gives a null link, and the wait below then
    // fails.
    QSignalSpy connectedSpy(linkManager()->createConnectedLink(config) ? config->link() : nullptr,
                            &LinkInterface::connected);
    QVERIFY(connectedSpy.wait(TavTestWaits::arrivalMs));
    config->link()->disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->links().isEmpty(), TavTestWaits::arrivalMs);
    // Makes the port refuse again, which starts the second streak.
    server.close();
    // The next error can read the same as the last, and the dialog signals only a changed text, so
    // it is emptied first. The spy is cleared after that, because the emptying itself is counted.
    tavApp()->showAppMessage(QString());
    _userMessages->clear();
    QVERIFY(linkManager()->createConnectedLink(config));
    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->links().isEmpty(), TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(_userMessages->count(), 1, TavTestWaits::arrivalMs);
}

void TCPLinkTest::deadlineLeavesTheSocketsOutcomeFirst_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");

    // The name becomes the link's name and so has to match the one in the expected text.
    QTest::newRow("refusal pending") << true << QStringLiteral("refused")
                                     << QStringLiteral("Error on link refused. Error on socket: Connection refused.");
    QTest::newRow("nobody answers") << false << QStringLiteral("silent")
                                    << QStringLiteral("Error on link silent. Connection failed");
}

// On a starved event loop the attempt's deadline can be handled before the
// socket's outcome, due in the same pass: the deadline goes off here before
// the loop ran once after the connect, with a refusal from 127.0.0.1
// already there.
void TCPLinkTest::deadlineLeavesTheSocketsOutcomeFirst()
{
    QFETCH(bool, refused);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    SilentListener listener;
    const quint16 port = refused ? closedPort() : listener.port();
    QVERIFY(port != 0);
    // Automatic, so that the connect call returns before the outcome is known and the deadline can
    // be set off in between.
    const SharedLinkConfigurationPtr config = _addConfiguration(name, port, true);

    QVERIFY(linkManager()->createConnectedLink(config));
    QVERIFY(config->link());
    // Called by name through the meta-object and, being in the same thread, run directly. If no
    // such method is found the call returns false and the test fails.
    QVERIFY(QMetaObject::invokeMethod(config->link(), "_autoConnectDeadlineExpired"));

    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->links().isEmpty(), TavTestWaits::arrivalMs);
    QCOMPARE(_userMessages->count(), 1);
    // Tells which outcome won: the socket's refusal where one was pending, the plain time-out text
    // where none was.
    QCOMPARE(_dialog->property("text").toString(), shown);
}

void TCPLinkTest::peerClosingDisconnectsOnce()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    LinkInterface* link = _open(_addConfiguration(QStringLiteral("peer closes"), server.serverPort(), true));
    QVERIFY(link);
    QSignalSpy connectedSpy(link, &LinkInterface::connected);
    QSignalSpy disconnectedSpy(link, &LinkInterface::disconnected);
    // The system completes the handshake on the server's side without the link's help, so the link
    // may not know yet that it is connected. That is why its own signal is awaited next.
    QVERIFY(server.waitForNewConnection(TavTestWaits::arrivalMs));
    QTcpSocket* peer = server.nextPendingConnection();
    QVERIFY(connectedSpy.count() || connectedSpy.wait(TavTestWaits::arrivalMs));
    QVERIFY(link->isConnected());

    peer->close();

    QVERIFY(disconnectedSpy.wait(TavTestWaits::arrivalMs));
    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->links().isEmpty(), TavTestWaits::arrivalMs);
    // Counted after the manager has dropped the link, so a second signal during the teardown would
    // show.
    QCOMPARE(disconnectedSpy.count(), 1);
}

void TCPLinkTest::bytesSentOnlyWhileOpen()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    // Shared, because the link is written to once more after its disconnect.
    const SharedLinkInterfacePtr link = linkManager()->sharedLinkInterfacePointerForLink(
        _open(_addConfiguration(QStringLiteral("sender"), server.serverPort())));
    QVERIFY(link);
    QVERIFY(server.waitForNewConnection(TavTestWaits::arrivalMs));
    QTcpSocket* peer = server.nextPendingConnection();
    QSignalSpy sentSpy(link.get(), &LinkInterface::bytesSent);

    link->writeBytesThreadSafe("abc", 3);
    QCOMPARE(sentSpy.count(), 1);
    QCOMPARE(sentSpy.first().at(1).toByteArray(), QByteArray("abc"));
    // bytesSent says that the link passed the bytes on; they reach the peer's socket later, so
    // this polls.
    QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), qint64(3), TavTestWaits::arrivalMs);
    QCOMPARE(peer->readAll(), QByteArray("abc"));

    link->disconnect();
    link->writeBytesThreadSafe("def", 3);
    // Still the one from "abc": the write to the closed link is not reported as sent.
    QCOMPARE(sentSpy.count(), 1);
}

TAV_REGISTER_APP_TEST(TCPLinkTest)
#include "TCPLinkTest.moc"
