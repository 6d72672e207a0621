/*
 * Boots the application once, then asks its ArduPilot plugins questions and compares the answers
 * with values written out in tables. Qt Test fills each table from a slot ending in _data and
 * calls the slot of the same base name once per row, with init before and cleanup after every run.
 * Plugins mostly come from the application's own manager and so are shared between cases; a case
 * that changes a plugin's state builds its own on the stack. Vehicles are made fresh for a case
 * that changes them, shared where a case only reads them, or created over a UDP link for the Solo
 * cases, which also need the event loop and the main window's message dialog.
 */
#include "APMFirmwarePlugin.h"

#include "APMParameterMetaData.h"
#include "ArduCopterFirmwarePlugin.h"
#include "ArduPlaneFirmwarePlugin.h"
#include "ArduRoverFirmwarePlugin.h"
#include "ArduSubFirmwarePlugin.h"
#include "CommTestHelpers.h"
#include "FirmwarePluginManager.h"
#include "LogCapture.h"
#include "PlanViewSettings.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"
#include "VideoSettings.h"

#include <QMap>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// Both Solo cases write this exact text into the video source setting before they initialize a
// vehicle, and cleanup puts the disabled source back.
const QString soloVideoSource = QStringLiteral("3DR Solo (requires restart)");

// The order matters: _pluginOf uses the value as an index into its array of vehicle types. Copter
// is 0 and picks the quadrotor, Sub is 3 and picks the submarine, so a new kind needs an array
// entry at the same position.
enum class Kind { Copter, Plane, Rover, Sub };

} // namespace

// Lets Kind be stored in a QVariant, which addColumn and QFETCH need for a column of that type.
// The macro has to stand at global scope, so the unnamed namespace is closed before it.
Q_DECLARE_METATYPE(Kind)

// The ArduPilot plugins' tables and answers, without traffic: modes,
// capabilities, renames, metadata files, mission commands, the factory and
// the Solo video handshake.
class APMFirmwarePluginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void factoryHandsOutOnePluginPerKind_data();
    void factoryHandsOutOnePluginPerKind();
    void modeNamesEncodeToCustomModes_data();
    void modeNamesEncodeToCustomModes();
    void unknownModeNameIsRefused();
    void heartbeatModesDecodeToNames_data();
    void heartbeatModesDecodeToNames();
    void selectableModesLeaveOutTheUnsettable_data();
    void selectableModesLeaveOutTheUnsettable();
    void capabilitiesFollowVehicleClass_data();
    void capabilitiesFollowVehicleClass();
    void kindAnswers_data();
    void kindAnswers();
    void parameterRenamesByFirmwareVersion_data();
    void parameterRenamesByFirmwareVersion();
    void metaDataFileFollowsKindAndVersion_data();
    void metaDataFileFollowsKindAndVersion();
    void metaDataComesFromTheArduPilotObjectOnly();
    void missionCommandsFollowVehicleClass_data();
    void missionCommandsFollowVehicleClass();
    void missionCommandOverrides_data();
    void missionCommandOverrides();
    void flightTimeWithoutCounterIsZero();
    void toolIndicatorsAddForwardingOnce();
    void latestVersionFileNamesTheKind_data();
    void latestVersionFileNamesTheKind();
    void soloVideoHandshakeConnects();
    void soloVideoHandshakeErrorIsShown();

private:
    // Goes through the manager, so callers get the application's own object and whatever state
    // earlier cases left in it. The result is null if the manager answers with a plugin that is
    // not an APMFirmwarePlugin.
    static APMFirmwarePlugin* _pluginOf(Kind kind);
    // Makes a new vehicle on each call and records it for cleanup, so a case may change it freely
    // but must not keep it past its own run.
    Vehicle* _offlineVehicle(MAV_TYPE type);
    // For the cases that only read a vehicle: one per type serves them all,
    // as making one loads the type's whole offline parameter set.
    Vehicle* _sharedOfflineVehicle(MAV_TYPE type);
    // A copter made from a heartbeat, as the system makes them.
    Vehicle* _liveVehicle();
    // Reads the text of the main window's message dialog, so it depends on the boot done in
    // initTestCase.
    QString _dialogText() const;

    // Vehicles that cleanup deletes after each run. A QPointer turns null when its object is
    // destroyed elsewhere, and deleting null does nothing, so a vehicle that is already gone is
    // not deleted twice.
    QList<QPointer<Vehicle>> _vehicles;
    // Keyed by MAV_TYPE as an int. These outlive the single run and are deleted in
    // cleanupTestCase, so a case must leave them as it found them.
    QMap<int, QPointer<Vehicle>> _sharedVehicles;
};

// A failed check here makes Qt Test skip all the cases, which is wanted as they all work through
// the booted application's toolbox or window.
void APMFirmwarePluginTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

void APMFirmwarePluginTest::init()
{
    // Gives the dialog a known text before each run, so that an error message left by an earlier
    // case cannot be taken for the one soloVideoHandshakeErrorIsShown waits for.
    tavApp()->showAppMessage(QStringLiteral("marker"));
}

