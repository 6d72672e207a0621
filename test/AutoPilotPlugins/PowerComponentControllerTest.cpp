/*
 * Qt Test cases that drive a PowerComponentController through a simulated PX4 vehicle and judge it
 * by the texts its calls return, the signals it emits and the messages the vehicle received. Most
 * cases set up the vehicle first, by a stored value, a battery record or a command script, then
 * attach spies, act, wait for a signal or a count, and compare. Vehicle, controller and a
 * hand-driven clock are shared, so parameter values left by one row are the starting point of the
 * next, and row order matters. Reconnecting replaces the controller together with the vehicle and
 * puts the parameters and the clock back to their starting values.
 */
#include "PowerComponentController.h"

#include "Fact.h"
#include "MultiVehicleManager.h"
#include "PX4SetupVehicle.h"
#include "SimulatedCommandScript.h"
#include "SimulatedComponent.h"
#include "SimulatedMavlinkEndpoint.h"
#include "SimulatedParameterHandler.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// An upper bound that only ends a hung test.
constexpr int powerWaitMs = TavTestWaits::arrivalMs;
// MAVLink marks an absent cell with this value in the first ten cells of BATTERY_STATUS. A cell at
// 0 is a reported one there, and packVoltage tests the two apart.
constexpr uint16_t noCell = UINT16_MAX;

using Cells = QList<int>;
using Values = QMap<QString, double>;

// These texts are compared verbatim with what the controller returns or reports, so a change of
// wording there has to be made here as well.
const QString calibrated = QStringLiteral("电压校准已由飞控确认，请等待电压读数稳定。");
const QString alarmsSaved = QStringLiteral("两级电压报警设置已由飞控确认。");
const QString invalidVoltage = QStringLiteral("实际电压或校准结果无效，请输入万用表测得的电池包总电压（V）。");
const QString invalidLevels = QStringLiteral("请输入有效阈值：一级 > 二级 > 0，单位为电池包总电压 V。");
const QString armedStop = QStringLiteral("飞控已解锁，停止后续设置写入。");

// Without alarmFirmware the COM_VBAT parameters do not exist on the vehicle at all, which is what
// firmwareWithoutTheAlarm() rests on. The starting values matter too: later cases count writes
// relative to them.
QList<SimulatedParameter> powerParameters(bool alarmFirmware)
{
    // The divider of 10.0 is the base of the expected result in dividerCalibration_data().
    QList<SimulatedParameter> parameters = {{QStringLiteral("BAT1_V_DIV"), MAV_PARAM_TYPE_REAL32, 10.0}};
    if (alarmFirmware) {
        // The switch starts at 1, so a save that turns the alarm off first shows up as a write of
        // 0. L1 at 11.1 and ACT1 at 0 already equal what alarmSave() asks for.
        parameters += QList<SimulatedParameter>{{QStringLiteral("COM_VBAT_EN"), MAV_PARAM_TYPE_INT32, 1},
                                                {QStringLiteral("COM_VBAT_L1"), MAV_PARAM_TYPE_REAL32, 11.1},
                                                {QStringLiteral("COM_VBAT_L2"), MAV_PARAM_TYPE_REAL32, 10.0},
                                                {QStringLiteral("COM_VBAT_ACT1"), MAV_PARAM_TYPE_INT32, 0},
                                                {QStringLiteral("COM_VBAT_ACT2"), MAV_PARAM_TYPE_INT32, 0}};
    }
    return parameters;
}

// Builds a record from cell voltages in millivolts, placed from the first entry on. The loops
// check no bound, so callers must keep to the message's array sizes: ten cells and four extension
// cells.
mavlink_battery_status_t batteryStatus(uint8_t id, const Cells& cells, const Cells& extensionCells = {})
{
    mavlink_battery_status_t battery{};
    battery.id = id;
    // In MAVLink, -1 says that current and remaining charge are not measured.
    battery.current_battery = -1;
    battery.battery_remaining = -1;
    // The zeroed struct would otherwise claim ten cells of 0 mV. With three cells given, the other
    // seven entries stay marked as absent.
    std::fill(std::begin(battery.voltages), std::end(battery.voltages), noCell);
    for (int i = 0; i < cells.size(); ++i) {
        battery.voltages[i] = uint16_t(cells.at(i));
    }
    // The extension entries that are not given stay 0, which is how MAVLink marks an unused cell
    // in this array, unlike in the first one.
    for (int i = 0; i < extensionCells.size(); ++i) {
        battery.voltages_ext[i] = uint16_t(extensionCells.at(i));
    }
    return battery;
}

// The values the vehicle was asked to set for the parameter, in order.
QList<double> setsOf(SimulatedVehicle* simulated, const QString& name)
{
    // Covers what arrived since the last clearReceivedMessages(). init() clears before each row,
    // so a case sees its own writes.
    QList<double> values;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_SET)) {
        mavlink_param_set_t set;
        mavlink_msg_param_set_decode(&message, &set);
        // A param_id that uses all 16 characters has no terminating zero, hence the bounded
        // length.
        if (QString::fromLatin1(set.param_id, int(strnlen(set.param_id, sizeof(set.param_id)))) != name) {
            continue;
        }
        if (set.param_type == MAV_PARAM_TYPE_REAL32) {
            values.append(double(set.param_value));
        } else {
            // PX4 carries an integer parameter as raw bytes inside the float field, so the bytes
            // are copied back. Converting the float instead would turn a written 1 into about
            // 1.4e-45.
            int32_t integer = 0;
            std::memcpy(&integer, &set.param_value, sizeof(integer));
            values.append(double(integer));
        }
    }
    return values;
}

} // namespace

