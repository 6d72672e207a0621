/*
 * Each row of a table holds the text of a JSON command file and the commands that should come out
 * of it. The text is written to a temporary folder, loaded through the static
 * JoystickMavCommand::load, and the result is compared with the row entry by entry, in order. Bad
 * input has three outcomes here: the whole file gives nothing, one entry is skipped, or reading
 * stops at that entry.
 */
#include "JoystickMavCommand.h"

#include "TavTestApplication.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What a test row expects of one command read.
struct Expected
{
    QString name;
    int id;
    bool showError;
    float param1;
    float param7;
};

} // namespace

// QFETCH and addColumn pass the list through QVariant's type system, which needs this declaration
// at global scope.
Q_DECLARE_METATYPE(QList<Expected>)

// The custom command file: what is taken from it and what is left out.
class JoystickMavCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void missingFileGivesNone();
};

void JoystickMavCommandTest::load_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<Expected>>("expected");

    // Zero has no showError or parameters, so it must read as false and 0. An unknown key such as
    // "other" does not reject its entry.
    QTest::newRow("commands in file order")
        << QByteArray(R"({"version": 1, "commands": [
               {"id": 183, "name": "Servo", "showError": true, "param1": 9, "param7": 1.5, "other": "kept out"},
               {"id": 0, "name": "Zero"}]})")
        << QList<Expected>{{QStringLiteral("Servo"), 183, true, 9.0F, 1.5F}, {QStringLiteral("Zero"), 0, false, 0, 0}};
    QTest::newRow("version 2") << QByteArray(R"({"version": 2, "commands": [{"id": 183, "name": "Servo"}]})")
                               << QList<Expected>{};
    QTest::newRow("no version") << QByteArray(R"({"commands": [{"id": 183, "name": "Servo"}]})")
                                << QList<Expected>{};
    QTest::newRow("commands not an array") << QByteArray(R"({"version": 1, "commands": {"id": 183}})")
                                           << QList<Expected>{};
    QTest::newRow("a missing name skips the entry")
        << QByteArray(R"({"version": 1, "commands": [{"id": 183}, {"name": "No id"}, {"id": 184, "name": "B"}]})")
        << QList<Expected>{{QStringLiteral("B"), 184, false, 0, 0}};
    // Unlike an entry without a name, the 7 stops the reading: A is kept, but B after it is lost
    // although it is valid.
    QTest::newRow("a non-object ends the list")
        << QByteArray(R"({"version": 1, "commands": [{"id": 1, "name": "A"}, 7, {"id": 2, "name": "B"}]})")
        << QList<Expected>{{QStringLiteral("A"), 1, false, 0, 0}};
    // 65535 is the highest id taken. Top stands last to show that the four bad ids before it are
    // skipped one by one.
    QTest::newRow("ids outside MAV_CMD's range or not whole")
        << QByteArray(R"({"version": 1, "commands": [{"id": 65536, "name": "Big"}, {"id": -1, "name": "Neg"},
               {"id": 3.5, "name": "Half"}, {"id": "16", "name": "Text"}, {"id": 65535, "name": "Top"}]})")
        << QList<Expected>{{QStringLiteral("Top"), 65535, false, 0, 0}};
    // 1e300 is beyond a float's maximum of about 3.4e38. One bad parameter drops its whole entry,
    // not just that value.
    QTest::newRow("parameters a float cannot hold")
        << QByteArray(R"({"version": 1, "commands": [{"id": 1, "name": "Huge", "param2": 1e300},
               {"id": 2, "name": "Text", "param3": "x"}, {"id": 3, "name": "Fine", "param1": -2}]})")
        << QList<Expected>{{QStringLiteral("Fine"), 3, false, -2.0F, 0}};
    QTest::newRow("a name or flag of the wrong type")
        << QByteArray(R"({"version": 1, "commands": [{"id": 1, "name": 5}, {"id": 2, "name": "F", "showError": 1}]})")
        << QList<Expected>{};
    QTest::newRow("not JSON") << QByteArray("{\"version\": 1,") << QList<Expected>{};
}

void JoystickMavCommandTest::load()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<Expected>, expected);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("JoystickMavCommands.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    // Closing flushes the buffered bytes, so that load() reads the complete text.
    file.close();

    const QList<JoystickMavCommand> commands = JoystickMavCommand::load(path);
    // A failed QCOMPARE leaves the function, so expected.at(index) below stays in range.
    QCOMPARE(commands.size(), expected.size());
    for (int index = 0; index < commands.size(); ++index) {
        const JoystickMavCommand& command = commands.at(index);
        const Expected& want = expected.at(index);
        QCOMPARE(command.name(), want.name);
        QCOMPARE(command.id(), want.id);
        QCOMPARE(command.showError(), want.showError);
        QCOMPARE(command.param(0), want.param1);
        // param() counts from zero, so index 6 is param7.
        QCOMPARE(command.param(6), want.param7);
    }
}

void JoystickMavCommandTest::missingFileGivesNone()
{
    QTemporaryDir folder;
    QVERIFY(JoystickMavCommand::load(folder.filePath(QStringLiteral("JoystickMavCommands.json"))).isEmpty());
}

#include "JoystickMavCommandTest.moc"

TAV_REGISTER_APP_TEST(JoystickMavCommandTest)
