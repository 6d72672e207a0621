/*
 * Checks application start-up by running a separate probe program and comparing what it prints and
 * leaves on disk with what is expected. A test prepares a home folder, starts the probe through
 * _runProbe(), then reads the key=value report, the error output or the settings and cache files.
 * TempHome has to exist before the probe starts, because the child process inherits the test's
 * environment. The toolbox cases share one stored run, command-line parsing is called directly in
 * the test process, and the main window that cannot load has a probe program of its own.
 */
#include "TavApplication.h"
#include "FileSizeLimit.h"
#include "TavTestRegistry.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTest>

// Start-up is checked in a fresh process each time (the application object
// exists once per process): a probe builds the application in a HOME the
// test prepares and reports back. Each run is a whole start-up, so the cases
// fall into two independent classes, which CTest runs side by side.
class TavApplicationProbeFixture : public QObject
{
    Q_OBJECT

protected:
    // What one probe run reported. After a timeout or a non-zero exit both members are empty, so a
    // test notices the failure when it compares a report value with the text it expects.
    struct ProbeRun {
        // One entry per line of the probe's standard output. value() gives an empty string for a
        // key the probe did not print.
        QMap<QString, QString> report;
        // Filled after a successful run; when the probe fails, its error output goes into a
        // warning instead.
        QString errorOutput;
    };
    static ProbeRun _runProbe(const QStringList& arguments = {});
    static QString _oldSettingsFile(const TempHome& home);
    static QString _newSettingsFile(const TempHome& home);
    static void _writeSettings(const QString& file, const QMap<QString, QVariant>& values);
};

// Command-line options, the toolbox, the console log and a main window that
// cannot load.
class TavApplicationTest : public TavApplicationProbeFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data before the slot of the same name, then runs that slot
    // once for each row added.
    void parsesCommandLineOptions_data();
    void parsesCommandLineOptions();
    void buildsToolsInFixedOrder();
    void fontsAreBuiltIn();
    void writesTheEnvironmentBeforeItsThreads();
    void handsLoggingListToFilterRules();
    void toolsAreWiredAndDeletedInOrder_data();
    void toolsAreWiredAndDeletedInOrder();
    void mapCacheStopsBeforeTheApplicationGoes();
    void logOutputWritesConsoleLogToCrashLogs_data();
    void logOutputWritesConsoleLogToCrashLogs();
    void brokenRootWindowEndsTheProgram();

private:
    // A start-up in a fresh HOME without options, run once: it serves every
    // case that reads the toolbox.
    const ProbeRun& _toolboxRun();
    // Qt Test uses one object for all slots of a class, so the result lasts from case to case. An
    // empty report means "not run yet", so after a failed probe the next case tries again.
    ProbeRun _sharedToolboxRun;
};

// The settings and caches a start-up finds: moved, upgraded or cleared.
class TavApplicationSettingsTest : public TavApplicationProbeFixture
{
    Q_OBJECT

private slots:
    void copiesSettingsFromOldLocationOnce();
    void settingsVersionDecidesClearing_data();
    void settingsVersionDecidesClearing();
    void clearCacheRemovesCachedFiles();
    void deadSettingsLockIsRemovedAtStart();
};

// A first-start copy of the settings to their new folder that fails; a
// class of its own, as each case runs a few start-ups.
class TavApplicationSettingsCopyTest : public TavApplicationProbeFixture
{
    Q_OBJECT

private slots:
    void failedSettingsCopyKeepsTheOldLocation_data();
    void failedSettingsCopyKeepsTheOldLocation();
};

namespace {

// Holds characters outside ASCII, so the path helpers decode it with QString::fromUtf8(). It is
// one folder level in both the old and the new settings path.
constexpr const char* organization = "维卡智能科技有限公司";

} // namespace