// Qt Test calls this after every run, also when a check in the case has failed and returned early.
// That is why the undoing is done here and not at the end of the cases.
void APMFirmwarePluginTest::cleanup()
{
    // qAsConst keeps the range loop from detaching the implicitly shared list, which would copy
    // it.
    for (const QPointer<Vehicle>& vehicle : qAsConst(_vehicles)) {
        delete vehicle.data();
    }
    _vehicles.clear();
    // These are the two settings the cases change: missionCommandsFollowVehicleClass sets the
    // gate, and the Solo cases set the video source. Both go back to fixed values, not to what
    // they held before the case.
    SettingsManager* settings = tavApp()->toolbox()->settingsManager();
    settings->planViewSettings()->useConditionGate()->setRawValue(false);
    settings->videoSettings()->videoSource()->setRawValue(VideoSettings::disabledVideoSource());
    // Vehicles from _liveVehicle are not in _vehicles, so the loop above does not reach them. A
    // false result here fails the run that has just ended.
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void APMFirmwarePluginTest::cleanupTestCase()
{
    for (const QPointer<Vehicle>& vehicle : qAsConst(_sharedVehicles)) {
        delete vehicle.data();
    }
    _sharedVehicles.clear();
}

APMFirmwarePlugin* APMFirmwarePluginTest::_pluginOf(Kind kind)
{
    // One representative vehicle type per Kind, in the order of the enum. Kind::Rover, for
    // instance, is 2 and gives MAV_TYPE_GROUND_ROVER.
    static const MAV_TYPE types[] = {MAV_TYPE_QUADROTOR, MAV_TYPE_FIXED_WING, MAV_TYPE_GROUND_ROVER,
                                     MAV_TYPE_SUBMARINE};
    return qobject_cast<APMFirmwarePlugin*>(tavApp()->toolbox()->firmwarePluginManager()->firmwarePluginForAutopilot(
        MAV_AUTOPILOT_ARDUPILOTMEGA, types[static_cast<int>(kind)]));
}

Vehicle* APMFirmwarePluginTest::_offlineVehicle(MAV_TYPE type)
{
    auto vehicle =
        new Vehicle(MAV_AUTOPILOT_ARDUPILOTMEGA, type, tavApp()->toolbox()->firmwarePluginManager(), nullptr);
    _vehicles.append(vehicle);
    return vehicle;
}

Vehicle* APMFirmwarePluginTest::_sharedOfflineVehicle(MAV_TYPE type)
{
    // operator[] inserts a null pointer for a type not seen before, and holding a reference means
    // that the assignment below stores the new vehicle in the map. A vehicle destroyed in the
    // meantime also reads as null and is made again.
    QPointer<Vehicle>& vehicle = _sharedVehicles[type];
    if (!vehicle) {
        vehicle = new Vehicle(MAV_AUTOPILOT_ARDUPILOTMEGA, type, tavApp()->toolbox()->firmwarePluginManager(), nullptr);
    }
    return vehicle;
}

// Returns null when the link cannot be opened, so callers check the result before using it.
Vehicle* APMFirmwarePluginTest::_liveVehicle()
{
    const SharedLinkInterfacePtr link = CommTestHelpers::openUdpLink(QStringLiteral("apm"));
    return link ? VehicleTestHelpers::createVehicle(link.get(), 7, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR)
                : nullptr;
}

QString APMFirmwarePluginTest::_dialogText() const
{
    // findChild looks through the whole object tree below the first QML root and matches on
    // objectName, so the dialog's objectName in the QML has to stay "messageDialog".
    QObject* dialog =
        tavApp()->qmlAppEngine()->rootObjects().first()->findChild<QObject*>(QStringLiteral("messageDialog"));
    return dialog->property("text").toString();
}

void APMFirmwarePluginTest::factoryHandsOutOnePluginPerKind_data()
{
    // Values streamed into a row must have exactly the column's type, so enum values are cast to
    // int here and in the tables below. String literals are turned into QString by Qt Test itself.
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QString>("pluginClass");
    const int apm = MAV_AUTOPILOT_ARDUPILOTMEGA;
    QTest::newRow("quadrotor") << apm << int(MAV_TYPE_QUADROTOR) << "ArduCopterFirmwarePlugin";
    QTest::newRow("helicopter") << apm << int(MAV_TYPE_HELICOPTER) << "ArduCopterFirmwarePlugin";
    QTest::newRow("tricopter") << apm << int(MAV_TYPE_TRICOPTER) << "ArduCopterFirmwarePlugin";
    QTest::newRow("fixed wing") << apm << int(MAV_TYPE_FIXED_WING) << "ArduPlaneFirmwarePlugin";
    QTest::newRow("VTOL quadrotor") << apm << int(MAV_TYPE_VTOL_TAILSITTER_QUADROTOR) << "ArduPlaneFirmwarePlugin";
    QTest::newRow("rover") << apm << int(MAV_TYPE_GROUND_ROVER) << "ArduRoverFirmwarePlugin";
    QTest::newRow("boat") << apm << int(MAV_TYPE_SURFACE_BOAT) << "ArduRoverFirmwarePlugin";
    QTest::newRow("submarine") << apm << int(MAV_TYPE_SUBMARINE) << "ArduSubFirmwarePlugin";
    // An empty class name means that the manager must still return a plugin, but not one derived
    // from APMFirmwarePlugin. This row reaches that through the vehicle type, the next one through
    // the autopilot.
    QTest::newRow("antenna tracker gets the generic plugin") << apm << int(MAV_TYPE_ANTENNA_TRACKER) << "";
    QTest::newRow("PX4 is not ArduPilot's") << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_QUADROTOR) << "";
}

