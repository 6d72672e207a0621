/*
 * Checks the application-wide settings by changing them and looking at what follows outside them:
 * folders on disk, the global palette theme, the main window's message dialog, the application's
 * language and the stored settings. Tests of live behavior go through the AppSettings object of
 * the running application, so a value one test leaves behind is the start value of the next. Moves
 * of old keys are tested by writing them with QSettings and then reading them through a second
 * AppSettings object or a static function. Qt Test runs the slots in declaration order with
 * cleanup() after each, and the checks of default values depend on that order.
 */
#include "AppSettings.h"
#include "SettingsManager.h"
#include "SettingsOnDisk.h"
#include "TavApplication.h"
#include "TavPalette.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Holds the same eight names as folderGetters. A new sub-folder belongs in both lists, or either
// the check on disk or the check of the getters passes it by.
const QStringList saveSubFolders = {"Parameters", "Telemetry", "Missions",  "Logs",
                                    "Video",      "Photo",     "CrashLogs", "CustomActions"};

// The folder getters, by QML property, and the sub-folder each names.
const QList<QPair<const char*, const char*>> folderGetters = {
    {"missionSavePath", "Missions"},    {"parameterSavePath", "Parameters"},
    {"telemetrySavePath", "Telemetry"}, {"logSavePath", "Logs"},
    {"videoSavePath", "Video"},         {"photoSavePath", "Photo"},
    {"crashSavePath", "CrashLogs"},     {"customActionsSavePath", "CustomActions"},
};

} // namespace

// The application settings own the save folder, the color scheme, the
// language choice and the moves of settings from older versions.
class AppSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // Has to stay the first test: cleanup() replaces the default save path as soon as one test has
    // run.
    void emptyFileGivesDocumentsSaveFolder();
    // Runs before paletteFollowsColorScheme(), which writes the color scheme, so that the default
    // is still in place here.
    void emptyFileGivesDarkPalette();
    void paletteFollowsColorScheme();
    void newSavePathCreatesFolders();
    void emptySavePathLeavesFolderGettersEmpty();
    void missingSaveFolderLeavesFolderGettersEmpty();
    void unusableSaveFolderIsReportedToUser_data();
    void unusableSaveFolderIsReportedToUser();
    void oldKeysMove_data();
    void oldKeysMove();
    void savedLanguage_data();
    void savedLanguage();
    void languageChangeIsApplied();
    void firstRunPromptIdsToList_data();
    void firstRunPromptIdsToList();
    void markingPromptShownAppendsOnce_data();
    void markingPromptShownAppendsOnce();
    // Qt Test calls this after every test function and after every data row, also when one has
    // failed.
    void cleanup();

private:
    AppSettings* _appSettings() const { return tavApp()->toolbox()->settingsManager()->appSettings(); }
    void _setSavePath(const QString& path) { _appSettings()->savePath()->setRawValue(path); }
    // Reads the text from the first QML root object, so the main window must be loaded before the
    // call; first() may not be used on an empty list.
    QString _messageDialogText() const;

    // Shared by all tests and deleted with the test object. Tests therefore use different names
    // below it, such as "nested", "working", "removed" and "blocked", so that no test finds
    // folders made by another.
    QTemporaryDir _tempDir;
};

void AppSettingsTest::cleanup()
{
    // Moves the save path to a usable folder, so that an empty, removed or blocked path from one
    // test is not the starting point of the next.
    _setSavePath(_tempDir.filePath(QStringLiteral("save")));
}

QString AppSettingsTest::_messageDialogText() const
{
    QObject* root = tavApp()->qmlAppEngine()->rootObjects().first();
    return root->findChild<QObject*>(QStringLiteral("messageDialog"))->property("text").toString();
}

void AppSettingsTest::emptyFileGivesDocumentsSaveFolder()
{
    const QString expected =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(QStringLiteral("Orvane"));
    QCOMPARE(_appSettings()->savePath()->rawValue().toString(), expected);
    // The default must also be found in the stored settings, although nothing in this test has set
    // it.
    QCOMPARE(SettingsOnDisk::value(QString(), QStringLiteral("savePath")), expected);
    for (const QString& folder : saveSubFolders) {
        QVERIFY2(QFileInfo(QDir(expected).filePath(folder)).isDir(), qPrintable(folder));
    }
    for (const auto& [property, folder] : folderGetters) {
        QCOMPARE(_appSettings()->property(property).toString(), QDir(expected).filePath(QLatin1String(folder)));
    }
}