// The power page's controller against the simulated PX4 vehicle: the pack
// voltage it reads, the divider calibration and alarm writes it counts only
// once the vehicle reports them back, and the ESC and bus scripts.
class PowerComponentControllerTest : public QObject
{
    Q_OBJECT

// One vehicle serves the cases in order, the last excepted; each case
// states what it expects relative to what the ones before it left. A case
// that failed, or that finds the vehicle gone or out of reach, leaves the
// next one a vehicle connected afresh.
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void packVoltage_data();
    void packVoltage();
    void voltageGoesStale();
    void dividerCalibration_data();
    void dividerCalibration();
    void alarmSave_data();
    void alarmSave();
    void refusals_data();
    void refusals();
    void reportedValueDecides_data();
    void reportedValueDecides();
    void armingOrTimeOutEndsTheBatch_data();
    void armingOrTimeOutEndsTheBatch();
    void calibrationTexts_data();
    void calibrationTexts();
    void escCalibrationEndsOnItsOwnAnswer_data();
    void escCalibrationEndsOnItsOwnAnswer();
    void heldEscStartTakesNoEarlierCalibrationsTexts_data();
    void heldEscStartTakesNoEarlierCalibrationsTexts();
    void unansweredEscStartEndsUnlessItBegan_data();
    void unansweredEscStartEndsUnlessItBegan();
    void firmwareWithoutTheAlarm();
    void vehicleGoneLeavesThePageInert();

private:
    // A vehicle with or without the two-level alarm, its battery quiet so
    // that only the test's records count, and the page's controller.
    void _connect(bool alarmFirmware = true);
    // Sends the record and waits until the ground station has handled it.
    void _sendBattery(uint8_t componentId, const mavlink_battery_status_t& battery);
    // What the vehicle heard meanwhile and how its link stands, for a wait
    // that the vehicle never ended. Such a wait gives up once, at the bound:
    // QTRY_ would wait twice as long again before it failed.
    QString _unanswered(const QString& what, const QSignalSpy& received) const;
    // Gives the controller a fresh reading through a single cell of battery 0, so 11800 becomes
    // 11.8 V. A failure in here returns from the helper alone; a caller whose next steps depend on
    // the reading has to check currentTestFailed().
    void _setLiveVoltage(int millivolts);
    // Returns once the ground station's Vehicle shows the state, not merely once the simulator has
    // it, because the controller's decisions are tested against the former.
    void _setArmed(bool armed);
    // Appends each calibration outcome the page tells, with its text.
    void _recordCalibrationOutcomes(QStringList& seen);

    // Declared before _controller: members are destroyed in reverse order, so the controller goes
    // before the vehicle it works with. vehicle() is null after the connection is closed.
    PX4SetupVehicle _px4;
    // Replaced by each _connect(), so a raw pointer taken from it holds for the current case at
    // most.
    std::unique_ptr<PowerComponentController> _controller;
    // Milliseconds on the controller's clock. It moves only when a case adds to it, so a reading
    // does not go stale while a test waits in real time.
    qint64 _now = 1000;
    // Set by cleanup() from the outcome of the row just run and consumed by the next init().
    bool _reconnect = false;
};

void PowerComponentControllerTest::initTestCase()
{
    // The application has to be up first, since _connect() waits on the MultiVehicleManager in its
    // toolbox.
    QVERIFY(tavApp()->_initNormalBoot());
    _connect();
}

// Qt Test calls this before each data row, not just before each test function, so a failed row
// does not spoil the rows after it.
void PowerComponentControllerTest::init()
{
    Vehicle* vehicle = _px4.vehicle();
    // The null check has to come before the link query, which goes through the vehicle.
    if (_reconnect || vehicle == nullptr || vehicle->vehicleLinkManager()->communicationLost()) {
        _reconnect = false;
        _connect();
        // A failed check inside _connect() returns only from there. Stopping here keeps
        // simulated() from being used without a connection.
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    // Lets counts of commands and parameter writes start from zero, whatever connecting or the
    // previous row sent.
    _px4.simulated()->clearReceivedMessages();
}

void PowerComponentControllerTest::cleanup()
{
    // The failure may have left the vehicle out of reach or halfway through
    // a write.
    _reconnect = QTest::currentTestFailed();
}

void PowerComponentControllerTest::cleanupTestCase()
{
    // The controller goes before the connection closes, the same order as in _connect().
    _controller.reset();
    QVERIFY(_px4.close());
}

void PowerComponentControllerTest::_connect(bool alarmFirmware)
{
    // Order matters: the old controller goes before its vehicle, and the new one is built only
    // after the manager has made the new vehicle the active one.
    _controller.reset();
    QVERIFY(_px4.close());
    QVERIFY(_px4.connect(MAV_TYPE_QUADROTOR, {1, 15, 0}, powerParameters(alarmFirmware)));
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _px4.vehicle(), powerWaitMs);
    QVERIFY(_px4.simulated()->setTelemetryRate(MAVLINK_MSG_ID_BATTERY_STATUS, 0));
    _controller = std::make_unique<PowerComponentController>();
    // A new controller starts with no reading, so the clock can go back. The lambda reads _now at
    // each call, which lets a case age the voltage by adding to the member.
    _now = 1000;
    _controller->setClock([this] { return _now; });
}

void PowerComponentControllerTest::_sendBattery(uint8_t componentId, const mavlink_battery_status_t& battery)
{
    // The spy exists before the record is sent, so the arrival cannot slip past it.
    QSignalSpy received(_px4.vehicle(), &Vehicle::mavlinkMessageReceived);
    if (componentId == MAV_COMP_ID_AUTOPILOT1) {
        _px4.simulated()->sendMessage(MAVLINK_MSG_ID_BATTERY_STATUS, battery);
    } else {
        // A record from another component id needs a sender with that id, so a battery component
        // is added to the simulated vehicle and sends through its own endpoint.
        _px4.simulated()->addComponent(componentId, MAV_TYPE_BATTERY)->endpoint().send(MAVLINK_MSG_ID_BATTERY_STATUS,
                                                                                       battery);
    }
    // Both message id and component id have to match: the spy also collects heartbeats and
    // whatever else the vehicle sends meanwhile.
    const auto arrived = [&received, componentId] {
        for (const QList<QVariant>& arguments : received) {
            const auto message = arguments.first().value<mavlink_message_t>();
            if (message.msgid == MAVLINK_MSG_ID_BATTERY_STATUS && message.compid == componentId) {
                return true;
            }
        }
        return false;
    };
    // This waits also for records the controller is expected to ignore. An unchanged voltage
    // afterwards then means ignored, not still on its way.
    QVERIFY2(QTest::qWaitFor(arrived, powerWaitMs),
             qPrintable(_unanswered(QStringLiteral("battery record"), received)));
}

