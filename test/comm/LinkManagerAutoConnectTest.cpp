#include "AutoConnectSettings.h"
#include "CommTestHelpers.h"
#include "GPSManager.h"
#include "GPSProvider.h"
#include "LinkManager.h"
#include "MdnsResponder.h"
#include "SerialConfiguration.h"
#include "SerialLink.h"
#include "SettingsManager.h"
#include "TCPConfiguration.h"
#include "TavApplication.h"
#include "TavPositionManager.h"
#include "TavSerialPortInfo.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "UDPConfiguration.h"
#include "UdpIODevice.h"

#include <QFile>
#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QPointer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

using namespace CommTestHelpers;

namespace {

// The pass runs this often in the tests; a board's wait is still counted
// in passes.
constexpr int fastPassMs = 10;
// A port connects in the pass that sees it for the seventh time, not after seven passes have gone
// by.
constexpr int boardConnectPass = 7;
constexpr int waitMs = TavTestWaits::arrivalMs;

// Names of Fact properties of the settings, looked up by _setBoardSettings(); an entry has to
// match its property exactly.
const QString boardSettings[] = {
    QStringLiteral("autoConnectPixhawk"), QStringLiteral("autoConnectSiKRadio"), QStringLiteral("autoConnectPX4Flow"),
    QStringLiteral("autoConnectLibrePilot"), QStringLiteral("autoConnectRTKGPS"),
};

// The master side of a pseudo-terminal; its slave stands in for a USB
// serial device.
class PseudoTerminal
{
public:
    // O_NOCTTY keeps the terminal from becoming the test process's controlling one. The slave can
    // be opened only after grantpt and unlockpt, so its path stays empty if any step fails, and
    // that is how a test can tell.
    PseudoTerminal()
        : _master(posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (_master >= 0 && grantpt(_master) == 0 && unlockpt(_master) == 0) {
            _slavePath = QString::fromLocal8Bit(ptsname(_master));
        }
    }
    ~PseudoTerminal()
    {
        // A failed posix_openpt leaves -1, which must not be closed. The master stays open for the
        // object's whole life, since closing it hangs up the slave.
        if (_master >= 0) {
            close(_master);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    QString slavePath() const { return _slavePath; }
    bool write(const QByteArray& bytes) const
    {
        // A short write counts as a failure, as does the -1 of an error. The leading colons reach
        // the system call, which this method's own name would otherwise hide.
        return ::write(_master, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

private:
    const int _master;
    QString _slavePath;
};

// The port name ends up in the link's name, as in "SiK Radio on COM7 (AutoConnect)", while the
// location is the path that gets opened. A pseudo-terminal can therefore sit behind the default
// name.
TavSerialPortInfo boardPort(const QString& location, quint16 vendorId, quint16 productId,
                            const QString& description = QString(), const QString& portName = QStringLiteral("COM7"))
{
    TavSerialPortInfo::Fields fields;
    fields.portName = portName;
    fields.systemLocation = location;
    fields.description = description;
    fields.vendorIdentifier = vendorId;
    fields.productIdentifier = productId;
    return TavSerialPortInfo(fields);
}

// An NMEA sentence with its checksum.
QByteArray nmea(const QByteArray& body)
{
    // The checksum is the exclusive or of the characters between '$' and '*', both left out.
    quint8 checksum = 0;
    for (const char c : body) {
        checksum ^= static_cast<quint8>(c);
    }
    // Two digits are required, so a checksum of 7 is written as 07. toUpper() applies to the
    // checksum alone, not to the body.
    return '$' + body + '*' + QByteArray::number(checksum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// Two fixes a second apart, at 47.5 N 8.25 E, each as a receiver writes it:
// fix and HDOP, dilutions, then course and date. With HDOP 1.0 the source
// reports a horizontal accuracy of 2 x 1.0 x 5.1 m.
QByteArray positionSentences()
{
    QByteArray sentences;
    // NMEA writes degrees and minutes run together: 4730.000 is 47 degrees 30 minutes, so 47.5,
    // and 00815.000 is 8 degrees 15 minutes, so 8.25.
    for (const QByteArray& time : {QByteArray("120000.00"), QByteArray("120001.00")}) {
        sentences += nmea("GPGGA," + time + ",4730.000,N,00815.000,E,1,08,1.0,488.0,M,47.0,M,,") +
                     nmea("GPGSA,A,3,01,02,03,04,05,06,07,08,,,,,1.5,1.0,1.2") +
                     nmea("GPRMC," + time + ",A,4730.000,N,00815.000,E,0.0,45.0,010124,,,A");
    }
    return sentences;
}

constexpr double nmeaAccuracyMetres = 10.2;

// Binding to port 0 makes the system pick a free port. The probe closes on return, which leaves
// the number free for the code under test to bind.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

} // namespace

// The lister holds a pointer to this object and writes its counters, so init() resets them before
// installing it and cleanup() removes it again. Tests read the counters while they wait in the
// event loop.
class LinkManagerAutoConnectTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void boardConnectsOnTheSeventhPass_data();
    void boardConnectsOnTheSeventhPass();
    void bootloaderIsNotCounted();
    void switchedOffBoardStillCostsItsWait_data();
    void switchedOffBoardStillCostsItsWait();
    void vanishedPortKeepsItsCount();
    void failedBoardIsRetriedAfterTheNextWait();
    void suspendedPassesCountNothing();
    void rtkReceiverGoesToTheGpsManager_data();
    void rtkReceiverGoesToTheGpsManager();
    void rtkReceiverWaitsForABusyGpsManager();
    void nmeaPortIsReadAndNeverABoard();
    void nmeaInputMovesBetweenUdpAndSerial();
    void udpAutoConnectLinkListensOnTheSetPort();
    void failingSystemLinksLeaveOneConfiguration();
    void zeroConfUdpPeerIsConnectedOnce();
    void zeroConfTcpPeerIsConnected();
    void zeroConfFollowsTheSetting();

private:
    static AutoConnectSettings* _settings();
    static void _setBoardSettings(bool enabled);
    static SharedLinkInterfacePtr _serialLink();
    // Returns all matches instead of the first, so that a test can notice duplicates.
    static QList<SharedLinkConfigurationPtr> _configsNamed(const QString& name);
    // While a serial link opens it lists the ports itself; only the pass's
    // own listing counts as a pass.
    static bool _serialLinkOpening();
    void _awaitPasses(int passes);
    void _pointZeroConfAt(const MdnsResponder& responder);

    // What the next listing returns. A change made in _onPass already counts for the pass in which
    // it is made.
    QList<TavSerialPortInfo> _ports;
    int _passes = 0;
    // The first pass that found a serial link open, 0 before.
    int _serialLinkSeenAt = 0;
    // Runs inside the lister with the number of the pass, from 1 on, before the ports are
    // returned. An empty function means that nothing is to be done.
    std::function<void(int pass)> _onPass;
};

AutoConnectSettings* LinkManagerAutoConnectTest::_settings()
{
    return tavApp()->toolbox()->settingsManager()->autoConnectSettings();
}

void LinkManagerAutoConnectTest::_setBoardSettings(bool enabled)
{
    for (const QString& name : boardSettings) {
        // The value goes in through the Fact, just as the tests set single settings, so the link
        // manager reads it in its next pass.
        _settings()->property(qPrintable(name)).value<Fact*>()->setRawValue(enabled);
    }
}

// Gives the first serial link or null. Links of other types are passed over, so a UDP link opened
// in the same test does not disturb the count.
SharedLinkInterfacePtr LinkManagerAutoConnectTest::_serialLink()
{
    for (const SharedLinkInterfacePtr& link : linkManager()->links()) {
        if (link->linkConfiguration()->type() == LinkConfiguration::LinkType::TypeSerial) {
            return link;
        }
    }
    return nullptr;
}

bool LinkManagerAutoConnectTest::_serialLinkOpening()
{
    const SharedLinkInterfacePtr link = _serialLink();
    // A link that is listed but not yet connected is taken to be opening.
    return link && !link->isConnected();
}

QList<SharedLinkConfigurationPtr> LinkManagerAutoConnectTest::_configsNamed(const QString& name)
{
    QList<SharedLinkConfigurationPtr> configs;
    for (const SharedLinkConfigurationPtr& config : linkManager()->linkConfigs()) {
        if (config->name() == name) {
            configs.append(config);
        }
    }
    return configs;
}

void LinkManagerAutoConnectTest::_awaitPasses(int passes)
{
    // The target is fixed before the wait: with 12 passes counted and 3 asked for, it waits until
    // the count reaches 15.
    const int target = _passes + passes;
    QTRY_VERIFY_WITH_TIMEOUT(_passes >= target, waitMs);
}

void LinkManagerAutoConnectTest::_pointZeroConfAt(const MdnsResponder& responder)
{
    // Questions go straight to the responder's port on this machine rather than to the multicast
    // group, so other devices on the network cannot answer.
    linkManager()->setZeroConfQueryTarget(QHostAddress(QHostAddress::LocalHost), responder.port());
}

void LinkManagerAutoConnectTest::init()
{
    // Only what a test switches on connects.
    _settings()->autoConnectUDP()->setRawValue(false);
    _settings()->autoConnectZeroConf()->setRawValue(false);
    _settings()->autoConnectNmeaPort()->setRawValue(QStringLiteral("Disabled"));
    _settings()->autoConnectNmeaBaud()->setRawValue(4800);
    _settings()->udpListenPort()->setRawValue(0);
    _setBoardSettings(false);

    // The counters go back to zero before the new lister is in place, so the first pass it serves
    // is number 1.
    _ports.clear();
    _passes = 0;
    _serialLinkSeenAt = 0;
    _onPass = {};
    // The lister looks for a link before it hands out the ports, so it sees what earlier passes
    // did. A link opened in pass 7 is first seen in pass 8, which is why the tests subtract 1 from
    // _serialLinkSeenAt.
    TavSerialPortInfo::setPortLister([this] {
        if (!_serialLinkOpening()) {
            ++_passes;
            if (_serialLinkSeenAt == 0 && _serialLink()) {
                _serialLinkSeenAt = _passes;
            }
            // The hook comes after the check for a link and before the return, so it can still
            // change the list for this very pass.
            if (_onPass) {
                _onPass(_passes);
            }
        }
        return _ports;
    });
    SerialLink::setTiming({1, 1});
    // Set last, so that the fast passes start with the lister and the settings ready.
    linkManager()->setAutoConnectInterval(fastPassMs);
}

// Runs after failed tests too, so it assumes nothing about where a test stopped. The hook is
// emptied first because some hooks refer to local variables of a test that has ended.
void LinkManagerAutoConnectTest::cleanup()
{
    // What the tests left behind goes with the next passes.
    _onPass = {};
    _ports.clear();
    // A test that failed while connections were suspended would otherwise leave the passes
    // stopped, and the wait below would run out.
    linkManager()->setConnectionsAllowed(this);
    _settings()->autoConnectUDP()->setRawValue(false);
    _settings()->autoConnectZeroConf()->setRawValue(false);
    _settings()->autoConnectNmeaPort()->setRawValue(QStringLiteral("Disabled"));
    _setBoardSettings(false);
    // These passes need the test's lister and its fast interval, so both are put back only
    // afterwards. They see no ports and no settings switched on, which makes the manager let go of
    // the GPS receiver and the NMEA device checked below.
    _awaitPasses(2);
    QVERIFY(!tavApp()->toolbox()->gpsManager()->isConnected());
    QCOMPARE(tavApp()->toolbox()->positionManager()->nmeaDevice(), nullptr);

    // The slow interval comes back before the lister goes, so that the passes do not go on at test
    // speed with the machine's real ports.
    linkManager()->setAutoConnectInterval(TavTestApplication::autoConnectPassOffMs);
    linkManager()->setZeroConfQueryTarget(MdnsBrowser::mdnsGroup(), MdnsBrowser::mdnsPort);
    TavSerialPortInfo::setPortLister({});
    SerialLink::setTiming({});
    QVERIFY(closeAllLinksAndConfigurations());
}

void LinkManagerAutoConnectTest::boardConnectsOnTheSeventhPass_data()
{
    QTest::addColumn<quint16>("vendorId");
    QTest::addColumn<quint16>("productId");
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("usbDirect");
    QTest::addColumn<bool>("px4Flow");

    // The vendor and product numbers alone pick the board here, as boardPort() is given no
    // description. The board then decides the rest: 57600 baud for the radio and 115200 for the
    // others, a direct USB connection for the flight controller, and the flow flag for the optical
    // flow sensor.
    QTest::newRow("flight controller") << quint16(9900) << quint16(50) << "PX4 FMU V5 on COM7 (AutoConnect)" << 115200
                                       << true << false;
    QTest::newRow("SiK radio") << quint16(1027) << quint16(24597) << "SiK Radio on COM7 (AutoConnect)" << 57600 << false
                               << false;
    QTest::newRow("optical flow") << quint16(9900) << quint16(21) << "PX4 Flow on COM7 (AutoConnect)" << 115200 << false
                                  << true;
    QTest::newRow("OpenPilot") << quint16(8352) << quint16(16733) << "OpenPilot CC3D on COM7 (AutoConnect)" << 115200
                               << false << false;
}

void LinkManagerAutoConnectTest::boardConnectsOnTheSeventhPass()
{
    QFETCH(quint16, vendorId);
    QFETCH(quint16, productId);
    QFETCH(QString, linkName);
    QFETCH(int, baud);
    QFETCH(bool, usbDirect);
    QFETCH(bool, px4Flow);

    PseudoTerminal board;
    QVERIFY(!board.slavePath().isEmpty());
    _setBoardSettings(true);
    // The port name's blanks are not part of the link's name.
    _ports = {boardPort(board.slavePath(), vendorId, productId, QString(), QStringLiteral(" COM7 "))};

    QTRY_VERIFY_WITH_TIMEOUT(_serialLinkSeenAt > 0, waitMs);
    // The link is first seen in pass 8, so it was opened in pass 7.
    QCOMPARE(_serialLinkSeenAt - 1, boardConnectPass);

    const SharedLinkInterfacePtr link = _serialLink();
    QVERIFY(link->isConnected());
    QCOMPARE(link->isPX4Flow(), px4Flow);
    auto* config = qobject_cast<SerialConfiguration*>(link->linkConfiguration().get());
    QCOMPARE(config->name(), linkName);
    // The configuration's port is the path to open, not the name shown in the link's name.
    QCOMPARE(config->portName(), board.slavePath());
    QCOMPARE(config->baud(), baud);
    QCOMPARE(config->usbDirect(), usbDirect);
    QVERIFY(config->isDynamic());
    QVERIFY(config->isAutoConnect());
    // Held by its link alone: never listed, never saved.
    QVERIFY(linkManager()->linkConfigs().isEmpty());

    // Later passes leave the open board alone.
    _awaitPasses(3);
    // The port is still listed, so a second link would appear here if an open port were counted
    // again.
    QCOMPARE(linkManager()->links().size(), 1);
}

void LinkManagerAutoConnectTest::bootloaderIsNotCounted()
{
    PseudoTerminal board;
    _setBoardSettings(true);
    // The numbers are those of a flight controller, and they stay the same after the swap below.
    // The description alone tells the bootloader from the running firmware.
    _ports = {boardPort(board.slavePath(), 9900, 50, QStringLiteral("PX4 BL FMU v5.x"))};
    constexpr int bootloaderPasses = 10;
    _onPass = [this](int pass) {
        // Pass 11 is the first to list the firmware. Its seventh sighting is pass 17, the 10
        // bootloader passes plus 7; had the bootloader counted, the board would have connected in
        // pass 7.
        if (pass == bootloaderPasses + 1) {
            _ports = {boardPort(_ports.first().systemLocation(), 9900, 50, QStringLiteral("PX4 FMU v5.x"))};
        }
    };

    QTRY_VERIFY_WITH_TIMEOUT(_serialLinkSeenAt > 0, waitMs);
    QCOMPARE(_serialLinkSeenAt - 1, bootloaderPasses + boardConnectPass);
}

void LinkManagerAutoConnectTest::switchedOffBoardStillCostsItsWait_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<quint16>("vendorId");
    QTest::addColumn<quint16>("productId");
    // These are partly other products than in the test above, so further entries of the known
    // boards are covered as well.
    QTest::newRow("flight controller") << "autoConnectPixhawk" << quint16(9900) << quint16(17);
    QTest::newRow("SiK radio") << "autoConnectSiKRadio" << quint16(4292) << quint16(60000);
    QTest::newRow("optical flow") << "autoConnectPX4Flow" << quint16(9900) << quint16(21);
    QTest::newRow("OpenPilot") << "autoConnectLibrePilot" << quint16(8352) << quint16(16734);
}

void LinkManagerAutoConnectTest::switchedOffBoardStillCostsItsWait()
{
    QFETCH(QString, setting);
    QFETCH(quint16, vendorId);
    QFETCH(quint16, productId);

    PseudoTerminal board;
    // Every other kind may connect: only this one's setting holds it back.
    _setBoardSettings(true);
    // The Fact is fetched once and captured by the hook, which switches this same setting on again
    // later.
    Fact* enabled = _settings()->property(qPrintable(setting)).value<Fact*>();
    enabled->setRawValue(false);
    _ports = {boardPort(board.slavePath(), vendorId, productId)};
    _onPass = [enabled](int pass) {
        // The setting returns in pass 8, one pass too late for the first wait.
        if (pass == boardConnectPass + 1) {
            enabled->setRawValue(true);
        }
    };

    // The seventh pass dropped the wait; the next sighting starts again.
    QTRY_VERIFY_WITH_TIMEOUT(_serialLinkSeenAt > 0, waitMs);
    // Pass 8 is the first sighting of a new wait and pass 14 the seventh. If the count had been
    // kept, the board would have connected in pass 8, as soon as its setting was on.
    QCOMPARE(_serialLinkSeenAt - 1, 2 * boardConnectPass);
}

void LinkManagerAutoConnectTest::vanishedPortKeepsItsCount()
{
    PseudoTerminal board;
    _setBoardSettings(true);
    const TavSerialPortInfo port = boardPort(board.slavePath(), 9900, 18);
    _ports = {port};
    // The port is captured by value, since _ports no longer holds it when it has to be put back.
    _onPass = [this, port](int pass) {
        if (pass == 4) {
            _ports.clear();
        } else if (pass == 7) {
            _ports = {port};
        }
    };

    // Seen in passes 1 to 3, then from 7 on: the seventh sighting is pass 10.
    QTRY_VERIFY_WITH_TIMEOUT(_serialLinkSeenAt > 0, waitMs);
    // Passes 1, 2 and 3 count, then 7, 8, 9 and 10. A count that started over when the port
    // vanished would connect in pass 13 instead.
    QCOMPARE(_serialLinkSeenAt - 1, 10);
}

void LinkManagerAutoConnectTest::failedBoardIsRetriedAfterTheNextWait()
{
    PseudoTerminal board;
    _setBoardSettings(true);
    // The device node appears only after the first attempt to open it.
    QTemporaryDir devices;
    // Nothing exists at this path yet, so opening it in pass 7 fails although the port is listed.
    const QString location = devices.filePath(QStringLiteral("ttyACM0"));
    _ports = {boardPort(location, 9900, 19)};
    // Starts at -1 so that a hook that never ran cannot pass for an empty list of links.
    int linksAfterFailure = -1;
    _onPass = [&](int pass) {
        // Pass 8 looks at what the failure left behind and then links the path to the
        // pseudo-terminal, so the next attempt can open it. Pass 8 is also the first sighting of
        // the new wait, which ends in pass 14.
        if (pass == boardConnectPass + 1) {
            linksAfterFailure = linkManager()->links().size();
            QFile::link(board.slavePath(), location);
        }
    };

    QTRY_VERIFY_WITH_TIMEOUT(_serialLinkSeenAt > 0, waitMs);
    // The failed attempt left nothing behind, and the port waited again.
    QCOMPARE(linksAfterFailure, 0);
    QCOMPARE(_serialLinkSeenAt - 1, 2 * boardConnectPass);
    QVERIFY(_serialLink()->isConnected());
}

void LinkManagerAutoConnectTest::suspendedPassesCountNothing()
{
    PseudoTerminal board;
    _setBoardSettings(true);
    _ports = {boardPort(board.slavePath(), 9900, 50)};
    _onPass = [this](int pass) {
        // The suspension begins inside pass 3, whose ports are still returned, so this pass counts
        // as a sighting.
        if (pass == 3) {
            linkManager()->setConnectionsSuspended(this,
                                                   QStringLiteral("Connect not allowed during Flight Data replay."));
        }
    };
    QTRY_COMPARE_WITH_TIMEOUT(_passes, 3, waitMs);
    // Gives a suspended pass something besides the board that it could wrongly open.
    _settings()->autoConnectUDP()->setRawValue(true);

    for (int i = 0; i < 10; ++i) {
        // Calls the pass directly instead of waiting for the timer, so each of the ten has surely
        // run by the next line. The slot is found by name, and the check fails if it is renamed.
        QVERIFY(QMetaObject::invokeMethod(linkManager(), "_updateAutoConnectLinks", Qt::DirectConnection));
    }
    // A suspended pass returns before it lists the ports, so the lister's count stands still.
    QCOMPARE(_passes, 3);
    QVERIFY(linkManager()->links().isEmpty());
    QVERIFY(linkManager()->linkConfigs().isEmpty());

    // The count goes on from where it stopped.
    _onPass = {};
    linkManager()->setConnectionsAllowed(this);
    QTRY_VERIFY_WITH_TIMEOUT(_serialLinkSeenAt > 0, waitMs);
    // Three sightings before the suspension and four after it make seven. The ten calls in between
    // never reached the lister and appear in neither count.
    QCOMPARE(_serialLinkSeenAt - 1, boardConnectPass);
}

void LinkManagerAutoConnectTest::rtkReceiverGoesToTheGpsManager_data()
{
    QTest::addColumn<quint16>("vendorId");
    QTest::addColumn<quint16>("productId");
    QTest::addColumn<QString>("boardName");
    QTest::addColumn<GPSProvider::GPSType>("type");
    // The same numbers that identify the receiver also decide which type the GPS manager gives its
    // provider.
    QTest::newRow("u-blox") << quint16(5446) << quint16(424) << "U-blox RTK GPS" << GPSProvider::GPSType::UBlox;
    QTest::newRow("Trimble") << quint16(1317) << quint16(42151) << "Trimble RTK GPS" << GPSProvider::GPSType::Trimble;
    QTest::newRow("Septentrio") << quint16(5418) << quint16(34240) << "Septentrio RTK GPS"
                                << GPSProvider::GPSType::Septentrio;
}

void LinkManagerAutoConnectTest::rtkReceiverGoesToTheGpsManager()
{
    QFETCH(quint16, vendorId);
    QFETCH(quint16, productId);
    QFETCH(GPSProvider::GPSType, type);

    GPSManager* gpsManager = tavApp()->toolbox()->gpsManager();
    _settings()->autoConnectRTKGPS()->setRawValue(true);
    // A port that opens: the receiver's thread runs while it is plugged in.
    PseudoTerminal receiver;
    const QString location = receiver.slavePath();
    _ports = {boardPort(location, vendorId, productId)};
    int connectedAt = 0;
    _onPass = [&connectedAt, gpsManager](int pass) {
        // As with the serial links, a connection made in one pass is noticed at the start of the
        // next, hence the 1 taken off below.
        if (connectedAt == 0 && gpsManager->isConnected()) {
            connectedAt = pass;
        }
    };

    QTRY_VERIFY_WITH_TIMEOUT(connectedAt > 0, waitMs);
    QCOMPARE(connectedAt - 1, boardConnectPass);
    const GPSProvider* provider = gpsManager->provider();
    QCOMPARE(provider->device(), location);
    QCOMPARE(provider->type(), type);
    // The receiver belongs to the GPS manager alone and must not become a link as well.
    QVERIFY(linkManager()->links().isEmpty());

    // While it stays plugged in it stays connected.
    _awaitPasses(3);
    // The same pointer means that the receiver was not dropped and connected again in between.
    QCOMPARE(gpsManager->provider(), provider);

    // Unplugged: let go in the pass that misses it.
    const QPointer<const GPSProvider> watch(provider);
    // Lies ahead of the current pass, so the hook below is in place when it comes.
    const int unplugPass = _passes + 2;
    int disconnectedAt = 0;
    _onPass = [&](int pass) {
        // The ports are emptied in the very pass named by unplugPass, and the next one notices
        // that the manager has let go. If this is pass 13, the end is noticed in pass 14.
        if (pass == unplugPass) {
            _ports.clear();
        } else if (pass > unplugPass && disconnectedAt == 0 && !gpsManager->isConnected()) {
            disconnectedAt = pass;
        }
    };
    QTRY_VERIFY_WITH_TIMEOUT(disconnectedAt > 0, waitMs);
    QCOMPARE(disconnectedAt - 1, unplugPass);
    // On a busy machine its thread may outlast the manager's wait for it, and
    // it goes once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), waitMs);
}

void LinkManagerAutoConnectTest::rtkReceiverWaitsForABusyGpsManager()
{
    GPSManager* gpsManager = tavApp()->toolbox()->gpsManager();
    PseudoTerminal otherReceiver;
    PseudoTerminal receiver;
    // Connected by hand and not listed in _ports. The passes must leave it alone: if they let it
    // go early, the new receiver would connect in pass 7.
    gpsManager->connectGPS(otherReceiver.slavePath(), QStringLiteral("Septentrio"));
    _settings()->autoConnectRTKGPS()->setRawValue(true);
    const QString location = receiver.slavePath();
    _ports = {boardPort(location, 5446, 425)};
    int connectedAt = 0;
    _onPass = [&connectedAt, gpsManager, location](int pass) {
        // The manager is free from pass 8 on. The wait that ended in pass 7 was spent, so the
        // receiver is seen anew from pass 8 and connects in pass 14.
        if (pass == boardConnectPass + 1) {
            gpsManager->disconnectGPS();
        }
        // The manager is connected from the start, so only the device's path tells which of the
        // two receivers it holds.
        if (connectedAt == 0 && gpsManager->provider() && gpsManager->provider()->device() == location) {
            connectedAt = pass;
        }
    };

    // The busy manager cost the receiver its wait: it starts over.
    QTRY_VERIFY_WITH_TIMEOUT(connectedAt > 0, waitMs);
    QCOMPARE(connectedAt - 1, 2 * boardConnectPass);
    QCOMPARE(gpsManager->provider()->type(), GPSProvider::GPSType::UBlox);
}

void LinkManagerAutoConnectTest::nmeaPortIsReadAndNeverABoard()
{
    PseudoTerminal receiver;
    TavPositionManager* positionManager = tavApp()->toolbox()->positionManager();
    _setBoardSettings(true);
    // Recognised as a flight controller, and chosen as the NMEA input.
    _ports = {boardPort(receiver.slavePath(), 9900, 50)};
    _settings()->autoConnectNmeaPort()->setRawValue(receiver.slavePath());

    QTRY_VERIFY_WITH_TIMEOUT(positionManager->nmeaDevice(), waitMs);
    auto* port = qobject_cast<QSerialPort*>(positionManager->nmeaDevice());
    QVERIFY(port);
    // Qt names a port below /dev by its path there.
    QCOMPARE(QStringLiteral("/dev/") + port->portName(), receiver.slavePath());
    QCOMPARE(port->baudRate(), 4800);

    // The spy is in place before the sentences are written, so the first report cannot be missed.
    QSignalSpy positionSpy(positionManager, &TavPositionManager::gcsPositionChanged);
    QTRY_VERIFY_WITH_TIMEOUT(port->isOpen(), waitMs);
    QVERIFY(receiver.write(positionSentences()));
    QVERIFY(positionSpy.wait(waitMs));
    const auto position = positionSpy.first().first().value<QGeoCoordinate>();
    QCOMPARE(position.latitude(), 47.5);
    QCOMPARE(position.longitude(), 8.25);
    QCOMPARE(positionManager->gcsPositionHorizontalAccuracy(), nmeaAccuracyMetres);
    // Only a source the core plugin brings is trusted with a heading.
    QVERIFY(std::isnan(positionManager->gcsHeading()));

    // A new baud rate goes to the same port.
    _settings()->autoConnectNmeaBaud()->setRawValue(9600);
    // The same QSerialPort takes the new rate; the next line confirms that it was not replaced.
    QTRY_COMPARE_WITH_TIMEOUT(port->baudRate(), 9600, waitMs);
    QCOMPARE(positionManager->nmeaDevice(), port);

    // Eight more passes are one more than a board needs, so a port that was counted in spite of
    // its NMEA role would have become a link by now.
    _awaitPasses(boardConnectPass + 1);
    QVERIFY(linkManager()->links().isEmpty());

    // Unplugged: the port goes, so plugging it in again opens it afresh.
    const QPointer<QSerialPort> watch(port);
    _ports.clear();
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), waitMs);
    QCOMPARE(positionManager->nmeaDevice(), nullptr);
}

void LinkManagerAutoConnectTest::nmeaInputMovesBetweenUdpAndSerial()
{
    PseudoTerminal receiver;
    TavPositionManager* positionManager = tavApp()->toolbox()->positionManager();
    // The port is picked by its path, so it needs no known board's numbers.
    _ports = {boardPort(receiver.slavePath(), 0, 0)};
    _settings()->autoConnectNmeaPort()->setRawValue(receiver.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QSerialPort*>(positionManager->nmeaDevice()), waitMs);
    const QPointer<QIODevice> serialPort(positionManager->nmeaDevice());

    const quint16 nmeaPort = freeUdpPort();
    // The number is set before the input is switched to UDP, so the first socket already binds to
    // it.
    _settings()->nmeaUdpPort()->setRawValue(nmeaPort);
    _settings()->autoConnectNmeaPort()->setRawValue(QStringLiteral("UDP Port"));

    // The serial port has to be gone, not merely replaced, or it would keep the device open.
    QTRY_VERIFY_WITH_TIMEOUT(serialPort.isNull(), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<UdpIODevice*>(positionManager->nmeaDevice()), waitMs);
    auto* socket = qobject_cast<UdpIODevice*>(positionManager->nmeaDevice());
    QCOMPARE(socket->state(), QAbstractSocket::BoundState);
    QCOMPARE(socket->localPort(), nmeaPort);

    // A new NMEA device keeps the ground position until it reports, so the
    // report is awaited rather than a change of position.
    QSignalSpy reportSpy(positionManager, &TavPositionManager::positionInfoUpdated);
    QUdpSocket sender;
    // The sentences go out as one datagram, and only after the socket is known to be bound; UDP
    // does not keep what nobody receives.
    sender.writeDatagram(positionSentences(), QHostAddress(QHostAddress::LocalHost), nmeaPort);
    QVERIFY(reportSpy.wait(waitMs));
    QCOMPARE(reportSpy.first().first().value<QGeoPositionInfo>().coordinate().latitude(), 47.5);
    QCOMPARE(positionManager->gcsPosition().latitude(), 47.5);
    QCOMPARE(positionManager->gcsPositionHorizontalAccuracy(), nmeaAccuracyMetres);

    // Back to the serial port: the socket closes.
    _settings()->autoConnectNmeaPort()->setRawValue(receiver.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QSerialPort*>(positionManager->nmeaDevice()), waitMs);
    // Unlike the serial port, the socket is closed but not deleted, which is why its state can be
    // read after the change.
    QVERIFY(socket->state() != QAbstractSocket::BoundState);
}

void LinkManagerAutoConnectTest::udpAutoConnectLinkListensOnTheSetPort()
{
    const quint16 port = freeUdpPort();
    // The port is set first, so the link opens on it from the start instead of on the 0 set by
    // init().
    _settings()->udpListenPort()->setRawValue(port);
    _settings()->autoConnectUDP()->setRawValue(true);

    const QString name = QLatin1String(LinkManager::udpAutoConnectLinkName);
    QTRY_COMPARE_WITH_TIMEOUT(linkManager()->links().size(), 1, waitMs);
    const SharedLinkInterfacePtr link = linkManager()->links().first();
    auto* config = qobject_cast<UDPConfiguration*>(link->linkConfiguration().get());
    QVERIFY(config);
    QCOMPARE(config->name(), name);
    QCOMPARE(config->localPort(), port);
    QVERIFY(config->isDynamic());

    // The datagram would be lost if it were sent before the link had bound its port.
    QTRY_VERIFY_WITH_TIMEOUT(link->isConnected(), waitMs);
    QSignalSpy receivedSpy(link.get(), &LinkInterface::bytesReceived);
    QUdpSocket vehicle;
    // The bytes form no MAVLink message. The link reports them as they arrive, so neither a
    // vehicle nor a parser is needed.
    vehicle.writeDatagram("no vehicle, just bytes", QHostAddress(QHostAddress::LocalHost), port);
    // The link reads on its own thread and may report before a wait begins.
    QTRY_VERIFY_WITH_TIMEOUT(receivedSpy.count() > 0, waitMs);

    _awaitPasses(3);
    // The setting is still on, so a pass that did not recognise its own link would have added
    // another.
    QCOMPARE(linkManager()->links().size(), 1);
    QCOMPARE(_configsNamed(name).size(), 1);
}

void LinkManagerAutoConnectTest::failingSystemLinksLeaveOneConfiguration()
{
    // Another program holds the listening port, and the zero-configuration
    // peer does not accept connections: every pass tries both again.
    QUdpSocket holder;
    // DontShareAddress makes the link's own bind to this port fail.
    QVERIFY(holder.bind(QHostAddress(QHostAddress::AnyIPv4), 0, QAbstractSocket::DontShareAddress));
    _settings()->udpListenPort()->setRawValue(holder.localPort());
    _settings()->autoConnectUDP()->setRawValue(true);

    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress(QHostAddress::LocalHost)));
    MdnsResponder responder;
    MdnsResponder::Service service;
    service.type = QStringLiteral("_mavlink._tcp.local.");
    // The port is read before closing, since a server that no longer listens reports 0. Nobody
    // listens there afterwards, so a connection is refused.
    service.port = closed.serverPort();
    closed.close();
    responder.addService(service);
    _pointZeroConfAt(responder);
    _settings()->autoConnectZeroConf()->setRawValue(true);

