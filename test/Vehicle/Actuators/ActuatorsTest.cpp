/*
 * Checks how actuator metadata, a JSON document with outputs_v1, functions_v1 and mixer_v1
 * sections, becomes a model of output groups, mixer groups and test actuators bound to a connected
 * vehicle's parameters. A typical test builds a model of its own through _actuators(), then
 * changes vehicle parameters and reads the model again at once, so updates have to arrive within
 * the setRawValue() call. The connected vehicle is shared by the whole run, and its parameters are
 * restored between tests, while a model lives only as long as its test. Messages the parser should
 * log are announced before the model is built, since parsing happens inside _actuators(). Several
 * tests compare counted steps at different sizes instead of measuring time.
 */
#include "Actuators.h"

#include "ActuatorFixtures.h"
#include "ActuatorOutput.h"
#include "ActuatorOutputChannel.h"
#include "ActuatorOutputSubgroup.h"
#include "ActuatorOutputsChannelConfig.h"
#include "ActuatorOutputsChannelConfigInstance.h"
#include "ActuatorOutputsConfigParameter.h"
#include "ActuatorTest.h"
#include "ActuatorTestVehicle.h"
#include "ActuatorTestingActuator.h"
#include "Fact.h"
#include "MixerChannelConfig.h"
#include "MixerConfigGroup.h"
#include "QmlObjectListModel.h"
#include "TavTestApplication.h"
#include "Vehicle.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace ActuatorOutputs;

// The actuator metadata of a connected simulated PX4 vehicle read into its
// output groups and mixer.
class ActuatorsTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs the private slots in declaration order. A slot ending in _data fills the table
    // for its namesake, which then runs once per row, and cleanup() follows each of those runs.
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void vehicleServesItsModel();
    void missingSectionFails_data();
    void missingSectionFails();
    void parseAfterAFailedOneBuildsTheModel();
    void quadBuildsOutputGroups();
    void channelWithoutFunctionIsNeverVisited();
    void bitsetChannelShowsItsBit();
    void malformedEntriesAreSkipped();
    void groupWithoutFunctionsIsRemoved();
    void bitBeyondTheParameterHasNoFact();
    void watchedParameterRebuildsTheMixer();
    void testActuatorsFollowAssignments_data();
    void testActuatorsFollowAssignments();
    void enumerationsNarrowOnceFunctionsAreUsed();
    void functionLabelsJoinTheOfferedChoices_data();
    void functionLabelsJoinTheOfferedChoices();
    void functionLabelsCostTheirNumber();
    void invalidActuatorTypeIsRefused_data();
    void invalidActuatorTypeIsRefused();
    void typeRangesCostTheirNumber_data();
    void typeRangesCostTheirNumber();
    void manyBitsetChannelsAreSubscribed();
    void channelCellsAreBounded();
    void selectingOutsideTheListSelectsTheFirst_data();
    void selectingOutsideTheListSelectsTheFirst();
    void parameterChangesRebuildOrRedraw_data();
    void parameterChangesRebuildOrRedraw();

private:
    // A model for the vehicle, initialised with the document.
    std::unique_ptr<Actuators> _actuators(const QByteArray& document);
    // The first subgroup of the first output. Nothing is checked on the way, so the model must
    // have at least one output with a subgroup.
    static ActuatorOutputSubgroup* _subgroup(Actuators& actuators);
    // Both numbers are zero-based list positions: channel counts the subgroup's channels, not
    // their param-index, and config follows the order of the per-channel parameters. The instance
    // returned may still have a null fact().
    static ChannelConfigInstance* _instance(Actuators& actuators, int channel, int config);
    // Puts the fact's choices back once the guard goes, for the tests after.
    static auto _restoreChoicesLater(Fact* fact)
    {
        // Strings and values are copied into the guard when it is made, so call this before
        // setEnumInfo() replaces the choices. The caller has to keep the result in a named
        // variable; a discarded guard would run at once.
        return qScopeGuard([fact, strings = fact->enumStrings(), values = fact->enumValues()] {
            fact->setEnumInfo(strings, values);
        });
    }

    // Models built by the tests bind to this vehicle's own Fact objects, so a parameter set here
    // reaches each living model, including the one the vehicle itself holds.
    ActuatorTestVehicle _vehicle;
    // Holds the metadata documents written for the models and removes them when the test object
    // goes.
    QTemporaryDir _dir;
};

// Connects once for the whole run. If a check fails here, QTest skips the test functions, which
// could do nothing without the vehicle.
void ActuatorsTest::initTestCase()
{
    // malformedEntriesAreSkipped() waits for a debug message as well as warnings. QTest fails a
    // test whose announced message never comes, so debug output of the category has to be on.
    QLoggingCategory::setFilterRules(QStringLiteral("ActuatorsConfigLog.debug=true"));
    QVERIFY(_dir.isValid());
    QVERIFY(_vehicle.connect());
}

// By the time this runs the test's own model is already destroyed, so restoring the parameters
// does not trigger updates in it. A failed restore is reported here instead of surfacing as a
// wrong value in the next test.
void ActuatorsTest::cleanup()
{
    QVERIFY(_vehicle.restoreParameters());
}

void ActuatorsTest::cleanupTestCase()
{
    QVERIFY(_vehicle.disconnect());
}

// Builds a model beside the one the vehicle owns. It has no QObject parent, so the unique_ptr
// alone deletes it. load() has to come before init(), which parses what was loaded. The model is
// returned even when parsing failed, so callers that depend on it check initialized().
std::unique_ptr<Actuators> ActuatorsTest::_actuators(const QByteArray& document)
{
    auto actuators = std::make_unique<Actuators>(nullptr, _vehicle.vehicle());
    actuators->load(ActuatorFixtures::write(_dir, QStringLiteral("actuators.json"), document));
    actuators->init();
    return actuators;
}

ActuatorOutputSubgroup* ActuatorsTest::_subgroup(Actuators& actuators)
{
    return actuators.actuatorOutputs()->value<ActuatorOutput>(0)->subgroups()->value<ActuatorOutputSubgroup>(0);
}

ChannelConfigInstance* ActuatorsTest::_instance(Actuators& actuators, int channel, int config)
{
    return _subgroup(actuators)
        ->channels()
        ->value<ActuatorOutputChannel>(channel)
        ->configInstances()
        ->value<ChannelConfigInstance>(config);
}

