/*
 * Runs the radio calibration page the way a user would: clicks are signalled to its QML buttons,
 * stick positions arrive as the simulated vehicle's RC_CHANNELS stream, and the results are read
 * back from the page, the controller and the messages the vehicle received. A case normally calls
 * _connect(), then _openPage(), then _send() or _hold() for the sticks. The connected vehicle is
 * kept from case to case, while the page is closed after each one. Stick holding is timed by _now,
 * a clock that moves only when a test moves it, so the speed of the machine does not decide
 * whether a stick counts as held.
 */
#include "RadioComponentController.h"

#include "ArduPilotSetupVehicle.h"
#include "Fact.h"
#include "FirmwarePluginManager.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "PendingCommands.h"
#include "PX4SetupVehicle.h"
#include "SimulatedVehicle.h"
#include "SitlParameters.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleParameterWrite.h"
#include "VehicleTestHelpers.h"

#include <QPair>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Upper bounds that only end a hung test.
constexpr int radioWaitMs = TavTestWaits::arrivalMs;

// The ends and the centre the transmitter sends. The same numbers are the full range that the
// calibration tests expect on channels nobody moved.
constexpr int pwmLow = 1000;
constexpr int pwmHigh = 2000;
constexpr int pwmCenter = 1500;
// Longer than the time a stick must be held still.
constexpr qint64 holdMs = RadioComponentController::settleTimeMsecs + 100;

// Each kind is a vehicle with its own parameter set. The two PX4 kinds differ only in whether
// RC_STICK_MODE exists, yet _connect() treats them as different vehicles and connects anew when
// switching between them.
enum class Kind { PX4Quad, PX4QuadStickMode, ArduCopter, ArduPlane };

const QString px4HomeText = QStringLiteral(
    "Lower the Throttle stick all the way down as shown in diagram.\n\nIt is recommended to disconnect all motors "
    "for additional safety, however, the system is designed to not arm during the calibration.\n\nClick Next to "
    "continue");
// Compared as a whole with the page's label when the vehicle has RC_STICK_MODE, so a change of
// wording on the page has to be made here too.
const QString stickModeExplanation = QStringLiteral(
    "直接切换飞控通道：日本手 CH2俯仰 / CH3油门；美国手 CH3俯仰 / CH2油门。CH1副翼、CH4方向固定。切换后将油门放低并确认"
    "通道响应。");
// The label expected when the vehicle lacks RC_STICK_MODE: the buttons then choose only which
// pictures are shown.
const QString imageOnlyExplanation = QStringLiteral("当前固件不支持直接手型切换，按钮仅选择校准图示。");

// A PX4 radio set up once before: every range a little inside the full
// one, so that each write of the calibration shows on the vehicle, and
// channel 7 reversed.
QList<SimulatedParameter> px4RadioParameters(bool stickMode)
{
    QList<SimulatedParameter> parameters;
    // Parameter names count channels from 1, while the channel lists in these tests count from 0:
    // RC3_MIN belongs to index 2.
    for (int n = 1; n <= RadioComponentController::chanMax; ++n) {
        const QString prefix = QStringLiteral("RC%1_").arg(n);
        parameters.append({prefix + QStringLiteral("MIN"), MAV_PARAM_TYPE_REAL32, 1100});
        parameters.append({prefix + QStringLiteral("MAX"), MAV_PARAM_TYPE_REAL32, 1900});
        parameters.append({prefix + QStringLiteral("TRIM"), MAV_PARAM_TYPE_REAL32, 1490});
        parameters.append({prefix + QStringLiteral("REV"), MAV_PARAM_TYPE_REAL32, n == 7 ? -1.0 : 1.0});
    }
    // The same assignment as Transmitter's default channels {0, 1, 3, 2}, each plus one. Rows that
    // use it rely on this when they expect no RC_MAP_ parameter to be written.
    parameters.append({QStringLiteral("RC_MAP_ROLL"), MAV_PARAM_TYPE_INT32, 1});
    parameters.append({QStringLiteral("RC_MAP_PITCH"), MAV_PARAM_TYPE_INT32, 2});
    parameters.append({QStringLiteral("RC_MAP_YAW"), MAV_PARAM_TYPE_INT32, 4});
    parameters.append({QStringLiteral("RC_MAP_THROTTLE"), MAV_PARAM_TYPE_INT32, 3});
    // Starts at 0 so that the channel count written at the end, 5 or 6 in the rows below, is a
    // visible change.
    parameters.append({QStringLiteral("RC_CHAN_CNT"), MAV_PARAM_TYPE_INT32, 0});
    // The mere presence of this parameter is what the page reacts to. Its value 2 differs from the
    // setting stored in stickModeParameterFollowsTheVehicle(), which shows which of the two wins.
    if (stickMode) {
        parameters.append({QStringLiteral("RC_STICK_MODE"), MAV_PARAM_TYPE_INT32, 2});
    }
    return parameters;
}

// The channel values of a transmitter: sticks at the centre, throttle
// down, switches in the middle.
struct Transmitter {
    // Four sticks and one switch, the fewest channels with which the page agrees to start.
    int channelCount = 5;
    // Channel of roll, pitch, yaw, throttle.
    QVector<int> channels{0, 1, 3, 2};
    // Functions whose channel falls as the stick goes up or right.
    QVector<int> reversed;

    // The comparison works as an exclusive or. A normal stick pushed up gives true != false, so
    // 2000; a reversed one gives true != true, so 1000. A reversed throttle pulled down is false
    // != true, so 2000.
    int extreme(int function, bool upOrRight) const
    {
        const bool isHigh = upOrRight != reversed.contains(function);
        return isHigh ? pwmHigh : pwmLow;
    }
    std::array<uint16_t, 18> rest() const
    {
        std::array<uint16_t, 18> values{};
        // UINT16_MAX marks a channel without a value; _send() expects the vehicle to report it as
        // -1.
        values.fill(UINT16_MAX);
        for (int channel = 0; channel < channelCount; ++channel) {
            values[size_t(channel)] = pwmCenter;
        }
        // Has to follow the loop, which has just put the throttle at the centre as well. A
        // reversed throttle rests at 2000 here, not at 1000.
        values[size_t(channels[RadioComponentController::rcCalFunctionThrottle])] =
            uint16_t(extreme(RadioComponentController::rcCalFunctionThrottle, false));
        return values;
    }
};

using ParameterValues = QList<QPair<QString, double>>;

} // namespace

// These types travel through test data columns as QVariant and need a metatype for that. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Transmitter)
Q_DECLARE_METATYPE(ParameterValues)

