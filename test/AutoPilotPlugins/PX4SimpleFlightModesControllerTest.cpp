/*
 * Tests the flight-mode slot in two ways. The calibration rows compute a slot directly from a
 * pulse width, with no use of the vehicle. The report rows set the simulated vehicle's radio
 * channels and its mode-channel mapping, then watch what a new controller announces. One vehicle
 * is connected before the first test and closed after the last, so parameter and channel changes
 * carry over from row to row, and each row has to set everything it depends on.
 */
#include "PX4SimpleFlightModesController.h"

#include "Fact.h"
#include "MultiVehicleManager.h"
#include "PX4SetupVehicle.h"
#include "ParameterManager.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleParameterWrite.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// An upper bound that only ends a hung test.
constexpr int waitMs = TavTestWaits::arrivalMs;
// The most channels a MAVLink RC_CHANNELS message can carry. Calibrating them all means that every
// channel a row maps, such as 12, has its parameters.
constexpr int channels = 18;

// Serves six mode slots, the mode switch on channel 5, and for each channel the same calibration
// as the "forward" rows below, so 1700 selects slot 5 in both tests.
QList<SimulatedParameter> flightModeParameters()
{
    QList<SimulatedParameter> parameters;
    for (int slot = 1; slot <= 6; ++slot) {
        parameters.append({QStringLiteral("COM_FLTMODE%1").arg(slot), MAV_PARAM_TYPE_INT32, double(slot)});
    }
    parameters.append({QStringLiteral("RC_MAP_FLTMODE"), MAV_PARAM_TYPE_INT32, 5});
    for (int n = 1; n <= channels; ++n) {
        const QString prefix = QStringLiteral("RC%1_").arg(n);
        parameters.append({prefix + QStringLiteral("REV"), MAV_PARAM_TYPE_REAL32, 1});
        parameters.append({prefix + QStringLiteral("MIN"), MAV_PARAM_TYPE_REAL32, 1000});
        parameters.append({prefix + QStringLiteral("MAX"), MAV_PARAM_TYPE_REAL32, 2000});
        parameters.append({prefix + QStringLiteral("TRIM"), MAV_PARAM_TYPE_REAL32, 1500});
        parameters.append({prefix + QStringLiteral("DZ"), MAV_PARAM_TYPE_REAL32, 10});
    }
    return parameters;
}

} // namespace

// The flight-mode slot a mode switch selects through the channel's
// calibration, and the controller following the radio reports of the
// simulated vehicle.
class PX4SimpleFlightModesControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void slotFromCalibration_data();
    void slotFromCalibration();
    void followsRadioReports_data();
    void followsRadioReports();

private:
    PX4SetupVehicle _px4;
};

void PX4SimpleFlightModesControllerTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
    QVERIFY(_px4.connect(MAV_TYPE_QUADROTOR, {1, 15, 0}, flightModeParameters()));
    // The controller is created without being given a vehicle, so the connected one has to be the
    // active one before any row runs.
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _px4.vehicle(), waitMs);
    _px4.simulated()->setTelemetryRate(MAVLINK_MSG_ID_RC_CHANNELS, 50);
}

void PX4SimpleFlightModesControllerTest::cleanupTestCase()
{
    QVERIFY(_px4.close());
}

void PX4SimpleFlightModesControllerTest::slotFromCalibration_data()
{
    QTest::addColumn<int>("reversed");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("pwm");
    QTest::addColumn<int>("slot");

    // Pairs of pulse width and expected slot. The centre, 1500, belongs to slot 4 and not 3, and
    // slot 6 is reached before the end of travel, at 1900.
    const QList<QPair<int, int>> forward = {{1000, 1}, {1200, 2}, {1300, 3}, {1500, 4},
                                             {1700, 5}, {1900, 6}, {2000, 6}};
    for (const auto& [pwm, slot] : forward) {
        QTest::addRow("forward %d", pwm) << 1 << 1000 << 2000 << pwm << slot;
    }
    // Reversal swaps the ends, so 1000 now gives slot 6 and 2000 slot 1, while the centre stays in
    // slot 4.
    const QList<QPair<int, int>> reversed = {{2000, 1}, {1900, 1}, {1500, 4}, {1000, 6}};
    for (const auto& [pwm, slot] : reversed) {
        QTest::addRow("reversed %d", pwm) << -1 << 1000 << 2000 << pwm << slot;
    }
    // Values outside the calibrated range count as the nearer end: 800 gives the slot of 1000, and
    // 2200 that of 2000.
    QTest::newRow("below min") << 1 << 1000 << 2000 << 800 << 1;
    QTest::newRow("above max") << 1 << 1000 << 2000 << 2200 << 6;
    QTest::newRow("reversed below min") << -1 << 1000 << 2000 << 800 << 6;
    // Trim plus dead zone equals max, or trim minus dead zone equals min.
    QTest::newRow("upper side without travel") << 1 << 1000 << 1510 << 1600 << 6;
    QTest::newRow("lower side without travel") << 1 << 1490 << 2000 << 1400 << 1;
}