void APMFirmwarePluginTest::factoryHandsOutOnePluginPerKind()
{
    QFETCH(int, autopilot);
    QFETCH(int, vehicleType);
    QFETCH(QString, pluginClass);
    FirmwarePluginManager* manager = tavApp()->toolbox()->firmwarePluginManager();

    FirmwarePlugin* plugin = manager->firmwarePluginForAutopilot(autopilot, vehicleType);

    QVERIFY(plugin);
    if (pluginClass.isEmpty()) {
        QVERIFY(!qobject_cast<APMFirmwarePlugin*>(plugin));
        return;
    }
    // className gives the object's own run-time class. A qobject_cast would also accept a class
    // derived from the expected one.
    QCOMPARE(QString::fromLatin1(plugin->metaObject()->className()), pluginClass);
    // Every vehicle of the kind shares the one object.
    QCOMPARE(manager->firmwarePluginForAutopilot(autopilot, vehicleType), plugin);
    QVERIFY(manager->supportedFirmwareClasses().contains(MAV_AUTOPILOT_ARDUPILOTMEGA));
}

// The names vary in letter case, as in "loiter" and "depth hold", to pin that encoding ignores
// case. The rows marked as not settable show that setFlightMode still encodes modes that
// flightModes leaves out of its list.
void APMFirmwarePluginTest::modeNamesEncodeToCustomModes_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("customMode");
    QTest::newRow("copter loiter in lower case") << Kind::Copter << "loiter" << 5u;
    QTest::newRow("copter Guided") << Kind::Copter << "Guided" << 4u;
    QTest::newRow("copter Smart RTL") << Kind::Copter << "Smart RTL" << 21u;
    QTest::newRow("copter Turtle") << Kind::Copter << "Turtle" << 28u;
    QTest::newRow("plane Auto") << Kind::Plane << "Auto" << 10u;
    QTest::newRow("plane Avoid ADSB, not settable") << Kind::Plane << "Avoid ADSB" << 14u;
    QTest::newRow("plane QuadPlane RTL") << Kind::Plane << "QuadPlane RTL" << 21u;
    QTest::newRow("rover Hold") << Kind::Rover << "Hold" << 4u;
    QTest::newRow("rover Initializing, not settable") << Kind::Rover << "Initializing" << 16u;
    QTest::newRow("sub Manual") << Kind::Sub << "Manual" << 19u;
    QTest::newRow("sub Surface, not settable") << Kind::Sub << "Surface" << 9u;
    QTest::newRow("sub Depth Hold") << Kind::Sub << "depth hold" << 2u;
}

// A round trip: the name is encoded, then the result is decoded back to a name. For "loiter" on a
// copter, the base mode becomes just the custom mode flag and the custom mode 5, and decoding them
// must give the same name. Both sides are lowered, as the plugin answers in its own spelling.
void APMFirmwarePluginTest::modeNamesEncodeToCustomModes()
{
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(uint, customMode);
    // Starting with all bits set shows that setFlightMode overwrites both outputs: a bit merely
    // added to the old value would leave the others standing and fail the comparison.
    uint8_t baseMode = 0xff;
    uint32_t encoded = 0xffffffff;

    QVERIFY(_pluginOf(kind)->setFlightMode(name, &baseMode, &encoded));

    QCOMPARE(int(baseMode), int(MAV_MODE_FLAG_CUSTOM_MODE_ENABLED));
    QCOMPARE(encoded, customMode);
    QCOMPARE(_pluginOf(kind)->flightMode(baseMode, encoded).toLower(), name.toLower());
}

void APMFirmwarePluginTest::unknownModeNameIsRefused()
{
    // Has to exist before the call, as it collects the messages logged from here on.
    LogCapture log;
    // Non-zero starting values prove that a refused name clears both outputs and does not leave
    // them untouched.
    uint8_t baseMode = 0xff;
    uint32_t customMode = 0xffffffff;

    QVERIFY(!_pluginOf(Kind::Copter)->setFlightMode(QStringLiteral("Mission"), &baseMode, &customMode));

    QCOMPARE(int(baseMode), 0);
    QCOMPARE(customMode, 0u);
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("Unknown flight Mode"), QStringLiteral("APMFirmwarePluginLog"))
                 .count(),
             1);
}

void APMFirmwarePluginTest::heartbeatModesDecodeToNames_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("baseMode");
    QTest::addColumn<uint>("customMode");
    QTest::addColumn<QString>("name");
    const int custom = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED;
    QTest::newRow("copter brake") << Kind::Copter << custom << 17u << "Brake";
    // Further base mode flags must not disturb decoding: with the armed flag added, custom mode 3
    // is still "Auto".
    QTest::newRow("armed copter") << Kind::Copter << (custom | MAV_MODE_FLAG_SAFETY_ARMED) << 3u << "Auto";
    // The same custom mode 3 as in the row above, but without the custom flag the number must not
    // be looked up at all.
    QTest::newRow("without the custom flag") << Kind::Copter << int(MAV_MODE_FLAG_SAFETY_ARMED) << 3u << "Unknown";
    // Numbers that lie between known modes but have no entry must give "Unknown" and not a
    // neighbour's name.
    QTest::newRow("copter gap in the table") << Kind::Copter << custom << 8u << "Unknown";
    QTest::newRow("plane gap in the table") << Kind::Plane << custom << 9u << "Unknown";
    QTest::newRow("plane Initializing") << Kind::Plane << custom << 16u << "Initializing";
    QTest::newRow("rover gap in the table") << Kind::Rover << custom << 2u << "Unknown";
    QTest::newRow("sub Motor Detection") << Kind::Sub << custom << 20u << "Motor Detection";
}