void TavApplicationTest::parsesCommandLineOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("clearSettings");
    QTest::addColumn<bool>("logging");
    // The text expected after the colon of --logging; empty when the option stands alone or is
    // absent.
    QTest::addColumn<QString>("loggingList");
    QTest::addColumn<bool>("logOutput");

    QTest::newRow("none") << QStringList{} << false << false << QString() << false;
    QTest::newRow("exact option") << QStringList{"--clear-settings"} << true << false << QString() << false;
    // An option that stores no text still accepts a colon and text after it: the flag is set and
    // "yes" is dropped.
    QTest::newRow("option with colon text") << QStringList{"--clear-settings:yes"} << true << false << QString()
                                            << false;
    QTest::newRow("logging alone") << QStringList{"--logging"} << false << true << QString() << false;
    QTest::newRow("logging list") << QStringList{"--logging:LinkManagerLog,VehicleLog"} << false << true
                                  << "LinkManagerLog,VehicleLog" << false;
    QTest::newRow("case matters") << QStringList{"--Clear-Settings", "--LOG-OUTPUT"} << false << false << QString()
                                  << false;
    // "--log-outputs" starts with "--log-output" but goes on with a letter instead of a colon, so
    // it must not count as that option.
    QTest::newRow("prefix without colon") << QStringList{"--log-outputs"} << false << false << QString() << false;
    QTest::newRow("several options, unknown ignored")
        << QStringList{"--unknown", "--log-output", "--logging:full"} << false << true << "full" << true;
    // The planner reads its verification switches itself.
    QTest::newRow("planner switches left alone")
        << QStringList{"--velka-ui-test", "--velka-map-input-test", "--velka-test-tcp-port=5760",
                       "--velka-test-dir=/tmp/checks"}
        << false << false << QString() << false;
    // The test puts "--clear-settings" at index 0, where the program path belongs. With no further
    // arguments, a false clearSettings shows that the parser skips that entry.
    QTest::newRow("program path is not an option") << QStringList{} << false << false << QString() << false;
}

void TavApplicationTest::parsesCommandLineOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, clearSettings);
    QFETCH(bool, logging);
    QFETCH(QString, loggingList);
    QFETCH(bool, logOutput);

    // Owns the bytes argv points into, so it has to outlive the parse call and stay unchanged once
    // the pointers are taken.
    QList<QByteArray> storage{"--clear-settings"}; // index 0 is the program path
    for (const QString& argument : qAsConst(arguments)) {
        storage.append(argument.toLocal8Bit());
    }
    QVector<char*> argv;
    // The reference must be non-const and not a copy: data() then returns the buffer of the stored
    // array, which stays valid after the loop. The buffer of a loop copy would be gone.
    for (QByteArray& argument : storage) {
        argv.append(argument.data());
    }

    // Flags start true to prove the parser resets them.
    bool clearSettingsFlag = true;
    bool loggingFlag = true;
    bool logOutputFlag = true;
    QString loggingText;
    // The third member receives the text after the colon; nullptr marks an option that has nowhere
    // to put such text.
    TavApplication::CmdLineOpt options[] = {
        {"--clear-settings", &clearSettingsFlag, nullptr},
        {"--logging", &loggingFlag, &loggingText},
        {"--log-output", &logOutputFlag, nullptr},
    };
    // The last argument is the number of entries in options and has to change together with the
    // table.
    TavApplication::parseCmdLineOptions(argv.size(), argv.data(), options, 3);

    QCOMPARE(clearSettingsFlag, clearSettings);
    QCOMPARE(loggingFlag, logging);
    QCOMPARE(loggingText, loggingList);
    QCOMPARE(logOutputFlag, logOutput);
}

// Runs the probe to its end, waiting up to 60 s, and turns its standard output into the report. A
// probe that does not start, takes too long or exits with a non-zero code gives a warning and an
// empty result, leaving it to the caller's comparisons to fail the test.
TavApplicationProbeFixture::ProbeRun TavApplicationProbeFixture::_runProbe(const QStringList& arguments)
{
    QProcess probe;
    probe.start(QStringLiteral(TAV_STARTUP_PROBE), arguments);
    ProbeRun run;
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        qWarning() << "probe failed" << probe.readAllStandardError();
        return run;
    }
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Splits at the first '=', so a value may contain more of them: "a=b=c" is stored as "a"
        // with "b=c". Without any '=' the index is -1, and the whole line becomes both key and
        // value. If a key is printed twice, the later value wins.
        const int equals = line.indexOf('=');
        run.report.insert(line.left(equals), line.mid(equals + 1));
    }
    run.errorOutput = QString::fromUtf8(probe.readAllStandardError());
    return run;
}

// Starts the probe on the first call and hands out the stored result afterwards. The home folder
// is needed just for the run itself, since the callers read the report and not the files.
const TavApplicationTest::ProbeRun& TavApplicationTest::_toolboxRun()
{
    if (_sharedToolboxRun.report.isEmpty()) {
        TempHome home;
        _sharedToolboxRun = _runProbe();
    }
    return _sharedToolboxRun;
}

