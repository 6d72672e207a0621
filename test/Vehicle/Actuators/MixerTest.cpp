/*
 * Checks the mixer model: which geometry option is chosen, how its groups turn into channels,
 * columns and labels, how rules and the direction column act on cells, and what geometry is read
 * for drawing. Small cases hand their specs to Mixers through _mixers, while the larger ones load
 * a JSON fixture through Actuators. Tests change parameters through their Facts and then look at
 * the model, or the other way round. They share one connected vehicle, whose parameters cleanup
 * restores after each run.
 */
#include "Mixers.h"

#include "ActuatorFixtures.h"
#include "ActuatorTestVehicle.h"
#include "Actuators.h"
#include "Fact.h"
#include "MixerChannel.h"
#include "MixerChannelConfig.h"
#include "MixerChannelConfigInstance.h"
#include "MixerConfigGroup.h"
#include "MixerConfigParameter.h"
#include "QmlObjectListModel.h"
#include "TavTestApplication.h"
#include "VehicleGeometryImage.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Mixer;

namespace {

// Uses the parameter name as the label too. A ${i} in the name stands for the item's index, so one
// column describes a parameter for each item of the group.
PerItemParam column(const QString& name, Function function, const QString& identifier = QString())
{
    PerItemParam param;
    param.label = name;
    param.name = name;
    param.function = function;
    param.identifier = identifier;
    return param;
}

// The count is fixed unless a test sets countParam on the returned spec; the parameter then
// decides, as in countZeroKeepsColumns, where a count of 0 wins over the fixed 3.
ActuatorGroupSpec group(const QString& type, int count, const QList<PerItemParam>& columns = {})
{
    ActuatorGroupSpec spec;
    spec.groupLabel = type;
    spec.actuatorType = type;
    spec.fixedCount = count;
    spec.perItemParameters = columns;
    return spec;
}

// The title is also put into helpUrl, so a chosen option has a help address and an empty one shows
// that no option was selected.
GeometryOption option(const QString& condition, const QString& title, const QList<ActuatorGroupSpec>& groups)
{
    GeometryOption result;
    result.option = condition;
    result.title = title;
    result.helpUrl = QStringLiteral("https://docs.example.org/") + title;
    result.actuatorGroups = groups;
    return result;
}

// The ranges decide the function numbers that the tests expect: the first motor gets 101 and the
// first servo 201, and later items count up from there.
ActuatorTypes actuatorTypes()
{
    ActuatorTypeInfo motor;
    motor.functionMin = 101;
    motor.functionMax = 112;
    ActuatorTypeInfo servo;
    servo.functionMin = 201;
    servo.functionMax = 208;
    servo.labelIndexOffset = 1;
    return {{QStringLiteral("motor"), motor}, {QStringLiteral("servo"), servo}};
}

// Labels exist for six motors and two servos, the most that a test builds through _mixers. A test
// with larger groups would have functions without a label here.
OutputFunctions functions()
{
    OutputFunctions result;
    for (int i = 1; i <= 6; ++i) {
        result[100 + i].label = QStringLiteral("Motor %1").arg(i);
    }
    result[201].label = QStringLiteral("Servo 1");
    result[202].label = QStringLiteral("Servo 2");
    return result;
}

// In parameter names ${i} starts at 0 in each group, so the second item reads CA_ROTOR1_PX.
// missingPositionGivesNoGeometry replaces the entry at index 1, so the Y column has to stay there.
const QList<PerItemParam> rotorPosition = {column("CA_ROTOR${i}_PX", Function::PositionX),
                                           column("CA_ROTOR${i}_PY", Function::PositionY),
                                           column("CA_ROTOR${i}_PZ", Function::PositionZ),
                                           column("CA_ROTOR${i}_KM", Function::SpinDirection)};

} // namespace

// The mixer model on the parameters of a connected simulated PX4 vehicle.
class MixerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void firstHoldingOptionIsSelected_data();
    void firstHoldingOptionIsSelected();
    void countZeroKeepsColumns();
    void motorGroupsAreNumberedOn();
    void itemLabelPrefixes_data();
    void itemLabelPrefixes();
    void typeLabels_data();
    void typeLabels();
    void ruleClampsAndResets();
    void directionColumn();
    void geometryFromTheFixture();
    void missingPositionGivesNoGeometry();
    void coaxialHexacopterIsDrawn();