void ActuatorsTest::vehicleServesItsModel()
{
    Actuators* actuators = _vehicle.vehicle()->actuators();
    QVERIFY(actuators);
    // As a QObject child of the vehicle, the model is deleted together with it and must not be
    // deleted by anyone else.
    QCOMPARE(actuators->parent(), _vehicle.vehicle());
    // The setup page reaches it through the vehicle's property.
    QCOMPARE(_vehicle.vehicle()->property("actuators").value<Actuators*>(), actuators);

    // A model that has been parsed stays as it is on another init(), so the counts below hold
    // whether or not the vehicle has called it already.
    actuators->init();

    QVERIFY(actuators->initialized());
    QCOMPARE(actuators->actuatorOutputs()->count(), 1);
    QCOMPARE(actuators->mixer()->groups()->count(), 2);
}

// The json column tells whether the bytes parse as JSON at all; the rows with false log one more
// warning than the others.
void ActuatorsTest::missingSectionFails_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("json");

    QTest::newRow("no mixer") << QByteArray(R"({"outputs_v1": [], "functions_v1": {}})") << true;
    // The key is present here, but a null value counts as a missing section.
    QTest::newRow("null outputs") << QByteArray(R"({"outputs_v1": null, "functions_v1": {}, "mixer_v1": {}})")
                                  << true;
    // Valid JSON whose top level is an array and therefore has no sections to find.
    QTest::newRow("array") << QByteArray("[]") << true;
    QTest::newRow("not JSON") << QByteArray(R"({"outputs_v1": [)") << false;
    // The bytes 0xff and 0xfe never occur in UTF-8. The length 4 covers those two and the braces,
    // without the terminating zero.
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe{}", 4) << false;
}

void ActuatorsTest::missingSectionFails()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, json);
    // Bytes that are not JSON lead to two warnings: one for the parse, then one for the section
    // that cannot be found in the empty result.
    if (!json) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Actuator metadata is no JSON:"));
    }
    // One call swallows one message, so the second init() below needs an announcement of its own.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Missing json section:"));

    const std::unique_ptr<Actuators> actuators = _actuators(document);

    QVERIFY(!actuators->initialized());
    // A failed parse leaves empty lists, not null ones, so code that shows the model can read the
    // counts without asking for initialized() first.
    QCOMPARE(actuators->actuatorOutputs()->count(), 0);
    QCOMPARE(actuators->mixer()->groups()->count(), 0);

    // The document stays for a later attempt, which fails the same way.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Missing json section:"));
    actuators->init();
    QVERIFY(!actuators->initialized());
}

// A failed init() must not count as the one parse a model gets: it leaves initialized() false, so
// that the next load() and init() start over on the same object.
void ActuatorsTest::parseAfterAFailedOneBuildsTheModel()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Missing json section:"));
    const std::unique_ptr<Actuators> actuators = _actuators(R"({"outputs_v1": [], "functions_v1": {}})");
    QVERIFY(!actuators->initialized());

    // The vehicle delivers the document again, complete this time.
    actuators->load(ActuatorFixtures::write(_dir, QStringLiteral("again.json"), ActuatorFixtures::quadWithTiltServo()));
    actuators->init();

    QVERIFY(actuators->initialized());
    QVERIFY(actuators->showUi());
    QCOMPARE(actuators->actuatorOutputs()->count(), 1);
    QCOMPARE(actuators->mixer()->groups()->count(), 2);
    QCOMPARE(actuators->actuatorTest()->actuators()->count(), 5);
    QVERIFY(!actuators->hasUnsetRequiredFunctions());
}

// Walks the whole model of one document from the output group down to single channels, then
// switches the bank off to see visibility follow the enable parameter.
void ActuatorsTest::quadBuildsOutputGroups()
{
    const std::unique_ptr<Actuators> actuators = _actuators(ActuatorFixtures::quadWithTiltServo());
    QVERIFY(actuators->initialized());
    QVERIFY(actuators->showUi());
    QCOMPARE(actuators->actuatorOutputs()->count(), 1);

    auto* group = actuators->actuatorOutputs()->value<ActuatorOutput>(0);
    QCOMPARE(group->label(), QStringLiteral("PWM MAIN"));
    QVERIFY(group->groupsVisible());
    // This compares pointers: the model refers to the vehicle's own Fact, not a copy, so an edit
    // on either side is seen by the other.
    QCOMPARE(group->enableParam()->fact(), _vehicle.fact("PWM_MAIN_EN"));
    QCOMPARE(group->configParams()->count(), 1);
    QCOMPARE(group->configParams()->value<ConfigParameter>(0)->label(), QStringLiteral("Timer"));

    ActuatorOutputSubgroup* subgroup = _subgroup(*actuators);
    QCOMPARE(subgroup->primaryParam()->fact(), _vehicle.fact("PWM_MAIN_RATE"));
    // The rate is the subgroup's primary parameter and is not listed a second time among its
    // ordinary ones.
    QCOMPARE(subgroup->configParams()->count(), 0);
    QCOMPARE(subgroup->actions().size(), 2);
    QCOMPARE(subgroup->actions().at(0).type, ActuatorActions::ActionType::Beep);
    QCOMPARE(subgroup->actions().at(0).actuatorTypes, QSet<QString>{QStringLiteral("motor")});
    QVERIFY(subgroup->actions().at(0).condition.evaluate());
    QCOMPARE(subgroup->actions().at(1).type, ActuatorActions::ActionType::SetSpinDirection1);
    QCOMPARE(subgroup->channelConfigs()->count(), 3);
    QCOMPARE(subgroup->channels()->count(), 6);
    // Channel positions start at 0 and the parameter names at 1, so position 2 leads to
    // PWM_MAIN_FUNC3 and PWM_MAIN_DIS3.
    QCOMPARE(_instance(*actuators, 2, 0)->fact(), _vehicle.fact("PWM_MAIN_FUNC3"));
    QCOMPARE(_instance(*actuators, 2, 1)->fact(), _vehicle.fact("PWM_MAIN_DIS3"));
    // Checked while the bank is still on, so that the opposite result further down can be put down
    // to the switch.
    QVERIFY(subgroup->channelConfigs()->value<ChannelConfig>(1)->visible());

    // Switching the bank off hides its subgroups and disarmed values.
    QSignalSpy groupsVisible(group, &ActuatorOutput::groupsVisibleChanged);
    // No model is rebuilt by hand here: the change of the fact alone has to bring about the signal
    // and the new visibility before the next line reads them.
    _vehicle.fact("PWM_MAIN_EN")->setRawValue(0);
    QCOMPARE(groupsVisible.count(), 1);
    QVERIFY(!group->groupsVisible());
    QVERIFY(!subgroup->channelConfigs()->value<ChannelConfig>(1)->visible());

    QCOMPARE(actuators->mixer()->title(), QStringLiteral("Multirotor"));
    QCOMPARE(actuators->mixer()->groups()->count(), 2);
}