void APMFirmwarePluginTest::heartbeatModesDecodeToNames()
{
    QFETCH(Kind, kind);
    QFETCH(int, baseMode);
    QFETCH(uint, customMode);
    QFETCH(QString, name);
    QCOMPARE(_pluginOf(kind)->flightMode(static_cast<uint8_t>(baseMode), customMode), name);
}

// The absent names are ones the plugin knows all the same: "Surface" encodes to 9 and "Motor
// Detection" decodes from 20 in the tables above. A mode added to or taken from a plugin's
// selectable list changes the count here, and perhaps the first or last name.
void APMFirmwarePluginTest::selectableModesLeaveOutTheUnsettable_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("copter") << Kind::Copter << 26 << QStringList() << "Stabilize" << "Turtle";
    QTest::newRow("plane") << Kind::Plane << 22 << QStringList{"Avoid ADSB", "Initializing"} << "Manual"
                           << "Thermal";
    QTest::newRow("rover") << Kind::Rover << 11 << QStringList{"Initializing"} << "Manual" << "Guided";
    QTest::newRow("sub") << Kind::Sub << 8 << QStringList{"Surface", "Motor Detection"} << "Manual"
                         << "Position Hold";
}

void APMFirmwarePluginTest::selectableModesLeaveOutTheUnsettable()
{
    QFETCH(Kind, kind);
    QFETCH(int, count);
    QFETCH(QStringList, absent);
    QFETCH(QString, first);
    QFETCH(QString, last);

    // No vehicle is passed, so the list has to come from the plugin alone.
    const QStringList modes = _pluginOf(kind)->flightModes(nullptr);

    QCOMPARE(modes.count(), count);
    QCOMPARE(modes.first(), first);
    QCOMPARE(modes.last(), last);
    // The count alone would not show a settable mode swapped for an unsettable one. The message
    // names the mode that was found, as the loop index would not appear in the failure.
    for (const QString& name : absent) {
        QVERIFY2(!modes.contains(name), qPrintable(name));
    }
}

void APMFirmwarePluginTest::capabilitiesFollowVehicleClass_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<uint>("capabilities");
    QTest::addColumn<bool>("capable");
    const uint takeoff = FirmwarePlugin::CapabilityTakeoff;
    QTest::newRow("quadrotor takes off") << int(MAV_TYPE_QUADROTOR) << takeoff << true;
    QTest::newRow("hexarotor takes off") << int(MAV_TYPE_HEXAROTOR) << takeoff << true;
    QTest::newRow("VTOL takes off") << int(MAV_TYPE_VTOL_TILTROTOR) << takeoff << true;
    QTest::newRow("plane does not") << int(MAV_TYPE_FIXED_WING) << takeoff << false;
    QTest::newRow("rover does not") << int(MAV_TYPE_GROUND_ROVER) << takeoff << false;
    QTest::newRow("no orbit") << int(MAV_TYPE_QUADROTOR) << uint(FirmwarePlugin::CapabilityOrbitMode) << false;
    // Asking for nothing is always met, even on a fixed wing, which lacks take-off.
    QTest::newRow("nothing asked") << int(MAV_TYPE_FIXED_WING) << 0u << true;
    // The capabilities are bits. 55 is 32 + 16 + 4 + 2 + 1, so the one left out below 64 is 8, the
    // orbit bit according to the row's name.
    QTest::newRow("all but orbit on a copter") << int(MAV_TYPE_QUADROTOR) << 55u << true;
    // 39 is 32 + 4 + 2 + 1, which is the copter's 55 without 16. The sub's 5 in the next row is 4
    // + 1.
    QTest::newRow("mode, pause, guided, ROI on a plane") << int(MAV_TYPE_FIXED_WING) << 39u << true;
    QTest::newRow("sub: mode and guided") << int(MAV_TYPE_SUBMARINE) << 5u << true;
    QTest::newRow("sub: no take-off") << int(MAV_TYPE_SUBMARINE) << takeoff << false;
    QTest::newRow("sub: no ROI") << int(MAV_TYPE_SUBMARINE) << uint(FirmwarePlugin::CapabilityRoiMode) << false;
}

void APMFirmwarePluginTest::capabilitiesFollowVehicleClass()
{
    QFETCH(int, vehicleType);
    QFETCH(uint, capabilities);
    QFETCH(bool, capable);
    Vehicle* vehicle = _sharedOfflineVehicle(MAV_TYPE(vehicleType));

    // The question goes to the vehicle's own plugin, so the row also depends on the manager having
    // picked the right one for the type.
    QCOMPARE(vehicle->firmwarePlugin()->isCapable(vehicle, capabilities), capable);
}

