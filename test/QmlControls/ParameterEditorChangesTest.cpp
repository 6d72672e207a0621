/*
 * Drives the parameter editor's controller against a simulated vehicle and compares its
 * categories, groups, facts and signals after something changes underneath it. Each case first
 * loads a reduced parameter set through connectCopter(), then creates the controller, whose first
 * lists come from what the vehicle has reported by then. Changes from the vehicle arrive with a
 * delay, so the cases wait for a result, up to a time limit, before they compare the rest.
 * cleanup() puts the shared connection member back to its unconnected state and closes what is
 * left.
 */
#include "ParameterEditorController.h"

#include "ConnectedSimulatedVehicle.h"
#include "CopterParameterVehicle.h"
#include "Fact.h"
#include "ParameterEditorCategory.h"
#include "ParameterEditorGroup.h"
#include "ParameterEditorSignalRecorder.h"
#include "ParameterManager.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QFile>
#include <QMetaType>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace VehicleTestHelpers;

namespace {

// MAVLink gives the camera the component ID 100, hence the category name "Component 100" in the
// cases.
constexpr uint8_t otherComponentId = MAV_COMP_ID_CAMERA;

// The Copter's pilot and acro parameters, of the standard and the advanced
// category, and simulator ones its metadata lacks: every kind of category
// the cases look at, without loading the whole set.
bool connectCopter(ConnectedSimulatedVehicle& connection, const CopterParameterVehicle::ParameterChanges& changes = {})
{
    return CopterParameterVehicle::connect(connection, [changes](QList<SimulatedParameter>& parameters) {
        // The filter runs before the case's own changes, so a change can add a parameter that the
        // prefixes would drop, as refreshAndResets() does with SYS_AUTOCONFIG.
        CopterParameterVehicle::keepOnly(parameters, [](const QString& name) {
            return name.startsWith(QLatin1String("PILOT_")) || name.startsWith(QLatin1String("ACRO_")) ||
                   name.startsWith(QLatin1String("SIM_IMUT"));
        });
        // The default argument is an empty std::function, and calling one throws
        // std::bad_function_call.
        if (changes) {
            changes(parameters);
        }
    });
}

// What the page asks of the editor; the folder is the case's own.
using EditorUse = std::function<void(ParameterEditorController& controller, const QString& folder)>;

} // namespace

// Qt Test keeps column values by metatype, so the type must be declared before it can be a column.
// The macro specialises a Qt template and therefore stands outside the unnamed namespace.
Q_DECLARE_METATYPE(EditorUse)

// The parameter editor on a Copter of a simulated ArduPilot vehicle whose
// parameters change: by the vehicle, another component, new defaults, or the
// editor's own refresh and resets, or the vehicle itself going away. Each
// case has a vehicle of its own, with a part of the Copter's parameters.
class ParameterEditorChangesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void otherComponentsFollowTheAutopilot();
    void laterParametersAreSortedIn();
    void showModifiedOnlyListsChangedParameters();
    void refreshAndResets_data();
    void refreshAndResets();
    void vehicleGoneLeavesTheEditorInert_data();
    void vehicleGoneLeavesTheEditorInert();

private:
    ConnectedSimulatedVehicle _connection;
};

void ParameterEditorChangesTest::initTestCase()
{
    // A QSKIP in initTestCase() skips every test function of the class.
    if (!QFile::exists(CopterParameterVehicle::parameterFile)) {
        QSKIP("Built without the ArduPilot data folder");
    }
}

