/*
 * Pins down what the base FirmwarePlugin answers when no family overrides it: fixed defaults,
 * refused actions, cleared output arguments and the version comparison. Most tests use the shared
 * _plugin and pass a null vehicle, while those that depend on a fresh or opened-up plugin create
 * their own. initTestCase boots the application first, because the refusal messages are read from
 * the main window's dialog and the arming test needs the toolbox to create a vehicle. Family
 * plugins build on these defaults, so a changed expectation here can reach beyond the generic
 * plugin.
 */
#include "FirmwarePlugin.h"

#include "CameraMetaData.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QGeoCoordinate>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <functional>

namespace {

using GuidedAction = std::function<void(FirmwarePlugin&)>;

// Turns the entries into plain strings so that whole lists can be compared with literals. An entry
// that is not a URL becomes an empty text, so the number of entries stays the same.
QStringList urlTexts(const QVariantList& urls)
{
    QStringList texts;
    for (const QVariant& url : urls) {
        texts.append(url.toUrl().toString());
    }
    return texts;
}

// Opens the waits that family plugins build on.
class WaitingPlugin : public FirmwarePlugin
{
public:
    using FirmwarePlugin::_armVehicleAndValidate;
};

} // namespace

// Lets the test table store the callables in a column; it has to stand at global scope, before the
// first use in addColumn.
Q_DECLARE_METATYPE(GuidedAction)

// The generic plugin: what every autopilot that no family claims gets.
class FirmwarePluginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void baseAnswers_data();
    void baseAnswers();
    void flightModeNames_data();
    void flightModeNames();
    void settingAModeIsRefusedWithOutputsUntouched();
    void guidedActionsAreRefusedWithMessage_data();
    void guidedActionsAreRefusedWithMessage();
    void missionCommandOverrides_data();
    void missionCommandOverrides();
    void indicatorsAreFilledOnce();
    void outputArgumentsAreCleared();
    void cameraListIsTheKnownCameras();
    void versionComparedWithRunningOne_data();
    void versionComparedWithRunningOne();
    void armWaitEndsWhenTheVehicleIsRemoved();

private:
    QString _dialogText() const;

    // Shared by all test functions, including the one that builds the baseAnswers table. A test
    // that needs a plugin nobody has called yet has to make its own, as indicatorsAreFilledOnce
    // does.
    FirmwarePlugin _plugin;
};

void FirmwarePluginTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

QString FirmwarePluginTest::_dialogText() const
{
    // Works only once the main window is loaded: the dialog is looked up by its object name below
    // the first root object, and neither step has a fallback.
    QObject* dialog =
        tavApp()->qmlAppEngine()->rootObjects().first()->findChild<QObject*>(QStringLiteral("messageDialog"));
    return dialog->property("text").toString();
}

