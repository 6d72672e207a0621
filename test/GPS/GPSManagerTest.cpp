#include "GPSManager.h"

#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "GPSProvider.h"
#include "GPSRTKFactGroup.h"
#include "GPSTiming.h"
#include "LogRecorder.h"
#include "RTKSettings.h"
#include "SettingsManager.h"
#include "SimulatedAshtechReceiver.h"
#include "SimulatedRtcmHandler.h"
#include "SimulatedPtyLink.h"
#include "TavApplication.h"
#include "TavLoggingCategoryRegister.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

constexpr int waitMs = TavTestWaits::arrivalMs;

// A pseudo-terminal whose far side never reads: the test keeps its buffer
// full, so that nothing the ground station writes gets through.
class UndrainedPty
{
public:
    UndrainedPty()
    {
        _master = posix_openpt(O_RDWR | O_NOCTTY);
        if (_master < 0 || grantpt(_master) != 0 || unlockpt(_master) != 0 || !ptsname(_master)) {
            return;
        }
        _portName = QString::fromLocal8Bit(ptsname(_master));
        _slave = ::open(ptsname(_master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios raw{};
        if (_slave < 0 || tcgetattr(_slave, &raw) != 0) {
            return;
        }
        cfmakeraw(&raw);
        tcsetattr(_slave, TCSANOW, &raw);
    }
    ~UndrainedPty()
    {
        if (_slave >= 0) {
            ::close(_slave);
        }
        if (_master >= 0) {
            ::close(_master);
        }
    }
    UndrainedPty(const UndrainedPty&) = delete;
    UndrainedPty& operator=(const UndrainedPty&) = delete;

    QString portName() const { return _portName; }
    // Writes until the terminal takes nothing more; false when it cannot.
    bool fill() const
    {
        const QByteArray filler(4096, 'x');
        while (::write(_slave, filler.constData(), size_t(filler.size())) > 0) {
        }
        return errno == EAGAIN;
    }
    // Full until the test ends: the far side's line buffer is full, so
    // nothing drains the terminal's own buffer (which the kernel moves on
    // to it later than a write returns), and that buffer is full too.
    bool fillForGood() const
    {
        int lineBuffered = 0;
        return fill() && ioctl(_master, FIONREAD, &lineBuffered) == 0 && lineBuffered >= lineBufferSize && fill();
    }
    // Takes what the ground station wrote so far, which lets a write it
    // is held in go through.
    void drain() const
    {
        char taken[4096];
        pollfd readable{_master, POLLIN, 0};
        while (::poll(&readable, 1, 0) > 0 && ::read(_master, taken, sizeof(taken)) > 0) {
        }
    }
    // The line speed the ground station last set on the terminal.
    speed_t lineSpeed() const
    {
        termios settings{};
        return tcgetattr(_slave, &settings) == 0 ? cfgetospeed(&settings) : B0;
    }

private:
    // What the line discipline on the far side holds at most.
    static constexpr int lineBufferSize = 4095;

    int _master = -1;
    int _slave = -1;
    QString _portName;
};

} // namespace

// The base station from the board name to the vehicles: a simulated
// Trimble MB-Two on a pseudo-terminal, the application's RTK facts and
// simulated autopilots rebuilding the corrections.
class GPSManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void boardNameChoosesTheDriver_data();
    void boardNameChoosesTheDriver();
    void surveyInReachesTheApplication();
    void correctionsReachEveryVehicle();
    void silentReceiverIsConfiguredAgain();
    void unopenablePortEndsTheThread();
    void stopEndsTheOpenRetries();
    void receiverThatNeverReadsStops();
    void providerOutlivingTheWaitIsLetGo();

private:
    // Connects the receiver and waits until its survey-in has ended.
    void _startBaseStation();
    void _awaitBaseStation(QSignalSpy& statusSpy);
    Fact* _rtkFact(const char* name) const;

    GPSManager* _manager = nullptr;
    std::unique_ptr<SimulatedAshtechReceiver> _receiver;
};

void GPSManagerTest::initTestCase()
{
    GPSTiming timing;
    timing.openRetries = 2;
    timing.openRetryPauseMs = 10;
    timing.receiveTimeoutMs = 300;
    GPSTiming::set(timing);
    RTKSettings* settings = tavApp()->toolbox()->settingsManager()->rtkSettings();
    settings->surveyInMinObservationDuration()->setRawValue(1);
}