// The path QSettings uses by default on Linux for a user's INI file: the organization's folder
// below .config.
QString TavApplicationProbeFixture::_oldSettingsFile(const TempHome& home)
{
    return home.path() + "/.config/" + QString::fromUtf8(organization) + "/Orvane.ini";
}

QString TavApplicationProbeFixture::_newSettingsFile(const TempHome& home)
{
    return home.path() + "/Documents/Orvane/Settings/" + QString::fromUtf8(organization) + "/Orvane.ini";
}

// Adds the values to the file; keys already in it that are not named here stay. The QSettings
// object writes to disk when it is destroyed at the end of the function, so the file is complete
// before a caller starts the probe.
void TavApplicationProbeFixture::_writeSettings(const QString& file, const QMap<QString, QVariant>& values)
{
    QSettings settings(file, QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings.setValue(it.key(), it.value());
    }
}

// The first start finds just the old file and takes its settings over. Before the second start the
// old file gets a changed value and an additional key, so a repeated copy would show in the new
// file through either of them.
void TavApplicationSettingsTest::copiesSettingsFromOldLocationOnce()
{
    TempHome home;
    _writeSettings(_oldSettingsFile(home), {{"SettingsVersion", 9}, {"gcsHeartbeatEnabled", false}});

    const ProbeRun first = _runProbe();
    QCOMPARE(first.report.value("settingsFile"), _newSettingsFile(home));
    QCOMPARE(QSettings(_newSettingsFile(home), QSettings::IniFormat).value("gcsHeartbeatEnabled").toBool(), false);

    // A later start takes nothing from the old file again.
    _writeSettings(_oldSettingsFile(home), {{"gcsHeartbeatEnabled", true}, {"onlyInOld", 1}});
    _runProbe();
    QSettings newSettings(_newSettingsFile(home), QSettings::IniFormat);
    QCOMPARE(newSettings.value("gcsHeartbeatEnabled").toBool(), false);
    QVERIFY(!newSettings.contains("onlyInOld"));
    // The settings are copied, not moved: the old file is still there after both starts.
    QVERIFY(QFile::exists(_oldSettingsFile(home)));
}

// diskFull chooses how the copy is made to fail: through a limit on file size, or through a plain
// file that occupies the new folder's name.
void TavApplicationSettingsCopyTest::failedSettingsCopyKeepsTheOldLocation_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("full disk") << true;
    QTest::newRow("a file where the new folder goes") << false;
}