QString PowerComponentControllerTest::_unanswered(const QString& what, const QSignalSpy& received) const
{
    const Vehicle* vehicle = _px4.vehicle();
    if (vehicle == nullptr) {
        return QStringLiteral("%1 never arrived: the vehicle is gone").arg(what);
    }
    // Tells a silent link from a vehicle that is alive but did not send the awaited answer: many
    // messages with no heartbeat among them point elsewhere than none at all.
    const auto heartbeats = std::count_if(received.cbegin(), received.cend(), [](const QList<QVariant>& arguments) {
        const auto message = arguments.first().value<mavlink_message_t>();
        return message.msgid == MAVLINK_MSG_ID_HEARTBEAT && message.compid == MAV_COMP_ID_AUTOPILOT1;
    });
    // The manager hands out a weak reference. Locking it once keeps the link alive for the two
    // questions below, and a null result is reported as "none".
    const SharedLinkInterfacePtr link = vehicle->vehicleLinkManager()->primaryLink().lock();
    const QString linkState = !link ? QStringLiteral("none")
                              : link->isConnected() ? QStringLiteral("connected")
                                                    : QStringLiteral("closed");
    return QStringLiteral("%1 never arrived; %2 messages, %3 of them autopilot heartbeats, heard since it was sent; "
                          "link %4%5")
        .arg(what)
        .arg(received.size())
        .arg(heartbeats)
        .arg(linkState,
             vehicle->vehicleLinkManager()->communicationLost() ? QStringLiteral(", communication lost") : QString());
}

void PowerComponentControllerTest::_setLiveVoltage(int millivolts)
{
    _sendBattery(MAV_COMP_ID_AUTOPILOT1, batteryStatus(0, {millivolts}));
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(_controller->liveVoltage(), millivolts / 1000.0);
    QVERIFY(_controller->voltageFresh());
}

void PowerComponentControllerTest::_setArmed(bool armed)
{
    QSignalSpy received(_px4.vehicle(), &Vehicle::mavlinkMessageReceived);
    // Starts from the current state, so only the armed flag changes in what the vehicle reports.
    SimulatedVehicleState state = _px4.simulated()->state();
    state.armed = armed;
    _px4.simulated()->setState(state);
    // The vehicle is looked up at each poll because it can disappear during the wait; that ends in
    // a failed check with a description, not in a null access.
    const auto reported = [this, armed] { return _px4.vehicle() != nullptr && _px4.vehicle()->armed() == armed; };
    QVERIFY2(QTest::qWaitFor(reported, powerWaitMs), qPrintable(_unanswered(QStringLiteral("armed state"), received)));
}

void PowerComponentControllerTest::_recordCalibrationOutcomes(QStringList& seen)
{
    // The slots write to a list local to the calling case, while the controller lives on. Using
    // this as the context lets the case cut them off with disconnect(controller, nullptr, this,
    // nullptr) before the list goes out of scope.
    connect(_controller.get(), &PowerComponentController::calibrationFailed, this,
            [&seen](const QString& error) { seen.append(QStringLiteral("calibrationFailed:") + error); });
    connect(_controller.get(), &PowerComponentController::calibrationSuccess, this,
            [&seen](const QStringList& warnings) {
                // Without warnings the entry is just "calibrationSuccess:", which is what several
                // rows expect.
                seen.append(QStringLiteral("calibrationSuccess:") + warnings.join(QLatin1Char('|')));
            });
}

void PowerComponentControllerTest::packVoltage_data()
{
    QTest::addColumn<int>("componentId");
    QTest::addColumn<int>("batteryId");
    QTest::addColumn<Cells>("cells");
    QTest::addColumn<Cells>("extensionCells");
    // NaN for no valid reading; 5.0 is the reading before the record.
    QTest::addColumn<double>("voltage");

    const double none = std::nan("");
    // Fills all ten regular entries, so that the extension entries continue the pack.
    const Cells ten = QVector<int>(10, 4000).toList();
    QTest::newRow("three cells") << int(MAV_COMP_ID_AUTOPILOT1) << 0 << Cells{4000, 4000, 4000} << Cells{} << 12.0;
    // 10 × 4000 mV plus the first extension cell make 44000 mV, or 44.0 V. The absent cell ends
    // the count: the 4000 after it is left out, otherwise the sum would be 48.0.
    QTest::newRow("extension cells count on")
        << int(MAV_COMP_ID_AUTOPILOT1) << 0 << ten << Cells{4000, noCell, 4000} << 44.0;
    // An absent first cell means no pack voltage, even with 4000 mV in the second.
    QTest::newRow("first cell not reported") << int(MAV_COMP_ID_AUTOPILOT1) << 0 << Cells{noCell, 4000} << Cells{}
                                             << none;
    QTest::newRow("no voltage") << int(MAV_COMP_ID_AUTOPILOT1) << 0 << Cells{0} << Cells{} << none;
    // This row and the next carry a valid 12.0 V, yet the voltage must stay at 5.0: only battery 0
    // of the autopilot counts.
    QTest::newRow("another component") << int(MAV_COMP_ID_BATTERY) << 0 << Cells{4000, 4000, 4000} << Cells{} << 5.0;
    QTest::newRow("battery 1") << int(MAV_COMP_ID_AUTOPILOT1) << 1 << Cells{4000, 4000, 4000} << Cells{} << 5.0;
}

void PowerComponentControllerTest::packVoltage()
{
    QFETCH(int, componentId);
    QFETCH(int, batteryId);
    QFETCH(Cells, cells);
    QFETCH(Cells, extensionCells);
    QFETCH(double, voltage);

    // A baseline of 5.0 V differs from each row's own result, so "ignored", "taken" and "no valid
    // reading" can be told apart.
    _setLiveVoltage(5000);
    if (QTest::currentTestFailed()) {
        return;
    }
    _sendBattery(uint8_t(componentId), batteryStatus(uint8_t(batteryId), cells, extensionCells));
    // NaN is unequal to itself, so these rows cannot go through the difference below.
    if (std::isnan(voltage)) {
        QVERIFY(std::isnan(_controller->liveVoltage()));
        QVERIFY(!_controller->voltageFresh());
    } else {
        QVERIFY(std::abs(_controller->liveVoltage() - voltage) < 1e-9);
        QVERIFY(_controller->voltageFresh());
    }
}

