#pragma once

#include "FactMetaData.h"
#include "FollowMe.h"
#include "MAVLinkLib.h"
#include "TavMAVLink.h"

#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(FirmwarePluginLog)

class AutoPilotPlugin;
class Autotune;
class FactGroup;
class LinkInterface;
class QGeoCoordinate;
class TavCameraControl;
class TavCameraManager;
class Vehicle;

// What differs between autopilot families. This base is also the generic
// plugin that serves every autopilot no family claims. One plugin object
// serves every vehicle of its family, so it keeps nothing per vehicle.
class FirmwarePlugin : public QObject
{
    Q_OBJECT

public:
    // Bits of isCapable; several asked at once must all be available.
    enum FirmwareCapabilities : uint32_t {
        CapabilitySetFlightMode = 1 << 0,
        CapabilityPauseVehicle = 1 << 1,
        CapabilityGuidedMode = 1 << 2,
        CapabilityOrbitMode = 1 << 3,
        CapabilityTakeoff = 1 << 4,
        CapabilityRoiMode = 1 << 5,
    };

    // Parameter name -> new parameter name.
    using FirmwarePlugin_ParamNameRemap = QMap<QString, QString>;
    // Minor version -> renames of that version.
    using RemapParamNameMinorVersionRemap = QMap<int, FirmwarePlugin_ParamNameRemap>;
    // Major version -> renames by minor version.
    using RemapParamNameMajorVersionMap = QMap<int, RemapParamNameMinorVersionRemap>;

    FirmwarePlugin();

    // Every guided action that is not offered ends in this one message.
    static void showGuidedModeNotSupported();

    // The vehicle's setup plugin, parented to the vehicle.
    virtual AutoPilotPlugin* autopilotPlugin(Vehicle* vehicle);
    // Called once by the vehicle's constructor; a plugin attaches its
    // per-vehicle instance data here.
    virtual void initializeVehicle(Vehicle* vehicle);
    virtual bool isCapable(const Vehicle* vehicle, uint32_t capabilities) const;

    virtual QStringList flightModes(Vehicle* vehicle);
    virtual QString flightMode(uint8_t baseMode, uint32_t customMode) const;
    // False, with the outputs untouched, when the mode cannot be set.
    virtual bool setFlightMode(const QString& flightMode, uint8_t* baseMode, uint32_t* customMode);
    // True when modes go out as MAV_CMD_DO_SET_MODE instead of SET_MODE.
    virtual bool doSetModeCommandSupported() const;
    virtual QString pauseFlightMode() const;
    virtual QString missionFlightMode() const;
    virtual QString rtlFlightMode() const;
    virtual QString smartRTLFlightMode() const;
    virtual bool supportsSmartRTL() const;
    virtual QString landFlightMode() const;
    virtual QString takeControlFlightMode() const;
    virtual bool isGuidedMode(const Vehicle* vehicle) const;
    virtual QString gotoFlightMode() const;
    virtual QString followFlightMode() const;

    virtual void setGuidedMode(Vehicle* vehicle, bool guidedMode);
    virtual void pauseVehicle(Vehicle* vehicle);
    virtual void guidedModeRTL(Vehicle* vehicle, bool smartRTL);
    virtual void guidedModeLand(Vehicle* vehicle);
    // The altitude is relative to home.
    virtual void guidedModeTakeoff(Vehicle* vehicle, double takeoffAltRel);
    virtual double minimumTakeoffAltitude(Vehicle* vehicle);
    virtual double maximumHorizontalSpeedMultirotor(Vehicle* vehicle);
    virtual double maximumEquivalentAirspeed(Vehicle* vehicle);
    virtual double minimumEquivalentAirspeed(Vehicle* vehicle);
    virtual bool hasGripper(const Vehicle* vehicle) const;
    virtual bool multiRotorSpeedLimitsAvailable(Vehicle* vehicle);
    virtual bool fixedWingAirSpeedLimitsAvailable(Vehicle* vehicle);
    virtual void startMission(Vehicle* vehicle);
    virtual void guidedModeGotoLocation(Vehicle* vehicle, const QGeoCoordinate& gotoCoord);
    virtual void guidedModeChangeAltitude(Vehicle* vehicle, double altitudeChange, bool pauseVehicle);
    virtual void guidedModeChangeGroundSpeedMetersSecond(Vehicle* vehicle, double groundspeed);
    virtual void guidedModeChangeEquivalentAirspeedMetersSecond(Vehicle* vehicle, double airspeed);