// The plugins are asked here, while the table is being built, and not in the test slot. All the
// answers are therefore fetched before the first row is compared, and a crash in one of them would
// show up without a row name.
void APMFirmwarePluginTest::kindAnswers_data()
{
    // QVariant columns let strings, booleans and numbers share one table.
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QVariant>("expected");
    APMFirmwarePlugin* copter = _pluginOf(Kind::Copter);
    APMFirmwarePlugin* plane = _pluginOf(Kind::Plane);
    APMFirmwarePlugin* rover = _pluginOf(Kind::Rover);
    APMFirmwarePlugin* sub = _pluginOf(Kind::Sub);
    QTest::newRow("copter pauses in Brake") << QVariant(copter->pauseFlightMode()) << QVariant("Brake");
    QTest::newRow("plane pauses in Loiter") << QVariant(plane->pauseFlightMode()) << QVariant("Loiter");
    QTest::newRow("rover pauses in Hold") << QVariant(rover->pauseFlightMode()) << QVariant("Hold");
    QTest::newRow("mission mode") << QVariant(plane->missionFlightMode()) << QVariant("Auto");
    QTest::newRow("return mode") << QVariant(rover->rtlFlightMode()) << QVariant("RTL");
    QTest::newRow("smart return mode") << QVariant(copter->smartRTLFlightMode()) << QVariant("Smart RTL");
    QTest::newRow("go-to mode") << QVariant(copter->gotoFlightMode()) << QVariant("Guided");
    QTest::newRow("copter smart return") << QVariant(copter->supportsSmartRTL()) << QVariant(true);
    QTest::newRow("plane no smart return") << QVariant(plane->supportsSmartRTL()) << QVariant(false);
    QTest::newRow("copter land mode") << QVariant(copter->landFlightMode()) << QVariant("Land");
    QTest::newRow("copter take-control mode") << QVariant(copter->takeControlFlightMode()) << QVariant("Loiter");
    QTest::newRow("rover follow mode") << QVariant(rover->followFlightMode()) << QVariant("Follow");
    // An empty string is how a plugin says that it has no such mode.
    QTest::newRow("plane no follow mode") << QVariant(plane->followFlightMode()) << QVariant(QString());
    QTest::newRow("modes by command") << QVariant(sub->doSetModeCommandSupported()) << QVariant(true);
    QTest::newRow("home is mission item 0") << QVariant(copter->sendHomePositionToVehicle()) << QVariant(true);
    QTest::newRow("rover reverses") << QVariant(rover->supportsNegativeThrust(nullptr)) << QVariant(true);
    QTest::newRow("copter offline parameters") << QVariant(copter->offlineEditingParamFile(nullptr))
                                               << QVariant(":/FirmwarePlugin/APM/Copter.OfflineEditing.params");
    QTest::newRow("plane offline parameters") << QVariant(plane->offlineEditingParamFile(nullptr))
                                              << QVariant(":/FirmwarePlugin/APM/Plane.OfflineEditing.params");
    QTest::newRow("rover offline parameters") << QVariant(rover->offlineEditingParamFile(nullptr))
                                              << QVariant(":/FirmwarePlugin/APM/Rover.OfflineEditing.params");
    QTest::newRow("copter disarm delay") << QVariant(copter->autoDisarmParameter(nullptr))
                                         << QVariant("DISARM_DELAY");
    QTest::newRow("plane disarm delay") << QVariant(plane->autoDisarmParameter(nullptr))
                                        << QVariant("LAND_DISARMDELAY");
    QTest::newRow("brand image") << QVariant(copter->brandImageIndoor(nullptr))
                                 << QVariant("/qmlimages/APM/BrandImage");
    QTest::newRow("sub brand image") << QVariant(sub->brandImageOutdoor(nullptr))
                                     << QVariant("/qmlimages/APM/BrandImageSub");
    // After C++ unescaping, the pattern is a space, a V, then digits, commas and dots up to the
    // end of the text. From "ArduCopter V4.1.3" it would capture "4.1.3".
    QTest::newRow("version pattern") << QVariant(copter->_versionRegex()) << QVariant(" V([0-9,\\.]*)$");
    QTest::newRow("sub joystick mode") << QVariant(sub->defaultJoystickTXMode()) << QVariant(3);
    QTest::newRow("sub has no radio") << QVariant(sub->supportsRadio()) << QVariant(false);
    QTest::newRow("sub joystick buttons") << QVariant(sub->supportsJSButton()) << QVariant(true);
}

void APMFirmwarePluginTest::kindAnswers()
{
    QFETCH(QVariant, answer);
    QFETCH(QVariant, expected);
    // Compared as text, so the types need not agree: true becomes "true" and 3 becomes "3". A null
    // QString equals an empty one.
    QCOMPARE(answer.toString(), expected.toString());
}