// The callback of forEachOutputFunction() may use its fact without a null check. This test keeps
// that promise by having a channel in the middle of the list that has no function parameter.
void ActuatorsTest::channelWithoutFunctionIsNeverVisited()
{
    const std::unique_ptr<Actuators> actuators = _actuators(ActuatorFixtures::quadWithTiltServo());
    auto* group = actuators->actuatorOutputs()->value<ActuatorOutput>(0);
    // The fifth channel exists and has its config instance, but the instance has no fact.
    QVERIFY(!_instance(*actuators, 4, 0)->fact());

    QStringList visited;
    group->forEachOutputFunction([&visited](ActuatorOutputSubgroup*, ChannelConfigInstance*, Fact* fact) {
        visited.append(fact->name());
    });

    // Six channels give five visits. The walk goes on behind the gap: the sixth channel supplies
    // PWM_MAIN_FUNC5, which would be absent if the missing fact ended the loop.
    QCOMPARE(visited, (QStringList{"PWM_MAIN_FUNC1", "PWM_MAIN_FUNC2", "PWM_MAIN_FUNC3", "PWM_MAIN_FUNC4",
                                   "PWM_MAIN_FUNC5"}));
}

// A bitset channel has a derived boolean fact that reads and writes one bit of a shared integer
// parameter. Writing through one channel must leave the bits of the others alone.
void ActuatorsTest::bitsetChannelShowsItsBit()
{
    const std::unique_ptr<Actuators> actuators = _actuators(ActuatorFixtures::quadWithTiltServo());
    Fact* reverse = _vehicle.fact("PWM_MAIN_REV");
    // Bits 0 and 2 are set and bit 1 is clear, which gives the two channels below opposite states
    // to start from.
    QCOMPARE(reverse->rawValue().toInt(), 0b101);
    // Channel index 2 with offset -1 shows bit 1; index 3 shows bit 2.
    Fact* second = _instance(*actuators, 1, 2)->fact();
    Fact* third = _instance(*actuators, 2, 2)->fact();
    QVERIFY(!second->rawValue().toBool());
    QVERIFY(third->rawValue().toBool());

    // Sets bit 1 only: 0b101 with 0b010 added gives 0b111.
    second->setRawValue(true);

    QCOMPARE(reverse->rawValue().toInt(), 0b111);
    QVERIFY(third->rawValue().toBool());
    // Wait until the write has gone out to the vehicle, then read again: the value must still
    // stand and not fall back to the old one.
    QVERIFY(_vehicle.waitForWrites());
    QCOMPARE(_vehicle.fact("PWM_MAIN_REV")->rawValue().toInt(), 0b111);
}

// Bad entries cost only themselves: parsing goes on to the end and the model counts as
// initialized. The messages matter as much as the result, because QTest fails the test if one of
// those announced does not appear.
void ActuatorsTest::malformedEntriesAreSkipped()
{
    QTest::ignoreMessage(QtWarningMsg, R"(Unknown function  "sometimes" for param "PWM_MAIN_TIM0")");
    QTest::ignoreMessage(QtWarningMsg, R"(Unknown 'supported-actions': "self-destruct")");
    QTest::ignoreMessage(QtWarningMsg, R"(Unknown 'function': "sideways")");
    QTest::ignoreMessage(QtDebugMsg, R"(Unknown param display option (show-as): "upside-down")");
    QTest::ignoreMessage(QtWarningMsg, R"(Unknown param function: "sideways")");
    QTest::ignoreMessage(QtWarningMsg, "Invalid mixer param config: 4 , 3");
    QTest::ignoreMessage(QtWarningMsg, "Invalid mixer config (item-label-prefix): 4 , 3");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(R"(^Rules: unexpected num items in .* expected: 1$)"));

    const std::unique_ptr<Actuators> actuators = _actuators(ActuatorFixtures::malformed());
    QVERIFY(actuators->initialized());

    auto* group = actuators->actuatorOutputs()->value<ActuatorOutput>(0);
    QCOMPARE(group->enableParam()->label(), QStringLiteral("Second enable"));
    QCOMPARE(group->configParams()->count(), 1);
    ActuatorOutputSubgroup* subgroup = _subgroup(*actuators);
    QCOMPARE(subgroup->actions().size(), 2);
    // An unknown function name does not drop the channel config. It stays in the list with the
    // function None, so the positions of the configs behind it do not shift.
    QCOMPARE(subgroup->channelConfigs()->value<ChannelConfig>(1)->function(), ChannelConfig::Function::None);
    // A parameter index given as text reads as 0, for which no parameter exists.
    QVERIFY(!_instance(*actuators, 1, 0)->fact());

    Mixer::Mixers* mixer = actuators->mixer();
    // Only functions with usable labels are kept; 102 falls out between its neighbours without
    // disturbing them.
    QCOMPARE(mixer->functions().keys(), (QList<int>{101, 103}));
    auto* counted = mixer->groups()->value<Mixer::MixerConfigGroup>(0);
    // A group's size comes either from a count parameter or from a fixed number. Here the
    // parameter is named and fixedCount stays 0, so the four channels below come from the
    // parameter.
    QCOMPARE(counted->spec().countParam, QStringLiteral("CA_ROTOR_COUNT"));
    QCOMPARE(counted->spec().fixedCount, 0);
    QCOMPARE(counted->channels()->count(), 4);
    auto* fixed = mixer->groups()->value<Mixer::MixerConfigGroup>(1);
    QCOMPARE(fixed->channelConfigs()->count(), 2);
    QCOMPARE(fixed->channelConfigs()->value<Mixer::ChannelConfig>(0)->label(), QStringLiteral("One value"));
    // As with the outputs, an unknown mixer function becomes None and the config itself remains.
    QCOMPARE(fixed->channelConfigs()->value<Mixer::ChannelConfig>(1)->function(), Mixer::Function::None);
    // No label for function 102: it was dropped with its empty label.
    QCOMPARE(mixer->functionLabel(102), QString());
}