void PX4SimpleFlightModesControllerTest::slotFromCalibration()
{
    QFETCH(int, reversed);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, pwm);
    QFETCH(int, slot);

    // The last two values are the trim and the dead zone, fixed for all rows; the rows without
    // travel rely on them, as 1500 + 10 = 1510 and 1500 - 10 = 1490.
    const PX4ChannelCalibration calibration{reversed, min, max, 1500, 10};
    QCOMPARE(calibration.flightModeSlot(pwm), slot);
}

void PX4SimpleFlightModesControllerTest::followsRadioReports_data()
{
    QTest::addColumn<int>("modeChannel");
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<int>("pwm");
    // -1: the report leaves the slot alone.
    QTest::addColumn<int>("announcedSlot");

    QTest::newRow("switch at 1700") << 5 << 8 << 1700 << 5;
    // In RC_CHANNELS, UINT16_MAX marks a channel as unused, so no slot is selected and 0 is
    // announced.
    QTest::newRow("switch without value") << 5 << 8 << int(UINT16_MAX) << 0;
    QTest::newRow("mode channel beyond the report") << 12 << 8 << 1700 << -1;
    QTest::newRow("no mode channel") << 0 << 8 << 1700 << 0;
}

void PX4SimpleFlightModesControllerTest::followsRadioReports()
{
    QFETCH(int, modeChannel);
    QFETCH(int, channelCount);
    QFETCH(int, pwm);
    QFETCH(int, announcedSlot);

    Fact* mapping = _px4.vehicle()->parameterManager()->getParameter(-1, QStringLiteral("RC_MAP_FLTMODE"));
    // The mapping stays on the vehicle from the row before, so it is written only when it differs,
    // and the row goes on only once the write is confirmed.
    QVERIFY(mapping->rawValue().toInt() == modeChannel || VehicleParameterWrite::setAndConfirm(mapping, modeChannel));

    SimulatedVehicleState state = _px4.simulated()->state();
    state.rcChannelCount = uint8_t(channelCount);
    state.rcChannels.fill(1500);
    // Index 4 is channel 5, as channels count from 1. It carries the row's value even when the
    // mode channel is 12 or 0, so a controller that read channel 5 regardless of the mapping would
    // announce slot 5 and fail those rows.
    state.rcChannels[4] = uint16_t(pwm);
    _px4.simulated()->setState(state);

    // A new controller for each row starts at slot 0, which the row that expects no announcement
    // relies on.
    PX4SimpleFlightModesController controller;
    QSignalSpy announced(&controller, &PX4SimpleFlightModesController::activeFlightModeChanged);
    // Reports sent before the new state may still be on their way.
    QTRY_COMPARE_WITH_TIMEOUT(controller.rcChannelValues().size(), channelCount, waitMs);
    // A report has arrived by now, as the channel count shows, so the silence checked here is the
    // controller's response to it and not a lack of input.
    if (announcedSlot < 0) {
        QVERIFY(announced.isEmpty());
        QCOMPARE(controller.activeFlightMode(), 0);
        return;
    }
    // Only the last announcement counts, since an older report may have announced the previous
    // row's slot first. An expected slot 0 must be announced too; merely still being at 0 does not
    // pass.
    QTRY_VERIFY_WITH_TIMEOUT(!announced.isEmpty() && announced.last().at(0).toInt() == announcedSlot, waitMs);
    QCOMPARE(controller.activeFlightMode(), announcedSlot);
}

TAV_REGISTER_APP_TEST(PX4SimpleFlightModesControllerTest)
#include "PX4SimpleFlightModesControllerTest.moc"
