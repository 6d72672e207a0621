/*
 * Drives the RemoteIDManager of a simulated vehicle and checks the Open Drone ID messages that
 * arrive there. A test calls _connect(), fills in the settings, then either lets the manager's
 * timer send or runs one cycle with _sendCycle(), and decodes the arrivals with _received(). Arm
 * status reports come from the simulated transmitter or directly through _deliverArmStatus(). The
 * ground position comes as NMEA text over a local TCP connection. Settings and position manager
 * belong to the application and outlive a vehicle, so init() and cleanup() put them back around
 * each row.
 */
#include "RemoteIDManager.h"

#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "ParameterManager.h"
#include "RemoteIDSettings.h"
#include "SettingsManager.h"
#include "SimulatedOpenDroneId.h"
#include "TavApplication.h"
#include "TavPositionManager.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cmath>
#include <cstring>
#include <memory>

using namespace VehicleTestHelpers;

namespace {

constexpr int remoteIdWaitMs = TavTestWaits::arrivalMs;
constexpr uint8_t odidComponent = MAV_COMP_ID_ODID_TXRX_2;
// Sixteen characters of number, the last of them the check character, then a dash and three secret
// characters.
const QString validEUNumber = QStringLiteral("FIN87astrdge12k8-xyz");

// Reached through the application's toolbox, so it can be used only after initTestCase() has
// booted the application. The same object serves every test.
RemoteIDSettings* settings()
{
    return tavApp()->toolbox()->settingsManager()->remoteIDSettings();
}

TavPositionManager* positionManager()
{
    return tavApp()->toolbox()->positionManager();
}

// An NMEA sentence with its checksum.
QByteArray nmea(const QByteArray& body)
{
    // The checksum is the XOR of the characters between '$' and '*', both left out. It is written
    // as two upper-case hex digits, so 0x5 becomes "05".
    quint8 checksum = 0;
    for (const char c : body) {
        checksum ^= static_cast<quint8>(c);
    }
    return '$' + body + '*' + QByteArray::number(checksum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// A fix at 47.5 N 8.25 E, HDOP 1.0, with or without its altitude of 488 m.
QByteArray fixSentences(bool withAltitude)
{
    // Without the altitude the field stays in place but empty, so the fields after it keep their
    // positions.
    const QByteArray altitude = withAltitude ? "488.0" : "";
    // NMEA writes degrees and minutes together: 4730.000 is 47 degrees 30 minutes, or 47.5, and
    // 00815.000 is 8 degrees 15 minutes, or 8.25. GGA has only the time of day; the date, 1
    // January 2024, comes with RMC.
    return nmea("GPGGA,120000.00,4730.000,N,00815.000,E,1,08,1.0," + altitude + ",M,47.0,M,,") +
           nmea("GPGSA,A,3,01,02,03,04,05,06,07,08,,,,,1.5,1.0,1.2") +
           nmea("GPRMC,120000.00,A,4730.000,N,00815.000,E,0.0,45.0,010124,,,A");
}

// Takes exactly size bytes, because a MAVLink text field that is filled completely has no
// terminating zero to stop at.
QByteArray textOf(const char* field, size_t size)
{
    return QByteArray(field, int(size));
}

// The last argument also cuts a longer text. At size 20, "ABC123" gets 14 zero bytes, and a text
// of 30 characters keeps its first 20.
QByteArray padded(const QByteArray& text, int size)
{
    return text.leftJustified(size, '\0', true);
}

} // namespace

class RemoteIDManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void armStatusSenders_data();
    void armStatusSenders();
    void armStatusFlags();
    void cycleStopsWithoutArmStatus();
    void disabledSendsNothing();
    void operatorPosition_data();
    void operatorPosition();
    void textsCutAndPadded_data();
    void textsCutAndPadded();
    void emergency();
    void euOperatorNumber_data();
    void euOperatorNumber();
    void euOperatorNumberAccepted();

private:
    // Needs a vehicle, so call it after _connect() has succeeded, and don't keep the pointer
    // beyond _disconnect().
    RemoteIDManager* _manager() const { return _connection.vehicle()->remoteIDManager(); }
    // A vehicle for the current test function; false when it did not come up.
    bool _connect();
    void _disconnect();
    // Runs one send cycle and waits until what it sent has arrived.
    void _sendCycle();
    // Payload follows from the decode function passed in, which must be the one that belongs to
    // msgid.
    template<typename Payload>
    QList<Payload> _received(uint32_t msgid, void (*decode)(const mavlink_message_t*, Payload*)) const;
    void _openNmeaReceiver();
    void _feedPosition(bool withAltitude);
    void _deliverArmStatus(uint8_t status, const QByteArray& error = {});

    ConnectedSimulatedVehicle _connection;
    // The test function the present vehicle was connected for, empty when there is none.
    // _connect() reuses a vehicle only for the same function.
    QString _connectedFor;
    const QStringList _sharedByRows{QStringLiteral("operatorPosition"), QStringLiteral("textsCutAndPadded")};
    // What the manager takes for the current time. Its clock reads this member at each call, so a
    // test may change it after connecting.
    QDateTime _now;
    QTcpServer _nmeaServer;
    // The two ends of one local connection: the test writes sentences into the writer, and the
    // position manager reads them from the reader.
    std::unique_ptr<QTcpSocket> _nmeaWriter;
    std::unique_ptr<QTcpSocket> _nmeaReader;
};

void RemoteIDManagerTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
}

