/*
 * Tests the object that serves QML as its global singleton: the remembered map view, named
 * settings, crossing lines, altitude mode texts and firmware support. init() makes a new object on
 * the application's toolbox for each test and cleanup() destroys it, but the settings and the
 * remembered view outlast it, so tests that move the view set it back at the end. _storedValue()
 * reads the settings without going through the object. The view is saved some time after a change,
 * so its tests wait for the value, while the other settings are read back at once.
 */
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TavrionQmlGlobal.h"

#include <QPointF>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

// The singleton as its QML factory makes it, with the application's toolbox.
class TavrionQmlGlobalTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    // Qt Test runs the slots in the order they are declared, so this one sees the view before
    // later tests move it.
    void freshSettingsGiveDefaultView();
    void zoomBurstSavesOnceWithLastValue();
    void positionWritesOnlyOnChange();
    void globalSettingsRoundTrip();
    void deleteAllSettingsNextBootKey();
    void linesIntersect_data();
    void linesIntersect();
    void altitudeModeTexts_data();
    void altitudeModeTexts();
    void mixedModeUnitsWarn();
    void firmwareSupportFromPlugins();

private:
    // What another process would read from the settings file now.
    static QVariant _storedValue(const QString& key);

    std::unique_ptr<TavrionQmlGlobal> _global;
};

void TavrionQmlGlobalTest::init()
{
    _global = std::make_unique<TavrionQmlGlobal>(tavApp(), tavApp()->toolbox());
    _global->setToolbox(tavApp()->toolbox());
}

void TavrionQmlGlobalTest::cleanup()
{
    _global.reset();
}

QVariant TavrionQmlGlobalTest::_storedValue(const QString& key)
{
    // The default QSettings only supplies the path, and the second one opens that file as INI. An
    // absent key gives an invalid QVariant, which tells "not written" apart from a stored 0 or
    // false.
    QSettings file(QSettings().fileName(), QSettings::IniFormat);
    return file.value(key);
}

void TavrionQmlGlobalTest::freshSettingsGiveDefaultView()
{
    // The application passed to the constructor does not become the QObject parent, so the test's
    // unique_ptr is the sole owner.
    QCOMPARE(_global->parent(), nullptr);
    QCOMPARE(_global->flightMapPosition(), QGeoCoordinate(0, 0));
    QCOMPARE(_global->flightMapZoom(), 2.0);
    QCOMPARE(_global->property("flightMapInitialZoom").toDouble(), 17.0);
    QVERIFY(_global->property("globalPalette").value<TavPalette*>());
    // The palette is a child of the singleton and is deleted with it, so the pointer must not be
    // kept any longer.
    QCOMPARE(_global->property("globalPalette").value<TavPalette*>()->parent(), _global.get());
    QCOMPARE(_global->property("appName").toString(), QStringLiteral("Orvane"));
    QCOMPARE(_global->property("missionCommandTree").value<MissionCommandTree*>(),
             tavApp()->toolbox()->missionCommandTree());
    // Checked on its own first, since the comparison below would also pass with two null pointers.
    QVERIFY(tavApp()->toolbox()->mapEngineManager());
    QCOMPARE(_global->property("mapEngineManager").value<TavMapEngineManager*>(),
             tavApp()->toolbox()->mapEngineManager());
}

void TavrionQmlGlobalTest::zoomBurstSavesOnceWithLastValue()
{
    const QString zoomKey = QStringLiteral("FlightMapPosition/FlightMapZoom");
    QSignalSpy zoomSpy(_global.get(), &TavrionQmlGlobal::flightMapZoomChanged);

    // Both writes happen without a return to the event loop. The change signal comes at once for
    // each, while the save is put off.
    _global->setProperty("flightMapZoom", 12.0);
    _global->setProperty("flightMapZoom", 13.0);
    QCOMPARE(zoomSpy.count(), 2);
    // Nothing is written at once: the burst is saved as one.
    QVERIFY(!_storedValue(zoomKey).isValid());

    // The first value the file ever holds is the last of the burst.
    QTRY_VERIFY_WITH_TIMEOUT(_storedValue(zoomKey).isValid(), TavTestWaits::arrivalMs);
    // 13 and not 12: the save takes the zoom as it stands when it finally runs.
    QCOMPARE(_storedValue(zoomKey).toDouble(), 13.0);
    // The position is saved together with the zoom, although only the zoom was changed.
    QCOMPARE(_storedValue(QStringLiteral("FlightMapPosition/Latitude")).toDouble(), 0.0);
    QCOMPARE(_storedValue(QStringLiteral("FlightMapPosition/Longitude")).toDouble(), 0.0);

    // A new singleton, as in the next run, starts from the saved view.
    TavrionQmlGlobal next(tavApp(), tavApp()->toolbox());
    // setToolbox() was not called on this object, so the saved zoom is there as soon as the
    // constructor is done.
    QCOMPARE(next.flightMapZoom(), 13.0);

    // NaN never equals the stored zoom.
    _global->setFlightMapZoom(std::nan(""));
    _global->setFlightMapZoom(std::nan(""));
    // Two signals from the burst and two from the NaN writes. A comparison with NaN is always
    // false, so the second NaN counts as a change too.
    QCOMPARE(zoomSpy.count(), 4);
    // 2.0 is the zoom of a fresh view, as freshSettingsGiveDefaultView() expects it.
    _global->setFlightMapZoom(2.0);
}

