#pragma once

#include "FirmwarePlugin.h"
#include "Vehicle.h"

#include <QList>
#include <QString>

#include <cstdint>

// One PX4 flight mode: its name and where the user may pick it.
struct PX4FlightModeEntry {
    uint8_t mainMode;
    uint8_t subMode;
    QString name;
    // Offered by flightModes; setFlightMode accepts every entry.
    bool settable;
    bool fixedWing;
    bool multiRotor;
};

// The plugin of vehicles running PX4. One object serves every PX4 vehicle;
// what belongs to one vehicle lives in its PX4FirmwarePluginInstanceData.
// GUI thread only, except adjustOutgoingMavlinkMessageThreadSafe (not
// overridden here).
class PX4FirmwarePlugin : public FirmwarePlugin {
    Q_OBJECT

public:
    // The release list that names the latest stable PX4 version.
    static constexpr const char* defaultLatestVersionFileUrl
        = "https://api.github.com/repos/PX4/PX4-Autopilot/releases";

    explicit PX4FirmwarePlugin(const QString& latestVersionFileUrl = QLatin1String(defaultLatestVersionFileUrl));

    // Where checkIfIsLatestStable looks; empty turns the check into a
    // refused download. Tests point it away from the internet.
    void setLatestVersionFileUrl(const QString& url) { _latestVersionFileUrl = url; }

    AutoPilotPlugin* autopilotPlugin(Vehicle* vehicle) override;
    void initializeVehicle(Vehicle* vehicle) override;
    bool isCapable(const Vehicle* vehicle, uint32_t capabilities) const override;

    QStringList flightModes(Vehicle* vehicle) override;
    QString flightMode(uint8_t baseMode, uint32_t customMode) const override;
    bool setFlightMode(const QString& flightMode, uint8_t* baseMode, uint32_t* customMode) override;
    QString pauseFlightMode() const override { return _holdFlightMode; }
    QString missionFlightMode() const override { return _missionFlightMode; }
    QString rtlFlightMode() const override { return _rtlFlightMode; }
    QString landFlightMode() const override { return _landingFlightMode; }
    QString takeControlFlightMode() const override { return _manualFlightMode; }
    bool isGuidedMode(const Vehicle* vehicle) const override;
    QString gotoFlightMode() const override { return _holdFlightMode; }
    QString followFlightMode() const override { return _followMeFlightMode; }

    // Guided actions, PX4FirmwarePluginGuided.cpp. PX4 has no guided mode of
    // its own: Hold stands in for it and DO_REPOSITION moves the vehicle.
    void setGuidedMode(Vehicle* vehicle, bool guidedMode) override;
    void pauseVehicle(Vehicle* vehicle) override;
    void guidedModeRTL(Vehicle* vehicle, bool smartRTL) override;
    void guidedModeLand(Vehicle* vehicle) override;
    void guidedModeTakeoff(Vehicle* vehicle, double takeoffAltRel) override;
    void startMission(Vehicle* vehicle) override;
    void guidedModeGotoLocation(Vehicle* vehicle, const QGeoCoordinate& gotoCoord) override;
    void guidedModeChangeAltitude(Vehicle* vehicle, double altitudeChange, bool pauseVehicle) override;
    void guidedModeChangeGroundSpeedMetersSecond(Vehicle* vehicle, double groundspeed) override;
    void guidedModeChangeEquivalentAirspeedMetersSecond(Vehicle* vehicle, double airspeed) override;

    double maximumHorizontalSpeedMultirotor(Vehicle* vehicle) override;
    double maximumEquivalentAirspeed(Vehicle* vehicle) override;
    double minimumEquivalentAirspeed(Vehicle* vehicle) override;
    bool hasGripper(const Vehicle* vehicle) const override;
    bool multiRotorSpeedLimitsAvailable(Vehicle* vehicle) override;
    bool fixedWingAirSpeedLimitsAvailable(Vehicle* vehicle) override;
    QStringList airspeedLimitParameters(const Vehicle* vehicle) const override;
    bool supportsNegativeThrust(Vehicle* vehicle) override;