void RemoteIDManagerTest::init()
{
    // Settings are shared by all tests, and rows that keep their vehicle would otherwise also
    // inherit what the row before had set.
    RemoteIDSettings* group = settings();
    for (Fact* fact : {group->enable(), group->operatorID(), group->operatorIDValid(), group->operatorIDType(),
                       group->sendOperatorID(), group->selfIDFree(), group->selfIDEmergency(),
                       group->selfIDExtended(), group->selfIDType(), group->sendSelfID(), group->basicID(),
                       group->basicIDType(), group->basicIDUaType(), group->sendBasicID(), group->region(),
                       group->locationType(), group->latitudeFixed(), group->longitudeFixed(),
                       group->altitudeFixed(), group->classificationType(), group->categoryEU(), group->classEU()}) {
        fact->setRawValue(fact->rawDefaultValue());
    }
    // Comes after the loop, which resets this setting as well.
    group->enable()->setRawValue(true);
    // The same moment as in the NMEA sentences, so the manager's clock does not depend on the day
    // the test runs.
    _now = QDateTime(QDate(2024, 1, 1), QTime(12, 0, 0), Qt::UTC);
}

void RemoteIDManagerTest::cleanup()
{
    // The position manager has to let go of the socket before it is deleted on the next line.
    positionManager()->setNmeaDevice(nullptr);
    _nmeaReader.reset();
    _nmeaWriter.reset();
    _nmeaServer.close();
    // The rows of a table that only runs send cycles share one vehicle; a
    // failed row may have left a cycle midway, and the next gets a new one.
    if (QTest::currentTestFailed() || !_sharedByRows.contains(QString::fromLatin1(QTest::currentTestFunction()))) {
        _disconnect();
    }
}

void RemoteIDManagerTest::cleanupTestCase()
{
    _disconnect();
}

bool RemoteIDManagerTest::_connect()
{
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    // Later rows of a shared test function get the vehicle of the first row, which saves a new
    // connection for each.
    if (_connection.vehicle() != nullptr && _connectedFor == function) {
        return true;
    }
    _disconnect();
    if (!BringUpTestSetUp::connectAfterInitialConnect(_connection)) {
        return false;
    }
    // Set only once the connection stands, so a failed attempt is never taken for a usable
    // vehicle.
    _connectedFor = function;
    // The manager has to judge the age of a position by _now; with the real time the limits of
    // 5000 and 5001 ms could not be hit exactly.
    _manager()->setClock([this] { return _now; });
    return true;
}

void RemoteIDManagerTest::_disconnect()
{
    // Cleared along with the connection, so that the next _connect() sets up a new one even within
    // the same function.
    _connectedFor.clear();
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

void RemoteIDManagerTest::_sendCycle()
{
    // Leaves only this cycle's messages to be counted. It also drops earlier parameter requests,
    // one of which would end the wait below at once.
    _connection.simulated()->clearReceivedMessages();
    // Called directly rather than left to the timer, so a test gets exactly one cycle at a moment
    // it chooses.
    _manager()->_sendMessages();
    // Whatever the cycle sent arrives before the answer to this.
    _connection.vehicle()->parameterManager()->refreshParameter(-1, QStringLiteral("SYS_AUTOSTART"));
    // Waiting on the request that follows makes an empty result meaningful: a Remote ID message
    // still missing now was not sent, rather than being late.
    QTRY_VERIFY_WITH_TIMEOUT(!_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_READ).isEmpty(),
                             remoteIdWaitMs);
}

