/*
 * Sets transmitter channels and parameters on a simulated copter and checks what the flight-mode
 * page's controller makes of them. Channel values travel from the simulated state through periodic
 * RC_CHANNELS messages to the controller, so the tests that move a stick wait for the answer
 * instead of reading it at once. The copter is connected once and shared by the test functions,
 * while pages are loaded afresh and the current one is dropped in cleanup. Tests of the simple
 * modes write the parameters before they load the page. The rover test replaces the shared copter
 * and therefore has to run last.
 */
#include "APMFlightModesComponentController.h"

#include "ArduPilotSetupVehicle.h"
#include "Fact.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "SimulatedVehicle.h"
#include "SitlParameters.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleParameterWrite.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Controller = APMFlightModesComponentController;

// An upper bound that only ends a hung test.
constexpr int waitMs = TavTestWaits::arrivalMs;
// At 20 messages a second a changed channel goes out within about 50 ms, so the waits below
// normally end soon after a stick moves.
constexpr double rcChannelsHertz = 20;
constexpr int modeChannelIndex = 4; // FLTMODE_CH 5 of the SITL copter
// On the mode channel this selects slot 4, as it lies just above 1490, the top of slot 3.
constexpr uint16_t centredPwm = 1500;

QVariantList allFalse(int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i) {
        list.append(false);
    }
    return list;
}

} // namespace

// The ArduPilot flight-mode page's controller, made by its page, against a
// simulated copter whose transmitter channels the test sets.
class APMFlightModesComponentControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void modeChannelSelectsTheSlot_data();
    void modeChannelSelectsTheSlot();
    void highChannelEnablesItsOption();
    void simpleModeFollowsTheBitmasks_data();
    void simpleModeFollowsTheBitmasks();
    void slotSetterWritesOneBit_data();
    void slotSetterWritesOneBit();
    void overallChoiceRewritesBothBitmasks();
    void secondPageCreatesItsController();
    // Stays last: Qt Test runs the slots in the order of their declaration, and this one leaves a
    // rover connected where the others need the copter.
    void roverNamesItsSlotsMode();

private:
    // The page with its controller; null after a failed check.
    std::unique_ptr<QObject> _loadPage();
    // The pointer is null when the page has no such property or it holds another type, which is
    // what _loadPage tests for. It is good only as long as the page lives.
    Controller* _controllerOf(QObject* page) const { return page->property("controller").value<Controller*>(); }
    // highChannel counts from 1 as the transmitter does; the default of -1 raises no channel.
    void _setChannels(uint16_t modePwm, int highChannel = -1);
    Fact* _parameter(const QString& name) const
    {
        return _vehicle.vehicle()->parameterManager()->getParameter(-1, name);
    }

    ArduPilotSetupVehicle _vehicle;
    // Declared before _page so that it is destroyed after it: a page must not outlive the engine
    // that made it.
    QQmlEngine _engine;
    std::unique_ptr<QObject> _page;
};

void APMFlightModesComponentControllerTest::initTestCase()
{
    if (SitlParameters::load(QStringLiteral("Copter")).isEmpty()) {
        QSKIP("Built without the ArduPilot data folder");
    }
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR, QStringLiteral("Copter"), {4, 5, 0}));
    // Nothing hands the page a vehicle, so the connected one has to be the active one before the
    // first page is loaded.
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _vehicle.vehicle(),
                              TavTestWaits::arrivalMs);
    // Set before the message rate, so that the messages sent at that rate already carry 18 centred
    // channels.
    _setChannels(centredPwm);
    QVERIFY(_vehicle.simulated()->setTelemetryRate(MAVLINK_MSG_ID_RC_CHANNELS, rcChannelsHertz));
}

void APMFlightModesComponentControllerTest::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

void APMFlightModesComponentControllerTest::cleanup()
{
    // The page goes first, so its controller no longer reacts when the sticks return to the
    // centre.
    _page.reset();
    // The sticks go back even when a case failed with a channel still high.
    _setChannels(centredPwm);
}