void AppSettingsTest::emptyFileGivesDarkPalette()
{
    // The stored choice and the theme in use are checked separately, as the value 1 has an effect
    // only once it has been passed on to TavPalette.
    QCOMPARE(_appSettings()->indoorPalette()->rawValue(), QVariant(1u));
    QCOMPARE(TavPalette::globalTheme(), TavPalette::Dark);
}

void AppSettingsTest::paletteFollowsColorScheme()
{
    TavPalette palette;
    // The spy watches an ordinary palette object that the test never touches, so each count shows
    // that a change of the setting reaches palettes that already exist.
    QSignalSpy paletteSpy(&palette, &TavPalette::paletteChanged);

    // Counts as a change only because the scheme is still 1 here; starting from 0 would leave the
    // spy at zero.
    _appSettings()->indoorPalette()->setRawValue(0u);
    QCOMPARE(TavPalette::globalTheme(), TavPalette::Light);
    QCOMPARE(paletteSpy.count(), 1);

    // A theme that does not change is not announced.
    _appSettings()->indoorPalette()->forceSetRawValue(0u);
    QCOMPARE(paletteSpy.count(), 1);

    // Besides testing the way back, this leaves the dark scheme in place for the tests that
    // follow.
    _appSettings()->indoorPalette()->setRawValue(1u);
    QCOMPARE(TavPalette::globalTheme(), TavPalette::Dark);
    QCOMPARE(paletteSpy.count(), 2);
}

void AppSettingsTest::newSavePathCreatesFolders()
{
    QSignalSpy pathsSpy(_appSettings(), &AppSettings::savePathsChanged);
    // None of the three levels exists yet, so the parents have to be created along with the save
    // folder.
    const QString saveFolder = _tempDir.filePath(QStringLiteral("nested/deeper/save"));

    _setSavePath(saveFolder);
    // One change of the path gives one signal, however many sub-folders are created for it.
    QCOMPARE(pathsSpy.count(), 1);
    for (const QString& folder : saveSubFolders) {
        QVERIFY2(QFileInfo(QDir(saveFolder).filePath(folder)).isDir(), qPrintable(folder));
    }
    for (const auto& [property, folder] : folderGetters) {
        QCOMPARE(_appSettings()->property(property).toString(), QDir(saveFolder).filePath(QLatin1String(folder)));
    }
}

void AppSettingsTest::emptySavePathLeavesFolderGettersEmpty()
{
    // An empty path names the working folder, where the sub-folders appear.
    const QString previousFolder = QDir::currentPath();
    const QString workingFolder = _tempDir.filePath(QStringLiteral("working"));
    // The folder has to exist first, because QDir::setCurrent() fails on a missing one.
    QVERIFY(QDir().mkpath(workingFolder));
    QVERIFY(QDir::setCurrent(workingFolder));

    _setSavePath(QString());
    // Restored before the checks: a failing QVERIFY2 returns from the function at once and would
    // leave the whole process in the temporary folder.
    QDir::setCurrent(previousFolder);

    // The getters stay empty even though the loop after this one finds the sub-folders on disk. An
    // empty save path thus counts as no folder for callers, whatever was created.
    for (const auto& [property, folder] : folderGetters) {
        QVERIFY2(_appSettings()->property(property).toString().isEmpty(), property);
    }
    for (const QString& folder : saveSubFolders) {
        QVERIFY2(QFileInfo(QDir(workingFolder).filePath(folder)).isDir(), qPrintable(folder));
    }
}

void AppSettingsTest::missingSaveFolderLeavesFolderGettersEmpty()
{
    const QString saveFolder = _tempDir.filePath(QStringLiteral("removed"));
    _setSavePath(saveFolder);
    // The folder disappears without any change of the setting, so the getters can only notice it
    // by looking at the disk when they are called.
    QVERIFY(QDir(saveFolder).removeRecursively());

    QVERIFY(_appSettings()->telemetrySavePath().isEmpty());
    QVERIFY(_appSettings()->crashSavePath().isEmpty());
}

