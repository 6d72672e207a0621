/*
 * Checks GPSManager end to end with two simulated receiver families. Each case connects a
 * simulated vehicle, opens a simulated receiver and passes its port name to connectGPS, then waits
 * for corrections to reach the vehicle's RTCM handler. The frames the receiver reports as sent are
 * compared with the frames rebuilt at the vehicle, so a loss between the two shows up. All cases
 * share one manager and one set of shortened timings, which is why each must end disconnected
 * before the next begins.
 */
#include "GPSProvider.h"

#include "ConnectedSimulatedVehicle.h"
#include "GPSManager.h"
#include "GPSTiming.h"
#include "RTKSettings.h"
#include "SettingsManager.h"
#include "SimulatedRtcmHandler.h"
#include "SimulatedSeptentrioReceiver.h"
#include "SimulatedUbloxReceiver.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

constexpr int providerWaitMs = TavTestWaits::arrivalMs;

} // namespace

// Each receiver family from connectGPS to the vehicles: the provider's
// thread drives the family's driver against a simulated receiver on a
// pseudo-terminal until its corrections are rebuilt at a simulated
// autopilot.
class GPSProviderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void ubloxBaseStation_data();
    void ubloxBaseStation();
    void septentrioBaseStation_data();
    void septentrioBaseStation();

private:
    // Borrowed from the toolbox in initTestCase and shared by all cases; this class does not
    // delete it.
    GPSManager* _manager = nullptr;
};

void GPSProviderTest::initTestCase()
{
    GPSTiming timing;
    timing.receiveTimeoutMs = 300;
    // Each silent candidate line speed costs one of these.
    timing.ubxDetectionAckTimeoutMs = 500;
    timing.sbfReplyWindowMs = 150;
    // Must be in place before the first connectGPS. The values apply to the whole process until
    // cleanupTestCase puts the defaults back.
    GPSTiming::set(timing);
    _manager = tavApp()->toolbox()->gpsManager();
}

void GPSProviderTest::cleanupTestCase()
{
    GPSTiming::set(GPSTiming{});
}

void GPSProviderTest::cleanup()
{
    // Taken before disconnectGPS, since a QPointer turns null when its object is destroyed. This
    // runs after a failed case too, where an early return skipped the case's own disconnect; after
    // a case that already disconnected there may be no provider left, and the check passes on
    // null.
    const QPointer<const GPSProvider> provider(_manager->provider());
    _manager->disconnectGPS();
    // Ended within the manager's wait, so it went at once.
    QVERIFY(provider.isNull());
}

void GPSProviderTest::ubloxBaseStation_data()
{
    // Column types must match the streamed values exactly, hence the u suffix on the rates below.
    QTest::addColumn<SimulatedUbloxReceiver::Generation>("generation");
    QTest::addColumn<unsigned>("startRate");
    QTest::addColumn<bool>("fixed");

    QTest::newRow("F9P at 38400, survey-in") << SimulatedUbloxReceiver::Generation::F9P << 38400u << false;
    QTest::newRow("M8 at 9600, survey-in") << SimulatedUbloxReceiver::Generation::M8 << 9600u << false;
    QTest::newRow("F9P at 115200, fixed base") << SimulatedUbloxReceiver::Generation::F9P << 115200u << true;
}

void GPSProviderTest::ubloxBaseStation()
{
    QFETCH(SimulatedUbloxReceiver::Generation, generation);
    QFETCH(unsigned, startRate);
    QFETCH(bool, fixed);

    RTKSettings* settings = tavApp()->toolbox()->settingsManager()->rtkSettings();
    settings->useFixedBasePosition()->setRawValue(fixed);
    // Nine decimals, so that the latitude does not fit in whole 1e-7 degree steps and its
    // remainder has something to carry.
    settings->fixedBasePositionLatitude()->setRawValue(-33.123456789);
    settings->fixedBasePositionLongitude()->setRawValue(151.2093);
    settings->fixedBasePositionAltitude()->setRawValue(12.5);
    settings->fixedBasePositionAccuracy()->setRawValue(0.5);
    settings->surveyInAccuracyLimit()->setRawValue(2.0);
    settings->surveyInMinObservationDuration()->setRawValue(180);
    // A guard rather than closing statements, because a failing QVERIFY or QCOMPARE returns from
    // the function at once and would leave fixed-base mode on for later cases.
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
    // Connected before connectGPS, so the list starts with the receiver's first frame and can be
    // compared from index 0.
    connect(&receiver, &SimulatedUbloxReceiver::rtcmFrameSent, this,
            [&sent](const QByteArray& frame) { sent.append(frame); });

    QSignalSpy statusSpy(_manager, &GPSManager::surveyInStatus);
    _manager->connectGPS(receiver.portName(), QStringLiteral("U-blox RTK GPS"));
    // A fixed base has no survey to wait for. Otherwise the last status must become valid, while
    // the first one recorded must have been active, which shows that a survey ran before it was
    // accepted.
    if (!fixed) {
        // duration, accuracy, latitude, longitude, altitude, valid, active
        QTRY_VERIFY_WITH_TIMEOUT(!statusSpy.isEmpty() && statusSpy.last().at(5).toBool(), providerWaitMs);
        QVERIFY(statusSpy.first().at(6).toBool());
    }
    // The rate and the configuration items are read only after this, once the driver has got as
    // far as turning corrections on.
    QTRY_VERIFY_WITH_TIMEOUT(receiver.correctionsOn(), providerWaitMs);
    // Both dialects end at 115200 baud.
    QCOMPARE(receiver.baudRate(), 115200u);
    // Values come back as unsigned 64-bit, so signed ones are narrowed first and then
    // reinterpreted: -89 is held as 167 in eight bits. The latitude -33.123456789 is cut towards
    // zero to -331234567, leaving -0.89 of a step, or -89 in units of 1e-9. An M8 survey-in
    // compares none of these items.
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
    QTRY_VERIFY_WITH_TIMEOUT(rtcm->frames().size() >= 3, providerWaitMs);
    // Only the first three are compared, as the receiver may go on sending while the test reads
    // both lists.
    QCOMPARE(rtcm->frames().mid(0, 3), sent.mid(0, 3));
    QCOMPARE(rtcm->droppedFrames(), 0);
    _manager->disconnectGPS();
    vehicle.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void GPSProviderTest::septentrioBaseStation_data()
{
    QTest::addColumn<QByteArray>("port");
    QTest::newRow("COM1") << QByteArray("COM1");
    QTest::newRow("USB1") << QByteArray("USB1");
}

void GPSProviderTest::septentrioBaseStation()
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
    QTRY_VERIFY_WITH_TIMEOUT(rtcm->frames().size() >= 3, providerWaitMs);
    // Frames sent while the driver still collected the last command's
    // replies are read as text; from the first one decoded on, none is lost.
    const int first = sent.indexOf(rtcm->frames().first());
    // indexOf gives -1 when the first rebuilt frame was never sent, which would make the
    // comparison below meaningless. If two frames were read as text, first is 2 and sent frames 2
    // to 4 must match.
    QVERIFY(first >= 0);
    QCOMPARE(rtcm->frames().mid(0, 3), sent.mid(first, 3));
    QCOMPARE(rtcm->droppedFrames(), 0);
    // The corrections leave on the port the receiver named in its prompt.
    QVERIFY(receiver.commands().contains("setDataInOut, " + port + ", Auto, RTCMv3"));
    _manager->disconnectGPS();
    vehicle.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

TAV_REGISTER_APP_TEST(GPSProviderTest)

#include "GPSProviderTest.moc"