void APMFirmwarePluginTest::parameterRenamesByFirmwareVersion_data()
{
    // The map leads from the newer name to the one that the given firmware version uses.
    // highestMinor belongs to the major version as a whole, so it can be above the row's own
    // minor, as in the row for copter 3.6, which expects 7.
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("olderName");
    QTest::addColumn<int>("highestMinor");
    QTest::newRow("copter 3.6") << Kind::Copter << 3 << 6 << "BATT_LOW_VOLT" << "FS_BATT_VOLTAGE" << 7;
    QTest::newRow("copter TUNE_MAX in 3.7") << Kind::Copter << 3 << 7 << "TUNE_MAX" << "TUNE_LOW" << 7;
    // The row expects a rename under 4.0 and also -1 as the highest minor of major 4, so -1 does
    // not mean that the map is empty for that major.
    QTest::newRow("copter TUNE_MIN in 4.0") << Kind::Copter << 4 << 0 << "TUNE_MIN" << "TUNE_HIGH" << -1;
    QTest::newRow("plane 3.10") << Kind::Plane << 3 << 10 << "BATT2_ARM_VOLT" << "ARMING_VOLT2_MIN" << 10;
    QTest::newRow("rover 3.5") << Kind::Rover << 3 << 5 << "BATT_ARM_VOLT" << "ARMING_VOLT_MIN" << 5;
    QTest::newRow("sub servo 3.5") << Kind::Sub << 3 << 5 << "SERVO14_REVERSED" << "RC14_REVERSED" << 6;
    QTest::newRow("sub fence 3.5") << Kind::Sub << 3 << 5 << "FENCE_ALT_MIN" << "FENCE_DEPTH_MAX" << 6;
    QTest::newRow("sub 3.6 as the firmware spelt it") << Kind::Sub << 3 << 6 << "BATT2_AMP_PERVLT"
                                                      << "BATT2_AMP_PERVOL" << 6;
    QTest::newRow("sub arming voltage") << Kind::Sub << 3 << 6 << "BATT_ARM_VOLT" << "ARMING_MIN_VOLT" << 6;
}

void APMFirmwarePluginTest::parameterRenamesByFirmwareVersion()
{
    QFETCH(Kind, kind);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, name);
    QFETCH(QString, olderName);
    QFETCH(int, highestMinor);
    const FirmwarePlugin::RemapParamNameMajorVersionMap& renames = _pluginOf(kind)->paramNameRemapMajorVersionMap();

    // For copter 3.6 the chain goes from major 3 to minor 6 to "BATT_LOW_VOLT" and ends at
    // "FS_BATT_VOLTAGE". value returns an empty default for a missing key at any level, so a lost
    // entry fails the comparison instead of being inserted.
    QCOMPARE(renames.value(major).value(minor).value(name), olderName);
    QCOMPARE(_pluginOf(kind)->remapParamNameHighestMinorVersion(major), highestMinor);
    // Ten majors further on, for instance 13, no renames are expected, and -1 is the answer for
    // that.
    QCOMPARE(_pluginOf(kind)->remapParamNameHighestMinorVersion(major + 10), -1);
}

void APMFirmwarePluginTest::metaDataFileFollowsKindAndVersion_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("kind");
    // The versions differ widely between the rows, even down to unknown, yet the expected file
    // depends on the kind alone. An empty kind means that no file is expected.
    QTest::newRow("copter 4.1.3") << int(MAV_TYPE_QUADROTOR) << 4 << 1 << "Copter";
    QTest::newRow("copter of unknown version") << int(MAV_TYPE_QUADROTOR) << -1 << -1 << "Copter";
    QTest::newRow("newer copter") << int(MAV_TYPE_OCTOROTOR) << 5 << 0 << "Copter";
    QTest::newRow("VTOL") << int(MAV_TYPE_VTOL_TILTWING) << 4 << 7 << "Plane";
    QTest::newRow("boat") << int(MAV_TYPE_SURFACE_BOAT) << 4 << 2 << "Rover";
    QTest::newRow("sub") << int(MAV_TYPE_SUBMARINE) << 4 << 2 << "Sub";
    QTest::newRow("antenna tracker has none") << int(MAV_TYPE_ANTENNA_TRACKER) << 4 << 2 << "";
}

void APMFirmwarePluginTest::metaDataFileFollowsKindAndVersion()
{
    QFETCH(int, vehicleType);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, kind);
    const QString builtInVersion = QStringLiteral(TAV_APM_PARAMETER_METADATA_VERSION);
    // QSKIP marks the row as skipped, not failed, and leaves the function.
    if (builtInVersion.isEmpty()) {
        QSKIP("This build has no ArduPilot parameter metadata.");
    }
    // Not the shared vehicle, as the firmware version set on it below would be carried over into
    // other cases.
    Vehicle* vehicle = _offlineVehicle(MAV_TYPE(vehicleType));
    vehicle->setFirmwareVersion(major, minor, 3, FIRMWARE_VERSION_TYPE_OFFICIAL);

    // Only the files that are built in can be chosen: one version per kind.
    const QString expected = kind.isEmpty() ? QString()
                                            : QStringLiteral(":/FirmwarePlugin/APM/APMParameterFactMetaData.%1.%2.xml")
                                                  .arg(kind, builtInVersion);
    // The kind follows the vehicle's type, whichever plugin is asked.
    QCOMPARE(_pluginOf(Kind::Copter)->_internalParameterMetaDataFile(vehicle), expected);
}