void AppSettingsTest::unusableSaveFolderIsReportedToUser_data()
{
    // Both paths are relative to the temporary folder, and %1 in the message stands for that
    // folder until the test fills it in.
    QTest::addColumn<QString>("savePath");
    QTest::addColumn<QString>("blockingFile");
    QTest::addColumn<QString>("message");

    // "file" is a plain file, so no folder can be made below it and the save folder itself fails.
    QTest::newRow("folder below a file") << "file/save"
                                         << "file"
                                         << "The save folder \"%1/file/save\" could not be created.";
    // Here "blocked" can be created and only its Telemetry entry is taken, so the message names
    // that one sub-folder and not the other seven.
    QTest::newRow("sub-folder taken by a file") << "blocked"
                                                << "blocked/Telemetry"
                                                << "The folders Telemetry of the save folder \"%1/blocked\" "
                                                   "could not be created or are not writable.";
}

void AppSettingsTest::unusableSaveFolderIsReportedToUser()
{
    QFETCH(QString, savePath);
    QFETCH(QString, blockingFile);
    QFETCH(QString, message);

    // The dialog is read from the loaded QML window. The boot is done once; a later row finds the
    // window already there.
    if (!tavApp()->mainWindow()) {
        QVERIFY(tavApp()->_initNormalBoot());
    }
    // Makes the parent of the blocking file: the temporary folder itself for "file", the folder
    // "blocked" for "blocked/Telemetry".
    QVERIFY(QDir().mkpath(QFileInfo(_tempDir.filePath(blockingFile)).path()));
    QFile blocker(_tempDir.filePath(blockingFile));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const QString expected = message.arg(_tempDir.path());
    // Must be registered before the path is set. Qt Test then also fails the test if exactly this
    // warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, expected.toUtf8().constData());
    _setSavePath(_tempDir.filePath(savePath));

    // Polls with the event loop running, since the text may reach the dialog after the setter has
    // returned. startsWith() leaves room for text behind the expected message.
    QTRY_VERIFY_WITH_TIMEOUT(_messageDialogText().startsWith(expected), TavTestWaits::arrivalMs);
    // Nothing else is lost: the choice stays and can be corrected.
    QCOMPARE(_appSettings()->savePath()->rawValue().toString(), _tempDir.filePath(savePath));
}