// Of three groups only the first goes: its single channel names UAVCAN_EC_FUNC1, for which no
// function parameter is found. "Switched" has no channels at all but an enable parameter, and
// stays. The order of the remaining groups is kept.
void ActuatorsTest::groupWithoutFunctionsIsRemoved()
{
    // The ${i} in a name is replaced by the channel's param-index, so index 1 makes PWM_MAIN_FUNC1
    // of PWM_MAIN_FUNC${i}.
    const QByteArray document = R"({
        "outputs_v1": [
            {"label": "No functions", "subgroups": [{"per-channel-parameters": [
                {"name": "UAVCAN_EC_FUNC${i}", "function": "function"}], "channels": [{"label": "EC1", "param-index": 1}]}]},
            {"label": "Switched", "parameters": [{"name": "PWM_MAIN_EN", "function": "enable"}]},
            {"label": "PWM", "subgroups": [{"per-channel-parameters": [
                {"name": "PWM_MAIN_FUNC${i}", "function": "function"}], "channels": [{"label": "M1", "param-index": 1}]}]}
        ],
        "functions_v1": {}, "mixer_v1": {}})";

    const std::unique_ptr<Actuators> actuators = _actuators(document);

    QVERIFY(actuators->initialized());
    QCOMPARE(actuators->actuatorOutputs()->count(), 2);
    QCOMPARE(actuators->actuatorOutputs()->value<ActuatorOutput>(0)->label(), QStringLiteral("Switched"));
    QCOMPARE(actuators->actuatorOutputs()->value<ActuatorOutput>(1)->label(), QStringLiteral("PWM"));
    // Parsed once: a second init changes nothing.
    actuators->init();
    QCOMPARE(actuators->actuatorOutputs()->count(), 2);
}

// The bitset parameter's name has no ${i}, so both channels share PWM_MAIN_REV and their
// param-index picks the bit. Bit 40 does not exist there: the channel and its config instance
// remain, but without a fact.
void ActuatorsTest::bitBeyondTheParameterHasNoFact()
{
    const QByteArray document = R"({
        "outputs_v1": [{"label": "PWM", "subgroups": [{
            "per-channel-parameters": [{"name": "PWM_MAIN_FUNC${i}", "function": "function"},
                                       {"name": "PWM_MAIN_REV", "show-as": "bitset"}],
            "channels": [{"label": "M1", "param-index": 1}, {"label": "M40", "param-index": 40}]}]}],
        "functions_v1": {}, "mixer_v1": {}})";
    QTest::ignoreMessage(QtWarningMsg, R"(ActuatorOutputChannel: No such bit: 40 of "PWM_MAIN_REV")");

    const std::unique_ptr<Actuators> actuators = _actuators(document);

    // Bit 1 of 0b101.
    const Fact* first = _instance(*actuators, 0, 1)->fact();
    QVERIFY(first);
    // The bits of 0b101 count from 0 at the right, so bit 1 is the zero in the middle. The fact
    // exists and reads false, unlike the null one of the next check.
    QVERIFY(!first->rawValue().toBool());
    QVERIFY(!_instance(*actuators, 1, 1)->fact());
}

// The mixer follows parameters that decide its shape: the rotor count sets the number of channels
// in a group, and the airframe chooses which mixer option applies.
void ActuatorsTest::watchedParameterRebuildsTheMixer()
{
    const std::unique_ptr<Actuators> actuators = _actuators(ActuatorFixtures::quadWithTiltServo());
    QSignalSpy groupsChanged(actuators->mixer(), &Mixer::Mixers::groupsChanged);

    _vehicle.fact("CA_ROTOR_COUNT")->setRawValue(3);

    // At least one signal is asked for, not exactly one, as how often a change is announced is not
    // what this test settles.
    QVERIFY(groupsChanged.count() >= 1);
    // The group is taken from the mixer after the change, not remembered from before it, since the
    // rebuild can replace the objects in the list.
    QCOMPARE(actuators->mixer()->groups()->value<Mixer::MixerConfigGroup>(0)->channels()->count(), 3);

    // Another airframe selects the fixed-wing option.
    _vehicle.fact("CA_AIRFRAME")->setRawValue(1);
    QCOMPARE(actuators->mixer()->title(), QStringLiteral("Fixed Wing"));
}

// The numbers in assigned go to PWM_MAIN_FUNC1 onwards, by position. In these rows 101 to 104 are
// the motors, all of them required, 201 is the tilt servo and 0 means no function. An allMotors of
// -1 stands for no such actuator.
void ActuatorsTest::testActuatorsFollowAssignments_data()
{
    QTest::addColumn<QList<int>>("assigned");
    QTest::addColumn<bool>("withDefault");
    QTest::addColumn<QList<int>>("tested");
    QTest::addColumn<int>("motors");
    QTest::addColumn<int>("allMotors");
    QTest::addColumn<bool>("unsetRequired");
    QTest::addColumn<int>("notes");

    const QList<int> quad = {101, 102, 103, 104};
    QTest::newRow("all assigned") << QList<int>{101, 102, 103, 104, 201} << true
                                  << QList<int>{101, 102, 103, 104, 201} << 4 << 104 << false << 1;
    // Function 201 sits on two channels but is tested once, while its note is shown for each
    // channel, hence two. Motor 101 is on no channel, which leaves a required function unset.
    QTest::newRow("one function on two channels")
        << QList<int>{201, 102, 103, 104, 201} << true << QList<int>{102, 103, 104, 201} << 3 << 104 << true << 2;
    // Test actuators are sorted by function number, not by channel. The "all motors" actuator
    // takes the highest motor number, 104, wherever that motor is connected.
    QTest::newRow("highest motor first") << QList<int>{104, 102, 103, 101, 0} << true << quad << 4 << 104 << false
                                         << 0;
    // 300 lies in no named type's range, so the DEFAULT type supplies its limits. The next row
    // takes DEFAULT away, and the same assignment gives no test actuator.
    QTest::newRow("outside every type") << QList<int>{101, 102, 103, 104, 300} << true
                                        << QList<int>{101, 102, 103, 104, 300} << 4 << 104 << false << 0;
    QTest::newRow("outside every type, no default") << QList<int>{101, 102, 103, 104, 300} << false << quad << 4
                                                    << 104 << false << 0;
    // 400 gets no test actuator even though the DEFAULT type is there to supply values.
    QTest::newRow("excluded from testing") << QList<int>{101, 102, 103, 104, 400} << true << quad << 4 << 104
                                           << false << 0;
    // Without a motor there is no "all motors" actuator either; the servo is still tested and
    // still shows its note.
    QTest::newRow("no motor") << QList<int>{0, 0, 0, 0, 201} << true << QList<int>{201} << 0 << -1 << true << 1;
}