template<typename Payload>
QList<Payload> RemoteIDManagerTest::_received(uint32_t msgid,
                                              void (*decode)(const mavlink_message_t*, Payload*)) const
{
    // Keeps the order of arrival. The list is empty when no such message came, so callers compare
    // its size before they take the first.
    QList<Payload> payloads;
    for (const mavlink_message_t& message : _connection.simulated()->receivedMessages(msgid)) {
        Payload payload;
        decode(&message, &payload);
        payloads.append(payload);
    }
    return payloads;
}

void RemoteIDManagerTest::_openNmeaReceiver()
{
    // Port 0 lets the system choose a free one, so test runs side by side do not collide.
    QVERIFY(_nmeaServer.listen(QHostAddress::LocalHost, 0));
    _nmeaWriter = std::make_unique<QTcpSocket>();
    _nmeaWriter->connectToHost(QHostAddress::LocalHost, _nmeaServer.serverPort());
    QVERIFY(_nmeaServer.waitForNewConnection(remoteIdWaitMs));
    _nmeaReader.reset(_nmeaServer.nextPendingConnection());
    // The server is the parent of the sockets it hands out. Without a parent the socket belongs to
    // the unique_ptr alone.
    _nmeaReader->setParent(nullptr);
    QVERIFY(_nmeaWriter->waitForConnected(remoteIdWaitMs));
    // The station's position comes from this receiver alone: selecting it
    // again forgets what an earlier source reported.
    positionManager()->setNmeaDevice(_nmeaReader.get());
    positionManager()->selectPositionSource(TavPositionManager::NmeaSource);
    QVERIFY(!positionManager()->positionInfo().isValid());
}

void RemoteIDManagerTest::_feedPosition(bool withAltitude)
{
    // The spy stands before the sentences are written, so the update can't slip by unseen.
    QSignalSpy updateSpy(positionManager(), &TavPositionManager::positionInfoUpdated);
    _nmeaWriter->write(fixSentences(withAltitude));
    // Asks for an update signal as well as a valid position, so the caller goes on only after the
    // position has been announced.
    QTRY_VERIFY_WITH_TIMEOUT(positionManager()->positionInfo().isValid() && !updateSpy.isEmpty(), remoteIdWaitMs);
}

void RemoteIDManagerTest::_deliverArmStatus(uint8_t status, const QByteArray& error)
{
    // Starts as all zeros, so an error text shorter than the field ends in a zero without further
    // work. The copy below is bounded by the field, so a longer text is cut.
    mavlink_open_drone_id_arm_status_t armStatus{};
    armStatus.status = status;
    std::memcpy(armStatus.error, error.constData(), size_t(qMin(error.size(), int(sizeof(armStatus.error)))));
    // The tests check the manager's flags right after this call, without a wait in between.
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_OPEN_DRONE_ID_ARM_STATUS, armStatus);
}

void RemoteIDManagerTest::armStatusSenders_data()
{
    QTest::addColumn<uint8_t>("component");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("autopilot") << uint8_t(MAV_COMP_ID_AUTOPILOT1) << true;
    QTest::newRow("transmitter 237") << odidComponent << true;
    QTest::newRow("component 2") << uint8_t(2) << false;
}

// The transmitter's reports, through the autopilot or from the transmitter
// itself, start the cycle; another component's do not.
void RemoteIDManagerTest::armStatusSenders()
{
    QFETCH(uint8_t, component);
    QFETCH(bool, accepted);

    QVERIFY(_connect());

    RemoteIDManager* manager = _manager();
    QSignalSpy commsSpy(manager, &RemoteIDManager::commsGoodChanged);
    // A refused report changes nothing in the manager that could be waited for. The vehicle's own
    // signal shows that the report has arrived, and only then does an unchanged flag prove
    // anything.
    QSignalSpy receivedSpy(_connection.vehicle(), &Vehicle::mavlinkMessageReceived);
    _connection.simulated()->openDroneId()->startArmStatus(component, MAV_ODID_ARM_STATUS_GOOD_TO_ARM);
    const auto armStatusArrived = [&receivedSpy] {
        // The vehicle's signal covers all its traffic, so the arm status has to be picked out by
        // message id.
        for (const QList<QVariant>& arguments : receivedSpy) {
            if (arguments.first().value<mavlink_message_t>().msgid == MAVLINK_MSG_ID_OPEN_DRONE_ID_ARM_STATUS) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(armStatusArrived(), remoteIdWaitMs);
    // Each flag must equal "accepted": a refused component moves neither of them and causes no
    // change signal.
    QCOMPARE(manager->commsGood(), accepted);
    QCOMPARE(manager->armStatusGood(), accepted);
    QCOMPARE(commsSpy.count(), accepted ? 1 : 0);
    if (!accepted) {
        return;
    }
    // The cycle runs on its own timer: the system message goes out each second.
    QTRY_VERIFY_WITH_TIMEOUT(!_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_OPEN_DRONE_ID_SYSTEM).isEmpty(),
                             remoteIdWaitMs);
    const mavlink_message_t system =
        _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_OPEN_DRONE_ID_SYSTEM).first();
    // The station sends under this component id, and the message is aimed at the connected
    // vehicle's system id.
    QCOMPARE(system.compid, uint8_t(MAV_COMP_ID_MISSIONPLANNER));
    QCOMPARE(mavlink_msg_open_drone_id_system_get_target_system(&system), ConnectedSimulatedVehicle::systemId);
}

