/*
 * Checks what the PX4 firmware plugin answers: how flight modes are encoded and decoded, which
 * commands and capabilities a vehicle gets, what is worked out from parameters, and when old
 * firmware is reported. Many tests come in pairs, where a function ending in _data fills rows and
 * its partner fetches one row and compares. The table tests question a plugin held by the test
 * object, with vehicles built directly from a type. The parameter and version tests bring up a
 * vehicle over a connection and question the plugin that vehicle carries. The rows share one
 * running application, so cleanup() removes vehicles and resets the changed setting before the
 * next row starts.
 */
#include "PX4FirmwarePlugin.h"

#include "BringUpTestSetUp.h"
#include "CommTestHelpers.h"
#include "ConnectedSimulatedVehicle.h"
#include "FirmwarePluginManager.h"
#include "PX4CustomMode.h"
#include "PX4ParameterMetaData.h"
#include "ParameterManager.h"
#include "PlanViewSettings.h"
#include "SettingsManager.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QPointer>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Fields other than the version stay zero through the empty initializer, so the plugin sees
// nothing but a version and the sender's component. The sending system is fixed at 1, while the
// component can be varied to show that not every sender is examined.
mavlink_message_t autopilotVersionMessage(uint32_t flightSwVersion, uint8_t componentId = MAV_COMP_ID_AUTOPILOT1)
{
    mavlink_autopilot_version_t version{};
    version.flight_sw_version = flightSwVersion;
    mavlink_message_t message;
    mavlink_msg_autopilot_version_encode(1, componentId, &message, &version);
    return message;
}

// One byte per part, from the top down, with the release type in the lowest byte: 1.4.1 becomes
// 0x010401FF, since the official type is 255. Parts must stay below 256, or they run into the byte
// above.
uint32_t swVersion(uint32_t major, uint32_t minor, uint32_t patch)
{
    return (major << 24) | (minor << 16) | (patch << 8) | FIRMWARE_VERSION_TYPE_OFFICIAL;
}

using Parameters = QList<SimulatedParameter>;

// 2^32 + 5 microseconds, and 3723 s as the low word's bits.
constexpr double flightTimeLowOf3723Seconds = 3723000000.0 - 4294967296.0;

} // namespace

// Lets a parameter list travel through a test data column. The macro specializes a Qt template, so
// it has to stand at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Parameters)

// The PX4 plugin's tables and what it reads from a vehicle, without traffic.
class PX4FirmwarePluginTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void factoryHandsOutOnePluginForPX4Only();
    void modeNamesEncodeToCustomModes_data();
    void modeNamesEncodeToCustomModes();
    void unknownModeNameIsRefused();
    void customModesDecodeToNames_data();
    void customModesDecodeToNames();
    void highLatencyModeDecodesLikeHeartbeat();
    void selectableModesDependOnVehicleClass_data();
    void selectableModesDependOnVehicleClass();
    void capabilitiesDependOnVehicleClass_data();
    void capabilitiesDependOnVehicleClass();
    void missionCommandsDependOnVehicleClass_data();
    void missionCommandsDependOnVehicleClass();
    void missionCommandOverrides_data();
    void missionCommandOverrides();
    void fixedAnswers_data();
    void fixedAnswers();
    void parameterMetaDataComesFromPX4Object();
    void answersFromVehicleParameters_data();
    void answersFromVehicleParameters();
    void oldFirmwareIsReportedOncePerVehicle_data();
    void oldFirmwareIsReportedOncePerVehicle();
    void newEnoughFirmwareKeepsLaterReportsChecked();

private:
    Vehicle* _vehicleOfType(MAV_TYPE type);
    // A vehicle made from a heartbeat, as the system makes them.
    Vehicle* _liveVehicle();

    // Separate from the plugin the application's manager hands out. The same object serves all
    // rows of the table tests, so a test that changed its state would be felt by later ones.
    PX4FirmwarePlugin _plugin;
    // Vehicles made by _vehicleOfType(), which the test has to delete. A QPointer turns null if
    // something else destroys the vehicle first, and deleting null does nothing, so cleanup()
    // cannot free one twice.
    QList<QPointer<Vehicle>> _vehicles;
};

// Runs once, ahead of the other tests. If the boot fails here, Qt Test skips the rest, which need
// the toolbox and the message display it brings up.
void PX4FirmwarePluginTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