void ActuatorsTest::testActuatorsFollowAssignments()
{
    QFETCH(QList<int>, assigned);
    QFETCH(bool, withDefault);
    QFETCH(QList<int>, tested);
    QFETCH(int, motors);
    QFETCH(int, allMotors);
    QFETCH(bool, unsetRequired);
    QFETCH(int, notes);
    QByteArray document = ActuatorFixtures::quadWithTiltServo();
    if (!withDefault) {
        const QByteArray defaultType = R"("DEFAULT": {"values": {"min": -1, "max": 1, "default-is-nan": true}},)";
        // Without this check a changed fixture would make the replacement do nothing, and the row
        // would run with the default type still in place.
        QVERIFY(document.contains(defaultType));
        document.replace(defaultType, QByteArray());
    }
    const std::unique_ptr<Actuators> actuators = _actuators(document);

    for (int i = 0; i < assigned.count(); ++i) {
        // The parameters are set after the model was built, so the results show that it follows
        // assignments and does not merely read them once.
        _vehicle.fact(QStringLiteral("PWM_MAIN_FUNC%1").arg(i + 1))->setRawValue(assigned[i]);
    }

    const ActuatorTesting::ActuatorTest* test = actuators->actuatorTest();
    QList<int> functions;
    int motorCount = 0;
    // The "all motors" actuator is not part of this list; it is read separately below and may be
    // null.
    for (int i = 0; i < test->actuators()->count(); ++i) {
        const auto* actuator = test->actuators()->value<ActuatorTesting::Actuator>(i);
        functions.append(actuator->function());
        motorCount += actuator->isMotor() ? 1 : 0;
        if (actuator->function() == 300) {
            // The values of the default type; its default is no value.
            QCOMPARE(actuator->min(), -1.0f);
            QCOMPARE(actuator->max(), 1.0f);
            QVERIFY(std::isnan(actuator->defaultValue()));
        }
    }
    QCOMPARE(functions, tested);
    QCOMPARE(motorCount, motors);
    QCOMPARE(test->allMotorsActuator() ? test->allMotorsActuator()->function() : -1, allMotors);
    if (test->allMotorsActuator()) {
        QCOMPARE(test->allMotorsActuator()->label(), QStringLiteral("All Motors"));
        QVERIFY(test->allMotorsActuator()->isMotor());
    }
    QCOMPARE(actuators->hasUnsetRequiredFunctions(), unsetRequired);
    const QStringList shownNotes = actuators->actuatorOutputs()->value<ActuatorOutput>(0)->notes();
    QCOMPARE(shownNotes.count(), notes);
    for (const QString& note : shownNotes) {
        // The notes are equal texts, so the count above is the only sign of how many channels
        // raised them.
        QCOMPARE(note, QStringLiteral("Set the tilt range first"));
    }
}

void ActuatorsTest::enumerationsNarrowOnceFunctionsAreUsed()
{
    // An airframe without geometry: no function is in use.
    _vehicle.fact("CA_AIRFRAME")->setRawValue(2);
    Fact* function = _vehicle.fact("PWM_MAIN_FUNC1");
    const QStringList delivered = {"Disabled", "Motor 1", "Motor 2", "Motor 3", "Motor 4",
                                   "Motor 5",  "Motor 6", "Servo 1", "Servo 2", "Extra"};
    const QVariantList deliveredValues = {0, 101, 102, 103, 104, 105, 106, 201, 202, 500};
    // Replaces what the vehicle offers for this one function parameter. 105, 106 and 202 belong to
    // the motor and servo ranges but will not be used by the geometry, and 500 lies outside both.
    function->setEnumInfo(delivered, deliveredValues);

    const std::unique_ptr<Actuators> actuators = _actuators(ActuatorFixtures::quadWithTiltServo());
    // While no function is in use the offered choices are left exactly as they came. Narrowing
    // them now would leave hardly anything to choose.
    QCOMPARE(function->enumStrings(), delivered);
    QCOMPARE(function->enumValues(), deliveredValues);

    QSignalSpy enumsChanged(function, &Fact::enumsChanged);
    _vehicle.fact("CA_AIRFRAME")->setRawValue(0);

    QVERIFY(enumsChanged.count() >= 1);
    // What remains after narrowing: 0, the functions the geometry uses, and 500, which no type's
    // range covers. The unused 105, 106 and 202 are gone.
    const QList<int> used = {0, 101, 102, 103, 104, 201, 500};
    QVariantList values;
    QStringList strings;
    for (const int number : used) {
        values.append(number);
        // Used functions take the mixer's label; choices outside the ranges keep the text the
        // vehicle gave them.
        strings.append(number == 0 ? QStringLiteral("Disabled")
                                   : number == 500 ? QStringLiteral("Extra") : actuators->mixer()->functionLabel(number));
    }
    QCOMPARE(function->enumValues(), values);
    QCOMPARE(function->enumStrings(), strings);
}

void ActuatorsTest::functionLabelsJoinTheOfferedChoices_data()
{
    // The vehicle offers the choices in its own order, each named "offered"
    // and its number; the geometry uses motors 101 to 104 and servo 201, and
    // the motor and servo ranges run to 112 and 208. An expected "label" is
    // the mixer's label of that function.
    QTest::addColumn<QVariantList>("offered");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QStringList>("strings");

    QTest::newRow("none of them offered") << QVariantList{0} << QList<int>{0, 101, 102, 103, 104, 201}
                                          << QStringList{"offered 0", "label", "label", "label", "label", "label"};
    // The range ends belong to the range: 112 and 208 leave like 105 does, while 209, one beyond
    // the servos, stays.
    QTest::newRow("unused functions of a range leave")
        << QVariantList{0, 101, 105, 112, 201, 208, 209} << QList<int>{0, 101, 102, 103, 104, 201, 209}
        << QStringList{"offered 0", "label", "label", "label", "label", "label", "offered 209"};
    // 102, 103 and 104 are missing and 500 is the first choice greater than any of them, so they
    // go in front of it. 201 and 101 keep their odd places and take labels; 106 is unused and
    // leaves. The offered list is never sorted.
    QTest::newRow("out of order: before the first greater one")
        << QVariantList{0, 500, 201, 101, 106} << QList<int>{0, 102, 103, 104, 500, 201, 101}
        << QStringList{"offered 0", "label", "label", "label", "offered 500", "label", "label"};
    // The second 101 is a used function, so it is not removed, but it keeps its own text. The
    // missing 102 to 201 go in before 300.
    QTest::newRow("a number twice: the first takes the label")
        << QVariantList{0, 101, 300, 101} << QList<int>{0, 101, 102, 103, 104, 201, 300, 101}
        << QStringList{"offered 0", "label", "label", "label", "label", "label", "offered 300", "offered 101"};
    // 1000 comes first and is greater than all five missing functions, so they line up ahead of
    // it. The -1 stays last, although it is smaller.
    QTest::newRow("all greater: in front, in order")
        << QVariantList{1000, -1} << QList<int>{101, 102, 103, 104, 201, 1000, -1}
        << QStringList{"label", "label", "label", "label", "label", "offered 1000", "offered -1"};
    // Choices may arrive as strings. They are matched by their number, so "103" takes the label of
    // 103 instead of being added again.
    QTest::newRow("numbers as text") << QVariantList{"0", "103", "1000"} << QList<int>{0, 101, 102, 103, 104, 201, 1000}
                                     << QStringList{"offered 0", "label", "label", "label", "label", "label",
                                                    "offered 1000"};
}