void RemoteIDManagerTest::armStatusFlags()
{
    QVERIFY(_connect());
    RemoteIDManager* manager = _manager();
    QSignalSpy goodSpy(manager, &RemoteIDManager::armStatusGoodChanged);
    QSignalSpy errorSpy(manager, &RemoteIDManager::armStatusErrorChanged);
    QSignalSpy basicIDSpy(manager, &RemoteIDManager::basicIDGoodChanged);
    // The basic id counts as good until the device complains about it, so the first report below
    // makes a real change.
    QVERIFY(manager->basicIDGood());

    // This text is what turns the basic id bad: the report's status is only a generic failure, and
    // the reason stands in the error field.
    _deliverArmStatus(MAV_ODID_ARM_STATUS_PRE_ARM_FAIL_GENERIC, "missing basic_id message");
    QVERIFY(manager->commsGood());
    QVERIFY(!manager->armStatusGood());
    QVERIFY(!manager->basicIDGood());
    QCOMPARE(manager->armStatusError(), QStringLiteral("missing basic_id message"));
    QCOMPARE(goodSpy.count(), 1);
    QCOMPARE(errorSpy.count(), 1);

    // Another failure leaves the basic id as the device last said.
    _deliverArmStatus(MAV_ODID_ARM_STATUS_PRE_ARM_FAIL_GENERIC, "Missing basic_id message");
    QVERIFY(!manager->basicIDGood());
    QCOMPARE(manager->armStatusError(), QStringLiteral("Missing basic_id message"));
    QCOMPARE(errorSpy.count(), 2);

    // A good report clears both flags. basicIDGood has then signalled twice, once going bad and
    // once coming back, so the second failure caused no signal.
    _deliverArmStatus(MAV_ODID_ARM_STATUS_GOOD_TO_ARM);
    QVERIFY(manager->armStatusGood());
    QVERIFY(manager->basicIDGood());
    QCOMPARE(basicIDSpy.count(), 2);
    // The good report came with an empty error, yet the last error text stays.
    QCOMPARE(manager->armStatusError(), QStringLiteral("Missing basic_id message"));
    goodSpy.clear();
    // Repeating the same good state must not signal again.
    _deliverArmStatus(MAV_ODID_ARM_STATUS_GOOD_TO_ARM);
    QCOMPARE(goodSpy.count(), 0);
}

