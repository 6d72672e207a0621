/*
 * Checks how a JSON actions file turns into a list of commands, and how a command goes out over
 * the link. The loading cases write a file into a temporary folder, name it through the fly-view
 * setting and look at what the manager made of it; the sending cases build their actions by hand
 * and watch what a simulated ArduPilot vehicle receives. The setting belongs to the running
 * application and outlives a case, so it is emptied before and after each one. Expected warnings
 * have to be announced before the step that loads, since loading has finished by the time that
 * step returns.
 */
#include "CustomActionManager.h"

#include "ConnectedSimulatedVehicle.h"
#include "CustomAction.h"
#include "Fact.h"
#include "FlyViewSettings.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace VehicleTestHelpers;

namespace {

// Reached through the application's toolbox, so a value written here stays in force until init or
// cleanup empties it.
Fact* definitionsSetting()
{
    return tavApp()->toolbox()->settingsManager()->flyViewSettings()->customActionDefinitions();
}

// The actions text is pasted in unquoted and unchecked, so a row can pass an array, a lone object
// or broken elements. For example "[]" gives {"fileType": "CustomActions", "version": 1,
// "actions": []}.
QByteArray actionsFile(const QByteArray& actions, int version = 1, const QByteArray& fileType = "CustomActions")
{
    return "{\"fileType\": \"" + fileType + "\", \"version\": " + QByteArray::number(version) +
           ", \"actions\": " + actions + "}";
}

// The COMMAND_LONGs of the command the simulated vehicle received, among the
// initial-connect requests.
QList<mavlink_command_long_t> receivedCommands(const SimulatedVehicle& simulated, MAV_CMD commandId)
{
    QList<mavlink_command_long_t> commands;
    // Filtered anew on each call, so a polling wait also sees messages that arrived since its last
    // try.
    for (const mavlink_message_t& message : simulated.receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        if (command.command == commandId) {
            commands << command;
        }
    }
    return commands;
}

QStringList labelsOf(const CustomActionManager& manager)
{
    // Kept in list order, so one comparison covers the number, the order and the names of the
    // actions.
    QStringList labels;
    for (int index = 0; index < manager.actions()->count(); ++index) {
        labels << manager.actions()->value<CustomAction>(index)->label();
    }
    return labels;
}

} // namespace

// The actions file named by the fly-view setting, read into a list of
// commands that reach the simulated vehicle.
class CustomActionManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileLoads_data();
    void fileLoads();
    void elementsTakeTheirValues();
    void everySettingChangeReloads();
    void actionReachesTheVehicle();
    void actionWithoutVehicleSendsNothing();

private:
    QString _writeFile(const QString& name, const QByteArray& content);

    // Lives as long as the test object: files of one case are still there in the next, and a
    // reused name is overwritten.
    QTemporaryDir _folder;
    ConnectedSimulatedVehicle _connection;
};

void CustomActionManagerTest::init()
{
    // A failure in init makes Qt Test skip the case, so no case runs without a folder to write to.
    QVERIFY(_folder.isValid());
    definitionsSetting()->setRawValue(QString());
}

void CustomActionManagerTest::cleanup()
{
    definitionsSetting()->setRawValue(QString());
    // Assigning a fresh object lets go of the case's connection before everything else is closed.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

// Returns the full path, or an empty string when the file can't be opened or takes fewer bytes
// than given, so callers check for empty. The file closes on return, which puts the whole content
// on disk before anyone reads it.
QString CustomActionManagerTest::_writeFile(const QString& name, const QByteArray& content)
{
    const QString path = _folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        return QString();
    }
    return path;
}

