/*
 * Gathers the application's fixed choices in one object whose virtual getters QML reads as
 * properties. A subclass changes a choice by overriding its getter, and the property follows
 * because it reads through the virtual call. Two members hold state: the fly view options, created
 * by flyView() when first asked for, and the firmware check switch, which is set from C++.
 */
#pragma once

#include "TavFlyViewOptions.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>


// The fixed answers of the core plugin that shape the application's
// behaviour. None of them changes while the program runs, so the change
// signals exist for QML bindings only and are never emitted.
class TavOptions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool combineSettingsAndSetup READ combineSettingsAndSetup CONSTANT)
    Q_PROPERTY(double toolbarHeightMultiplier READ toolbarHeightMultiplier CONSTANT)
    Q_PROPERTY(bool enablePlanViewSelector READ enablePlanViewSelector CONSTANT)
    Q_PROPERTY(QUrl preFlightChecklistUrl READ preFlightChecklistUrl CONSTANT)
    Q_PROPERTY(bool showSensorCalibrationCompass READ showSensorCalibrationCompass NOTIFY
                   showSensorCalibrationCompassChanged)
    Q_PROPERTY(bool showSensorCalibrationGyro READ showSensorCalibrationGyro NOTIFY showSensorCalibrationGyroChanged)
    Q_PROPERTY(bool showSensorCalibrationAccel READ showSensorCalibrationAccel NOTIFY
                   showSensorCalibrationAccelChanged)
    Q_PROPERTY(bool showSensorCalibrationLevel READ showSensorCalibrationLevel NOTIFY
                   showSensorCalibrationLevelChanged)
    Q_PROPERTY(bool showSensorCalibrationAirspeed READ showSensorCalibrationAirspeed NOTIFY
                   showSensorCalibrationAirspeedChanged)
    Q_PROPERTY(bool sensorsHaveFixedOrientation READ sensorsHaveFixedOrientation CONSTANT)
    Q_PROPERTY(bool wifiReliableForCalibration READ wifiReliableForCalibration CONSTANT)
    Q_PROPERTY(bool showFirmwareUpgrade READ showFirmwareUpgrade NOTIFY showFirmwareUpgradeChanged)
    Q_PROPERTY(QString firmwareUpgradeSingleURL READ firmwareUpgradeSingleURL CONSTANT)
    Q_PROPERTY(bool missionWaypointsOnly READ missionWaypointsOnly NOTIFY missionWaypointsOnlyChanged)
    Q_PROPERTY(bool multiVehicleEnabled READ multiVehicleEnabled NOTIFY multiVehicleEnabledChanged)
    Q_PROPERTY(bool showOfflineMapExport READ showOfflineMapExport NOTIFY showOfflineMapExportChanged)
    Q_PROPERTY(bool showOfflineMapImport READ showOfflineMapImport NOTIFY showOfflineMapImportChanged)
    Q_PROPERTY(bool useMobileFileDialog READ useMobileFileDialog CONSTANT)
    Q_PROPERTY(bool showMissionStatus READ showMissionStatus CONSTANT)
    Q_PROPERTY(bool guidedActionsRequireRCRSSI READ guidedActionsRequireRCRSSI CONSTANT)
    Q_PROPERTY(bool showMissionAbsoluteAltitude READ showMissionAbsoluteAltitude NOTIFY
                   showMissionAbsoluteAltitudeChanged)
    Q_PROPERTY(bool showSimpleMissionStart READ showSimpleMissionStart NOTIFY showSimpleMissionStartChanged)
    Q_PROPERTY(bool disableVehicleConnection READ disableVehicleConnection CONSTANT)
    Q_PROPERTY(float devicePixelRatio READ devicePixelRatio NOTIFY devicePixelRatioChanged)
    Q_PROPERTY(float devicePixelDensity READ devicePixelDensity NOTIFY devicePixelDensityChanged)
    Q_PROPERTY(bool checkFirmwareVersion READ checkFirmwareVersion CONSTANT)
    Q_PROPERTY(bool showMavlinkLogOptions READ showMavlinkLogOptions CONSTANT)
    Q_PROPERTY(bool enableSaveMainWindowPosition READ enableSaveMainWindowPosition CONSTANT)
    Q_PROPERTY(QStringList surveyBuiltInPresetNames READ surveyBuiltInPresetNames CONSTANT)
    Q_PROPERTY(bool allowJoystickSelection READ allowJoystickSelection NOTIFY allowJoystickSelectionChanged)
    Q_PROPERTY(TavFlyViewOptions* flyView READ flyView CONSTANT)