void AppSettingsTest::oldKeysMove_data()
{
    // The old keys are written to the settings as they stand; the expected keys are property names
    // of AppSettings with the raw values they must then have.
    QTest::addColumn<QVariantMap>("oldKeys");
    QTest::addColumn<QVariantMap>("expected");

    QTest::newRow("PX4 firmware stays") << QVariantMap{{"offlineEditingFirmwareType", 12}}
                                        << QVariantMap{{"offlineEditingFirmwareClass", 12u}};
    QTest::newRow("ArduPilot firmware stays")
        << QVariantMap{{"offlineEditingFirmwareType", 3}} << QVariantMap{{"offlineEditingFirmwareClass", 3u}};
    QTest::newRow("generic firmware") << QVariantMap{{"offlineEditingFirmwareType", 0}}
                                      << QVariantMap{{"offlineEditingFirmwareClass", 0u}};
    // 9 is neither of the two firmware numbers kept above, 12 and 3, so it ends as 0.
    QTest::newRow("other firmware becomes generic")
        << QVariantMap{{"offlineEditingFirmwareType", 9}} << QVariantMap{{"offlineEditingFirmwareClass", 0u}};
    QTest::newRow("quadrotor") << QVariantMap{{"offlineEditingVehicleType", 2}}
                               << QVariantMap{{"offlineEditingVehicleClass", 2u}};
    // Several old types fall into one class: 13 becomes 2, the same class that the quadrotor's 2
    // keeps.
    QTest::newRow("hexarotor is multi-rotor")
        << QVariantMap{{"offlineEditingVehicleType", 13}} << QVariantMap{{"offlineEditingVehicleClass", 2u}};
    QTest::newRow("boat is rover") << QVariantMap{{"offlineEditingVehicleType", 11}}
                                   << QVariantMap{{"offlineEditingVehicleClass", 10u}};
    QTest::newRow("VTOL type") << QVariantMap{{"offlineEditingVehicleType", 22}}
                               << QVariantMap{{"offlineEditingVehicleClass", 20u}};
    QTest::newRow("fixed wing") << QVariantMap{{"offlineEditingVehicleType", 1}}
                                << QVariantMap{{"offlineEditingVehicleClass", 1u}};
    QTest::newRow("submarine") << QVariantMap{{"offlineEditingVehicleType", 12}}
                               << QVariantMap{{"offlineEditingVehicleClass", 12u}};
    QTest::newRow("ground station is generic")
        << QVariantMap{{"offlineEditingVehicleType", 6}} << QVariantMap{{"offlineEditingVehicleClass", 0u}};
    // With both keys stored, the 3 under the old name replaces the 12 under the new one.
    QTest::newRow("old key wins over new key")
        << QVariantMap{{"offlineEditingFirmwareType", 3}, {"offlineEditingFirmwareClass", 12}}
        << QVariantMap{{"offlineEditingFirmwareClass", 3u}};
    QTest::newRow("centralized joystick") << QVariantMap{{"virtualJoystickCentralized", false}}
                                          << QVariantMap{{"virtualJoystickAutoCenterThrottle", false}};
    // Both moves happen in one start and must not disturb each other.
    QTest::newRow("both offline keys") << QVariantMap{{"offlineEditingFirmwareType", 3},
                                                      {"offlineEditingVehicleType", 2}}
                                       << QVariantMap{{"offlineEditingFirmwareClass", 3u},
                                                      {"offlineEditingVehicleClass", 2u}};
}

