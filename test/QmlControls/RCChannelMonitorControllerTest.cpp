/*
 * Feeds RC_CHANNELS reports to the monitor, over a simulated vehicle's connection or by calling
 * its handler directly, and checks which count and value signals come out. Reports over the
 * connection arrive later, so those tests wait with a timeout, and they create the controller only
 * once the vehicle is the active one. The connection is a member that the tests share, and
 * cleanup() replaces it after each of them.
 */
#include "RCChannelMonitorController.h"

#include "ConnectedSimulatedVehicle.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace VehicleTestHelpers;

// The monitor on the RC_CHANNELS reports of a simulated vehicle.
class RCChannelMonitorControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void reportsBecomeChannelSignals();
    void emptyReportChangesNothing();
    void vehicleGoneLeavesTheMonitorQuiet();

private:
    // A report of eight channels with values on the first six.
    static mavlink_rc_channels_t _sixOfEight();

    ConnectedSimulatedVehicle _connection;
};

void RCChannelMonitorControllerTest::cleanup()
{
    // Qt Test runs cleanup() after each test function, also after a failed one, so the next test
    // starts with an unconnected object.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

mavlink_rc_channels_t RCChannelMonitorControllerTest::_sixOfEight()
{
    mavlink_rc_channels_t channels{};
    channels.chancount = 8;
    uint16_t* values[] = {&channels.chan1_raw, &channels.chan2_raw, &channels.chan3_raw, &channels.chan4_raw,
                          &channels.chan5_raw, &channels.chan6_raw, &channels.chan7_raw, &channels.chan8_raw};
    // Channels 1 to 6 get 1100, 1200 and so on up to 1600. Channels 7 and 8 get UINT16_MAX, which
    // MAVLink uses for a channel without a value.
    for (int i = 0; i < 8; ++i) {
        *values[i] = i < 6 ? static_cast<uint16_t>(1100 + 100 * i) : UINT16_MAX;
    }
    // Beyond the count the autopilot still sends values; they are not channels.
    channels.chan9_raw = 1500;
    return channels;
}

void RCChannelMonitorControllerTest::reportsBecomeChannelSignals()
{
    QVERIFY(_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA));
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), _connection.vehicle(), TavTestWaits::arrivalMs);
    RCChannelMonitorController controller;
    // Read without waiting, so the vehicle has to be active before the controller is built.
    QCOMPARE(controller.property("vehicle").value<Vehicle*>(), _connection.vehicle());
    QCOMPARE(controller.channelCount(), 0);
    QSignalSpy countSpy(&controller, &RCChannelMonitorController::channelCountChanged);
    QSignalSpy valueSpy(&controller, &RCChannelMonitorController::channelRCValueChanged);

    _connection.simulated()->sendMessage(MAVLINK_MSG_ID_RC_CHANNELS, _sixOfEight());

    // Six and not eight: the two channels at UINT16_MAX give no signal, and neither does channel
    // 9, which lies beyond the count.
    QTRY_COMPARE_WITH_TIMEOUT(valueSpy.count(), 6, TavTestWaits::arrivalMs);
    QCOMPARE(countSpy.count(), 1);
    // The count is the one the report states, including the two channels without a value.
    QCOMPARE(countSpy.first().first().toInt(), 8);
    QCOMPARE(controller.channelCount(), 8);
    for (int i = 0; i < 6; ++i) {
        // Channels are numbered from 0 in the signal, so index 5 carries 1600, the value of
        // chan5_raw's successor chan6_raw.
        QCOMPARE(valueSpy.at(i).at(0).toInt(), i);
        QCOMPARE(valueSpy.at(i).at(1).toInt(), 1100 + 100 * i);
    }

    // An identical report: the six values are signalled again, 12 in all, but the unchanged count
    // is not.
    _connection.simulated()->sendMessage(MAVLINK_MSG_ID_RC_CHANNELS, _sixOfEight());

    QTRY_COMPARE_WITH_TIMEOUT(valueSpy.count(), 12, TavTestWaits::arrivalMs);
    QCOMPARE(countSpy.count(), 1);
}

void RCChannelMonitorControllerTest::emptyReportChangesNothing()
{
    // Without an active vehicle the monitor follows the offline-editing one.
    RCChannelMonitorController controller;
    QCOMPARE(controller.property("vehicle").value<Vehicle*>(), multiVehicleManager()->offlineEditingVehicle());
    QSignalSpy countSpy(&controller, &RCChannelMonitorController::channelCountChanged);
    QSignalSpy valueSpy(&controller, &RCChannelMonitorController::channelRCValueChanged);

    // A count of 0 gives no signal at all, although the list holds 18 values.
    controller._rcChannelsChanged(0, QVector<int>(18, 1500));
    // A count beyond the vehicle's 18 channels reads no value that is not there.
    controller._rcChannelsChanged(40, QVector<int>(18, 1500));

    // The spies saw both calls, yet the totals fit the second alone: one count of 40, and 18
    // values because the list ends there.
    QCOMPARE(countSpy.count(), 1);
    QCOMPARE(countSpy.first().first().toInt(), 40);
    QCOMPARE(valueSpy.count(), 18);
}

// The link is lost while the monitor lives: it keeps what it showed and
// takes no report of the vehicle that connects next.
void RCChannelMonitorControllerTest::vehicleGoneLeavesTheMonitorQuiet()
{
    QVERIFY(_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA));
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), _connection.vehicle(), TavTestWaits::arrivalMs);
    RCChannelMonitorController controller;
    QSignalSpy valueSpy(&controller, &RCChannelMonitorController::channelRCValueChanged);
    _connection.simulated()->sendMessage(MAVLINK_MSG_ID_RC_CHANNELS, _sixOfEight());
    QTRY_COMPARE_WITH_TIMEOUT(valueSpy.count(), 6, TavTestWaits::arrivalMs);

    QVERIFY(closeEverything());
    QTRY_VERIFY_WITH_TIMEOUT(!_connection.vehicle(), TavTestWaits::arrivalMs);
    // With its vehicle gone the controller holds null; it does not fall back to the
    // offline-editing vehicle.
    QCOMPARE(controller.property("vehicle").value<Vehicle*>(), nullptr);

    _connection = ConnectedSimulatedVehicle();
    QVERIFY(_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA));
    _connection.simulated()->sendMessage(MAVLINK_MSG_ID_RC_CHANNELS, _sixOfEight());
    // No new signal is expected, so there is none to wait for. Without draining the sent messages
    // first, the comparison could pass merely because the report had not arrived yet.
    QVERIFY(_connection.drainSentMessages(TavTestWaits::arrivalMs));
    QCOMPARE(valueSpy.count(), 6);
    QCOMPARE(controller.channelCount(), 8);
}

TAV_REGISTER_APP_TEST(RCChannelMonitorControllerTest)
#include "RCChannelMonitorControllerTest.moc"
