#include "APMMavlinkStreamRateSettings.h"

#include "ConnectedSimulatedVehicle.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "SettingsManager.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTextStream>

namespace {

// Upper bounds that only end a hung test.
constexpr int waitMs = TavTestWaits::arrivalMs;
// The vehicle's stream requests go out one copy every half second, all
// requests in turn: the last of a burst may be half a minute away.
constexpr int streamBurstWaitMs = 60000;
// No answer ends the pause between two copies of a stream request, so a
// test that waits for a whole burst shortens it: nothing races it.
constexpr int quickRepeatIntervalMs = 50;

QList<mavlink_request_data_stream_t> streamRequests(const SimulatedVehicle* simulated)
{
    QList<mavlink_request_data_stream_t> requests;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_REQUEST_DATA_STREAM)) {
        mavlink_request_data_stream_t request;
        mavlink_msg_request_data_stream_decode(&message, &request);
        requests.append(request);
    }
    return requests;
}

bool requestArrived(const SimulatedVehicle* simulated, int stream, int rate)
{
    for (const mavlink_request_data_stream_t& request : streamRequests(simulated)) {
        if (request.req_stream_id == stream && request.req_message_rate == rate) {
            return true;
        }
    }
    return false;
}

// ArduPilot's stream-rate parameters of the first link, as SITL starts.
QList<SimulatedParameter> unsetStreamRateParameters()
{
    QList<SimulatedParameter> parameters;
    for (const char* name : {"MAV1_RAW_SENS", "MAV1_EXT_STAT", "MAV1_RC_CHAN", "MAV1_POSITION", "MAV1_EXTRA1",
                             "MAV1_EXTRA2", "MAV1_EXTRA3"}) {
        parameters.append({QLatin1String(name), MAV_PARAM_TYPE_INT16, 0});
    }
    return parameters;
}

} // namespace

// The stream-rate settings against a simulated vehicle: a changed rate
// reaches the active vehicle as a data-stream request.
class APMMavlinkStreamRateSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void freshSettingsHoldTheDefaults();
    void rateWithoutVehicleIsOnlyStored();
    void changedRateGoesToTheActiveVehicle_data();
    void changedRateGoesToTheActiveVehicle();
    void parameterCopyFollowsRequestedRates();

private:
    APMMavlinkStreamRateSettings* _settings = nullptr;
    ConnectedSimulatedVehicle _connection;
};

void APMMavlinkStreamRateSettingsTest::initTestCase()
{
    _settings = tavApp()->toolbox()->settingsManager()->apmMavlinkStreamRateSettings();
    QVERIFY(_settings);
}

void APMMavlinkStreamRateSettingsTest::cleanup()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void APMMavlinkStreamRateSettingsTest::freshSettingsHoldTheDefaults()
{
    const QList<Fact*> facts = {_settings->streamRateRawSensors(), _settings->streamRateExtendedStatus(),
                                _settings->streamRateRCChannels(),  _settings->streamRatePosition(),
                                _settings->streamRateExtra1(),      _settings->streamRateExtra2(),
                                _settings->streamRateExtra3()};
    QList<int> values;
    for (Fact* fact : facts) {
        values.append(fact->rawValue().toInt());
    }
    QCOMPARE(values, (QList<int>{2, 2, 2, 3, 10, 10, 3}));
}

// A vehicle is connected but none is active: the link carries nothing.
void APMMavlinkStreamRateSettingsTest::rateWithoutVehicleIsOnlyStored()
{
    constexpr int extra2Stream = 11;
    constexpr int extra3Stream = 12;
    constexpr int markerRate = 4;
    MultiVehicleManager* manager = tavApp()->toolbox()->multiVehicleManager();
    QVERIFY(_connection.connect());
    QTRY_COMPARE_WITH_TIMEOUT(manager->activeVehicle(), _connection.vehicle(), waitMs);
    manager->setActiveVehicle(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(manager->activeVehicle() == nullptr, waitMs);
    SimulatedVehicle* simulated = _connection.simulated();
    simulated->clearReceivedMessages();

    _settings->streamRateExtra2()->setRawValue(7);

    QSettings settings;
    settings.beginGroup(QStringLiteral("APMMavlinkStreamRate"));
    QCOMPARE(settings.value(QStringLiteral("streamRateExtra2")).toInt(), 7);
    // A request made once the vehicle is active again marks the end of
    // what went out meanwhile.
    manager->setActiveVehicle(_connection.vehicle());
    QTRY_COMPARE_WITH_TIMEOUT(manager->activeVehicle(), _connection.vehicle(), waitMs);
    _settings->streamRateExtra3()->setRawValue(markerRate);
    QTRY_VERIFY_WITH_TIMEOUT(requestArrived(simulated, extra3Stream, markerRate), waitMs);
    for (const mavlink_request_data_stream_t& request : streamRequests(simulated)) {
        QVERIFY(request.req_stream_id != extra2Stream);
    }
    _settings->streamRateExtra3()->setRawValue(3);
    _settings->streamRateExtra2()->setRawValue(10);
}

void APMMavlinkStreamRateSettingsTest::changedRateGoesToTheActiveVehicle_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("stream");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("requested");

    QTest::newRow("raw sensors 5 Hz") << "streamRateRawSensors" << 1 << 5 << true;
    QTest::newRow("extended status 5 Hz") << "streamRateExtendedStatus" << 2 << 5 << true;
    QTest::newRow("RC channels 5 Hz") << "streamRateRCChannels" << 3 << 5 << true;
    QTest::newRow("position 5 Hz") << "streamRatePosition" << 6 << 5 << true;
    QTest::newRow("extra1 5 Hz") << "streamRateExtra1" << 10 << 5 << true;
    QTest::newRow("extra2 5 Hz") << "streamRateExtra2" << 11 << 5 << true;
    QTest::newRow("extra3 5 Hz") << "streamRateExtra3" << 12 << 5 << true;
    QTest::newRow("position left to the vehicle") << "streamRatePosition" << 6 << -1 << false;
}