void APMFirmwarePluginTest::metaDataComesFromTheArduPilotObjectOnly()
{
    const QString builtInVersion = QStringLiteral(TAV_APM_PARAMETER_METADATA_VERSION);
    if (builtInVersion.isEmpty()) {
        QSKIP("This build has no ArduPilot parameter metadata.");
    }
    APMFirmwarePlugin* copter = _pluginOf(Kind::Copter);
    // The caller owns the object that _loadParameterMetaData returns, so it is held in a
    // unique_ptr that frees it even when a check below returns early.
    std::unique_ptr<QObject> metaData(copter->_loadParameterMetaData(
        QStringLiteral(":/FirmwarePlugin/APM/APMParameterFactMetaData.Copter.%1.xml").arg(builtInVersion)));
    QVERIFY(qobject_cast<APMParameterMetaData*>(metaData.get()));
    QVERIFY(copter->_getMetaDataForFact(metaData.get(), QStringLiteral("WPNAV_SPEED"),
                                        FactMetaData::ValueType_t::Float, MAV_TYPE_QUADROTOR));
    // Both start at 0, so the expected 4 and 1 can only come from the file name, where they stand
    // between the kind and the extension.
    int major = 0;
    int minor = 0;
    copter->getParameterMetaDataVersionInfo(QStringLiteral("APMParameterFactMetaData.Sub.4.1.xml"), major, minor);
    QCOMPARE(major, 4);
    QCOMPARE(minor, 1);

    // Created after the valid lookup, so that the count below covers only the lookup with the
    // foreign object.
    LogCapture log;
    // A plain QObject is not APMParameterMetaData. The plugin must notice this, return null and
    // log one warning.
    QObject foreign;
    QVERIFY(!copter->_getMetaDataForFact(&foreign, QStringLiteral("WPNAV_SPEED"), FactMetaData::ValueType_t::Float,
                                         MAV_TYPE_QUADROTOR));
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("not APMParameterMetaData")).count(), 1);
}

// The appended commands are listed in the exact order they must come in. The class's own commands
// come first and the condition gate last; the VTOL has three of its own ahead of the land and
// take-off pair that it shares with the multirotor and the fixed wing.
void APMFirmwarePluginTest::missionCommandsFollowVehicleClass_data()
{
    QTest::addColumn<int>("vehicleClass");
    QTest::addColumn<bool>("conditionGate");
    QTest::addColumn<QList<int>>("appended");
    QTest::newRow("multirotor") << 2 << false << QList<int>{MAV_CMD_NAV_LAND, MAV_CMD_NAV_TAKEOFF};
    QTest::newRow("fixed wing") << 1 << false << QList<int>{MAV_CMD_NAV_LAND, MAV_CMD_NAV_TAKEOFF};
    QTest::newRow("VTOL") << 20 << false
                          << QList<int>{MAV_CMD_NAV_VTOL_TAKEOFF, MAV_CMD_NAV_VTOL_LAND,
                                            MAV_CMD_DO_VTOL_TRANSITION, MAV_CMD_NAV_LAND, MAV_CMD_NAV_TAKEOFF};
    QTest::newRow("rover") << 10 << false << QList<int>{};
    QTest::newRow("sub with gate") << 12 << true << QList<int>{MAV_CMD_CONDITION_GATE};
    QTest::newRow("multirotor with gate")
        << 2 << true << QList<int>{MAV_CMD_NAV_LAND, MAV_CMD_NAV_TAKEOFF, MAV_CMD_CONDITION_GATE};
}

void APMFirmwarePluginTest::missionCommandsFollowVehicleClass()
{
    QFETCH(int, vehicleClass);
    QFETCH(bool, conditionGate);
    QFETCH(QList<int>, appended);
    // The number of commands at the head of the list that every class gets. Adding a common
    // command means raising this, and the check on the last common one changes too if the new one
    // is put at the end.
    constexpr int commonCommands = 35;
    // Set on every row, also to false, and before the list is asked for, as the plugin's answer
    // depends on it.
    tavApp()->toolbox()->settingsManager()->planViewSettings()->useConditionGate()->setRawValue(conditionGate);

    const QList<MAV_CMD> commands = _pluginOf(Kind::Copter)->supportedMissionCommands(vehicleClass);

    // Holds what follows the common part, as plain ints to match the column's type. A rover's list
    // ends at 35 commands, so mid gives nothing and the tail stays empty; a VTOL's has 40 and
    // leaves five.
    QList<int> tail;
    for (MAV_CMD command : commands.mid(commonCommands)) {
        tail.append(command);
    }
    // Has to come before the look at index 34 below: a failed comparison returns, so a list that
    // is too short is reported here and not read past its end.
    QCOMPARE(commands.count(), commonCommands + appended.count());
    QCOMPARE(commands.first(), MAV_CMD_NAV_WAYPOINT);
    QCOMPARE(commands.at(commonCommands - 1), MAV_CMD_DO_AUTOTUNE_ENABLE);
    QCOMPARE(tail, appended);
}

void APMFirmwarePluginTest::missionCommandOverrides_data()
{
    QTest::addColumn<int>("vehicleClass");
    QTest::addColumn<QString>("file");
    QTest::newRow("generic") << 0 << ":/json/APM-MavCmdInfoCommon.json";
    QTest::newRow("fixed wing") << 1 << ":/json/APM-MavCmdInfoFixedWing.json";
    QTest::newRow("multirotor") << 2 << ":/json/APM-MavCmdInfoMultiRotor.json";
    QTest::newRow("rover") << 10 << ":/json/APM-MavCmdInfoRover.json";
    QTest::newRow("sub") << 12 << ":/json/APM-MavCmdInfoSub.json";
    QTest::newRow("VTOL") << 20 << ":/json/APM-MavCmdInfoVTOL.json";
    QTest::newRow("airship has none") << 7 << "";
}

void APMFirmwarePluginTest::missionCommandOverrides()
{
    QFETCH(int, vehicleClass);
    QFETCH(QString, file);
    if (file.isEmpty()) {
        // Must be announced before the call. The text has to match in full, ending in 7 for the
        // airship, and the row fails if the warning does not come.
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("APMFirmwarePlugin::missionCommandOverrides called with bad VehicleClass_t: %1")
                           .arg(vehicleClass)));
    }
    // The plane's plugin is asked for every class, including rover and sub, so the file must
    // follow the class passed in and not the plugin's own kind.
    QCOMPARE(_pluginOf(Kind::Plane)->missionCommandOverrides(vehicleClass), file);
}