void FirmwarePluginTest::baseAnswers_data()
{
    // The answers are computed while the table is being built, so the plugin calls all happen in
    // this function and baseAnswers() only compares. A call that crashes therefore does so before
    // the first row is reported.
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QVariant>("expected");
    // Expected values are wrapped in the type the method returns, so that the comparison does not
    // rest on a conversion between variant types.
    const QVariant empty = QString();
    const QVariant no = false;
    const QVariant yes = true;
    FirmwarePlugin& p = _plugin;
    // The vehicle argument is null here and in the rows below. Base methods that start to read the
    // vehicle will break these rows.
    QTest::newRow("isCapable one bit") << QVariant(p.isCapable(nullptr, FirmwarePlugin::CapabilityGuidedMode)) << no;
    // Two capability bits in one mask: asking for a combination must not turn the refusal into a
    // yes.
    QTest::newRow("isCapable all bits")
        << QVariant(p.isCapable(nullptr, FirmwarePlugin::CapabilitySetFlightMode | FirmwarePlugin::CapabilityRoiMode))
        << no;
    QTest::newRow("flightModes") << QVariant(p.flightModes(nullptr)) << QVariant(QStringList());
    QTest::newRow("doSetModeCommandSupported") << QVariant(p.doSetModeCommandSupported()) << no;
    QTest::newRow("pauseFlightMode") << QVariant(p.pauseFlightMode()) << empty;
    QTest::newRow("missionFlightMode") << QVariant(p.missionFlightMode()) << empty;
    QTest::newRow("rtlFlightMode") << QVariant(p.rtlFlightMode()) << empty;
    QTest::newRow("smartRTLFlightMode") << QVariant(p.smartRTLFlightMode()) << empty;
    QTest::newRow("supportsSmartRTL") << QVariant(p.supportsSmartRTL()) << no;
    QTest::newRow("landFlightMode") << QVariant(p.landFlightMode()) << empty;
    QTest::newRow("takeControlFlightMode") << QVariant(p.takeControlFlightMode()) << empty;
    QTest::newRow("isGuidedMode") << QVariant(p.isGuidedMode(nullptr)) << no;
    QTest::newRow("gotoFlightMode") << QVariant(p.gotoFlightMode()) << empty;
    QTest::newRow("followFlightMode") << QVariant(p.followFlightMode()) << empty;
    QTest::newRow("minimumTakeoffAltitude") << QVariant(p.minimumTakeoffAltitude(nullptr)) << QVariant(10.0);
    // NaN is not equal even to itself, so a direct comparison could not succeed; the row checks
    // the result of isnan instead.
    QTest::newRow("maximumHorizontalSpeedMultirotor is NaN")
        << QVariant(std::isnan(p.maximumHorizontalSpeedMultirotor(nullptr))) << yes;
    QTest::newRow("maximumEquivalentAirspeed is NaN") << QVariant(std::isnan(p.maximumEquivalentAirspeed(nullptr)))
                                                      << yes;
    QTest::newRow("minimumEquivalentAirspeed is NaN") << QVariant(std::isnan(p.minimumEquivalentAirspeed(nullptr)))
                                                      << yes;
    QTest::newRow("hasGripper") << QVariant(p.hasGripper(nullptr)) << no;
    QTest::newRow("multiRotorSpeedLimitsAvailable") << QVariant(p.multiRotorSpeedLimitsAvailable(nullptr)) << no;
    QTest::newRow("fixedWingAirSpeedLimitsAvailable") << QVariant(p.fixedWingAirSpeedLimitsAvailable(nullptr)) << no;
    QTest::newRow("defaultJoystickTXMode") << QVariant(p.defaultJoystickTXMode()) << QVariant(2);
    // Not all defaults are refusals: this row, supportsRadio and supportsMotorInterference expect
    // true, so a family without one of these has to override it.
    QTest::newRow("supportsThrottleModeCenterZero") << QVariant(p.supportsThrottleModeCenterZero()) << yes;
    QTest::newRow("supportsNegativeThrust") << QVariant(p.supportsNegativeThrust(nullptr)) << no;
    QTest::newRow("supportsRadio") << QVariant(p.supportsRadio()) << yes;
    QTest::newRow("supportsJSButton") << QVariant(p.supportsJSButton()) << no;
    QTest::newRow("supportsMotorInterference") << QVariant(p.supportsMotorInterference()) << yes;
    // Both pointers are null, so the base version has to answer without looking at the message.
    QTest::newRow("adjustIncomingMavlinkMessage keeps")
        << QVariant(p.adjustIncomingMavlinkMessage(nullptr, nullptr)) << yes;
    QTest::newRow("sendHomePositionToVehicle") << QVariant(p.sendHomePositionToVehicle()) << no;
    QTest::newRow("_internalParameterMetaDataFile") << QVariant(p._internalParameterMetaDataFile(nullptr)) << empty;
    // Null pointer results are reduced to a bool, which keeps the pointer types out of the
    // variant.
    QTest::newRow("_loadParameterMetaData is null")
        << QVariant(p._loadParameterMetaData(QStringLiteral("any.xml")) == nullptr) << yes;
    QTest::newRow("_getMetaDataForFact is null")
        << QVariant(p._getMetaDataForFact(nullptr, QStringLiteral("ANY"), FactMetaData::ValueType_t::Int32,
                                          MAV_TYPE_QUADROTOR) == nullptr)
        << yes;
    QTest::newRow("supportedMissionCommands empty")
        << QVariant(p.supportedMissionCommands(TavMAVLink::VehicleClassMultiRotor).isEmpty()) << yes;
    QTest::newRow("no renames") << QVariant(p.paramNameRemapMajorVersionMap().isEmpty()) << yes;
    // With no renames at all there is no minor version to report, so the answer is 0 for major
    // version 4.
    QTest::newRow("remapParamNameHighestMinorVersion") << QVariant(p.remapParamNameHighestMinorVersion(4))
                                                       << QVariant(0);
    QTest::newRow("coaxialMotors") << QVariant(p.coaxialMotors(nullptr)) << no;
    QTest::newRow("xConfigMotors") << QVariant(p.xConfigMotors(nullptr)) << no;
    QTest::newRow("offlineEditingParamFile") << QVariant(p.offlineEditingParamFile(nullptr)) << empty;
    QTest::newRow("brandImageIndoor") << QVariant(p.brandImageIndoor(nullptr)) << empty;
    QTest::newRow("brandImageOutdoor") << QVariant(p.brandImageOutdoor(nullptr)) << empty;
    QTest::newRow("vehicleImageOpaque") << QVariant(p.vehicleImageOpaque(nullptr))
                                        << QVariant(QStringLiteral("/qmlimages/vehicleArrowOpaque.svg"));
    QTest::newRow("vehicleImageOutline") << QVariant(p.vehicleImageOutline(nullptr))
                                         << QVariant(QStringLiteral("/qmlimages/vehicleArrowOutline.svg"));
    QTest::newRow("vehicleImageCompass") << QVariant(p.vehicleImageCompass(nullptr))
                                         << QVariant(QStringLiteral("/qmlimages/compassInstrumentArrow.svg"));
    QTest::newRow("factGroups is null") << QVariant(p.factGroups() == nullptr) << yes;
    QTest::newRow("autoDisarmParameter") << QVariant(p.autoDisarmParameter(nullptr)) << empty;
    // Bit 15 of 0xBEEF is set, so a widening that treated the value as signed 16-bit would give
    // 0xFFFFBEEF and fail.
    QTest::newRow("high-latency mode unchanged") << QVariant(p.highLatencyCustomModeTo32Bits(0xBEEF))
                                                 << QVariant(0xBEEFu);
    QTest::newRow("getHobbsMeter") << QVariant(p.getHobbsMeter(nullptr)) << QVariant(QStringLiteral("Not Supported"));
    QTest::newRow("_getLatestVersionFileUrl") << QVariant(p._getLatestVersionFileUrl(nullptr)) << empty;
    QTest::newRow("_versionRegex") << QVariant(p._versionRegex()) << empty;
}