private:
    std::unique_ptr<Mixers> _mixers(const QList<GeometryOption>& options, const QList<ParamRule>& rules = {});
    std::unique_ptr<Actuators> _quad();
    static MixerChannel* _channel(Mixers& mixers, int group, int channel);
    static Mixer::ChannelConfigInstance* _cell(Mixers& mixers, int group, int channel, int column);

    // Shared by all tests, so a value written by one would reach the next if cleanup did not
    // restore it.
    ActuatorTestVehicle _vehicle;
    // Holds the JSON fixtures written by the tests and is deleted with the test object.
    QTemporaryDir _dir;
};

void MixerTest::initTestCase()
{
    QVERIFY(_dir.isValid());
    QVERIFY(_vehicle.connect());
}

// Qt Test calls this after each test function and each data row. The Mixers or Actuators of a test
// are local to it and already destroyed by then, so the restored values do not run through their
// rules.
void MixerTest::cleanup()
{
    QVERIFY(_vehicle.restoreParameters());
}

void MixerTest::cleanupTestCase()
{
    QVERIFY(_vehicle.disconnect());
}

// Builds the model straight from the given specs, without a JSON file. Parameters that should
// shape the result from the start, such as the servo type in typeLabels, have to be set before
// this call.
std::unique_ptr<Mixers> MixerTest::_mixers(const QList<GeometryOption>& options, const QList<ParamRule>& rules)
{
    auto mixers = std::make_unique<Mixers>(_vehicle.parameters(), nullptr);
    mixers->reset(actuatorTypes(), options, functions(), rules);
    return mixers;
}

// Goes the full way instead: the fixture is written to a file, load reads it and init sets up the
// model. The mixer belongs to the returned Actuators, so a caller has to keep that alive while it
// uses the mixer.
std::unique_ptr<Actuators> MixerTest::_quad()
{
    auto actuators = std::make_unique<Actuators>(nullptr, _vehicle.vehicle());
    actuators->load(ActuatorFixtures::write(_dir, QStringLiteral("quad.json"), ActuatorFixtures::quadWithTiltServo()));
    actuators->init();
    return actuators;
}

// Walks down from the model on each call, so no pointer from before an update() is reused. The
// indexes start at 0 and are not checked, so the group and the item must exist.
MixerChannel* MixerTest::_channel(Mixers& mixers, int group, int channel)
{
    return mixers.groups()->value<MixerConfigGroup>(group)->channels()->value<MixerChannel>(channel);
}

// The column is the position among all cells of the item. Columns that come from the actuator type
// count too and stand first, as the reversible column does in directionColumn.
Mixer::ChannelConfigInstance* MixerTest::_cell(Mixers& mixers, int group, int channel, int column)
{
    return _channel(mixers, group, channel)->configInstances()->value<Mixer::ChannelConfigInstance>(column);
}

void MixerTest::firstHoldingOptionIsSelected_data()
{
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("title");

    // Both conditions are true while CA_AIRFRAME is 0, so this row shows that the order of the
    // options decides and the first one wins.
    QTest::newRow("both hold") << QStringList{"CA_AIRFRAME==0", "CA_AIRFRAME<1"} << 0 << "first";
    QTest::newRow("second holds") << QStringList{"CA_AIRFRAME==1", "true"} << 1 << "second";
    // With no option selected the index is -1, the title and help address are empty and there are
    // no groups.
    QTest::newRow("none holds") << QStringList{"false", "CA_AIRFRAME==5"} << -1 << "";
}

void MixerTest::firstHoldingOptionIsSelected()
{
    QFETCH(QStringList, conditions);
    QFETCH(int, selected);
    QFETCH(QString, title);

    // The two options differ in actuator type and title, and each has exactly one group, hence the
    // group count of 1 below whichever is selected.
    const std::unique_ptr<Mixers> mixers = _mixers({option(conditions.at(0), "first", {group("motor", 2)}),
                                                   option(conditions.at(1), "second", {group("servo", 1)})});

    QCOMPARE(mixers->selectedGeometryOption(), selected);
    QCOMPARE(mixers->title(), title);
    QCOMPARE(mixers->helpUrl().isEmpty(), selected == -1);
    QCOMPARE(mixers->groups()->count(), selected == -1 ? 0 : 1);
}