void APMFirmwarePluginTest::flightTimeWithoutCounterIsZero()
{
    Vehicle* vehicle = _sharedOfflineVehicle(MAV_TYPE_QUADROTOR);
    // Compared as text, so the padding counts as well: four digits, then two and two.
    QCOMPARE(vehicle->firmwarePlugin()->getHobbsMeter(vehicle), QStringLiteral("0000:00:00"));
}

void APMFirmwarePluginTest::toolIndicatorsAddForwardingOnce()
{
    // Built here instead of taken from the manager, so that no earlier call for a toolbar list can
    // have filled it already.
    ArduRoverFirmwarePlugin rover;
    FirmwarePlugin base;
    const QVariantList baseList = base.toolIndicators(nullptr);

    // The first result is dropped on purpose. If each call appended the indicator again, the
    // second list would be two longer than the base list instead of one.
    rover.toolIndicators(nullptr);
    const QVariantList indicators = rover.toolIndicators(nullptr);

    QCOMPARE(indicators.count(), baseList.count() + 1);
    // The base plugin's entries must keep their order at the front, with the added indicator
    // behind them.
    QCOMPARE(indicators.mid(0, baseList.count()), baseList);
    QCOMPARE(indicators.last().toUrl(), QUrl(QStringLiteral("qrc:/toolbar/APMSupportForwardingIndicator.qml")));
}

void APMFirmwarePluginTest::latestVersionFileNamesTheKind_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QString>("kind");
    QTest::newRow("copter") << int(MAV_TYPE_HEXAROTOR) << "Copter";
    QTest::newRow("plane") << int(MAV_TYPE_FIXED_WING) << "Plane";
    QTest::newRow("rover") << int(MAV_TYPE_SURFACE_BOAT) << "Rover";
    QTest::newRow("sub") << int(MAV_TYPE_SUBMARINE) << "Sub";
}

void APMFirmwarePluginTest::latestVersionFileNamesTheKind()
{
    QFETCH(int, vehicleType);
    QFETCH(QString, kind);
    Vehicle* vehicle = _sharedOfflineVehicle(MAV_TYPE(vehicleType));

    const QUrl url(vehicle->firmwarePlugin()->_getLatestVersionFileUrl(vehicle));

    QVERIFY(url.isValid());
    // For the hexarotor this is "/Copter/stable/Pixhawk1/git-version.txt". Only the path is
    // compared, so the scheme and host are left open.
    QCOMPARE(url.path(), QStringLiteral("/%1/stable/Pixhawk1/git-version.txt").arg(kind));
}

void APMFirmwarePluginTest::soloVideoHandshakeConnects()
{
    QTcpServer soloController;
    // Without a port argument the system picks a free one, so the case does not clash with
    // whatever else is running. serverPort then tells which it was.
    QVERIFY(soloController.listen(QHostAddress::LocalHost));
    tavApp()->toolbox()->settingsManager()->videoSettings()->videoSource()->setRawValue(soloVideoSource);
    // A plugin of its own, so that the changed controller address does not stay behind in the one
    // the application shares.
    ArduCopterFirmwarePlugin copter;
    copter.setSoloControllerAddress(QStringLiteral("127.0.0.1"), soloController.serverPort());
    // Attached before the vehicle is initialized, so that a connection cannot come in unseen.
    QSignalSpy connectionSpy(&soloController, &QTcpServer::newConnection);
    Vehicle* vehicle = _liveVehicle();
    QVERIFY(vehicle);

    copter.initializeVehicle(vehicle);

    // The server reports a connection only while the event loop runs, and wait runs it until the
    // signal comes or the time is up.
    QVERIFY(connectionSpy.wait(TavTestWaits::arrivalMs));
}

void APMFirmwarePluginTest::soloVideoHandshakeErrorIsShown()
{
    // Listening briefly and closing again yields a port number that was free a moment ago and has
    // no listener now, so that the connection attempt is refused at once instead of timing out.
    QTcpServer closedPort;
    QVERIFY(closedPort.listen(QHostAddress::LocalHost));
    const quint16 port = closedPort.serverPort();
    closedPort.close();
    tavApp()->toolbox()->settingsManager()->videoSettings()->videoSource()->setRawValue(soloVideoSource);
    ArduCopterFirmwarePlugin copter;
    copter.setSoloControllerAddress(QStringLiteral("127.0.0.1"), port);

    Vehicle* vehicle = _liveVehicle();
    QVERIFY(vehicle);

    copter.initializeVehicle(vehicle);

    // The socket error arrives through the event loop, so the dialog is polled until the text
    // matches. ConnectionRefusedError is 0 in Qt, which makes the expected text end in ": 0".
    QTRY_COMPARE_WITH_TIMEOUT(
        _dialogText(),
        QStringLiteral("Error during Solo video link setup: %1").arg(int(QAbstractSocket::ConnectionRefusedError)),
        TavTestWaits::arrivalMs);
}

// The class with Q_OBJECT is declared in a .cpp, so the moc output has to be included after it;
// without that the build fails to link.
TAV_REGISTER_APP_TEST(APMFirmwarePluginTest)
#include "APMFirmwarePluginTest.moc"