// The reading ages on the controller's clock; the refresh tells readers.
void PowerComponentControllerTest::voltageGoesStale()
{
    _setLiveVoltage(12000);
    if (QTest::currentTestFailed()) {
        return;
    }
    // The last millisecond of the window still counts as fresh; at exactly freshVoltageMs the
    // reading is stale.
    _now += PowerComponentController::freshVoltageMs - 1;
    QVERIFY(_controller->voltageFresh());
    _now += 1;
    // No further record is sent, so this signal comes from the controller's own refresh, which
    // runs in real time while the age is judged on _now.
    QSignalSpy changed(_controller.get(), &PowerComponentController::voltageChanged);
    QVERIFY(changed.wait(powerWaitMs));
    QVERIFY(!_controller->voltageFresh());
    QCOMPARE(_controller->calibrateVoltage(12.1),
             QStringLiteral("没有新鲜、有效的电池电压数据，请连接电压采样模块。"));
}

void PowerComponentControllerTest::dividerCalibration_data()
{
    QTest::addColumn<double>("measured");
    QTest::addColumn<QString>("returned");
    QTest::addColumn<double>("divider");

    // The refused rows come before the accepted one because they expect the divider still at its
    // starting 10.0.
    QTest::newRow("250 V measured") << 250.0 << invalidVoltage << 10.0;
    QTest::newRow("0.5 V measured") << 0.5 << invalidVoltage << 10.0;
    QTest::newRow("not a number") << std::nan("") << invalidVoltage << 10.0;
    // The new divider is the old one times measured over live voltage: 10.0 × 12.1 / 11.8 is about
    // 10.254.
    QTest::newRow("12.1 V measured") << 12.1 << QString() << 10.0 * 12.1 / 11.8;
}

void PowerComponentControllerTest::dividerCalibration()
{
    QFETCH(double, measured);
    QFETCH(QString, returned);
    QFETCH(double, divider);

    _setLiveVoltage(11800);
    QSignalSpy result(_controller.get(), &PowerComponentController::powerSettingsResult);
    QCOMPARE(_controller->calibrateVoltage(measured), returned);
    // An empty return means the write was started, not that it succeeded. Success is told later
    // through powerSettingsResult, and until then the write counts as pending.
    if (returned.isEmpty()) {
        QVERIFY(_controller->powerWritePending());
        QVERIFY(result.wait(powerWaitMs));
        QCOMPARE(result.first().first().toString(), calibrated);
    } else {
        // A refusal must leave no trace on the vehicle: no write was sent, and the divider is
        // unchanged below.
        QVERIFY(setsOf(_px4.simulated(), QStringLiteral("BAT1_V_DIV")).isEmpty());
    }
    QVERIFY(!_controller->powerWritePending());
    // The parameter is a 32-bit float, whose steps near 10 are about 1e-6, so an exact comparison
    // with the double would fail.
    QVERIFY(std::abs(_px4.simulated()->parameterValue(QStringLiteral("BAT1_V_DIV")).value() - divider) < 1e-5);
}

void PowerComponentControllerTest::alarmSave_data()
{
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");
    QTest::addColumn<bool>("enabled");
    // The alarm switch's writes, in order.
    QTest::addColumn<QList<double>>("switchWrites");
    QTest::addColumn<Values>("values");

    // On a vehicle with the starting values, L2 has to go from 10.0 to 10.5 and ACT2 from 0 to 2,
    // while L1 and ACT1 already match.
    const Values saved = {{QStringLiteral("COM_VBAT_L1"), 11.1},
                          {QStringLiteral("COM_VBAT_L2"), 10.5},
                          {QStringLiteral("COM_VBAT_ACT1"), 0},
                          {QStringLiteral("COM_VBAT_ACT2"), 2}};
    QTest::newRow("enabled: off while the levels change, then on")
        << 11.1 << 10.5 << true << QList<double>{0, 1} << saved;
    // The switch is on at this point, left so by the row before or by a new connection, so turning
    // the alarm off takes a single write of 0.
    QTest::newRow("disabled: stays off") << 11.1 << 10.5 << false << QList<double>{0} << saved;
}

void PowerComponentControllerTest::alarmSave()
{
    QFETCH(double, first);
    QFETCH(double, second);
    QFETCH(bool, enabled);
    QFETCH(QList<double>, switchWrites);
    QFETCH(Values, values);

    QSignalSpy result(_controller.get(), &PowerComponentController::powerSettingsResult);
    QCOMPARE(_controller->saveVoltageAlarms(first, second, 0, 2, enabled), QString());
    QVERIFY(result.wait(powerWaitMs));
    // The several writes of one save are reported as one result.
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().first().toString(), alarmsSaved);
    QVERIFY(!_controller->powerWritePending());
    SimulatedVehicle* simulated = _px4.simulated();
    QCOMPARE(setsOf(simulated, QStringLiteral("COM_VBAT_EN")), switchWrites);
    // The last switch write has to be the state the vehicle ends up in.
    QCOMPARE(simulated->parameterValue(QStringLiteral("COM_VBAT_EN")).value(), switchWrites.last());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QVERIFY2(std::abs(simulated->parameterValue(it.key()).value() - it.value()) < 1e-5, qPrintable(it.key()));
    }
    // Values the vehicle already holds are not written: ACT1 was 0.
    QVERIFY(setsOf(simulated, QStringLiteral("COM_VBAT_ACT1")).isEmpty());

    // Saving the same again writes nothing but the switch, when asked, and
    // reports at once.
    simulated->clearReceivedMessages();
    result.clear();
    QCOMPARE(_controller->saveVoltageAlarms(first, second, 0, 2, enabled), QString());
    if (enabled) {
        // Saving with the alarm enabled goes through off and on again even when nothing else
        // changes, so the result has to be waited for.
        QVERIFY(result.wait(powerWaitMs));
        QCOMPARE(setsOf(simulated, QStringLiteral("COM_VBAT_EN")), (QList<double>{0, 1}));
    } else {
        // The switch is already 0, so there was nothing to send and the result came during the
        // call. Waiting for another signal would run into the bound.
        QCOMPARE(result.size(), 1);
        QVERIFY(simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty());
    }
    QCOMPARE(result.last().first().toString(), alarmsSaved);
}