// Offers the row's choices while no function is in use, then switches to the airframe that uses
// five of them and compares what the parameter offers afterwards.
void ActuatorsTest::functionLabelsJoinTheOfferedChoices()
{
    QFETCH(QVariantList, offered);
    QFETCH(QList<int>, values);
    QFETCH(QStringList, strings);
    // An airframe without geometry: no function is in use yet.
    _vehicle.fact("CA_AIRFRAME")->setRawValue(2);
    Fact* function = _vehicle.fact("PWM_MAIN_FUNC1");
    // Taken before setEnumInfo() below, so that the guard holds the vehicle's choices and not
    // those of the row.
    const auto restoreChoices = _restoreChoicesLater(function);
    QStringList offeredStrings;
    for (const QVariant& value : offered) {
        offeredStrings.append(QStringLiteral("offered %1").arg(value.toInt()));
    }
    function->setEnumInfo(offeredStrings, offered);
    const std::unique_ptr<Actuators> actuators = _actuators(ActuatorFixtures::quadWithTiltServo());

    _vehicle.fact("CA_AIRFRAME")->setRawValue(0);

    QList<int> shownValues;
    for (const QVariant& value : function->enumValues()) {
        // Values are compared as integers, because a list may hold both the vehicle's strings and
        // the numbers joined in.
        shownValues.append(value.toInt());
    }
    QCOMPARE(shownValues, values);
    // The mixer's labels exist only once the model has been built, so the placeholders of the row
    // are filled in here. Each row's strings must be as long as its values.
    for (int i = 0; i < values.count(); ++i) {
        if (strings[i] == QLatin1String("label")) {
            strings[i] = actuators->mixer()->functionLabel(values[i]);
        }
    }
    QCOMPARE(function->enumStrings(), strings);
}

void ActuatorsTest::functionLabelsCostTheirNumber()
{
    // As many used functions, each on a channel of its own, as offered
    // choices, none of them offered: a label made by reading every channel,
    // or looked for among all choices, made the work grow with the product.
    constexpr double stepsPerItemSlack = 1.5;
    // The work is counted in steps by the model and the mixer themselves, so the result does not
    // depend on how fast the machine is.
    Fact* function = _vehicle.fact("PWM_MAIN_FUNC1");
    const auto restoreChoices = _restoreChoicesLater(function);
    // Steps per choice and function joining the labels in, and per function
    // making the labels; negative when the choices come out wrong.
    const auto stepsPerItem = [this, function](int count) {
        QStringList strings;
        QVariantList values;
        for (int choice = 0; choice < count; ++choice) {
            // The offered numbers start far above the functions 1 to count, so none coincide and
            // the used functions all go in front. With a count of 20 the list becomes 1 to 20,
            // then 100000 to 100019.
            values.append(100000 + choice);
            strings.append(QStringLiteral("Offered %1").arg(choice));
        }
        function->setEnumInfo(strings, values);
        const std::unique_ptr<Actuators> actuators = _actuators(ActuatorFixtures::manyMotors(count));
        const QVariantList shown = function->enumValues();
        // Checks the size, both ends and the last motor's label before the steps are trusted: work
        // that produced a wrong list would say nothing about its cost.
        if (shown.count() != 2 * count || shown.first().toInt() != 1 || shown.last().toInt() != 100000 + count - 1 ||
            function->enumStrings().at(count - 1) != QStringLiteral("Motor %1").arg(count)) {
            return qMakePair(-1.0, -1.0);
        }
        // The joined list holds count functions and count choices, hence the division by twice the
        // count; labels are made for the functions alone.
        return qMakePair(double(actuators->functionEnumSteps()) / double(2 * count),
                         double(actuators->mixer()->labelSteps()) / double(count));
    };

    // Work in proportion to the number gives about the same figure per item at both sizes. Work
    // that grew with the product would make it about 50 times larger at 1000, well past the slack.
    const auto few = stepsPerItem(20);
    const auto many = stepsPerItem(1000);

    // Both halves of the pair are negative together, so looking at the first is enough to catch a
    // wrong list.
    QVERIFY(few.first > 0 && many.first > 0);
    QVERIFY2(many.first <= few.first * stepsPerItemSlack,
             qPrintable(QStringLiteral("%1 steps per choice at 1000 choices, %2 at 20").arg(many.first).arg(few.first)));
    QVERIFY2(many.second <= few.second * stepsPerItemSlack,
             qPrintable(
                 QStringLiteral("%1 steps per function at 1000 functions, %2 at 20").arg(many.second).arg(few.second)));
}

// Each row adds one actuator type that must be refused, with the warnings it causes. The type goes
// into a document that is otherwise sound.
void ActuatorsTest::invalidActuatorTypeIsRefused_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QStringList>("warnings");

    // A range holding 0 and every other function number.
    QTest::newRow("a range from zero") << QByteArray(R"("gear": {"function-min": 0, "function-max": 65535})")
                                       << QStringList{R"(Invalid function range of actuator type: "gear" 0 65535)"};
    QTest::newRow("an inverted range") << QByteArray(R"("gear": {"function-min": 300, "function-max": 250})")
                                       << QStringList{R"(Invalid function range of actuator type: "gear" 300 250)"};
    // 70000 is refused as a function number and reads as 0, which turns the range into 300 to 0.
    // That is inverted, so a second warning follows from the first.
    QTest::newRow("a range end beyond the function numbers")
        << QByteArray(R"("gear": {"function-min": 300, "function-max": 70000})")
        << QStringList{R"(Invalid value for "function-max" : 70000)",
                       R"(Invalid function range of actuator type: "gear" 300 0)"};
    QTest::newRow("an inverted value range")
        << QByteArray(R"("gear": {"function-min": 300, "function-max": 310, "values": {"min": 1, "max": -1}})")
        << QStringList{R"(Invalid value range of actuator type: "gear" 1 -1)"};
    QTest::newRow("no name") << QByteArray(R"("": {"function-min": 300, "function-max": 310})")
                             << QStringList{"Actuator type without a name"};
}

