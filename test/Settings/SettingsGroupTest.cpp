/*
 * Checks the settings groups of the running application against tables of expected values:
 * defaults, descriptions, limits, units, choices and the section each setting is stored in. The
 * rows name a group and a setting, and _fact() looks both up as properties on the settings
 * manager, so the tests share the application's own facts. Because those facts keep what is
 * written to them, the tests that read defaults have to run before the ones that change values.
 * Tests about creation and visibility use a private FlightMapSettings instead, and the fatal case
 * of an unknown setting runs in a separate process.
 */
#include "FlightMapSettings.h"
#include "SettingsManager.h"
#include "SettingsOnDisk.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// Only a hung probe meets it: a busy machine can take minutes to start a
// process built with the sanitizers.
constexpr int probeWaitMs = 300000;

} // namespace

// The groups read their metadata from their JSON resources, create a
// setting's fact on its first request and store it under their section.
class SettingsGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs the slots in the order they are declared. The defaults must stay ahead of
    // settingIsStoredUnderGroupSection() and sameNamedSettingsOfTwoGroupsAreIndependent(), which
    // change shared facts and do not put them back.
    void emptyFileGivesTheDocumentedDefaults_data();
    void emptyFileGivesTheDocumentedDefaults();
    void metadataFollowsDocumentation_data();
    void metadataFollowsDocumentation();
    void factIsCreatedOnFirstRequestOnly();
    void settingIsStoredUnderGroupSection_data();
    void settingIsStoredUnderGroupSection();
    void sameNamedSettingsOfTwoGroupsAreIndependent();
    void setVisibleAlwaysNotifies();
    void missingSettingNameEndsProgram();

private:
    static Fact* _fact(const QString& groupProperty, const QString& factName);
};

// Looks up the group as a property of the settings manager and then the setting as a property of
// that group. A misspelt name of either kind gives an invalid variant and so a null pointer, which
// is why callers check the result before using it. The names are case sensitive: "CameraVFov" must
// be written just so.
Fact* SettingsGroupTest::_fact(const QString& groupProperty, const QString& factName)
{
    // Through the QML properties, the way the user interface reaches them.
    QObject* group = tavApp()->toolbox()->settingsManager()->property(groupProperty.toLatin1()).value<QObject*>();
    return group ? group->property(factName.toLatin1()).value<Fact*>() : nullptr;
}

// Runs once before all other tests. The row "App/audioMuted" expects false and would fail without
// this reset. If the check for the fact fails here, Qt Test does not go on to the test functions.
void SettingsGroupTest::initTestCase()
{
    // The test application mutes speech for every test; here the settings
    // stand as an empty file leaves them.
    Fact* const muted = _fact(QStringLiteral("appSettings"), QStringLiteral("audioMuted"));
    QVERIFY(muted);
    muted->setRawValue(muted->rawDefaultValue());
}

