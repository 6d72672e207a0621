/*
 * Runs ParameterEditorController against one connected Copter and compares its category tree,
 * search results, change signals and saved files with fixed expectations. initTestCase makes the
 * connection once, and each case then builds its own controller on it, so selection, search text
 * and flags start afresh while the parameters are shared. init puts the message "marker" on show
 * before each case, so that a case can tell a new message from silence. Cases that expect a
 * message poll for it within a time limit, since it may be shown after the call has returned.
 */
#include "ParameterEditorController.h"

#include "ConnectedSimulatedVehicle.h"
#include "CopterParameterVehicle.h"
#include "FileSizeLimit.h"
#include "ParameterEditorCategory.h"
#include "ParameterEditorGroup.h"
#include "ParameterEditorSignalRecorder.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace VehicleTestHelpers;

// The parameter editor's tree, search and files on the Copter set of a
// simulated ArduPilot vehicle over TCP, with the real ArduPilot metadata. No
// case changes the vehicle or its parameters: all share one, whose download
// is the cost of the class.
class ParameterEditorControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void treeFollowsTheMetadata();
    void search_data();
    void search();
    void endingTheSearchSelectsTheFirstCategory();
    void searchParameters_data();
    void searchParameters();
    void writersSignalOnlyOnChange();
    void saveToFile_data();
    void saveToFile();
    void saveToUnwritablePathTellsTheUser();
    void fullDiskKeepsTheEarlierFile();
    void unreadableDiffFileTellsTheUser();

private:
    ConnectedSimulatedVehicle _connection;
    QTemporaryDir _folder;
};

void ParameterEditorControllerTest::initTestCase()
{
    // QSKIP in initTestCase skips every case of the class, as none of them could run without the
    // vehicle connected at the end of this method.
    if (!QFile::exists(CopterParameterVehicle::parameterFile)) {
        QSKIP("Built without the ArduPilot data folder");
    }
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
    // Checked once here, since the cases build their paths in this folder without looking again.
    QVERIFY(_folder.isValid());
    QVERIFY(CopterParameterVehicle::connect(_connection));
}