// A count of zero must leave the column headers, the count parameter and the group's own
// parameters in place, so that the count can still be raised from an otherwise empty group.
void MixerTest::countZeroKeepsColumns()
{
    ActuatorGroupSpec spec = group("servo", 3, {column("CA_SV_CS${i}_TRQ_R", Function::None)});
    // CA_SV_TL_COUNT holds 0 on the vehicle, and this overrides the fixed count of 3.
    spec.countParam = QStringLiteral("CA_SV_TL_COUNT");
    Parameter limit;
    limit.label = QStringLiteral("Tilt limit");
    limit.name = QStringLiteral("CA_SV_TL_MAXA");
    spec.parameters = {limit};

    const std::unique_ptr<Mixers> mixers = _mixers({option("true", "tilt", {spec})});

    auto* tilt = mixers->groups()->value<MixerConfigGroup>(0);
    QCOMPARE(tilt->channels()->count(), 0);
    QCOMPARE(tilt->channelConfigs()->count(), 1);
    QCOMPARE(tilt->countParam()->fact(), _vehicle.fact("CA_SV_TL_COUNT"));
    QCOMPARE(tilt->configParams()->value<Mixer::ConfigParameter>(0)->fact(), _vehicle.fact("CA_SV_TL_MAXA"));

    // A count the vehicle changes rebuilds the model through paramChanged.
    QSignalSpy changed(mixers.get(), &Mixers::paramChanged);
    _vehicle.fact("CA_SV_TL_COUNT")->setRawValue(2);
    QCOMPARE(changed.count(), 1);
    // The test calls update() itself to take in the new count. The group is then fetched again,
    // since tilt points to the one from before.
    mixers->update();
    QCOMPARE(mixers->groups()->value<MixerConfigGroup>(0)->channels()->count(), 2);
}

// Function numbers run on across groups of the same type: the first group takes 101 to 104, so the
// second starts at 105.
void MixerTest::motorGroupsAreNumberedOn()
{
    const std::unique_ptr<Mixers> mixers =
        _mixers({option("true", "two groups", {group("motor", 4, rotorPosition), group("motor", 2, rotorPosition)})});

    QCOMPARE(mixers->groups()->count(), 2);
    QCOMPARE(_channel(*mixers, 1, 0)->actuatorFunction(), 105);
    QCOMPARE(_channel(*mixers, 1, 1)->actuatorFunction(), 106);
    QCOMPARE(_channel(*mixers, 1, 1)->label(), QStringLiteral("Motor 6"));
    QCOMPARE(mixers->getFunctions(false), (QSet<int>{101, 102, 103, 104, 105, 106}));
    // The argument true asks for a narrower set, which is empty for groups made by group(); the
    // quad fixture gives its four rotors for it.
    QCOMPARE(mixers->getFunctions(true), QSet<int>());

    ActuatorGeometry geometry;
    const MixerConfigGroup* second = mixers->groups()->value<MixerConfigGroup>(1);
    QVERIFY(_channel(*mixers, 1, 1)->getGeometry(mixers->actuatorTypes(), second->spec(), geometry));
    // The index is the function number less the start of the motor range, 106 - 101 = 5, so it
    // counts through both groups, unlike the position, which goes by the index within the group.
    QCOMPARE(geometry.index, 5);
    QCOMPARE(geometry.type, ActuatorGeometry::Type::Motor);
    // Item 1 of its group reads rotor 1's parameters.
    QCOMPARE(geometry.position.x(), -0.25f);
}

void MixerTest::itemLabelPrefixes_data()
{
    QTest::addColumn<QStringList>("prefixes");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("functionLabel");

    // A single prefix serves every item, and its ${i} starts at 1, not at 0 as in parameter names.
    QTest::newRow("numbered") << QStringList{"Rotor ${i}"}
                              << QStringList{"Rotor 1 (Motor 1)", "Rotor 2 (Motor 2)", "Rotor 3 (Motor 3)"}
                              << "Rotor 1";
    // Several prefixes are handed out by position. The third item has none left and falls back to
    // the plain label of its function.
    QTest::newRow("two for three") << QStringList{"Left", "Right"}
                                   << QStringList{"Left (Motor 1)", "Right (Motor 2)", "Motor 3"} << "Left";
    QTest::newRow("none") << QStringList() << QStringList{"Motor 1", "Motor 2", "Motor 3"} << "Motor 1";
}