// The radio calibration page's controller, driven through its page in a QML
// engine, against a simulated vehicle of one firmware family streaming
// RC_CHANNELS: each family is a test of its own, PX4 and ArduPilot below.
class RadioComponentControllerTest : public QObject
{
    Q_OBJECT

public:
    // Decides which data rows are added and which cases skip themselves.
    enum class Family { PX4, ArduPilot };

    explicit RadioComponentControllerTest(Family family)
        : _family(family)
    {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    // Grouped by the vehicle they need, each connected once.
    void stickHoldsUntilSettled_data();
    void stickHoldsUntilSettled();
    void openingPageEndsAnyCalibrationOnce_data();
    void openingPageEndsAnyCalibrationOnce();
    void commandsReachTheVehicle_data();
    void commandsReachTheVehicle();
    void transmitterModeComesFromTheSetting_data();
    void transmitterModeComesFromTheSetting();
    void tooFewChannelsRefuseToStart();
    void arduPilotMultirotorRefusesReversedThrottle();
    void calibrationWritesWhatTheSticksShowed_data();
    void calibrationWritesWhatTheSticksShowed();
    void stickModeParameterFollowsTheVehicle();
    void offlinePageSendsNothing();
    void cancelledHeldStartNeverGoesOut();

private:
    static QList<SimulatedParameter> _parametersOf(Kind kind);
    // The vehicle of the kind with the parameters it started with.
    bool _connect(Kind kind);
    bool _openPage();
    RadioComponentController* _controller() const
    {
        // Needs an open page. Gives null when the page has no controller of this type, which
        // _openPage() checks before any test relies on it.
        return qobject_cast<RadioComponentController*>(_page->property("controller").value<QObject*>());
    }
    // Looks up by QML objectName and gives null when there is none, so renaming an item on the
    // page breaks the tests that name it.
    QObject* _item(const char* name) const { return _page->findChild<QObject*>(QLatin1String(name)); }
    // Raises the clicked signal itself, without a mouse event. A disabled button would react too,
    // which is why the tests check the enabled property separately.
    void _click(const char* button) { QMetaObject::invokeMethod(_item(button), "clicked"); }
    Vehicle* _vehicle() const;
    SimulatedVehicle* _simulated() const;

    // Makes the transmitter send the values and waits until the controller
    // has had them three times: enough to notice the move, take the value
    // as its reference and start the hold.
    bool _send(const std::array<uint16_t, 18>& values, int channelCount);
    // The same, then holds the sticks there past the settle time.
    bool _hold(const std::array<uint16_t, 18>& values, int channelCount);
    // Plays a whole calibration up to and including the last click, then returns without waiting
    // for the writes. False means that a step did not show the expected picture or that no channel
    // reports came.
    bool _runCalibration(const Transmitter& transmitter, const QVector<int>& switchValues);
    // The folder is fixed to mode 2, so this can be true only while the page is in transmitter
    // mode 2, the mode it takes when no setting is stored.
    bool _helpImageIs(const QString& file) const
    {
        return _controller()->imageHelp() == QStringLiteral("calibration/mode2/") + file;
    }
    // Both lists reach back to the last clearReceivedMessages(), so a test clears first and then
    // triggers what it wants to count.
    QStringList _parametersSet() const;
    QList<mavlink_command_long_t> _commands(int command) const;

    // The family's vehicle for the cases that need no particular one.
    Kind _baseKind() const { return _family == Family::PX4 ? Kind::PX4Quad : Kind::ArduCopter; }
    static Family _familyOf(Kind kind)
    {
        return kind == Kind::PX4Quad || kind == Kind::PX4QuadStickMode ? Family::PX4 : Family::ArduPilot;
    }

    const Family _family;
    // Means something only while a vehicle is connected; _connect() therefore asks for the vehicle
    // before comparing the kind.
    Kind _kind = Kind::PX4Quad;
    // At most one of the two is set. _connect() empties both before it fills one.
    std::unique_ptr<PX4SetupVehicle> _px4;
    std::unique_ptr<ArduPilotSetupVehicle> _arduPilot;
    // Declared before the page so that it is destroyed after it: a QML object must not outlive its
    // engine.
    QQmlEngine _engine;
    std::unique_ptr<QObject> _page;
    // The controller's time in milliseconds. It stands still unless a test adds to it, and
    // _openPage() sets it back to 0.
    qint64 _now = 0;
};

void RadioComponentControllerTest::initTestCase()
{
    // Without the data folder there are no parameters to give a simulated ArduPilot. Skipping here
    // skips all the cases of the class, not just one.
    if (_family == Family::ArduPilot && SitlParameters::load(QStringLiteral("Copter")).isEmpty()) {
        QSKIP("Built without the ArduPilot data folder");
    }
    // QSignalSpy keeps the channel list of rcChannelsChanged as a QVariant, and _send() reads it
    // back from there, so the type must be known before the first spy is made.
    qRegisterMetaType<QVector<int>>();
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
    tavApp()->toolbox()->firmwarePluginManager()->firmwarePluginForAutopilot(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
}

void RadioComponentControllerTest::cleanupTestCase()
{
    // The page goes first, so that its controller is not left working on a vehicle that is being
    // closed.
    _page.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void RadioComponentControllerTest::cleanup()
{
    // The page stores its transmitter mode as it goes.
    _page.reset();
    // A mode left behind by one case would change the pictures of the next and make _helpImageIs()
    // fail there.
    QSettings().remove(QStringLiteral("RadioCalibration/TransmitterMode"));
    // The vehicle stays connected for the next case, so what a case did to its state is undone
    // here. After the offline case there is none to reset.
    if (_simulated()) {
        SimulatedVehicleState state = _simulated()->state();
        state.armed = false;
        state.rcChannelCount = 0;
        _simulated()->setState(state);
        // Stops the channel stream between cases; _connect() starts it again.
        _simulated()->setTelemetryRate(MAVLINK_MSG_ID_RC_CHANNELS, 0);
    }
}

Vehicle* RadioComponentControllerTest::_vehicle() const
{
    // Null before the first connection and after offlinePageSendsNothing(), which closes both.
    // _openPage() and cleanup() depend on that answer.
    return _px4 ? _px4->vehicle() : _arduPilot ? _arduPilot->vehicle() : nullptr;
}

SimulatedVehicle* RadioComponentControllerTest::_simulated() const
{
    return _px4 ? _px4->simulated() : _arduPilot ? _arduPilot->simulated() : nullptr;
}

QList<SimulatedParameter> RadioComponentControllerTest::_parametersOf(Kind kind)
{
    switch (kind) {
    case Kind::PX4Quad:
    case Kind::PX4QuadStickMode:
        return px4RadioParameters(kind == Kind::PX4QuadStickMode);
    case Kind::ArduCopter:
        return SitlParameters::load(QStringLiteral("Copter"));
    case Kind::ArduPlane:
        return SitlParameters::load(QStringLiteral("Plane"));
    }
    return {};
}

// Leaves a vehicle of the kind connected, active and streaming channels, with its starting
// parameters. False means that one of these could not be reached in time.
bool RadioComponentControllerTest::_connect(Kind kind)
{
    // Connecting is the slow part, so a vehicle of the same kind is used again and only its
    // parameters are put back.
    if (_vehicle() && kind == _kind) {
        // What an earlier case wrote goes back, so that each write of this
        // case shows on the vehicle.
        ParameterManager* manager = _vehicle()->parameterManager();
        for (const SimulatedParameter& parameter : _parametersOf(kind)) {
            if (!manager->parameterExists(-1, parameter.name)) continue;
            Fact* fact = manager->getParameter(-1, parameter.name);
            // Only values that differ are written, and each write is confirmed before the next. An
            // unconfirmed one fails the connection, since the case would otherwise start from the
            // wrong values.
            if (fact->rawValue().toDouble() != parameter.value &&
                !VehicleParameterWrite::setAndConfirm(fact, parameter.value)) {
                return false;
            }
        }
    } else {
        // The old setup objects are let go before everything is closed, and the new vehicle is
        // made only after that, so two vehicles never compete to be the active one.
        _px4.reset();
        _arduPilot.reset();
        if (!VehicleTestHelpers::closeEverything()) return false;
        _kind = kind;
        if (kind == Kind::PX4Quad || kind == Kind::PX4QuadStickMode) {
            _px4 = std::make_unique<PX4SetupVehicle>();
            if (!_px4->connect(MAV_TYPE_QUADROTOR, {1, 14, 0}, _parametersOf(kind))) return false;
        } else {
            _arduPilot = std::make_unique<ArduPilotSetupVehicle>();
            const bool copter = kind == Kind::ArduCopter;
            if (!_arduPilot->connect(copter ? MAV_TYPE_QUADROTOR : MAV_TYPE_FIXED_WING,
                    copter ? QStringLiteral("Copter") : QStringLiteral("Plane"), {4, 5, 0})) {
                return false;
            }
        }
    }
    // A vehicle gone since its connection equals an active vehicle gone too:
    // the page would then open offline and send nothing.
    if (!QTest::qWaitFor(
            [this] {
                return _vehicle() && tavApp()->toolbox()->multiVehicleManager()->activeVehicle() == _vehicle();
            },
            radioWaitMs)) {
        return false;
    }
    // A reused vehicle needs this as well, because cleanup() has set the rate to 0. Without the
    // stream _send() would wait in vain.
    _simulated()->setTelemetryRate(MAVLINK_MSG_ID_RC_CHANNELS, 50);
    return true;
}

bool RadioComponentControllerTest::_openPage()
{
    // The page ends any calibration as it opens. A calibration end still
    // unanswered, left by the page of an earlier case on a busy machine,
    // would have the new one refused as its twin.
    Vehicle* vehicle = _vehicle();
    // With no vehicle there is nothing to wait for, and the page opens offline.
    if (vehicle && !PendingCommands::waitUntilSettled(vehicle, vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION)) {
        return false;
    }
    QQmlComponent component(&_engine, QUrl(QStringLiteral("qrc:/qml/RadioComponent.qml")));
    // The new page is created before reset() lets go of an old one, so a page still open would
    // overlap with it. cleanup() closes the page after each case for that reason too.
    _page.reset(component.create());
    if (!_page || !_controller()) {
        // create() gives null when the QML has errors; the component's own text is then the only
        // hint at the cause.
        qWarning() << component.errorString();
        return false;
    }
    _now = 0;
    // Replaces real time by _now. The clock refers to this test object, which outlives the page.
    _controller()->setSettleClock([this] { return _now; });
    return true;
}

bool RadioComponentControllerTest::_send(const std::array<uint16_t, 18>& values, int channelCount)
{
    // Starts from the current state and changes only the channels, so that other parts of it, such
    // as armed, stay as the test left them.
    SimulatedVehicleState state = _simulated()->state();
    state.rcChannels = values;
    state.rcChannelCount = uint8_t(channelCount);
    _simulated()->setState(state);
    // The vehicle reports a list of chanMax entries whatever the channel count, with -1 where
    // there is no value. With 5 channels the entries from index 5 on stay -1.
    QVector<int> expected(RadioComponentController::chanMax, -1);
    for (int channel = 0; channel < channelCount; ++channel) {
        expected[channel] = values[size_t(channel)] == UINT16_MAX ? -1 : values[size_t(channel)];
    }
    QSignalSpy reports(_vehicle(), &Vehicle::rcChannelsChanged);
    int matching = 0;
    while (matching < 3) {
        // Reports already queued are used up before waiting for new ones. If none arrives in time,
        // the values count as not delivered.
        if (reports.isEmpty() && !reports.wait(radioWaitMs)) return false;
        const QList<QVariant> report = reports.takeFirst();
        // Reports still carrying the previous values can come first. They are passed over and do
        // not count towards the three.
        if (report.at(0).toInt() == channelCount && report.at(1).value<QVector<int>>() == expected) {
            ++matching;
        }
    }
    return true;
}

bool RadioComponentControllerTest::_hold(const std::array<uint16_t, 18>& values, int channelCount)
{
    // The first sending starts the hold at the present time, and the second lets the controller
    // look again after the clock has jumped. Moving the clock before the first would add nothing
    // to the hold, and without the second no report would arrive after the jump.
    if (!_send(values, channelCount)) return false;
    _now += holdMs;
    return _send(values, channelCount);
}

bool RadioComponentControllerTest::_runCalibration(const Transmitter& transmitter, const QVector<int>& switchValues)
{
    using C = RadioComponentController;
    const int count = transmitter.channelCount;
    std::array<uint16_t, 18> values = transmitter.rest();
    // The resting values must have arrived before the first click: the page refuses to start while
    // it knows of too few channels, as tooFewChannelsRefuseToStart() shows.
    if (!_send(values, count)) return false;
    _click("nextButton");
    if (!_helpImageIs(QStringLiteral("radioHome.png"))) return false;
    _click("nextButton");

    // Each stick to one extreme, then the other: throttle, yaw, roll, pitch.
    const QList<QPair<int, QString>> sticks = {{C::rcCalFunctionThrottle, QStringLiteral("radioThrottleDown.png")},
        {C::rcCalFunctionYaw, QStringLiteral("radioYawLeft.png")},
        {C::rcCalFunctionRoll, QStringLiteral("radioRollLeft.png")},
        {C::rcCalFunctionPitch, QStringLiteral("radioPitchDown.png")}};
    for (const auto& [function, secondImage] : sticks) {
        const size_t channel = size_t(transmitter.channels[function]);
        // For the default transmitter's yaw, index 3 goes to 2000, then to 1000, then back to
        // 1500.
        values[channel] = uint16_t(transmitter.extreme(function, true));
        if (!_hold(values, count) || !_helpImageIs(secondImage)) return false;
        values[channel] = uint16_t(transmitter.extreme(function, false));
        if (!_hold(values, count)) return false;
        // The throttle stays down, as in the resting position. The other sticks return to the
        // centre, but that value only goes out with the next stick's first move, or for pitch with
        // the hold after the loop.
        if (function != C::rcCalFunctionThrottle) {
            values[channel] = pwmCenter;
        }
    }
    if (!_hold(values, count) || !_helpImageIs(QStringLiteral("radioSwitchMinMax.png"))) return false;

    // The first channel without a stick is the switch.
    size_t switchChannel = 0;
    while (transmitter.channels.contains(int(switchChannel))) ++switchChannel;
    for (int value : switchValues) {
        // With the default sticks on indexes 0 to 3 the switch is index 4, so its values show up
        // in the RC5_ parameters. Switches need no hold, so the clock is not moved here.
        values[switchChannel] = uint16_t(value);
        if (!_send(values, count)) return false;
    }
    _click("nextButton");
    if (!_helpImageIs(QStringLiteral("radioThrottleDown.png"))) return false;
    // Cleared just before the last click, so that what _parametersSet() finds afterwards was sent
    // by finishing the calibration and not by preparing it.
    _simulated()->clearReceivedMessages();
    _click("nextButton");
    return true;
}

QStringList RadioComponentControllerTest::_parametersSet() const
{
    QStringList names;
    for (const mavlink_message_t& message : _simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_SET)) {
        // A MAVLink parameter name that fills its field has no ending zero. The extra zeroed byte
        // ends the string in that case.
        char id[MAVLINK_MSG_PARAM_SET_FIELD_PARAM_ID_LEN + 1] = {};
        mavlink_msg_param_set_get_param_id(&message, id);
        names.append(QString::fromLatin1(id));
    }
    return names;
}

QList<mavlink_command_long_t> RadioComponentControllerTest::_commands(int command) const
{
    QList<mavlink_command_long_t> commands;
    for (const mavlink_message_t& message : _simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        // Callers take the last entry as the newest command, so the order in which the messages
        // came is kept.
        mavlink_command_long_t decoded;
        mavlink_msg_command_long_decode(&message, &decoded);
        if (decoded.command == command) commands.append(decoded);
    }
    return commands;
}

void RadioComponentControllerTest::calibrationWritesWhatTheSticksShowed_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Transmitter>("transmitter");
    QTest::addColumn<QVector<int>>("switchValues");
    // Awaited in order; the last is the calibration's last write.
    QTest::addColumn<ParameterValues>("written");
    // Looked at once, without waiting. That is meaningful only because the last awaited value has
    // arrived by then.
    QTest::addColumn<QStringList>("notWritten");

    using C = RadioComponentController;
    // Expected to stay unsent when the sticks are found where the vehicle already had them.
    const QStringList px4Mapping = {QStringLiteral("RC_MAP_ROLL"), QStringLiteral("RC_MAP_PITCH"),
        QStringLiteral("RC_MAP_YAW"), QStringLiteral("RC_MAP_THROTTLE")};
    // What the PX4 rows with a full-range switch have in common. RC3_TRIM and RC3_REV are missing
    // because they depend on the direction of the throttle, so each row adds its own.
    const ParameterValues px4Defaults = {{QStringLiteral("RC1_MIN"), pwmLow}, {QStringLiteral("RC1_MAX"), pwmHigh},
        {QStringLiteral("RC1_TRIM"), pwmCenter}, {QStringLiteral("RC3_MIN"), pwmLow}, {QStringLiteral("RC3_MAX"), pwmHigh},
        {QStringLiteral("RC5_MIN"), pwmLow}, {QStringLiteral("RC5_MAX"), pwmHigh}, {QStringLiteral("RC5_TRIM"), pwmCenter},
        // Beyond the channel count: the full range, and no longer reversed.
        {QStringLiteral("RC7_MIN"), pwmLow}, {QStringLiteral("RC7_MAX"), pwmHigh}, {QStringLiteral("RC7_REV"), 1}};

    // Rows of the other family are left out, so that a class never connects a foreign vehicle.
    if (_familyOf(Kind::ArduCopter) == _family) {
        // Roll is on index 1 and pitch on index 0, hence RCMAP_ROLL 2 and RCMAP_PITCH 1. No stick
        // is reversed, yet channel 1 is expected as reversed because it carries pitch, while
        // channel 2 with roll stays 0. Yaw and throttle have not moved, so their mapping is not
        // sent.
        QTest::newRow("ArduPilot copter writes its pitch reversal inverted")
            << Kind::ArduCopter << Transmitter{8, {1, 0, 3, 2}, {}} << QVector<int>{pwmLow, pwmHigh}
            << ParameterValues{{QStringLiteral("RC1_REVERSED"), 1}, {QStringLiteral("RC2_REVERSED"), 0},
                   {QStringLiteral("RC3_TRIM"), pwmLow}, {QStringLiteral("RCMAP_ROLL"), 2}, {QStringLiteral("RCMAP_PITCH"), 1}}
            << QStringList{QStringLiteral("RCMAP_YAW"), QStringLiteral("RCMAP_THROTTLE")};
    }
    if (_familyOf(Kind::ArduPlane) == _family) {
        // Roll is reversed on purpose: even then no reversal may be sent for a plane. The throttle
        // trim is still its lowest value, 1000.
        QTest::newRow("ArduPilot plane writes no reversal")
            << Kind::ArduPlane << Transmitter{8, {1, 0, 3, 2}, {C::rcCalFunctionRoll}} << QVector<int>{pwmLow, pwmHigh}
            << ParameterValues{{QStringLiteral("RC3_TRIM"), pwmLow}, {QStringLiteral("RCMAP_ROLL"), 2},
                   {QStringLiteral("RCMAP_PITCH"), 1}}
            << QStringList{QStringLiteral("RC1_REVERSED"), QStringLiteral("RC2_REVERSED"),
                   QStringLiteral("RC3_REVERSED"), QStringLiteral("RC4_REVERSED")};
    }
    if (_familyOf(Kind::PX4Quad) == _family) {
        // The throttle rests at 1000, which becomes its trim instead of the centre. The channel
        // count comes last, so waiting for it covers the values before it.
        QTest::newRow("PX4 normal throttle, unchanged mapping")
            << Kind::PX4Quad << Transmitter{} << QVector<int>{pwmLow, pwmHigh}
            << (ParameterValues(px4Defaults) << QPair<QString, double>{QStringLiteral("RC3_TRIM"), pwmLow}
                                             << QPair<QString, double>{QStringLiteral("RC3_REV"), 1}
                                             << QPair<QString, double>{QStringLiteral("RC_CHAN_CNT"), 5})
            << px4Mapping;
    }
    if (_familyOf(Kind::PX4Quad) == _family) {
        // Throttle down now sends 2000, so the trim moves to 2000 and the direction becomes -1,
        // while minimum and maximum stay 1000 and 2000.
        QTest::newRow("PX4 reversed throttle trims at its top value")
            << Kind::PX4Quad << Transmitter{5, {0, 1, 3, 2}, {C::rcCalFunctionThrottle}} << QVector<int>{pwmLow, pwmHigh}
            << (ParameterValues(px4Defaults) << QPair<QString, double>{QStringLiteral("RC3_TRIM"), pwmHigh}
                                             << QPair<QString, double>{QStringLiteral("RC3_REV"), -1}
                                             << QPair<QString, double>{QStringLiteral("RC_CHAN_CNT"), 5})
            << px4Mapping;
    }
    if (_familyOf(Kind::PX4Quad) == _family) {
        // The switch was seen between 1300 and 1700, too little to count as its real ends, so 1000
        // and 2000 are expected. Compare the next row, where 1100 and 1900 are kept.
        QTest::newRow("PX4 switch that reached only 1700 gets the full range")
            << Kind::PX4Quad << Transmitter{} << QVector<int>{1700, 1300}
            << ParameterValues{{QStringLiteral("RC5_MIN"), pwmLow}, {QStringLiteral("RC5_MAX"), pwmHigh},
                   {QStringLiteral("RC5_TRIM"), pwmCenter}, {QStringLiteral("RC_CHAN_CNT"), 5}}
            << px4Mapping;
    }
    if (_familyOf(Kind::PX4Quad) == _family) {
        // Indexes {3, 2, 0, 1} plus one give roll 4, pitch 3, yaw 1 and throttle 2. The switch on
        // index 4 keeps its measured 1100 to 1900 but is trimmed at 1500. Channel 6 exists but was
        // never moved, so it gets the full range.
        QTest::newRow("PX4 new mapping written as channel numbers")
            << Kind::PX4Quad << Transmitter{6, {3, 2, 0, 1}, {}} << QVector<int>{1100, 1900}
            << ParameterValues{{QStringLiteral("RC_MAP_ROLL"), 4}, {QStringLiteral("RC_MAP_PITCH"), 3},
                   {QStringLiteral("RC_MAP_YAW"), 1}, {QStringLiteral("RC_MAP_THROTTLE"), 2},
                   {QStringLiteral("RC5_MIN"), 1100}, {QStringLiteral("RC5_MAX"), 1900},
                   {QStringLiteral("RC5_TRIM"), pwmCenter}, {QStringLiteral("RC6_MIN"), pwmLow},
                   {QStringLiteral("RC6_TRIM"), pwmCenter}, {QStringLiteral("RC_CHAN_CNT"), 6}}
            << QStringList();
    }
}

void RadioComponentControllerTest::calibrationWritesWhatTheSticksShowed()
{
    QFETCH(Kind, kind);
    QFETCH(Transmitter, transmitter);
    QFETCH(QVector<int>, switchValues);
    QFETCH(ParameterValues, written);
    QFETCH(QStringList, notWritten);
    QVERIFY(_connect(kind));
    QVERIFY(_openPage());

    QVERIFY(_runCalibration(transmitter, switchValues));

    for (const auto& [name, value] : written) {
        // The writes reach the vehicle one after another, so each value is polled for. -12345
        // stands for a parameter the vehicle does not have and matches none of the expected
        // values.
        QTRY_COMPARE_WITH_TIMEOUT(_simulated()->parameterValue(name).value_or(-12345), value, radioWaitMs);
    }
    const QStringList set = _parametersSet();
    for (const QString& name : notWritten) {
        QVERIFY2(!set.contains(name), qPrintable(name));
    }
    // Back at rest, with what was written read back.
    QVERIFY(_helpImageIs(QStringLiteral("radioCenter.png")));
    // The button's caption shows that the page left the calibration by itself and is ready for
    // another one.
    QCOMPARE(_item("nextButton")->property("text").toString(), QStringLiteral("Calibrate"));
    QCOMPARE(_item("cancelButton")->property("enabled").toBool(), false);
    // Read from the vehicle's parameters again after the calibration, so it has to agree with the
    // transmitter that was simulated.
    QCOMPARE(_controller()->throttleChannelReversed(),
        transmitter.reversed.contains(RadioComponentController::rcCalFunctionThrottle) ? 1 : 0);
}

void RadioComponentControllerTest::stickHoldsUntilSettled_data()
{
    // Each value is held for the time given, in steps of the settle time.
    QTest::addColumn<QVector<int>>("throttleValues");
    // One entry for each throttle value: the clock moves on by this much after the value has been
    // delivered.
    QTest::addColumn<QVector<qint64>>("heldMs");
    QTest::addColumn<bool>("detected");

    // Two of these together exceed the settle time by about 100 ms, while one alone must fall
    // short of it. The jitter rows depend on both.
    const qint64 half = RadioComponentController::settleTimeMsecs / 2 + 50;
    // The throttle rests at 1000, so 1300 is a move of 300. Even held for twice the needed time it
    // is too small to be taken as the stick.
    QTest::newRow("moved 300 from its snapshot") << QVector<int>{1300, 1300} << QVector<qint64>{holdMs, holdMs}
                                                 << false;
    // From 2000 to 1980 is within the tolerance, so the first half still counts and both halves
    // together complete the hold.
    QTest::newRow("jitter of 20 still settles") << QVector<int>{pwmHigh, pwmHigh - 20} << QVector<qint64>{half, half}
                                                << true;
    // At 1979 the reference is taken anew and the first half is lost. The second half alone is too
    // short.
    QTest::newRow("jump of 21 starts the hold again") << QVector<int>{pwmHigh, pwmHigh - 21}
                                                      << QVector<qint64>{half, half} << false;
}

void RadioComponentControllerTest::stickHoldsUntilSettled()
{
    if (_family != Family::PX4) {
        QSKIP("The same for every firmware: run with PX4");
    }
    QFETCH(QVector<int>, throttleValues);
    QFETCH(QVector<qint64>, heldMs);
    QFETCH(bool, detected);
    QVERIFY(_connect(_baseKind()));
    QVERIFY(_openPage());
    const Transmitter transmitter;
    std::array<uint16_t, 18> values = transmitter.rest();
    QVERIFY(_send(values, transmitter.channelCount));
    // The first click leads to the home picture, the second to the first stick step.
    _click("nextButton");
    _click("nextButton");
    QVERIFY(_helpImageIs(QStringLiteral("radioThrottleUp.png")));

    for (int i = 0; i < throttleValues.size(); ++i) {
        // Index 2 is the throttle of the default transmitter.
        values[2] = uint16_t(throttleValues[i]);
        // Delivered before the clock moves, so that the controller starts the hold at the time the
        // value appeared.
        QVERIFY(_send(values, transmitter.channelCount));
        _now += heldMs[i];
    }
    // The controller judges the hold when values arrive, so the last stretch of time counts only
    // with one more delivery.
    QVERIFY(_send(values, transmitter.channelCount));

    QCOMPARE(_helpImageIs(QStringLiteral("radioThrottleDown.png")), detected);
    // Starting the calibration drops the mapping read from the vehicle, so the throttle counts as
    // mapped again only once it has been detected.
    QCOMPARE(_controller()->throttleChannelMapped(), detected);
}

void RadioComponentControllerTest::arduPilotMultirotorRefusesReversedThrottle()
{
    if (_family != Family::ArduPilot) {
        QSKIP("PX4 takes a reversed throttle");
    }
    QVERIFY(_connect(Kind::ArduCopter));
    QVERIFY(_openPage());
    // Has to watch before the calibration runs, since the refusal comes during its last click.
    QSignalSpy refused(_controller(), &RadioComponentController::throttleReversedCalFailure);

    QVERIFY(_runCalibration(Transmitter{8, {0, 1, 3, 2}, {RadioComponentController::rcCalFunctionThrottle}},
        QVector<int>{pwmLow, pwmHigh}));

    QCOMPARE(refused.count(), 1);
    // Still on the last step, and nothing reached the vehicle.
    QVERIFY(_helpImageIs(QStringLiteral("radioThrottleDown.png")));
    // Waiting for nothing to arrive would prove little. This later command uses the same link, so
    // once it is there a parameter write sent before it would be there too.
    _controller()->copyTrims();
    QTRY_VERIFY_WITH_TIMEOUT(!_commands(MAV_CMD_PREFLIGHT_CALIBRATION).isEmpty(), radioWaitMs);
    QCOMPARE(_parametersSet(), QStringList());
}

// The same text for every firmware.
void RadioComponentControllerTest::tooFewChannelsRefuseToStart()
{
    QVERIFY(_connect(_baseKind()));
    QVERIFY(_openPage());
    // Four channels are enough for the sticks alone, one short of the required five.
    QVERIFY(_send(Transmitter{4, {0, 1, 3, 2}, {}}.rest(), 4));
    QCOMPARE(_controller()->channelCount(), 4);

    _click("nextButton");

    QCOMPARE(TavTestApplication::shownMessage(),
        QStringLiteral("Detected 4 radio channels. To operate PX4, you need at least 5 channels."));
    // The caption has not changed to Next, so the click did not begin a calibration.
    QCOMPARE(_item("nextButton")->property("text").toString(), QStringLiteral("Calibrate"));
    QCOMPARE(_item("statusText")->property("text").toString(), QString());
}

void RadioComponentControllerTest::openingPageEndsAnyCalibrationOnce_data()
{
    QTest::addColumn<bool>("earlierEndOpen");

    QTest::newRow("nothing pending") << false;
    // As the page of an earlier case leaves it on a busy machine.
    QTest::newRow("earlier calibration end unanswered") << true;
}

void RadioComponentControllerTest::openingPageEndsAnyCalibrationOnce()
{
    QFETCH(bool, earlierEndOpen);
    QVERIFY(_connect(_baseKind()));
    // Cleared before the page opens, because the command it sends while opening is one of those
    // counted below.
    _simulated()->clearReceivedMessages();
    if (earlierEndOpen) {
        Vehicle* vehicle = _vehicle();
        // Nothing may be open before this command, or it would be refused as a duplicate and the
        // count would be wrong.
        QVERIFY(PendingCommands::waitUntilSettled(vehicle, vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION));
        vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION, false);
        // The case is worth something only if the answer is still due when _openPage() begins;
        // this makes sure of it.
        QVERIFY(vehicle->isMavCommandPending(vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION));
    }

