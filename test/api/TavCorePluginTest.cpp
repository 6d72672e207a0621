/*
 * Compares what the running application's plugin returns with fixed expectations, partly through
 * its C++ methods and partly through its Qt properties. The plugin, the settings facts and the
 * QSettings store outlive a single test, so a test that writes to one of them returns it to a
 * known state at its end for the tests after it. A function ending in _data fills a table, and Qt
 * Test runs the function of the same name once for each row of it.
 */
#include "AppSettings.h"
#include "Fact.h"
#include "FactMetaData.h"
#include "QmlComponentInfo.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavCorePlugin.h"
#include "TavFlyViewOptions.h"
#include "TavOptions.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

// The plugin of the application's toolbox, with its default answers.
class TavCorePluginTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstRunPromptsLeaveOutShownOnes_data();
    void firstRunPromptsLeaveOutShownOnes();
    void firstRunPromptResources_data();
    void firstRunPromptResources();
    void settingOverrides_data();
    void settingOverrides();
    void optionSetsAreMadeOnce();
    void optionDefaults();
    void writingCurrentValueEmitsNothing();
    void pageListsAreBuiltOnce();
    void valueGridDefaultsGoIntoTheNamedGroup_data();
    void valueGridDefaultsGoIntoTheNamedGroup();

private:
    // Borrowed from the toolbox, so it is not deleted here. init() fills it before a test body
    // runs.
    TavCorePlugin* _plugin = nullptr;
};

// Qt Test calls this before every test function and again before every data row. It fetches only
// the pointer: settings changed by an earlier row are not reset here.
void TavCorePluginTest::init()
{
    _plugin = tavApp()->toolbox()->corePlugin();
}

// Ids 1 and 2 are the prompts the plugin offers. The setting holds the ids already shown,
// separated by commas, and what remains must come out in the order 1, 2. The order within the
// setting does not matter, and an id the plugin does not offer, such as 3, removes nothing.
void TavCorePluginTest::firstRunPromptsLeaveOutShownOnes_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QVariantList>("toShow");
    QTest::newRow("none shown") << QString() << QVariantList{1, 2};
    QTest::newRow("units shown") << QStringLiteral("1") << QVariantList{2};
    QTest::newRow("both shown") << QStringLiteral("1,2") << QVariantList{};
    QTest::newRow("both shown, reversed") << QStringLiteral("2,1") << QVariantList{};
    QTest::newRow("unknown id shown") << QStringLiteral("3") << QVariantList{1, 2};
}

void TavCorePluginTest::firstRunPromptsLeaveOutShownOnes()
{
    QFETCH(QString, shown);
    QFETCH(QVariantList, toShow);
    Fact* shownFact = tavApp()->toolbox()->settingsManager()->appSettings()->firstRunPromptIdsShown();
    // Written past any prompt dialog, straight into the setting the plugin consults, so each row
    // decides alone what counts as shown.
    shownFact->setRawValue(shown);
    QCOMPARE(_plugin->firstRunPromptsToShow(), toShow);
    // The setting belongs to the whole application, so the row's ids must not stay behind for
    // later tests.
    shownFact->setRawValue(QString());
}

void TavCorePluginTest::firstRunPromptResources_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("resource");
    QTest::newRow("units") << 1 << QStringLiteral("/FirstRunPromptDialogs/UnitsFirstRunPrompt.qml");
    QTest::newRow("offline vehicle") << 2 << QStringLiteral("/FirstRunPromptDialogs/OfflineVehicleFirstRunPrompt.qml");
    // Ids on either side of the valid range 1 to 2 give an empty path rather than that of a
    // neighbouring dialog.
    QTest::newRow("zero") << 0 << QString();
    QTest::newRow("unknown") << 3 << QString();
}

void TavCorePluginTest::firstRunPromptResources()
{
    QFETCH(int, id);
    QFETCH(QString, resource);
    QCOMPARE(_plugin->firstRunPromptResource(id), resource);
    // The ids are also published as properties. These two lines tie the published numbers to the 1
    // and 2 used in the table, so renumbering the prompts means changing both.
    QCOMPARE(_plugin->property("unitsFirstRunPromptId").toInt(), 1);
    QCOMPARE(_plugin->property("offlineVehicleFirstRunPromptId").toInt(), 2);
}