void MixerTest::itemLabelPrefixes()
{
    QFETCH(QStringList, prefixes);
    QFETCH(QStringList, labels);
    QFETCH(QString, functionLabel);
    ActuatorGroupSpec spec = group("motor", 3);
    spec.itemLabelPrefix = prefixes;

    const std::unique_ptr<Mixers> mixers = _mixers({option("true", "prefixed", {spec})});

    QStringList actual;
    for (int i = 0; i < 3; ++i) {
        actual.append(_channel(*mixers, 0, i)->label());
    }
    QCOMPARE(actual, labels);
    // The channel label adds the function in brackets, as in "Rotor 1 (Motor 1)", while
    // functionLabel gives the prefix alone.
    QCOMPARE(mixers->functionLabel(101), functionLabel);
}

void MixerTest::typeLabels_data()
{
    QTest::addColumn<int>("secondType");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    // The first servo keeps type 1, Elevator. When the second has type 2 the names differ and
    // stand alone; when both are 1, the function label is added to tell them apart.
    QTest::newRow("distinct") << 2 << "Elevator" << "Rudder";
    QTest::newRow("shared") << 1 << "Elevator (Servo 1)" << "Elevator (Servo 2)";
}

void MixerTest::typeLabels()
{
    QFETCH(int, secondType);
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Set before the model is built so that the labels come from it; cleanup puts the old value
    // back before the next row.
    _vehicle.fact("CA_SV_CS1_TYPE")->setRawValue(secondType);

    const std::unique_ptr<Mixers> mixers =
        _mixers({option("true", "servos", {group("servo", 2, {column("CA_SV_CS${i}_TYPE", Function::Type)})})});

    QCOMPARE(mixers->functionLabel(201), first);
    QCOMPARE(mixers->functionLabel(202), second);
}

// Follows one rule of the quad fixture, in which the servo type selects the limits, default and
// visibility of the torque parameter. The steps build on each other, since a reset happens only
// when the type really changes.
void MixerTest::ruleClampsAndResets()
{
    const std::unique_ptr<Actuators> actuators = _quad();
    Mixers& mixers = *actuators->mixer();
    constexpr int tilt = 1;
    constexpr int typeColumn = 0;
    constexpr int torqueColumn = 1;
    Fact* type = _vehicle.fact("CA_SV_CS0_TYPE");
    Fact* torque = _vehicle.fact("CA_SV_CS0_TRQ_R");
    QCOMPARE(_cell(mixers, tilt, 0, torqueColumn)->fact(), torque);
    QVERIFY(_cell(mixers, tilt, 0, torqueColumn)->visible());

    // 2.0 is above the upper limit for the current type, so the rule writes 1.0 back to the
    // parameter at once.
    torque->setRawValue(2.0f);
    QCOMPARE(torque->rawValue().toFloat(), 1.0f);

    // Type 2 hides and disables the torque cell but leaves the type cell alone. The torque header
    // goes too, because this group has only one item and no other cell keeps it shown.
    type->setRawValue(2);
    QVERIFY(!_cell(mixers, tilt, 0, torqueColumn)->visible());
    QVERIFY(!_cell(mixers, tilt, 0, torqueColumn)->enabled());
    QVERIFY(_cell(mixers, tilt, 0, typeColumn)->visible());
    QVERIFY(!mixers.groups()->value<MixerConfigGroup>(tilt)->channelConfigs()->value<Mixer::ChannelConfig>(torqueColumn)->visible());

    // Coming back from type 2 is a real change, so torque gets its default 0.5 instead of the 1.0
    // it held before.
    type->setRawValue(1);
    QCOMPARE(torque->rawValue().toFloat(), 0.5f);
    QVERIFY(_cell(mixers, tilt, 0, torqueColumn)->visible());
    QVERIFY(_cell(mixers, tilt, 0, torqueColumn)->enabled());

    // The same select value again keeps what the user set.
    torque->setRawValue(0.8f);
    // The forced write repeats 1 although the Fact already holds it, so the rule is triggered
    // without a new selection and must not reset 0.8 to 0.5.
    type->forceSetRawValue(1);
    QCOMPARE(torque->rawValue().toFloat(), 0.8f);
    // Checked once more after the writes to the vehicle are done, as its answers also reach the
    // Facts and must not cause a late reset.
    QVERIFY(_vehicle.waitForWrites());
    QCOMPARE(torque->rawValue().toFloat(), 0.8f);
}

