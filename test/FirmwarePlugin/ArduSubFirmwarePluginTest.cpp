/*
 * Feeds MAVLink packets to submarines on a simulated link and checks what their firmware plugin
 * makes of them: the facts in each vehicle's "apmSubInfo" group, the data streams asked for and
 * the descriptions of facts. All tests share one connection, which init() makes when there is none
 * and cleanupTestCase() closes. Fact values therefore carry over from one test or data row to the
 * next. Two tests add vehicles of their own on the same link, under other system ids, to get a
 * group that nothing has filled yet.
 */
#include "ArduSubFirmwarePlugin.h"

#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "FactGroup.h"
#include "FactMetaData.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QByteArray>
#include <QPair>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace VehicleTestHelpers;

namespace {

// Has to differ from ConnectedSimulatedVehicle::systemId. The next id up is in use too, by the
// test of the fresh group, so a further vehicle needs yet another one.
constexpr uint8_t secondSubId = 43;

mavlink_named_value_float_t namedValue(const QByteArray& name, float value)
{
    mavlink_named_value_float_t message{};
    // The name field holds ten characters. The message starts zeroed, so a shorter name such as
    // "TetherTrn" ends in NUL, while the ten characters of "TetherTrnX" fill the field and leave
    // no room for one. The limit keeps a longer name from writing past the field.
    std::memcpy(message.name, name.constData(), std::min<size_t>(name.size(), sizeof(message.name)));
    message.value = value;
    return message;
}

double factValue(Vehicle* vehicle, const QString& fact)
{
    // Reads the raw value, not the one converted for display, and as a double, so that
    // whole-number and floating facts compare alike. The vehicle must have the group and the fact.
    return vehicle->getFactGroup(QStringLiteral("apmSubInfo"))->getFact(fact)->rawValue().toDouble();
}

} // namespace

// The submarine plugin with submarines connected as the system connects
// them: its telemetry group, its fixed stream rates and its descriptions.
class ArduSubFirmwarePluginTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    // QtTest runs the slots in the order of declaration, and the rows of a data function in the
    // order they were added.
    void namedValuesFillTheSubmarineGroup_data();
    void namedValuesFillTheSubmarineGroup();
    void rangefinderDistanceIsKeptAndPassedOn();
    void eachSubmarineHasItsOwnGroup();
    void groupStartsUnknownWithToggleUnavailable();
    void streamRatesAreFixed();
    void factDescriptionsSpeakOfDiving_data();
    void factDescriptionsSpeakOfDiving();

private:
    Vehicle* _sub() const { return _connection.vehicle(); }
    // The payload must point to the MAVLink struct that belongs to msgid; the void pointer lets
    // the compiler check nothing.
    void _deliver(uint8_t systemId, uint32_t msgid, const void* payload);

    ConnectedSimulatedVehicle _connection;
};

void ArduSubFirmwarePluginTest::init()
{
    // Runs before each test but connects only once. Later tests find the vehicle with the values
    // that earlier ones gave it.
    if (!_connection.vehicle()) {
        QVERIFY(_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_SUBMARINE));
    }
}

void ArduSubFirmwarePluginTest::cleanupTestCase()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

void ArduSubFirmwarePluginTest::_deliver(uint8_t systemId, uint32_t msgid, const void* payload)
{
    // The packet is made to look as if the autopilot component of the given system had sent it, so
    // systemId decides which of the vehicles on the shared link it is meant for.
    deliver(_connection.link(), packetOf(msgid, payload, systemId, MAV_COMP_ID_AUTOPILOT1, 0));
}

