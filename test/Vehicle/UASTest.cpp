/*
 * Checks that the UAS object of a live vehicle turns log messages into signals with the right
 * values, ignores what it must not relay, and sends the receiver pairing command. Each case gets
 * its own UDP link, a plain socket as the far end and a vehicle made from a heartbeat. Messages go
 * in through the link, or straight into receiveMessage() where the vehicle would drop them or
 * their length has been changed. What the ground station sends is read back from the socket.
 */
#include "UAS.h"

#include "CommTestHelpers.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "TavTestApplication.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace CommTestHelpers;
using namespace VehicleTestHelpers;

namespace {

// logData hands out a pointer valid only during direct delivery, so the
// bytes are copied there, as the log download tool does.
struct LogDataRecord {
    uint32_t ofs = 0;
    uint16_t id = 0;
    uint8_t count = 0;
    QByteArray data;
};

} // namespace

// The UAS object of a live vehicle made from a heartbeat on a real UDP link,
// fed through the vehicle's dispatch.
class UASTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reportsItsVehicleAndAge();
    void logEntryIsRelayedForItsOwnSystemOnly();
    void truncatedLogEntryDecodesMissingFieldsAsZero();
    void logDataIsRelayedUnlessCountExceedsItsBytes_data();
    void logDataIsRelayedUnlessCountExceedsItsBytes();
    void pairRXQueuesStartRxPairToTheDefaultComponent();

private:
    Vehicle* _vehicle = nullptr;
    UAS* _uas = nullptr;
    SharedLinkInterfacePtr _link;
    // The far end of the link; commands to the vehicle arrive here.
    std::unique_ptr<QUdpSocket> _peer;
    QElapsedTimer _sinceCreation;
    // Goes up with each delivered message, following on from the heartbeat that made the vehicle.
    uint8_t _sequence = 1;
};

// QSignalSpy keeps arguments as variants, so the types must be known under the names the signals
// use.
void UASTest::initTestCase()
{
    qRegisterMetaType<uint16_t>("uint16_t");
    qRegisterMetaType<uint32_t>("uint32_t");
}

void UASTest::init()
{
    // Keeps the ground station's own heartbeats off the link.
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _peer = std::make_unique<QUdpSocket>();
    // Port 0 lets the system pick a free port. The bind has to come before the link is opened,
    // because the link is given the port that was picked.
    QVERIFY(_peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = openUdpLink(QStringLiteral("uas link"), {_peer->localPort()});
    QVERIFY(_link);
    _sequence = 1;
    // Started before the vehicle exists, so the elapsed time is never less than the vehicle's age
    // at the same moment.
    _sinceCreation.start();
    _vehicle = createVehicle(_link.get(), 1);
    QVERIFY(_vehicle);
    _uas = _vehicle->uas();
    QVERIFY(_uas);
}

void UASTest::cleanup()
{
    // Both pointers are borrowed from the vehicle, which closing the links takes away. The socket
    // goes last, so that the far end stays there until the link is closed.
    _uas = nullptr;
    _vehicle = nullptr;
    _link.reset();
    QVERIFY(closeEverything());
    _peer.reset();
}

void UASTest::reportsItsVehicleAndAge()
{
    QCOMPARE(_uas->parent(), _vehicle);
    QCOMPARE(_uas->vehicleId(), 1);
    const qint64 upperBound = _sinceCreation.elapsed();
    const qint64 uptime = _uas->uptimeMs();
    QVERIFY(uptime >= 0);
    // The uptime is read just after the bound, so one millisecond is allowed for the clock moving
    // on between the two reads.
    QVERIFY2(uptime <= upperBound + 1, qPrintable(QString::number(uptime)));
}

void UASTest::logEntryIsRelayedForItsOwnSystemOnly()
{
    QSignalSpy entrySpy(_uas, &UASInterface::logEntry);
    mavlink_log_entry_t entry{};
    entry.time_utc = 1700000000;
    entry.size = 123456;
    // Three different small numbers, so that two 16-bit fields given in the wrong order would
    // show.
    entry.id = 3;
    entry.num_logs = 5;
    entry.last_log_num = 4;

    deliver(_link.get(), MAVLINK_MSG_ID_LOG_ENTRY, entry, 1, MAV_COMP_ID_AUTOPILOT1, _sequence++);

    QCOMPARE(entrySpy.count(), 1);
    const QList<QVariant> arguments = entrySpy.first();
    QCOMPARE(arguments.at(0).value<UASInterface*>(), static_cast<UASInterface*>(_uas));
    QCOMPARE(arguments.at(1).value<uint32_t>(), uint32_t(1700000000));
    QCOMPARE(arguments.at(2).value<uint32_t>(), uint32_t(123456));
    QCOMPARE(arguments.at(3).value<uint16_t>(), uint16_t(3));
    QCOMPARE(arguments.at(4).value<uint16_t>(), uint16_t(5));
    QCOMPARE(arguments.at(5).value<uint16_t>(), uint16_t(4));

    // The vehicle drops other systems before its UAS object; the object
    // checks on its own as well.
    mavlink_message_t foreign;
    mavlink_msg_log_entry_encode(2, MAV_COMP_ID_AUTOPILOT1, &foreign, &entry);
    _uas->receiveMessage(foreign);
    QCOMPARE(entrySpy.count(), 1);
}

// MAVLink puts wider fields first on the wire: the two 32-bit fields fill bytes 0 to 7 and the
// three 16-bit ones follow.
void UASTest::truncatedLogEntryDecodesMissingFieldsAsZero()
{
    QSignalSpy entrySpy(_uas, &UASInterface::logEntry);
    mavlink_log_entry_t entry{};
    entry.time_utc = 11;
    entry.size = 22;
    entry.id = 33;
    entry.num_logs = 44;
    entry.last_log_num = 55;
    mavlink_message_t message;
    mavlink_msg_log_entry_encode(1, MAV_COMP_ID_AUTOPILOT1, &message, &entry);
    // Only time_utc and size arrived.
    constexpr uint8_t timeAndSizeBytes = 8;
    // Only the length is cut; the bytes of 33, 44 and 55 are still in the buffer. Zeros in the
    // signal therefore show that decoding goes by the length. The checksum no longer matches, so
    // the message is not sent over the link.
    message.len = timeAndSizeBytes;

    _uas->receiveMessage(message);

    QCOMPARE(entrySpy.count(), 1);
    QCOMPARE(entrySpy.first().at(1).value<uint32_t>(), uint32_t(11));
    QCOMPARE(entrySpy.first().at(2).value<uint32_t>(), uint32_t(22));
    QCOMPARE(entrySpy.first().at(3).value<uint16_t>(), uint16_t(0));
    QCOMPARE(entrySpy.first().at(4).value<uint16_t>(), uint16_t(0));
    QCOMPARE(entrySpy.first().at(5).value<uint16_t>(), uint16_t(0));
}

void UASTest::logDataIsRelayedUnlessCountExceedsItsBytes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("relayed");
    QTest::newRow("three bytes") << 3 << true;
    // The field holds 90 bytes, so 90 is the last count that is relayed and 91 the first that is
    // dropped, since a receiver trusting it would read past the data. 255 is the most the 8-bit
    // count can say.
    QTest::newRow("full message") << int(MAVLINK_MSG_LOG_DATA_FIELD_DATA_LEN) << true;
    QTest::newRow("one past the data") << int(MAVLINK_MSG_LOG_DATA_FIELD_DATA_LEN) + 1 << false;
    QTest::newRow("largest count") << 255 << false;
}