// Each row gives a setting's group, name and default, then whether it stays visible and which
// default it ends with. The two results are independent: usePairing is hidden and turned from true
// to false, indoorPalette stays visible while 0 becomes 1, and androidSaveToSDCard is hidden with
// its default kept.
void TavCorePluginTest::settingOverrides_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QVariant>("newDefault");
    QTest::newRow("pairing hidden and off") << QString() << QStringLiteral("usePairing") << QVariant(true) << false
                                            << QVariant(false);
    QTest::newRow("indoor palette by default")
        << QString() << QStringLiteral("indoorPalette") << QVariant(0u) << true << QVariant(1u);
    QTest::newRow("SD card hidden") << QString() << QStringLiteral("androidSaveToSDCard") << QVariant(true) << false
                                    << QVariant(true);
    // The default here is only a marker that must come back unchanged. The metadata is built by
    // the test, so its type need not be the one the application gives this setting.
    QTest::newRow("other setting") << QString() << QStringLiteral("savePath") << QVariant(true) << true
                                   << QVariant(true);
    // An override applies to a name within its group: the same name under another group keeps both
    // its visibility and its default.
    QTest::newRow("pairing in another group") << QStringLiteral("Other") << QStringLiteral("usePairing")
                                              << QVariant(true) << true << QVariant(true);
}

void TavCorePluginTest::settingOverrides()
{
    QFETCH(QString, group);
    QFETCH(QString, name);
    QFETCH(QVariant, defaultValue);
    QFETCH(bool, visible);
    QFETCH(QVariant, newDefault);

    // The metadata's type has to fit the default stored in it. The table uses only bool and
    // unsigned values, so a row of another type needs a further case here.
    const FactMetaData::ValueType_t type = defaultValue.userType() == QMetaType::Bool
                                               ? FactMetaData::ValueType_t::Bool
                                               : FactMetaData::ValueType_t::Uint32;
    FactMetaData metaData(type, name, nullptr);
    metaData.setRawDefaultValue(defaultValue);
    // The call answers with the visibility and changes the default inside the metadata it is
    // given, so the default can be compared only after it.
    QCOMPARE(_plugin->applySettingOverrides(group, metaData), visible);
    QCOMPARE(metaData.rawDefaultValue(), newDefault);
    // Hiding a single setting does not hide the group that holds it.
    QVERIFY(_plugin->settingsGroupVisible(group));
}

void TavCorePluginTest::optionSetsAreMadeOnce()
{
    TavOptions* options = _plugin->options();
    QVERIFY(options);
    // Asking again must give the same object, both through the method and through the property,
    // because callers may keep the pointer.
    QCOMPARE(_plugin->options(), options);
    QCOMPARE(_plugin->property("options").value<TavOptions*>(), options);
    // As a QObject child, the option set is deleted together with the plugin.
    QCOMPARE(options->parent(), _plugin);
    TavFlyViewOptions* flyView = options->flyView();
    QVERIFY(flyView);
    QCOMPARE(options->flyView(), flyView);
    // The fly view options have no QObject parent, so the object tree does not delete them. Giving
    // them one would change who ends their life.
    QCOMPARE(flyView->parent(), nullptr);
}

// Values read with property() also check that the property exists under that name: an unknown name
// gives an invalid QVariant, which would read as 0.0 where 1.0 is expected.
void TavCorePluginTest::optionDefaults()
{
    const TavOptions* options = _plugin->options();
    QCOMPARE(options->property("toolbarHeightMultiplier").toDouble(), 1.0);
    QCOMPARE(options->property("preFlightChecklistUrl").toUrl(), QUrl("qrc:/qml/PreFlightCheckList.qml"));
    QCOMPARE(options->property("multiVehicleEnabled").toBool(), true);
    QCOMPARE(options->property("showSimpleMissionStart").toBool(), false);
    QCOMPARE(options->toolbarLightColor(), QColor(255, 255, 255, 255));
    QCOMPARE(options->toolbarDarkColor(), QColor(0, 0, 0, 255));
    QCOMPARE(options->property("surveyBuiltInPresetNames").toStringList(), QStringList());
    QCOMPARE(_plugin->versionCheckFileUrl(), QString());
    // The list of names comes back as it went in, and a null first argument is accepted.
    QCOMPARE(_plugin->filterComplexItemNames(nullptr, {"Survey", "CorridorScan"}),
             QStringList({"Survey", "CorridorScan"}));
    QString file;
    QCOMPARE(_plugin->offlineCameraDefinition(QStringLiteral("Any camera"), file), false);
    QCOMPARE(_plugin->toolBarIndicators(), QVariantList{QUrl("qrc:/toolbar/GPSRTKIndicator.qml")});
    QCOMPARE(_plugin->customMapItems()->count(), 0);
}

// A setter signals only on a change. The spies are attached before any write, and the first writes
// repeat the values already held, true and false, so both counts must stay 0.
void TavCorePluginTest::writingCurrentValueEmitsNothing()
{
    QSignalSpy advancedSpy(_plugin, &TavCorePlugin::showAdvancedUIChanged);
    QSignalSpy touchSpy(_plugin, &TavCorePlugin::showTouchAreasChanged);
    QCOMPARE(_plugin->showAdvancedUI(), true);
    _plugin->setProperty("showAdvancedUI", true);
    _plugin->setProperty("showTouchAreas", false);
    QCOMPARE(advancedSpy.count(), 0);
    QCOMPARE(touchSpy.count(), 0);

    // A real change signals exactly once and carries the new value.
    _plugin->setProperty("showTouchAreas", true);
    QCOMPARE(touchSpy.count(), 1);
    QCOMPARE(touchSpy.first().first().toBool(), true);
    // Later tests expect touch areas to be off. This write comes after the counts were checked, so
    // its own signal does not disturb them.
    _plugin->setShowTouchAreas(false);
}

