#include "ParameterEditorController.h"

#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "MultiVehicleManager.h"
#include "ParameterEditorCategory.h"
#include "ParameterEditorDiff.h"
#include "ParameterEditorGroup.h"
#include "ParameterManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "VehicleTestHelpers.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <functional>
#include <memory>

using namespace VehicleTestHelpers;

namespace {

const QString copterParameterFile = QStringLiteral(":/FirmwarePlugin/APM/Copter.OfflineEditing.params");
constexpr int parametersTimeoutMs = 30000;
constexpr uint8_t otherComponentId = MAV_COMP_ID_CAMERA;

using ParameterChanges = std::function<void(QList<SimulatedParameter>&)>;

// The Copter set that ArduPilot SITL reports at first boot.
QList<SimulatedParameter> copterParameters()
{
    QList<SimulatedParameter> parameters;
    QFile file(copterParameterFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return parameters;
    }
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (line.startsWith(QLatin1Char('#')) || fields.count() != 5) {
            continue;
        }
        parameters << SimulatedParameter{fields.at(2), static_cast<MAV_PARAM_TYPE>(fields.at(4).toInt()),
                                         fields.at(3).toDouble()};
    }
    return parameters;
}

QStringList namesOf(const QmlObjectListModel* list)
{
    QStringList names;
    for (int index = 0; index < list->count(); ++index) {
        names << list->value<QObject>(index)->property("name").toString();
    }
    return names;
}

QString paramId(const char* field)
{
    return QString::fromLatin1(field, int(qstrnlen(field, MAVLINK_MSG_PARAM_SET_FIELD_PARAM_ID_LEN)));
}

// The PARAM_SETs the simulated vehicle received, name and numeric value.
QList<QPair<QString, double>> receivedSets(const SimulatedVehicle& simulated)
{
    QList<QPair<QString, double>> sets;
    for (const mavlink_message_t& message : simulated.receivedMessages(MAVLINK_MSG_ID_PARAM_SET)) {
        mavlink_param_set_t set;
        mavlink_msg_param_set_decode(&message, &set);
        sets << qMakePair(paramId(set.param_id), double(set.param_value));
    }
    return sets;
}

// Records the controller's signals by name as their receivers see them: the
// controller's own slots run first, so a signal emitted from one of them is
// recorded before the signal that started it.
class SignalRecorder
{
public:
    explicit SignalRecorder(ParameterEditorController& controller)
    {
        const auto record = [this](const char* name) { return [this, name] { names << QLatin1String(name); }; };
        QObject::connect(&controller, &ParameterEditorController::searchTextChanged, &_context,
                         record("searchText"));
        QObject::connect(&controller, &ParameterEditorController::currentCategoryChanged, &_context,
                         record("currentCategory"));
        QObject::connect(&controller, &ParameterEditorController::currentGroupChanged, &_context,
                         record("currentGroup"));
        QObject::connect(&controller, &ParameterEditorController::showModifiedOnlyChanged, &_context,
                         record("showModifiedOnly"));
        QObject::connect(&controller, &ParameterEditorController::diffOtherVehicleChanged, &_context,
                         record("diffOtherVehicle"));
        QObject::connect(&controller, &ParameterEditorController::diffMultipleComponentsChanged, &_context,
                         record("diffMultipleComponents"));
        QObject::connect(&controller, &ParameterEditorController::parametersChanged, &_context,
                         record("parameters"));
    }

    QStringList names;

private:
    QObject _context;
};

} // namespace

// The parameter editor on the Copter set of a simulated ArduPilot vehicle
// over TCP, with the real ArduPilot metadata.
class ParameterEditorControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void treeFollowsTheMetadata();
    void otherComponentsFollowTheAutopilot();
    void laterParametersAreSortedIn();
    void search_data();
    void search();
    void endingTheSearchSelectsTheFirstCategory();
    void showModifiedOnlyListsChangedParameters();
    void searchParameters_data();
    void searchParameters();
    void writersSignalOnlyOnChange();
    void saveToFile_data();
    void saveToFile();
    void saveToUnwritablePathTellsTheUser();
    void diffFromFile_data();
    void diffFromFile();
    void unreadableDiffFileTellsTheUser();
    void uncheckedDifferencesAreNotSent();
    void refreshAndResets_data();
    void refreshAndResets();