// One row for each setting checked. The part of a row name before the slash is only a label for
// the test report and not the section in the file: the rows labelled AutoConnect belong to a group
// that stores under "LinkManager", and those labelled App to one that stores at the root.
void SettingsGroupTest::emptyFileGivesTheDocumentedDefaults_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("name");
    // Both value and variant type are compared, so the literal has to match the type of the
    // setting: 14550u for an unsigned number, 2 for a signed one, 0.0 for a double and 0.0f for a
    // float.
    QTest::addColumn<QVariant>("rawDefault");
    // Compared letter by letter with the description the fact returns, odd spellings included. A
    // text corrected in the metadata has to be changed here as well.
    QTest::addColumn<QString>("shortDescription");

    QTest::newRow("ADSBVehicleManager/adsbServerConnectEnabled")
        << "adsbVehicleManagerSettings"
        << "adsbServerConnectEnabled" << QVariant(false) << "Connect to ADSB SBS server";
    QTest::newRow("ADSBVehicleManager/adsbServerHostAddress")
        << "adsbVehicleManagerSettings"
        << "adsbServerHostAddress" << QVariant(QStringLiteral("127.0.0.1")) << "Host address";
    // This port is a text setting, so the default is the text "30003" and not a number. The type
    // check would reject 30003u.
    QTest::newRow("ADSBVehicleManager/adsbServerPort")
        << "adsbVehicleManagerSettings"
        << "adsbServerPort" << QVariant(QStringLiteral("30003")) << "Server port";
    QTest::newRow("AutoConnect/autoConnectUDP")
        << "autoConnectSettings"
        << "autoConnectUDP" << QVariant(true) << "Automatically open a connection over UDP";
    QTest::newRow("AutoConnect/autoConnectPixhawk")
        << "autoConnectSettings"
        << "autoConnectPixhawk" << QVariant(true) << "Automatically connect to a Pixhawk board";
    QTest::newRow("AutoConnect/autoConnectSiKRadio")
        << "autoConnectSettings"
        << "autoConnectSiKRadio" << QVariant(true) << "Automatically connect to a SiK Radio";
    QTest::newRow("AutoConnect/autoConnectPX4Flow")
        << "autoConnectSettings"
        << "autoConnectPX4Flow" << QVariant(true) << "Automatically connect to a P4 Flow";
    QTest::newRow("AutoConnect/autoConnectRTKGPS")
        << "autoConnectSettings"
        << "autoConnectRTKGPS" << QVariant(true) << "Automatically connect to an RTK GPS";
    QTest::newRow("AutoConnect/autoConnectLibrePilot")
        << "autoConnectSettings"
        << "autoConnectLibrePilot" << QVariant(true) << "Automatically connect to a LibrePilot";
    // "Disabled" is an ordinary text value of this setting and not a boolean, unlike the
    // autoConnect switches around it.
    QTest::newRow("AutoConnect/autoConnectNmeaPort")
        << "autoConnectSettings"
        << "autoConnectNmeaPort" << QVariant(QStringLiteral("Disabled")) << "NMEA GPS device for GCS position";
    // An unsigned number, so a plain 4800 would equal it in value but fail the type check.
    QTest::newRow("AutoConnect/autoConnectNmeaBaud") << "autoConnectSettings"
                                                     << "autoConnectNmeaBaud" << QVariant(4800u) << "NMEA GPS Baudrate";
    QTest::newRow("AutoConnect/autoConnectZeroConf")
        << "autoConnectSettings"
        << "autoConnectZeroConf" << QVariant(true) << "Automatically open a connection with Zero-Conf";
    QTest::newRow("AutoConnect/udpListenPort") << "autoConnectSettings"
                                               << "udpListenPort" << QVariant(14550u) << "UDP port for autoconnect";
    // Empty by default. The variant holds an empty text rather than being invalid, so that its
    // type is still that of a text.
    QTest::newRow("AutoConnect/udpTargetHostIP")
        << "autoConnectSettings"
        << "udpTargetHostIP" << QVariant(QStringLiteral("")) << "UDP target host IP for autoconnect";
    QTest::newRow("AutoConnect/udpTargetHostPort")
        << "autoConnectSettings"
        << "udpTargetHostPort" << QVariant(14550u) << "UDP target host port for autoconnect";
    QTest::newRow("AutoConnect/nmeaUdpPort") << "autoConnectSettings"
                                             << "nmeaUdpPort" << QVariant(14401u) << "Udp port to receive NMEA streams";
    QTest::newRow("BrandImage/userBrandImageIndoor")
        << "brandImageSettings"
        << "userBrandImageIndoor" << QVariant(QStringLiteral("")) << "User-selected brand image";
    QTest::newRow("BrandImage/userBrandImageOutdoor")
        << "brandImageSettings"
        << "userBrandImageOutdoor" << QVariant(QStringLiteral("")) << "User-selected brand image";
    // Shares its name and its default with the setting in the App rows. They are two separate
    // facts, which sameNamedSettingsOfTwoGroupsAreIndependent() shows by changing only the other
    // one.
    QTest::newRow("FirmwareUpgrade/defaultFirmwareType")
        << "firmwareUpgradeSettings"
        << "defaultFirmwareType" << QVariant(12u) << "Default firmware type for flashing";
    // No description is expected for this setting and the next. The empty text in the last column
    // is itself checked, so adding a description to the metadata makes the row fail.
    QTest::newRow("FirmwareUpgrade/apmChibiOS") << "firmwareUpgradeSettings"
                                                << "apmChibiOS" << QVariant(0u) << "";
    QTest::newRow("FirmwareUpgrade/apmVehicleType") << "firmwareUpgradeSettings"
                                                    << "apmVehicleType" << QVariant(0u) << "";
    QTest::newRow("FlightMap/mapProvider")
        << "flightMapSettings"
        << "mapProvider" << QVariant(QStringLiteral("Bing")) << "Currently selected map provider for flight maps";
    QTest::newRow("FlightMap/mapType") << "flightMapSettings"
                                       << "mapType" << QVariant(QStringLiteral("Hybrid"))
                                       << "Currently selected map type for flight maps";
    QTest::newRow("FlyView/guidedMinimumAltitude")
        << "flyViewSettings"
        << "guidedMinimumAltitude" << QVariant(2.0) << "Minimum altitude for guided actions altitude slider.";
    // The metadata table gives this setting and the minimum above the raw unit "m", so 2.0 and
    // 121.92 are metres, whatever unit the user interface may show.
    QTest::newRow("FlyView/guidedMaximumAltitude")
        << "flyViewSettings"
        << "guidedMaximumAltitude" << QVariant(121.92) << "Maximum altitude for guided actions altitude slider.";
    QTest::newRow("FlyView/showLogReplayStatusBar")
        << "flyViewSettings"
        << "showLogReplayStatusBar" << QVariant(false) << "Show/Hide Log Replay status bar";
    QTest::newRow("FlyView/alternateInstrumentPanel")
        << "flyViewSettings"
        << "alternateInstrumentPanel" << QVariant(false) << "Use Vertical Instrument Panel instead of the default one";
    QTest::newRow("FlyView/showAdditionalIndicatorsCompass")
        << "flyViewSettings"
        << "showAdditionalIndicatorsCompass" << QVariant(false) << "Show additional heading indicators on Compass";
    QTest::newRow("FlyView/lockNoseUpCompass") << "flyViewSettings"
                                               << "lockNoseUpCompass" << QVariant(false) << "Lock Compass Nose-Up";
    QTest::newRow("FlyView/keepMapCenteredOnVehicle")
        << "flyViewSettings"
        << "keepMapCenteredOnVehicle" << QVariant(false) << "Keep map centered on vehicle";
    QTest::newRow("FlyView/showSimpleCameraControl")
        << "flyViewSettings"
        << "showSimpleCameraControl" << QVariant(true)
        << "Show controls for camera triggering using MAV_CMD_DO_DIGICAM_CONTROL.";
    QTest::newRow("FlyView/showObstacleDistanceOverlay")
        << "flyViewSettings"
        << "showObstacleDistanceOverlay" << QVariant(false) << "Show obstacle distance overlay on map and video.";
    QTest::newRow("FlyView/maxGoToLocationDistance")
        << "flyViewSettings"
        << "maxGoToLocationDistance" << QVariant(1000.0) << "Maximum distance allowed for Go To Location.";
    QTest::newRow("FlyView/updateHomePosition")
        << "flyViewSettings"
        << "updateHomePosition" << QVariant(false)
        << "Send updated GCS' home position to autopilot in case of change of the home position";
    QTest::newRow("FlyView/enableCustomActions") << "flyViewSettings"
                                                 << "enableCustomActions" << QVariant(false) << "Enable Custom Actions";
    QTest::newRow("FlyView/customActionDefinitions")
        << "flyViewSettings"
        << "customActionDefinitions" << QVariant(QStringLiteral("")) << "Custom Action Definitions";
    // The two zoom defaults, 13 here and 19 in the next row, lie within the limits 1 to 20 that
    // the metadata table expects for both settings.
    QTest::newRow("OfflineMaps/minZoomLevelDownload")
        << "offlineMapsSettings"
        << "minZoomLevelDownload" << QVariant(13u) << "Minimum zoom level for downloads.";
    QTest::newRow("OfflineMaps/maxZoomLevelDownload")
        << "offlineMapsSettings"
        << "maxZoomLevelDownload" << QVariant(19u) << "Maximum zoom level for downloads.";
    QTest::newRow("OfflineMaps/maxTilesForDownload")
        << "offlineMapsSettings"
        << "maxTilesForDownload" << QVariant(100000u) << "Maximum number of tiles for download.";
    QTest::newRow("PlanView/displayPresetsTabFirst")
        << "planViewSettings"
        << "displayPresetsTabFirst" << QVariant(false) << "Display the presets tab at start";
    QTest::newRow("PlanView/showMissionItemStatus")
        << "planViewSettings"
        << "showMissionItemStatus" << QVariant(true) << "Show/Hide the mission item status display";
    QTest::newRow("PlanView/takeoffItemNotRequired")
        << "planViewSettings"
        << "takeoffItemNotRequired" << QVariant(false) << "Allow missions to not require a takeoff item";
    QTest::newRow("PlanView/useConditionGate")
        << "planViewSettings"
        << "useConditionGate" << QVariant(false) << "Use MAV_CMD_CONDITION_GATE for pattern generation";
    QTest::newRow("PlanView/showGimbalOnlyWhenSet")
        << "planViewSettings"
        << "showGimbalOnlyWhenSet" << QVariant(false)
        << "Show gimbal yaw visual only when set explicitly for the waypoint";
    // The default of 300 metres lies above the lower limit of 100 in the metadata table.
    QTest::newRow("PlanView/vtolTransitionDistance")
        << "planViewSettings"
        << "vtolTransitionDistance" << QVariant(300.0)
        << "Amount of distance required for vehicle to complete a transition";
    QTest::newRow("RTK/surveyInAccuracyLimit")
        << "rtkSettings"
        << "surveyInAccuracyLimit" << QVariant(2.0) << "Survey in accuracy (U-blox only)";
    // The unit in the metadata table is seconds, so the default 180 is three minutes. The lower
    // limit there is 1.
    QTest::newRow("RTK/surveyInMinObservationDuration")
        << "rtkSettings"
        << "surveyInMinObservationDuration" << QVariant(180u) << "Minimum observation time";
    QTest::newRow("RTK/useFixedBasePosition")
        << "rtkSettings"
        << "useFixedBasePosition" << QVariant(false) << "Use specified base position";
    QTest::newRow("RTK/fixedBasePositionLatitude")
        << "rtkSettings"
        << "fixedBasePositionLatitude" << QVariant(0.0) << "Base Position Latitude";
    QTest::newRow("RTK/fixedBasePositionLongitude")
        << "rtkSettings"
        << "fixedBasePositionLongitude" << QVariant(0.0) << "Base Position Longitude";
    // Altitude and accuracy are floats, while latitude and longitude above are doubles. The suffix
    // matters: 0.0 equals 0.0f in value but would fail the type check.
    QTest::newRow("RTK/fixedBasePositionAltitude")
        << "rtkSettings"
        << "fixedBasePositionAltitude" << QVariant(0.0f) << "Base Position Alt (WGS84)";
    QTest::newRow("RTK/fixedBasePositionAccuracy")
        << "rtkSettings"
        << "fixedBasePositionAccuracy" << QVariant(0.0f) << "Base Position Accuracy";
    // Some names of this group begin with a capital letter and others, such as
    // showAzimuthIndicatorOnMap, do not. They are used as property names and as keys in the file,
    // so neither kind can be made to look like the other here alone.
    QTest::newRow("GimbalController/EnableOnScreenControl")
        << "gimbalControllerSettings"
        << "EnableOnScreenControl" << QVariant(false) << "Enable on Screen Camera Control";
    // By the choices in the metadata table, 0 is "Click to point" and 1 is "click and drag".
    QTest::newRow("GimbalController/ControlType") << "gimbalControllerSettings"
                                                  << "ControlType" << QVariant(0u) << "Type of on-screen control";
    QTest::newRow("GimbalController/CameraVFov") << "gimbalControllerSettings"
                                                 << "CameraVFov" << QVariant(70u) << "Vertical camera field of view";
    QTest::newRow("GimbalController/CameraHFov") << "gimbalControllerSettings"
                                                 << "CameraHFov" << QVariant(70u) << "Horizontal camera field of view";
    QTest::newRow("GimbalController/CameraSlideSpeed")
        << "gimbalControllerSettings"
        << "CameraSlideSpeed" << QVariant(30u) << "Maximum gimbal speed on click and drag (deg/sec)";
    QTest::newRow("GimbalController/showAzimuthIndicatorOnMap")
        << "gimbalControllerSettings"
        << "showAzimuthIndicatorOnMap" << QVariant(true) << "Show gimbal Azimuth indicator over vehicle icon in map";
    QTest::newRow("GimbalController/toolbarIndicatorShowAzimuth")
        << "gimbalControllerSettings"
        << "toolbarIndicatorShowAzimuth" << QVariant(true)
        << "Show Azimuth instead of local yaw on top toolbar gimbal indicator";
    QTest::newRow("GimbalController/toolbarIndicatorShowAcquireReleaseControl")
        << "gimbalControllerSettings"
        << "toolbarIndicatorShowAcquireReleaseControl" << QVariant(false)
        << "Show Azimuth Acquire/release buttons in the gimbal buttons panel";
    QTest::newRow("RemoteID/enable") << "remoteIDSettings"
                                     << "enable" << QVariant(false) << "Show Drone ID settings page when enabled";
    QTest::newRow("RemoteID/operatorID") << "remoteIDSettings"
                                         << "operatorID" << QVariant(QStringLiteral("")) << "Operator ID";
    QTest::newRow("RemoteID/operatorIDValid") << "remoteIDSettings"
                                              << "operatorIDValid" << QVariant(false) << "Operator ID is valid";
    QTest::newRow("RemoteID/operatorIDType") << "remoteIDSettings"
                                             << "operatorIDType" << QVariant(0u) << "Operator ID type";
    QTest::newRow("RemoteID/sendOperatorID") << "remoteIDSettings"
                                             << "sendOperatorID" << QVariant(false) << "Send Operator ID";
    QTest::newRow("RemoteID/selfIDFree") << "remoteIDSettings"
                                         << "selfIDFree" << QVariant(QStringLiteral("")) << "Self ID";
    // Of the three Self ID texts only this one has a default that is not empty. selfIDFree and
    // selfIDExtended start out blank.
    QTest::newRow("RemoteID/selfIDEmergency")
        << "remoteIDSettings"
        << "selfIDEmergency" << QVariant(QStringLiteral("Pilot Emergency Status")) << "Self ID";
    QTest::newRow("RemoteID/selfIDExtended") << "remoteIDSettings"
                                             << "selfIDExtended" << QVariant(QStringLiteral("")) << "Self ID";
    QTest::newRow("RemoteID/selfIDType") << "remoteIDSettings"
                                         << "selfIDType" << QVariant(0u) << "Self ID type";
    QTest::newRow("RemoteID/sendSelfID") << "remoteIDSettings"
                                         << "sendSelfID" << QVariant(false) << "Send Self ID";
    QTest::newRow("RemoteID/basicID") << "remoteIDSettings"
                                      << "basicID" << QVariant(QStringLiteral("")) << "Basic ID";
    // The value 2 is "CAA" in the choices of the metadata table, so the default is not the first
    // entry, "None".
    QTest::newRow("RemoteID/basicIDType") << "remoteIDSettings"
                                          << "basicIDType" << QVariant(2u) << "Basic ID Type";
    QTest::newRow("RemoteID/basicIDUaType") << "remoteIDSettings"
                                            << "basicIDUaType" << QVariant(0u) << "UA type";
    QTest::newRow("RemoteID/sendBasicID") << "remoteIDSettings"
                                          << "sendBasicID" << QVariant(false) << "Send Basic ID";
    QTest::newRow("RemoteID/region") << "remoteIDSettings"
                                     << "region" << QVariant(0u) << "Region of operation";
    // The default 1 selects the second choice, "Live GNNS". The fixed position rows below it are
    // all zero by default.
    QTest::newRow("RemoteID/locationType") << "remoteIDSettings"
                                           << "locationType" << QVariant(1u) << "Location Type";
    QTest::newRow("RemoteID/latitudeFixed") << "remoteIDSettings"
                                            << "latitudeFixed" << QVariant(0.0) << "Latitude Fixed";
    QTest::newRow("RemoteID/longitudeFixed") << "remoteIDSettings"
                                             << "longitudeFixed" << QVariant(0.0) << "Longitude Fixed";
    QTest::newRow("RemoteID/altitudeFixed") << "remoteIDSettings"
                                            << "altitudeFixed" << QVariant(0.0) << "Altitude Fixed";
    QTest::newRow("RemoteID/classificationType") << "remoteIDSettings"
                                                 << "classificationType" << QVariant(0u) << "Classification Type";
    QTest::newRow("RemoteID/categoryEU") << "remoteIDSettings"
                                         << "categoryEU" << QVariant(0u) << "Category EU";
    QTest::newRow("RemoteID/classEU") << "remoteIDSettings"
                                      << "classEU" << QVariant(0u) << "Class EU";
    // The number is the value of a choice, not its position: 12 is "PX4 Pro", which stands second
    // in the list of the metadata table.
    QTest::newRow("App/offlineEditingFirmwareClass")
        << "appSettings"
        << "offlineEditingFirmwareClass" << QVariant(12u) << "Offline editing firmware class";
    // Here 2 is "Multi-Rotor". The values of this setting have gaps, as "VTOL" is 20 and "Rover"
    // is 10.
    QTest::newRow("App/offlineEditingVehicleClass")
        << "appSettings"
        << "offlineEditingVehicleClass" << QVariant(2u) << "Offline editing vehicle class";
    // The four speeds are doubles in metres per second. Each default lies above its lower limit in
    // the metadata table: cruise and hover speed must be at least 1.0, ascent and descent speed at
    // least 0.1.
    QTest::newRow("App/offlineEditingCruiseSpeed")
        << "appSettings"
        << "offlineEditingCruiseSpeed" << QVariant(15.0) << "Offline editing cruise speed";
    QTest::newRow("App/offlineEditingHoverSpeed")
        << "appSettings"
        << "offlineEditingHoverSpeed" << QVariant(5.0) << "Offline editing hover speed";
    QTest::newRow("App/offlineEditingAscentSpeed")
        << "appSettings"
        << "offlineEditingAscentSpeed" << QVariant(3.0) << "Offline editing ascent speed";
    QTest::newRow("App/offlineEditingDescentSpeed")
        << "appSettings"
        << "offlineEditingDescentSpeed" << QVariant(1.0) << "Offline editing descent speed";
    QTest::newRow("App/batteryPercentRemainingAnnounce")
        << "appSettings"
        << "batteryPercentRemainingAnnounce" << QVariant(30u) << "Announce battery remaining percent";
    QTest::newRow("App/defaultMissionItemAltitude")
        << "appSettings"
        << "defaultMissionItemAltitude" << QVariant(50.0) << "Default value for altitude";
    QTest::newRow("App/telemetrySave") << "appSettings"
                                       << "telemetrySave" << QVariant(true) << "Save telemetry Log after each flight";
    QTest::newRow("App/telemetrySaveNotArmed")
        << "appSettings"
        << "telemetrySaveNotArmed" << QVariant(false) << "Save telemetry log even if vehicle was not armed";
    // False only because initTestCase() put the setting back to its default. The test application
    // itself starts with speech muted.
    QTest::newRow("App/audioMuted") << "appSettings"
                                    << "audioMuted" << QVariant(false) << "Mute audio output";
    QTest::newRow("App/checkInternet") << "appSettings"
                                       << "checkInternet" << QVariant(true) << "Check Internet connection";
    QTest::newRow("App/virtualJoystick") << "appSettings"
                                         << "virtualJoystick" << QVariant(false) << "Show virtual joystick";
    QTest::newRow("App/virtualJoystickAutoCenterThrottle")
        << "appSettings"
        << "virtualJoystickAutoCenterThrottle" << QVariant(true) << "Auto-Center Throttle";
    QTest::newRow("App/gstDebugLevel") << "appSettings"
                                       << "gstDebugLevel" << QVariant(0u) << "Video streaming debug";
    QTest::newRow("App/useChecklist") << "appSettings"
                                      << "useChecklist" << QVariant(false) << "Use preflight checklist";
    QTest::newRow("App/enforceChecklist")
        << "appSettings"
        << "enforceChecklist" << QVariant(false) << "Preflight checklist must pass before arming";
    // This default lies outside its own limits, which are 6 to 48 in the metadata table. It must
    // still be reported as 0 and not be raised to 6.
    QTest::newRow("App/appFontPointSize") << "appSettings"
                                          << "appFontPointSize" << QVariant(0u) << "Application font size";
    // The default 1 is "Indoor" and 0 is "Outdoor", so the value does not follow the order of the
    // list, in which "Indoor" comes first.
    QTest::newRow("App/indoorPalette") << "appSettings"
                                       << "indoorPalette" << QVariant(1u) << "Application color scheme";
    QTest::newRow("App/showLargeCompass") << "appSettings"
                                          << "showLargeCompass" << QVariant(false) << "Show large compass";
    QTest::newRow("App/androidSaveToSDCard") << "appSettings"
                                             << "androidSaveToSDCard" << QVariant(false) << "Save to SD card";
    QTest::newRow("App/mapboxToken") << "appSettings"
                                     << "mapboxToken" << QVariant(QStringLiteral("")) << "Access token to Mapbox maps";
    QTest::newRow("App/mapboxAccount") << "appSettings"
                                       << "mapboxAccount" << QVariant(QStringLiteral(""))
                                       << "Account name for Mapbox maps";
    QTest::newRow("App/mapboxStyle") << "appSettings"
                                     << "mapboxStyle" << QVariant(QStringLiteral("")) << "Map style ID";
    QTest::newRow("App/esriToken") << "appSettings"
                                   << "esriToken" << QVariant(QStringLiteral("")) << "Access token to Esri maps";
    QTest::newRow("App/customURL") << "appSettings"
                                   << "customURL" << QVariant(QStringLiteral("")) << "Custom Map URL";
    QTest::newRow("App/vworldToken") << "appSettings"
                                     << "vworldToken" << QVariant(QStringLiteral("")) << "VWorld Token";
    QTest::newRow("App/linzApiKey") << "appSettings"
                                    << "linzApiKey" << QVariant(QStringLiteral("")) << "LINZ API Key";
    // Must be read before sameNamedSettingsOfTwoGroupsAreIndependent() sets this very fact to 3.
    QTest::newRow("App/defaultFirmwareType")
        << "appSettings"
        << "defaultFirmwareType" << QVariant(12u) << "Default firmware type for flashing";
    // By the choices in the metadata table, 2 is "When in Follow Me Flight Mode", the last of the
    // three.
    QTest::newRow("App/followTarget") << "appSettings"
                                      << "followTarget" << QVariant(2u) << "Stream GCS' coordinates to Autopilot";
    QTest::newRow("App/apmStartMavlinkStreams")
        << "appSettings"
        << "apmStartMavlinkStreams" << QVariant(true) << "Request start of MAVLink telemetry streams (ArduPilot only)";
    QTest::newRow("App/enableTaisync") << "appSettings"
                                       << "enableTaisync" << QVariant(false) << "Enable Taisync Module Support";
    QTest::newRow("App/enableTaisyncVideo") << "appSettings"
                                            << "enableTaisyncVideo" << QVariant(true) << "Enable Taisync Video Support";
    QTest::newRow("App/enableMicrohard") << "appSettings"
                                         << "enableMicrohard" << QVariant(false) << "Enable Microhard Module Support";
    // The value 0 is the entry "System" in the list of languages, not a language of its own.
    QTest::newRow("App/qLocaleLanguage") << "appSettings"
                                         << "qLocaleLanguage" << QVariant(0u) << "Language";
    QTest::newRow("App/disableAllPersistence")
        << "appSettings"
        << "disableAllPersistence" << QVariant(false) << "Disable all data persistence";
    // This setting is one of the two that the core plugin hides. The expected false is the
    // plugin's default, as the comment on the hidden settings in the SettingsFact test explains.
    QTest::newRow("App/usePairing") << "appSettings"
                                    << "usePairing" << QVariant(false) << "Use Pairing";
    QTest::newRow("App/saveCsvTelemetry") << "appSettings"
                                          << "saveCsvTelemetry" << QVariant(false) << "Save CSV Telementry Logs";
    QTest::newRow("App/firstRunPromptIdsShown")
        << "appSettings"
        << "firstRunPromptIdsShown" << QVariant(QStringLiteral(""))
        << "Comma separated list of first run prompt ids which have already been shown.";
    QTest::newRow("App/forwardMavlink") << "appSettings"
                                        << "forwardMavlink" << QVariant(false) << "Enable mavlink forwarding";
    QTest::newRow("App/forwardMavlinkHostName")
        << "appSettings"
        << "forwardMavlinkHostName" << QVariant(QStringLiteral("localhost:14445")) << "Host name";
    QTest::newRow("App/forwardMavlinkAPMSupportHostName")
        << "appSettings"
        << "forwardMavlinkAPMSupportHostName" << QVariant(QStringLiteral("support.ardupilot.org:xxxx"))
        << "Ardupilot Support Host name";
    // The value of this setting is the text shown to the user, so the default has to be the exact
    // first entry of videoSources in the metadata table.
    QTest::newRow("Video/videoSource") << "videoSettings"
                                       << "videoSource" << QVariant(QStringLiteral("Video Stream Disabled"))
                                       << "Video source";
    QTest::newRow("Video/udpPort") << "videoSettings"
                                   << "udpPort" << QVariant(5600u) << "Video UDP Port";
    QTest::newRow("Video/rtspUrl") << "videoSettings"
                                   << "rtspUrl" << QVariant(QStringLiteral("")) << "Video RTSP Url";
    QTest::newRow("Video/tcpUrl") << "videoSettings"
                                  << "tcpUrl" << QVariant(QStringLiteral("")) << "Video TCP Url";
    // A float setting: without the suffix the literal would be a double and fail the type check.
    // The metadata table expects six decimal places, as many as are written here.
    QTest::newRow("Video/aspectRatio") << "videoSettings"
                                       << "aspectRatio" << QVariant(1.777777f) << "Video Aspect Ratio";
    // The numbers run against intuition: in the metadata table 0 goes with "Show" and 1 with
    // "Hide".
    QTest::newRow("Video/gridLines") << "videoSettings"
                                     << "gridLines" << QVariant(0u) << "Video Grid Lines";
    // The default 1 is "Fit Height", between "Fit Width" at 0 and "Stretch" at 2.
    QTest::newRow("Video/videoFit") << "videoSettings"
                                    << "videoFit" << QVariant(1u) << "Video Display Fit";
    QTest::newRow("Video/showRecControl") << "videoSettings"
                                          << "showRecControl" << QVariant(true) << "Show Video Record Control";
    QTest::newRow("Video/recordingFormat") << "videoSettings"
                                           << "recordingFormat" << QVariant(0u) << "Video Recording Format";
    // In megabytes, so 10240 is 10 times 1024. The lower limit in the metadata table is 100.
    QTest::newRow("Video/maxVideoSize") << "videoSettings"
                                        << "maxVideoSize" << QVariant(10240u) << "Max Video Storage Usage";
    QTest::newRow("Video/enableStorageLimit")
        << "videoSettings"
        << "enableStorageLimit" << QVariant(false) << "Enable/Disable Limits on Storage Usage";
    QTest::newRow("Video/rtspTimeout") << "videoSettings"
                                       << "rtspTimeout" << QVariant(8u) << "RTSP Video Timeout";
    QTest::newRow("Video/streamEnabled") << "videoSettings"
                                         << "streamEnabled" << QVariant(true) << "Video Stream Enabled";
    QTest::newRow("Video/disableWhenDisarmed")
        << "videoSettings"
        << "disableWhenDisarmed" << QVariant(false) << "Video Stream Disnabled When Armed";
    QTest::newRow("Video/lowLatencyMode") << "videoSettings"
                                          << "lowLatencyMode" << QVariant(false) << "Tweaks video for lower latency";
    QTest::newRow("Video/forceVideoDecoder")
        << "videoSettings"
        << "forceVideoDecoder" << QVariant(0u) << "Force specific category of video decode";
    // The stream rates are signed numbers, without the suffix u, because one of their choices is
    // -1. Each default must also be one of the listed rates; 2 is shown as "2 hz".
    QTest::newRow("APMMavlinkStreamRate/streamRateRawSensors")
        << "apmMavlinkStreamRateSettings"
        << "streamRateRawSensors" << QVariant(2) << "Stream rate for MAVLink Raw Sensors telemetry stream.";
    QTest::newRow("APMMavlinkStreamRate/streamRateExtendedStatus")
        << "apmMavlinkStreamRateSettings"
        << "streamRateExtendedStatus" << QVariant(2) << "Stream rate for MAVLink Extended Status telemetry stream.";
    QTest::newRow("APMMavlinkStreamRate/streamRateRCChannels")
        << "apmMavlinkStreamRateSettings"
        << "streamRateRCChannels" << QVariant(2) << "Stream rate for MAVLink RC Channels telemetry stream.";
    QTest::newRow("APMMavlinkStreamRate/streamRatePosition")
        << "apmMavlinkStreamRateSettings"
        << "streamRatePosition" << QVariant(3) << "Stream rate for MAVLink Position telemetry stream.";
    QTest::newRow("APMMavlinkStreamRate/streamRateExtra1")
        << "apmMavlinkStreamRateSettings"
        << "streamRateExtra1" << QVariant(10) << "Stream rate for MAVLink Extra1 telemetry stream.";
    QTest::newRow("APMMavlinkStreamRate/streamRateExtra2")
        << "apmMavlinkStreamRateSettings"
        << "streamRateExtra2" << QVariant(10) << "Stream rate for MAVLink Extra2 telemetry stream.";
    QTest::newRow("APMMavlinkStreamRate/streamRateExtra3")
        << "apmMavlinkStreamRateSettings"
        << "streamRateExtra3" << QVariant(3) << "Stream rate for MAVLink Extra3 telemetry stream.";
}