void TavrionQmlGlobalTest::positionWritesOnlyOnChange()
{
    QSignalSpy positionSpy(_global.get(), &TavrionQmlGlobal::flightMapPositionChanged);
    // This is the position already in force, so the setter must not signal.
    _global->setFlightMapPosition(QGeoCoordinate(0, 0));
    QCOMPARE(positionSpy.count(), 0);

    // The altitude is not kept, so a coordinate with one always differs.
    const QGeoCoordinate withAltitude(47.5, 8.25, 100);
    _global->setFlightMapPosition(withAltitude);
    _global->setFlightMapPosition(withAltitude);
    QCOMPARE(positionSpy.count(), 2);
    QCOMPARE(_global->flightMapPosition(), QGeoCoordinate(47.5, 8.25));

    // While the save is pending this reads another value than 47.5, so the macro keeps polling.
    // The longitude belongs to the same save and needs no wait of its own.
    QTRY_COMPARE_WITH_TIMEOUT(_storedValue(QStringLiteral("FlightMapPosition/Latitude")).toDouble(), 47.5,
                              TavTestWaits::arrivalMs);
    QCOMPARE(_storedValue(QStringLiteral("FlightMapPosition/Longitude")).toDouble(), 8.25);
    _global->setFlightMapPosition(QGeoCoordinate(0, 0));
}

void TavrionQmlGlobalTest::globalSettingsRoundTrip()
{
    // The default is true and the saved value false, so the two answers show whether the default
    // or the stored value was used.
    QCOMPARE(_global->loadBoolGlobalSetting(QStringLiteral("neverWritten"), true), true);
    _global->saveBoolGlobalSetting(QStringLiteral("neverWritten"), false);
    QCOMPARE(_global->loadBoolGlobalSetting(QStringLiteral("neverWritten"), true), false);

    QCOMPARE(_global->loadGlobalSetting(QStringLiteral("text"), QStringLiteral("default")), QStringLiteral("default"));
    _global->saveGlobalSetting(QStringLiteral("text"), QStringLiteral("saved"));
    QCOMPARE(_global->loadGlobalSetting(QStringLiteral("text"), QStringLiteral("default")), QStringLiteral("saved"));
    // The key is stored in the "TavQml" group, and it can be read straight after the call, without
    // the delay of the map view.
    QCOMPARE(_storedValue(QStringLiteral("TavQml/text")).toString(), QStringLiteral("saved"));
}

void TavrionQmlGlobalTest::deleteAllSettingsNextBootKey()
{
    _global->deleteAllSettingsNextBoot();
    // This key stands at the top level, outside the "TavQml" group.
    QCOMPARE(_storedValue(QStringLiteral("DeleteAllSettingsNextBoot")).toBool(), true);
    _global->clearDeleteAllSettingsNextBoot();
    // Clearing removes the key altogether and does not store false, so the value is invalid.
    QVERIFY(!_storedValue(QStringLiteral("DeleteAllSettingsNextBoot")).isValid());
}