    QVERIFY(_openPage());
    // Copying the trims follows on the same link, after the page's own command.
    _controller()->copyTrims();
    // The earlier end if there is one, then the page's own end, then copying the trims.
    const int expected = earlierEndOpen ? 3 : 2;
    QTRY_COMPARE_WITH_TIMEOUT(_commands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), expected, radioWaitMs);

    const QList<mavlink_command_long_t> commands = _commands(MAV_CMD_PREFLIGHT_CALIBRATION);
    // All but the last command are calibration ends, recognised by having every parameter at 0.
    for (const mavlink_command_long_t& stop : commands.mid(0, expected - 1)) {
        for (float param : {stop.param1, stop.param2, stop.param3, stop.param4, stop.param5, stop.param6, stop.param7}) {
            QCOMPARE(param, 0.0f);
        }
    }
    // A fourth parameter of 2 asks for the trims to be copied, where 1 would start a radio
    // calibration.
    QCOMPARE(commands.last().param4, 2.0f);
    QVERIFY(_helpImageIs(QStringLiteral("radioCenter.png")));
    // Neither family's base vehicle has RC_STICK_MODE, so the choice of mode affects only the
    // pictures, but the buttons must stay usable.
    QCOMPARE(_item("stickModeExplanation")->property("text").toString(), imageOnlyExplanation);
    QVERIFY(_item("stickMode1Button")->property("enabled").toBool());
    // The mapping read from the vehicle.
    QVERIFY(_controller()->rollChannelMapped());
    QVERIFY(_controller()->throttleChannelMapped());
}