private:
    bool _connectCopter(const ParameterChanges& changes = {});
    // Writes a parameter after whatever the test sent, and waits for it:
    // the link keeps order, so what came before has arrived too.
    bool _awaitSetsBefore(const QString& markerName, double markerValue);
    QString _writeFile(const QString& name, const QStringList& lines);

    ConnectedSimulatedVehicle _connection;
    QTemporaryDir _folder;
};

void ParameterEditorControllerTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
    QVERIFY(_folder.isValid());
}

void ParameterEditorControllerTest::init()
{
    if (!QFile::exists(copterParameterFile)) {
        QSKIP("Built without the ArduPilot data folder");
    }
    tavApp()->showAppMessage(QStringLiteral("marker"));
}

void ParameterEditorControllerTest::cleanup()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

bool ParameterEditorControllerTest::_connectCopter(const ParameterChanges& changes)
{
    QList<SimulatedParameter> parameters = copterParameters();
    if (changes) {
        changes(parameters);
    }
    _connection.setTransport(ConnectedSimulatedVehicle::Transport::Tcp);
    _connection.setSimulatedSetUp([parameters](SimulatedVehicle& simulated) { simulated.setParameters(parameters); });
    if (!_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR)) {
        return false;
    }
    Vehicle* vehicle = _connection.vehicle();
    return QTest::qWaitFor([vehicle] { return multiVehicleManager()->activeVehicle() == vehicle; }) &&
           QTest::qWaitFor([vehicle] { return vehicle->parameterManager()->parametersReady(); },
                           parametersTimeoutMs);
}

bool ParameterEditorControllerTest::_awaitSetsBefore(const QString& markerName, double markerValue)
{
    _connection.vehicle()->parameterManager()->getParameter(-1, markerName)->setRawValue(markerValue);
    const SimulatedVehicle& simulated = *_connection.simulated();
    return QTest::qWaitFor([&simulated, &markerName] {
        const QList<QPair<QString, double>> sets = receivedSets(simulated);
        return !sets.isEmpty() && sets.last().first == markerName;
    });
}

QString ParameterEditorControllerTest::_writeFile(const QString& name, const QStringList& lines)
{
    const QString path = _folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return QString();
    }
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return path;
}

void ParameterEditorControllerTest::treeFollowsTheMetadata()
{
    QVERIFY(_connectCopter());
    ParameterEditorController controller;

    // ArduPilot's two user levels, "Standard" first; parameters whose
    // metadata names no level are "Other", last.
    QCOMPARE(namesOf(controller.categories()), (QStringList{"Standard", "Advanced", "Other"}));
    const QStringList firstGroups = {"ACRO", "ACRO", "ATC"};
    for (int index = 0; index < controller.categories()->count(); ++index) {
        const auto* category = controller.categories()->value<ParameterEditorCategory>(index);
        const QStringList groups = namesOf(category->groups());
        QCOMPARE(groups.first(), firstGroups.at(index));
        QCOMPARE(groups.last(), QStringLiteral("Misc"));
        // Groups come in the order of their first parameter name, "Misc" last.
        QString previousFirst;
        for (int group = 0; group < category->groups()->count(); ++group) {
            const auto* entry = category->groups()->value<ParameterEditorGroup>(group);
            const QStringList facts = namesOf(entry->facts());
            QVERIFY(!facts.isEmpty());
            QVERIFY2(std::is_sorted(facts.cbegin(), facts.cend()), qPrintable(entry->name()));
            if (entry->name() == QLatin1String("Misc")) {
                QCOMPARE(group, groups.count() - 1);
                continue;
            }
            QVERIFY2(previousFirst < facts.first(), qPrintable(entry->name()));
            previousFirst = facts.first();
        }
    }
    const auto* standard = controller.categories()->value<ParameterEditorCategory>(0);
    const auto* pilotGroup = standard->group(QStringLiteral("PILOT"));
    QVERIFY(pilotGroup);
    QVERIFY(namesOf(pilotGroup->facts()).contains(QStringLiteral("PILOT_SPEED_UP")));

    // The first category and its first group are shown.
    QCOMPARE(controller.currentCategory(), standard);
    QCOMPARE(controller.currentGroup(), standard->groups()->get(0));
    QCOMPARE(controller.parameters(), standard->groups()->value<ParameterEditorGroup>(0)->facts());
}