void ArduSubFirmwarePluginTest::namedValuesFillTheSubmarineGroup_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("fact");
    QTest::addColumn<double>("expected");
    // Tilt, lights and gain arrive as fractions and are kept as percent: 0.5 becomes 50 and 0.25
    // becomes 25. Tether turns, input hold and the toggle are kept unscaled.
    QTest::newRow("camera tilt in percent") << QByteArray("CamTilt") << 0.5f << "cameraTilt" << 50.0;
    QTest::newRow("tether turns as they are") << QByteArray("TetherTrn") << 3.0f << "tetherTurns" << 3.0;
    QTest::newRow("lights 1") << QByteArray("Lights1") << 0.25f << "lights1" << 25.0;
    QTest::newRow("lights 2") << QByteArray("Lights2") << 1.0f << "lights2" << 100.0;
    QTest::newRow("pilot gain") << QByteArray("PilotGain") << 0.75f << "pilotGain" << 75.0;
    QTest::newRow("input hold") << QByteArray("InputHold") << 1.0f << "inputHold" << 1.0;
    QTest::newRow("roll and pitch toggle") << QByteArray("RollPitch") << 0.0f << "rollPitchToggle" << 0.0;
    // This row and the next expect nothing to change, so they depend on earlier rows: the tilt is
    // still 50 from the first row and the tether turns are still 3 from the second. A match would
    // give 90 here and 8 below. Moved to the front or run alone, they would not find those values.
    QTest::newRow("lower case changes nothing") << QByteArray("camtilt") << 0.9f << "cameraTilt" << 50.0;
    QTest::newRow("ten characters without NUL") << QByteArray("TetherTrnX") << 8.0f << "tetherTurns" << 3.0;
}

void ArduSubFirmwarePluginTest::namedValuesFillTheSubmarineGroup()
{
    QFETCH(QByteArray, name);
    QFETCH(float, value);
    QFETCH(QString, fact);
    QFETCH(double, expected);
    const mavlink_named_value_float_t message = namedValue(name, value);

    _deliver(ConnectedSimulatedVehicle::systemId, MAVLINK_MSG_ID_NAMED_VALUE_FLOAT, &message);

    // Compared without a wait, so the message has to be handled before _deliver() returns.
    QCOMPARE(factValue(_sub(), fact), expected);
}

void ArduSubFirmwarePluginTest::rangefinderDistanceIsKeptAndPassedOn()
{
    mavlink_rangefinder_t rangefinder{};
    // 2.25 has an exact value as a float, so it can be compared with the double below without
    // rounding.
    rangefinder.distance = 2.25f;
    QSignalSpy receivedSpy(_sub(), &Vehicle::mavlinkMessageReceived);

    _deliver(ConnectedSimulatedVehicle::systemId, MAVLINK_MSG_ID_RANGEFINDER, &rangefinder);

    QCOMPARE(factValue(_sub(), QStringLiteral("rangefinderDistance")), 2.25);
    bool passedOn = false;
    for (const QList<QVariant>& arguments : receivedSpy) {
        // The spy records whatever else the vehicle receives meanwhile, so the loop looks for the
        // message id and does not rely on position or count.
        passedOn |= arguments.first().value<mavlink_message_t>().msgid == MAVLINK_MSG_ID_RANGEFINDER;
    }
    QVERIFY(passedOn);
}

void ArduSubFirmwarePluginTest::eachSubmarineHasItsOwnGroup()
{
    Vehicle* second = createVehicle(_connection.link(), secondSubId, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_SUBMARINE);
    QVERIFY(second);
    // Both vehicles share one plugin object. Values kept in the plugin instead of in the vehicle's
    // group would therefore mix, which the next steps would show.
    QCOMPARE(second->firmwarePlugin(), _sub()->firmwarePlugin());
    const mavlink_named_value_float_t first = namedValue("PilotGain", 0.4f);
    const mavlink_named_value_float_t other = namedValue("PilotGain", 0.6f);

    // Both values are delivered before either is checked. With a shared group the second would
    // overwrite the first, and both would read 60 instead of 40 and 60.
    _deliver(ConnectedSimulatedVehicle::systemId, MAVLINK_MSG_ID_NAMED_VALUE_FLOAT, &first);
    _deliver(secondSubId, MAVLINK_MSG_ID_NAMED_VALUE_FLOAT, &other);

    QCOMPARE(factValue(_sub(), QStringLiteral("pilotGain")), 40.0);
    QCOMPARE(factValue(second, QStringLiteral("pilotGain")), 60.0);
    QVERIFY(_sub()->getFactGroup(QStringLiteral("apmSubInfo")) != second->getFactGroup(QStringLiteral("apmSubInfo")));
    // The group goes with its vehicle.
    QCOMPARE(second->getFactGroup(QStringLiteral("apmSubInfo"))->parent(), second);
}