void TavrionQmlGlobalTest::linesIntersect_data()
{
    QTest::addColumn<QPointF>("start1");
    QTest::addColumn<QPointF>("end1");
    QTest::addColumn<QPointF>("start2");
    QTest::addColumn<QPointF>("end2");
    QTest::addColumn<bool>("intersect");
    // The lines meet at (1, 1), halfway along both.
    QTest::newRow("crossing in the middles") << QPointF(0, 0) << QPointF(2, 2) << QPointF(0, 2) << QPointF(2, 0)
                                             << true;
    // Touching at an end of the first line is no crossing. Two legs of a path that share the
    // corner (1, 1) therefore do not count as crossing each other.
    QTest::newRow("meeting at the first's end") << QPointF(0, 0) << QPointF(1, 1) << QPointF(1, 1) << QPointF(2, 0)
                                                << false;
    QTest::newRow("meeting at the first's start") << QPointF(0, 0) << QPointF(1, 1) << QPointF(-1, 1)
                                                  << QPointF(0, 0) << false;
    // The two lines are not treated alike. (1, 0) is an end of the second line but lies halfway
    // along the first, and that does count.
    QTest::newRow("second's end on the first's inside") << QPointF(0, 0) << QPointF(2, 0) << QPointF(1, 0)
                                                        << QPointF(1, 1) << true;
    // Drawn on without limit, these lines would cross at (2.5, 0), but the first ends at (1, 0),
    // so the lengths have to be respected.
    QTest::newRow("apart") << QPointF(0, 0) << QPointF(1, 0) << QPointF(2, 1) << QPointF(3, -1) << false;
    QTest::newRow("parallel") << QPointF(0, 0) << QPointF(1, 0) << QPointF(0, 1) << QPointF(1, 1) << false;
    // They share the stretch from (1, 0) to (2, 0), but lines in the same direction have no single
    // crossing point and give false.
    QTest::newRow("collinear overlapping") << QPointF(0, 0) << QPointF(2, 0) << QPointF(1, 0) << QPointF(3, 0)
                                           << false;
}

void TavrionQmlGlobalTest::linesIntersect()
{
    QFETCH(QPointF, start1);
    QFETCH(QPointF, end1);
    QFETCH(QPointF, start2);
    QFETCH(QPointF, end2);
    QFETCH(bool, intersect);
    QCOMPARE(_global->linesIntersect(start1, end1, start2, end2), intersect);
}

void TavrionQmlGlobalTest::altitudeModeTexts_data()
{
    // The mode is held as an int so that a row can also carry a number such as 9, for which the
    // texts have to be empty.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("extraUnits");
    QTest::addColumn<QString>("shortDescription");
    // The relative mode has a description but adds nothing to the units.
    QTest::newRow("relative") << 1 << QString() << QStringLiteral("Relative To Launch");
    QTest::newRow("absolute") << 2 << QStringLiteral("(AMSL)") << QStringLiteral("AMSL");
    QTest::newRow("calc above terrain") << 3 << QStringLiteral("(CalcT)") << QStringLiteral("Calc Above Terrain");
    QTest::newRow("terrain frame") << 4 << QStringLiteral("(TerrF)") << QStringLiteral("Terrain Frame");
    QTest::newRow("none") << 5 << QString() << QString();
    QTest::newRow("out of range") << 9 << QString() << QString();
}

void TavrionQmlGlobalTest::altitudeModeTexts()
{
    QFETCH(int, mode);
    QFETCH(QString, extraUnits);
    QFETCH(QString, shortDescription);
    const auto altMode = static_cast<TavrionQmlGlobal::AltMode>(mode);
    QCOMPARE(_global->altitudeModeExtraUnits(altMode), extraUnits);
    QCOMPARE(_global->altitudeModeShortDescription(altMode), shortDescription);
}

void TavrionQmlGlobalTest::mixedModeUnitsWarn()
{
    // Mixed modes have a description but no units of their own. Asking for the units is reported
    // as an internal error and gives an empty string.
    QTest::ignoreMessage(QtWarningMsg, "Internal Error: TavrionQmlGlobal::altitudeModeExtraUnits called with "
                                       "altMode == AltitudeModeMixed");
    QCOMPARE(_global->altitudeModeExtraUnits(TavrionQmlGlobal::AltitudeModeMixed), QString());
    QCOMPARE(_global->altitudeModeShortDescription(TavrionQmlGlobal::AltitudeModeMixed),
             QStringLiteral("Mixed Modes"));
}

void TavrionQmlGlobalTest::firmwareSupportFromPlugins()
{
    // PX4, ArduPilot and the generic plugin are built in.
    QCOMPARE(_global->singleFirmwareSupport(), false);
    QCOMPARE(_global->singleVehicleSupport(), false);
    QCOMPARE(_global->px4ProFirmwareSupported(), true);
    // The property is an int and not a bool, so QML sees the number 1 and not true.
    QCOMPARE(_global->property("apmFirmwareSupported").userType(), int(QMetaType::Int));
    QCOMPARE(_global->apmFirmwareSupported(), 1);
}

// Suites that use tavApp() are registered with this macro, the others in this folder with
// TAV_REGISTER_TEST.
TAV_REGISTER_APP_TEST(TavrionQmlGlobalTest)
#include "TavrionQmlGlobalTest.moc"