// Runs once for each row. The lookup goes through the properties, so it also proves that every
// listed setting can be reached by the name the user interface uses.
void SettingsGroupTest::emptyFileGivesTheDocumentedDefaults()
{
    QFETCH(QString, group);
    QFETCH(QString, name);
    QFETCH(QVariant, rawDefault);
    QFETCH(QString, shortDescription);

    Fact* const fact = _fact(group, name);
    QVERIFY(fact);
    // Makes sure that the property leads to the fact of the same name. A getter wired to a
    // neighbouring setting could otherwise pass when the defaults happen to agree.
    QCOMPARE(fact->name(), name);
    QCOMPARE(fact->rawValue(), rawDefault);
    // The comparison above can succeed across number types, for example for 2 and 2u, so the type
    // is checked separately.
    QCOMPARE(fact->rawValue().userType(), rawDefault.userType());
    QCOMPARE(fact->shortDescription(), shortDescription);
}

// Holds only some of the settings. A setting that has no row here is not checked for limits,
// units, choices or restart. Each row fills nine columns in the order in which they are added, so
// a new column has to be filled in every row.
void SettingsGroupTest::metadataFollowsDocumentation_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("name");
    // An invalid limit stands for the limit of the type.
    QTest::addColumn<QVariant>("min");
    QTest::addColumn<QVariant>("max");
    // Most rows expect -1, which is not a number of places. 0 is a real value and is expected for
    // RTK/surveyInMinObservationDuration, so the two must not be mixed up.
    QTest::addColumn<int>("decimalPlaces");
    QTest::addColumn<QString>("units");
    // Names and values are parallel lists: the entry at one position in the first belongs to the
    // entry at the same position in the second. Both are empty for a setting without choices.
    QTest::addColumn<QStringList>("choiceNames");
    QTest::addColumn<QVariantList>("choiceValues");
    QTest::addColumn<bool>("restartRequired");

    // The stream rates: -1 leaves the rate to the vehicle.
    QStringList streamRateNames = {"Controlled By Vehicle"};
    // Starts with -1 so that it matches the name already in the list above. From here on both
    // lists have to grow together.
    QVariantList streamRateValues = {-1};
    // Adds one name and one value for each rate: 0 gives "0 hz" and 0, and 50 gives "50 hz" and
    // 50. With the first entry that makes 14 choices. There is nothing between 10 and 50, so a
    // rate of 20 is not a choice.
    for (int rate : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50, 100}) {
        streamRateNames.append(QStringLiteral("%1 hz").arg(rate));
        streamRateValues.append(rate);
    }
    // Choices rebuilt by their groups: the translated languages, the fixed
    // video sources (this machine has no camera) and the decoders of this
    // platform.
    const QStringList languageNames = {
        "System",          "Azerbaijani (Azerbaijani)",   "中文 (Chinese)",          "English",
        "한국어 (Korean)", "Deutsche (German) (Partial)", "Türk (Turkish) (Partial)"};
    // Matched with the names by position and not sorted: Korean with 66 stands before German with
    // 42. Adding a language means adding an entry at the same place in both lists.
    const QVariantList languageValues = {0u, 12u, 25u, 31u, 66u, 42u, 125u};
    // The order counts, since the lists are compared as a whole. A source that appears on one
    // machine only, such as an attached camera, would make the comparison fail.
    const QStringList videoSources = {"Video Stream Disabled",
                                      "RTSP Video Stream",
                                      "UDP h.264 Video Stream",
                                      "UDP h.265 Video Stream",
                                      "TCP-MPEG2 Video Stream",
                                      "MPEG-TS (h.264) Video Stream",
                                      "3DR Solo (requires restart)",
                                      "Parrot Discovery",
                                      "Yuneec Mantis G",
                                      "Herelink Hotspot"};
    QVariantList videoSourceValues;
    // For the video source the stored value is the displayed text itself. The loop puts each text
    // into a variant, because the metadata returns its values as a list of variants.
    for (const QString& source : videoSources) {
        videoSourceValues.append(source);
    }
    // These four names go with the values 0, 1, 2 and 4 in the row for forceVideoDecoder. The
    // value 3 is left out, so a position in this list is not the value to store.
    const QStringList decoderNames = {"Default", "Force software decoder", "Force NVIDIA decoder",
                                      "Force DirectX3D 11 decoder"};

    // With no limits, units or choices expected, the point of this row and of the next two is the
    // last column: a change needs a restart. The AutoConnect rows that follow expect false.
    QTest::newRow("ADSBVehicleManager/adsbServerConnectEnabled")
        << "adsbVehicleManagerSettings"
        << "adsbServerConnectEnabled" << QVariant() << QVariant() << -1 << "" << QStringList() << QVariantList()
        << true;
    QTest::newRow("ADSBVehicleManager/adsbServerHostAddress")
        << "adsbVehicleManagerSettings"
        << "adsbServerHostAddress" << QVariant() << QVariant() << -1 << "" << QStringList() << QVariantList() << true;
    QTest::newRow("ADSBVehicleManager/adsbServerPort")
        << "adsbVehicleManagerSettings"
        << "adsbServerPort" << QVariant() << QVariant() << -1 << "" << QStringList() << QVariantList() << true;
    // Ports outside their range fall back to the default rather than wrap;
    // 0 lets the system pick the listening port.
    QTest::newRow("AutoConnect/udpListenPort") << "autoConnectSettings"
                                               << "udpListenPort" << QVariant(0) << QVariant(65535) << -1 << ""
                                               << QStringList() << QVariantList() << false;
    // The lower limit is 1 here and not 0 as for the listening port, because a packet has to be
    // sent to a definite port.
    QTest::newRow("AutoConnect/udpTargetHostPort") << "autoConnectSettings"
                                                   << "udpTargetHostPort" << QVariant(1) << QVariant(65535) << -1 << ""
                                                   << QStringList() << QVariantList() << false;
    // Also starts at 1, so 0 is not accepted here although it is for udpListenPort.
    QTest::newRow("AutoConnect/nmeaUdpPort") << "autoConnectSettings"
                                             << "nmeaUdpPort" << QVariant(1) << QVariant(65535) << -1 << ""
                                             << QStringList() << QVariantList() << false;
    QTest::newRow("FirmwareUpgrade/apmChibiOS") << "firmwareUpgradeSettings"
                                                << "apmChibiOS" << QVariant() << QVariant() << -1 << ""
                                                << QStringList{"ChibiOS", "NuttX"} << QVariantList{0u, 1u} << false;
    // The values follow the positions, so the default 0 is "Multi-Rotor".
    QTest::newRow("FirmwareUpgrade/apmVehicleType") << "firmwareUpgradeSettings"
                                                    << "apmVehicleType" << QVariant() << QVariant() << -1 << ""
                                                    << QStringList{"Multi-Rotor", "Helicopter", "Plane", "Rover", "Sub"}
                                                    << QVariantList{0u, 1u, 2u, 3u, 4u} << false;
    // Only the unit differs from a plain setting. The limits are those of the type, so nothing in
    // the metadata ties this minimum to the maximum in the next row.
    QTest::newRow("FlyView/guidedMinimumAltitude")
        << "flyViewSettings"
        << "guidedMinimumAltitude" << QVariant() << QVariant() << -1 << "m" << QStringList() << QVariantList() << false;
    QTest::newRow("FlyView/guidedMaximumAltitude")
        << "flyViewSettings"
        << "guidedMaximumAltitude" << QVariant() << QVariant() << -1 << "m" << QStringList() << QVariantList() << false;
    // Limited on one side only: at least 1 metre, with the upper limit left to the type.
    QTest::newRow("FlyView/maxGoToLocationDistance") << "flyViewSettings"
                                                     << "maxGoToLocationDistance" << QVariant(1.0) << QVariant() << -1
                                                     << "m" << QStringList() << QVariantList() << false;
    // Both zoom settings have the same range, 1 to 20. The ranges are separate, so the metadata
    // alone does not keep the minimum zoom below the maximum.
    QTest::newRow("OfflineMaps/minZoomLevelDownload") << "offlineMapsSettings"
                                                      << "minZoomLevelDownload" << QVariant(1) << QVariant(20) << -1
                                                      << "" << QStringList() << QVariantList() << false;
    QTest::newRow("OfflineMaps/maxZoomLevelDownload") << "offlineMapsSettings"
                                                      << "maxZoomLevelDownload" << QVariant(1) << QVariant(20) << -1
                                                      << "" << QStringList() << QVariantList() << false;
    QTest::newRow("PlanView/vtolTransitionDistance") << "planViewSettings"
                                                     << "vtolTransitionDistance" << QVariant(100.0) << QVariant() << -1
                                                     << "m" << QStringList() << QVariantList() << false;
    // The smallest limit accepted, 0.01 metres, is just what two decimal places can show.
    QTest::newRow("RTK/surveyInAccuracyLimit") << "rtkSettings"
                                               << "surveyInAccuracyLimit" << QVariant(0.01) << QVariant() << 2 << "m"
                                               << QStringList() << QVariantList() << true;
    // The limit is written as a signed 1 although the default of this setting is unsigned. That
    // works because limits are compared as doubles.
    QTest::newRow("RTK/surveyInMinObservationDuration") << "rtkSettings"
                                                        << "surveyInMinObservationDuration" << QVariant(1) << QVariant()
                                                        << 0 << "secs" << QStringList() << QVariantList() << true;
    QTest::newRow("RTK/useFixedBasePosition")
        << "rtkSettings"
        << "useFixedBasePosition" << QVariant() << QVariant() << -1 << "" << QStringList() << QVariantList() << true;
    // Nine decimal places, and the range of a latitude: -90 to 90 degrees. The longitude in the
    // next row runs from -180 to 180. All rows of the RTK group expect that a change needs a
    // restart.
    QTest::newRow("RTK/fixedBasePositionLatitude") << "rtkSettings"
                                                   << "fixedBasePositionLatitude" << QVariant(-90.0) << QVariant(90.0)
                                                   << 9 << "" << QStringList() << QVariantList() << true;
    QTest::newRow("RTK/fixedBasePositionLongitude")
        << "rtkSettings"
        << "fixedBasePositionLongitude" << QVariant(-180.0) << QVariant(180.0) << 9 << "" << QStringList()
        << QVariantList() << true;
    QTest::newRow("RTK/fixedBasePositionAltitude") << "rtkSettings"
                                                   << "fixedBasePositionAltitude" << QVariant() << QVariant() << 2
                                                   << "m" << QStringList() << QVariantList() << true;
    QTest::newRow("RTK/fixedBasePositionAccuracy") << "rtkSettings"
                                                   << "fixedBasePositionAccuracy" << QVariant() << QVariant() << 2
                                                   << "m" << QStringList() << QVariantList() << true;
    // The two names differ in their use of capitals, and the comparison is exact, so they have to
    // stay as they are in the metadata.
    QTest::newRow("GimbalController/ControlType")
        << "gimbalControllerSettings"
        << "ControlType" << QVariant() << QVariant() << -1 << "" << QStringList{"Click to point", "click and drag"}
        << QVariantList{0u, 1u} << false;
    QTest::newRow("GimbalController/CameraVFov")
        << "gimbalControllerSettings"
        << "CameraVFov" << QVariant() << QVariant() << -1 << "deg" << QStringList() << QVariantList() << false;
    QTest::newRow("GimbalController/CameraHFov")
        << "gimbalControllerSettings"
        << "CameraHFov" << QVariant() << QVariant() << -1 << "deg" << QStringList() << QVariantList() << false;
    QTest::newRow("GimbalController/CameraSlideSpeed")
        << "gimbalControllerSettings"
        << "CameraSlideSpeed" << QVariant() << QVariant() << -1 << "deg/s" << QStringList() << QVariantList() << false;
    // A list with a single choice is still a list: the setting is an enum whose only value is 0.
    QTest::newRow("RemoteID/operatorIDType")
        << "remoteIDSettings"
        << "operatorIDType" << QVariant() << QVariant() << -1 << "" << QStringList{"CAA"} << QVariantList{0u} << false;
    // The three choices correspond to the three Self ID texts of the group: selfIDFree,
    // selfIDEmergency and selfIDExtended.
    QTest::newRow("RemoteID/selfIDType") << "remoteIDSettings"
                                         << "selfIDType" << QVariant() << QVariant() << -1 << ""
                                         << QStringList{"Free Text", "Emergency", "Extended Status"}
                                         << QVariantList{0u, 1u, 2u} << false;
    QTest::newRow("RemoteID/basicIDType")
        << "remoteIDSettings"
        << "basicIDType" << QVariant() << QVariant() << -1 << ""
        << QStringList{"None", "SerialNumber(ANSI/CTA-2063)", "CAA", "UTM(RFC4122)", "Specific"}
        << QVariantList{0u, 1u, 2u, 3u, 4u} << false;
    // Sixteen names and sixteen values, counted up from 0 without a gap, so here position and
    // value agree: "Glider" is 6 and "Other" is 15. A name inserted in the middle would shift the
    // meaning of values already stored.
    QTest::newRow("RemoteID/basicIDUaType")
        << "remoteIDSettings"
        << "basicIDUaType" << QVariant() << QVariant() << -1 << ""
        << QStringList{"Undefined",
                       "Airplane/FixedWing",
                       "Helicopter/Multirrotor",
                       "Gyroplane",
                       "VTOL",
                       "Ornithopter",
                       "Glider",
                       "Kite",
                       "Free Ballon",
                       "Captive Ballon",
                       "Airship",
                       "Parachute",
                       "Rocket",
                       "Tethered powered aircraft",
                       "Ground Obstacle",
                       "Other"}
        << QVariantList{0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u} << false;
    QTest::newRow("RemoteID/region") << "remoteIDSettings"
                                     << "region" << QVariant() << QVariant() << -1 << "" << QStringList{"FAA", "EU"}
                                     << QVariantList{0u, 1u} << false;
    QTest::newRow("RemoteID/locationType")
        << "remoteIDSettings"
        << "locationType" << QVariant() << QVariant() << -1 << ""
        << QStringList{"Takeoff(Not Supported)", "Live GNNS", "Fixed"} << QVariantList{0u, 1u, 2u} << false;
    // The invalid limits mean that the whole range of the type is expected, whereas the latitude
    // of the RTK base is held to -90 to 90. Seven decimal places are expected here against nine
    // there.
    QTest::newRow("RemoteID/latitudeFixed")
        << "remoteIDSettings"
        << "latitudeFixed" << QVariant() << QVariant() << 7 << "" << QStringList() << QVariantList() << false;
    QTest::newRow("RemoteID/longitudeFixed")
        << "remoteIDSettings"
        << "longitudeFixed" << QVariant() << QVariant() << 7 << "" << QStringList() << QVariantList() << false;
    QTest::newRow("RemoteID/altitudeFixed")
        << "remoteIDSettings"
        << "altitudeFixed" << QVariant() << QVariant() << 7 << "" << QStringList() << QVariantList() << false;
    QTest::newRow("RemoteID/classificationType") << "remoteIDSettings"
                                                 << "classificationType" << QVariant() << QVariant() << -1 << ""
                                                 << QStringList{"Undefined", "EU"} << QVariantList{0u, 1u} << false;
    QTest::newRow("RemoteID/categoryEU") << "remoteIDSettings"
                                         << "categoryEU" << QVariant() << QVariant() << -1 << ""
                                         << QStringList{"Undeclared", "Open", "Specific", "Certified"}
                                         << QVariantList{0u, 1u, 2u, 3u} << false;
    // The value is one more than the number in the name, because 0 is taken by "Undeclared":
    // "Class 0" is stored as 1 and "Class 6" as 7.
    QTest::newRow("RemoteID/classEU") << "remoteIDSettings"
                                      << "classEU" << QVariant() << QVariant() << -1 << ""
                                      << QStringList{"Undeclared", "Class 0", "Class 1", "Class 2",
                                                     "Class 3",    "Class 4", "Class 5", "Class 6"}
                                      << QVariantList{0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u} << false;
    // The values are not in order: the last choice, "Mavlink Generic", has the value 0. Code that
    // used the position in the list as the value would pick the wrong firmware.
    QTest::newRow("App/offlineEditingFirmwareClass")
        << "appSettings"
        << "offlineEditingFirmwareClass" << QVariant() << QVariant() << -1 << ""
        << QStringList{"ArduPilot", "PX4 Pro", "Mavlink Generic"} << QVariantList{3u, 12u, 0u} << false;
    // Numbers have a meaning only within their own setting: 12 is "Sub" here but "PX4 Pro" in the
    // row above.
    QTest::newRow("App/offlineEditingVehicleClass")
        << "appSettings"
        << "offlineEditingVehicleClass" << QVariant() << QVariant() << -1 << ""
        << QStringList{"Fixed Wing", "Multi-Rotor", "VTOL", "Rover", "Sub", "Mavlink Generic"}
        << QVariantList{1u, 2u, 20u, 10u, 12u, 0u} << false;
    // The lower limit 1.0 applies to cruise and hover speed; the two vertical speeds below accept
    // values down to 0.1. No upper limit beyond that of the type is expected for any of the four.
    QTest::newRow("App/offlineEditingCruiseSpeed") << "appSettings"
                                                   << "offlineEditingCruiseSpeed" << QVariant(1.0) << QVariant() << 2
                                                   << "m/s" << QStringList() << QVariantList() << false;
    QTest::newRow("App/offlineEditingHoverSpeed") << "appSettings"
                                                  << "offlineEditingHoverSpeed" << QVariant(1.0) << QVariant() << 2
                                                  << "m/s" << QStringList() << QVariantList() << false;
    QTest::newRow("App/offlineEditingAscentSpeed") << "appSettings"
                                                   << "offlineEditingAscentSpeed" << QVariant(0.1) << QVariant() << 2
                                                   << "m/s" << QStringList() << QVariantList() << false;
    QTest::newRow("App/offlineEditingDescentSpeed") << "appSettings"
                                                    << "offlineEditingDescentSpeed" << QVariant(0.1) << QVariant() << 2
                                                    << "m/s" << QStringList() << QVariantList() << false;
    // Both ends are limited, as the value is a percentage: 0 and 100 are still accepted.
    QTest::newRow("App/batteryPercentRemainingAnnounce")
        << "appSettings"
        << "batteryPercentRemainingAnnounce" << QVariant(0) << QVariant(100) << -1 << "%" << QStringList()
        << QVariantList() << false;
    // Zero is a valid altitude and negative ones are not. One decimal place is expected, where the
    // speeds above have two.
    QTest::newRow("App/defaultMissionItemAltitude") << "appSettings"
                                                    << "defaultMissionItemAltitude" << QVariant(0.0) << QVariant() << 1
                                                    << "m" << QStringList() << QVariantList() << false;
    // Eight levels with the values 0 to 7, so the default 0 is "Disabled". A new level needs a
    // restart.
    QTest::newRow("App/gstDebugLevel") << "appSettings"
                                       << "gstDebugLevel" << QVariant() << QVariant() << -1 << ""
                                       << QStringList{"Disabled", "Error", "Warning", "FixMe",
                                                      "Info",     "Debug", "Log",     "Trace"}
                                       << QVariantList{0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u} << true;
    // The limits 6 to 48 leave out the default 0, which stands for the size of the system. A limit
    // lowered to 0 to take it in would also let in the sizes 1 to 5.
    QTest::newRow("App/appFontPointSize")
        << "appSettings"
        << "appFontPointSize" << QVariant(6) << QVariant(48) << -1 << "pt" << QStringList() << QVariantList() << false;
    // "Indoor" comes first but has the value 1, and "Outdoor" has 0. The order of the values is
    // part of the check, so sorting them would break the row.
    QTest::newRow("App/indoorPalette") << "appSettings"
                                       << "indoorPalette" << QVariant() << QVariant() << -1 << ""
                                       << QStringList{"Indoor", "Outdoor"} << QVariantList{1u, 0u} << false;
    QTest::newRow("App/androidSaveToSDCard")
        << "appSettings"
        << "androidSaveToSDCard" << QVariant() << QVariant() << -1 << "" << QStringList() << QVariantList() << true;
    QTest::newRow("App/followTarget") << "appSettings"
                                      << "followTarget" << QVariant() << QVariant() << -1 << ""
                                      << QStringList{"Never", "Always", "When in Follow Me Flight Mode"}
                                      << QVariantList{0u, 1u, 2u} << false;
    QTest::newRow("App/apmStartMavlinkStreams")
        << "appSettings"
        << "apmStartMavlinkStreams" << QVariant() << QVariant() << -1 << "" << QStringList() << QVariantList() << true;
    // Uses the lists built at the top, since the group fills in the choices of this setting
    // itself. A change in the translated languages shows up in this row.
    QTest::newRow("App/qLocaleLanguage") << "appSettings"
                                         << "qLocaleLanguage" << QVariant() << QVariant() << -1 << "" << languageNames
                                         << languageValues << false;
    QTest::newRow("Video/videoSource") << "videoSettings"
                                       << "videoSource" << QVariant() << QVariant() << -1 << "" << videoSources
                                       << videoSourceValues << false;
    // The lower limit 1025 keeps the port above 1024. The upper limit is the one of the type, not
    // a number written in the row as for the AutoConnect ports.
    QTest::newRow("Video/udpPort") << "videoSettings"
                                   << "udpPort" << QVariant(1025) << QVariant() << -1 << "" << QStringList()
                                   << QVariantList() << false;
    QTest::newRow("Video/aspectRatio") << "videoSettings"
                                       << "aspectRatio" << QVariant() << QVariant() << 6 << "" << QStringList()
                                       << QVariantList() << false;
    // "Hide" is 1 and "Show" is 0, so testing the value as if it were a boolean for showing the
    // lines would give the opposite result.
    QTest::newRow("Video/gridLines") << "videoSettings"
                                     << "gridLines" << QVariant() << QVariant() << -1 << ""
                                     << QStringList{"Hide", "Show"} << QVariantList{1u, 0u} << false;
    QTest::newRow("Video/videoFit") << "videoSettings"
                                    << "videoFit" << QVariant() << QVariant() << -1 << ""
                                    << QStringList{"Fit Width", "Fit Height", "Stretch"} << QVariantList{0u, 1u, 2u}
                                    << false;
    QTest::newRow("Video/recordingFormat") << "videoSettings"
                                           << "recordingFormat" << QVariant() << QVariant() << -1 << ""
                                           << QStringList{"mkv", "mov", "mp4"} << QVariantList{0u, 1u, 2u} << false;
    // At least 100 megabytes. Whether the limit is applied at all is a separate setting,
    // enableStorageLimit.
    QTest::newRow("Video/maxVideoSize") << "videoSettings"
                                        << "maxVideoSize" << QVariant(100) << QVariant() << -1 << "MB" << QStringList()
                                        << QVariantList() << false;
    // At least one second, so a timeout of 0 can't be set as a way to switch the timeout off.
    QTest::newRow("Video/rtspTimeout") << "videoSettings"
                                       << "rtspTimeout" << QVariant(1) << QVariant() << -1 << "s" << QStringList()
                                       << QVariantList() << false;
    // The last name, "Force DirectX3D 11 decoder", has the value 4 and not 3. The names come from
    // decoderNames, which holds the choices of this platform, so another platform needs another
    // list and other values.
    QTest::newRow("Video/forceVideoDecoder") << "videoSettings"
                                             << "forceVideoDecoder" << QVariant() << QVariant() << -1 << ""
                                             << decoderNames << QVariantList{0u, 1u, 2u, 4u} << true;
    // This row and the other stream rates share the same two lists, so a rate added to the loop
    // above is expected of all seven settings at once.
    QTest::newRow("APMMavlinkStreamRate/streamRateRawSensors")
        << "apmMavlinkStreamRateSettings"
        << "streamRateRawSensors" << QVariant() << QVariant() << -1 << "" << streamRateNames << streamRateValues
        << false;
    QTest::newRow("APMMavlinkStreamRate/streamRateExtendedStatus")
        << "apmMavlinkStreamRateSettings"
        << "streamRateExtendedStatus" << QVariant() << QVariant() << -1 << "" << streamRateNames << streamRateValues
        << false;
    QTest::newRow("APMMavlinkStreamRate/streamRateRCChannels")
        << "apmMavlinkStreamRateSettings"
        << "streamRateRCChannels" << QVariant() << QVariant() << -1 << "" << streamRateNames << streamRateValues
        << false;
    QTest::newRow("APMMavlinkStreamRate/streamRatePosition")
        << "apmMavlinkStreamRateSettings"
        << "streamRatePosition" << QVariant() << QVariant() << -1 << "" << streamRateNames << streamRateValues << false;
    QTest::newRow("APMMavlinkStreamRate/streamRateExtra1")
        << "apmMavlinkStreamRateSettings"
        << "streamRateExtra1" << QVariant() << QVariant() << -1 << "" << streamRateNames << streamRateValues << false;
    QTest::newRow("APMMavlinkStreamRate/streamRateExtra2")
        << "apmMavlinkStreamRateSettings"
        << "streamRateExtra2" << QVariant() << QVariant() << -1 << "" << streamRateNames << streamRateValues << false;
    QTest::newRow("APMMavlinkStreamRate/streamRateExtra3")
        << "apmMavlinkStreamRateSettings"
        << "streamRateExtra3" << QVariant() << QVariant() << -1 << "" << streamRateNames << streamRateValues << false;
}