void FirmwarePluginTest::baseAnswers()
{
    QFETCH(QVariant, answer);
    QFETCH(QVariant, expected);
    QCOMPARE(answer, expected);
}

void FirmwarePluginTest::flightModeNames_data()
{
    // A sum of MAVLink base mode bits. The rows use 1 for custom, 2 test, 4 auto, 8 guided, 16
    // stabilize, 32 HIL, 64 manual and 128 armed.
    QTest::addColumn<int>("baseMode");
    QTest::addColumn<uint>("customMode");
    QTest::addColumn<QString>("name");
    // With a base mode of 0 the custom mode, here 7, is not looked at.
    QTest::newRow("no flags is preflight whatever the custom mode") << 0 << 7u << "PreFlight";
    QTest::newRow("custom mode in lower-case hex") << 1 << 255u << "Custom:0xff";
    // 1 + 64 also sets the manual bit, but once the custom bit is set only the number is shown, in
    // lower-case hex.
    QTest::newRow("custom flag wins over the others") << 1 + 64 << 0x1A2Bu << "Custom:0x1a2b";
    // 80 is 64 + 16. Names are joined by single spaces from the highest bit down, so manual comes
    // before stabilize.
    QTest::newRow("manual and stabilize in order") << 80 << 0u << "Manual Stabilize";
    QTest::newRow("stabilize alone") << 16 << 0u << "Stabilize";
    QTest::newRow("all named flags in order") << 64 + 16 + 8 + 4 + 2 << 0u << "Manual Stabilize Guided Auto Test";
    // 128 is not 0, so this is not preflight, yet no name belongs to the bit and the result is
    // empty.
    QTest::newRow("armed flag alone names nothing") << 128 << 0u << "";
    // The sum is 164; 128 and 32 have no name, which leaves only the 4 for auto.
    QTest::newRow("armed and HIL flags add nothing") << 128 + 32 + 4 << 0u << "Auto";
}