// Without a report for 2.5 s the cycle stops; the next report starts it again.
void RemoteIDManagerTest::cycleStopsWithoutArmStatus()
{
    QVERIFY(_connect());
    RemoteIDManager* manager = _manager();
    SimulatedOpenDroneId* transmitter = _connection.simulated()->openDroneId();
    QSignalSpy commsSpy(manager, &RemoteIDManager::commsGoodChanged);
    transmitter->startArmStatus(odidComponent, MAV_ODID_ARM_STATUS_GOOD_TO_ARM);
    // The cycle has to be seen running before it is stopped, or the silence checked later would
    // prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(manager->commsGood(), remoteIdWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_OPEN_DRONE_ID_SYSTEM).isEmpty(),
                             remoteIdWaitMs);

    transmitter->stopArmStatus();
    // No stop is announced; the flag falls only when the reports have been missing long enough, so
    // the wait has to outlast those 2.5 s.
    QTRY_VERIFY_WITH_TIMEOUT(!manager->commsGood(), remoteIdWaitMs);
    // One change to good and one back.
    QCOMPARE(commsSpy.count(), 2);
    // The flags keep what the device said last.
    QVERIFY(manager->armStatusGood());

    // Nothing went out while the device was silent, for as long as two of
    // the station's heartbeats.
    _connection.simulated()->clearReceivedMessages();
    const auto systemsSent = [this] {
        return _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_OPEN_DRONE_ID_SYSTEM).size();
    };
    // Heartbeats go on while the Remote ID messages rest. Seeing two of them measures the time and
    // also shows that the link still delivers.
    QTRY_VERIFY_WITH_TIMEOUT(
        _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_HEARTBEAT).size() >= 2, remoteIdWaitMs);
    QCOMPARE(systemsSent(), 0);

    transmitter->startArmStatus(odidComponent, MAV_ODID_ARM_STATUS_GOOD_TO_ARM);
    QTRY_VERIFY_WITH_TIMEOUT(manager->commsGood(), remoteIdWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(systemsSent() > 0, remoteIdWaitMs);
}

// "enable" off: the flags follow the device, but nothing is sent.
void RemoteIDManagerTest::disabledSendsNothing()
{
    QVERIFY(_connect());
    settings()->enable()->setRawValue(false);
    // The single messages are switched on and given content, so the main switch alone can account
    // for the silence.
    settings()->sendBasicID()->setRawValue(true);
    settings()->basicID()->setRawValue(QStringLiteral("ABC123"));
    settings()->sendSelfID()->setRawValue(true);
    _deliverArmStatus(MAV_ODID_ARM_STATUS_GOOD_TO_ARM);
    QVERIFY(_manager()->armStatusGood());
    _sendCycle();
    for (uint32_t msgid : {MAVLINK_MSG_ID_OPEN_DRONE_ID_SYSTEM, MAVLINK_MSG_ID_OPEN_DRONE_ID_BASIC_ID,
                           MAVLINK_MSG_ID_OPEN_DRONE_ID_SELF_ID, MAVLINK_MSG_ID_OPEN_DRONE_ID_OPERATOR_ID}) {
        QVERIFY(_connection.simulated()->receivedMessages(msgid).isEmpty());
    }

    // With nothing changed but the main switch, one cycle sends one of each message asked for. The
    // operator id, which this test does not switch on, stays out.
    settings()->enable()->setRawValue(true);
    _sendCycle();
    QCOMPARE(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_OPEN_DRONE_ID_SYSTEM).size(), 1);
    QCOMPARE(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_OPEN_DRONE_ID_BASIC_ID).size(), 1);
    QCOMPARE(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_OPEN_DRONE_ID_SELF_ID).size(), 1);
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_OPEN_DRONE_ID_OPERATOR_ID).isEmpty());
}

// "systemSent" and "gcsGPSGood" are separate because a bad position does not by itself hold the
// message back: in most such rows it goes out with zeros for latitude and altitude. Latitudes are
// expected in units of 1e-7 degrees.
void RemoteIDManagerTest::operatorPosition_data()
{
    QTest::addColumn<int>("locationType");
    QTest::addColumn<int>("region");
    QTest::addColumn<double>("latitudeFixed");
    QTest::addColumn<int>("feed"); // 0 none, 1 with altitude, 2 without
    QTest::addColumn<int>("ageMs");
    QTest::addColumn<bool>("systemSent");
    QTest::addColumn<bool>("gcsGPSGood");
    QTest::addColumn<int>("latitudeE7");
    QTest::addColumn<float>("altitude");

    const int fixed = MAV_ODID_OPERATOR_LOCATION_TYPE_FIXED;
    const int live = MAV_ODID_OPERATOR_LOCATION_TYPE_LIVE_GNSS;
    // 47.25 degrees times 1e7 gives 472500000. The live rows hold a fixed latitude of 0.0, so
    // using the wrong source would show in the result.
    QTest::newRow("fixed") << fixed << 0 << 47.25 << 0 << 0 << true << true << 472500000 << 500.0f;
    // Latitude ends at 90, so 91 is refused and the message carries zeros instead of the figure.
    QTest::newRow("fixed latitude 91") << fixed << 0 << 91.0 << 0 << 0 << true << false << 0 << 0.0f;
    QTest::newRow("live 5000 ms old") << live << 0 << 0.0 << 1 << 5000 << true << true << 475000000 << 488.0f;
    // The limit includes 5000 ms; one millisecond more makes the position stale, and it is not
    // sent even as a last known place.
    QTest::newRow("live 5001 ms old") << live << 0 << 0.0 << 1 << 5001 << true << false << 0 << 0.0f;
    // Region 0 needs an altitude, and without one the whole message is held back. Region 1 accepts
    // the same fix and sends -1000, the value MAVLink uses for an unknown altitude.
    QTest::newRow("FAA without altitude") << live << 0 << 0.0 << 2 << 0 << false << false << 0 << 0.0f;
    QTest::newRow("EU without altitude") << live << 1 << 0.0 << 2 << 0 << true << true << 475000000 << -1000.0f;
    // Here the receiver is open but never delivers a sentence.
    QTest::newRow("no ground position") << live << 0 << 0.0 << 0 << 0 << true << false << 0 << 0.0f;
}