    virtual int defaultJoystickTXMode() const;
    virtual bool supportsThrottleModeCenterZero() const;
    virtual bool supportsNegativeThrust(Vehicle* vehicle);
    virtual bool supportsRadio() const;
    virtual bool supportsJSButton() const;
    virtual bool supportsMotorInterference() const;

    // May rewrite the message in place; false drops it from the vehicle's dispatch.
    virtual bool adjustIncomingMavlinkMessage(Vehicle* vehicle, mavlink_message_t* message);
    // Runs on whichever thread sends, so it must be safe for concurrent use.
    virtual void adjustOutgoingMavlinkMessageThreadSafe(Vehicle* vehicle, LinkInterface* link,
                                                        mavlink_message_t* message);
    // True when mission item 0 on the vehicle is the home position.
    virtual bool sendHomePositionToVehicle() const;
    // False when the vehicle stores no heading (param4) for a plain
    // waypoint and reads it back as 0, whatever it was sent.
    virtual bool waypointHeadingKept() const;
    // False when the vehicle stores something else where a plain waypoint's
    // hold (param1) goes and reads it back as 0.
    virtual bool waypointHoldKept() const;
    // The longest hold (s) of a plain waypoint the vehicle stores as sent.
    virtual double waypointHoldMaximum() const;
    // True when the vehicle keeps a plain waypoint's hold in whole seconds,
    // a part of a second dropped.
    virtual bool waypointHoldWholeSeconds() const;
    // The names of the parameters holding the lowest and the highest
    // airspeed (m/s) this vehicle flies, empty when it has not both.
    virtual QStringList airspeedLimitParameters(const Vehicle* vehicle) const;

    virtual void getParameterMetaDataVersionInfo(const QString& metaDataFile, int& majorVersion,
                                                 int& minorVersion) const;
    virtual QString _internalParameterMetaDataFile(const Vehicle* vehicle) const;
    // The caller keeps the returned object and hands it back to _getMetaDataForFact.
    virtual QObject* _loadParameterMetaData(const QString& metaDataFile);
    // The metadata stays owned by the parameterMetaData object.
    virtual FactMetaData* _getMetaDataForFact(QObject* parameterMetaData, const QString& name,
                                              FactMetaData::ValueType_t type, MAV_TYPE vehicleType);

    virtual QList<MAV_CMD> supportedMissionCommands(VehicleClass_t vehicleClass) const;
    // Resource path of the command-metadata file that overrides the common one.
    virtual QString missionCommandOverrides(VehicleClass_t vehicleClass) const;
    virtual const RemapParamNameMajorVersionMap& paramNameRemapMajorVersionMap() const;
    virtual int remapParamNameHighestMinorVersion(int majorVersion) const;

    virtual bool coaxialMotors(Vehicle* vehicle);
    virtual bool xConfigMotors(Vehicle* vehicle);
    virtual QString offlineEditingParamFile(Vehicle* vehicle);
    virtual QString brandImageIndoor(const Vehicle* vehicle) const;
    virtual QString brandImageOutdoor(const Vehicle* vehicle) const;
    virtual QString vehicleImageOpaque(const Vehicle* vehicle) const;
    virtual QString vehicleImageOutline(const Vehicle* vehicle) const;
    virtual QString vehicleImageCompass(const Vehicle* vehicle) const;
    virtual const QVariantList& toolIndicators(const Vehicle* vehicle);
    virtual const QVariantList& modeIndicators(const Vehicle* vehicle);