    // Five questions stand for several full rounds of asking, hearing the peer and failing to
    // connect.
    QTRY_VERIFY_WITH_TIMEOUT(responder.queryCount() >= 5, waitMs);
    _awaitPasses(3);
    // At most one, not exactly one: what matters is that repeated failures do not pile up
    // configurations, wherever between two attempts the check falls.
    QVERIFY(_configsNamed(QLatin1String(LinkManager::udpAutoConnectLinkName)).size() <= 1);
    QVERIFY(_configsNamed(QLatin1String(LinkManager::zeroConfTcpLinkName)).size() <= 1);
    QVERIFY(linkManager()->linkConfigs().size() <= 2);
}

void LinkManagerAutoConnectTest::zeroConfUdpPeerIsConnectedOnce()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    MdnsResponder responder;
    MdnsResponder::Service service;
    // No type is set here, in contrast to the TCP tests: the responder's default announces a peer
    // that is reached over UDP.
    service.port = peer.localPort();
    responder.addService(service);
    _pointZeroConfAt(responder);
    _settings()->autoConnectZeroConf()->setRawValue(true);

    QTRY_COMPARE_WITH_TIMEOUT(linkManager()->links().size(), 1, waitMs);
    const SharedLinkInterfacePtr link = linkManager()->links().first();
    auto* config = qobject_cast<UDPConfiguration*>(link->linkConfiguration().get());
    QVERIFY(config);
    QCOMPARE(config->name(), QLatin1String(LinkManager::zeroConfUdpLinkName));
    QCOMPARE(config->hostList(), QStringList{QStringLiteral("127.0.0.1:%1").arg(peer.localPort())});
    QVERIFY(config->isDynamic());
    QVERIFY(config->isAutoConnect());
    QTRY_VERIFY_WITH_TIMEOUT(link->isConnected(), waitMs);
    // The ground station's heartbeats may come first.
    const QByteArray bytes("to the peer");
    link->writeBytesThreadSafe(bytes.constData(), bytes.size());
    QByteArray received;
    // Up to five datagrams are read, so as many as four others may come before the test's own
    // bytes.
    for (int i = 0; i < 5 && received != bytes; ++i) {
        received = nextDatagram(peer);
    }
    QCOMPARE(received, bytes);

    // Every later pass hears the same announcement.
    const int queries = responder.queryCount();
    // Three more questions mean at least that many chances to hear the peer again; the extra pass
    // below gives the last answer time to take effect.
    QTRY_VERIFY_WITH_TIMEOUT(responder.queryCount() >= queries + 3, waitMs);
    _awaitPasses(1);
    QCOMPARE(linkManager()->links().size(), 1);
    QCOMPARE(linkManager()->linkConfigs().size(), 1);
}