// Qt Test calls this after every data row, not just after every test function, so nothing a row
// creates reaches the next row.
void PX4FirmwarePluginTest::cleanup()
{
    for (const QPointer<Vehicle>& vehicle : qAsConst(_vehicles)) {
        delete vehicle.data();
    }
    _vehicles.clear();
    QVERIFY(VehicleTestHelpers::closeEverything());
    // The setting belongs to the application and outlives the row. Left on by a condition gate
    // row, it would add command 4501 to the lists that later rows expect without it.
    tavApp()->toolbox()->settingsManager()->planViewSettings()->useConditionGate()->setRawValue(false);
}

Vehicle* PX4FirmwarePluginTest::_vehicleOfType(MAV_TYPE type)
{
    // This vehicle has no link and no traffic, which is enough for questions that depend on its
    // type alone. It is recorded in _vehicles at once, so it is deleted even when the calling test
    // stops at a failed check.
    auto vehicle = new Vehicle(MAV_AUTOPILOT_PX4, type, tavApp()->toolbox()->firmwarePluginManager(), nullptr);
    _vehicles.append(vehicle);
    return vehicle;
}

Vehicle* PX4FirmwarePluginTest::_liveVehicle()
{
    // A link that did not open gives a null vehicle, so callers must check the result before using
    // it. The vehicle is not entered in _vehicles; closing it is left to closeEverything() in
    // cleanup().
    const SharedLinkInterfacePtr link = CommTestHelpers::openUdpLink(QStringLiteral("px4"));
    return link ? VehicleTestHelpers::createVehicle(link.get(), 7, MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR) : nullptr;
}

void PX4FirmwarePluginTest::factoryHandsOutOnePluginForPX4Only()
{
    FirmwarePluginManager* manager = tavApp()->toolbox()->firmwarePluginManager();
    FirmwarePlugin* quad = manager->firmwarePluginForAutopilot(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    FirmwarePlugin* plane = manager->firmwarePluginForAutopilot(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING);

    QVERIFY(qobject_cast<PX4FirmwarePlugin*>(quad));
    // This compares pointers: both airframes get the very same plugin object. Whatever the plugin
    // remembers about one vehicle therefore has to be kept apart from what it remembers about the
    // others.
    QCOMPARE(plane, quad);
    QVERIFY(manager->supportedFirmwareClasses().contains(MAV_AUTOPILOT_PX4));
    QVERIFY(!qobject_cast<PX4FirmwarePlugin*>(
        manager->firmwarePluginForAutopilot(MAV_AUTOPILOT_GENERIC, MAV_TYPE_QUADROTOR)));
}

// Each row gives the main mode and sub mode behind a name. Names marked as not settable are left
// out of the lists offered for selection, yet they still have to encode, so both kinds appear
// here.
void PX4FirmwarePluginTest::modeNamesEncodeToCustomModes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("customMode");
    QTest::newRow("Manual") << "Manual" << px4CustomMode(1, 0);
    QTest::newRow("Altitude") << "Altitude" << px4CustomMode(2, 0);
    QTest::newRow("Position") << "Position" << px4CustomMode(3, 0);
    // Orbit shares main mode 3 with Position and differs only in its sub mode. Decoding therefore
    // has to match both numbers; the main mode alone would be ambiguous.
    QTest::newRow("Orbit, not settable") << "Orbit" << px4CustomMode(3, 1);
    QTest::newRow("Acro") << "Acro" << px4CustomMode(5, 0);
    QTest::newRow("Offboard") << "Offboard" << px4CustomMode(6, 0);
    QTest::newRow("Stabilized") << "Stabilized" << px4CustomMode(7, 0);
    QTest::newRow("Rattitude") << "Rattitude" << px4CustomMode(8, 0);
    QTest::newRow("Simple, not settable") << "Simple" << px4CustomMode(9, 0);
    QTest::newRow("Ready, not settable") << "Ready" << px4CustomMode(4, 1);
    QTest::newRow("Takeoff, not settable") << "Takeoff" << px4CustomMode(4, 2);
    // The lookup ignores case, but decoding returns the spelling of the table, "Hold". That is why
    // the read-back check lowers both names before it compares them.
    QTest::newRow("hold in lower case") << "hold" << px4CustomMode(4, 3);
    QTest::newRow("Mission") << "Mission" << px4CustomMode(4, 4);
    QTest::newRow("Return") << "Return" << px4CustomMode(4, 5);
    QTest::newRow("Land, not settable") << "Land" << px4CustomMode(4, 6);
    QTest::newRow("Return to Groundstation") << "Return to Groundstation" << px4CustomMode(4, 7);
    QTest::newRow("Follow Me") << "Follow Me" << px4CustomMode(4, 8);
    QTest::newRow("Precision Land") << "Precision Land" << px4CustomMode(4, 9);
}

