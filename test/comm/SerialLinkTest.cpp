/*
 * Runs serial links over pseudo-terminals: a SimulatedVehicle holds one end, and the link manager
 * opens a link on the other from a SerialConfiguration. The tests then watch three outlets:
 * signals of the link and of the MAVLink protocol, what the simulated vehicle received, and the
 * text of the main window's message dialog. Set-up for the whole run boots the application,
 * suspends automatic connections and shortens the link's waits, and the last clean-up gives the
 * waits and connections back. Around each test the dialog is emptied, a new spy counts its
 * changes, and links, configurations and the made-up port list are cleared, so tests don't depend
 * on one another.
 */
#include "CommTestHelpers.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "SerialConfiguration.h"
#include "SerialLink.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavSerialPortInfo.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"

#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace CommTestHelpers;

namespace {

// A pseudo-terminal as the system would list it; Qt lists none itself.
TavSerialPortInfo listedPort(const QString& location, const QString& description)
{
    // The port name is the last part of the path, so /dev/pts/5 is listed as port "5", while
    // systemLocation keeps the whole path. Fields not set here keep their defaults.
    TavSerialPortInfo::Fields fields;
    fields.portName = QFileInfo(location).fileName();
    fields.systemLocation = location;
    fields.description = description;
    return TavSerialPortInfo(fields);
}

// The simulated vehicle's end of a pseudo-terminal. It announces itself as a
// ground station, so no vehicle object takes hold of the link under test.
std::unique_ptr<SimulatedVehicle> startPtyPeer(uint8_t systemId)
{
    // Ids and type are in place before the terminal starts, so the peer never runs on it under
    // other ones. The caller owns the peer, and destroying it takes the far end of the terminal
    // away.
    auto peer = std::make_unique<SimulatedVehicle>();
    peer->setIds(systemId, 1);
    peer->setVehicleType(MAV_TYPE_GCS);
    // QVERIFY returns without a value, so it can't be used in a function that returns one. A
    // failure is logged and handed back as null, which the callers check with QVERIFY.
    if (!peer->startPty()) {
        qWarning() << "pseudo-terminal:" << peer->errorString();
        return nullptr;
    }
    return peer;
}

// What the made-up port list shows once the board runs its firmware. It must not read as a
// bootloader to the link: "PX4 FMU V1.6" in the table below does, this one does not.
const QString firmwareDescription = QStringLiteral("PX4 FMU v5.x");

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each test
// and each row of a data table. A slot ending in _data fills the table for the slot of the same
// name.
class SerialLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void simulatedVehicleIsHeardAndHearsUs();
    void opticalFlowFlagReachesTheLink();
    void writingToAClosedLinkIsReported();
    void bootloaderDelaysTheConnect_data();
    void bootloaderDelaysTheConnect();
    void openIsRetriedUntilThePortIsFree();
    void openFailures_data();
    void openFailures();
    void unplugMidStreamClosesTheLinkOnly();
    void deviceErrors_data();
    void deviceErrors();

private:
    // Null when the link could not be connected. The configuration stays with the link manager
    // even then, until cleanup() removes it. The name matters to tests that compare messages, as
    // it appears in the error texts.
    SharedLinkInterfacePtr _open(const QString& name, const QString& portName, bool autoConnect = false);
    // Reads the dialog itself, so a test checks the text that reached the user interface and not
    // just a signal.
    QString _shownText() const { return _dialog->property("text").toString(); }

    // Belongs to the QML object tree; found once in initTestCase() and not deleted here.
    QObject* _dialog = nullptr;
    // Replaced before each test, so counts start at zero.
    std::unique_ptr<QSignalSpy> _userMessages;
};

void SerialLinkTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
    // The search goes down the whole tree below the first root object and matches objectName. It
    // gives null if the dialog was renamed, which the next check turns into a failed set-up.
    _dialog = tavApp()->qmlAppEngine()->rootObjects().first()->findChild<QObject*>(QStringLiteral("messageDialog"));
    QVERIFY(_dialog);
    switchOffAutomaticLinks();
    // The automatic pass would list the ports the tests make up.
    linkManager()->setConnectionsSuspended(this, QStringLiteral("serial link tests"));
    // Values not set here keep their defaults. With 10 ms between checks, the row that never
    // leaves the bootloader gets through its 12 checks in little more than a tenth of a second.
    SerialLink::Timing shortTiming;
    shortTiming.bootloaderPollMs = 10;
    shortTiming.openRetryPauseMs = 10;
    SerialLink::setTiming(shortTiming);
}

void SerialLinkTest::init()
{
    // Emptied before the spy exists, so this change isn't counted. It also lets a message equal to
    // the last one of the previous test count, since a QML property signals only when its value
    // changes.
    tavApp()->showAppMessage(QString());
    // Every message the user is shown changes the dialog's text.
    _userMessages = std::make_unique<QSignalSpy>(_dialog, SIGNAL(textChanged()));
}

void SerialLinkTest::cleanup()
{
    // The lister is set for the whole class and outlives the test that set it. Taking it back here
    // works for failed tests too, as cleanup() runs after those as well.
    TavSerialPortInfo::setPortLister({});
    QVERIFY(closeAllLinksAndConfigurations());
}

void SerialLinkTest::cleanupTestCase()
{
    // The timing is shared by the class, not held by one link, so the defaults must be put back
    // for whatever runs next in this process.
    SerialLink::setTiming({});
    // Takes the same object that suspended the connections in initTestCase().
    linkManager()->setConnectionsAllowed(this);
}

SharedLinkInterfacePtr SerialLinkTest::_open(const QString& name, const QString& portName, bool autoConnect)
{
    // Built as a plain pointer and handed to addConfiguration(). From then on sharedConfig keeps
    // it alive, so config can still be used to fetch the link at the end.
    auto* config = new SerialConfiguration(name);
    config->setPortName(portName);
    config->setBaud(115200);
    config->setAutoConnect(autoConnect);
    const SharedLinkConfigurationPtr sharedConfig = linkManager()->addConfiguration(config);
    // The link can be read from the configuration only after this succeeds; on failure the
    // configuration has no link, as openFailures() checks.
    if (!linkManager()->createConnectedLink(sharedConfig)) {
        return nullptr;
    }
    // Turns the plain pointer into a shared one, so a test can still question the link after the
    // manager has dropped it.
    return linkManager()->sharedLinkInterfacePointerForLink(config->link());
}