std::unique_ptr<QObject> APMFlightModesComponentControllerTest::_loadPage()
{
    QQmlComponent component(&_engine, QUrl(QStringLiteral("qrc:/qml/APMFlightModesComponent.qml")));
    // create() leaves ownership with the caller, and the page outlives the local component. A page
    // that loads without a controller is destroyed on the way out.
    std::unique_ptr<QObject> page(component.create());
    if (!page || !_controllerOf(page.get())) {
        qWarning() << component.errors();
        return nullptr;
    }
    return page;
}

void APMFlightModesComponentControllerTest::_setChannels(uint16_t modePwm, int highChannel)
{
    // The state is read, changed and written back whole, so everything but the channels keeps its
    // value.
    SimulatedVehicleState state = _vehicle.simulated()->state();
    state.rcChannelCount = 18;
    // Filling all channels first makes each call describe the complete stick position: a channel
    // raised by an earlier call falls back to 1500 unless it is named again.
    state.rcChannels.fill(centredPwm);
    state.rcChannels[modeChannelIndex] = modePwm;
    if (highChannel > 0) {
        // Channel 8 is index 7. Passing 5 here would overwrite modePwm, as that is the mode
        // channel.
        state.rcChannels[size_t(highChannel - 1)] = 1900;
    }
    _vehicle.simulated()->setState(state);
}

void APMFlightModesComponentControllerTest::modeChannelSelectsTheSlot_data()
{
    QTest::addColumn<int>("pwm"); // -1: the receiver does not send the channel
    QTest::addColumn<int>("slot");

    QTest::newRow("900") << 900 << 1;
    // This row and the next pin the border between slots 3 and 4 to a single microsecond step.
    QTest::newRow("1490, the top of slot 3") << 1490 << 3;
    QTest::newRow("1491") << 1491 << 4;
    QTest::newRow("1750, above every threshold") << 1750 << 6;
    // Slot 0 stands for no active slot; real slots count from 1.
    QTest::newRow("channel not sent") << -1 << 0;
}

void APMFlightModesComponentControllerTest::modeChannelSelectsTheSlot()
{
    QFETCH(int, pwm);
    QFETCH(int, slot);

    _page = _loadPage();
    QVERIFY(_page);
    Controller* controller = _controllerOf(_page.get());
    QCOMPARE(controller->property("modeParamPrefix").toString(), QStringLiteral("FLTMODE"));
    QCOMPARE(controller->property("modeChannelParam").toString(), QStringLiteral("FLTMODE_CH"));
    QCOMPARE(controller->property("channelCount").toInt(), 18);
    // A slot other than the expected one first, so that the change shows.
    _setChannels(slot == 2 ? 1100 : 1300);
    // No present row expects slot 2, so each of them starts there with 1300; the start in slot 1
    // with 1100 serves a row that would expect 2. Waiting here also keeps this first change out of
    // the spy created next.
    QTRY_COMPARE_WITH_TIMEOUT(controller->activeFlightMode(), slot == 2 ? 1 : 2, waitMs);

    QSignalSpy changes(controller, &Controller::activeFlightModeChanged);
    // In RC_CHANNELS the value UINT16_MAX marks a channel as unused, which is how the row with -1
    // reaches the controller.
    _setChannels(pwm == -1 ? UINT16_MAX : uint16_t(pwm));

    QTRY_COMPARE_WITH_TIMEOUT(controller->activeFlightMode(), slot, waitMs);
    // The start slot differs from the expected one, so at least one change was recorded. The last
    // is compared because it must carry the slot the controller settled on.
    QCOMPARE(changes.last().first().toInt(), slot);
}

void APMFlightModesComponentControllerTest::highChannelEnablesItsOption()
{
    _page = _loadPage();
    QVERIFY(_page);
    Controller* controller = _controllerOf(_page.get());
    // Channel 8 is expected at index 2, so the list begins at channel 6 and its 11 entries run to
    // channel 16.
    QVariantList expected = allFalse(11);
    expected[2] = true;

    _setChannels(centredPwm, 8);

    QTRY_COMPARE_WITH_TIMEOUT(controller->channelOptionEnabled(), expected, waitMs);
    _setChannels(centredPwm);
    // The option has to go off again with the stick, not just switch on once.
    QTRY_COMPARE_WITH_TIMEOUT(controller->channelOptionEnabled(), allFalse(11), waitMs);
}