void ParameterEditorControllerTest::cleanupTestCase()
{
    // The member would otherwise hold its connection until the test object itself is destroyed,
    // after closeEverything() has run.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

// Runs before each data row too. It replaces whatever an earlier case left on show: saveToFile()
// expects the marker to be still there at its end, while the failure cases wait for it to give way
// to their own text.
void ParameterEditorControllerTest::init()
{
    tavApp()->showAppMessage(QStringLiteral("marker"));
}

void ParameterEditorControllerTest::treeFollowsTheMetadata()
{
    ParameterEditorController controller;

    // ArduPilot's two user levels, "Standard" first; parameters whose
    // metadata names no level are "Other", last.
    QCOMPARE(CopterParameterVehicle::namesOf(controller.categories()), (QStringList{"Standard", "Advanced", "Other"}));
    // One entry for each category, by index. The comparison above has already fixed the count at
    // three, so at(index) below stays in range.
    const QStringList firstGroups = {"ACRO", "ACRO", "ATC"};
    for (int index = 0; index < controller.categories()->count(); ++index) {
        const auto* category = controller.categories()->value<ParameterEditorCategory>(index);
        const QStringList groups = CopterParameterVehicle::namesOf(category->groups());
        QCOMPARE(groups.first(), firstGroups.at(index));
        QCOMPARE(groups.last(), QStringLiteral("Misc"));
        // Groups come in the order of their first parameter name, "Misc" last.
        QString previousFirst;
        for (int group = 0; group < category->groups()->count(); ++group) {
            const auto* entry = category->groups()->value<ParameterEditorGroup>(group);
            const QStringList facts = CopterParameterVehicle::namesOf(entry->facts());
            QVERIFY(!facts.isEmpty());
            QVERIFY2(std::is_sorted(facts.cbegin(), facts.cend()), qPrintable(entry->name()));
            if (entry->name() == QLatin1String("Misc")) {
                // "Misc" has to hold the last index. It then skips the order check, since its
                // first name may well sort before those of the groups ahead of it.
                QCOMPARE(group, groups.count() - 1);
                continue;
            }
            // previousFirst starts as a null string, which sorts before any non-empty name, so the
            // first group passes. The comparison is strict: two groups that start with the same
            // name would fail.
            QVERIFY2(previousFirst < facts.first(), qPrintable(entry->name()));
            previousFirst = facts.first();
        }
    }
    const auto* standard = controller.categories()->value<ParameterEditorCategory>(0);
    const auto* pilotGroup = standard->group(QStringLiteral("PILOT"));
    QVERIFY(pilotGroup);
    QVERIFY(CopterParameterVehicle::namesOf(pilotGroup->facts()).contains(QStringLiteral("PILOT_SPEED_UP")));

    // The first category and its first group are shown.
    QCOMPARE(controller.currentCategory(), standard);
    QCOMPARE(controller.currentGroup(), standard->groups()->get(0));
    QCOMPARE(controller.parameters(), standard->groups()->value<ParameterEditorGroup>(0)->facts());
}

void ParameterEditorControllerTest::search_data()
{
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QStringList>("expected");

    // None of these four names holds "yaw", and PILOT_Y_RATE lacks "acro" as well, so the words
    // must also be looked for in text other than the name. Each word has to be found, in any
    // place.
    QTest::newRow("two words, blanks around and between")
        << "  acro    yaw  " << QStringList{"ACRO_Y_EXPO", "ACRO_Y_RATE", "ACRO_Y_RATE_TC", "PILOT_Y_RATE"};
    QTest::newRow("words in any letter case") << "PILOT speed" << QStringList{"PILOT_SPEED_DN", "PILOT_SPEED_UP"};
    // The anchors make the expression cover the whole name: ACRO_Y_RATE_TC, found by the first
    // row, is left out here by the "$".
    QTest::newRow("regular expression") << "^ACRO_(RP|Y)_RATE$" << QStringList{"ACRO_RP_RATE", "ACRO_Y_RATE"};
}

void ParameterEditorControllerTest::search()
{
    QFETCH(QString, searchText);
    QFETCH(QStringList, expected);
    ParameterEditorController controller;
    // Made after the controller, so the signals of its first selection are not in the list.
    ParameterEditorSignalRecorder recorder(controller);

    controller.setSearchText(searchText);

    // The whole list is compared, so a signal too many, or the same signals in another order,
    // fails as well.
    QCOMPARE(recorder.names, (QStringList{"parameters", "searchText"}));
    QCOMPARE(CopterParameterVehicle::namesOf(controller.parameters()), expected);
    QCOMPARE(controller.currentCategory(), nullptr);
    QCOMPARE(controller.currentGroup(), nullptr);
}

void ParameterEditorControllerTest::endingTheSearchSelectsTheFirstCategory()
{
    ParameterEditorController controller;
    // Index 1 is "Advanced". Starting away from the first category shows that the end of a search
    // selects "Standard" anew and does not bring back what was selected before it.
    QObject* advanced = controller.categories()->get(1);
    controller.setCurrentCategory(advanced);
    QCOMPARE(controller.currentGroup(), advanced->property("groups").value<QmlObjectListModel*>()->get(0));
    controller.setSearchText(QStringLiteral("pilot"));
    ParameterEditorSignalRecorder recorder(controller);

    // Blanks alone hold no word to look for and count as no search, although the text itself
    // differs from both "pilot" and the empty string.
    controller.setSearchText(QStringLiteral("  "));

    // The innermost signal is recorded first: the new parameters, then the group that brought
    // them, then the category that brought the group, and last the search text that started it
    // all.
    QCOMPARE(recorder.names, (QStringList{"parameters", "currentGroup", "currentCategory", "searchText"}));
    const auto* standard = controller.categories()->value<ParameterEditorCategory>(0);
    QCOMPARE(controller.currentCategory(), standard);
    QCOMPARE(controller.currentGroup(), standard->groups()->get(0));
    QCOMPARE(controller.parameters(), standard->groups()->value<ParameterEditorGroup>(0)->facts());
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
    // The same text finds two names in the first row. With both flags off, neither place is looked
    // at and the list is empty.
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
    ParameterEditorController controller;

    // The names come back as the return value; no search text is set on the controller for this.
    QCOMPARE(controller.searchParameters(searchText, inName, inDescriptions), expected);
}

void ParameterEditorControllerTest::writersSignalOnlyOnChange()
{
    ParameterEditorController controller;
    ParameterEditorSignalRecorder recorder(controller);
    QObject* standard = controller.categories()->get(0);
    QObject* group = controller.currentGroup();

    // Each call up to the comparison writes the value the controller already holds. The empty list
    // therefore also pins down the starting state: first category and group selected, no search
    // text, and all three flags off.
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
    // Without this, the two flag names would stand at the head of the comparison at the end.
    recorder.names.clear();

    // An object that is not a category or group stands for none.
    controller.setCurrentGroup(standard);
    QCOMPARE(controller.currentGroup(), nullptr);
    QCOMPARE(controller.parameters(), nullptr);
    controller.setCurrentCategory(group);
    QCOMPARE(controller.currentCategory(), nullptr);
    // The first call gives "parameters" and "currentGroup". The second adds only
    // "currentCategory", because group and parameters were already null by then.
    QCOMPARE(recorder.names, (QStringList{"parameters", "currentGroup", "currentCategory"}));
}

void ParameterEditorControllerTest::saveToFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");

    // "written" is the file that has to exist afterwards. The extension is added only when the
    // last part of the path has no dot, whatever follows that dot.
    QTest::newRow("no dot gets the extension") << "params" << "params.params";
    QTest::newRow("own extension kept") << "copter.txt" << "copter.txt";
    QTest::newRow("any dot in the last part counts") << "copter.v2 backup" << "copter.v2 backup";
    QTest::newRow("dot of a folder does not count") << "saved.d/params" << "saved.d/params.params";
}