// Compares the metadata of the application's own fact with one row. It only reads, so it leaves
// the shared facts as they are for the tests after it.
void SettingsGroupTest::metadataFollowsDocumentation()
{
    QFETCH(QString, group);
    QFETCH(QString, name);
    QFETCH(QVariant, min);
    QFETCH(QVariant, max);
    QFETCH(int, decimalPlaces);
    QFETCH(QString, units);
    QFETCH(QStringList, choiceNames);
    QFETCH(QVariantList, choiceValues);
    QFETCH(bool, restartRequired);

    Fact* const fact = _fact(group, name);
    QVERIFY(fact);
    const FactMetaData* const metaData = fact->metaData();
    // Fills in for a limit that the row leaves invalid. Without it every row would have to spell
    // out the smallest and largest number of its type.
    const QVariant typeMin = FactMetaData::minForType(metaData->type());
    const QVariant typeMax = FactMetaData::maxForType(metaData->type());
    // Compared as doubles because the types may differ: a row gives a signed 1 where the metadata
    // may hold an unsigned one. Whole numbers of 32 bits fit into a double exactly, so nothing is
    // lost for the ports and counts.
    QCOMPARE(metaData->rawMin().toDouble(), (min.isValid() ? min : typeMin).toDouble());
    QCOMPARE(metaData->rawMax().toDouble(), (max.isValid() ? max : typeMax).toDouble());
    QCOMPARE(metaData->decimalPlaces(), decimalPlaces);
    QCOMPARE(metaData->rawUnits(), units);
    // Length and order count as well as content, here and for the values in the next line. Only
    // together do the two comparisons prove that each name has its own value.
    QCOMPARE(metaData->enumStrings(), choiceNames);
    QCOMPARE(metaData->enumValues(), choiceValues);
    QCOMPARE(metaData->tavRebootRequired(), restartRequired);
}