void UASTest::logDataIsRelayedUnlessCountExceedsItsBytes()
{
    QFETCH(int, count);
    QFETCH(bool, relayed);
    QList<LogDataRecord> records;
    connect(_uas, &UASInterface::logData, this,
            [&records](UASInterface*, uint32_t ofs, uint16_t id, uint8_t count, const uint8_t* data) {
                // This QByteArray constructor copies the bytes, so the record stays valid after
                // the signal returns.
                records.append({ofs, id, count, QByteArray(reinterpret_cast<const char*>(data), count)});
            });
    mavlink_log_data_t logData{};
    logData.ofs = 4096;
    logData.id = 7;
    logData.count = static_cast<uint8_t>(count);
    for (int i = 0; i < MAVLINK_MSG_LOG_DATA_FIELD_DATA_LEN; ++i) {
        // Runs through a to z and starts again at byte 26, so a wrong offset or length changes the
        // result. All 90 bytes are filled whatever the count says.
        logData.data[i] = static_cast<uint8_t>('a' + i % 26);
    }

    deliver(_link.get(), MAVLINK_MSG_ID_LOG_DATA, logData, 1, MAV_COMP_ID_AUTOPILOT1, _sequence++);

    QCOMPARE(records.count(), relayed ? 1 : 0);
    // A dropped message leaves no record to look at, and its count would take the expected bytes
    // past the array as well.
    if (relayed) {
        QCOMPARE(records.first().ofs, uint32_t(4096));
        QCOMPARE(records.first().id, uint16_t(7));
        QCOMPARE(int(records.first().count), count);
        QCOMPARE(records.first().data, QByteArray(reinterpret_cast<const char*>(logData.data), count));
    }
}

void UASTest::pairRXQueuesStartRxPairToTheDefaultComponent()
{
    // Two different values show which argument goes to which parameter: 0 to param1 and 1 to
    // param2.
    _uas->pairRX(0, 1);

    mavlink_message_t message;
    QVERIFY(nextCommand(*_peer, MAV_CMD_START_RX_PAIR, message));
    mavlink_command_long_t command;
    mavlink_msg_command_long_decode(&message, &command);
    QCOMPARE(command.target_system, uint8_t(1));
    // The cast gives both sides one type, which QCOMPARE needs.
    QCOMPARE(command.target_component, uint8_t(_vehicle->defaultComponentId()));
    QCOMPARE(command.param1, 0.0f);
    QCOMPARE(command.param2, 1.0f);
    QCOMPARE(command.param3, 0.0f);
    QCOMPARE(command.param7, 0.0f);
    // The sender is the ground station's own component, not the vehicle's.
    QCOMPARE(message.compid, uint8_t(MAVLinkProtocol::gcsComponentId));
}

#include "UASTest.moc"

TAV_REGISTER_APP_TEST(UASTest)