// The direction cell is one choice that stands for three axis parameters. A named direction writes
// the axes and hides their cells, Custom shows them for editing, and a change of the axes is
// reflected back in the choice.
void MixerTest::directionColumn()
{
    const std::unique_ptr<Actuators> actuators = _quad();
    Mixers& mixers = *actuators->mixer();
    constexpr int rotors = 0;
    // Reversible (of the motor type), X, Y, Z, spin, then the direction before the axes.
    constexpr int direction = 5;
    // The axis cells follow the direction cell, so with direction at 5 the axes X, Y and Z are
    // columns 6, 7 and 8.
    const auto axisCell = [&mixers](int axis) { return _cell(mixers, rotors, 0, direction + 1 + axis); };
    // A column shows while any of the four rotors shows its cell.
    const auto axisColumn = [&mixers](int axis) {
        return mixers.groups()->value<MixerConfigGroup>(rotors)->channelConfigs()->value<Mixer::ChannelConfig>(
            direction + 1 + axis);
    };
    Mixer::ChannelConfigInstance* directionCell = _cell(mixers, rotors, 0, direction);
    QCOMPARE(directionCell->config()->label(), QStringLiteral("Axis"));
    QCOMPARE(directionCell->fact()->enumStringValue(), QStringLiteral("Upwards"));
    for (int axis = 0; axis < 3; ++axis) {
        QVERIFY(!axisCell(axis)->visible());
        QVERIFY(!axisColumn(axis)->visible());
    }

    // Value 0 is Custom. It only reveals the axis cells and keeps the vector, which is why
    // CA_ROTOR0_AZ is still -1 from Upwards below.
    directionCell->fact()->setRawValue(0u);
    QCOMPARE(directionCell->fact()->enumStringValue(), QStringLiteral("Custom"));
    for (int axis = 0; axis < 3; ++axis) {
        QVERIFY(axisCell(axis)->visible());
        QVERIFY(axisColumn(axis)->visible());
    }
    QCOMPARE(_vehicle.fact("CA_ROTOR0_AZ")->rawValue().toFloat(), -1.0f);

    // The two writes turn (0, 0, -1) into (1, 0, 0), which reads as Forwards. The cells stay
    // visible even so, since they would otherwise vanish while the user is typing an axis value.
    _vehicle.fact("CA_ROTOR0_AZ")->setRawValue(0.0f);
    _vehicle.fact("CA_ROTOR0_AX")->setRawValue(1.0f);
    QCOMPARE(directionCell->fact()->enumStringValue(), QStringLiteral("Forwards"));
    for (int axis = 0; axis < 3; ++axis) {
        QVERIFY(axisCell(axis)->visible());
    }

    // Choosing a named direction writes the whole vector: X goes from 1 back to 0 and Y becomes
    // -1. It also ends the custom editing, so the cells hide again, and the headers with them, as
    // the other rotors were not set to Custom.
    directionCell->fact()->setRawValue(5u);
    QCOMPARE(_vehicle.fact("CA_ROTOR0_AX")->rawValue().toFloat(), 0.0f);
    QCOMPARE(_vehicle.fact("CA_ROTOR0_AY")->rawValue().toFloat(), -1.0f);
    QVERIFY(!axisCell(0)->visible());
    QVERIFY(!axisColumn(0)->visible());

    // The page may call the column's slot by its name; with no cell behind
    // the call, the column still shows what its cells say.
    QVERIFY(QMetaObject::invokeMethod(axisColumn(0), "instanceVisibleChanged"));
    QVERIFY(!axisColumn(0)->visible());
    // The same call is repeated with the cells shown, which proves that the slot works out the
    // state from the cells and does not simply hide the column.
    directionCell->fact()->setRawValue(0u);
    QVERIFY(QMetaObject::invokeMethod(axisColumn(0), "instanceVisibleChanged"));
    QVERIFY(axisColumn(0)->visible());
}