void SettingsGroupTest::factIsCreatedOnFirstRequestOnly()
{
    // A group of its own rather than the application's, whose facts the earlier tests and the
    // program have already requested.
    FlightMapSettings group(nullptr);
    // The facts become children of their group, so counting the children shows how many have been
    // created. None may exist before the first request.
    QVERIFY(group.findChildren<SettingsFact*>().isEmpty());

    Fact* const first = group.mapType();
    QCOMPARE(group.findChildren<SettingsFact*>().count(), 1);
    // The second request must return the same object. A new fact for each call would leave the
    // user interface and the program holding different copies of one setting.
    QCOMPARE(group.mapType(), first);
    QCOMPARE(group.findChildren<SettingsFact*>().count(), 1);
    // The property used by QML has to lead to the same fact as the getter used in C++.
    QCOMPARE(group.property("mapType").value<Fact*>(), first);
}

// Lists one setting for each group checked, with the section its value must appear in. These names
// are what existing settings files contain, so renaming a section would cut users off from the
// values they have stored.
void SettingsGroupTest::settingIsStoredUnderGroupSection_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("newValue");
    QTest::addColumn<QString>("section");

    // The empty section means the root of the file: the key stands there under its bare name,
    // without a group in front.
    QTest::newRow("application settings at the root") << "appSettings"
                                                      << "audioMuted" << QVariant(true) << "";
    // The section is "LinkManager" although the property is called autoConnectSettings, so the
    // name of a section can't be worked out from the name of the property.
    QTest::newRow("automatic connection under LinkManager") << "autoConnectSettings"
                                                            << "udpListenPort" << QVariant(14560u) << "LinkManager";
    QTest::newRow("brand images under Branding") << "brandImageSettings"
                                                 << "userBrandImageIndoor" << QVariant("/tmp/indoor.png") << "Branding";
    // The key must keep its capital first letter. The new value 60 differs from the default 70, so
    // finding "60" proves that it was written.
    QTest::newRow("capital gimbal names kept") << "gimbalControllerSettings"
                                               << "CameraVFov" << QVariant(60u) << "GimbalController";
    QTest::newRow("units under Units") << "unitsSettings"
                                       << "weightUnits" << QVariant(3u) << "Units";
    QTest::newRow("video under Video") << "videoSettings"
                                       << "rtspTimeout" << QVariant(12u) << "Video";
    // A signed 50, one of the listed rates and different from the default 10.
    QTest::newRow("stream rates under their group") << "apmMavlinkStreamRateSettings"
                                                    << "streamRateExtra1" << QVariant(50) << "APMMavlinkStreamRate";
    QTest::newRow("remote id under RemoteID") << "remoteIDSettings"
                                              << "operatorID" << QVariant("FIN87astrdge12k8") << "RemoteID";
}

