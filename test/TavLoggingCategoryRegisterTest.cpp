/*
 * Checks how logging categories get into the register and how Qt's filter rules are built from
 * three sources: the registered names, the flags stored in QSettings and the list given with
 * --logging. The rule text is first compared as a table with all inputs passed in; later slots use
 * the one register of the process and ask real categories whether they are enabled. Because that
 * register and the settings are shared by the slots, cleanup() removes the stored flags each time,
 * and the order of the slots matters in places. In Qt's rules a later match overrides an earlier
 * one, which is why the tests compare the order of the lines too.
 */
#include "TavLoggingCategoryRegister.h"

#include "TavLoggingCategory.h"
#include "TavTestRegistry.h"

#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTest>

#include <algorithm>

// Categories of this test, registered the way every area registers its own.
TAV_LOGGING_CATEGORY(RegisterTestCommandLineLog, "RegisterTestCommandLineLog");
// Switched on through a stored flag, as a user would do it.
TAV_LOGGING_CATEGORY(RegisterTestUserLog, "RegisterTestUserLog");
// Switched on by nothing, so it shows that enabling the others does not spill over.
TAV_LOGGING_CATEGORY(RegisterTestQuietLog, "RegisterTestQuietLog");
// Ends in "Verbose", so the rule for names ending in "Log" does not match it.
TAV_LOGGING_CATEGORY(RegisterTestLogVerbose, "RegisterTestLogVerbose");

// Qt Test runs the slots in the order declared here. registeredCategoriesSortByCharacterCode() may
// add a category to the register, so it has to stay behind
// everyCategoryOfTheSystemIsRegisteredOnce(), which would otherwise miss that the category was
// absent.
class TavLoggingCategoryRegisterTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void filterRules_data();
    void filterRules();
    void sharedCategoriesAreRegistered();
    void everyCategoryOfTheSystemIsRegisteredOnce();
    void registeredCategoriesSortByCharacterCode();
    void storedFlagDefaultsToOff();
    void rebuildingKeepsCommandLineCategories();
};

void TavLoggingCategoryRegisterTest::cleanup()
{
    // Runs after each test slot and each table row, also after a failed one, so no flag leaks into
    // the next. It clears stored flags only: the rules in force in Qt stay as they were last set.
    QSettings().remove(TavLoggingCategoryRegister::filtersSettingsGroup);
}