void APMFlightModesComponentControllerTest::simpleModeFollowsTheBitmasks_data()
{
    QTest::addColumn<int>("simple");
    QTest::addColumn<int>("superSimple");
    QTest::addColumn<int>("simpleMode");
    QTest::addColumn<QVariantList>("simpleEnabled");
    QTest::addColumn<QVariantList>("superSimpleEnabled");

    // Each bit of SIMPLE and SUPER_SIMPLE is one slot, with bit 0 for slot 1. All six slots give
    // 63, and slots 1 and 3 give 1 + 4 = 5.
    const QVariantList none = allFalse(6);
    QVariantList all;
    for (int i = 0; i < 6; ++i) {
        all.append(true);
    }
    const QVariantList slotsOneAndThree = {true, false, true, false, false, false};

    QTest::newRow("neither") << 0 << 0 << int(Controller::SimpleModeStandard) << none << none;
    QTest::newRow("all simple") << 63 << 0 << int(Controller::SimpleModeSimple) << all << none;
    QTest::newRow("all super-simple") << 0 << 63 << int(Controller::SimpleModeSuperSimple) << none << all;
    // A mask that is neither empty nor full matches none of the overall choices, so the mode reads
    // as custom.
    QTest::newRow("slots 1 and 3 simple") << 5 << 0 << int(Controller::SimpleModeCustom) << slotsOneAndThree << none;
}

void APMFlightModesComponentControllerTest::simpleModeFollowsTheBitmasks()
{
    QFETCH(int, simple);
    QFETCH(int, superSimple);
    QFETCH(int, simpleMode);
    QFETCH(QVariantList, simpleEnabled);
    QFETCH(QVariantList, superSimpleEnabled);

    // Both masks are confirmed before the page is loaded, so the new controller finds them in
    // place and its properties can be compared without waiting. Both are written in each row
    // because cleanup does not reset parameters.
    QVERIFY(VehicleParameterWrite::setAndConfirm(_parameter(QStringLiteral("SIMPLE")), simple));
    QVERIFY(VehicleParameterWrite::setAndConfirm(_parameter(QStringLiteral("SUPER_SIMPLE")), superSimple));

    _page = _loadPage();
    QVERIFY(_page);
    Controller* controller = _controllerOf(_page.get());
    QVERIFY(controller->property("simpleModesSupported").toBool());
    QCOMPARE(controller->property("simpleModeNames").toStringList(),
             (QStringList{QStringLiteral("Off"), QStringLiteral("Simple"), QStringLiteral("Super-Simple"),
                          QStringLiteral("Custom")}));
    QCOMPARE(controller->property("simpleMode").toInt(), simpleMode);
    QCOMPARE(controller->property("simpleModeEnabled").toList(), simpleEnabled);
    QCOMPARE(controller->property("superSimpleModeEnabled").toList(), superSimpleEnabled);
}

void APMFlightModesComponentControllerTest::slotSetterWritesOneBit_data()
{
    QTest::addColumn<bool>("superSimple");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("after");

    // The index counts from 0, so slot 3 is index 2: 1 with bit 2 added gives 5. In the next row 5
    // without bit 0 leaves 4, and slot 6 alone is bit 5, or 32.
    QTest::newRow("simple slot 3 on") << false << 1 << 2 << true << 5;
    QTest::newRow("simple slot 1 off") << false << 5 << 0 << false << 4;
    QTest::newRow("super-simple slot 6 on") << true << 0 << 5 << true << 32;
    // Index 6 is the first past the six slots; together with -1 it covers both ends of the valid
    // range 0 to 5.
    QTest::newRow("index 6 changes nothing") << false << 1 << 6 << true << 1;
    QTest::newRow("negative index changes nothing") << true << 1 << -1 << false << 1;
}