void LinkManagerAutoConnectTest::zeroConfTcpPeerIsConnected()
{
    QTcpServer vehicle;
    QVERIFY(vehicle.listen(QHostAddress(QHostAddress::LocalHost)));
    MdnsResponder responder;
    MdnsResponder::Service service;
    service.type = QStringLiteral("_mavlink._tcp.local.");
    service.port = vehicle.serverPort();
    responder.addService(service);
    _pointZeroConfAt(responder);
    // The server is watched before the setting goes on, so a quick connection cannot slip by
    // unseen.
    QSignalSpy connectionSpy(&vehicle, &QTcpServer::newConnection);
    _settings()->autoConnectZeroConf()->setRawValue(true);

    QVERIFY(connectionSpy.wait(waitMs));
    QCOMPARE(linkManager()->links().size(), 1);
    auto* config = qobject_cast<TCPConfiguration*>(linkManager()->links().first()->linkConfiguration().get());
    QVERIFY(config);
    QCOMPARE(config->name(), QLatin1String(LinkManager::zeroConfTcpLinkName));
    QCOMPARE(config->host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(config->port(), vehicle.serverPort());

    const int queries = responder.queryCount();
    QTRY_VERIFY_WITH_TIMEOUT(responder.queryCount() >= queries + 3, waitMs);
    // Counted at the server, so a link that was dropped and opened again would show even though
    // the manager still lists one.
    QCOMPARE(connectionSpy.count(), 1);
    QCOMPARE(linkManager()->links().size(), 1);
}

void LinkManagerAutoConnectTest::zeroConfFollowsTheSetting()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    MdnsResponder responder;
    MdnsResponder::Service service;
    service.port = peer.localPort();
    responder.addService(service);
    _pointZeroConfAt(responder);

    // Switched off: nobody is asked.
    _awaitPasses(5);
    // The responder is reachable and the passes run, so zero questions can only come from the
    // setting.
    QCOMPARE(responder.queryCount(), 0);
    QVERIFY(linkManager()->links().isEmpty());

    _settings()->autoConnectZeroConf()->setRawValue(true);
    // The link proves that questions were being asked, without which the count below would stand
    // still for the wrong reason.
    QTRY_COMPARE_WITH_TIMEOUT(linkManager()->links().size(), 1, waitMs);

    // Switched off again: the questions stop.
    _settings()->autoConnectZeroConf()->setRawValue(false);
    // A question already on its way may still arrive, so two passes go by before the count is
    // taken.
    _awaitPasses(2);
    const int queries = responder.queryCount();
    _awaitPasses(5);
    QCOMPARE(responder.queryCount(), queries);
}

TAV_REGISTER_APP_TEST(LinkManagerAutoConnectTest)
#include "LinkManagerAutoConnectTest.moc"