void PowerComponentControllerTest::refusals_data()
{
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("calibration");
    QTest::addColumn<QString>("alarms");

    QTest::newRow("armed") << true << true << 11.1 << 10.5 << 0
                           << QStringLiteral("请在连接正常且未解锁时校准。")
                           << QStringLiteral("请在连接正常且未解锁时保存。");
    QTest::newRow("no fresh voltage") << false << false << 11.1 << 10.5 << 0
                                      << QStringLiteral("没有新鲜、有效的电池电压数据，请连接电压采样模块。")
                                      << QString();
    // The first level must be strictly above the second; equal ones are refused.
    QTest::newRow("equal levels") << false << true << 10.5 << 10.5 << 0 << QString() << invalidLevels;
    QTest::newRow("second level 0") << false << true << 11.1 << 0.0 << 0 << QString() << invalidLevels;
    QTest::newRow("first level above 200") << false << true << 201.0 << 10.5 << 0 << QString()
                                           << invalidLevels;
    // The levels in this row are valid, so the action alone causes the refusal, and it is told
    // with the same text as bad levels.
    QTest::newRow("action 3") << false << true << 11.1 << 10.5 << 3 << QString() << invalidLevels;
}

// Every refusal is a returned text, and nothing goes to the vehicle. Rows
// with an empty text leave that call out.
void PowerComponentControllerTest::refusals()
{
    QFETCH(bool, armed);
    QFETCH(bool, fresh);
    QFETCH(double, first);
    QFETCH(double, second);
    QFETCH(int, action);
    QFETCH(QString, calibration);
    QFETCH(QString, alarms);

    if (fresh) {
        _setLiveVoltage(11800);
    } else {
        // Moving the clock by the whole window makes a reading left by an earlier case stale,
        // whatever its age was.
        _now += PowerComponentController::freshVoltageMs;
    }
    if (QTest::currentTestFailed()) {
        return;
    }
    if (armed) {
        _setArmed(true);
    }
    // Cleared again after the battery record and the arming, so the check for writes below covers
    // the two calls alone.
    _px4.simulated()->clearReceivedMessages();
    QSignalSpy result(_controller.get(), &PowerComponentController::powerSettingsResult);
    if (!calibration.isEmpty()) {
        QCOMPARE(_controller->calibrateVoltage(12.1), calibration);
    }
    if (!alarms.isEmpty()) {
        QCOMPARE(_controller->saveVoltageAlarms(first, second, 0, action, true), alarms);
    }
    QVERIFY(!_controller->powerWritePending());
    QVERIFY(result.isEmpty());
    QVERIFY(_px4.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty());
    if (armed) {
        // The next rows share this vehicle and expect it disarmed. A check that fails above
        // returns before this line, and then init() connects a new vehicle.
        _setArmed(false);
    }
}

void PowerComponentControllerTest::reportedValueDecides_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<QString>("message");

    // With 12.0 asked, a reported 12.0002 counts as refused and 12.00005 as confirmed, so the
    // controller's tolerance lies between 0.00005 and 0.0002.
    QTest::newRow("0.0002 off fails") << 0.0002 << QStringLiteral("飞控未接受设置，请检查参数：COM_VBAT_L1");
    QTest::newRow("0.00005 off confirms") << 0.00005 << alarmsSaved;
}

void PowerComponentControllerTest::reportedValueDecides()
{
    QFETCH(double, offset);
    QFETCH(QString, message);

    _px4.simulated()->parameterHandler()->setStoredValue(QStringLiteral("COM_VBAT_L1"), 12.0 + offset);
    QSignalSpy result(_controller.get(), &PowerComponentController::powerSettingsResult);
    // After the cases before it have passed, the switch is off and L2 and both actions already
    // hold these values. L1 is then the one value left to confirm, and the failure text names it.
    QCOMPARE(_controller->saveVoltageAlarms(12.0, 10.5, 0, 2, false), QString());
    QVERIFY(result.wait(powerWaitMs));
    QCOMPARE(result.first().first().toString(), message);
    QVERIFY(!_controller->powerWritePending());
    // Takes the deviation away again, since the next case asks for 12.0 on the same vehicle.
    _px4.simulated()->parameterHandler()->setStoredValue(QStringLiteral("COM_VBAT_L1"), 12.0);
}

void PowerComponentControllerTest::armingOrTimeOutEndsTheBatch_data()
{
    QTest::addColumn<bool>("arm");
    QTest::addColumn<QString>("message");

    QTest::newRow("arming") << true << armedStop;
    QTest::newRow("time-out") << false << QStringLiteral("写入超时，请检查连接并重新读取飞控参数。");
}

void PowerComponentControllerTest::armingOrTimeOutEndsTheBatch()
{
    QFETCH(bool, arm);
    QFETCH(QString, message);

    // Arming with nothing pending reports nothing.
    QSignalSpy result(_controller.get(), &PowerComponentController::powerSettingsResult);
    _setArmed(true);
    _setArmed(false);
    QVERIFY(result.isEmpty());

    // The writes get no answer, so the batch stays pending until arming or the time-out ends it.
    // The setting may stay in place: no later case waits for a confirmed write.
    _px4.simulated()->parameterHandler()->setIgnoredSets(-1);
    // Action 1 differs from the 0 the vehicle holds, and the enable flag asks for a final switch
    // write that must not be reached.
    QCOMPARE(_controller->saveVoltageAlarms(12.0, 10.5, 1, 2, true), QString());
    QVERIFY(_controller->powerWritePending());
    QVERIFY(_controller->writeTimeoutPending());
    if (arm) {
        _setArmed(true);
    } else {
        // Ends the wait at once, so the row does not have to sit through the real time-out.
        _controller->expireWriteTimeout();
    }
    QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, powerWaitMs);
    QCOMPARE(result.first().first().toString(), message);
    QVERIFY(!_controller->powerWritePending());
    QVERIFY(!_controller->writeTimeoutPending());
    // The enable step is dropped with the batch.
    QVERIFY(!setsOf(_px4.simulated(), QStringLiteral("COM_VBAT_EN")).contains(1.0));
    if (arm) {
        _setArmed(false);
    }
    // The vehicle's own retries of the ignored writes go on unanswered.
}