void RemoteIDManagerTest::operatorPosition()
{
    QFETCH(int, locationType);
    QFETCH(int, region);
    QFETCH(double, latitudeFixed);
    QFETCH(int, feed);
    QFETCH(int, ageMs);
    QFETCH(bool, systemSent);
    QFETCH(bool, gcsGPSGood);
    QFETCH(int, latitudeE7);
    QFETCH(float, altitude);

    QVERIFY(_connect());
    const int live = MAV_ODID_OPERATOR_LOCATION_TYPE_LIVE_GNSS;
    // Set for each row, fixed figures included, since init() has just put the settings back to
    // their defaults.
    settings()->locationType()->setRawValue(locationType);
    settings()->region()->setRawValue(region);
    settings()->latitudeFixed()->setRawValue(latitudeFixed);
    settings()->longitudeFixed()->setRawValue(8.5);
    settings()->altitudeFixed()->setRawValue(500.0);
    // Two different numbers, so that a mix-up of category and class would show below.
    settings()->categoryEU()->setRawValue(2);
    settings()->classEU()->setRawValue(3);
    // Only a live position needs the receiver. Opening it also clears a position left by an
    // earlier row on the same vehicle.
    if (locationType == live) {
        _openNmeaReceiver();
    }
    if (feed != 0) {
        _feedPosition(feed == 1);
        // The clock is set from the fix's own timestamp, so the age is exact however long the
        // delivery took. For a fix at 12:00:00, an age of 5001 ms puts the clock at 12:00:05.001.
        _now = positionManager()->positionInfo().timestamp().toUTC().addMSecs(ageMs);
    }

    _sendCycle();
    const QList<mavlink_open_drone_id_system_t> systems =
        _received(MAVLINK_MSG_ID_OPEN_DRONE_ID_SYSTEM, mavlink_msg_open_drone_id_system_decode);
    // Read after the cycle, and also for the row in which no message goes out.
    QCOMPARE(_manager()->gcsGPSGood(), gcsGPSGood);
    QCOMPARE(systems.size(), systemSent ? 1 : 0);
    if (!systemSent) {
        return;
    }
    const mavlink_open_drone_id_system_t system = systems.first();
    // Truncated: the parsed degrees may lie a hair below the figure.
    QVERIFY2(std::abs(system.operator_latitude - latitudeE7) <= 1, qPrintable(QString::number(system.operator_latitude)));
    QCOMPARE(system.operator_altitude_geo, altitude);
    QCOMPARE(system.operator_location_type, uint8_t(locationType));
    QCOMPARE(system.category_eu, uint8_t(2));
    QCOMPARE(system.class_eu, uint8_t(3));
    // One aircraft, and no operating area given: ceiling and floor carry the same -1000 for
    // unknown.
    QCOMPARE(system.area_count, uint16_t(1));
    QCOMPARE(system.area_ceiling, -1000.0f);
    QCOMPARE(system.area_floor, -1000.0f);
    QCOMPARE(system.target_system, ConnectedSimulatedVehicle::systemId);
}

void RemoteIDManagerTest::textsCutAndPadded_data()
{
    QTest::addColumn<QString>("text");

    // 30 characters, more than the 20 of the two ids and the 23 of the description. The ids must
    // end at T and the description at W.
    QTest::newRow("longer than every field") << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    QTest::newRow("shorter than every field") << QStringLiteral("ABC123");
}