void ParameterEditorControllerTest::otherComponentsFollowTheAutopilot()
{
    QVERIFY(_connectCopter());
    // A camera's parameter, reported before the editor opens.
    mavlink_param_value_t value{};
    value.param_value = 3.0f;
    value.param_count = 1;
    value.param_index = 0;
    value.param_type = MAV_PARAM_TYPE_REAL32;
    std::memcpy(value.param_id, "CAM_ZOOM", 8);
    _connection.deliverFrom(otherComponentId, MAVLINK_MSG_ID_PARAM_VALUE, value);
    ParameterManager* parameters = _connection.vehicle()->parameterManager();
    QTRY_VERIFY(parameters->parameterExists(otherComponentId, QStringLiteral("CAM_ZOOM")));

    ParameterEditorController controller;

    // After every category of the autopilot, though it sorts before them.
    QCOMPARE(namesOf(controller.categories()), (QStringList{"Standard", "Advanced", "Other", "Component 100"}));
}

void ParameterEditorControllerTest::laterParametersAreSortedIn()
{
    // The vehicle lacks one of its parameters until later.
    QVERIFY(_connectCopter([](QList<SimulatedParameter>& parameters) {
        parameters.erase(std::remove_if(parameters.begin(), parameters.end(),
                                        [](const SimulatedParameter& parameter) {
                                            return parameter.name == QLatin1String("PILOT_SPEED_DN");
                                        }),
                         parameters.end());
    }));
    ParameterEditorController controller;
    const auto* standard = controller.categories()->value<ParameterEditorCategory>(0);
    const QStringList pilotBefore = namesOf(standard->group(QStringLiteral("PILOT"))->facts());
    QVERIFY(!pilotBefore.contains(QStringLiteral("PILOT_SPEED_DN")));

    // A parameter the vehicle reports after the load, into an existing group.
    _connection.simulated()->addParameter({QStringLiteral("PILOT_SPEED_DN"), MAV_PARAM_TYPE_INT16, 150});
    QTRY_VERIFY(namesOf(standard->group(QStringLiteral("PILOT"))->facts()).contains(QStringLiteral("PILOT_SPEED_DN")));
    QStringList pilotAfter = pilotBefore;
    pilotAfter << QStringLiteral("PILOT_SPEED_DN");
    pilotAfter.sort();
    QCOMPARE(namesOf(standard->group(QStringLiteral("PILOT"))->facts()), pilotAfter);

    // One of a new category, from another component: sorted in, without the
    // rules of the first build.
    mavlink_param_value_t value{};
    value.param_value = 3.0f;
    value.param_count = 1;
    value.param_index = 0;
    value.param_type = MAV_PARAM_TYPE_REAL32;
    std::memcpy(value.param_id, "CAM_ZOOM", 8);
    _connection.deliverFrom(otherComponentId, MAVLINK_MSG_ID_PARAM_VALUE, value);
    // "Component 100" sorts before "Standard".
    QTRY_COMPARE(namesOf(controller.categories()), (QStringList{"Component 100", "Standard", "Advanced", "Other"}));
    const auto* camera = controller.categories()->value<ParameterEditorCategory>(0);
    QCOMPARE(namesOf(camera->groups()), QStringList{"CAM"});
    QCOMPARE(namesOf(camera->group(QStringLiteral("CAM"))->facts()), QStringList{"CAM_ZOOM"});
}

void ParameterEditorControllerTest::search_data()
{
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("two words, blanks around and between")
        << "  acro    yaw  " << QStringList{"ACRO_Y_EXPO", "ACRO_Y_RATE", "ACRO_Y_RATE_TC", "PILOT_Y_RATE"};
    QTest::newRow("words in any letter case") << "PILOT speed" << QStringList{"PILOT_SPEED_DN", "PILOT_SPEED_UP"};
    QTest::newRow("regular expression") << "^ACRO_(RP|Y)_RATE$" << QStringList{"ACRO_RP_RATE", "ACRO_Y_RATE"};
}