void SerialLinkTest::simulatedVehicleIsHeardAndHearsUs()
{
    const std::unique_ptr<SimulatedVehicle> peer = startPtyPeer(7);
    QVERIFY(peer);
    peer->setHeartbeatInterval(100);
    // Set up before the link opens, so the first heartbeat can't slip by.
    QSignalSpy heartbeatSpy(mavlinkProtocol(), &MAVLinkProtocol::vehicleHeartbeatInfo);

    const SharedLinkInterfacePtr link = _open(QStringLiteral("vehicle"), peer->ptyPortName());
    QVERIFY(link);
    QVERIFY(link->isConnected());
    QVERIFY(!link->isLogReplay());

    // wait() returns only for a signal that comes after it starts. A heartbeat that arrived while
    // the link was opening is already in the count, so that is looked at first.
    QVERIFY(heartbeatSpy.count() || heartbeatSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(heartbeatSpy.first().at(0).value<LinkInterface*>(), link.get());
    QCOMPARE(heartbeatSpy.first().at(1).toInt(), 7);

    QSignalSpy sentSpy(link.get(), &LinkInterface::bytesSent);
    const QByteArray gcsHeartbeat =
        heartbeat(255, MAVLinkProtocol::gcsComponentId, 0, false, 0, MAV_AUTOPILOT_INVALID, MAV_TYPE_GCS);
    link->writeBytesThreadSafe(gcsHeartbeat.constData(), gcsHeartbeat.size());
    // No event loop runs between the write and this check, so bytesSent must have been emitted
    // before the write call returned.
    QCOMPARE(sentSpy.count(), 1);
    QCOMPARE(sentSpy.first().at(1).toByteArray(), gcsHeartbeat);
    // The bytes still have to cross the terminal and be parsed by the peer, which needs the event
    // loop, so this polls instead of checking once.
    QTRY_VERIFY_WITH_TIMEOUT(!peer->receivedMessages(MAVLINK_MSG_ID_HEARTBEAT).isEmpty(), TavTestWaits::arrivalMs);
    QCOMPARE(peer->receivedMessages(MAVLINK_MSG_ID_HEARTBEAT).first().sysid, uint8_t(255));
    QCOMPARE(_userMessages->count(), 0);
}

void SerialLinkTest::opticalFlowFlagReachesTheLink()
{
    const std::unique_ptr<SimulatedVehicle> peer = startPtyPeer(8);
    QVERIFY(peer);
    auto* config = new SerialConfiguration(QStringLiteral("flow"));
    config->setPortName(peer->ptyPortName());

    // Called directly and not through _open(), because the second argument is what is tested: true
    // here must come out as isPX4Flow() on the link. The manager keeps the configuration, so
    // config stays valid after this statement.
    QVERIFY(linkManager()->createConnectedLink(linkManager()->addConfiguration(config), true));

    QVERIFY(config->link());
    QVERIFY(config->link()->isPX4Flow());
}

void SerialLinkTest::writingToAClosedLinkIsReported()
{
    const std::unique_ptr<SimulatedVehicle> peer = startPtyPeer(9);
    QVERIFY(peer);
    const SharedLinkInterfacePtr link = _open(QStringLiteral("closed"), peer->ptyPortName());
    QVERIFY(link);
    // The shared pointer held in link keeps the object usable after the disconnect, for the writes
    // and checks that follow.
    QSignalSpy disconnectedSpy(link.get(), &LinkInterface::disconnected);
    link->disconnect();
    // Checked at once, so the signal has to come from within disconnect().
    QCOMPARE(disconnectedSpy.count(), 1);
    QVERIFY(!link->isConnected());
    QSignalSpy sentSpy(link.get(), &LinkInterface::bytesSent);
    QSignalSpy errorSpy(link.get(), &LinkInterface::communicationError);

    // Must be announced before the write. It keeps the expected warning out of the log and also
    // fails the test if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "Serial port not writeable");
    link->writeBytesThreadSafe("abc", 3);

    // A write to a closed link counts as not sent: no bytesSent, but one error with a title and a
    // text that names the link twice.
    QCOMPARE(sentSpy.count(), 0);
    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(errorSpy.first().at(0).toString(), QStringLiteral("Link Error"));
    QCOMPARE(errorSpy.first().at(1).toString(),
             QStringLiteral("Error on link closed. Could not send data - link closed is disconnected!"));
    // Closing again changes nothing.
    link->disconnect();
    QCOMPARE(disconnectedSpy.count(), 1);
}

void SerialLinkTest::bootloaderDelaysTheConnect_data()
{
    QTest::addColumn<QString>("bootloaderDescription");
    // How many times the port is listed with the bootloader description before the firmware's
    // takes its place.
    QTest::addColumn<int>("bootloaderListings");
    QTest::addColumn<bool>("connects");

    // With 0 listings the bootloader description is never used; the first look already finds the
    // firmware.
    QTest::newRow("firmware from the start") << "PX4 BL FMU v5.x" << 0 << true;
    QTest::newRow("PX4 BL for a while") << "PX4 BL FMU v5.x" << 3 << true;
    QTest::newRow("letter case does not matter") << "px4 bl fmu v2.x" << 2 << true;
    QTest::newRow("named bootloader") << "Generic Bootloader" << 5 << true;
    // Taken for a bootloader although its description has no "BL" in it: the test expects a second
    // listing, so the link must have waited.
    QTest::newRow("FMU v1.6") << "PX4 FMU V1.6" << 1 << true;
    // The largest number that still connects. Listings 1 to 12 show the bootloader, and the 13th,
    // made by the 12th check, shows the firmware.
    QTest::newRow("last check finds the firmware") << "PX4 BL FMU v5.x" << 12 << true;
    // Far more than the 13 listings the link asks for, so the firmware never shows.
    QTest::newRow("never leaves the bootloader") << "PX4 BL FMU v5.x" << 1000 << false;
}

void SerialLinkTest::bootloaderDelaysTheConnect()
{
    QFETCH(QString, bootloaderDescription);
    QFETCH(int, bootloaderListings);
    QFETCH(bool, connects);
    const std::unique_ptr<SimulatedVehicle> peer = startPtyPeer(10);
    QVERIFY(peer);
    const QString location = peer->ptyPortName();
    // The lister captures by value and may be copied. A shared counter lets copies count together,
    // lets the test read the total, and stays valid until cleanup() drops the lister.
    const auto listings = std::make_shared<int>(0);
    TavSerialPortInfo::setPortLister([=] {
        // Compares the count before this call. With 3 bootloader listings, calls 1 to 3 see 0, 1
        // and 2 and list the bootloader; call 4 sees 3 and lists the firmware.
        const bool inBootloader = (*listings)++ < bootloaderListings;
        const QString description = inBootloader ? bootloaderDescription : firmwareDescription;
        return QList<TavSerialPortInfo>{listedPort(location, description)};
    });

    const SharedLinkInterfacePtr link = _open(QStringLiteral("board"), location);

    // A refused connection shows as a null link, so this one line covers both outcomes.
    QCOMPARE(link != nullptr, connects);
    if (connects) {
        QVERIFY(link->isConnected());
        // Once before the wait, then once per check until the firmware shows.
        QCOMPARE(*listings, bootloaderListings + 1);
        QCOMPARE(_userMessages->count(), 0);
    } else {
        // One listing before the wait and 12 checks during it, after which the link gives up.
        QCOMPARE(*listings, 13);
        QCOMPARE(_shownText(), QStringLiteral("Error on link board. Error connecting: Could not create port. "
                                              "The board did not leave its bootloader."));
    }
}

void SerialLinkTest::openIsRetriedUntilThePortIsFree()
{
    const std::unique_ptr<SimulatedVehicle> peer = startPtyPeer(11);
    QVERIFY(peer);
    // A second QSerialPort on the same device holds its lock, so the link's first try to open it
    // fails.
    QSerialPort otherProgram(peer->ptyPortName());
    QVERIFY(otherProgram.open(QIODevice::ReadWrite));
    // Runs at the first pause after a failed try.
    QTimer::singleShot(0, &otherProgram, [&otherProgram] { otherProgram.close(); });

    // The timer can fire only if the pause between tries runs the event loop. A pause that merely
    // slept would keep the port held and every try failing.
    const SharedLinkInterfacePtr link = _open(QStringLiteral("busy at first"), peer->ptyPortName());

    QVERIFY(link);
    QVERIFY(link->isConnected());
    QVERIFY(!otherProgram.isOpen());
    // Failed tries that end in an open port are not shown to the user.
    QCOMPARE(_userMessages->count(), 0);
}

void SerialLinkTest::openFailures_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("autoConnect");
    // The end of the message shown, as worded by Qt or by the system for the failed call.
    QTest::addColumn<QString>("detail");

    // An automatic link is reported once per streak of failures as well.
    QTest::newRow("held by another program") << "held" << false << "Permission error while locking the device";
    QTest::newRow("held by another program, automatic")
        << "held" << true << "Permission error while locking the device";
    QTest::newRow("missing device") << "missing" << false << "No such file or directory";
    QTest::newRow("missing device, automatic") << "missing" << true << "No such file or directory";
    QTest::newRow("not a terminal") << "plain file" << false << "Inappropriate ioctl for device";
}