void RadioComponentControllerTest::offlinePageSendsNothing()
{
    if (_family != Family::PX4) {
        QSKIP("The same for every firmware: run with PX4");
    }
    // This leaves no vehicle behind. The next case that calls _connect() builds a new one.
    _px4.reset();
    _arduPilot.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
    // A known text is shown first. A failure message raised while the page opens would take its
    // place, which the last check would notice.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(), QStringLiteral("marker"), TavTestWaits::arrivalMs);

    QVERIFY(_openPage());

    // Without a connection the controller works on the offline editing vehicle, not on a null one.
    QVERIFY(_controller()->property("vehicle").value<Vehicle*>()->isOfflineEditingVehicle());
    QVERIFY(_helpImageIs(QStringLiteral("radioCenter.png")));
    QVERIFY(!_controller()->directStickModeAvailable());
    // Nothing failed to be sent to a vehicle that is not there.
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
}

// The vehicle owes an earlier calibration answer, so the radio calibration's
// start is held; the user cancels before it went out, and the page's stop
// goes out through the command queue. The held start must not follow the
// stop once the answers came: the vehicle would stay in radio calibration.
void RadioComponentControllerTest::cancelledHeldStartNeverGoesOut()
{
    if (_family != Family::PX4) {
        QSKIP("The same for every firmware: run with PX4");
    }
    QVERIFY(_connect(_baseKind()));
    QVERIFY(_openPage());
    Vehicle* vehicle = _vehicle();
    SimulatedVehicle* simulated = _simulated();
    // Past the stop the page sends as it opens.
    QVERIFY(PendingCommands::waitUntilSettled(vehicle, vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION));
    simulated->clearReceivedMessages();
    // Keeps the gyro command open for as long as the test needs, so that the radio calibration's
    // start has to wait behind it.
    simulated->setCommandUnanswered(MAV_CMD_PREFLIGHT_CALIBRATION, true);
    QObject earlierAsker;
    vehicle->startCalibration(Vehicle::CalibrationGyro, &earlierAsker);
    // The gyro command must have reached the vehicle before the page asks for its own start, or
    // the order tested here would not be certain.
    QTRY_COMPARE_WITH_TIMEOUT(_commands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1, radioWaitMs);
    QVERIFY(_send(Transmitter{}.rest(), 5));
    _click("nextButton");
    // The page already behaves as started, although its command has not gone out.
    QCOMPARE(_item("nextButton")->property("text").toString(), QStringLiteral("Next"));

    _click("cancelButton");
    // The gyro start and the page's stop. The held radio start is not among them.
    QTRY_COMPARE_WITH_TIMEOUT(_commands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 2, radioWaitMs);
    // From here on the vehicle answers by itself again, which the trim command below needs. The
    // two commands already received get their answers by hand.
    simulated->setCommandUnanswered(MAV_CMD_PREFLIGHT_CALIBRATION, false);
    mavlink_command_ack_t accepted{};
    accepted.command = MAV_CMD_PREFLIGHT_CALIBRATION;
    accepted.result = MAV_RESULT_ACCEPTED;
    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, accepted); // the gyro start's
    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, accepted); // the stop's
    QVERIFY(PendingCommands::waitUntilSettled(vehicle, vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION));
    // Copying the trims goes out after anything the answers let go.
    _controller()->copyTrims();
    // Two commands are in the list already, so there is always a last one to look at; the wait is
    // for it to become the trim command.
    QTRY_COMPARE_WITH_TIMEOUT(_commands(MAV_CMD_PREFLIGHT_CALIBRATION).constLast().param4, 2.0f, radioWaitMs);

    const QList<mavlink_command_long_t> sent = _commands(MAV_CMD_PREFLIGHT_CALIBRATION);
    // A fourth parameter of 1 is the start of a radio calibration, the command that must have been
    // dropped by the cancel.
    QVERIFY(std::none_of(sent.cbegin(), sent.cend(), [](const mavlink_command_long_t& command) {
        return command.param4 == 1.0f;
    }));
    // Gyro start, stop and trim copy, with nothing else in between.
    QCOMPARE(sent.size(), 3);
}