void ParameterEditorControllerTest::search()
{
    QFETCH(QString, searchText);
    QFETCH(QStringList, expected);
    QVERIFY(_connectCopter());
    ParameterEditorController controller;
    SignalRecorder recorder(controller);

    controller.setSearchText(searchText);

    QCOMPARE(recorder.names, (QStringList{"parameters", "searchText"}));
    QCOMPARE(namesOf(controller.parameters()), expected);
    QCOMPARE(controller.currentCategory(), nullptr);
    QCOMPARE(controller.currentGroup(), nullptr);
}

void ParameterEditorControllerTest::endingTheSearchSelectsTheFirstCategory()
{
    QVERIFY(_connectCopter());
    ParameterEditorController controller;
    QObject* advanced = controller.categories()->get(1);
    controller.setCurrentCategory(advanced);
    QCOMPARE(controller.currentGroup(), advanced->property("groups").value<QmlObjectListModel*>()->get(0));
    controller.setSearchText(QStringLiteral("pilot"));
    SignalRecorder recorder(controller);

    controller.setSearchText(QStringLiteral("  "));

    QCOMPARE(recorder.names, (QStringList{"parameters", "currentGroup", "currentCategory", "searchText"}));
    const auto* standard = controller.categories()->value<ParameterEditorCategory>(0);
    QCOMPARE(controller.currentCategory(), standard);
    QCOMPARE(controller.currentGroup(), standard->groups()->get(0));
    QCOMPARE(controller.parameters(), standard->groups()->value<ParameterEditorGroup>(0)->facts());
}

void ParameterEditorControllerTest::showModifiedOnlyListsChangedParameters()
{
    QVERIFY(_connectCopter());
    // ArduPilot's metadata has no defaults: two parameters get one, one of
    // them at its default.
    ParameterManager* manager = _connection.vehicle()->parameterManager();
    for (const auto& nameAndDefault : {qMakePair(QStringLiteral("PILOT_SPEED_UP"), 250.0),
                                       qMakePair(QStringLiteral("ACRO_Y_RATE"), 100.0)}) {
        Fact* fact = manager->getParameter(-1, nameAndDefault.first);
        auto* metaData = new FactMetaData(*fact->metaData(), fact);
        metaData->setRawDefaultValue(nameAndDefault.second);
        fact->setMetaData(metaData);
    }
    ParameterEditorController controller;
    SignalRecorder recorder(controller);

    controller.setShowModifiedOnly(true);

    QCOMPARE(recorder.names, (QStringList{"parameters", "showModifiedOnly"}));
    QCOMPARE(namesOf(controller.parameters()), QStringList{"ACRO_Y_RATE"});
    // Both filters at once.
    controller.setSearchText(QStringLiteral("pilot"));
    QCOMPARE(namesOf(controller.parameters()), QStringList());
    controller.setSearchText(QStringLiteral("acro"));
    QCOMPARE(namesOf(controller.parameters()), QStringList{"ACRO_Y_RATE"});
}

void ParameterEditorControllerTest::searchParameters_data()
{
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<bool>("inName");
    QTest::addColumn<bool>("inDescriptions");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("name ignoring letter case") << "pilot_speed" << true << false
                                                << QStringList{"PILOT_SPEED_DN", "PILOT_SPEED_UP"};
    // The descent speed's description names the ascent speed.
    QTest::newRow("descriptions only") << "pilot_speed" << false << true << QStringList{"PILOT_SPEED_DN"};
    QTest::newRow("nowhere") << "pilot_speed" << false << false << QStringList();
    // Plain text: the parenthesis is no expression.
    QTest::newRow("no regular expression") << "acro_(y" << true << true << QStringList();
}

void ParameterEditorControllerTest::searchParameters()
{
    QFETCH(QString, searchText);
    QFETCH(bool, inName);
    QFETCH(bool, inDescriptions);
    QFETCH(QStringList, expected);
    QVERIFY(_connectCopter());
    ParameterEditorController controller;

    QCOMPARE(controller.searchParameters(searchText, inName, inDescriptions), expected);
}