void GPSManagerTest::cleanupTestCase()
{
    GPSTiming::set(GPSTiming{});
}

void GPSManagerTest::init()
{
    _manager = tavApp()->toolbox()->gpsManager();
    _receiver = std::make_unique<SimulatedAshtechReceiver>();
    QString error;
    QVERIFY2(_receiver->open(error), qPrintable(error));
}

void GPSManagerTest::cleanup()
{
    const QPointer<const GPSProvider> provider(_manager->provider());
    _manager->disconnectGPS();
    // Ended within the manager's wait, so it went at once.
    QVERIFY(provider.isNull());
    QCOMPARE(_manager->forwarder(), nullptr);
    _receiver.reset();
}

Fact* GPSManagerTest::_rtkFact(const char* name) const
{
    return tavApp()->gpsRtkFactGroup()->getFact(QLatin1String(name));
}

void GPSManagerTest::boardNameChoosesTheDriver_data()
{
    QTest::addColumn<QString>("boardName");
    QTest::addColumn<GPSProvider::GPSType>("type");
    QTest::newRow("Trimble") << "Trimble RTK GPS" << GPSProvider::GPSType::Trimble;
    QTest::newRow("trimble, any case") << "TRIMBLE board" << GPSProvider::GPSType::Trimble;
    QTest::newRow("Septentrio") << "Septentrio RTK GPS" << GPSProvider::GPSType::Septentrio;
    QTest::newRow("u-blox") << "U-blox RTK GPS" << GPSProvider::GPSType::UBlox;
    QTest::newRow("empty") << "" << GPSProvider::GPSType::UBlox;
}

void GPSManagerTest::boardNameChoosesTheDriver()
{
    QFETCH(QString, boardName);
    QFETCH(GPSProvider::GPSType, type);

    QSignalSpy connectSpy(_manager, &GPSManager::onConnect);
    _manager->connectGPS(_receiver->portName(), boardName);
    QCOMPARE(connectSpy.count(), 1);
    QCOMPARE(_manager->provider()->type(), type);
    QCOMPARE(_manager->provider()->device(), _receiver->portName());
    QVERIFY(_manager->isConnected());
    QVERIFY(_manager->forwarder());
    QVERIFY(_rtkFact("connected")->rawValue().toBool());

    QSignalSpy disconnectSpy(_manager, &GPSManager::onDisconnect);
    _manager->disconnectGPS();
    QVERIFY(!_manager->isConnected());
    QVERIFY(disconnectSpy.count() || disconnectSpy.wait(waitMs));
    QVERIFY(!_rtkFact("connected")->rawValue().toBool());
}

void GPSManagerTest::_startBaseStation()
{
    _receiver->setSurveySentences(10);
    QSignalSpy statusSpy(_manager, &GPSManager::surveyInStatus);
    _manager->connectGPS(_receiver->portName(), QStringLiteral("Trimble RTK GPS"));
    _awaitBaseStation(statusSpy);
    QVERIFY(statusSpy.first().at(6).toBool());
    QVERIFY(!statusSpy.first().at(5).toBool());
}

void GPSManagerTest::_awaitBaseStation(QSignalSpy& statusSpy)
{
    QSignalSpy frameSpy(_receiver.get(), &SimulatedAshtechReceiver::rtcmFrameSent);
    // duration, accuracy, latitude, longitude, altitude, valid, active
    QTRY_VERIFY_WITH_TIMEOUT(!statusSpy.isEmpty() && statusSpy.last().at(5).toBool(), waitMs);
    // The driver has heard the last acknowledgement of its correction set-up
    // once frames flow: the simulated receiver shares the test's thread,
    // which a disconnect blocks, and could not answer then.
    frameSpy.clear();
    QVERIFY(frameSpy.wait(waitMs));
}

void GPSManagerTest::surveyInReachesTheApplication()
{
    QSignalSpy satelliteSpy(_manager, &GPSManager::satelliteUpdate);
    _startBaseStation();
    QVERIFY(_rtkFact("connected")->rawValue().toBool());
    QVERIFY(_rtkFact("valid")->rawValue().toBool());
    QVERIFY(!_rtkFact("active")->rawValue().toBool());
    QCOMPARE(_rtkFact("currentLatitude")->rawValue().toDouble(), -47.5);
    QCOMPARE(_rtkFact("currentLongitude")->rawValue().toDouble(), -8.5);
    QCOMPARE(_rtkFact("currentAltitude")->rawValue().toDouble(), 512.25);
    // This receiver family reports no accuracy of its own.
    QCOMPARE(_rtkFact("currentAccuracy")->rawValue().toDouble(), 0.0);
    QVERIFY(satelliteSpy.count() || satelliteSpy.wait(waitMs));
    QCOMPARE(_rtkFact("numSatellites")->rawValue().toInt(), 3);
}