void PX4FirmwarePluginTest::modeNamesEncodeToCustomModes()
{
    QFETCH(QString, name);
    QFETCH(uint, customMode);
    // Both outputs start with all bits set, so the checks below fail if the call leaves one
    // untouched or merely sets a bit in what was there.
    uint8_t baseMode = 0xFF;
    uint32_t encoded = 0xFFFFFFFF;

    QVERIFY(_plugin.setFlightMode(name, &baseMode, &encoded));

    QCOMPARE(baseMode, uint8_t(MAV_MODE_FLAG_CUSTOM_MODE_ENABLED));
    QCOMPARE(encoded, customMode);
    // The same numbers read back as the table's name.
    QCOMPARE(_plugin.flightMode(baseMode, encoded).toLower(), name.toLower());
}

void PX4FirmwarePluginTest::unknownModeNameIsRefused()
{
    uint8_t baseMode = 0xFF;
    uint32_t customMode = 0xFFFFFFFF;
    // The expected warning has to be announced before the call. Qt Test also fails the test if the
    // announced message never comes, so this line checks the warning as well as silencing it.
    QTest::ignoreMessage(QtWarningMsg, "Unknown flight Mode \"Guided\"");

    QVERIFY(!_plugin.setFlightMode(QStringLiteral("Guided"), &baseMode, &customMode));
    // A refusal still writes to both outputs and clears them, so a caller that ignores the return
    // value is left with zeros, not with its former values.
    QCOMPARE(baseMode, uint8_t(0));
    QCOMPARE(customMode, uint32_t(0));
}

void PX4FirmwarePluginTest::customModesDecodeToNames_data()
{
    QTest::addColumn<int>("baseMode");
    QTest::addColumn<uint>("customMode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("warned");
    QTest::newRow("mission") << 1 << px4CustomMode(4, 4) << "Mission" << false;
    // The base mode is 1 + 128 + 64 = 193: the custom mode flag together with the armed and manual
    // input flags. Only the first decides whether the custom mode is looked up.
    QTest::newRow("armed flags do not matter") << 1 + 128 + 64 << px4CustomMode(4, 3) << "Hold" << false;
    // 0xBEEF fills the lower 16 bits, while main and sub mode sit above them. The name must come
    // out the same as without those bits.
    QTest::newRow("low bytes are ignored") << 1 << (px4CustomMode(1, 0) | 0xBEEF) << "Manual" << false;
    // Without the custom mode flag the custom number is not consulted at all, so a perfectly good
    // Mission value gives plain "Unknown" and no warning.
    QTest::newRow("no custom flag") << 128 << px4CustomMode(4, 4) << "Unknown" << false;
    // Here the flag is set but no entry matches. The answer then carries both numbers, base mode
    // first and custom mode second, and a warning is logged.
    QTest::newRow("zero custom mode") << 1 << 0u << "Unknown 1:0" << true;
    QTest::newRow("sub mode without entry")
        << 1 << px4CustomMode(4, 10) << QString("Unknown 1:%1").arg(px4CustomMode(4, 10)) << true;
}

void PX4FirmwarePluginTest::customModesDecodeToNames()
{
    QFETCH(int, baseMode);
    QFETCH(uint, customMode);
    QFETCH(QString, name);
    QFETCH(bool, warned);
    // Only rows that reach the lookup and miss announce a warning. The text holds the custom mode
    // in decimal, so it is put together from the row's own number.
    if (warned) {
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Unknown flight mode %1").arg(customMode)));
    }
    QCOMPARE(_plugin.flightMode(static_cast<uint8_t>(baseMode), customMode), name);
}

void PX4FirmwarePluginTest::highLatencyModeDecodesLikeHeartbeat()
{
    // Low byte main mode 4, high byte sub mode 3.
    const uint32_t customMode = _plugin.highLatencyCustomModeTo32Bits(772);
    // 772 is 3 * 256 + 4, so the 16-bit form carries the same two bytes as the full number. Once
    // widened it must equal the heartbeat form, so that one decoder can serve both.
    QCOMPARE(customMode, px4CustomMode(4, 3));
    QCOMPARE(_plugin.flightMode(MAV_MODE_FLAG_CUSTOM_MODE_ENABLED, customMode), QStringLiteral("Hold"));
}

void PX4FirmwarePluginTest::selectableModesDependOnVehicleClass_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QStringList>("modes");
    // Nine of the twelve settable modes: Offboard, Follow Me and Precision Land are missing for
    // fixed wing.
    const QStringList fixedWing
        = {"Manual", "Stabilized", "Acro", "Rattitude", "Altitude", "Position", "Hold", "Mission", "Return"};
    const QStringList all = {"Manual", "Stabilized", "Acro", "Rattitude", "Altitude", "Offboard", "Position", "Hold",
        "Mission", "Return", "Follow Me", "Precision Land"};
    QTest::newRow("fixed wing") << int(MAV_TYPE_FIXED_WING) << fixedWing;
    QTest::newRow("multirotor") << int(MAV_TYPE_QUADROTOR) << all;
    // A VTOL is not cut down to the fixed-wing list, although it can fly as one.
    QTest::newRow("VTOL sees every settable mode") << int(MAV_TYPE_VTOL_TILTROTOR) << all;
    QTest::newRow("rover sees every settable mode") << int(MAV_TYPE_GROUND_ROVER) << all;
}