void ParameterEditorChangesTest::cleanup()
{
    // Each case's controller is a local variable and is gone by now, so no editor is left when the
    // vehicle goes. Qt Test calls cleanup() after a failed case too, which keeps its vehicle from
    // reaching the next one.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

void ParameterEditorChangesTest::otherComponentsFollowTheAutopilot()
{
    QVERIFY(connectCopter(_connection));
    // A camera's parameter, reported before the editor opens.
    mavlink_param_value_t value{};
    value.param_value = 3.0f;
    value.param_count = 1;
    value.param_index = 0;
    value.param_type = MAV_PARAM_TYPE_REAL32;
    // The struct was zero-initialised, so the 8 letters are followed by zeros that end the name in
    // the longer param_id field. A count of 1 with index 0 makes this the component's whole set.
    std::memcpy(value.param_id, "CAM_ZOOM", 8);
    _connection.deliverFrom(otherComponentId, MAVLINK_MSG_ID_PARAM_VALUE, value);
    ParameterManager* parameters = _connection.vehicle()->parameterManager();
    QTRY_VERIFY_WITH_TIMEOUT(parameters->parameterExists(otherComponentId, QStringLiteral("CAM_ZOOM")),
                             TavTestWaits::arrivalMs);

    // Created only once the camera's parameter is in, because the case is about the first build of
    // the categories. One that arrives later is placed differently, as
    // laterParametersAreSortedIn() shows.
    ParameterEditorController controller;

    // After every category of the autopilot, though it sorts before them.
    QCOMPARE(CopterParameterVehicle::namesOf(controller.categories()), (QStringList{"Standard", "Advanced", "Other", "Component 100"}));
}

void ParameterEditorChangesTest::laterParametersAreSortedIn()
{
    // The vehicle lacks one of its parameters until later.
    QVERIFY(connectCopter(_connection, [](QList<SimulatedParameter>& parameters) {
        parameters.erase(std::remove_if(parameters.begin(), parameters.end(),
                                        [](const SimulatedParameter& parameter) {
                                            return parameter.name == QLatin1String("PILOT_SPEED_DN");
                                        }),
                         parameters.end());
    }));
    ParameterEditorController controller;
    // Category 0 is Standard until the camera's category is sorted in further down. The group is
    // looked up again at each use.
    const auto* standard = controller.categories()->value<ParameterEditorCategory>(0);
    const QStringList pilotBefore = CopterParameterVehicle::namesOf(standard->group(QStringLiteral("PILOT"))->facts());
    // Without this check the wait below could succeed on a parameter that was there from the
    // start.
    QVERIFY(!pilotBefore.contains(QStringLiteral("PILOT_SPEED_DN")));

    // A parameter the vehicle reports after the load, into an existing group.
    _connection.simulated()->addParameter({QStringLiteral("PILOT_SPEED_DN"), MAV_PARAM_TYPE_INT16, 150});
    QTRY_VERIFY_WITH_TIMEOUT(CopterParameterVehicle::namesOf(standard->group(QStringLiteral("PILOT"))->facts()).contains(QStringLiteral("PILOT_SPEED_DN")),
                             TavTestWaits::arrivalMs);
    // The expected list is the old one plus the new name, sorted, so a lost, doubled or misplaced
    // parameter fails the comparison too.
    QStringList pilotAfter = pilotBefore;
    pilotAfter << QStringLiteral("PILOT_SPEED_DN");
    pilotAfter.sort();
    QCOMPARE(CopterParameterVehicle::namesOf(standard->group(QStringLiteral("PILOT"))->facts()), pilotAfter);

    // One of a new category, from another component: sorted in, without the
    // rules of the first build.
    mavlink_param_value_t value{};
    // The same message as in otherComponentsFollowTheAutopilot(), but sent while the editor
    // already exists. There the new category comes last, here it comes first by name.
    value.param_value = 3.0f;
    value.param_count = 1;
    value.param_index = 0;
    value.param_type = MAV_PARAM_TYPE_REAL32;
    std::memcpy(value.param_id, "CAM_ZOOM", 8);
    _connection.deliverFrom(otherComponentId, MAVLINK_MSG_ID_PARAM_VALUE, value);
    // "Component 100" sorts before "Standard".
    QTRY_COMPARE_WITH_TIMEOUT(CopterParameterVehicle::namesOf(controller.categories()),
                              (QStringList{"Component 100", "Standard", "Advanced", "Other"}), TavTestWaits::arrivalMs);
    // The camera's category now has index 0, where Standard was. Its group takes the part of the
    // parameter's name before the underscore.
    const auto* camera = controller.categories()->value<ParameterEditorCategory>(0);
    QCOMPARE(CopterParameterVehicle::namesOf(camera->groups()), QStringList{"CAM"});
    QCOMPARE(CopterParameterVehicle::namesOf(camera->group(QStringLiteral("CAM"))->facts()), QStringList{"CAM_ZOOM"});
}

void ParameterEditorChangesTest::showModifiedOnlyListsChangedParameters()
{
    QVERIFY(connectCopter(_connection));
    // ArduPilot's metadata has no defaults: two parameters get one, one of
    // them at its default.
    ParameterManager* manager = _connection.vehicle()->parameterManager();
    // PILOT_SPEED_UP is at 250 and equals its new default, while ACRO_Y_RATE differs from 100. The
    // other parameters have no default and must not count as modified.
    for (const auto& nameAndDefault : {qMakePair(QStringLiteral("PILOT_SPEED_UP"), 250.0),
                                       qMakePair(QStringLiteral("ACRO_Y_RATE"), 100.0)}) {
        Fact* fact = manager->getParameter(-1, nameAndDefault.first);
        // The default goes on a copy, so the metadata object the fact had before stays as it was.
        auto* metaData = new FactMetaData(*fact->metaData(), fact);
        metaData->setRawDefaultValue(nameAndDefault.second);
        fact->setMetaData(metaData);
    }
    ParameterEditorController controller;
    ParameterEditorSignalRecorder recorder(controller);

    controller.setShowModifiedOnly(true);

    // The whole record is compared, so one signal for each of the two is expected and no other.
    QCOMPARE(recorder.names, (QStringList{"parameters", "showModifiedOnly"}));
    QCOMPARE(CopterParameterVehicle::namesOf(controller.parameters()), QStringList{"ACRO_Y_RATE"});
    // Both filters at once.
    controller.setSearchText(QStringLiteral("pilot"));
    // PILOT_SPEED_UP matches the search but is at its default, so the two filters together leave
    // nothing.
    QCOMPARE(CopterParameterVehicle::namesOf(controller.parameters()), QStringList());
    controller.setSearchText(QStringLiteral("acro"));
    QCOMPARE(CopterParameterVehicle::namesOf(controller.parameters()), QStringList{"ACRO_Y_RATE"});
}

void ParameterEditorChangesTest::refreshAndResets_data()
{
    // The operation is a controller method called by its name. The last two columns are the exact
    // numbers of messages the vehicle must have received.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("hasAutoConfig");
    QTest::addColumn<int>("storageCommands");
    QTest::addColumn<int>("autoConfigWrites");

    QTest::newRow("refresh") << "refresh" << false << 0 << 0;
    QTest::newRow("reset to defaults") << "resetAllToDefaults" << false << 1 << 0;
    // Without SYS_AUTOCONFIG nothing is written, but the parameters must still be read again,
    // since refreshAndResets() waits for that in each row.
    QTest::newRow("vehicle configuration, none on Copter") << "resetAllToVehicleConfiguration" << false << 0 << 0;
    QTest::newRow("vehicle configuration") << "resetAllToVehicleConfiguration" << true << 0 << 1;
}

void ParameterEditorChangesTest::refreshAndResets()
{
    QFETCH(QString, operation);
    QFETCH(bool, hasAutoConfig);
    QFETCH(int, storageCommands);
    QFETCH(int, autoConfigWrites);
    _connection.holdAckTimeouts();
    QVERIFY(connectCopter(_connection, [hasAutoConfig](QList<SimulatedParameter>& parameters) {
        // The parameter starts at 0, so the 2 checked at the end comes from the editor's write.
        if (hasAutoConfig) {
            parameters << SimulatedParameter{QStringLiteral("SYS_AUTOCONFIG"), MAV_PARAM_TYPE_INT32, 0};
        }
    }));
    ParameterEditorController controller;
    SimulatedVehicle& simulated = *_connection.simulated();
    // Drops what arrived while connecting. A parameter request left from the first load would end
    // the wait below too early.
    simulated.clearReceivedMessages();

    // Returns false when the controller has no invokable method of that name, so a renamed one
    // fails here.
    QVERIFY(QMetaObject::invokeMethod(&controller, operation.toLatin1().constData()));

    // Every operation ends by reading all parameters of all components again.
    QTRY_VERIFY_WITH_TIMEOUT(!simulated.receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).isEmpty(),
                             TavTestWaits::arrivalMs);
    mavlink_param_request_list_t request;
    mavlink_msg_param_request_list_decode(&simulated.receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).first(),
                                          &request);
    QCOMPARE(request.target_component, uint8_t(MAV_COMP_ID_ALL));
    // The list request comes last, so the commands and writes of the operation can be counted once
    // it is in.
    int storage = 0;
    for (const mavlink_message_t& message : simulated.receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        // Other commands may be in the record as well; only this one is counted and has its target
        // and parameters compared.
        if (command.command == MAV_CMD_PREFLIGHT_STORAGE) {
            ++storage;
            QCOMPARE(command.target_component, uint8_t(MAV_COMP_ID_AUTOPILOT1));
            QCOMPARE(command.param1, 2.0f);
            QCOMPARE(command.param2, -1.0f);
            QCOMPARE(command.param3, 0.0f);
            QCOMPARE(command.param7, 0.0f);
        }
    }
    QCOMPARE(storage, storageCommands);
    QCOMPARE(CopterParameterVehicle::receivedSets(simulated).count(), autoConfigWrites);
    // Calling first() needs a non-empty list, so the content is looked at only in the row that
    // expects a write.
    if (autoConfigWrites) {
        QCOMPARE(CopterParameterVehicle::receivedSets(simulated).first(), qMakePair(QStringLiteral("SYS_AUTOCONFIG"), 2.0));
    }
}