// After a failed copy the start has to go on with the old file, say so in its error output and
// leave no partial file behind. The blocked-folder row also checks that the next start, with the
// obstacle gone, completes the copy.
void TavApplicationSettingsCopyTest::failedSettingsCopyKeepsTheOldLocation()
{
    QFETCH(bool, diskFull);
    TempHome home;
    // Larger than anything else a start-up writes, so only the copy meets
    // the file-size limit that stands in for a full disk.
    const QString large(256 * 1024, QLatin1Char('x'));
    // With version 9 the start takes the settings as current and does not clear them, as the
    // version cases below show.
    _writeSettings(_oldSettingsFile(home), {{"SettingsVersion", 9}, {"gcsHeartbeatEnabled", false}, {"large", large}});
    const QString newFolder = QFileInfo(_newSettingsFile(home)).absolutePath();
    // Creates the Settings folder but not the organization's folder inside it, because the second
    // row needs that name free for a plain file.
    QVERIFY(QDir().mkpath(QFileInfo(newFolder).absolutePath()));

    ProbeRun failed;
    if (diskFull) {
        // The folder exists beforehand, so what fails is writing the file and not creating its
        // folder.
        QVERIFY(QDir().mkpath(newFolder));
        // The probe inherits the limit.
        const FileSizeLimit limit(large.size() / 2);
        // The large value has 256 * 1024 = 262144 characters and the limit is half of that,
        // 131072, so a copy of the settings cannot fit. The limit object goes out of scope before
        // the checks below.
        failed = _runProbe();
    } else {
        // Opening for writing creates an empty file under the folder's name, which keeps a folder
        // from being made there. It has to be removed again before the next start can succeed.
        QFile blocker(newFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        failed = _runProbe();
        QVERIFY(blocker.remove());
    }
    // The start reports the old file as the one in use, so the user's settings remain in effect.
    QCOMPARE(failed.report.value("settingsFile"), _oldSettingsFile(home));
    QVERIFY2(failed.errorOutput.contains(QStringLiteral("Could not copy the settings from")),
             qPrintable(failed.errorOutput));
    // Hidden files are listed too, so a leftover temporary file would be noticed. If the folder
    // does not exist, as after the blocker is removed, the list is empty as well.
    QCOMPARE(QDir(newFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
    if (diskFull) {
        // Qt's own rewrite of the settings file on a full disk is not this case's.
        return;
    }
    QCOMPARE(QSettings(_oldSettingsFile(home), QSettings::IniFormat).value("large").toString(), large);

    // The next start moves them.
    const ProbeRun moved = _runProbe();
    QCOMPARE(moved.report.value("settingsFile"), _newSettingsFile(home));
    QSettings newSettings(_newSettingsFile(home), QSettings::IniFormat);
    QCOMPARE(newSettings.value("gcsHeartbeatEnabled").toBool(), false);
    QCOMPARE(newSettings.value("large").toString(), large);
}

void TavApplicationSettingsTest::settingsVersionDecidesClearing_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QStringList>("arguments");
    // Whether userValue, which the test adds to each row's settings, survives the start.
    QTest::addColumn<bool>("valueKept");
    QTest::addColumn<bool>("upgraded");
    // True where the cached parameter file has to be gone while its folder exists.
    QTest::addColumn<bool>("parameterCacheRecreated");

    QTest::newRow("current version") << QVariantMap{{"SettingsVersion", 9}} << QStringList{} << true << false
                                     << false;
    // Version 8 is below the current 9: the user's value is dropped and the upgrade is reported,
    // but the parameter cache stays.
    QTest::newRow("old version") << QVariantMap{{"SettingsVersion", 8}} << QStringList{} << false << true << false;
    // Settings without a version are not treated as old: the value is kept, no upgrade is
    // reported, and the file has version 9 afterwards.
    QTest::newRow("no version") << QVariantMap{} << QStringList{} << true << false << false;
    // Clearing on request differs from an upgrade in both results: no upgrade is reported, and the
    // cached parameters go as well.
    QTest::newRow("delete-all key") << QVariantMap{{"SettingsVersion", 9}, {"DeleteAllSettingsNextBoot", 1}}
                                    << QStringList{} << false << false << true;
    QTest::newRow("clear-settings option") << QVariantMap{{"SettingsVersion", 9}} << QStringList{"--clear-settings"}
                                           << false << false << true;
}

// Prepares a settings file and a parameter cache in the new location, runs one start and checks
// what is left of both. The old location stays empty, so no copy interferes.
void TavApplicationSettingsTest::settingsVersionDecidesClearing()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QStringList, arguments);
    QFETCH(bool, valueKept);
    QFETCH(bool, upgraded);
    QFETCH(bool, parameterCacheRecreated);

    TempHome home;
    const QString settingsFile = _newSettingsFile(home);
    // QFETCH made a local copy, so the test row itself does not change.
    stored.insert("userValue", 42);
    _writeSettings(settingsFile, stored);
    const QString parameterCache = QFileInfo(settingsFile).absolutePath() + "/ParamCache";
    QVERIFY(QDir().mkpath(parameterCache));
    // An empty file is enough, since the test looks at whether it exists and not at its contents.
    QFile cachedParameters(parameterCache + "/1_1.v2");
    QVERIFY(cachedParameters.open(QIODevice::WriteOnly));
    cachedParameters.close();

    const ProbeRun run = _runProbe(arguments);
    // The probe prints a flag as "1" or "0", which is what QString::number() makes of a bool.
    QCOMPARE(run.report.value("settingsUpgraded"), QString::number(upgraded));

    QSettings settings(settingsFile, QSettings::IniFormat);
    // Holds for each row, whether the file began with version 8, version 9 or none.
    QCOMPARE(settings.value("SettingsVersion").toInt(), 9);
    QCOMPARE(settings.contains("userValue"), valueKept);
    // The request to clear has to be used up by this start; a key left in the file would clear the
    // settings again next time.
    QVERIFY(!settings.contains("DeleteAllSettingsNextBoot"));
    QCOMPARE(QFile::exists(cachedParameters.fileName()), !parameterCacheRecreated);
    // The folder is there in each row, either untouched or made anew after clearing.
    QVERIFY(QDir(parameterCache).exists());
}