void PX4FirmwarePluginTest::selectableModesDependOnVehicleClass()
{
    QFETCH(int, vehicleType);
    QFETCH(QStringList, modes);
    // The comparison covers order as well as content, so moving an entry in the plugin's table
    // changes the expected lists too.
    QCOMPARE(_plugin.flightModes(_vehicleOfType(static_cast<MAV_TYPE>(vehicleType))), modes);
}

void PX4FirmwarePluginTest::capabilitiesDependOnVehicleClass_data()
{
    QTest::addColumn<int>("vehicleType");
    // A mask of capability bits. 63 sets all six bits that are tested, 31 leaves out the highest,
    // which is the ROI bit 32, and 7 keeps the lowest three.
    QTest::addColumn<uint>("offered");
    QTest::newRow("multirotor") << int(MAV_TYPE_HEXAROTOR) << 63u;
    QTest::newRow("VTOL") << int(MAV_TYPE_VTOL_TILTROTOR) << 31u;
    QTest::newRow("fixed wing") << int(MAV_TYPE_FIXED_WING) << 7u;
    QTest::newRow("rover") << int(MAV_TYPE_GROUND_ROVER) << 7u;
    QTest::newRow("submarine") << int(MAV_TYPE_SUBMARINE) << 7u;
}

void PX4FirmwarePluginTest::capabilitiesDependOnVehicleClass()
{
    QFETCH(int, vehicleType);
    QFETCH(uint, offered);
    const Vehicle* vehicle = _vehicleOfType(static_cast<MAV_TYPE>(vehicleType));
    // Doubling the bit from 1 up to the ROI bit tries each capability alone, so a failure points
    // to a single one. A capability added above the ROI bit would not be reached by this loop.
    for (uint32_t bit = 1; bit <= FirmwarePlugin::CapabilityRoiMode; bit <<= 1) {
        QCOMPARE(_plugin.isCapable(vehicle, bit), (offered & bit) != 0);
    }
    // Several bits at once must all be offered.
    QVERIFY(_plugin.isCapable(vehicle, offered));
    // Adding the ROI bit to 31 gives 63 and to 7 gives 39, and both must be refused because one
    // bit is missing. For the multirotor the mask stays 63 and is accepted, hence the comparison
    // with 63.
    QCOMPARE(_plugin.isCapable(vehicle, offered | FirmwarePlugin::CapabilityRoiMode), offered == 63u);
}

void PX4FirmwarePluginTest::missionCommandsDependOnVehicleClass_data()
{
    QTest::addColumn<int>("vehicleClass");
    QTest::addColumn<bool>("conditionGate");
    QTest::addColumn<QList<int>>("extra");
    // These are command numbers that follow the common list. The order counts: the generic and
    // VTOL rows expect the three further commands ahead of the 21 and 22 that fixed wing and
    // multirotor get as well.
    const QList<int> vtol = {3000, 84, 85, 21, 22};
    const QList<int> takeoffLand = {21, 22};
    QTest::newRow("generic") << 0 << false << vtol;
    QTest::newRow("VTOL") << 20 << false << vtol;
    // The gate command comes last, after the commands of the vehicle class. It depends on the
    // setting and not on the class, as the rover row with nothing else added shows.
    QTest::newRow("VTOL with condition gate") << 20 << true << (vtol + QList<int>{4501});
    QTest::newRow("fixed wing") << 1 << false << takeoffLand;
    QTest::newRow("multirotor") << 2 << false << takeoffLand;
    QTest::newRow("rover") << 10 << false << QList<int>();
    QTest::newRow("rover with condition gate") << 10 << true << QList<int>{4501};
    QTest::newRow("submarine") << 12 << false << QList<int>();
}

