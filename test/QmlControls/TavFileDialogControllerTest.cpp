/*
 * Runs the file dialog controller on path strings and on real folders: completing a name from the
 * dialog's filters, listing, testing and deleting files, turning URLs into paths and making
 * folders. Tests that need a controller build their own, and those that need files mostly work in
 * a QTemporaryDir that removes itself. An expected warning is announced with ignoreMessage()
 * before the call that causes it, because Qt Test fails a test whose announced message never
 * comes.
 */
#include "TavFileDialogController.h"

#include "TavLoggingCategoryRegister.h"
#include "TavTestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// The file dialogs' queries on real temporary folders.
class TavFileDialogControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void fullyQualifiedFilename_data();
    void fullyQualifiedFilename();
    void unsupportedFiltersAreReported();
    void withoutFiltersTheNameIsKept();
    void getFilesListsMatchingFilesByName();
    void getFilesOnMissingFolderIsEmpty();
    void filesAreTestedAndDeleted();
    void urlsBecomeLocalPaths();
    void privateFoldersAreNewAndOwnerOnly();
    void privateFolderInMissingFolderIsEmpty();
    void makeFolder_data();
    void makeFolder();
    void shortMobilePathIsThePathItself();
    void categoryIsRegistered();
};

void TavFileDialogControllerTest::fullyQualifiedFilename_data()
{
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("expected");

    // The order counts: the first usable filter supplies a missing extension, while an extension
    // named by a later filter is accepted as it stands.
    const QStringList planAndKml = {"*.plan", "*.kml"};
    QTest::newRow("no extension takes the first") << "route" << planAndKml << "route.plan";
    QTest::newRow("second filter's extension kept") << "route.kml" << planAndKml << "route.kml";
    QTest::newRow("first filter's extension kept") << "route.plan" << planAndKml << "route.plan";
    // The filter's extension is compared without its dot. "myplan" ends in "plan", so it passes as
    // complete and gets nothing added.
    QTest::newRow("extension test is a plain suffix") << "myplan" << QStringList{"*.plan"} << "myplan";
    // "PLAN" does not equal "plan", so the name counts as incomplete and becomes "route.PLAN" plus
    // ".plan".
    QTest::newRow("suffix test minds letter case") << "route.PLAN" << QStringList{"*.plan"} << "route.PLAN.plan";
    QTest::newRow("any-extension filter skipped") << "route" << QStringList{"*.*", "*.kml"} << "route.kml";
    QTest::newRow("wildcard filter skipped") << "route" << QStringList{"*", "*.kml"} << "route.kml";
    // Filters that name no extension complete the name with an empty one.
    QTest::newRow("only any-extension filters") << "route" << QStringList{"*.*", "*"} << "route.";
}

void TavFileDialogControllerTest::fullyQualifiedFilename()
{
    QFETCH(QString, filename);
    QFETCH(QStringList, filters);
    QFETCH(QString, expected);
    TavFileDialogController controller;

    // The test makes no "/plans" folder, as the result is compared as text: folder, one slash,
    // then the completed name.
    QCOMPARE(controller.fullyQualifiedFilename(QStringLiteral("/plans"), filename, filters),
             QStringLiteral("/plans/") + expected);
}

void TavFileDialogControllerTest::unsupportedFiltersAreReported()
{
    TavFileDialogController controller;
    const QString described = QStringLiteral("Plan files (*.plan)");
    // The pattern asks for the complaint and the offending filter text. A filter with a
    // description in front is reported and passed over, so the next one, "*.kml", completes the
    // name.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unsupported name filter format.*Plan files")));

    QCOMPARE(controller.fullyQualifiedFilename(QStringLiteral("/plans"), QStringLiteral("route"),
                                               {described, QStringLiteral("*.kml")}),
             QStringLiteral("/plans/route.kml"));
}

void TavFileDialogControllerTest::withoutFiltersTheNameIsKept()
{
    TavFileDialogController controller;

    // With the filter argument left out, not even a dot is added. Compare the row with only
    // any-extension filters, where "route" becomes "route.".
    QCOMPARE(controller.fullyQualifiedFilename(QStringLiteral("/plans"), QStringLiteral("route")),
             QStringLiteral("/plans/route"));
}

void TavFileDialogControllerTest::getFilesListsMatchingFilesByName()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The files are made in the order b, a, c, so the sorted list expected below cannot come from
    // the order of creation. "notes.txt" matches neither filter.
    for (const char* name : {"b.plan", "a.plan", "c.kml", "notes.txt"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        // Opening for writing is enough to create an empty file, and the QFile closes it when the
        // loop pass ends.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A folder that matches the filters is no file.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.plan")));
    TavFileDialogController controller;

    // The answer holds bare names without the folder's path, and "folder.plan" is left out
    // although its name fits.
    QCOMPARE(controller.getFiles(folder.path(), {QStringLiteral("*.plan"), QStringLiteral("*.kml")}),
             (QStringList{"a.plan", "b.plan", "c.kml"}));
    QCOMPARE(controller.getFiles(folder.path(), {QStringLiteral("*.shp")}), QStringList());
}

void TavFileDialogControllerTest::getFilesOnMissingFolderIsEmpty()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TavFileDialogController controller;

    // The "*" filter would match whatever was there, so the empty list can only come from the
    // folder being absent.
    QCOMPARE(controller.getFiles(folder.filePath(QStringLiteral("missing")), {QStringLiteral("*")}), QStringList());
}