void ActuatorsTest::invalidActuatorTypeIsRefused()
{
    QFETCH(QByteArray, type);
    QFETCH(QStringList, warnings);
    QByteArray document = ActuatorFixtures::quadWithTiltServo();
    const QByteArray types = R"("actuator-types": {)";
    QVERIFY(document.contains(types));
    // The extra type goes in as the first member of the object, so it needs a comma behind it and
    // the types already there follow unchanged.
    document.replace(types, types + type + ",");
    for (const QString& warning : warnings) {
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    }

    const std::unique_ptr<Actuators> actuators = _actuators(document);

    QVERIFY(actuators->initialized());
    // The refused type leaves no trace, and the three types of the fixture are unaffected by their
    // bad neighbour.
    QCOMPARE(actuators->mixer()->actuatorTypes().keys(),
             (QStringList{QStringLiteral("DEFAULT"), QStringLiteral("motor"), QStringLiteral("servo")}));
    // Every output can still be switched off, and the functions beyond the
    // motor and servo ranges stay choices.
    const Fact* function = _vehicle.fact("PWM_MAIN_FUNC1");
    // Unused functions inside a type's range leave the choices. Had the range from 0 to 65535 been
    // accepted, 0 would have been inside it, and with it the choice that switches an output off.
    const QVariantList values = function->enumValues();
    QVERIFY(!values.isEmpty());
    QCOMPARE(values.first().toInt(), 0);
    QCOMPARE(function->enumStrings().first(), QStringLiteral("Disabled"));
    for (const QString& label : function->enumStrings()) {
        QVERIFY(!label.isEmpty());
    }
}

void ActuatorsTest::typeRangesCostTheirNumber_data()
{
    QTest::addColumn<int>("types");

    QTest::newRow("one type") << 1;
    QTest::newRow("30 overlapping types") << 30;
    QTest::newRow("300 overlapping types") << 300;
}

void ActuatorsTest::typeRangesCostTheirNumber()
{
    // The same types over 64 function numbers each and over every number up
    // to the last: the work and the structures may grow with the number of
    // types, never with the width of their ranges. The function parameter
    // offers choices 0 to 999; once the model stands, it is set to the last
    // type's first function, so that the test actuators look for the types
    // holding it among all of them.
    QFETCH(int, types);
    constexpr int narrowWidth = 64;
    constexpr int fullWidth = 65535;
    constexpr int choices = 1000;
    constexpr double stepsSlack = 1.5;
    Fact* function = _vehicle.fact("PWM_MAIN_FUNC1");
    const auto restoreChoices = _restoreChoicesLater(function);

    // Type lookups read within the bound of a binary search.
    const auto withinBinarySearch = [](int intervals, quint64 lookups, quint64 steps) {
        // One interval per bit of their number, and one more.
        const quint64 stepsPerLookup = quint64(std::log2(intervals + 1)) + 2;
        // Requiring some lookups keeps the bound from holding for nothing, as 0 steps in 0 lookups
        // would. Among 3 intervals a lookup may read log2(4) + 2 = 4 of them.
        const bool within = lookups > 0 && steps <= lookups * stepsPerLookup;
        if (!within) {
            qWarning() << steps << "intervals read in" << lookups << "lookups among" << intervals;
        }
        return within;
    };
    // What one run yields for comparison. A default-made one marks a failed run: its empty choices
    // cannot match the expected list.
    struct Counts {
        quint64 enumSteps = 0;
        int intervals = 0;
        QVariantList choices;
        QList<int> tested;
    };
    // Builds the model for one range width and measures it twice: first the lookups made while
    // building, then those caused by assigning a function.
    const auto countsFor = [&](int width) {
        Counts counts;
        QStringList strings;
        QVariantList values;
        for (int choice = 0; choice < choices; ++choice) {
            values.append(choice);
            strings.append(QStringLiteral("Offered %1").arg(choice));
        }
        function->setEnumInfo(strings, values);
        // Starts unassigned, so that setting the parameter later is a real change and the test
        // actuators have to be worked out again then.
        function->setRawValue(0);
        const std::unique_ptr<Actuators> actuators = _actuators(ActuatorFixtures::manyTypes(types, width));
        const Mixer::ActuatorTypeRanges& ranges = actuators->mixer()->actuatorTypeRanges();
        counts.enumSteps = actuators->functionEnumSteps();
        counts.intervals = ranges.intervalCount();
        counts.choices = function->enumValues();
        // Choices and labels stay as they are: only the test actuators look.
        const quint64 lookups = ranges.lookups();
        const quint64 steps = ranges.lookupSteps();
        if (!withinBinarySearch(counts.intervals, lookups, steps)) {
            return Counts{};
        }
        // The types start at functions 1, 2, 3 and so on, one apart, so the number of types is
        // also the first function of the last one.
        function->setRawValue(types);
        if (!withinBinarySearch(counts.intervals, ranges.lookups() - lookups, ranges.lookupSteps() - steps)) {
            return Counts{};
        }
        const QmlObjectListModel* tested = actuators->actuatorTest()->actuators();
        for (int i = 0; i < tested->count(); ++i) {
            counts.tested.append(tested->value<ActuatorTesting::Actuator>(i)->function());
        }
        return counts;
    };

    const Counts narrow = countsFor(narrowWidth);
    const Counts full = countsFor(fullWidth);

    // The used functions stay, the others inside a range go, and those
    // beyond every range stay.
    const auto expectedChoices = [types](int width) {
        QVariantList values;
        for (int choice = 0; choice < choices; ++choice) {
            // With 30 types of width 64 the last range is 30 to 93. So 0 to 30 stay, 31 to 93 go
            // and 94 to 999 stay. Over full ranges nothing above 30 is left.
            if (choice <= types || choice > types - 1 + width) {
                values.append(choice);
            }
        }
        return values;
    };
    QCOMPARE(narrow.choices, expectedChoices(narrowWidth));
    QCOMPARE(full.choices, expectedChoices(fullWidth));
    QCOMPARE(narrow.tested, QList<int>{types});
    QCOMPARE(full.tested, QList<int>{types});
    // Each range adds at most two borders, its start and its end, so 30 overlapping types cut the
    // numbers into no more than 60 intervals however wide they are.
    QVERIFY2(narrow.intervals <= 2 * types && full.intervals <= 2 * types,
             qPrintable(QStringLiteral("%1 and %2 intervals").arg(narrow.intervals).arg(full.intervals)));
    // Full ranges are about a thousand times as wide as narrow ones, so work that went through the
    // numbers of a range would break this bound by far.
    QVERIFY2(full.enumSteps <= narrow.enumSteps * stepsSlack,
             qPrintable(QStringLiteral("%1 steps over full ranges, %2 over narrow ones")
                            .arg(full.enumSteps)
                            .arg(narrow.enumSteps)));
}