void PX4FirmwarePluginTest::missionCommandsDependOnVehicleClass()
{
    QFETCH(int, vehicleClass);
    QFETCH(bool, conditionGate);
    QFETCH(QList<int>, extra);
    // The setting has to be written before the plugin is asked, because the list depends on its
    // value at that time.
    tavApp()->toolbox()->settingsManager()->planViewSettings()->useConditionGate()->setRawValue(conditionGate);
    const QList<int> common = {16, 17, 19, 20, 177, 203, 206, 183, 187, 178, 179, 189, 195, 196, 197, 204, 205, 530,
        2000, 2001, 2500, 2501, 93, 115, 31, 211};

    // The commands are copied into plain integers so that they can be compared with the expected
    // numbers in one step, including their order.
    QList<int> commands;
    for (MAV_CMD command : _plugin.supportedMissionCommands(vehicleClass)) {
        commands.append(command);
    }
    QCOMPARE(commands, common + extra);
}

void PX4FirmwarePluginTest::missionCommandOverrides_data()
{
    QTest::addColumn<int>("vehicleClass");
    QTest::addColumn<QString>("file");
    QTest::newRow("generic") << 0 << ":/json/PX4-MavCmdInfoCommon.json";
    QTest::newRow("fixed wing") << 1 << ":/json/PX4-MavCmdInfoFixedWing.json";
    QTest::newRow("multirotor") << 2 << ":/json/PX4-MavCmdInfoMultiRotor.json";
    QTest::newRow("rover") << 10 << ":/json/PX4-MavCmdInfoRover.json";
    QTest::newRow("submarine") << 12 << ":/json/PX4-MavCmdInfoSub.json";
    QTest::newRow("VTOL") << 20 << ":/json/PX4-MavCmdInfoVTOL.json";
    QTest::newRow("airship has none") << 7 << "";
}

void PX4FirmwarePluginTest::missionCommandOverrides()
{
    QFETCH(int, vehicleClass);
    QFETCH(QString, file);
    // An empty expected path marks the class that has no override file. For such a class the
    // plugin logs a warning naming the number and returns an empty path.
    if (file.isEmpty()) {
        QTest::ignoreMessage(
            QtWarningMsg, "PX4FirmwarePlugin::missionCommandOverrides called with bad VehicleClass_t: 7");
    }
    QCOMPARE(_plugin.missionCommandOverrides(vehicleClass), file);
}