void PowerComponentControllerTest::calibrationTexts_data()
{
    QTest::addColumn<bool>("bus");
    QTest::addColumn<QStringList>("texts");
    // The controller's signals in order, each with its argument.
    QTest::addColumn<QStringList>("signalsSeen");

    // The numbered start text gives no signal of its own, and the warning is kept back until it is
    // delivered as the argument of the success.
    QTest::newRow("ESC calibration with a warning")
        << false
        << QStringList{"[cal] calibration started: 2 esc", "[cal] Connect battery now", "[cal] Battery connected",
                       "[cal] config warning: motor 2 slow", "[cal] calibration done: esc"}
        << QStringList{"connectBattery", "batteryConnected", "calibrationSuccess:motor 2 slow"};
    // A failure text that asks to disconnect the battery is a prompt and leaves the capture
    // running. The second failure ends it, so the "done" after it adds no signal.
    QTest::newRow("disconnect prompt, then failure")
        << false
        << QStringList{"[cal] calibration failed: Disconnect battery and try again",
                       "[cal] calibration failed: timeout", "[cal] calibration done: esc"}
        << QStringList{"disconnectBattery", "calibrationFailed:timeout"};
    // A start text without a number before "esc" is reported but does not stop the capture. The
    // text lacking the "[cal] " prefix is passed over, and the last one brings the success.
    QTest::newRow("start without a version")
        << false << QStringList{"[cal] calibration started: esc", "calibration done: no prefix", "[cal] calibration done:"}
        << QStringList{"incorrectFirmwareRevReporting", "calibrationSuccess:"};
    // A failure drops the warnings gathered before it. The space before "no bus" is part of the
    // text as the controller passes it on.
    QTest::newRow("bus configuration warns, then fails")
        << true << QStringList{"[cal] bus conf warn: node 12 silent", "[cal] bus conf fail: no bus"}
        << QStringList{"calibrationFailed: no bus"};
    QTest::newRow("bus configuration warning reported with the success")
        << true << QStringList{"[cal] bus conf warn: node 12 silent", "[cal] calibration done:"}
        << QStringList{"calibrationSuccess:node 12 silent"};
}

void PowerComponentControllerTest::calibrationTexts()
{
    QFETCH(bool, bus);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, signalsSeen);

    SimulatedCommandScript script;
    // The simulated vehicle accepts the command first and then sends the texts in order. The
    // script has to be in place before the start goes out.
    script.ack(MAV_RESULT_ACCEPTED);
    for (const QString& text : texts) {
        script.statusText(MAV_SEVERITY_INFO, text);
    }
    _px4.simulated()->setCommandScript(bus ? MAV_CMD_PREFLIGHT_UAVCAN : MAV_CMD_PREFLIGHT_CALIBRATION, script);

    QStringList seen;
    PowerComponentController* controller = _controller.get();
    // Builds a slot that appends a fixed name. The name is copied into the slot, because the
    // argument is gone by the time the signal comes.
    const auto record = [&seen](const QString& name) { return [&seen, name] { seen.append(name); }; };
    connect(controller, &PowerComponentController::connectBattery, this, record(QStringLiteral("connectBattery")));
    connect(controller, &PowerComponentController::disconnectBattery, this,
            record(QStringLiteral("disconnectBattery")));
    connect(controller, &PowerComponentController::batteryConnected, this, record(QStringLiteral("batteryConnected")));
    connect(controller, &PowerComponentController::incorrectFirmwareRevReporting, this,
            record(QStringLiteral("incorrectFirmwareRevReporting")));
    _recordCalibrationOutcomes(seen);

    // Counted at the vehicle and not at the controller: only then is it known that texts the
    // controller should ignore have arrived before the signals are compared.
    QSignalSpy vehicleTexts(_px4.vehicle(), &Vehicle::textMessageReceived);
    if (bus) {
        controller->startBusConfigureActuators();
    } else {
        controller->calibrateEsc();
    }
    // Every text came, those after the end of the capture included.
    QTRY_COMPARE_WITH_TIMEOUT(vehicleTexts.size(), texts.size(), powerWaitMs);
    _px4.simulated()->clearCommandScript(bus ? MAV_CMD_PREFLIGHT_UAVCAN : MAV_CMD_PREFLIGHT_CALIBRATION);
    QCOMPARE(seen, signalsSeen);
    const QList<mavlink_message_t> commands = _px4.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG);
    // The ground station may send other commands too, so one match is enough. MAVLink selects ESC
    // calibration by parameter 7 and the bus actuator configuration by parameter 1.
    QVERIFY(std::any_of(commands.cbegin(), commands.cend(), [bus](const mavlink_message_t& message) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        return bus ? command.command == MAV_CMD_PREFLIGHT_UAVCAN && command.param1 == 1.0f
                   : command.command == MAV_CMD_PREFLIGHT_CALIBRATION && command.param7 == 1.0f;
    }));
    disconnect(controller, nullptr, this, nullptr);
}