void ParameterEditorControllerTest::writersSignalOnlyOnChange()
{
    QVERIFY(_connectCopter());
    ParameterEditorController controller;
    SignalRecorder recorder(controller);
    QObject* standard = controller.categories()->get(0);
    QObject* group = controller.currentGroup();

    controller.setCurrentCategory(standard);
    controller.setCurrentGroup(group);
    controller.setSearchText(QString());
    controller.setShowModifiedOnly(false);
    controller.setDiffOtherVehicle(false);
    controller.setDiffMultipleComponents(false);
    controller.setParameters(controller.parameters());
    QCOMPARE(recorder.names, QStringList());

    controller.setDiffOtherVehicle(true);
    controller.setDiffMultipleComponents(true);
    QCOMPARE(recorder.names, (QStringList{"diffOtherVehicle", "diffMultipleComponents"}));
    recorder.names.clear();

    // An object that is not a category or group stands for none.
    controller.setCurrentGroup(standard);
    QCOMPARE(controller.currentGroup(), nullptr);
    QCOMPARE(controller.parameters(), nullptr);
    controller.setCurrentCategory(group);
    QCOMPARE(controller.currentCategory(), nullptr);
    QCOMPARE(recorder.names, (QStringList{"parameters", "currentGroup", "currentCategory"}));
}

void ParameterEditorControllerTest::saveToFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");

    QTest::newRow("no dot gets the extension") << "params" << "params.params";
    QTest::newRow("own extension kept") << "copter.txt" << "copter.txt";
    QTest::newRow("any dot in the last part counts") << "copter.v2 backup" << "copter.v2 backup";
    QTest::newRow("dot of a folder does not count") << "saved.d/params" << "saved.d/params.params";
}