void ParameterEditorControllerTest::saveToFile()
{
    QFETCH(QString, name);
    QFETCH(QString, written);
    // Needed by the row that saves into a folder. mkpath() also succeeds when the folder is
    // already there, so repeating it for each row does no harm.
    QVERIFY(QDir(_folder.path()).mkpath(QStringLiteral("saved.d")));
    ParameterEditorController controller;

    controller.saveToFile(_folder.filePath(name));

    QFile file(_folder.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // The last line ends in a newline, which would give an empty part after it; skipping empty
    // parts keeps first() and the count below to real lines.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    file.close();
    // Removed before the comparisons, because a failed one returns at once and would leave the
    // file behind for later rows.
    QVERIFY(QFile::remove(file.fileName()));
    QCOMPARE(lines.first(), QStringLiteral("# Onboard parameters for Vehicle 42"));
    const QStringList parameterLines = lines.filter(QRegularExpression(QStringLiteral("^[^#]")));
    QCOMPARE(parameterLines.count(), CopterParameterVehicle::parameters().count());
    // Fields are separated by tabs and begin with system id, component id, name and value.
    QVERIFY(parameterLines.contains(QStringLiteral("42\t1\tPILOT_SPEED_UP\t250\t4")));
    // 0.3 held as a 32-bit float is 0.300000011920928955078125. The file gives it to 18 decimals
    // and does not shorten it to 0.3.
    QVERIFY(parameterLines.contains(QStringLiteral("42\t1\tACRO_RP_EXPO\t0.300000011920928955\t9")));
    // A save that works shows no message, so the marker set by init() still stands.
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
}

void ParameterEditorControllerTest::saveToUnwritablePathTellsTheUser()
{
    ParameterEditorController controller;
    // The folder "missing" is never made, so the file cannot be created. The expected message ends
    // in "params.params", which shows that the extension is added before the attempt.
    const QString path = _folder.filePath(QStringLiteral("missing/params"));

    controller.saveToFile(path);
    // An empty name does nothing at all.
    controller.saveToFile(QString());

    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(),
                              QStringLiteral("Unable to create file: %1.params : No such file or directory").arg(path),
                              TavTestWaits::arrivalMs);
    QVERIFY(!QFile::exists(path + QStringLiteral(".params")));
}

// A file-size limit below the parameter file stands in for a full disk.
void ParameterEditorControllerTest::fullDiskKeepsTheEarlierFile()
{
    ParameterEditorController controller;
    // A folder of its own, so that the listing at the end holds nothing from other cases.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.params"));
    // The value 100 differs from the vehicle's 250, so a file that was rewritten even in part
    // would not compare equal.
    const QByteArray earlier("# Onboard parameters saved before\n42\t1\tPILOT_SPEED_UP\t100\t4\n");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
    file.close();

    {
        // The earlier file with its single parameter would just fit this limit, the whole set does
        // not. The block ends the limit as soon as the save has returned.
        const FileSizeLimit diskFull(earlier.size());
        controller.saveToFile(path);
    }

    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(),
                              QStringLiteral("Unable to create file: %1 : File too large").arg(path),
                              TavTestWaits::arrivalMs);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), earlier);
    // Hidden files are listed too, so a temporary file left beside the saved one would be found.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("saved.params")});
}

void ParameterEditorControllerTest::unreadableDiffFileTellsTheUser()
{
    ParameterEditorController controller;
    const QString path = _folder.filePath(QStringLiteral("missing.params"));

    // The failure is told twice: by the return value, and by a message that gives the path as it
    // was passed, without an added extension.
    QVERIFY(!controller.buildDiffFromFile(path));

    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(), QStringLiteral("Unable to open file: %1").arg(path),
                              TavTestWaits::arrivalMs);
}

// The .moc file has to be included below, as the class with Q_OBJECT is declared in this source
// file and not in a header.
TAV_REGISTER_APP_TEST(ParameterEditorControllerTest)
#include "ParameterEditorControllerTest.moc"