void TavLoggingCategoryRegisterTest::filterRules_data()
{
    QTest::addColumn<QStringList>("registered");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("expected");

    // Comes first so that it switches debug output off by default and each later line can override
    // it.
    const QString head = "*Log.debug=false\n";
    // Stands at the end of every expected text, whatever the inputs, and has no newline after its
    // last rule.
    const QString tail = "GStreamerAPILog.debug=true\nqt.qml.connections=false";
    // The extra rules that VideoAllLog brings along, apart from its own.
    const QString video = "VideoManagerLog.debug=true\nVideoReceiverLog.debug=true\nGStreamerLog.debug=true\n";
    const QStringList registered = {"ZetaLog", "AlphaLog", "VideoAllLog"};

    QTest::newRow("nothing stored, no --logging") << registered << QStringList() << QString() << head + tail;
    // The flags are given as Alpha, Zeta but the rules come out as Zeta, Alpha: the register sets
    // the order, as the flags arrive in a set that has none.
    QTest::newRow("stored flags follow register order")
        << registered << QStringList{"AlphaLog", "ZetaLog"} << QString()
        << head + "ZetaLog.debug=true\nAlphaLog.debug=true\n" + tail;
    // A flag left in the settings for a category that no longer exists has no effect.
    QTest::newRow("flag of an unregistered name is ignored")
        << registered << QStringList{"OtherLog"} << QString() << head + tail;
    // The names are not made unique here; the second rule merely repeats the first.
    QTest::newRow("duplicate registration gives two rules")
        << QStringList{"AlphaLog", "AlphaLog"} << QStringList{"AlphaLog"} << QString()
        << head + "AlphaLog.debug=true\nAlphaLog.debug=true\n" + tail;
    QTest::newRow("stored VideoAllLog switches video on")
        << registered << QStringList{"VideoAllLog"} << QString() << head + "VideoAllLog.debug=true\n" + video + tail;
    // Names from the command line need not be registered: BetaLog is not, and still gets its rule.
    QTest::newRow("--logging list") << registered << QStringList() << "AlphaLog,BetaLog"
                                    << head + "AlphaLog.debug=true\nBetaLog.debug=true\n" + tail;
    // The command line comes after the stored flags, so where both match a category it has the
    // last word.
    QTest::newRow("--logging after stored flags")
        << registered << QStringList{"ZetaLog"} << "BetaLog"
        << head + "ZetaLog.debug=true\nBetaLog.debug=true\n" + tail;
    // "*Log.debug=true" follows "*Log.debug=false" and so overrides it for the same names.
    QTest::newRow("full") << registered << QStringList() << "full" << head + "*Log.debug=true\n" + tail;
    // The video categories all end in "Log", so the rule for "full" already covers them.
    QTest::newRow("full,VideoAllLog adds no video rules")
        << registered << QStringList() << "full,VideoAllLog"
        << head + "*Log.debug=true\nVideoAllLog.debug=true\n" + tail;
    QTest::newRow("VideoAllLog alone adds video rules")
        << registered << QStringList() << "VideoAllLog" << head + "VideoAllLog.debug=true\n" + video + tail;
    // In any other place "full" is taken as the name of a category.
    QTest::newRow("full only counts first") << registered << QStringList() << "AlphaLog,full"
                                            << head + "AlphaLog.debug=true\nfull.debug=true\n" + tail;
    // The list is split at each comma and empty parts are not dropped, so "A,,B" gives a rule with
    // no name between the two.
    QTest::newRow("empty part kept") << registered << QStringList() << "A,,B"
                                     << head + "A.debug=true\n.debug=true\nB.debug=true\n" + tail;
}

void TavLoggingCategoryRegisterTest::filterRules()
{
    QFETCH(QStringList, registered);
    QFETCH(QStringList, enabled);
    QFETCH(QString, commandLine);
    QFETCH(QString, expected);

    // A set, as filterRules() only needs to ask whether a name is enabled.
    const QSet<QString> enabledSet(enabled.cbegin(), enabled.cend());
    QCOMPARE(TavLoggingCategoryRegister::filterRules(registered, enabledSet, commandLine), expected);
}

void TavLoggingCategoryRegisterTest::sharedCategoriesAreRegistered()
{
    const QStringList registered = TavLoggingCategoryRegister::instance()->registeredCategories();
    const QStringList shared = {"FirmwareUpgradeLog",   "FirmwareUpgradeVerboseLog",  "MissionCommandsLog",
                                "MissionItemLog",       "ParameterManagerLog",        "GeotaggingLog",
                                "RTKGPSLog",            "GuidedActionsControllerLog", "ADSBVehicleManagerLog",
                                "LocalizationLog",      "VideoAllLog",                "JoystickLog"};
    // Looks only for missing names and lets others be there; the exact match is left to the next
    // test.
    for (const QString& name : shared) {
        QVERIFY2(registered.contains(name), qPrintable(name));
    }
    // Shows that the macro at the top of this file is enough to register a category.
    QVERIFY(registered.contains("RegisterTestUserLog"));
}