    // Each entry a CameraMetaData pointer in a variant.
    virtual const QVariantList& cameraList(const Vehicle* vehicle);
    // The caller keeps the camera manager.
    virtual TavCameraManager* createCameraManager(Vehicle* vehicle);
    virtual TavCameraControl* createCameraControl(const mavlink_camera_information_t* info, Vehicle* vehicle,
                                                  int componentId, QObject* parent = nullptr);
    // Extra telemetry groups by name, or null when the plugin has none.
    virtual const QMap<QString, FactGroup*>* factGroups();
    virtual void batteryConsumptionData(Vehicle* vehicle, int& mAhBattery, double& hoverAmps,
                                        double& cruiseAmps) const;
    virtual QString autoDisarmParameter(Vehicle* vehicle);
    virtual bool hasGimbal(Vehicle* vehicle, bool& rollSupported, bool& pitchSupported, bool& yawSupported);
    // HIGH_LATENCY carries only 16 bits of the HEARTBEAT custom mode.
    virtual uint32_t highLatencyCustomModeTo32Bits(uint16_t highLatencyCustomMode);
    // Once per vehicle: downloads the latest-version file and tells the user
    // when the vehicle runs an older official release.
    virtual void checkIfIsLatestStable(Vehicle* vehicle);
    virtual void adjustMetaData(int vehicleType, FactMetaData* metaData);
    // Sends FOLLOW_TARGET on the primary link; nothing without one.
    virtual void sendGCSMotionReport(Vehicle* vehicle, const FollowMe::GCSMotionReport& motionReport,
                                     uint8_t estimationCapabilities);
    virtual QString getHobbsMeter(Vehicle* vehicle);
    // The autotune object, parented to the vehicle.
    virtual Autotune* createAutotune(Vehicle* vehicle);
    virtual QString _getLatestVersionFileUrl(Vehicle* vehicle);
    virtual void _versionFileDownloadFinished(const QString& remoteFile, const QString& localFile, Vehicle* vehicle);
    // Its first capture group is the version.
    virtual QString _versionRegex();

    // Compares the vehicle's firmware version with "major.minor.patch":
    // 1 when the vehicle's is newer, -1 when older or the text is malformed.
    int versionCompare(const Vehicle* vehicle, const QString& compare) const;
    // The same for a firmware version given by its numbers.
    static int versionCompare(int major, int minor, int patch, const QString& compare);

signals:
    void toolIndicatorsChanged();
    void modeIndicatorsChanged();

protected:
    // Arms once and waits for the armed state; true at once when armed.
    // Pumps events (user input excepted) while waiting.
    bool _armVehicleAndValidate(Vehicle* vehicle);
    // Sets one of this plugin's modes, up to three tries, and waits until the
    // vehicle reports it; true at once when it is in that mode, false at once
    // when the plugin or the vehicle does not know it. Pumps events like the
    // above.
    bool _setFlightModeAndValidate(Vehicle* vehicle, const QString& flightMode);
    // Whether the vehicle's heartbeat reports one of this plugin's modes.
    bool _isInFlightMode(const Vehicle* vehicle, const QString& flightMode) const;

    // The QML module the plugins register their setup controllers in.
    static constexpr const char* _controllersModule = "Tavrion.Controllers";
    static constexpr int _controllersMajor = 1;
    static constexpr int _controllersMinor = 0;
    // Metres, when the vehicle names no minimum of its own.
    static constexpr double _defaultMinimumTakeoffAltitude = 10.0;

private:
    // A version is "major.minor.patch".
    static constexpr int _versionPartCount = 3;

    QVariantList _toolIndicatorUrls;
    QVariantList _modeIndicatorUrls;
};