void ParameterEditorControllerTest::saveToFile()
{
    QFETCH(QString, name);
    QFETCH(QString, written);
    QVERIFY(_connectCopter());
    QVERIFY(QDir(_folder.path()).mkpath(QStringLiteral("saved.d")));
    ParameterEditorController controller;

    controller.saveToFile(_folder.filePath(name));

    QFile file(_folder.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    file.close();
    QVERIFY(QFile::remove(file.fileName()));
    QCOMPARE(lines.first(), QStringLiteral("# Onboard parameters for Vehicle 42"));
    const QStringList parameterLines = lines.filter(QRegularExpression(QStringLiteral("^[^#]")));
    QCOMPARE(parameterLines.count(), copterParameters().count());
    QVERIFY(parameterLines.contains(QStringLiteral("42\t1\tPILOT_SPEED_UP\t250\t4")));
    QVERIFY(parameterLines.contains(QStringLiteral("42\t1\tACRO_RP_EXPO\t0.300000011920928955\t9")));
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
}

void ParameterEditorControllerTest::saveToUnwritablePathTellsTheUser()
{
    QVERIFY(_connectCopter());
    ParameterEditorController controller;
    const QString path = _folder.filePath(QStringLiteral("missing/params"));

    controller.saveToFile(path);
    // An empty name does nothing at all.
    controller.saveToFile(QString());

    QTRY_COMPARE(TavTestApplication::shownMessage(), QStringLiteral("Unable to create file: %1.params").arg(path));
    QVERIFY(!QFile::exists(path + QStringLiteral(".params")));
}

void ParameterEditorControllerTest::diffFromFile_data()
{
    QTest::addColumn<QStringList>("lines");
    // Each difference as name, file value and vehicle value, colon-separated.
    QTest::addColumn<QStringList>("diffs");
    QTest::addColumn<bool>("otherVehicle");
    QTest::addColumn<bool>("multipleComponents");
    QTest::addColumn<QString>("warning");
    // The PARAM_SETs the vehicle then receives, as name=value.
    QTest::addColumn<QStringList>("sets");

    const QString raised = QStringLiteral("42\t1\tPILOT_SPEED_UP\t300\t4");
    const QString raisedDiff = QStringLiteral("PILOT_SPEED_UP:300:250");
    const QString raisedSet = QStringLiteral("PILOT_SPEED_UP=300");
    const QStringList none;
    // Display texts: the expo's values are named by its metadata.
    QTest::newRow("differences") << QStringList{raised, "42\t1\tACRO_RP_EXPO\t0.5\t9"}
                                 << QStringList{raisedDiff, "ACRO_RP_EXPO:Very High:Medium"} << false << false
                                 << QString() << QStringList{raisedSet, "ACRO_RP_EXPO=0.5"};
    QTest::newRow("comment line") << QStringList{"#" + raised} << none << false << false << QString() << none;
    QTest::newRow("four fields") << QStringList{"42\t1\tPILOT_SPEED_UP\t300"} << none << false << false << QString()
                                 << none;
    QTest::newRow("six fields") << QStringList{raised + "\t"} << none << false << false << QString() << none;
    QTest::newRow("another system id") << QStringList{"1\t1\tPILOT_SPEED_UP\t300\t4"} << QStringList{raisedDiff}
                                       << true << false << QString() << QStringList{raisedSet};
    // The camera has no such parameter: sent as a new one.
    QTest::newRow("another component")
        << QStringList{raised, "42\t100\tCAM_ZOOM\t1.5\t9"} << QStringList{raisedDiff, "CAM_ZOOM:1.5:"} << false
        << true << QString() << QStringList{raisedSet, "CAM_ZOOM=1.5"};
    QTest::newRow("equal value") << QStringList{"42\t1\tPILOT_SPEED_UP\t250\t4"} << none << false << false
                                 << QString() << none;
    QTest::newRow("1.0 against an integer 1") << QStringList{"42\t1\tARMING_CHECK\t1.0\t6"} << none << false << false
                                              << QString() << none;
    QTest::newRow("value that does not convert")
        << QStringList{"42\t1\tPILOT_SPEED_UP\tfast\t4", "42\t1\tPILOT_ACCEL_Z\t200\t4"}
        << QStringList{"PILOT_ACCEL_Z:200:250"} << false << false << "does not convert.*PILOT_SPEED_UP.*fast"
        << QStringList{"PILOT_ACCEL_Z=200"};
    QTest::newRow("fraction for an integer") << QStringList{"42\t1\tPILOT_SPEED_UP\t250.5\t4"} << none << false
                                             << false << "does not convert.*PILOT_SPEED_UP.*250.5" << none;
    QTest::newRow("parameter the vehicle lacks") << QStringList{"42\t1\tNEW_PARAM\t7\t6"}
                                                 << QStringList{"NEW_PARAM:7:"} << false << false << QString()
                                                 << QStringList{"NEW_PARAM=7"};
    QTest::newRow("lacking parameter's value does not convert") << QStringList{"42\t1\tNEW_PARAM\tseven\t6"} << none
                                                                << false << false
                                                                << "does not convert.*NEW_PARAM.*seven" << none;
}

void ParameterEditorControllerTest::diffFromFile()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, diffs);
    QFETCH(bool, otherVehicle);
    QFETCH(bool, multipleComponents);
    QFETCH(QString, warning);
    QFETCH(QStringList, sets);
    QVERIFY(_connectCopter());
    ParameterEditorController controller;
    const QString path = _writeFile(QStringLiteral("diff.params"), lines);
    QVERIFY(!path.isEmpty());
    if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    }
    SignalRecorder recorder(controller);

    QVERIFY(controller.buildDiffFromFile(path));

    // Cleared first, then the outcome.
    QCOMPARE(recorder.names, (QStringList{"diffOtherVehicle", "diffMultipleComponents", "diffOtherVehicle",
                                          "diffMultipleComponents"}));
    QCOMPARE(controller.diffOtherVehicle(), otherVehicle);
    QCOMPARE(controller.diffMultipleComponents(), multipleComponents);
    QStringList found;
    for (int index = 0; index < controller.diffList()->count(); ++index) {
        const auto* diff = controller.diffList()->value<ParameterEditorDiff>(index);
        found << QStringList{diff->name(), diff->fileValue(), diff->vehicleValue()}.join(QLatin1Char(':'));
        QCOMPARE(diff->noVehicleValue(), diff->vehicleValue().isEmpty());
        QVERIFY(diff->load());
    }
    QCOMPARE(found, diffs);

    // What the vehicle receives: every difference, and nothing else.
    _connection.simulated()->clearReceivedMessages();
    controller.sendDiff();
    const QString marker = QStringLiteral("PILOT_Y_RATE");
    QVERIFY(_awaitSetsBefore(marker, 100));
    QStringList received;
    for (const QPair<QString, double>& set : receivedSets(*_connection.simulated())) {
        received << QStringLiteral("%1=%2").arg(set.first).arg(float(set.second));
    }
    QCOMPARE(received, sets + QStringList{marker + QStringLiteral("=100")});
}