void SerialLinkTest::openFailures()
{
    QFETCH(QString, port);
    QFETCH(bool, autoConnect);
    QFETCH(QString, detail);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::unique_ptr<SimulatedVehicle> peer = startPtyPeer(12);
    QVERIFY(peer);
    // Declared for all rows but opened only in the "held" ones. It lives to the end of the test,
    // so the port stays locked through all tries.
    QSerialPort otherProgram(peer->ptyPortName());
    // Nothing creates this file, so the path serves as it is for the "missing" rows.
    QString location = dir.filePath(QStringLiteral("ttyMissing"));
    if (port == QLatin1String("held")) {
        QVERIFY(otherProgram.open(QIODevice::ReadWrite));
        location = peer->ptyPortName();
    } else if (port == QLatin1String("plain file")) {
        location = dir.filePath(QStringLiteral("plain"));
        // Opening for writing creates the file, and leaving this block closes it. What remains is
        // an empty file that can be opened but is no terminal.
        QFile plain(location);
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }

    // Each row a link of its own, so that no failure streak carries over.
    const QString name = QStringLiteral("failing %1").arg(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(!_open(name, location, autoConnect));

    const QList<SharedLinkConfigurationPtr> configs = linkManager()->linkConfigs();
    // The failed configuration is kept, without a link, so that it can be tried again.
    QCOMPARE(configs.count(), 1);
    QVERIFY(!configs.first()->link());
    QVERIFY(linkManager()->links().isEmpty());
    // One message for the whole attempt, however many tries it took.
    QCOMPARE(_userMessages->count(), 1);
    // The row "missing device" gives "Error on link failing missing device. Error connecting:
    // Could not create port. No such file or directory".
    QCOMPARE(_shownText(),
             QStringLiteral("Error on link %1. Error connecting: Could not create port. %2").arg(name, detail));
}

void SerialLinkTest::unplugMidStreamClosesTheLinkOnly()
{
    // Not const, unlike the other peer, because it is destroyed halfway through the test.
    std::unique_ptr<SimulatedVehicle> unplugged = startPtyPeer(13);
    const std::unique_ptr<SimulatedVehicle> staying = startPtyPeer(14);
    QVERIFY(unplugged && staying);
    // Both peers send the same message, so the system ids 13 and 14 are what tells the two streams
    // apart.
    unplugged->setTelemetryRate(MAVLINK_MSG_ID_ATTITUDE, 50);
    staying->setTelemetryRate(MAVLINK_MSG_ID_ATTITUDE, 50);
    const SharedLinkInterfacePtr link = _open(QStringLiteral("unplugged"), unplugged->ptyPortName());
    const SharedLinkInterfacePtr other = _open(QStringLiteral("staying"), staying->ptyPortName());
    QVERIFY(link && other);
    QSignalSpy messages(mavlinkProtocol(), &MAVLinkProtocol::messageReceived);
    // Goes through the spy afresh at each call, since the polling checks call it until enough has
    // arrived. It holds the spy by reference, so clearing the spy restarts the count.
    const auto attitudesFrom = [&messages](uint8_t systemId) {
        int count = 0;
        for (const QList<QVariant>& arguments : qAsConst(messages)) {
            const auto message = arguments.at(1).value<mavlink_message_t>();
            count += message.sysid == systemId && message.msgid == MAVLINK_MSG_ID_ATTITUDE;
        }
        return count;
    };
    // Makes sure data is flowing before the terminal goes, so the loss is met in the middle of a
    // stream.
    QTRY_VERIFY_WITH_TIMEOUT(attitudesFrom(13) >= 3, TavTestWaits::arrivalMs);
    QSignalSpy disconnectedSpy(link.get(), &LinkInterface::disconnected);
    QSignalSpy errorSpy(link.get(), &LinkInterface::communicationError);

    // Its end of the terminal goes away, as a device pulled from its socket.
    unplugged.reset();

    QVERIFY(disconnectedSpy.count() || disconnectedSpy.wait(TavTestWaits::arrivalMs));
    QVERIFY(!link->isConnected());
    // The manager may let go of the link later than the disconnected signal, so this is polled.
    QTRY_VERIFY_WITH_TIMEOUT(!linkManager()->links().contains(link), TavTestWaits::arrivalMs);
    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(errorSpy.first().at(0).toString(), QStringLiteral("Link Error"));
    // Only the start is compared; what follows is the system's own wording.
    QVERIFY(errorSpy.first().at(1).toString().startsWith(
        QStringLiteral("Error on link unplugged. The device is no longer available: ")));
    QCOMPARE(disconnectedSpy.count(), 1);

    // Drops what arrived before the unplug, so the next three messages from 14 prove that the
    // other link still receives.
    messages.clear();
    QTRY_VERIFY_WITH_TIMEOUT(attitudesFrom(14) >= 3, TavTestWaits::arrivalMs);
    QVERIFY(other->isConnected());
    QCOMPARE(errorSpy.count(), 1);
}

void SerialLinkTest::deviceErrors_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("vehicleOnLink");
    // Whether the link is open after the error was reported twice.
    QTest::addColumn<bool>("staysOpen");
    QTest::addColumn<bool>("reported");

    QTest::newRow("unplugged") << int(QSerialPort::ResourceError) << false << false << true;
    // With a vehicle on the link a lost device is reported but the link stays open, until the
    // vehicle lets go of it.
    QTest::newRow("unplugged while a vehicle uses it") << int(QSerialPort::ResourceError) << true << true << true;
    // A read error closes the link even under a vehicle, unlike the row above.
    QTest::newRow("unreadable while a vehicle uses it") << int(QSerialPort::ReadError) << true << false << true;
    // Time-outs and write errors neither close the link nor reach the user.
    QTest::newRow("time-out") << int(QSerialPort::TimeoutError) << false << true << false;
    QTest::newRow("write error") << int(QSerialPort::WriteError) << true << true << false;
}