void APMMavlinkStreamRateSettingsTest::changedRateGoesToTheActiveVehicle()
{
    QFETCH(QString, setting);
    QFETCH(int, stream);
    QFETCH(int, rate);
    QFETCH(bool, requested);
    Fact* changed = _settings->property(qPrintable(setting)).value<Fact*>();
    QVERIFY(changed);
    // The marker is another stream than the one under test.
    Fact* marker = stream == 12 ? _settings->streamRateRawSensors() : _settings->streamRateExtra3();
    const int markerStream = stream == 12 ? 1 : 12;
    constexpr int markerRate = 4;
    const QVariant changedBefore = changed->rawValue();
    const QVariant markerBefore = marker->rawValue();

    QVERIFY(_connection.connect());
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _connection.vehicle(),
                              TavTestWaits::arrivalMs);
    SimulatedVehicle* simulated = _connection.simulated();
    simulated->clearReceivedMessages();

    changed->setRawValue(rate);
    // A later request of another stream marks the end of what was sent.
    marker->setRawValue(markerRate);

    QTRY_VERIFY_WITH_TIMEOUT(requestArrived(simulated, markerStream, markerRate), waitMs);
    int changedRequests = 0;
    for (const mavlink_request_data_stream_t& request : streamRequests(simulated)) {
        QCOMPARE(int(request.target_system), int(ConnectedSimulatedVehicle::systemId));
        QCOMPARE(int(request.start_stop), 1);
        if (request.req_stream_id == stream) {
            QCOMPARE(int(request.req_message_rate), rate);
            ++changedRequests;
        } else {
            QCOMPARE(int(request.req_stream_id), markerStream);
        }
    }
    QCOMPARE(changedRequests > 0, requested);
    changed->setRawValue(changedBefore);
    marker->setRawValue(markerBefore);
}

// ArduPilot stores a requested rate in its stream-rate parameter without
// saying so; the station's copy, and a file saved from it, follow.
void APMMavlinkStreamRateSettingsTest::parameterCopyFollowsRequestedRates()
{
    _connection.setSimulatedSetUp(
        [](SimulatedVehicle& simulated) { simulated.setParameters(unsetStreamRateParameters()); });
    QVERIFY(_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA));
    // The copy is read again only once the last copy of a burst is out.
    Vehicle::CommandTiming timing = _connection.vehicle()->commandTiming();
    timing.repeatedSendIntervalMsecs = quickRepeatIntervalMs;
    _connection.vehicle()->setCommandTiming(timing);
    MultiVehicleManager* manager = tavApp()->toolbox()->multiVehicleManager();
    QTRY_COMPARE_WITH_TIMEOUT(manager->activeVehicle(), _connection.vehicle(), waitMs);
    ParameterManager* parameters = _connection.vehicle()->parameterManager();
    QTRY_VERIFY_WITH_TIMEOUT(parameters->parametersReady(), waitMs);
    auto copyOf = [parameters](const char* name) {
        return parameters->getParameter(ParameterManager::defaultComponentId, QLatin1String(name))->rawValue().toInt();
    };

    // The rates requested when the vehicle came up: the settings' defaults.
    const QList<QPair<const char*, int>> started = {{"MAV1_RAW_SENS", 2}, {"MAV1_EXT_STAT", 2},
                                                    {"MAV1_RC_CHAN", 2},  {"MAV1_POSITION", 3},
                                                    {"MAV1_EXTRA1", 10},  {"MAV1_EXTRA2", 10},
                                                    {"MAV1_EXTRA3", 3}};
    for (const auto& [name, rate] : started) {
        QTRY_COMPARE_WITH_TIMEOUT(copyOf(name), rate, streamBurstWaitMs);
    }

    _settings->streamRatePosition()->setRawValue(5);
    QTRY_COMPARE_WITH_TIMEOUT(copyOf("MAV1_POSITION"), 5, streamBurstWaitMs);
    QCOMPARE(_connection.simulated()->parameterValue(QStringLiteral("MAV1_POSITION")).value_or(-1), 5.0);

    QString saved;
    QTextStream stream(&saved);
    QString errorString;
    QVERIFY2(parameters->writeParametersToStream(stream, errorString), qPrintable(errorString));
    stream.flush();
    QVERIFY2(saved.contains(QRegularExpression(QStringLiteral("\\tMAV1_POSITION\\t5\\t"))), qPrintable(saved));
    _settings->streamRatePosition()->setRawValue(3);
}

TAV_REGISTER_APP_TEST(APMMavlinkStreamRateSettingsTest)
#include "APMMavlinkStreamRateSettingsTest.moc"