void ParameterEditorControllerTest::unreadableDiffFileTellsTheUser()
{
    QVERIFY(_connectCopter());
    ParameterEditorController controller;
    const QString path = _folder.filePath(QStringLiteral("missing.params"));

    QVERIFY(!controller.buildDiffFromFile(path));

    QTRY_COMPARE(TavTestApplication::shownMessage(), QStringLiteral("Unable to open file: %1").arg(path));
}

void ParameterEditorControllerTest::uncheckedDifferencesAreNotSent()
{
    QVERIFY(_connectCopter());
    ParameterEditorController controller;
    const QString path = _writeFile(QStringLiteral("diff.params"),
                                    {"42\t1\tPILOT_SPEED_UP\t300\t4", "42\t1\tPILOT_ACCEL_Z\t200\t4"});
    QVERIFY(controller.buildDiffFromFile(path));
    QCOMPARE(controller.diffList()->count(), 2);
    auto* first = controller.diffList()->value<ParameterEditorDiff>(0);
    QSignalSpy loadSpy(first, &ParameterEditorDiff::loadChanged);
    first->setLoad(false);
    first->setLoad(false);
    QCOMPARE(loadSpy.count(), 1);

    _connection.simulated()->clearReceivedMessages();
    controller.sendDiff();
    QVERIFY(_awaitSetsBefore(QStringLiteral("PILOT_Y_RATE"), 100));

    QCOMPARE(receivedSets(*_connection.simulated()),
             (QList<QPair<QString, double>>{{"PILOT_ACCEL_Z", 200}, {"PILOT_Y_RATE", 100}}));
    QTRY_COMPARE(_connection.simulated()->parameterValue(QStringLiteral("PILOT_ACCEL_Z")), std::optional<double>(200));
    QCOMPARE(_connection.simulated()->parameterValue(QStringLiteral("PILOT_SPEED_UP")), std::optional<double>(250));

    // Cleared: nothing left to send.
    controller.clearDiff();
    QCOMPARE(controller.diffList()->count(), 0);
    QPointer<ParameterEditorDiff> deleted = first;
    QTRY_VERIFY(!deleted);
}

void ParameterEditorControllerTest::refreshAndResets_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("hasAutoConfig");
    QTest::addColumn<int>("storageCommands");
    QTest::addColumn<int>("autoConfigWrites");

    QTest::newRow("refresh") << "refresh" << false << 0 << 0;
    QTest::newRow("reset to defaults") << "resetAllToDefaults" << false << 1 << 0;
    QTest::newRow("vehicle configuration, none on Copter") << "resetAllToVehicleConfiguration" << false << 0 << 0;
    QTest::newRow("vehicle configuration") << "resetAllToVehicleConfiguration" << true << 0 << 1;
}

void ParameterEditorControllerTest::refreshAndResets()
{
    QFETCH(QString, operation);
    QFETCH(bool, hasAutoConfig);
    QFETCH(int, storageCommands);
    QFETCH(int, autoConfigWrites);
    QVERIFY(_connectCopter([hasAutoConfig](QList<SimulatedParameter>& parameters) {
        if (hasAutoConfig) {
            parameters << SimulatedParameter{QStringLiteral("SYS_AUTOCONFIG"), MAV_PARAM_TYPE_INT32, 0};
        }
    }));
    ParameterEditorController controller;
    SimulatedVehicle& simulated = *_connection.simulated();
    simulated.clearReceivedMessages();

    QVERIFY(QMetaObject::invokeMethod(&controller, operation.toLatin1().constData()));

    // Every operation ends by reading all parameters of all components again.
    QTRY_VERIFY(!simulated.receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).isEmpty());
    mavlink_param_request_list_t request;
    mavlink_msg_param_request_list_decode(&simulated.receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).first(),
                                          &request);
    QCOMPARE(request.target_component, uint8_t(MAV_COMP_ID_ALL));
    int storage = 0;
    for (const mavlink_message_t& message : simulated.receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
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
    QCOMPARE(receivedSets(simulated).count(), autoConfigWrites);
    if (autoConfigWrites) {
        QCOMPARE(receivedSets(simulated).first(), qMakePair(QStringLiteral("SYS_AUTOCONFIG"), 2.0));
    }
}

TAV_REGISTER_APP_TEST(ParameterEditorControllerTest)
#include "ParameterEditorControllerTest.moc"