void TavCorePluginTest::pageListsAreBuiltOnce()
{
    const QVariantList settings = _plugin->property("settingsPages").toList();
    QCOMPARE(settings.count(), 7);
    // The entries are object pointers, so the lists are equal only when they hold the very same
    // objects. A list built anew with equal titles would fail.
    QCOMPARE(_plugin->settingsPages(), settings);
    const auto* first = settings.first().value<QmlComponentInfo*>();
    QCOMPARE(first->title(), QStringLiteral("General"));
    QCOMPARE(first->url(), QUrl("qrc:/qml/GeneralSettings.qml"));
    QCOMPARE(first->icon(), QUrl("qrc:/res/gear-white.svg"));
    QCOMPARE(settings.last().value<QmlComponentInfo*>()->title(), QStringLiteral("Help"));

    const QVariantList analyze = _plugin->property("analyzePages").toList();
    QCOMPARE(analyze.count(), 5);
    QCOMPARE(_plugin->analyzePages(), analyze);
    QCOMPARE(analyze.last().value<QmlComponentInfo*>()->url(), QUrl("qrc:/qml/VibrationPage.qml"));
}

// The expected names are in reading order: the common four, then airspeed and throttle for the
// airship and VTOL rows only, then time and distance. That makes 6 names or 8, which at two rows
// to a column fill three columns or four.
void TavCorePluginTest::valueGridDefaultsGoIntoTheNamedGroup_data()
{
    QTest::addColumn<int>("vehicleClass");
    QTest::addColumn<QStringList>("factNames");

    const QStringList common{QStringLiteral("AltitudeRelative"), QStringLiteral("DistanceToHome"),
                             QStringLiteral("ClimbRate"), QStringLiteral("GroundSpeed")};
    const QStringList last{QStringLiteral("FlightTime"), QStringLiteral("FlightDistance")};
    const QStringList airspeed{QStringLiteral("AirSpeed"), QStringLiteral("ThrottlePct")};
    QTest::newRow("generic") << 0 << common + last;
    QTest::newRow("airship") << 7 << common + airspeed + last;
    QTest::newRow("rover or boat") << 10 << common + last;
    QTest::newRow("submarine") << 12 << common + last;
    QTest::newRow("VTOL") << 20 << common + airspeed + last;
}

void TavCorePluginTest::valueGridDefaultsGoIntoTheNamedGroup()
{
    QFETCH(int, vehicleClass);
    QFETCH(QStringList, factNames);
    Fact* offlineClass = tavApp()->toolbox()->settingsManager()->appSettings()->offlineEditingVehicleClass();
    const QVariant previousClass = offlineClass->rawValue();
    // Set before the defaults are created, since with no vehicle connected this setting decides
    // which set of values is made.
    offlineClass->setRawValue(vehicleClass);
    // The class number is appended to the name passed in, so class 7 is stored under
    // PluginTestDefaults-7.
    const QString group = QStringLiteral("PluginTestDefaults-%1").arg(vehicleClass);

    _plugin->createValueGridDefaults(QStringLiteral("PluginTestDefaults"));

    QSettings settings;
    settings.beginGroup(group);
    QCOMPARE(settings.value(QStringLiteral("version")).toInt(), 1);
    QCOMPARE(settings.value(QStringLiteral("fontSize")).toInt(), 3);
    QCOMPARE(settings.value(QStringLiteral("rowCount")).toInt(), 2);
    QStringList stored;
    // Columns are the outer array and rows the inner one, so names are gathered down each column
    // before moving to the next.
    const int columns = settings.beginReadArray(QStringLiteral("columns"));
    for (int i = 0; i < columns; ++i) {
        settings.setArrayIndex(i);
        const int rows = settings.beginReadArray(QStringLiteral("rows"));
        for (int j = 0; j < rows; ++j) {
            settings.setArrayIndex(j);
            stored.append(settings.value(QStringLiteral("factName")).toString());
        }
        // Closes the inner array before the next setArrayIndex(), which acts on the innermost open
        // array and must reach the columns again.
        settings.endArray();
    }
    settings.endArray();
    settings.endGroup();
    QCOMPARE(stored, factNames);
    // Nothing goes anywhere else.
    QCOMPARE(settings.childGroups().filter(QStringLiteral("PluginTestDefaults")), QStringList{group});
    // Without this the next row would find two groups with the prefix, for example those of class
    // 0 and class 7, and the check above would fail.
    settings.remove(group);
    offlineClass->setRawValue(previousClass);
}

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it.
TAV_REGISTER_APP_TEST(TavCorePluginTest)
#include "TavCorePluginTest.moc"