void RadioComponentControllerTest::commandsReachTheVehicle_data()
{
    QTest::addColumn<int>("bindMode");
    QTest::addColumn<int>("command");
    QTest::addColumn<float>("param1");
    QTest::addColumn<float>("param2");
    QTest::addColumn<float>("param4");

    // A bind mode of -1 makes the test call copyTrims() instead of pairing a receiver.
    QTest::newRow("copy trims") << -1 << int(MAV_CMD_PREFLIGHT_CALIBRATION) << 0.0f << 0.0f << 2.0f;
    // The second parameter tells the bind variant: 2 here, 0 for DSM2 in the next row.
    QTest::newRow("Spektrum DSMX8 pairing") << int(RadioComponentController::DSMX8) << int(MAV_CMD_START_RX_PAIR)
                                            << 0.0f << 2.0f << 0.0f;
    QTest::newRow("Spektrum DSM2 pairing") << int(RadioComponentController::DSM2) << int(MAV_CMD_START_RX_PAIR)
                                           << 0.0f << 0.0f << 0.0f;
}

void RadioComponentControllerTest::commandsReachTheVehicle()
{
    if (_family != Family::PX4) {
        QSKIP("The same for every firmware: run with PX4");
    }
    QFETCH(int, bindMode);
    QFETCH(int, command);
    QFETCH(float, param1);
    QFETCH(float, param2);
    QFETCH(float, param4);
    QVERIFY(_connect(_baseKind()));
    QVERIFY(_openPage());

    if (bindMode < 0) {
        _controller()->copyTrims();
    } else {
        _controller()->spektrumBindMode(bindMode);
    }

    // The page's own calibration end is a command of the same number with all parameters 0.
    const auto asked = [&](const mavlink_command_long_t& sent) {
        // For copying the trims the fourth parameter makes the difference. The DSM2 row has
        // nothing but zeros, and there the command number alone keeps the two apart.
        return sent.param1 == param1 && sent.param2 == param2 && sent.param4 == param4 &&
               sent.target_component == MAV_COMP_ID_AUTOPILOT1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The list is fetched again at each try, and any entry may match, since the page's own
            // command can arrive before the one asked for.
            const QList<mavlink_command_long_t> sent = _commands(command);
            return std::any_of(sent.cbegin(), sent.cend(), asked);
        }(),
        radioWaitMs);
    // Answered, or given up, before the next case asks again: a second
    // request while the first is open is refused as its duplicate, and that
    // refusal is a result for the command too.
    QVERIFY(PendingCommands::waitUntilSettled(_vehicle(), MAV_COMP_ID_AUTOPILOT1, static_cast<MAV_CMD>(command)));
}