void RemoteIDManagerTest::textsCutAndPadded()
{
    QFETCH(QString, text);

    QVERIFY(_connect());

    settings()->basicID()->setRawValue(text);
    settings()->basicIDType()->setRawValue(MAV_ODID_ID_TYPE_SERIAL_NUMBER);
    settings()->basicIDUaType()->setRawValue(MAV_ODID_UA_TYPE_HELICOPTER_OR_MULTIROTOR);
    settings()->sendBasicID()->setRawValue(true);
    settings()->selfIDFree()->setRawValue(text);
    settings()->selfIDType()->setRawValue(MAV_ODID_DESC_TYPE_TEXT);
    settings()->sendSelfID()->setRawValue(true);
    settings()->operatorID()->setRawValue(text);
    settings()->sendOperatorID()->setRawValue(true);
    // Storing the text is not all: the manager takes up the stored operator id in this call, and
    // operatorIDGood is checked before the cycle runs.
    _manager()->setOperatorID();
    QVERIFY(_manager()->operatorIDGood());

    _sendCycle();
    const QByteArray bytes = text.toLatin1();
    const auto basicIDs = _received(MAVLINK_MSG_ID_OPEN_DRONE_ID_BASIC_ID, mavlink_msg_open_drone_id_basic_id_decode);
    QCOMPARE(basicIDs.size(), 1);
    // The field is an array of uint8_t, hence the cast. Comparing all 20 bytes also checks that
    // the rest is zero and not left over from an earlier text.
    QCOMPARE(textOf(reinterpret_cast<const char*>(basicIDs.first().uas_id), 20), padded(bytes, 20));
    QCOMPARE(basicIDs.first().id_type, uint8_t(MAV_ODID_ID_TYPE_SERIAL_NUMBER));
    QCOMPARE(basicIDs.first().ua_type, uint8_t(MAV_ODID_UA_TYPE_HELICOPTER_OR_MULTIROTOR));
    // The station does not fill this field in, so it has to go out as zeros.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(basicIDs.first().id_or_mac), 20), QByteArray(20, '\0'));
    const auto selfIDs = _received(MAVLINK_MSG_ID_OPEN_DRONE_ID_SELF_ID, mavlink_msg_open_drone_id_self_id_decode);
    QCOMPARE(selfIDs.size(), 1);
    QCOMPARE(textOf(selfIDs.first().description, 23), padded(bytes, 23));
    QCOMPARE(selfIDs.first().description_type, uint8_t(MAV_ODID_DESC_TYPE_TEXT));
    const auto operatorIDs =
        _received(MAVLINK_MSG_ID_OPEN_DRONE_ID_OPERATOR_ID, mavlink_msg_open_drone_id_operator_id_decode);
    QCOMPARE(operatorIDs.size(), 1);
    QCOMPARE(textOf(operatorIDs.first().operator_id, 20), padded(bytes, 20));
}

// Clearing an emergency never declared still sends the self id from then
// on, with its own type; a declared one goes as an emergency.
void RemoteIDManagerTest::emergency()
{
    QVERIFY(_connect());
    settings()->selfIDType()->setRawValue(MAV_ODID_DESC_TYPE_EXTENDED_STATUS);
    settings()->selfIDExtended()->setRawValue(QStringLiteral("survey"));
    // The type and text are set but sending the self id is not asked for, so this first cycle must
    // leave it out.
    _sendCycle();
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_OPEN_DRONE_ID_SELF_ID).isEmpty());

    QSignalSpy emergencySpy(_manager(), &RemoteIDManager::emergencyDeclaredChanged);
    // The signal comes even though no emergency was declared before. The call itself is what
    // starts the sending.
    _manager()->setEmergency(false);
    QCOMPARE(emergencySpy.count(), 1);
    // Two cycles show that the self id keeps going out and is not sent just once.
    for (int cycle = 0; cycle < 2; ++cycle) {
        _sendCycle();
        const auto selfIDs = _received(MAVLINK_MSG_ID_OPEN_DRONE_ID_SELF_ID, mavlink_msg_open_drone_id_self_id_decode);
        QCOMPARE(selfIDs.size(), 1);
        QCOMPARE(selfIDs.first().description_type, uint8_t(MAV_ODID_DESC_TYPE_EXTENDED_STATUS));
        // Built from a plain pointer, so it ends at the first zero. That works because "survey" is
        // shorter than the field.
        QCOMPARE(QByteArray(selfIDs.first().description), QByteArray("survey"));
    }

    _manager()->setEmergency(true);
    QVERIFY(_manager()->emergencyDeclared());
    _sendCycle();
    const auto selfIDs = _received(MAVLINK_MSG_ID_OPEN_DRONE_ID_SELF_ID, mavlink_msg_open_drone_id_self_id_decode);
    QCOMPARE(selfIDs.size(), 1);
    // The emergency type replaces the extended status that is still selected in the settings.
    QCOMPARE(selfIDs.first().description_type, uint8_t(MAV_ODID_DESC_TYPE_EMERGENCY));
    // 22 characters in a field of 23, which leaves room for the closing zero.
    QCOMPARE(QByteArray(selfIDs.first().description), QByteArray("Pilot Emergency Status"));
}