void TavApplicationSettingsTest::clearCacheRemovesCachedFiles()
{
    TempHome home;
    const QString settingsFolder = QFileInfo(_newSettingsFile(home)).absolutePath();
    QVERIFY(QDir().mkpath(settingsFolder + "/ParamCache"));
    // Two metadata files beside the settings file and one file inside the parameter cache. Each is
    // created empty and closed when its QFile goes out of scope at the end of the pass.
    for (const char* name : {"ParameterFactMetaData.xml", "PX4AirframeFactMetaData.xml", "ParamCache/1_1.v2"}) {
        QFile file(settingsFolder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    const ProbeRun run = _runProbe({"--clear-cache"});
    // Unlike --clear-settings, after which the folder exists again, --clear-cache is expected to
    // leave no parameter cache folder for the probe to see.
    QCOMPARE(run.report.value("parameterCacheExists"), QStringLiteral("0"));
    QVERIFY(!QFile::exists(settingsFolder + "/ParameterFactMetaData.xml"));
    QVERIFY(!QFile::exists(settingsFolder + "/PX4AirframeFactMetaData.xml"));
}

// A kill as a settings write took its lock leaves the lock file empty; Qt
// would hold the start's first write till the file is 30 s old.
void TavApplicationSettingsTest::deadSettingsLockIsRemovedAtStart()
{
    TempHome home;
    const QString settingsFile = _newSettingsFile(home);
    // Has to come before the lock file is made: this write goes through QSettings as well and
    // would meet the same lock.
    _writeSettings(settingsFile, {{"SettingsVersion", 9}, {"userValue", 42}});
    // QSettings guards an INI file with a lock file of the same name plus ".lock".
    QFile lock(settingsFile + ".lock");
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.close();

    const ProbeRun run = _runProbe();
    QVERIFY2(run.errorOutput.contains(QStringLiteral("removed the settings lock")), qPrintable(run.errorOutput));
    QVERIFY(!lock.exists());
    QCOMPARE(QSettings(settingsFile, QSettings::IniFormat).value("userValue").toInt(), 42);
}

void TavApplicationTest::buildsToolsInFixedOrder()
{
    const ProbeRun& run = _toolboxRun();
    // The list comparison checks names, order and number at once. The same 19 names stand in
    // toolsAreWiredAndDeletedInOrder_data(), so a new or moved tool has to be entered in both
    // places.
    const QStringList expected{
        "SettingsManager", "TavCorePlugin",        "AudioOutput",         "FactSystem",        "FirmwarePluginManager",
        "GPSManager",      "TavImageProvider",     "JoystickManager",     "LinkManager",       "MAVLinkProtocol",
        "MissionCommandTree", "MultiVehicleManager", "TavMapEngineManager", "UASMessageHandler", "TavPositionManager",
        "FollowMe",        "VideoManager",         "MAVLinkLogManager",   "ADSBVehicleManager"};
    QCOMPARE(run.report.value("tools").split(','), expected);
}

// The fonts come in a library of their own, which only the application's
// start-up links in.
void TavApplicationTest::fontsAreBuiltIn()
{
    QCOMPARE(_toolboxRun().report.value("fontsBuiltIn"), QStringLiteral("1"));
}

// getenv on another thread is not safe against a write to the environment:
// start-up writes it before the base class starts the platform's threads, and
// not again while it builds the toolbox and its tools.
void TavApplicationTest::writesTheEnvironmentBeforeItsThreads()
{
    const ProbeRun& run = _toolboxRun();
    QCOMPARE(run.report.value("environmentKeptSinceThreads"), QStringLiteral("1"));
}

void TavApplicationTest::handsLoggingListToFilterRules()
{
    TempHome home;
    const ProbeRun run = _runProbe({"--logging:LinkManagerLog,VideoAllLog"});
    // The first rule turns debug output off for all names ending in Log, and the later rules turn
    // single ones back on, as later rules override earlier ones in Qt. LinkManagerLog gives one
    // line; VideoAllLog gives its own and four more, for the video and GStreamer names. The
    // doubled backslashes match line breaks that appear in escaped form in the error output.
    const QString expectedRules = "*Log.debug=false\\nLinkManagerLog.debug=true\\nVideoAllLog.debug=true\\n"
                                  "VideoManagerLog.debug=true\\nVideoReceiverLog.debug=true\\nGStreamerLog.debug=true\\n"
                                  "GStreamerAPILog.debug=true\\nqt.qml.connections=false";
    QVERIFY2(run.errorOutput.contains(expectedRules), qPrintable(run.errorOutput));
}

// One row per tool, so a failure names the tool concerned. Tools are expected to be deleted in the
// order they were built: SettingsManager has position 0 and ADSBVehicleManager position 18.
void TavApplicationTest::toolsAreWiredAndDeletedInOrder_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("position");
    const char* const tools[] = {"SettingsManager", "TavCorePlugin", "AudioOutput", "FactSystem",
                                 "FirmwarePluginManager", "GPSManager", "TavImageProvider", "JoystickManager",
                                 "LinkManager", "MAVLinkProtocol", "MissionCommandTree", "MultiVehicleManager",
                                 "TavMapEngineManager", "UASMessageHandler", "TavPositionManager", "FollowMe",
                                 "VideoManager", "MAVLinkLogManager", "ADSBVehicleManager"};
    int position = 0;
    for (const char* tool : tools) {
        QTest::newRow(tool) << QString::fromLatin1(tool) << position++;
    }
}

void TavApplicationTest::toolsAreWiredAndDeletedInOrder()
{
    QFETCH(QString, tool);
    QFETCH(int, position);
    const ProbeRun& run = _toolboxRun();
    // The second phase gave every tool the toolbox.
    QVERIFY(run.report.value("wired").split(',').contains(tool));
    const QStringList destroyed = run.report.value("destroyed").split(',');
    // indexOf() finds just the first occurrence, so the count is needed to notice a tool that was
    // reported twice or an additional one.
    QCOMPARE(destroyed.count(), 19);
    QCOMPARE(destroyed.indexOf(tool), position);
}

void TavApplicationTest::mapCacheStopsBeforeTheApplicationGoes()
{
    // A cache thread running on past the application started Qt's host
    // look-up without it, and the look-up was never finished or freed.
    QCOMPARE(_toolboxRun().report.value("mapCacheOutlivedApplication"), QStringLiteral("0"));
}

void TavApplicationTest::logOutputWritesConsoleLogToCrashLogs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("written");
    QTest::newRow("--log-output") << QStringList{"--log-output"} << true;
    QTest::newRow("without the option") << QStringList{} << false;
}