void PX4FirmwarePluginTest::fixedAnswers_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QVariant>("expected");
    // The answers are worked out here, while the rows are being filled, and stored as plain
    // values. That matters because cleanup() deletes these three vehicles after the first row; the
    // later rows compare stored values and must not go back to a vehicle.
    PX4FirmwarePlugin& p = _plugin;
    Vehicle* rover = _vehicleOfType(MAV_TYPE_GROUND_ROVER);
    Vehicle* sub = _vehicleOfType(MAV_TYPE_SUBMARINE);
    Vehicle* quad = _vehicleOfType(MAV_TYPE_QUADROTOR);
    QTest::newRow("pause mode") << QVariant(p.pauseFlightMode()) << QVariant("Hold");
    QTest::newRow("mission mode") << QVariant(p.missionFlightMode()) << QVariant("Mission");
    QTest::newRow("return mode") << QVariant(p.rtlFlightMode()) << QVariant("Return");
    QTest::newRow("land mode") << QVariant(p.landFlightMode()) << QVariant("Land");
    QTest::newRow("take control mode") << QVariant(p.takeControlFlightMode()) << QVariant("Manual");
    QTest::newRow("go-to mode") << QVariant(p.gotoFlightMode()) << QVariant("Hold");
    QTest::newRow("follow mode") << QVariant(p.followFlightMode()) << QVariant("Follow Me");
    QTest::newRow("rover thrust") << QVariant(p.supportsNegativeThrust(rover)) << QVariant(true);
    QTest::newRow("submarine thrust") << QVariant(p.supportsNegativeThrust(sub)) << QVariant(true);
    QTest::newRow("multirotor thrust") << QVariant(p.supportsNegativeThrust(quad)) << QVariant(false);
    QTest::newRow("metadata file") << QVariant(p._internalParameterMetaDataFile(quad))
                                   << QVariant(":/FirmwarePlugin/PX4/PX4ParameterFactMetaData.xml");
    QTest::newRow("offline parameters") << QVariant(p.offlineEditingParamFile(quad))
                                        << QVariant(":/FirmwarePlugin/PX4/PX4.OfflineEditing.params");
    QTest::newRow("brand indoor") << QVariant(p.brandImageIndoor(quad)) << QVariant("/qmlimages/PX4/BrandImage");
    QTest::newRow("brand outdoor") << QVariant(p.brandImageOutdoor(quad)) << QVariant("/qmlimages/PX4/BrandImage");
    QTest::newRow("auto disarm") << QVariant(p.autoDisarmParameter(quad)) << QVariant("COM_DISARM_LAND");
    // The group captures digits, commas and dots between the "v" and " Stable": from "v1.14.0
    // Stable" it takes "1.14.0".
    QTest::newRow("version pattern") << QVariant(p._versionRegex()) << QVariant("v([0-9,\\.]*) Stable");
    // A newly made plugin is asked here, so the answer is the one a plugin starts with, whatever
    // _plugin may have been through.
    QTest::newRow("factory release list") << QVariant(PX4FirmwarePlugin()._getLatestVersionFileUrl(quad))
                                          << QVariant(PX4FirmwarePlugin::defaultLatestVersionFileUrl);
}

void PX4FirmwarePluginTest::fixedAnswers()
{
    QFETCH(QVariant, answer);
    QFETCH(QVariant, expected);
    // Comparing as text lets one pair of columns serve both strings and booleans, where true
    // becomes "true".
    QCOMPARE(answer.toString(), expected.toString());
}

void PX4FirmwarePluginTest::parameterMetaDataComesFromPX4Object()
{
    const std::unique_ptr<QObject> metaData(
        _plugin._loadParameterMetaData(_plugin._internalParameterMetaDataFile(nullptr)));
    QVERIFY(qobject_cast<PX4ParameterMetaData*>(metaData.get()));

    // The name is not in the file, so a generic entry of the requested type is made. It belongs to
    // the metadata object and goes away with it, so the pointer must not be kept longer than
    // metaData.
    FactMetaData* first = _plugin._getMetaDataForFact(
        metaData.get(), QStringLiteral("NOT_IN_FILE"), FactMetaData::ValueType_t::Int32, MAV_TYPE_QUADROTOR);
    QVERIFY(first);
    QCOMPARE(first->type(), FactMetaData::ValueType_t::Int32);
    // Shared per name and owned by the metadata object.
    QCOMPARE(_plugin._getMetaDataForFact(
                 metaData.get(), QStringLiteral("NOT_IN_FILE"), FactMetaData::ValueType_t::Int32, MAV_TYPE_QUADROTOR),
        first);
    QCOMPARE(first->parent(), metaData.get());

    // Any QObject can be passed in, so the plugin has to check the class itself. A wrong one gives
    // a warning and a null result.
    QObject notMetaData;
    QTest::ignoreMessage(QtWarningMsg,
        "Internal error: pointer passed to PX4FirmwarePlugin::getMetaDataForFact not PX4ParameterMetaData");
    QVERIFY(!_plugin._getMetaDataForFact(
        &notMetaData, QStringLiteral("ANY"), FactMetaData::ValueType_t::Int32, MAV_TYPE_QUADROTOR));

    const std::unique_ptr<QObject> empty(_plugin._loadParameterMetaData(QString()));
    QVERIFY(qobject_cast<PX4ParameterMetaData*>(empty.get()));
}