void APMFlightModesComponentControllerTest::slotSetterWritesOneBit()
{
    QFETCH(bool, superSimple);
    QFETCH(int, before);
    QFETCH(int, index);
    QFETCH(bool, enabled);
    QFETCH(int, after);

    const QString name = superSimple ? QStringLiteral("SUPER_SIMPLE") : QStringLiteral("SIMPLE");
    Fact* fact = _parameter(name);
    QVERIFY(VehicleParameterWrite::setAndConfirm(fact, before));
    _page = _loadPage();
    QVERIFY(_page);
    Controller* controller = _controllerOf(_page.get());
    QSignalSpy listChanges(controller, &Controller::simpleModeEnabledChanged);

    if (superSimple) {
        controller->setSuperSimpleMode(index, enabled);
    } else {
        controller->setSimpleMode(index, enabled);
    }

    // The fact holds the new mask as soon as the setter returns, while the vehicle receives it
    // later and has to be waited for. A parameter unknown to the vehicle reads as -1, which no row
    // expects.
    QCOMPARE(fact->rawValue().toInt(), after);
    QTRY_COMPARE_WITH_TIMEOUT(_vehicle.simulated()->parameterValue(name).value_or(-1), double(after), waitMs);
    // Checked after the wait, so it also covers what came in meanwhile: writing a single slot must
    // not announce the lists as changed.
    QVERIFY(listChanges.isEmpty());
}

void APMFlightModesComponentControllerTest::overallChoiceRewritesBothBitmasks()
{
    // A mask of 5 beside 0 makes the page start as custom, so choosing super-simple is a real
    // change and has bits to clear in one mask and to set in the other.
    QVERIFY(VehicleParameterWrite::setAndConfirm(_parameter(QStringLiteral("SIMPLE")), 5));
    QVERIFY(VehicleParameterWrite::setAndConfirm(_parameter(QStringLiteral("SUPER_SIMPLE")), 0));
    _page = _loadPage();
    QVERIFY(_page);
    Controller* controller = _controllerOf(_page.get());
    QSignalSpy modeChanges(controller, &Controller::simpleModeChanged);

    QVERIFY(controller->setProperty("simpleMode", int(Controller::SimpleModeSuperSimple)));

    // Two parameters are rewritten, yet the choice is announced once.
    QCOMPARE(modeChanges.size(), 1);
    // Both slot lists read all false after an overall choice, even though SUPER_SIMPLE goes to 63.
    // A page loaded with 63 already in place lists six true entries instead.
    QCOMPARE(controller->property("simpleModeEnabled").toList(), allFalse(6));
    QCOMPARE(controller->property("superSimpleModeEnabled").toList(), allFalse(6));
    QTRY_COMPARE_WITH_TIMEOUT(_vehicle.simulated()->parameterValue(QStringLiteral("SIMPLE")).value_or(-1), 0.0,
                              waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(_vehicle.simulated()->parameterValue(QStringLiteral("SUPER_SIMPLE")).value_or(-1), 63.0,
                              waitMs);
    // The same choice again is no change.
    QVERIFY(controller->setProperty("simpleMode", int(Controller::SimpleModeSuperSimple)));
    QCOMPARE(modeChanges.size(), 1);
}

void APMFlightModesComponentControllerTest::secondPageCreatesItsController()
{
    _page = _loadPage();
    QVERIFY(_page);
    const std::unique_ptr<QObject> second = _loadPage();
    QVERIFY(second);
    // Both pages are alive at this point, so two different controllers cannot happen to share an
    // address.
    QVERIFY(_controllerOf(second.get()) != _controllerOf(_page.get()));
}

void APMFlightModesComponentControllerTest::roverNamesItsSlotsMode()
{
    // The same member then holds the rover, so cleanup and cleanupTestCase work on it unchanged.
    QVERIFY(_vehicle.close());
    QVERIFY(_vehicle.connect(MAV_TYPE_GROUND_ROVER, QStringLiteral("Rover"), {4, 5, 0}));
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _vehicle.vehicle(),
                              TavTestWaits::arrivalMs);

    _page = _loadPage();
    QVERIFY(_page);
    Controller* controller = _controllerOf(_page.get());
    QCOMPARE(controller->property("modeParamPrefix").toString(), QStringLiteral("MODE"));
    QCOMPARE(controller->property("modeChannelParam").toString(), QStringLiteral("MODE_CH"));
    // A rover has no simple modes.
    QVERIFY(!controller->property("simpleModesSupported").toBool());
    // The list keeps its six entries on a rover; it does not become empty.
    QCOMPARE(controller->property("simpleModeEnabled").toList(), allFalse(6));
}

TAV_REGISTER_APP_TEST(APMFlightModesComponentControllerTest)
#include "APMFlightModesComponentControllerTest.moc"