// Both runs use the same home folder, so the second one finds the log file the first has left.
void TavApplicationTest::logOutputWritesConsoleLogToCrashLogs()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, written);
    TempHome home;
    const QString crashLogs = home.path() + "/Documents/Orvane/CrashLogs";
    const QString consoleLog = crashLogs + "/TavConsole.log";

    // Twice: each run starts the file afresh.
    for (int run = 0; run < 2; ++run) {
        const ProbeRun probe = _runProbe(arguments);
        QCOMPARE(probe.report.value("logOutput"), QString::number(written));
    }

    // The folder is expected with and without the option; the log file depends on the option.
    QVERIFY(QDir(crashLogs).exists());
    QCOMPARE(QFile::exists(consoleLog), written);
    if (written) {
        QFile file(consoleLog);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString content = QString::fromUtf8(file.readAll());
        // Two runs have each logged this line. A count of 1 shows that the second run replaced the
        // file, as appending would give 2.
        QCOMPARE(content.count("probe: application built"), 1);
        // Lines from before the application settings existed are not in it.
        QVERIFY2(!content.contains("probe: before the application"), qPrintable(content));
    }
}

void TavApplicationTest::brokenRootWindowEndsTheProgram()
{
    QProcess program;
    // A copy of the current environment, so the added variable reaches the child process and not
    // the test itself.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Adds "broken" to Qt's file selectors, which makes Qt prefer file variants kept in "+broken"
    // folders. The variant loaded this way names a type that does not exist.
    environment.insert(QStringLiteral("QT_FILE_SELECTORS"), QStringLiteral("broken"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAV_BROKEN_ROOT_PROBE), QStringList());
    QVERIFY(program.waitForFinished(120000));

    const QString errorOutput = QString::fromUtf8(program.readAllStandardError());
    // Checked before the exit code, because QProcess gives a meaningful exit code just for a
    // process that ended normally and did not crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 1, qPrintable(errorOutput));
    // The engine's own error, then the program's.
    QVERIFY2(errorOutput.contains(QStringLiteral("NoSuchRootItem is not a type")), qPrintable(errorOutput));
    QVERIFY2(errorOutput.contains(QStringLiteral("The main window could not be loaded")), qPrintable(errorOutput));
}

// The .moc file is included at the end because the Q_OBJECT classes are declared in this source
// file and not in a header; without it their meta-object code would be missing at link time.
TAV_REGISTER_TEST(TavApplicationTest)
TAV_REGISTER_TEST(TavApplicationSettingsTest)
TAV_REGISTER_TEST(TavApplicationSettingsCopyTest)
#include "TavApplicationTest.moc"