void ParameterEditorChangesTest::vehicleGoneLeavesTheEditorInert_data()
{
    QTest::addColumn<EditorUse>("use");

    // Wraps a method without arguments. The lambda keeps only the pointer, which stays valid
    // because the rows pass string literals.
    const auto invoke = [](const char* method) {
        return EditorUse([method](ParameterEditorController& controller, const QString&) {
            QVERIFY(QMetaObject::invokeMethod(&controller, method));
        });
    };
    QTest::newRow("search") << EditorUse([](ParameterEditorController& controller, const QString&) {
        controller.setSearchText(QStringLiteral("pilot"));
    });
    QTest::newRow("modified only") << EditorUse(
        [](ParameterEditorController& controller, const QString&) { controller.setShowModifiedOnly(true); });
    QTest::newRow("another category") << EditorUse([](ParameterEditorController& controller, const QString&) {
        controller.setCurrentCategory(controller.categories()->get(1));
    });
    QTest::newRow("search by name") << EditorUse([](ParameterEditorController& controller, const QString&) {
        QCOMPARE(controller.searchParameters(QStringLiteral("pilot")), QStringList());
    });
    QTest::newRow("save") << EditorUse([](ParameterEditorController& controller, const QString& folder) {
        controller.saveToFile(folder + QStringLiteral("/saved"));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/saved.params")));
    });
    // The test has compared this file while the vehicle was there and got one difference.
    // Comparing again must fail and leave that entry in the list.
    QTest::newRow("compare a file") << EditorUse([](ParameterEditorController& controller, const QString& folder) {
        QVERIFY(!controller.buildDiffFromFile(folder + QStringLiteral("/raised.params")));
        QCOMPARE(controller.diffList()->count(), 1);
    });
    // The entry from the test is marked for loading, so there is something to send and only the
    // vehicle is lacking.
    QTest::newRow("send the differences") << invoke("sendDiff");
    QTest::newRow("refresh") << invoke("refresh");
    QTest::newRow("reset to defaults") << invoke("resetAllToDefaults");
    QTest::newRow("reset to the vehicle configuration") << invoke("resetAllToVehicleConfiguration");
}