void AppSettingsTest::oldKeysMove()
{
    QFETCH(QVariantMap, oldKeys);
    QFETCH(QVariantMap, expected);

    {
        // The braces end this object before the settings are read again; its destructor writes out
        // pending changes.
        QSettings settings;
        for (auto it = oldKeys.cbegin(); it != oldKeys.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
    }

    // A second group reads the file as the next start would.
    AppSettings restarted(nullptr);
    const QStringList oldNames = {"offlineEditingFirmwareType", "offlineEditingVehicleType",
                                  "virtualJoystickCentralized"};
    for (const QString& oldName : oldNames) {
        // All three old names must be gone in every row, so a move has to remove its source key
        // and not just copy it.
        QVERIFY2(!QSettings().contains(oldName), qPrintable(oldName));
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Works because each key in the expected map is also the name of the AppSettings property
        // that holds the Fact.
        Fact* const fact = restarted.property(it.key().toLatin1()).value<Fact*>();
        QCOMPARE(fact->rawValue(), it.value());
    }
}

void AppSettingsTest::savedLanguage_data()
{
    // An invalid QVariant means that the key is not written at all, which differs from storing an
    // empty value.
    QTest::addColumn<QVariant>("oldLanguage");
    QTest::addColumn<QVariant>("storedLanguage");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("oldLanguageDropped");

    QTest::newRow("nothing stored follows the system") << QVariant() << QVariant() << 0 << false;
    QTest::newRow("stored code") << QVariant() << QVariant(66) << 66 << false;
    QTest::newRow("stored code that is no number") << QVariant() << QVariant("German") << 0 << false;
    // Old values are positions in a table, new ones language codes, so index 4 turns into code 31
    // and is not taken as code 4.
    QTest::newRow("old index of English") << QVariant(4) << QVariant() << 31 << false;
    // Together with the row for 21 this pins the end of the table: indexes 0 to 20 are valid and
    // 21 is the first to be dropped.
    QTest::newRow("last old index") << QVariant(20) << QVariant() << 15 << false;
    QTest::newRow("old index wins over code") << QVariant(12) << QVariant(42) << 66 << false;
    QTest::newRow("old index past the table") << QVariant(21) << QVariant() << 0 << true;
    // A dropped old index does not hide a usable code: -1 is discarded and the stored 42 counts.
    QTest::newRow("negative old index") << QVariant(-1) << QVariant(42) << 42 << true;
    QTest::newRow("old index that is no number") << QVariant("en") << QVariant() << 0 << true;
}

void AppSettingsTest::savedLanguage()
{
    QFETCH(QVariant, oldLanguage);
    QFETCH(QVariant, storedLanguage);
    QFETCH(int, expected);
    QFETCH(bool, oldLanguageDropped);

    {
        QSettings settings;
        // Both keys are cleared first, so that a row which stores nothing does not see values from
        // the row before.
        settings.remove(QStringLiteral("language"));
        settings.remove(QStringLiteral("qLocaleLanguage"));
        if (oldLanguage.isValid()) {
            settings.setValue(QStringLiteral("language"), oldLanguage);
        }
        if (storedLanguage.isValid()) {
            settings.setValue(QStringLiteral("qLocaleLanguage"), storedLanguage);
        }
    }
    if (oldLanguageDropped) {
        // Only rows that drop the old value expect the warning; the test fails if it is missing
        // there.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Dropping the old language setting")));
    }

    QCOMPARE(AppSettings::savedLanguage(), expected);
    // The old key has to go whether it was converted or dropped, or it would win again over a
    // later choice at the next start.
    QVERIFY(!QSettings().contains(QStringLiteral("language")));
    QSettings().remove(QStringLiteral("qLocaleLanguage"));
}

void AppSettingsTest::languageChangeIsApplied()
{
    Fact* const language = _appSettings()->qLocaleLanguage();
    QSignalSpy languageSpy(tavApp(), &TavApplication::languageChanged);

    language->setRawValue(66u);
    QCOMPARE(languageSpy.count(), 1);
    // Shows that the stored number is a QLocale language code: 66 is QLocale::Korean.
    QCOMPARE(tavApp()->getCurrentLanguage().language(), QLocale::Korean);
    QCOMPARE(SettingsOnDisk::value(QString(), QStringLiteral("qLocaleLanguage")), QStringLiteral("66"));

    // Returns to 0, following the system, so the Korean choice does not stay for later tests.
    language->setRawValue(0u);
    QCOMPARE(languageSpy.count(), 2);
}

void AppSettingsTest::firstRunPromptIdsToList_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("empty") << QVariant(QString()) << QList<int>{};
    QTest::newRow("two ids") << QVariant("1,2") << QList<int>{1, 2};
    // Splitting gives five parts, of which four are empty and skipped; they do not turn into
    // zeros.
    QTest::newRow("commas around one id") << QVariant(",,5,,") << QList<int>{5};
    // A part that is not empty but no number is kept as 0, so the list still has two entries.
    QTest::newRow("a part that is no number") << QVariant("a,3") << QList<int>{0, 3};
}

void AppSettingsTest::firstRunPromptIdsToList()
{
    QFETCH(QVariant, value);
    QFETCH(QList<int>, expected);
    QCOMPARE(AppSettings::firstRunPromptIdsToList(value), expected);
}

void AppSettingsTest::markingPromptShownAppendsOnce_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("expected");

    QTest::newRow("appended") << "1,2" << 3 << "1,2,3";
    QTest::newRow("already shown") << "1,2,3" << 3 << "1,2,3";
    // With nothing shown yet the id stands alone, without a comma in front.
    QTest::newRow("first id") << "" << 3 << "3";
}

void AppSettingsTest::markingPromptShownAppendsOnce()
{
    QFETCH(QString, shown);
    QFETCH(int, id);
    QFETCH(QString, expected);

    Fact* const fact = _appSettings()->firstRunPromptIdsShown();
    fact->setRawValue(shown);
    // Called by name through the meta-object, which works only while the method stays invokable.
    // The test is on the object's own thread, so the call is finished when the value is compared.
    QMetaObject::invokeMethod(_appSettings(), "firstRunPromptIdsMarkIdAsShown", Q_ARG(int, id));
    QCOMPARE(fact->rawValue().toString(), expected);
}

TAV_REGISTER_APP_TEST(AppSettingsTest)

#include "AppSettingsTest.moc"