void GPSManagerTest::correctionsReachEveryVehicle()
{
    std::vector<std::unique_ptr<ConnectedSimulatedVehicle>> vehicles;
    for (int i = 0; i < 2; ++i) {
        auto vehicle = std::make_unique<ConnectedSimulatedVehicle>();
        const auto systemId = static_cast<uint8_t>(ConnectedSimulatedVehicle::systemId + i);
        vehicle->setSimulatedSetUp(
            [systemId](SimulatedVehicle& simulated) { simulated.setIds(systemId, MAV_COMP_ID_AUTOPILOT1); });
        QVERIFY(vehicle->connect());
        vehicles.push_back(std::move(vehicle));
    }
    QByteArrayList sent;
    connect(_receiver.get(), &SimulatedAshtechReceiver::rtcmFrameSent, this,
            [&sent](const QByteArray& frame) { sent.append(frame); });
    _startBaseStation();

    // Two rounds of every frame size.
    const int frames = 2 * SimulatedAshtechReceiver::frameSizes().size();
    for (const auto& vehicle : vehicles) {
        SimulatedRtcmHandler* rtcm = vehicle->simulated()->rtcm();
        QTRY_VERIFY_WITH_TIMEOUT(rtcm->frames().size() >= frames, waitMs);
        QCOMPARE(rtcm->frames().mid(0, frames), sent.mid(0, frames));
        QCOMPARE(rtcm->droppedFrames(), 0);
    }
    _manager->disconnectGPS();
    vehicles.clear();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void GPSManagerTest::silentReceiverIsConfiguredAgain()
{
    _startBaseStation();
    QSignalSpy commandSpy(_receiver.get(), &SimulatedAshtechReceiver::commandReceived);
    _receiver->setSilent(true);
    QTRY_VERIFY_WITH_TIMEOUT(commandSpy.contains(QVariantList{QByteArray("$PASHQ,PRT")}), waitMs);
    QVERIFY(_manager->isConnected());

    // Answering again, it becomes a base station once more.
    QSignalSpy statusSpy(_manager, &GPSManager::surveyInStatus);
    _receiver->setSilent(false);
    _awaitBaseStation(statusSpy);
}

void GPSManagerTest::unopenablePortEndsTheThread()
{
    QSignalSpy disconnectSpy(_manager, &GPSManager::onDisconnect);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^GPS: Failed to open Serial Device")));
    _manager->connectGPS(QStringLiteral("/nonexistent/ttyRTK"), QStringLiteral("Trimble RTK GPS"));
    QVERIFY(disconnectSpy.count() || disconnectSpy.wait(waitMs));
    // The thread announces its end just before it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->isConnected(), waitMs);
    QVERIFY(!_rtkFact("connected")->rawValue().toBool());
    // The dead receiver's objects stay until the next disconnect, which
    // frees the forwarder too.
    QVERIFY(_manager->forwarder());
}

// A port held by another program is retried for a long while (half a
// minute as shipped); asked to stop, the provider gives up at once and so
// ends within the manager's wait.
void GPSManagerTest::stopEndsTheOpenRetries()
{
    const GPSTiming usual = GPSTiming::current();
    const auto restoreTiming = qScopeGuard([&usual] { GPSTiming::set(usual); });
    GPSTiming timing = usual;
    // Retried for as long as the port is held: only the stop ends the
    // retries, however late this thread gets to ask for it.
    timing.openRetries = std::numeric_limits<int>::max();
    timing.openRetryPauseMs = GPSTiming{}.openRetryPauseMs;
    GPSTiming::set(timing);
    UndrainedPty pty;
    QSerialPort held(pty.portName());
    QVERIFY(held.open(QIODevice::ReadWrite));
    QLoggingCategory::setFilterRules(QStringLiteral("RTKGPSLog.debug=true"));
    const auto restoreLog
        = qScopeGuard([] { TavLoggingCategoryRegister::instance()->setFilterRulesFromSettings(QString()); });
    LogRecorder log;

    _manager->connectGPS(pty.portName(), QStringLiteral("Trimble RTK GPS"));
    QTRY_VERIFY_WITH_TIMEOUT(!log.linesWith(QStringLiteral("Cannot open device... retrying")).isEmpty(), waitMs);

    const QPointer<const GPSProvider> provider(_manager->provider());
    QSignalSpy finishedSpy(provider.data(), &QThread::finished);
    QSignalSpy disconnectSpy(_manager, &GPSManager::onDisconnect);
    _manager->disconnectGPS();
    QCOMPARE(finishedSpy.count(), 1);
    // Ended within the wait: deleted at once, not let go.
    QVERIFY(provider.isNull());
    QVERIFY(log.linesWith(QStringLiteral("Failed to wait for GPS thread exit")).isEmpty());
    QVERIFY(!log.linesWith(QStringLiteral("GPS: Failed to open Serial Device")).isEmpty());
    QVERIFY(disconnectSpy.count() || disconnectSpy.wait(waitMs));
}

// Writes to a port that never drains give up at their deadline and the
// failed configuration pauses, so the provider ends within the manager's
// wait and goes at once.
void GPSManagerTest::receiverThatNeverReadsStops()
{
    const GPSTiming usual = GPSTiming::current();
    const auto restoreTiming = qScopeGuard([&usual] { GPSTiming::set(usual); });
    GPSTiming timing = usual;
    timing.writeTimeoutMs = 50;
    timing.configureRetryPauseMs = 10;
    timing.ubxFlushMs = 1;
    timing.ubxAckTimeoutMs = 1;
    timing.ubxDetectionAckTimeoutMs = 1;
    GPSTiming::set(timing);
    UndrainedPty pty;
    QVERIFY(pty.fill());
    LogRecorder log;

    _manager->connectGPS(pty.portName(), QStringLiteral("U-blox RTK GPS"));
    QTRY_VERIFY_WITH_TIMEOUT(pty.fill() && !log.linesWith(QStringLiteral("failed, trying again")).isEmpty(), 60000);

    const QPointer<const GPSProvider> provider(_manager->provider());
    QSignalSpy disconnectSpy(_manager, &GPSManager::onDisconnect);
    _manager->disconnectGPS();
    QVERIFY(provider.isNull());
    QVERIFY(disconnectSpy.count() || disconnectSpy.wait(waitMs));
}

// A provider still writing to a receiver that stopped reading when the
// manager's wait ends is let go: it goes once it ends, and neither it nor
// its end touches the next one.
void GPSManagerTest::providerOutlivingTheWaitIsLetGo()
{
    const GPSTiming usual = GPSTiming::current();
    // Restored once the provider let go has ended: it reads the timing too.
    const auto restoreTiming = qScopeGuard([&usual] { GPSTiming::set(usual); });
    GPSTiming timing = usual;
    // Its first write, to the full port, is held until the test drains the
    // port: it outlasts the manager's wait however the threads are run.
    timing.writeTimeoutMs = waitMs;
    GPSTiming::set(timing);
    UndrainedPty pty;
    QTRY_VERIFY_WITH_TIMEOUT(pty.fillForGood(), waitMs);

    QSignalSpy disconnectSpy(_manager, &GPSManager::onDisconnect);
    _manager->connectGPS(pty.portName(), QStringLiteral("Trimble RTK GPS"));
    // The driver sets the receiver's line speed just before its first
    // command, which then waits for the full port.
    QTRY_COMPARE_WITH_TIMEOUT(pty.lineSpeed(), speed_t(B115200), waitMs);
    const QPointer<const GPSProvider> stuck(_manager->provider());
    QTest::ignoreMessage(QtWarningMsg, "Failed to wait for GPS thread exit. Consider increasing the timeout");
    _manager->disconnectGPS();
    QVERIFY(stuck);
    QCOMPARE(disconnectSpy.count(), 1);
    QVERIFY(!_rtkFact("connected")->rawValue().toBool());

    _startBaseStation();
    const QPointer<const GPSProvider> current(_manager->provider());
    QVERIFY(current != stuck);
    QVERIFY(stuck);
    QTRY_VERIFY_WITH_TIMEOUT((pty.drain(), stuck.isNull()), waitMs);
    QVERIFY(_manager->isConnected());
    QVERIFY(_rtkFact("connected")->rawValue().toBool());
    QCOMPARE(disconnectSpy.count(), 1);
}

TAV_REGISTER_APP_TEST(GPSManagerTest)

#include "GPSManagerTest.moc"