void FirmwarePluginTest::flightModeNames()
{
    QFETCH(int, baseMode);
    QFETCH(uint, customMode);
    QFETCH(QString, name);
    QCOMPARE(_plugin.flightMode(static_cast<uint8_t>(baseMode), customMode), name);
}

void FirmwarePluginTest::settingAModeIsRefusedWithOutputsUntouched()
{
    // The two start values are non-zero and differ from each other, so clearing them or writing
    // one into the other would be noticed.
    uint8_t baseMode = 3;
    uint32_t customMode = 4;
    QTest::ignoreMessage(QtWarningMsg, "FirmwarePlugin::setFlightMode called on base class, not supported");

    // The mode name is one that flightMode() can produce, which shows that the base class refuses
    // real names too and not just unknown ones.
    QVERIFY(!_plugin.setFlightMode(QStringLiteral("Stabilize"), &baseMode, &customMode));
    QCOMPARE(baseMode, uint8_t(3));
    QCOMPARE(customMode, uint32_t(4));
}

void FirmwarePluginTest::guidedActionsAreRefusedWithMessage_data()
{
    // Each row wraps one call in a function of the same shape, so methods with different
    // parameters can share a single test body. A new guided action needs only a new row.
    QTest::addColumn<GuidedAction>("action");
    QTest::newRow("setGuidedMode") << GuidedAction([](FirmwarePlugin& p) { p.setGuidedMode(nullptr, true); });
    QTest::newRow("pauseVehicle") << GuidedAction([](FirmwarePlugin& p) { p.pauseVehicle(nullptr); });
    QTest::newRow("guidedModeRTL") << GuidedAction([](FirmwarePlugin& p) { p.guidedModeRTL(nullptr, true); });
    QTest::newRow("guidedModeLand") << GuidedAction([](FirmwarePlugin& p) { p.guidedModeLand(nullptr); });
    QTest::newRow("guidedModeTakeoff") << GuidedAction([](FirmwarePlugin& p) { p.guidedModeTakeoff(nullptr, 5); });
    QTest::newRow("startMission") << GuidedAction([](FirmwarePlugin& p) { p.startMission(nullptr); });
    QTest::newRow("guidedModeGotoLocation") << GuidedAction(
        [](FirmwarePlugin& p) { p.guidedModeGotoLocation(nullptr, QGeoCoordinate(47.0, 8.0)); });
    QTest::newRow("guidedModeChangeAltitude")
        << GuidedAction([](FirmwarePlugin& p) { p.guidedModeChangeAltitude(nullptr, 10, true); });
    QTest::newRow("guidedModeChangeGroundSpeedMetersSecond")
        << GuidedAction([](FirmwarePlugin& p) { p.guidedModeChangeGroundSpeedMetersSecond(nullptr, 3); });
    QTest::newRow("guidedModeChangeEquivalentAirspeedMetersSecond")
        << GuidedAction([](FirmwarePlugin& p) { p.guidedModeChangeEquivalentAirspeedMetersSecond(nullptr, 15); });
}

void FirmwarePluginTest::guidedActionsAreRefusedWithMessage()
{
    QFETCH(GuidedAction, action);
    // Overwrites the text left by the previous row. Without it, an action that showed nothing
    // would pass on the message of the row before.
    tavApp()->showAppMessage(QStringLiteral("marker"));

    action(_plugin);

    // Read without waiting, so the message has to be on the dialog by the time the action returns.
    QCOMPARE(_dialogText(), QStringLiteral("Guided mode not supported by Vehicle."));
}