    // Warns once per vehicle about firmware older than we support; never drops.
    bool adjustIncomingMavlinkMessage(Vehicle* vehicle, mavlink_message_t* message) override;

    void getParameterMetaDataVersionInfo(
        const QString& metaDataFile, int& majorVersion, int& minorVersion) const override;
    QString _internalParameterMetaDataFile(const Vehicle* vehicle) const override;
    QObject* _loadParameterMetaData(const QString& metaDataFile) override;
    FactMetaData* _getMetaDataForFact(
        QObject* parameterMetaData, const QString& name, FactMetaData::ValueType_t type, MAV_TYPE vehicleType) override;

    QList<MAV_CMD> supportedMissionCommands(VehicleClass_t vehicleClass) const override;
    QString missionCommandOverrides(VehicleClass_t vehicleClass) const override;
    QString offlineEditingParamFile(Vehicle* vehicle) override;
    QString brandImageIndoor(const Vehicle* vehicle) const override;
    QString brandImageOutdoor(const Vehicle* vehicle) const override;
    QString autoDisarmParameter(Vehicle* vehicle) override;
    uint32_t highLatencyCustomModeTo32Bits(uint16_t highLatencyCustomMode) override;
    QString getHobbsMeter(Vehicle* vehicle) override;
    QString _getLatestVersionFileUrl(Vehicle* vehicle) override;
    QString _versionRegex() override;

private:
    // One altitude change, alive from its request until the change is sent
    // or given up. A child of the vehicle, so it goes with a vehicle that is
    // removed before the pause is answered.
    struct AltitudeChangeRequest : QObject {
        AltitudeChangeRequest(PX4FirmwarePlugin* plugin, Vehicle* vehicle, double targetAltitudeAmsl)
            : QObject(vehicle)
            , plugin(plugin)
            , vehicle(vehicle)
            , targetAltitudeAmsl(targetAltitudeAmsl)
        {
        }

        PX4FirmwarePlugin* const plugin;
        Vehicle* const vehicle;
        const double targetAltitudeAmsl;
    };

    void _buildFlightModeTable();
    // The parameter's raw value as a double, NaN when the vehicle lacks it.
    static double _parameterValue(const Vehicle* vehicle, const QString& name);
    static bool _parameterExists(const Vehicle* vehicle, const QString& name);
    void _sendReposition(
        Vehicle* vehicle, bool showError, const Vehicle::MavCmdAckHandlerInfo_s* ackHandlerInfo, float altitudeAmsl);
    // Arms the vehicle (the result context) once it accepted this take-off.
    static void _takeoffResultHandler(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
        Vehicle::MavCmdResultFailureCode_t failureCode);
    static void _pauseVehicleThenChangeAltResultHandler(void* resultContext, int componentId,
        const mavlink_command_ack_t& ack, Vehicle::MavCmdResultFailureCode_t failureCode);
    static void _continueAltitudeChange(AltitudeChangeRequest* request, bool success);

    QString _latestVersionFileUrl;

    const QString _manualFlightMode;
    const QString _acroFlightMode;
    const QString _stabilizedFlightMode;
    const QString _rattitudeFlightMode;
    const QString _altCtlFlightMode;
    const QString _posCtlFlightMode;
    const QString _offboardFlightMode;
    const QString _readyFlightMode;
    const QString _takeoffFlightMode;
    const QString _holdFlightMode;
    const QString _missionFlightMode;
    const QString _rtlFlightMode;
    const QString _landingFlightMode;
    const QString _preclandFlightMode;
    const QString _rtgsFlightMode;
    const QString _followMeFlightMode;
    const QString _simpleFlightMode;
    const QString _orbitFlightMode;

    QList<PX4FlightModeEntry> _flightModeTable;
};