void PX4FirmwarePluginTest::answersFromVehicleParameters_data()
{
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<QList<double>>("limits");  // horizontal speed, max and min airspeed; -1 for NaN
    QTest::addColumn<QList<bool>>("available"); // multirotor limits, fixed-wing limits, gripper
    QTest::addColumn<QString>("hobbs");
    // A parameter every row has, so the vehicle always has some.
    const SimulatedParameter autostart{"SYS_AUTOSTART", MAV_PARAM_TYPE_INT32, 4001};
    // With the parameters missing, the three limits are NaN, the features count as absent, and the
    // flight time is zero instead of an error.
    QTest::newRow("none of them") << Parameters{autostart} << QList<double>{-1, -1, -1}
                                  << QList<bool>{false, false, false} << "0000:00:00";
    // 3723 s is 3,723,000,000 microseconds, too large for a signed 32-bit parameter, so the low
    // word is sent as -571,967,296. Read back as unsigned it gives the full count again, and 3723
    // s is 1 h, 2 min and 3 s.
    QTest::newRow("all of them") << Parameters{autostart, {"MPC_XY_VEL_MAX", MAV_PARAM_TYPE_REAL32, 12.5},
        {"FW_AIRSPD_MAX", MAV_PARAM_TYPE_REAL32, 25}, {"FW_AIRSPD_MIN", MAV_PARAM_TYPE_REAL32, 10},
        {"PD_GRIPPER_EN", MAV_PARAM_TYPE_INT32, 1}, {"LND_FLIGHT_T_HI", MAV_PARAM_TYPE_INT32, 0},
        {"LND_FLIGHT_T_LO", MAV_PARAM_TYPE_INT32, flightTimeLowOf3723Seconds}}
                                 << QList<double>{12.5, 25, 10} << QList<bool>{true, true, true} << "0001:02:03";
    // The minimum airspeed can be read on its own, but the pair counts as available only when both
    // are there. A gripper parameter of 0 means no gripper, and a high word without its low word
    // gives zero flight time, not 71 minutes.
    QTest::newRow("halves of pairs") << Parameters{autostart, {"FW_AIRSPD_MIN", MAV_PARAM_TYPE_REAL32, 10},
        {"PD_GRIPPER_EN", MAV_PARAM_TYPE_INT32, 0}, {"LND_FLIGHT_T_HI", MAV_PARAM_TYPE_INT32, 1}}
                                     << QList<double>{-1, -1, 10} << QList<bool>{false, false, false} << "0000:00:00";
    // A high word of 1 adds 2^32 microseconds: 4,294,967,301 in total, or 4294 whole seconds,
    // which is 1 h, 11 min and 34 s. The fraction is dropped.
    QTest::newRow("flight time across the words")
        << Parameters{autostart, {"LND_FLIGHT_T_HI", MAV_PARAM_TYPE_INT32, 1},
               {"LND_FLIGHT_T_LO", MAV_PARAM_TYPE_INT32, 5}}
        << QList<double>{-1, -1, -1} << QList<bool>{false, false, false} << "0001:11:34";
}

void PX4FirmwarePluginTest::answersFromVehicleParameters()
{
    QFETCH(Parameters, parameters);
    QFETCH(QList<double>, limits);
    QFETCH(QList<bool>, available);
    QFETCH(QString, hobbs);
    ConnectedSimulatedVehicle connected;
    // The parameters are there before the vehicle first asks; identity and
    // metadata answered, the bring-up reaches them without waiting out the
    // time-outs of those requests.
    connected.setSimulatedSetUp([parameters](SimulatedVehicle& simulated) {
        BringUpTestSetUp::answerIdentity(simulated);
        BringUpTestSetUp::answerNoComponentMetadata(simulated);
        simulated.setParameters(parameters);
    });
    QVERIFY(connected.connect());
    Vehicle* vehicle = connected.vehicle();
    // Parameters arrive some time after the connection, and the answers below are read from them,
    // so the test has to wait until the set is complete.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->parameterManager()->parametersReady(), TavTestWaits::arrivalMs);
    FirmwarePlugin* plugin = vehicle->firmwarePlugin();

    // The order must match the limits column: horizontal speed, then maximum airspeed, then
    // minimum airspeed.
    const double answers[] = {plugin->maximumHorizontalSpeedMultirotor(vehicle),
        plugin->maximumEquivalentAirspeed(vehicle), plugin->minimumEquivalentAirspeed(vehicle)};
    for (int i = 0; i < limits.size(); ++i) {
        // NaN is not equal to itself, so it needs a check of its own, with -1 standing for it in
        // the rows. The index in the failure text tells which of the three limits was wrong.
        if (limits[i] < 0) {
            QVERIFY2(std::isnan(answers[i]), qPrintable(QString::number(i)));
        } else {
            // 12.5, 25 and 10 are exact in 32-bit floats, so they survive the trip through a
            // REAL32 parameter unchanged. A value such as 0.1 would come back slightly different
            // as a double.
            QCOMPARE(answers[i], limits[i]);
        }
    }
    QCOMPARE(plugin->multiRotorSpeedLimitsAvailable(vehicle), available[0]);
    QCOMPARE(plugin->fixedWingAirSpeedLimitsAvailable(vehicle), available[1]);
    QCOMPARE(plugin->hasGripper(vehicle), available[2]);
    QCOMPARE(plugin->getHobbsMeter(vehicle), hobbs);
}