void SerialLinkTest::deviceErrors()
{
    QFETCH(int, error);
    QFETCH(bool, vehicleOnLink);
    QFETCH(bool, staysOpen);
    QFETCH(bool, reported);
    const std::unique_ptr<SimulatedVehicle> peer = startPtyPeer(15);
    QVERIFY(peer);
    const SharedLinkInterfacePtr link = _open(QStringLiteral("device"), peer->ptyPortName());
    QVERIFY(link);
    if (vehicleOnLink) {
        // Stands in for a vehicle using the link; it must be given back at the end of the test.
        link->addVehicleReference();
    }
    QSignalSpy errorSpy(link.get(), &LinkInterface::communicationError);

    // As the port reports it; twice, as ports do.
    auto* serialLink = qobject_cast<SerialLink*>(link.get());
    serialLink->linkError(static_cast<QSerialPort::SerialPortError>(error));
    serialLink->linkError(static_cast<QSerialPort::SerialPortError>(error));

    QCOMPARE(link->isConnected(), staysOpen);
    // Two reports of the same error may give one message at most.
    QCOMPARE(errorSpy.count(), reported ? 1 : 0);
    if (vehicleOnLink) {
        // The last vehicle to leave closes it.
        link->removeVehicleReference();
        // Decides the rows in which the link stayed open; after a read error it was closed
        // already.
        QVERIFY(!link->isConnected());
    }
}

// The include below brings in the moc output, needed because a class with Q_OBJECT is declared in
// a source file and not in a header.
TAV_REGISTER_APP_TEST(SerialLinkTest)
#include "SerialLinkTest.moc"