void PowerComponentControllerTest::escCalibrationEndsOnItsOwnAnswer_data()
{
    // The answer to the start of a page closed before it came; none: no such start.
    QTest::addColumn<int>("closedPagesAnswer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("signalSeen");

    const QStringList run{"[cal] calibration started: 2 esc", "[cal] calibration done: esc"};
    const int noClosedPage = -1;
    // PX4 refuses a calibration while armed or busy with another with its
    // answer alone.
    QTest::newRow("refused while armed")
        << noClosedPage << int(MAV_RESULT_TEMPORARILY_REJECTED) << QStringList{}
        << QStringLiteral("calibrationFailed:The vehicle answered MAV_RESULT_TEMPORARILY_REJECTED");
    QTest::newRow("denied") << noClosedPage << int(MAV_RESULT_DENIED) << QStringList{}
                            << QStringLiteral("calibrationFailed:The vehicle answered MAV_RESULT_DENIED");
    // The refusal belongs to the closed page and must not show up as a failure here; the one
    // outcome expected is this start's success.
    QTest::newRow("a closed page's start refused late, this one run")
        << int(MAV_RESULT_TEMPORARILY_REJECTED) << int(MAV_RESULT_ACCEPTED) << run
        << QStringLiteral("calibrationSuccess:");
    // The mirror case: an acceptance meant for the closed page must not hide the refusal of this
    // start.
    QTest::newRow("a closed page's start accepted late, this one refused")
        << int(MAV_RESULT_ACCEPTED) << int(MAV_RESULT_TEMPORARILY_REJECTED) << QStringList{}
        << QStringLiteral("calibrationFailed:The vehicle answered MAV_RESULT_TEMPORARILY_REJECTED");
}

// The ESC calibration ends on its start's answer when the vehicle refuses
// it, told in the words of the sensors pages; the answer still owed to the
// start of a page closed before ends nothing of it.
void PowerComponentControllerTest::escCalibrationEndsOnItsOwnAnswer()
{
    QFETCH(int, closedPagesAnswer);
    QFETCH(int, result);
    QFETCH(QStringList, texts);
    QFETCH(QString, signalSeen);

    SimulatedVehicle* simulated = _px4.simulated();
    const bool closedPage = closedPagesAnswer >= 0;
    if (closedPage) {
        // The hold stands before the answer, so the vehicle takes the command but keeps its reply
        // until releaseCommandScript().
        simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION,
                                    SimulatedCommandScript().hold().ack(MAV_RESULT(closedPagesAnswer)));
        // Lives only in this block: the page is closed while the vehicle still owes it an answer.
        PowerComponentController closedPageController;
        closedPageController.calibrateEsc();
        // The vehicle has to have taken the first start before the script is replaced below, or
        // the held answer would not be the closed page's.
        QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1, powerWaitMs);
    }
    SimulatedCommandScript script;
    script.ack(MAV_RESULT(result));
    for (const QString& text : texts) {
        script.statusText(MAV_SEVERITY_INFO, text);
    }
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, script);
    QStringList seen;
    PowerComponentController* controller = _controller.get();
    _recordCalibrationOutcomes(seen);
    QSignalSpy answers(_px4.vehicle(), &Vehicle::calibrationAnswered);

    controller->calibrateEsc();
    // Lets the closed page's answer go. In the rows without such a page nothing is held, and the
    // start is answered straight from its script.
    simulated->releaseCommandScript();

    const int starts = closedPage ? 2 : 1;
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), powerWaitMs);
    // Waiting for the answers to both starts gives a wrongly assigned one the time to show up in
    // seen before the comparison.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), starts, powerWaitMs);
    simulated->clearCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION);
    QCOMPARE(seen, QStringList{signalSeen});
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), starts);
    disconnect(controller, nullptr, this, nullptr);
}

void PowerComponentControllerTest::heldEscStartTakesNoEarlierCalibrationsTexts_data()
{
    // Whether the earlier calibration is answered before its texts, as PX4
    // answers a calibration it runs: the held start then goes out while
    // they come.
    QTest::addColumn<bool>("earlierAnsweredFirst");
    // How often the ESC calibration is asked while held: only the last ask's
    // start goes out.
    QTest::addColumn<int>("asks");
    QTest::addColumn<QStringList>("earlierTexts");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("signalsSeen");

    // The gyro calibration's "done" must not be taken for a success of the ESC start, whose own
    // fate is the denial.
    QTest::newRow("another window's calibration done, this one refused")
        << false << 1 << QStringList{"[cal] calibration started: 2 gyro", "[cal] calibration done: gyro"}
        << int(MAV_RESULT_DENIED) << QStringList{}
        << QStringList{QStringLiteral("calibrationFailed:The vehicle answered MAV_RESULT_DENIED")};
    // The vehicle has answered the gyro start, so the ESC start is out when the gyro texts arrive,
    // and its end must still come from the refusal.
    QTest::newRow("another window's calibration accepted, then done, this one refused as busy")
        << true << 1 << QStringList{"[cal] calibration started: 2 gyro", "[cal] calibration done: gyro"}
        << int(MAV_RESULT_TEMPORARILY_REJECTED) << QStringList{}
        << QStringList{QStringLiteral("calibrationFailed:The vehicle answered MAV_RESULT_TEMPORARILY_REJECTED")};
    QTest::newRow("another window's calibration accepted, then failed, this one refused as busy")
        << true << 1 << QStringList{"[cal] calibration started: 2 gyro", "[cal] calibration failed: gyro moved"}
        << int(MAV_RESULT_TEMPORARILY_REJECTED) << QStringList{}
        << QStringList{QStringLiteral("calibrationFailed:The vehicle answered MAV_RESULT_TEMPORARILY_REJECTED")};
    // The earlier failure is ignored while this start's warning and success are taken, so the page
    // does listen again once its own start runs.
    QTest::newRow("another window's calibration failed, this one run")
        << false << 1 << QStringList{"[cal] calibration started: 2 gyro", "[cal] calibration failed: gyro moved"}
        << int(MAV_RESULT_ACCEPTED)
        << QStringList{"[cal] calibration started: 2 esc", "[cal] config warning: motor 2 slow",
                       "[cal] calibration done: esc"}
        << QStringList{QStringLiteral("calibrationSuccess:motor 2 slow")};
    // Its beginning reads as this start's own: only the hold keeps the page
    // from taking it, and the rest of that calibration with it.
    QTest::newRow("another window's ESC calibration done, this one refused")
        << false << 1
        << QStringList{"[cal] calibration started: 2 esc", "[cal] config warning: motor 1 slow",
                       "[cal] calibration done: esc"}
        << int(MAV_RESULT_DENIED) << QStringList{}
        << QStringList{QStringLiteral("calibrationFailed:The vehicle answered MAV_RESULT_DENIED")};
    QTest::newRow("asked twice while held, run once")
        << false << 2 << QStringList{"[cal] calibration started: 2 gyro", "[cal] calibration done: gyro"}
        << int(MAV_RESULT_ACCEPTED) << QStringList{"[cal] calibration started: 2 esc", "[cal] calibration done: esc"}
        << QStringList{QStringLiteral("calibrationSuccess:")};
}