void TavLoggingCategoryRegisterTest::everyCategoryOfTheSystemIsRegisteredOnce()
{
    // Has to be kept in step with the code: a category that is added, renamed or removed must be
    // changed here or in ownClasses, or the test fails with its name.
    const QStringList system = {
        "ADSBVehicleManagerLog", "APMFirmwarePluginLog", "APMFollowComponentControllerLog", "APMParameterMetaDataLog",
        "APMParameterMetaDataVerboseLog", "APMSensorsComponentControllerLog", "APMSensorsComponentControllerVerboseLog",
        "ActuatorsConfigLog", "CameraControlLog", "CameraControlVerboseLog",
        "CameraIOLog", "CameraIOLogVerbose", "CameraManagerLog",
        "CameraSectionLog", "CompInfoGeneralLog", "CompInfoParamLog",
        "ComponentInformationCacheLog", "ComponentInformationManagerLog", "ComponentInformationTranslationLog",
        "CorridorScanComplexItemLog", "ESP8266ComponentControllerLog", "EventsLog",
        "FTPManagerLog", "FactPanelControllerLog", "FirmwarePluginLog",
        "FirmwareUpgradeLog", "FirmwareUpgradeVerboseLog", "FixedWingLandingComplexItemLog",
        "FlightPathSegmentLog", "FollowMeLog", "GStreamerAPILog",
        "GStreamerLog", "GeoFenceControllerLog", "GeoFenceManagerLog",
        "GeotaggingLog", "GimbalLog", "GuidedActionsControllerLog",
        "ImageProtocolManagerLog", "InitialConnectStateMachineLog", "JoystickConfigControllerLog",
        "JoystickLog", "JoystickManagerLog", "JoystickMavCommandLog",
        "JoystickValuesLog", "LandingComplexItemLog", "LinkInterfaceLog",
        "LinkManagerLog", "LinkManagerVerboseLog", "LocalizationLog",
        "LogDownloadLog", "MAVLinkInspectorLog", "MAVLinkLogManagerLog",
        "MAVLinkProtocolLog", "MissionCommandsLog", "MissionControllerLog",
        "MissionItemLog", "MissionManagerLog", "MissionSettingsItemLog",
        "MultiVehicleManagerLog", "PX4AirframeLoaderLog", "PX4ParameterMetaDataLog", "PX4SimpleFlightModesControllerLog",
        "ParameterManagerDebugCacheFailureLog", "ParameterManagerLog", "ParameterManagerVerbose1Log",
        "ParameterManagerVerbose2Log", "PlanManagerLog", "PlanMasterControllerLog",
        "RTKGPSLog", "RadioComponentControllerLog", "RadioComponentControllerVerboseLog",
        "RallyPointControllerLog", "RallyPointManagerLog", "RemoteIDManagerLog",
        "SensorsCalibrationControllerLog", "SensorsComponentControllerLog", "SerialLinkLog", "StandardModesLog",
        "StructureScanComplexItemLog", "SubtitleWriterLog", "SurveyComplexItemLog",
        "SyslinkComponentControllerLog", "TavCachedTileSetLog", "TavFileDialogControllerLog",
        "TavMapEngineManagerLog", "TavMapUrlEngineLog", "TavSerialPortInfoLog",
        "TavTileCacheLog", "TerrainProfileLog", "TerrainProtocolHandlerLog",
        "TerrainQueryLog", "TerrainQueryVerboseLog", "TerrainTileLog",
        "TransectStyleComplexItemLog", "UASLog", "VTOLLandingComplexItemLog",
        "VehicleLinkManagerLog", "VehicleLog", "VideoAllLog",
        "VideoManagerLog", "VideoReceiverLog",
    };
    // Categories of classes that log through their own, as every class does.
    const QStringList ownClasses = {"AppSettingsLog", "AudioOutputLog", "AutoPilotPluginLog", "AutotuneLog",
                                    "EditPositionDialogControllerLog",
                                    "MavlinkConsoleLog", "MdnsBrowserLog", "ParameterEditorControllerLog", "PlannerPreferencesLog",
                                    "QGeoCodeReplyTavLog",
                                    "RunGuardLog",
                                    "QGeoTiledMapReplyTavLog", "QGeoTiledMappingManagerEngineTavLog",
                                    "SettingsFactLog", "SHPFileHelperLog", "TavFileWriterLog", "TavMapCircleLog", "TavSettingsFormatLog", "TavStreamedFileLog", "TavMapPolygonLog",
                                    "TavMapPolylineLog", "TavPositionManagerLog", "QuestionQueueLog", "ULogParserLog", "UnseenMessageListLog",
                                    "VehicleComponentLog"};
    // Without this test's own.
    const QStringList registered = TavLoggingCategoryRegister::instance()->registeredCategories().filter(
        QRegularExpression(QStringLiteral("^(?!RegisterTest)")));
    QStringList expected = system + ownClasses;
    // Only makes failures appear in a steady order; the checks below do not depend on it.
    std::sort(expected.begin(), expected.end());
    for (const QString& name : qAsConst(expected)) {
        // A count of 1 catches both a missing category and one that was registered twice.
        QVERIFY2(registered.count(name) == 1, qPrintable(name));
    }
    // The other direction: a registered category that neither list knows fails as well.
    for (const QString& name : qAsConst(registered)) {
        QVERIFY2(expected.contains(name), qPrintable(name));
    }
}