void FirmwarePluginTest::missionCommandOverrides_data()
{
    // Vehicle classes as plain numbers, the same ones that FirmwarePluginManagerTest expects in
    // its lists.
    QTest::addColumn<int>("vehicleClass");
    QTest::addColumn<QString>("file");
    QTest::newRow("generic") << 0 << ":/json/MavCmdInfoCommon.json";
    QTest::newRow("fixed wing") << 1 << ":/json/MavCmdInfoFixedWing.json";
    QTest::newRow("multirotor") << 2 << ":/json/MavCmdInfoMultiRotor.json";
    QTest::newRow("rover or boat") << 10 << ":/json/MavCmdInfoRover.json";
    QTest::newRow("submarine") << 12 << ":/json/MavCmdInfoSub.json";
    QTest::newRow("VTOL") << 20 << ":/json/MavCmdInfoVTOL.json";
    // Class 7 has no override file, so the base plugin logs a warning and returns an empty path.
    QTest::newRow("airship has no file") << 7 << "";
}

void FirmwarePluginTest::missionCommandOverrides()
{
    QFETCH(int, vehicleClass);
    QFETCH(QString, file);
    // The empty file name also marks the row that warns. The expected text carries the class
    // number, so for the airship it ends in 7.
    if (file.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral(
                                            "FirmwarePlugin::missionCommandOverrides called with bad VehicleClass_t: %1")
                                            .arg(vehicleClass)));
    }
    QCOMPARE(_plugin.missionCommandOverrides(vehicleClass), file);
}

void FirmwarePluginTest::indicatorsAreFilledOnce()
{
    // A fresh plugin makes the first call below the one that fills the list; the shared _plugin
    // might have been asked before.
    FirmwarePlugin plugin;
    const QStringList tools = {
        "qrc:/toolbar/MessageIndicator.qml",       "qrc:/toolbar/GPSIndicator.qml",
        "qrc:/toolbar/TelemetryRSSIIndicator.qml", "qrc:/toolbar/RCRSSIIndicator.qml",
        "qrc:/toolbar/BatteryIndicator.qml",       "qrc:/toolbar/RemoteIDIndicator.qml",
        "qrc:/toolbar/GimbalIndicator.qml",
    };
    const QStringList modes = {"qrc:/toolbar/MultiVehicleSelector.qml", "qrc:/toolbar/LinkIndicator.qml"};

    QCOMPARE(urlTexts(plugin.toolIndicators(nullptr)), tools);
    // The second call has to return the stored list unchanged. Filling it again would give 14 tool
    // entries instead of 7, and likewise 4 mode entries instead of 2.
    QCOMPARE(urlTexts(plugin.toolIndicators(nullptr)), tools);
    QCOMPARE(urlTexts(plugin.modeIndicators(nullptr)), modes);
    QCOMPARE(urlTexts(plugin.modeIndicators(nullptr)), modes);
}

void FirmwarePluginTest::outputArgumentsAreCleared()
{
    // The outputs start at values the method must not leave behind, here and in the blocks below,
    // so an argument that is not written shows up.
    int major = 7;
    int minor = 7;
    _plugin.getParameterMetaDataVersionInfo(QStringLiteral("any.xml"), major, minor);
    // -1 stands for "no version known"; 0 could be mistaken for a real version number.
    QCOMPARE(major, -1);
    QCOMPARE(minor, -1);

    int capacity = 7;
    double hover = 7;
    double cruise = 7;
    // Here zeros mean that there is no battery data. Callers have to treat a capacity of 0 as
    // missing before they divide by it.
    _plugin.batteryConsumptionData(nullptr, capacity, hover, cruise);
    QCOMPARE(capacity, 0);
    QCOMPARE(hover, 0.0);
    QCOMPARE(cruise, 0.0);

    bool roll = true;
    bool pitch = true;
    bool yaw = true;
    QVERIFY(!_plugin.hasGimbal(nullptr, roll, pitch, yaw));
    // The flags are cleared besides the false result, so a caller that reads only the axes also
    // sees no gimbal.
    QVERIFY(!roll && !pitch && !yaw);
}