// Changes the application's own facts and does not restore them, so a test that relies on the
// defaults of these settings has to come earlier.
void SettingsGroupTest::settingIsStoredUnderGroupSection()
{
    QFETCH(QString, group);
    QFETCH(QString, name);
    QFETCH(QVariant, newValue);
    QFETCH(QString, section);

    Fact* const fact = _fact(group, name);
    QVERIFY(fact);
    fact->setRawValue(newValue);
    // The file is compared as text, in the form QVariant gives it: true becomes "true" and 14560u
    // becomes "14560".
    QCOMPARE(SettingsOnDisk::value(section, name), newValue.toString());
}

void SettingsGroupTest::sameNamedSettingsOfTwoGroupsAreIndependent()
{
    Fact* const app = _fact(QStringLiteral("appSettings"), QStringLiteral("defaultFirmwareType"));
    Fact* const upgrade = _fact(QStringLiteral("firmwareUpgradeSettings"), QStringLiteral("defaultFirmwareType"));

    // Differs from the default 12 that both settings share. With 12 again the next check could not
    // tell whether the other fact had followed.
    app->setRawValue(3u);
    QCOMPARE(upgrade->rawValue(), QVariant(12u));
    QCOMPARE(SettingsOnDisk::value(QString(), QStringLiteral("defaultFirmwareType")), QStringLiteral("3"));
    // Null means that the key is missing, not just empty: setting the fact at the root must not
    // create a key in the section of the other group.
    QVERIFY(SettingsOnDisk::value(QStringLiteral("FirmwareUpgrade"), QStringLiteral("defaultFirmwareType")).isNull());
}