void CustomActionManagerTest::fileLoads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("labels");
    // A regular expression for the expected warning; empty where the row expects none.
    QTest::addColumn<QString>("warning");

    // Put behind a broken element, it shows that only the broken one is dropped; in a file refused
    // as a whole, it shows that even a valid action is not loaded.
    const QByteArray good = R"({"label": "Good", "mavCmd": 31010})";
    QTest::newRow("two actions in order")
        << actionsFile(R"([{"label": "Lights", "mavCmd": 31010}, {"label": "Winch", "mavCmd": 42600}])")
        << QStringList{"Lights", "Winch"} << QString();
    QTest::newRow("version 2") << actionsFile("[" + good + "]", 2) << QStringList()
                               << "Custom Actions Internal Error: .*version 2";
    QTest::newRow("other file type") << actionsFile("[" + good + "]", 1, "Plan") << QStringList()
                                     << "Custom Actions Internal Error: ";
    // Cut off after the colon, so parsing fails at the end of the input.
    QTest::newRow("not JSON") << QByteArray("{\"fileType\": ") << QStringList() << "Custom Actions Internal Error: ";
    QTest::newRow("no actions") << QByteArray(R"({"fileType": "CustomActions", "version": 1})") << QStringList()
                                << "Custom Actions JSON document incorrect format:";
    // Passed without the brackets, which makes "actions" an object.
    QTest::newRow("actions not an array") << actionsFile(good) << QStringList()
                                          << "Custom Actions JSON document incorrect format:";
    // The text "3" does not pass for the number 3, and the element is dropped whole rather than
    // loaded with a default.
    QTest::newRow("string param3 skipped")
        << actionsFile(R"([{"label": "Bad", "mavCmd": 1, "param3": "3"}, )" + good + "]") << QStringList{"Good"}
        << "Custom Actions JSON document incorrect format:.*param3";
    QTest::newRow("label missing") << actionsFile(R"([{"mavCmd": 1}, )" + good + "]") << QStringList{"Good"}
                                   << "Custom Actions JSON document incorrect format:.*label";
    QTest::newRow("number in place of an object") << actionsFile("[5, " + good + "]") << QStringList{"Good"}
                                                  << "Custom Actions JsonValue not an object: ";
    QTest::newRow("empty actions") << actionsFile("[]") << QStringList() << QString();
}

void CustomActionManagerTest::fileLoads()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, labels);
    QFETCH(QString, warning);
    const QString path = _writeFile(QStringLiteral("actions.json"), content);
    QVERIFY(!path.isEmpty());
    definitionsSetting()->setRawValue(path);
    if (!warning.isEmpty()) {
        // Qt Test also fails the case if an announced message never comes, so this checks the
        // warning as well as hiding it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    }

    CustomActionManager manager;

    QCOMPARE(labelsOf(manager), labels);
    QCOMPARE(manager.hasActions(), !labels.isEmpty());
}

void CustomActionManagerTest::elementsTakeTheirValues()
{
    // The first action leaves out each optional key to show the defaults. The second sets them
    // all, with seven different parameters so that a swapped pair would show, and writes the
    // command as 2000.0 to show that a whole number in decimal form is taken.
    const QString path = _writeFile(
        QStringLiteral("actions.json"),
        actionsFile(R"([{"label": "Default", "mavCmd": 31010},
                        {"label": "Camera", "mavCmd": 2000.0, "compId": 100, "param1": 0.1, "param2": -2,
                         "param3": 3, "param4": 4, "param5": 5, "param6": 6, "param7": 7}])"));
    QVERIFY(!path.isEmpty());
    definitionsSetting()->setRawValue(path);

    CustomActionManager manager;

    QCOMPARE(manager.actions()->count(), 2);
    const CustomAction* fallback = manager.actions()->value<CustomAction>(0);
    QCOMPARE(fallback->mavCmd(), 31010);
    QCOMPARE(fallback->compId(), int(MAV_COMP_ID_AUTOPILOT1));
    QCOMPARE(fallback->parameters(), (CustomAction::Parameters{0, 0, 0, 0, 0, 0, 0}));
    const CustomAction* camera = manager.actions()->value<CustomAction>(1);
    QCOMPARE(camera->label(), QStringLiteral("Camera"));
    QCOMPARE(camera->mavCmd(), 2000);
    QCOMPARE(camera->compId(), 100);
    QCOMPARE(camera->parameters(), (CustomAction::Parameters{0.1f, -2, 3, 4, 5, 6, 7}));
}