void ArduSubFirmwarePluginTest::groupStartsUnknownWithToggleUnavailable()
{
    // A new vehicle is needed, since earlier tests have already filled the groups of the others.
    // Nothing is delivered to this one.
    Vehicle* fresh =
        createVehicle(_connection.link(), secondSubId + 1, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_SUBMARINE);
    QVERIFY(fresh);

    // The whole-number facts cannot hold "unknown" and keep their default.
    QVERIFY(std::isnan(factValue(fresh, QStringLiteral("rangefinderDistance"))));
    // The default of 2 stands apart from the 0 that a vehicle reports in the toggle's data row.
    QCOMPARE(factValue(fresh, QStringLiteral("rollPitchToggle")), 2.0);
}

void ArduSubFirmwarePluginTest::streamRatesAreFixed()
{
    SimulatedVehicle* simulated = _connection.simulated();
    // Collects the stream and rate pairs afresh on each call, so it can be polled. Repeated
    // requests count once, and requests meant for other vehicles on the link are left out by the
    // target system.
    const auto requests = [simulated] {
        QList<QPair<int, int>> streamsAndRates;
        for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_REQUEST_DATA_STREAM)) {
            mavlink_request_data_stream_t request;
            mavlink_msg_request_data_stream_decode(&message, &request);
            const QPair<int, int> streamAndRate(request.req_stream_id, request.req_message_rate);
            if (request.target_system == ConnectedSimulatedVehicle::systemId &&
                !streamsAndRates.contains(streamAndRate)) {
                streamsAndRates.append(streamAndRate);
            }
        }
        return streamsAndRates;
    };

    // Each pair is a stream id and its rate in messages per second: {10, 20} asks for stream 10
    // twenty times a second. The order of the first requests counts as well.
    const QList<QPair<int, int>> expected = {{1, 2}, {2, 2}, {3, 2}, {6, 3}, {10, 20}, {11, 10}, {12, 3}};
    QTRY_COMPARE_WITH_TIMEOUT(requests(), expected, TavTestWaits::arrivalMs);
    // Nothing else: no home-position interval and no ArduPilot watchdog data.
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        // Fails only when both parts hold: a command that sets a message interval, and
        // HOME_POSITION as its message. Intervals for other messages are let through.
        QVERIFY(mavlink_msg_command_long_get_command(&message) != MAV_CMD_SET_MESSAGE_INTERVAL ||
                mavlink_msg_command_long_get_param1(&message) != MAVLINK_MSG_ID_HOME_POSITION);
    }
    // The submarine's "go to" row in the guided actions test rests on this missing instance data:
    // it expects no DO_REPOSITION.
    QVERIFY(!_sub()->pluginInstanceData());
}

void ArduSubFirmwarePluginTest::factDescriptionsSpeakOfDiving_data()
{
    QTest::addColumn<QString>("fact");
    QTest::addColumn<QString>("description");
    QTest::newRow("relative altitude") << "altitudeRelative" << "Depth";
    QTest::newRow("flight time") << "flightTime" << "Dive Time";
    // An empty text means that the plugin must clear the description, not leave it alone.
    QTest::newRow("AMSL altitude") << "altitudeAMSL" << "";
    QTest::newRow("airspeed") << "airSpeed" << "";
    QTest::newRow("other facts keep theirs") << "groundSpeed" << "Ground Speed";
}

void ArduSubFirmwarePluginTest::factDescriptionsSpeakOfDiving()
{
    QFETCH(QString, fact);
    QFETCH(QString, description);
    FactMetaData metaData(FactMetaData::ValueType_t::Double, fact, nullptr);
    // Each row starts from the same text, so a different or empty result can only come from the
    // plugin. The "groundSpeed" row expects this very text back.
    metaData.setShortDescription(QStringLiteral("Ground Speed"));

    _sub()->firmwarePlugin()->adjustMetaData(MAV_TYPE_SUBMARINE, &metaData);
    // Metadata may be null: the call has to return without touching anything, and the description
    // set by the call before must survive it.
    _sub()->firmwarePlugin()->adjustMetaData(MAV_TYPE_SUBMARINE, nullptr);

    QCOMPARE(metaData.shortDescription(), description);
}

TAV_REGISTER_APP_TEST(ArduSubFirmwarePluginTest)
#include "ArduSubFirmwarePluginTest.moc"