// Reads the quad fixture through the whole chain and compares labels, functions, positions and
// spin with the values of the simulated vehicle.
void MixerTest::geometryFromTheFixture()
{
    const std::unique_ptr<Actuators> actuators = _quad();
    Mixers& mixers = *actuators->mixer();
    const auto* rotors = mixers.groups()->value<MixerConfigGroup>(0);
    QCOMPARE(rotors->channels()->count(), 4);
    QCOMPARE(rotors->channels()->value<MixerChannel>(1)->label(), QStringLiteral("Rotor 2 (Motor 2)"));
    // The servo with function 201 is in the model as well but is left out of this set.
    QCOMPARE(mixers.getFunctions(true), (QSet<int>{101, 102, 103, 104}));

    ActuatorGeometry geometry;
    QVERIFY(rotors->channels()->value<MixerChannel>(2)->getGeometry(mixers.actuatorTypes(), rotors->spec(), geometry));
    QCOMPARE(geometry.position, QVector3D(0.25f, -0.25f, 0.0f));
    QCOMPARE(geometry.spinDirection, ActuatorGeometry::SpinDirection::Clockwise);
    // The same geometry object is filled again, so the spin compared next is that of rotor 0;
    // rotor 2 before it turned the other way.
    QVERIFY(rotors->channels()->value<MixerChannel>(0)->getGeometry(mixers.actuatorTypes(), rotors->spec(), geometry));
    QCOMPARE(geometry.spinDirection, ActuatorGeometry::SpinDirection::CounterClockwise);

    const auto* tilt = mixers.groups()->value<MixerConfigGroup>(1);
    const MixerChannel* servo = tilt->channels()->value<MixerChannel>(0);
    QCOMPARE(servo->actuatorFunction(), 201);
    // A servo gives no geometry. After the false return the object must not be read as the
    // servo's, as it was last filled for rotor 0.
    QVERIFY(!servo->getGeometry(mixers.actuatorTypes(), tilt->spec(), geometry));
    // The fixed trim value of the only item.
    QCOMPARE(servo->configInstances()->value<Mixer::ChannelConfigInstance>(2)->fact()->rawValue().toFloat(), 0.25f);
    QCOMPARE(mixers.functionLabel(201), QStringLiteral("Elevator"));
}

// One axis without a parameter on the vehicle is enough to refuse the geometry of an item; it must
// not be drawn with a made-up Y.
void MixerTest::missingPositionGivesNoGeometry()
{
    QList<PerItemParam> columns = rotorPosition;
    // Changes a copy of the shared column list. Only Y is renamed, so X, Z and the spin direction
    // can still be found.
    columns[1].name = QStringLiteral("CA_NO_ROTOR${i}_PY");

    const std::unique_ptr<Mixers> mixers = _mixers({option("true", "broken", {group("motor", 4, columns)})});

    const auto* rotors = mixers->groups()->value<MixerConfigGroup>(0);
    for (int i = 0; i < 4; ++i) {
        ActuatorGeometry geometry;
        QVERIFY(!rotors->channels()->value<MixerChannel>(i)->getGeometry(mixers->actuatorTypes(), rotors->spec(),
                                                                         geometry));
    }
}

// Takes six rotors from the fixture through getGeometry into the image and then asks which rotor
// lies at a pixel, with pairs that share one centre.
void MixerTest::coaxialHexacopterIsDrawn()
{
    auto actuators = std::make_unique<Actuators>(nullptr, _vehicle.vehicle());
    actuators->load(ActuatorFixtures::write(_dir, QStringLiteral("hex.json"), ActuatorFixtures::coaxialHexacopter()));
    actuators->init();
    QVERIFY(actuators->initialized());
    const auto* rotors = actuators->mixer()->groups()->value<MixerConfigGroup>(0);
    QCOMPARE(rotors->channels()->count(), 6);

    GeometryImage::VehicleGeometryImage image;
    for (int i = 0; i < rotors->channels()->count(); ++i) {
        ActuatorGeometry geometry;
        QVERIFY(rotors->channels()->value<MixerChannel>(i)->getGeometry(actuators->mixer()->actuatorTypes(),
                                                                        rotors->spec(), geometry));
        // Set on each rotor before it is copied into the image, because the lookup below is for
        // highlighted motors.
        geometry.highlighted = true;
        image.actuators().append(geometry);
    }
    // Drawn before the lookups, whose positions are pixels of this 300 by 300 image.
    QVERIFY(!image.draw(QSize(300, 300)).isNull());

    // Rotor 4 sits under rotor 0 at (233.62, 47.625); its number is in the
    // strip below rotor 0's disc, from y 90.25 to 127.76.
    QCOMPARE(image.getHighlightedMotorIndexAtPos(QPointF(233.62, 109.0)), 4);
    // At the shared centre the upper rotor 0 is found, not rotor 4. The 109.0 used above is about
    // the middle of the strip, (90.25 + 127.76) / 2 = 109.005.
    QCOMPARE(image.getHighlightedMotorIndexAtPos(QPointF(233.62, 47.625)), 0);
}

#include "MixerTest.moc"

TAV_REGISTER_APP_TEST(MixerTest)