void TavFileDialogControllerTest::filesAreTestedAndDeleted()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("route.plan"));
    TavFileDialogController controller;
    QVERIFY(!controller.fileExists(path));
    {
        // The inner block closes the file before the controller deletes it, since some platforms
        // refuse to delete an open file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QVERIFY(controller.fileExists(path));
    controller.deleteFile(path);
    QVERIFY(!controller.fileExists(path));
    // QFile is asked directly too, so that the deletion does not rest on the controller's own
    // fileExists() alone.
    QVERIFY(!QFile::exists(path));
    // A file that is not there: nothing to report.
    controller.deleteFile(path);
}

void TavFileDialogControllerTest::urlsBecomeLocalPaths()
{
    TavFileDialogController controller;

    // The %20 has to come back as a space, because the result is used as a path and no longer as a
    // URL.
    QCOMPARE(controller.urlToLocalFile(QUrl(QStringLiteral("file:///tmp/my%20route.plan"))),
             QStringLiteral("/tmp/my route.plan"));
    // A URL with another scheme has no local path and gives an empty string.
    QCOMPARE(controller.urlToLocalFile(QUrl(QStringLiteral("https://example.invalid/route.plan"))), QString());
}

void TavFileDialogControllerTest::privateFoldersAreNewAndOwnerOnly()
{
    TavFileDialogController controller;
    // Both calls pass the same prefix, so the two folders can differ only in what the controller
    // adds after "Orvane-check-".
    const QString first = controller.makePrivateFolder(QStringLiteral("Orvane-check"));
    const QString second = controller.makePrivateFolder(QStringLiteral("Orvane-check"));
    const auto removeBoth = qScopeGuard([&] {
        QDir(first).removeRecursively();
        QDir(second).removeRecursively();
    });

    QVERIFY(!first.isEmpty());
    QVERIFY(first != second);
    for (const QString& path : {first, second}) {
        const QFileInfo folder(path);
        QVERIFY(folder.isDir());
        QCOMPARE(folder.absolutePath(), QDir::temp().absolutePath());
        QVERIFY(folder.fileName().startsWith(QStringLiteral("Orvane-check-")));
        // These are all the permission bits of group and others. Masked with them, an owner-only
        // folder leaves nothing, whereas rwxr-x--- would leave ReadGroup and ExeGroup and fail.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(folder.permissions() & others, QFile::Permissions());
        QVERIFY(folder.permissions().testFlag(QFile::WriteOwner));
    }
}

void TavFileDialogControllerTest::privateFolderInMissingFolderIsEmpty()
{
    TavFileDialogController controller;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not make a private folder")));

    // The slash places the new folder inside "no-such-folder", which is not created on the way.
    // The failure shows as a warning and an empty path.
    QCOMPARE(controller.makePrivateFolder(QStringLiteral("no-such-folder/Orvane-check")), QString());
}

void TavFileDialogControllerTest::makeFolder_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("made");
    // An empty relative path stands for the temporary root itself, and a folder that already
    // exists counts as made.
    QTest::newRow("existing folder") << QString() << true;
    // Two levels are missing here, so the parent "new" has to be made as well as "deeper".
    QTest::newRow("missing folders") << QStringLiteral("new/deeper") << true;
    QTest::newRow("a file") << QStringLiteral("plain") << false;
    // "plain" is a regular file, so no folder can be made beneath it.
    QTest::newRow("below a file") << QStringLiteral("plain/route") << false;
}

void TavFileDialogControllerTest::makeFolder()
{
    QFETCH(QString, relative);
    QFETCH(bool, made);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QFile plain(root.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString path = relative.isEmpty() ? root.path() : root.filePath(relative);
    if (!made) {
        // Announced just for the rows expected to fail, as a row that succeeds would never produce
        // the message.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not make the folder")));
    }

    const QString reason = TavFileDialogController().makeFolder(path);

    // makeFolder() returns the reason for a failure, so an empty string means success.
    QCOMPARE(reason.isEmpty(), made);
    QCOMPARE(QFileInfo(path).isDir(), made);
    // A file standing in the way has to survive the failed attempt and must not be replaced by a
    // folder.
    QVERIFY(QFileInfo(plain.fileName()).isFile());
}

void TavFileDialogControllerTest::shortMobilePathIsThePathItself()
{
    TavFileDialogController controller;
    // A plain string has to match the whole message, unlike the patterns used in the other tests.
    // In this build the call warns and hands its argument back unchanged.
    QTest::ignoreMessage(QtWarningMsg, "TavFileDialogController::fullFolderPathToShortMobilePath should only be used "
                                       "in mobile builds");

    QCOMPARE(controller.fullFolderPathToShortMobilePath(QStringLiteral("/home/user/Plans")),
             QStringLiteral("/home/user/Plans"));
}

void TavFileDialogControllerTest::categoryIsRegistered()
{
    // Nothing here makes a controller, so when this test runs alone the category has to be listed
    // without one.
    QVERIFY(TavLoggingCategoryRegister::instance()->registeredCategories().contains(
        QStringLiteral("TavFileDialogControllerLog")));
}

TAV_REGISTER_TEST(TavFileDialogControllerTest)
#include "TavFileDialogControllerTest.moc"