void FirmwarePluginTest::cameraListIsTheKnownCameras()
{
    const QVariantList& cameras = _plugin.cameraList(nullptr);
    // The addresses are compared, so the plugin has to hand out the shared list itself and not a
    // copy. The list exists by now, so passing this test as the owner does not change who owns the
    // cameras.
    QCOMPARE(&cameras, &CameraMetaData::knownCameraList(this));
    QCOMPARE(cameras.size(), 35);
}

void FirmwarePluginTest::versionComparedWithRunningOne_data()
{
    QTest::addColumn<QString>("version");
    // Seen from the running version: 1 when it is newer than the text, 0 when equal and -1 when
    // older. Malformed text also gives -1, so the result alone cannot tell the two apart; the
    // malformed column covers the difference.
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("malformed");
    // The vehicle runs 1.14.3.
    QTest::newRow("same") << "1.14.3" << 0 << false;
    QTest::newRow("newer minor") << "1.15.0" << -1 << false;
    // Minor 14 against 13 settles it, so patch 9 being higher than 3 no longer counts.
    QTest::newRow("older minor, newer patch") << "1.13.9" << 1 << false;
    QTest::newRow("newer patch") << "1.14.4" << -1 << false;
    // 1 against 0 decides, however large the later parts are.
    QTest::newRow("major decides first") << "0.99.99" << 1 << false;
    // "v1" is not a number and counts as 0, so the running major 1 is higher and the result is 1
    // without a warning. Callers have to strip the letter first to get a true comparison.
    QTest::newRow("leading letter makes the part 0") << "v1.14.3" << 1 << false;
    QTest::newRow("two parts") << "1.14" << -1 << true;
    QTest::newRow("four parts") << "1.14.3.1" << -1 << true;
    // Splitting at the full stops gives four parts, the last one empty, and only exactly three are
    // accepted.
    QTest::newRow("trailing full stop keeps an empty part") << "1.14.3." << -1 << true;
    // Splitting an empty text still yields one empty part, so it fails the same check on the
    // number of parts.
    QTest::newRow("empty") << "" << -1 << true;
}

void FirmwarePluginTest::versionComparedWithRunningOne()
{
    QFETCH(QString, version);
    QFETCH(int, result);
    QFETCH(bool, malformed);
    if (malformed) {
        // Announced before the call; the row also fails if the warning does not come, which
        // separates a malformed version from one that is merely newer.
        QTest::ignoreMessage(QtWarningMsg, "Error parsing version number: wrong format");
    }
    QCOMPARE(FirmwarePlugin::versionCompare(1, 14, 3, version), result);
}

void FirmwarePluginTest::armWaitEndsWhenTheVehicleIsRemoved()
{
    WaitingPlugin plugin;
    // The guarded pointer turns null on deletion, which is how the end of the test can tell that
    // the vehicle is gone.
    QPointer<Vehicle> vehicle = new Vehicle(MAV_AUTOPILOT_GENERIC, MAV_TYPE_QUADROTOR,
                                            tavApp()->toolbox()->firmwarePluginManager(), nullptr);
    // Runs among the events the wait processes; the sanitizer build reports
    // any later use of the vehicle.
    QTimer::singleShot(0, this, [vehicle] { delete vehicle.data(); });

    // A removed vehicle counts as not armed: the wait has to give up and return false.
    QVERIFY(!plugin._armVehicleAndValidate(vehicle));
    // The test runs no events itself, so a null pointer here shows that the deletion happened
    // inside the wait above and not before or after it.
    QVERIFY(!vehicle);
}

// Like the latest-stable test, this one uses tavApp() and is registered with the application
// variant of the macro; the two tests that do without it use TAV_REGISTER_TEST.
TAV_REGISTER_APP_TEST(FirmwarePluginTest)
#include "FirmwarePluginTest.moc"