public:
    // TavCorePlugin::options() passes the plugin as parent, which then deletes this object.
    explicit TavOptions(QObject* parent = nullptr);
    ~TavOptions() override;

    virtual bool combineSettingsAndSetup() const { return false; }
    // A factor, so 1.0 leaves the height unscaled.
    virtual double toolbarHeightMultiplier() const { return 1.0; }
    virtual bool enablePlanViewSelector() const { return true; }
    virtual bool showMissionStatus() const { return true; }
    // Points into the compiled-in resources, so an override has to return an address the QML
    // engine can load as well.
    virtual QUrl preFlightChecklistUrl() const { return QUrl(QStringLiteral("qrc:/qml/PreFlightCheckList.qml")); }
    // The two toolbar colours, opaque white and opaque black, have no Q_PROPERTY, so they are
    // available to C++ callers but not to QML bindings.
    virtual QColor toolbarLightColor() const { return QColor(255, 255, 255, 255); }
    virtual QColor toolbarDarkColor() const { return QColor(0, 0, 0, 255); }
    // One answer for each sensor, so an override can hide a single calibration and leave the other
    // four in place.
    virtual bool showSensorCalibrationCompass() const { return true; }
    virtual bool showSensorCalibrationGyro() const { return true; }
    virtual bool showSensorCalibrationAccel() const { return true; }
    virtual bool showSensorCalibrationLevel() const { return true; }
    virtual bool showSensorCalibrationAirspeed() const { return true; }
    virtual bool wifiReliableForCalibration() const { return false; }
    virtual bool sensorsHaveFixedOrientation() const { return false; }
    virtual bool showFirmwareUpgrade() const { return true; }
    // The getters from here on mix permissions and restrictions: true widens what is offered for
    // multiVehicleEnabled(), but narrows it for missionWaypointsOnly() and
    // disableVehicleConnection(). Check the sense of a name before overriding it.
    virtual bool missionWaypointsOnly() const { return false; }
    virtual bool multiVehicleEnabled() const { return true; }
    virtual bool guidedActionsRequireRCRSSI() const { return false; }
    // Export and import are separate answers, so an override can withdraw one and keep the other.
    virtual bool showOfflineMapExport() const { return true; }
    virtual bool showOfflineMapImport() const { return true; }
    virtual bool showMissionAbsoluteAltitude() const { return true; }
    virtual bool showSimpleMissionStart() const { return false; }
    virtual bool disableVehicleConnection() const { return false; }
    // Whether each vehicle's firmware is compared once with the latest stable
    // release, which is fetched from the firmware's web site.
    virtual bool checkFirmwareVersion() const { return _checkFirmwareVersion; }
    virtual bool showMavlinkLogOptions() const { return true; }
    virtual bool allowJoystickSelection() const { return true; }
    virtual bool enableSaveMainWindowPosition() const { return true; }
    // An empty list means that no preset names are supplied here; an override returns its own.
    virtual QStringList surveyBuiltInPresetNames() const { return QStringList(); }
    virtual bool useMobileFileDialog() const { return false; }
    virtual QString firmwareUpgradeSingleURL() const { return QString(); }
    // Both device pixel answers are the constant 0 and not measured values, so a reader must not
    // divide by them without a check.
    virtual float devicePixelRatio() const { return 0.0f; }
    virtual float devicePixelDensity() const { return 0.0f; }
    // Not const, because the first call creates the object. The result is never null and stays
    // owned by this class, so callers must not delete it, and it is gone once these options are
    // destroyed.
    virtual TavFlyViewOptions* flyView();

    // Tests switch the firmware check off, so that they never reach the
    // internet.
    void setCheckFirmwareVersion(bool check) { _checkFirmwareVersion = check; }

signals:
    // An override whose answer can vary has to emit the matching signal after the change, or QML
    // bindings keep the old value. Properties marked CONSTANT have no such signal, so their
    // answers must stay the same once QML has read them.
    void showSensorCalibrationCompassChanged(bool show);
    void showSensorCalibrationGyroChanged(bool show);
    void showSensorCalibrationAccelChanged(bool show);
    void showSensorCalibrationLevelChanged(bool show);
    void showSensorCalibrationAirspeedChanged(bool show);
    void showFirmwareUpgradeChanged(bool show);
    void missionWaypointsOnlyChanged(bool missionWaypointsOnly);
    void multiVehicleEnabledChanged(bool multiVehicleEnabled);
    void allowJoystickSelectionChanged(bool allow);
    // The signals from here on carry no value, so a C++ slot has to call the getter to learn the
    // new one.
    void showOfflineMapExportChanged();
    void showOfflineMapImportChanged();
    void showMissionAbsoluteAltitudeChanged();
    void showSimpleMissionStartChanged();
    void devicePixelRatioChanged();
    void devicePixelDensityChanged();

private:
    // Made on first use, without a parent.
    std::unique_ptr<TavFlyViewOptions> _flyViewOptions;
    // The property that exposes this is CONSTANT and the setter emits nothing, so the switch has
    // to be set before QML reads it. An override of checkFirmwareVersion() that ignores this
    // member also makes the setter ineffective.
    bool _checkFirmwareVersion = true;
};