// Another window's calibration still owes its answer, so the ESC start is
// held, and the vehicle's "[cal] " texts meanwhile are that calibration's:
// the page takes none of them, and ends on what the vehicle says of its own
// start once it went out. Answered before its texts, that calibration still
// runs when the start goes out, and its texts come while the start waits
// for its refusal: the page takes none of those either.
void PowerComponentControllerTest::heldEscStartTakesNoEarlierCalibrationsTexts()
{
    QFETCH(bool, earlierAnsweredFirst);
    QFETCH(int, asks);
    QFETCH(QStringList, earlierTexts);
    QFETCH(int, result);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, signalsSeen);

    Vehicle* vehicle = _px4.vehicle();
    SimulatedVehicle* simulated = _px4.simulated();
    SimulatedCommandScript earlierScript;
    // The hold splits the script in two. Answered first, the texts wait for the release; otherwise
    // the texts come at once and the answer waits.
    if (earlierAnsweredFirst) {
        earlierScript.ack(MAV_RESULT_ACCEPTED).hold();
    }
    for (const QString& text : earlierTexts) {
        earlierScript.statusText(MAV_SEVERITY_INFO, text);
    }
    if (!earlierAnsweredFirst) {
        earlierScript.hold().ack(MAV_RESULT_ACCEPTED);
    }
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, earlierScript);
    QStringList seen;
    PowerComponentController* controller = _controller.get();
    _recordCalibrationOutcomes(seen);
    QSignalSpy answers(vehicle, &Vehicle::calibrationAnswered);
    QSignalSpy vehicleTexts(vehicle, &Vehicle::textMessageReceived);
    QSignalSpy heldStartsSent(vehicle, &Vehicle::heldCalibrationStartSent);

    // Stands for the page in another window that asked for the gyro calibration, so the controller
    // under test is not the one that started it.
    QObject otherWindowsPage;
    vehicle->startCalibration(Vehicle::CalibrationGyro, &otherWindowsPage);
    for (int ask = 0; ask < asks; ++ask) {
        controller->calibrateEsc();
    }
    // An answered gyro start frees the held ESC start, so the vehicle gets two commands. With the
    // answer withheld, the ESC start cannot go out, and the arrival of the gyro texts is the event
    // to wait for.
    if (earlierAnsweredFirst) {
        QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 2,
                                  powerWaitMs);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(vehicleTexts.size(), earlierTexts.size(), powerWaitMs);
    }
    // Whatever the other calibration has said up to here must not have ended this page's own.
    QVERIFY(seen.isEmpty());
    SimulatedCommandScript script;
    script.ack(MAV_RESULT(result));
    for (const QString& text : texts) {
        script.statusText(MAV_SEVERITY_INFO, text);
    }
    // Set before the release, so the ESC start finds its own answer and texts, not the gyro script
    // again.
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, script);
    simulated->releaseCommandScript();

    // One answer for the gyro start and one for the ESC start. Together with the count of texts
    // this makes sure nothing is outstanding when seen is compared.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, powerWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(vehicleTexts.size(), earlierTexts.size() + texts.size(), powerWaitMs);
    simulated->clearCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION);
    // A start still held went out in the turn after the last answer.
    QCoreApplication::processEvents();
    // Asking twice while held still sends one start, so the vehicle receives two commands in
    // total: gyro and ESC.
    QCOMPARE(heldStartsSent.size(), 1);
    QCOMPARE(seen, signalsSeen);
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 2);
    disconnect(controller, nullptr, this, nullptr);
}

void PowerComponentControllerTest::unansweredEscStartEndsUnlessItBegan_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("signalsSeen");

    QTest::newRow("neither answered nor begun")
        << QStringList{} << QStringList{QStringLiteral("calibrationFailed:The vehicle did not answer")};
    QTest::newRow("answer lost, the calibration run")
        << QStringList{"[cal] calibration started: 2 esc", "[cal] calibration done: esc"}
        << QStringList{QStringLiteral("calibrationSuccess:")};
}

// The start's answer is lost. Without a word from the vehicle the page is
// told at the deadline, not left waiting; a calibration the vehicle says it
// runs ends on its texts alone.
void PowerComponentControllerTest::unansweredEscStartEndsUnlessItBegan()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, signalsSeen);

    SimulatedVehicle* simulated = _px4.simulated();
    // The script has no answer in it, so the vehicle takes the start without acknowledging it.
    SimulatedCommandScript script;
    for (const QString& text : texts) {
        script.statusText(MAV_SEVERITY_INFO, text);
    }
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, script);
    QStringList seen;
    PowerComponentController* controller = _controller.get();
    _recordCalibrationOutcomes(seen);
    QSignalSpy answers(_px4.vehicle(), &Vehicle::calibrationAnswered);

    controller->calibrateEsc();
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1, powerWaitMs);
    // The run has to be over before the deadline is forced, so that the deadline finds a finished
    // calibration and must add nothing.
    if (!texts.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), powerWaitMs);
    }
    // Brings the deadline forward, so the test does not wait for it in real time.
    _px4.vehicle()->expireCalibrationAnswers();

    // The expiry is announced through calibrationAnswered as well, hence one signal although the
    // vehicle sent no answer.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, powerWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), powerWaitMs);
    simulated->clearCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION);
    // In the second row this also shows that the deadline did not add a failure after the success.
    QCOMPARE(seen, signalsSeen);
    disconnect(controller, nullptr, this, nullptr);
}

void PowerComponentControllerTest::firmwareWithoutTheAlarm()
{
    // Replaces the shared vehicle with one that lacks the alarm parameters. It stays for the next
    // case, which saves no alarm.
    _connect(false);
    _setLiveVoltage(11800);
    // Levels and actions are valid and the vehicle is disarmed, so the missing parameters are what
    // the refusal is about.
    QCOMPARE(_controller->saveVoltageAlarms(11.1, 10.5, 0, 2, true),
             QStringLiteral("请先刷入支持两级电压报警的定制固件。"));
    QVERIFY(!_controller->powerWritePending());
    QVERIFY(_px4.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty());
}

// The link closes while the page stays open: the controller's refresh and
// the user's actions find no vehicle and do nothing.
void PowerComponentControllerTest::vehicleGoneLeavesThePageInert()
{
    _setLiveVoltage(12000);
    QVERIFY(_controller->voltageFresh());

    // Unlike in _connect(), the controller is kept while its vehicle goes away, as with a page
    // left open.
    QVERIFY(_px4.close());

    QCOMPARE(_controller->property("vehicle").value<Vehicle*>(), nullptr);
    QSignalSpy refreshed(_controller.get(), &PowerComponentController::voltageChanged);
    QVERIFY(refreshed.wait(powerWaitMs));
    // The clock has not moved since the reading, so the reading is not too old: the missing
    // vehicle alone makes it count as not fresh.
    QVERIFY(!_controller->voltageFresh());
    QCOMPARE(_controller->calibrateVoltage(12.1), QStringLiteral("请在连接正常且未解锁时校准。"));
    QVERIFY(!_controller->powerWritePending());
    // Restores a connected vehicle and replaces the controller that outlived the old one.
    _connect();
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the class definition.
TAV_REGISTER_APP_TEST(PowerComponentControllerTest)
#include "PowerComponentControllerTest.moc"