void TavLoggingCategoryRegisterTest::registeredCategoriesSortByCharacterCode()
{
    TavLoggingCategoryRegister* theRegister = TavLoggingCategoryRegister::instance();
    // The comparison below needs this name. It is added only if absent, as registering it again
    // could put it in the list twice.
    if (!theRegister->registeredCategories().contains("ActuatorsConfigLog")) {
        theRegister->registerCategory("ActuatorsConfigLog");
    }
    const QStringList registered = theRegister->registeredCategories();
    // By character code 'D' comes before 'c', so "ADSB..." precedes "Actuators...". An order that
    // ignores case would turn the two round.
    QVERIFY(registered.indexOf("ADSBVehicleManagerLog") < registered.indexOf("ActuatorsConfigLog"));
    QStringList sorted = registered;
    // QString's operator< compares code units without regard to the locale, which is the order
    // expected of the register.
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(registered, sorted);
}

void TavLoggingCategoryRegisterTest::storedFlagDefaultsToOff()
{
    TavLoggingCategoryRegister* theRegister = TavLoggingCategoryRegister::instance();
    // Nothing is stored at this point, thanks to cleanup(), so this reads the default.
    QVERIFY(!theRegister->categoryLoggingOn("RegisterTestUserLog"));
    theRegister->setCategoryLoggingOn("RegisterTestUserLog", true);
    QVERIFY(theRegister->categoryLoggingOn("RegisterTestUserLog"));
    // Reads past the register to fix the key itself: flags that users have already stored are
    // found again only while it stays the same.
    QCOMPARE(QSettings().value("LoggingFilters/RegisterTestUserLog").toBool(), true);
    theRegister->setCategoryLoggingOn("RegisterTestUserLog", false);
    QVERIFY(!theRegister->categoryLoggingOn("RegisterTestUserLog"));
}

void TavLoggingCategoryRegisterTest::rebuildingKeepsCommandLineCategories()
{
    TavLoggingCategoryRegister* theRegister = TavLoggingCategoryRegister::instance();
    // Stands for the start of the program with a --logging list.
    theRegister->setFilterRulesFromSettings("RegisterTestCommandLineLog");
    QVERIFY(RegisterTestCommandLineLog().isDebugEnabled());
    // Registered, but neither stored nor listed, so the first rule keeps it off.
    QVERIFY(!RegisterTestUserLog().isDebugEnabled());
    QVERIFY(!RegisterTestQuietLog().isDebugEnabled());
    // Not a name ending in "Log": the first rule leaves it alone.
    QVERIFY(RegisterTestLogVerbose().isDebugEnabled());

    // The user enables a category; the rules are rebuilt without a list.
    theRegister->setCategoryLoggingOn("RegisterTestUserLog", true);
    // An empty list means that nothing new came from the command line, not that the earlier list
    // is withdrawn. Without this, changing a flag while the program runs would silence what was
    // asked for at the start.
    theRegister->setFilterRulesFromSettings(QString());
    QVERIFY(RegisterTestCommandLineLog().isDebugEnabled());
    // The flag stored just before takes effect only through the rebuilt rules.
    QVERIFY(RegisterTestUserLog().isDebugEnabled());
    QVERIFY(!RegisterTestQuietLog().isDebugEnabled());

    // Warnings stay on whatever the rules say.
    QVERIFY(RegisterTestQuietLog().isWarningEnabled());
}

TAV_REGISTER_TEST(TavLoggingCategoryRegisterTest)
#include "TavLoggingCategoryRegisterTest.moc"