void RadioComponentControllerTest::transmitterModeComesFromTheSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("image");

    QTest::newRow("mode 1") << QVariant(1) << 1 << QStringLiteral("calibration/mode1/radioCenter.png");
    // A number that is no supported mode falls back to 2, as does a missing setting.
    QTest::newRow("mode 3 reads as 2") << QVariant(3) << 2 << QStringLiteral("calibration/mode2/radioCenter.png");
    QTest::newRow("nothing stored") << QVariant() << 2 << QStringLiteral("calibration/mode2/radioCenter.png");
}

void RadioComponentControllerTest::transmitterModeComesFromTheSetting()
{
    if (_family != Family::PX4) {
        QSKIP("The same for every firmware: run with PX4");
    }
    QFETCH(QVariant, stored);
    QFETCH(int, mode);
    QFETCH(QString, image);
    QVERIFY(_connect(_baseKind()));
    const QString key = QStringLiteral("RadioCalibration/TransmitterMode");
    // An invalid QVariant stands for no stored setting, so the key is removed rather than written
    // empty. Both happen before the page opens, which is when it is read.
    if (stored.isValid()) {
        QSettings().setValue(key, stored);
    } else {
        QSettings().remove(key);
    }

    QVERIFY(_openPage());
    QCOMPARE(_controller()->transmitterMode(), mode);
    QCOMPARE(_controller()->imageHelp(), image);

    // Without the stick-mode parameter the choice is the page's own.
    QSignalSpy changed(_controller(), &RadioComponentController::transmitterModeChanged);
    // Clicks the mode that is not active, so that a change is certain.
    QMetaObject::invokeMethod(_item(mode == 1 ? "stickMode2Button" : "stickMode1Button"), "clicked");
    // Counted straight after the click: with no parameter on the vehicle there is no answer to
    // wait for.
    QCOMPARE(changed.count(), 1);
    const int chosen = mode == 1 ? 2 : 1;
    QCOMPARE(_controller()->transmitterMode(), chosen);
    // The page is closed first, so that the value read next is what it leaves behind for later
    // sessions.
    _page.reset();
    QCOMPARE(QSettings().value(key).toInt(), chosen);
}