void ActuatorsTest::manyBitsetChannelsAreSubscribed()
{
    // 20000 channels, each showing a bit of one parameter through a derived
    // fact of its own: the model subscribes every one once, in time linear
    // in their number (it took a quarter of a minute when each was looked
    // for among those before it).
    constexpr int channels = 20000;
    const QByteArray document = ActuatorFixtures::bitsetChannels(channels);

    const std::unique_ptr<Actuators> actuators = _actuators(document);

    QVERIFY(actuators->initialized());
    QCOMPARE(_subgroup(*actuators)->channels()->count(), channels);
    // Channel 4's bit 4 of the parameter's 0b101 is off, channel 2's bit 2 on.
    QVERIFY(!_instance(*actuators, 4, 1)->fact()->rawValue().toBool());
    // The bits repeat every 16 channels. 20000 - 14 is 19986, which leaves 2 when divided by 16,
    // so this channel near the end shows bit 2 as channel 2 does.
    QVERIFY(_instance(*actuators, channels - 14, 1)->fact()->rawValue().toBool());
    // Every channel names the same function parameter, and shows a bit of
    // the same reversal parameter: each is subscribed once, and a new value
    // re-evaluates the model once, not once per channel it shows in.
    QSignalSpy rebuilt(actuators->actuatorTest(), &ActuatorTesting::ActuatorTest::actuatorsChanged);
    _vehicle.fact("PWM_MAIN_FUNC1")->setRawValue(0);
    QCOMPARE(rebuilt.count(), 1);
    // Bit 0 off: a change shown by every sixteenth channel.
    _vehicle.fact("PWM_MAIN_REV")->setRawValue(0b100);
    // The spy adds up over the whole test: one signal from the function parameter and one from
    // this change.
    QCOMPARE(rebuilt.count(), 2);
    // 20000 - 16 is a multiple of 16, so this channel shows bit 0, which has just been cleared.
    // Bit 2, shown two channels on, is untouched.
    QVERIFY(!_instance(*actuators, channels - 16, 1)->fact()->rawValue().toBool());
    QVERIFY(_instance(*actuators, channels - 14, 1)->fact()->rawValue().toBool());
    // A switch writes its bit of the parameter, which the model takes in once.
    _instance(*actuators, 1, 1)->fact()->setRawValue(true);
    // Channel 1 shows bit 1, so 0b100 becomes 0b110.
    QCOMPARE(_vehicle.fact("PWM_MAIN_REV")->rawValue().toInt(), 0b110);
    QCOMPARE(rebuilt.count(), 3);
}

void ActuatorsTest::channelCellsAreBounded()
{
    // Each channel takes a cell of each of its subgroup's two per-channel
    // parameters: the channels and the parameters of a document multiply,
    // and the channels beyond 65536 cells are left out.
    constexpr int channels = 40000;
    // With two cells per channel the limit is reached at 32768 channels; the other 7232 of the
    // 40000 are dropped with one warning, and the model still counts as initialized.
    constexpr int keptChannels = 65536 / 2;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Channels beyond 65536 channel parameters left out of:")));

    const std::unique_ptr<Actuators> actuators = _actuators(ActuatorFixtures::bitsetChannels(channels));

    QVERIFY(actuators->initialized());
    QCOMPARE(_subgroup(*actuators)->channels()->count(), keptChannels);
    // The last kept channel is complete, with a fact in its second cell. Channels 16 apart show
    // the same bit, so the two values must agree.
    QCOMPARE(_instance(*actuators, keptChannels - 1, 1)->fact()->rawValue().toBool(),
             _instance(*actuators, keptChannels - 1 - 16, 1)->fact()->rawValue().toBool());
}

void ActuatorsTest::selectingOutsideTheListSelectsTheFirst_data()
{
    QTest::addColumn<int>("index");

    QTest::newRow("below the list") << -1;
    // With two outputs the valid indexes are 0 and 1, so 2 is the first one past the end.
    QTest::newRow("the list's size") << 2;
}

void ActuatorsTest::selectingOutsideTheListSelectsTheFirst()
{
    QFETCH(int, index);
    // Two groups, the second selected: neither kept nor clamped to the last.
    const std::unique_ptr<Actuators> actuators = _actuators(ActuatorFixtures::quadOverTwoOutputs());
    QCOMPARE(actuators->actuatorOutputs()->count(), 2);
    // Starts from the second output, because falling back to the first could not be told from
    // doing nothing if that one were already selected.
    actuators->selectActuatorOutput(1);
    QCOMPARE(actuators->selectedActuatorOutput(), actuators->actuatorOutputs()->value<ActuatorOutput>(1));
    // Created after the first selection, so it counts only the signal of the call under test.
    QSignalSpy selected(actuators.get(), &Actuators::selectedActuatorOutputChanged);

    actuators->selectActuatorOutput(index);

    QCOMPARE(selected.count(), 1);
    QCOMPARE(actuators->selectedActuatorOutput(), actuators->actuatorOutputs()->value<ActuatorOutput>(0));
}

// Parameters that change the model's structure or an assignment rebuild the test actuators. The
// rotor position only moves something in the picture, so a redraw has to do.
void ActuatorsTest::parameterChangesRebuildOrRedraw_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("rebuilds");

    QTest::newRow("count") << "CA_ROTOR_COUNT" << QVariant(3) << true;
    QTest::newRow("type") << "CA_SV_CS0_TYPE" << QVariant(2) << true;
    QTest::newRow("selecting") << "CA_AIRFRAME" << QVariant(1) << true;
    QTest::newRow("function") << "PWM_MAIN_FUNC1" << QVariant(0) << true;
    QTest::newRow("position") << "CA_ROTOR0_PX" << QVariant(0.5f) << false;
}

void ActuatorsTest::parameterChangesRebuildOrRedraw()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(bool, rebuilds);
    const std::unique_ptr<Actuators> actuators = _actuators(ActuatorFixtures::quadWithTiltServo());
    // A rebuild is recognised by the test actuators being announced anew; a redraw by the refresh
    // flag changing.
    QSignalSpy rebuilt(actuators->actuatorTest(), &ActuatorTesting::ActuatorTest::actuatorsChanged);
    QSignalSpy redrawn(actuators.get(), &Actuators::imageRefreshFlagChanged);
    const bool flag = actuators->imageRefreshFlag();

    _vehicle.fact(name)->setRawValue(value);

    QCOMPARE(rebuilt.count() > 0, rebuilds);
    // The picture is redrawn in every row, as a rebuilt model needs a new picture too.
    QVERIFY(redrawn.count() > 0);
    // The flag carries no meaning of its own: it flips with each signal so that a binding sees a
    // new value. After three signals it is the opposite of the start, after two the same again.
    QCOMPARE(actuators->imageRefreshFlag(), redrawn.count() % 2 == 1 ? !flag : flag);
}

#include "ActuatorsTest.moc"

TAV_REGISTER_APP_TEST(ActuatorsTest)
