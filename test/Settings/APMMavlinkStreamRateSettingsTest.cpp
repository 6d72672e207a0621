#include "APMMavlinkStreamRateSettings.h"

#include "ConnectedSimulatedVehicle.h"
#include "MultiVehicleManager.h"
#include "SettingsManager.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QSettings>
#include <QTest>

namespace {

// An upper bound that only ends a hung test.
constexpr int waitMs = 20000;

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

void APMMavlinkStreamRateSettingsTest::rateWithoutVehicleIsOnlyStored()
{
    _settings->streamRateExtra2()->setRawValue(7);

    QSettings settings;
    settings.beginGroup(QStringLiteral("APMMavlinkStreamRate"));
    QCOMPARE(settings.value(QStringLiteral("streamRateExtra2")).toInt(), 7);
}

void APMMavlinkStreamRateSettingsTest::changedRateGoesToTheActiveVehicle_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("requested");

    QTest::newRow("5 Hz") << 5 << true;
    QTest::newRow("left to the vehicle") << -1 << false;
}

void APMMavlinkStreamRateSettingsTest::changedRateGoesToTheActiveVehicle()
{
    QFETCH(int, rate);
    QFETCH(bool, requested);
    constexpr int positionStream = 6;
    constexpr int extra3Stream = 12;
    constexpr int markerRate = 4;

    QVERIFY(_connection.connect());
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _connection.vehicle(),
                              TavTestWaits::arrivalMs);
    SimulatedVehicle* simulated = _connection.simulated();
    simulated->clearReceivedMessages();

    _settings->streamRatePosition()->setRawValue(rate);
    // A later request of another stream marks the end of what was sent.
    _settings->streamRateExtra3()->setRawValue(markerRate);

    auto markerArrived = [simulated] {
        for (const mavlink_request_data_stream_t& request : streamRequests(simulated)) {
            if (request.req_stream_id == extra3Stream && request.req_message_rate == markerRate) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(markerArrived(), waitMs);
    int positionRequests = 0;
    for (const mavlink_request_data_stream_t& request : streamRequests(simulated)) {
        QCOMPARE(int(request.target_system), int(ConnectedSimulatedVehicle::systemId));
        QCOMPARE(int(request.start_stop), 1);
        if (request.req_stream_id == positionStream) {
            QCOMPARE(int(request.req_message_rate), rate);
            ++positionRequests;
        } else {
            QCOMPARE(int(request.req_stream_id), extra3Stream);
        }
    }
    QCOMPARE(positionRequests > 0, requested);
    _settings->streamRateExtra3()->setRawValue(3);
}

TAV_REGISTER_APP_TEST(APMMavlinkStreamRateSettingsTest)
#include "APMMavlinkStreamRateSettingsTest.moc"