void CustomActionManagerTest::everySettingChangeReloads()
{
    const QString first = _writeFile(QStringLiteral("first.json"), actionsFile(R"([{"label": "A", "mavCmd": 1}])"));
    const QString second = _writeFile(QStringLiteral("second.json"),
                                      actionsFile(R"([{"label": "B", "mavCmd": 2}, {"label": "C", "mavCmd": 3}])"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    // Nothing named yet: nothing loaded, nothing announced.
    CustomActionManager manager;
    // Attached after construction, so it counts later reloads only: first, second, first again and
    // empty make 4.
    QSignalSpy changedSpy(&manager, &CustomActionManager::actionsChanged);
    QVERIFY(!manager.hasActions());

    definitionsSetting()->setRawValue(first);
    QCOMPARE(changedSpy.count(), 1);
    QCOMPARE(labelsOf(manager), QStringList{"A"});
    // A QPointer turns null when its object is destroyed, which shows that a reload releases the
    // actions it replaces. The check polls, leaving room for a deferred deletion.
    const QPointer<CustomAction> replaced = manager.actions()->value<CustomAction>(0);

    definitionsSetting()->setRawValue(second);
    QCOMPARE(changedSpy.count(), 2);
    QCOMPARE(labelsOf(manager), (QStringList{"B", "C"}));
    QTRY_VERIFY_WITH_TIMEOUT(!replaced, TavTestWaits::arrivalMs);

    // Rewritten in place: the same path is read again on the next change only.
    QVERIFY(!_writeFile(QStringLiteral("first.json"), actionsFile(R"([{"label": "D", "mavCmd": 4}])")).isEmpty());
    // The setting still names second.json, so going back to first.json is a change and reads the
    // new content, D instead of A.
    definitionsSetting()->setRawValue(first);
    QCOMPARE(labelsOf(manager), QStringList{"D"});

    // Unlike starting out with an empty setting, emptying it later warns, drops the list and
    // announces that.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Custom Actions Internal Error: ")));
    definitionsSetting()->setRawValue(QString());
    QCOMPARE(changedSpy.count(), 4);
    QVERIFY(!manager.hasActions());
}

void CustomActionManagerTest::actionReachesTheVehicle()
{
    QVERIFY(_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA));
    // Component 100 differs from the autopilot default, so the check of target_component shows
    // that the action's own value is sent.
    const CustomAction action(QStringLiteral("Camera"), MAV_CMD_USER_1, 100, {0.1f, -2, 3, 4, 5, 6, 7});

    action.sendTo(_connection.vehicle());

    QTRY_VERIFY_WITH_TIMEOUT(!receivedCommands(*_connection.simulated(), MAV_CMD_USER_1).isEmpty(),
                             TavTestWaits::arrivalMs);
    // The wait above returns from the case on failure, so first() has an element here.
    const mavlink_command_long_t command = receivedCommands(*_connection.simulated(), MAV_CMD_USER_1).first();
    QCOMPARE(command.target_system, ConnectedSimulatedVehicle::systemId);
    QCOMPARE(command.target_component, uint8_t(100));
    // Sent as the nearest 32-bit floats, not rounded through a double.
    QCOMPARE(command.param1, 0.1f);
    QCOMPARE(command.param2, -2.0f);
    QCOMPARE(command.param3, 3.0f);
    QCOMPARE(command.param4, 4.0f);
    QCOMPARE(command.param5, 5.0f);
    QCOMPARE(command.param6, 6.0f);
    QCOMPARE(command.param7, 7.0f);
}

void CustomActionManagerTest::actionWithoutVehicleSendsNothing()
{
    QVERIFY(_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA));
    // Uses a different command from the marker's, so the two can be told apart on arrival.
    const CustomAction action(QStringLiteral("Lights"), MAV_CMD_USER_1);

    action.sendTo(nullptr);
    // A command sent afterwards arrives alone.
    const CustomAction marker(QStringLiteral("Marker"), MAV_CMD_USER_2);
    marker.sendTo(_connection.vehicle());

    QTRY_VERIFY_WITH_TIMEOUT(!receivedCommands(*_connection.simulated(), MAV_CMD_USER_2).isEmpty(),
                             TavTestWaits::arrivalMs);
    // The link keeps order: with the marker in, a command sent before it would be in the record
    // too.
    QVERIFY(receivedCommands(*_connection.simulated(), MAV_CMD_USER_1).isEmpty());
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below.
TAV_REGISTER_APP_TEST(CustomActionManagerTest)
#include "CustomActionManagerTest.moc"