void RadioComponentControllerTest::stickModeParameterFollowsTheVehicle()
{
    if (_family != Family::PX4) {
        QSKIP("Only PX4 has the stick-mode parameter");
    }
    // The base vehicle lacks RC_STICK_MODE, so this case needs a kind of its own.
    QVERIFY(_connect(Kind::PX4QuadStickMode));
    // Deliberately different from the vehicle's value 2, so that the mode below shows which of
    // them was used.
    QSettings().setValue(QStringLiteral("RadioCalibration/TransmitterMode"), 1);
    QVERIFY(_openPage());
    RadioComponentController* controller = _controller();
    // The vehicle's parameter outranks the setting.
    QCOMPARE(controller->transmitterMode(), 2);
    QVERIFY(controller->directStickModeAvailable());
    QCOMPARE(_item("stickModeExplanation")->property("text").toString(), stickModeExplanation);

    SimulatedVehicleState state = _simulated()->state();
    state.armed = true;
    _simulated()->setState(state);
    QTRY_VERIFY_WITH_TIMEOUT(_vehicle()->armed(), radioWaitMs);
    QVERIFY(!controller->stickModeSwitchAllowed());
    QVERIFY(!_item("stickMode1Button")->property("enabled").toBool());
    _simulated()->clearReceivedMessages();
    // Calls the controller directly, past the disabled button, to show that it refuses the change
    // itself while the vehicle is armed.
    controller->setTransmitterMode(1);
    QCOMPARE(controller->transmitterMode(), 2);

    state.armed = false;
    _simulated()->setState(state);
    QTRY_VERIFY_WITH_TIMEOUT(controller->stickModeSwitchAllowed(), radioWaitMs);
    QVERIFY(_item("stickMode1Button")->property("enabled").toBool());
    // Nothing was sent while armed: the first write is the one made now.
    QCOMPARE(_parametersSet(), QStringList());
    QSignalSpy changed(controller, &RadioComponentController::transmitterModeChanged);
    QMetaObject::invokeMethod(_item("stickMode1Button"), "clicked");
    // The write goes to the vehicle and the page's mode follows its parameter, so both are waited
    // for, one after the other.
    QTRY_COMPARE_WITH_TIMEOUT(_simulated()->parameterValue(QStringLiteral("RC_STICK_MODE")).value_or(0), 1.0, radioWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(controller->transmitterMode(), 1, radioWaitMs);
    // The number of notifications is left open; at least one is needed for the page to update.
    QVERIFY(!changed.isEmpty());
    // The firmware's remapping of pitch and throttle is read back: pitch
    // now shows the throttle channel's value.
    QVERIFY(_send(Transmitter{}.rest(), 5));
    // Pitch is still mapped to channel 2, index 1, which rests at the centre.
    QCOMPARE(controller->pitchChannelRCValue(), pwmCenter);
    // The test changes the mapping itself. Channel 3 is index 2, the throttle at rest, so pitch
    // now reads 1000.
    _vehicle()->parameterManager()->getParameter(-1, QStringLiteral("RC_MAP_PITCH"))->setRawValue(3);
    QCOMPARE(controller->pitchChannelRCValue(), pwmLow);
}

// Adds nothing but the family. QTest finds the cases among the inherited private slots, and
// Q_OBJECT gives the class a name of its own to run and report under.
class PX4RadioComponentControllerTest : public RadioComponentControllerTest
{
    Q_OBJECT

public:
    PX4RadioComponentControllerTest()
        : RadioComponentControllerTest(Family::PX4)
    {}
};

// Runs the same cases with the ArduPilot family. Those written for PX4 alone skip themselves.
class ArduPilotRadioComponentControllerTest : public RadioComponentControllerTest
{
    Q_OBJECT

public:
    ArduPilotRadioComponentControllerTest()
        : RadioComponentControllerTest(Family::ArduPilot)
    {}
};

// The base class is not registered, since it cannot be made without a family. The moc include has
// to stay below the classes, because they are defined in this source file and not in a header.
TAV_REGISTER_APP_TEST(PX4RadioComponentControllerTest)
TAV_REGISTER_APP_TEST(ArduPilotRadioComponentControllerTest)
#include "RadioComponentControllerTest.moc"