void SettingsGroupTest::setVisibleAlwaysNotifies()
{
    FlightMapSettings group(nullptr);
    QVERIFY(group.visible());
    QSignalSpy visibleSpy(&group, &SettingsGroup::visibleChanged);

    // The group is visible already, and the signal is still expected. An early return for an
    // unchanged value in setVisible() would leave the count at 0 and break this check.
    group.setVisible(true);
    QCOMPARE(visibleSpy.count(), 1);
    // Goes through the property as QML would, and this time the value does change. The count is 2
    // because the spy also holds the signal from the call before.
    group.setProperty("visible", false);
    QCOMPARE(visibleSpy.count(), 2);
    QVERIFY(!group.visible());
}

void SettingsGroupTest::missingSettingNameEndsProgram()
{
    // The unknown name ends the whole program, so it is tried in a process of its own. In this one
    // it would take the test down with it.
    QProcess probe;
    // The program ends on purpose with its objects alive: no leak report.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Options already set for the machine are kept, and the new one is added after a colon:
    // "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0". When there are none, no colon is
    // put in front.
    const QString sanitizerOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (sanitizerOptions.isEmpty() ? QString() : sanitizerOptions + ':') + "detect_leaks=0");
    probe.setProcessEnvironment(environment);
    // The path of the probe program comes in as a string literal from the build. The argument
    // tells it which case to play through.
    probe.start(QStringLiteral(TAV_SETTINGS_PROBE), {QStringLiteral("missing-fact")});
    // Also false when the probe could not be started, so a missing program fails here and not in
    // the checks of its exit.
    QVERIFY(probe.waitForFinished(probeWaitMs));
    // The program must end by exiting and not by a crash or an abort, which would be reported as
    // CrashExit.
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    // On Unix only the lowest eight bits of an exit code survive, so a program that ends with -1
    // is seen here as 255.
    QCOMPARE(probe.exitCode(), 255);
    // Searches the whole error output instead of comparing it, since other lines may surround the
    // message. The text has to name both the setting and the JSON resource, so that a misspelt
    // name can be found from the message alone.
    QVERIFY2(
        probe.readAllStandardError().contains("Fact name noSuchSetting not found in :/json/Units.SettingsGroup.json"),
        "the critical message names the setting and the resource");
}

TAV_REGISTER_APP_TEST(SettingsGroupTest)

#include "SettingsGroupTest.moc"