void RemoteIDManagerTest::euOperatorNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("valid");

    QTest::newRow("20 characters with the dash") << validEUNumber << true;
    // The dash may be missing: 16 characters of number and 3 of secret make 19.
    QTest::newRow("19 characters without a dash") << QStringLiteral("FIN87astrdge12k8xyz") << true;
    // Only the 16th character differs from the valid number, 9 in place of 8.
    QTest::newRow("wrong check character") << QStringLiteral("FIN87astrdge12k9-xyz") << false;
    // The number and its check character are unchanged here, so this fails only because the check
    // covers the secret characters too.
    QTest::newRow("wrong secret") << QStringLiteral("FIN87astrdge12k8-xya") << false;
    QTest::newRow("18 characters") << QStringLiteral("FIN87astrdge12k8xy") << false;
    // The length is right, but the 17th character is an x where the dash has to be.
    QTest::newRow("20 characters without a dash") << QStringLiteral("FIN87astrdge12k8xyzw") << false;
    QTest::newRow("lower-case country code") << QStringLiteral("fin87astrdge12k8-xyz") << false;
    QTest::newRow("digit in the country code") << QStringLiteral("F1N87astrdge12k8-xyz") << false;
    QTest::newRow("upper-case number") << QStringLiteral("FIN87ASTRDGE12K8-XYZ") << false;
}

void RemoteIDManagerTest::euOperatorNumber()
{
    QFETCH(QString, number);
    QFETCH(bool, valid);

    // A static function of the text alone, so these rows need no vehicle.
    QCOMPARE(RemoteIDManager::_isEUOperatorIDValid(number), valid);
}

// In the EU the accepted number loses its secret part, and goes out even
// when the operator id is not asked for.
void RemoteIDManagerTest::euOperatorNumberAccepted()
{
    QVERIFY(_connect());
    // Region 1 is the EU, where the number is checked and has to be sent.
    settings()->region()->setRawValue(1);
    RemoteIDManager* manager = _manager();
    // The number with the wrong check character goes first, so the flag is seen to stay false
    // before the valid one turns it true.
    manager->checkOperatorID(QStringLiteral("FIN87astrdge12k9-xyz"));
    QVERIFY(!settings()->operatorIDValid()->rawValue().toBool());
    manager->checkOperatorID(validEUNumber);
    QVERIFY(settings()->operatorIDValid()->rawValue().toBool());
    settings()->operatorID()->setRawValue(validEUNumber);
    // The stored number is not tested again.
    manager->checkOperatorID(validEUNumber);
    QVERIFY(settings()->operatorIDValid()->rawValue().toBool());

    QSignalSpy goodSpy(manager, &RemoteIDManager::operatorIDGoodChanged);
    // Cuts the stored number from 20 characters to 16: the dash and the three secret characters
    // are gone from the settings as well, not just from the message.
    manager->setOperatorID();
    QCOMPARE(goodSpy.count(), 1);
    QVERIFY(manager->operatorIDGood());
    QCOMPARE(settings()->operatorID()->rawValue().toString(), QStringLiteral("FIN87astrdge12k8"));

    _sendCycle();
    const auto operatorIDs =
        _received(MAVLINK_MSG_ID_OPEN_DRONE_ID_OPERATOR_ID, mavlink_msg_open_drone_id_operator_id_decode);
    QCOMPARE(operatorIDs.size(), 1);
    // Reads a fixed 16 bytes; the zero in the 17th shows that neither the dash nor the secret
    // follows them.
    QCOMPARE(QByteArray(operatorIDs.first().operator_id, 16), QByteArray("FIN87astrdge12k8"));
    QCOMPARE(operatorIDs.first().operator_id[16], '\0');
}

#include "RemoteIDManagerTest.moc"

TAV_REGISTER_APP_TEST(RemoteIDManagerTest)
