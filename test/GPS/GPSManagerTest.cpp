#include "GPSManager.h"

#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "GPSProvider.h"
#include "GPSRTKFactGroup.h"
#include "GPSTiming.h"
#include "RTKSettings.h"
#include "SettingsManager.h"
#include "SimulatedAshtechReceiver.h"
#include "SimulatedRtcmHandler.h"
#include "SimulatedSeptentrioReceiver.h"
#include "SimulatedUbloxReceiver.h"
#include "SimulatedPtyLink.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QPointer>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(SimulatedUbloxReceiver::Generation)

namespace {

constexpr int waitMs = 20000;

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
    void ubloxBaseStation_data();
    void ubloxBaseStation();
    void septentrioBaseStation_data();
    void septentrioBaseStation();
    void silentReceiverIsConfiguredAgain();
    void unopenablePortEndsTheThread();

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
    // Each silent candidate line speed costs one of these.
    timing.ubxDetectionAckTimeoutMs = 500;
    timing.sbfReplyWindowMs = 150;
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

void GPSManagerTest::ubloxBaseStation_data()
{
    QTest::addColumn<SimulatedUbloxReceiver::Generation>("generation");
    QTest::addColumn<unsigned>("startRate");
    QTest::addColumn<bool>("fixed");

    QTest::newRow("F9P at 38400, survey-in") << SimulatedUbloxReceiver::Generation::F9P << 38400u << false;
    QTest::newRow("M8 at 9600, survey-in") << SimulatedUbloxReceiver::Generation::M8 << 9600u << false;
    QTest::newRow("F9P at 115200, fixed base") << SimulatedUbloxReceiver::Generation::F9P << 115200u << true;
}

void GPSManagerTest::ubloxBaseStation()
{
    QFETCH(SimulatedUbloxReceiver::Generation, generation);
    QFETCH(unsigned, startRate);
    QFETCH(bool, fixed);

    RTKSettings* settings = tavApp()->toolbox()->settingsManager()->rtkSettings();
    settings->useFixedBasePosition()->setRawValue(fixed);
    settings->fixedBasePositionLatitude()->setRawValue(-33.123456789);
    settings->fixedBasePositionLongitude()->setRawValue(151.2093);
    settings->fixedBasePositionAltitude()->setRawValue(12.5);
    settings->fixedBasePositionAccuracy()->setRawValue(0.5);
    settings->surveyInAccuracyLimit()->setRawValue(2.0);
    settings->surveyInMinObservationDuration()->setRawValue(180);
    const auto restore = qScopeGuard([settings] {
        settings->useFixedBasePosition()->setRawValue(false);
        settings->surveyInMinObservationDuration()->setRawValue(1);
    });

    auto vehicle = std::make_unique<ConnectedSimulatedVehicle>();
    QVERIFY(vehicle->connect());
    SimulatedUbloxReceiver receiver(generation, startRate);
    QString error;
    QVERIFY2(receiver.open(error), qPrintable(error));
    QByteArrayList sent;
    connect(&receiver, &SimulatedUbloxReceiver::rtcmFrameSent, this,
            [&sent](const QByteArray& frame) { sent.append(frame); });

    QSignalSpy statusSpy(_manager, &GPSManager::surveyInStatus);
    _manager->connectGPS(receiver.portName(), QStringLiteral("U-blox RTK GPS"));
    if (!fixed) {
        // duration, accuracy, latitude, longitude, altitude, valid, active
        QTRY_VERIFY_WITH_TIMEOUT(!statusSpy.isEmpty() && statusSpy.last().at(5).toBool(), waitMs);
        QVERIFY(statusSpy.first().at(6).toBool());
    }
    QTRY_VERIFY_WITH_TIMEOUT(receiver.correctionsOn(), waitMs);
    // Both dialects end at 115200 baud.
    QCOMPARE(receiver.baudRate(), 115200u);
    const QMap<uint32_t, uint64_t> items = receiver.items();
    if (fixed) {
        // Latitude in 1e-7 degrees and its 1e-9 remainder.
        QCOMPARE(int32_t(uint32_t(items.value(0x40030009))), -331234567);
        QCOMPARE(int8_t(uint8_t(items.value(0x2003000c))), int8_t(-89));
        // Accuracy in 0.1 mm.
        QCOMPARE(items.value(0x4003000f), uint64_t(5000));
    } else if (generation == SimulatedUbloxReceiver::Generation::F9P) {
        // 2.0 m and 180 s.
        QCOMPARE(items.value(0x40030011), uint64_t(20000));
        QCOMPARE(items.value(0x40030010), uint64_t(180));
    }

    SimulatedRtcmHandler* rtcm = vehicle->simulated()->rtcm();
    QTRY_VERIFY_WITH_TIMEOUT(rtcm->frames().size() >= 3, waitMs);
    QCOMPARE(rtcm->frames().mid(0, 3), sent.mid(0, 3));
    QCOMPARE(rtcm->droppedFrames(), 0);
    _manager->disconnectGPS();
    vehicle.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void GPSManagerTest::septentrioBaseStation_data()
{
    QTest::addColumn<QByteArray>("port");
    QTest::newRow("COM1") << QByteArray("COM1");
    QTest::newRow("USB1") << QByteArray("USB1");
}

void GPSManagerTest::septentrioBaseStation()
{
    QFETCH(QByteArray, port);

    auto vehicle = std::make_unique<ConnectedSimulatedVehicle>();
    QVERIFY(vehicle->connect());
    SimulatedSeptentrioReceiver receiver(port);
    QString error;
    QVERIFY2(receiver.open(error), qPrintable(error));
    QByteArrayList sent;
    connect(&receiver, &SimulatedSeptentrioReceiver::rtcmFrameSent, this,
            [&sent](const QByteArray& frame) { sent.append(frame); });

    _manager->connectGPS(receiver.portName(), QStringLiteral("Septentrio RTK GPS"));
    SimulatedRtcmHandler* rtcm = vehicle->simulated()->rtcm();
    QTRY_VERIFY_WITH_TIMEOUT(rtcm->frames().size() >= 3, waitMs);
    // Frames sent while the driver still collected the last command's
    // replies are read as text; from the first one decoded on, none is lost.
    const int first = sent.indexOf(rtcm->frames().first());
    QVERIFY(first >= 0);
    QCOMPARE(rtcm->frames().mid(0, 3), sent.mid(first, 3));
    QCOMPARE(rtcm->droppedFrames(), 0);
    // The corrections leave on the port the receiver named in its prompt.
    QVERIFY(receiver.commands().contains("setDataInOut, " + port + ", Auto, RTCMv3"));
    _manager->disconnectGPS();
    vehicle.reset();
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

TAV_REGISTER_APP_TEST(GPSManagerTest)

#include "GPSManagerTest.moc"