void PX4FirmwarePluginTest::oldFirmwareIsReportedOncePerVehicle_data()
{
    QTest::addColumn<uint>("version");
    QTest::addColumn<int>("componentId");
    QTest::addColumn<bool>("reported");
    QTest::newRow("1.4.0 is too old") << swVersion(1, 4, 0) << 1 << true;
    // The minor number 9 is above the 4 of the required 1.4.1, yet this version is older. The
    // major number has to decide first, as it does the other way round for 2.0.0.
    QTest::newRow("0.9.9 is too old") << swVersion(0, 9, 9) << 1 << true;
    QTest::newRow("no version is too old") << 0u << 1 << true;
    QTest::newRow("1.3.9 is too old") << swVersion(1, 3, 9) << 1 << true;
    QTest::newRow("1.4.1 is new enough") << swVersion(1, 4, 1) << 1 << false;
    QTest::newRow("2.0.0 is new enough") << swVersion(2, 0, 0) << 1 << false;
    // The version is just as old as in the first row, but it comes from the UDP bridge component
    // and so says nothing about the autopilot.
    QTest::newRow("UDP bridge is not looked at") << swVersion(1, 4, 0) << int(MAV_COMP_ID_UDP_BRIDGE) << false;
}

void PX4FirmwarePluginTest::oldFirmwareIsReportedOncePerVehicle()
{
    QFETCH(uint, version);
    QFETCH(int, componentId);
    QFETCH(bool, reported);
    Vehicle* vehicle = _liveVehicle();
    QVERIFY(vehicle);
    FirmwarePlugin* plugin = vehicle->firmwarePlugin();
    const QString marker = QStringLiteral("marker");
    const QString tooOld = QStringLiteral(
        "Tavrion supports PX4 Pro firmware Version 1.4.1 and above. You are using a version prior to that which "
        "will lead to unpredictable results. Please upgrade your firmware.");

    mavlink_message_t message = autopilotVersionMessage(version, static_cast<uint8_t>(componentId));
    // The marker is put up first because silence cannot be observed directly: if it is still the
    // shown message after the call, the plugin reported nothing.
    tavApp()->showAppMessage(marker);
    // The call returns true whether or not a warning is shown, so an old version does not stop the
    // message from being processed further.
    QVERIFY(plugin->adjustIncomingMavlinkMessage(vehicle, &message));
    QCOMPARE(TavTestApplication::shownMessage(), reported ? tooOld : marker);

    // A second report of the same version says nothing more when warned,
    // and is examined again when not.
    tavApp()->showAppMessage(marker);
    // Each row has a new vehicle, while the manager hands out one PX4 plugin for them all. Several
    // rows in turn expect the warning, so the note that it was given has to be kept per vehicle.
    QVERIFY(plugin->adjustIncomingMavlinkMessage(vehicle, &message));
    QCOMPARE(TavTestApplication::shownMessage(), marker);
}

void PX4FirmwarePluginTest::newEnoughFirmwareKeepsLaterReportsChecked()
{
    Vehicle* vehicle = _liveVehicle();
    QVERIFY(vehicle);
    mavlink_message_t current = autopilotVersionMessage(swVersion(2, 0, 0));
    mavlink_message_t old = autopilotVersionMessage(swVersion(1, 4, 0));
    tavApp()->showAppMessage(QStringLiteral("marker"));

    // A version that passes must not mark the vehicle as dealt with. If it did, the older version
    // reported next would go by in silence and the last check would fail.
    QVERIFY(vehicle->firmwarePlugin()->adjustIncomingMavlinkMessage(vehicle, &current));
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
    QVERIFY(vehicle->firmwarePlugin()->adjustIncomingMavlinkMessage(vehicle, &old));
    QVERIFY(TavTestApplication::shownMessage().startsWith(QStringLiteral("Tavrion supports PX4 Pro firmware")));
}

// The class with Q_OBJECT stands in this source file, so the include of its .moc has to remain
// below the class definition.
TAV_REGISTER_APP_TEST(PX4FirmwarePluginTest)
#include "PX4FirmwarePluginTest.moc"