// The link is lost while the page still shows the editor: what the page
// then asks finds no vehicle and does nothing, and no list holds a fact of
// the vehicle that is gone.
void ParameterEditorChangesTest::vehicleGoneLeavesTheEditorInert()
{
    QFETCH(EditorUse, use);
    // The folder and its files are removed when this object goes at the end of the row, so no row
    // finds a file saved by another.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(connectCopter(_connection));
    ParameterEditorController controller;
    // A difference, chosen for sending, from a file the vehicle was compared
    // with.
    QFile file(folder.filePath(QStringLiteral("raised.params")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    // The vehicle has 250 for PILOT_SPEED_UP, so the 300 here makes exactly one difference.
    file.write("42\t1\tPILOT_SPEED_UP\t300\t4\n");
    // Closing writes out the buffered line before the controller opens the file by its name.
    file.close();
    QVERIFY(controller.buildDiffFromFile(file.fileName()));
    QCOMPARE(controller.diffList()->count(), 1);
    QVERIFY(controller.diffList()->get(0)->property("load").toBool());
    // The list must hold something before the link goes, or finding it empty at the end would show
    // nothing.
    QVERIFY(!CopterParameterVehicle::namesOf(controller.parameters()).isEmpty());

    QVERIFY(closeEverything());
    // The controller stays alive through this, as it would under an open page, and must let go of
    // the vehicle by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!_connection.vehicle(), TavTestWaits::arrivalMs);
    QCOMPARE(controller.vehicle(), nullptr);

    use(controller, folder.path());
    // QVERIFY and QCOMPARE return only from the function they stand in, here the row's lambda.
    // Without this check the test would carry on after a failure there.
    if (QTest::currentTestFailed()) {
        return;
    }

    // No list and an empty list both count as holding no fact.
    const QmlObjectListModel* parameters = controller.parameters();
    QVERIFY(!parameters || parameters->count() == 0);
    // Categories and groups may stay, as long as they hold no facts. Every group is visited, not
    // just the current one, because a fact left in any of them would be one of the lost vehicle.
    for (int index = 0; index < controller.categories()->count(); ++index) {
        const auto* category = controller.categories()->value<ParameterEditorCategory>(index);
        for (int group = 0; group < category->groups()->count(); ++group) {
            QCOMPARE(category->groups()->value<ParameterEditorGroup>(group)->facts()->count(), 0);
        }
    }
}

// The moc file follows the class because Q_OBJECT is used in a source file here.
TAV_REGISTER_APP_TEST(ParameterEditorChangesTest)
#include "ParameterEditorChangesTest.moc"
