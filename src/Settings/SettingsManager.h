/*
 * Gives one access point to the settings groups. Control starts in setToolbox(), which fills the
 * pointers below; from then on native code reads a group through its typed accessor, and QML reads
 * the same pointer through the property of that name. A caller then asks the group for a fact,
 * which loads its stored value on first use and writes later changes back itself, so there is no
 * save step here.
 */
#pragma once

#include "ADSBVehicleManagerSettings.h"
#include "APMMavlinkStreamRateSettings.h"
#include "AppSettings.h"
#include "AutoConnectSettings.h"
#include "BrandImageSettings.h"
#include "FirmwareUpgradeSettings.h"
#include "FlightMapSettings.h"
#include "FlyViewSettings.h"
#include "GimbalControllerSettings.h"
#include "OfflineMapsSettings.h"
#include "PlanViewSettings.h"
#include "RemoteIDSettings.h"
#include "RTKSettings.h"
#include "TavTool.h"
#include "UnitsSettings.h"
#include "VideoSettings.h"

// Creates every settings group once, when the toolbox is set up, and hands
// them to native code and to QML, which sees each as a plain QObject. Every
// group is null before that.
class SettingsManager : public TavTool
{
    Q_OBJECT
    Q_PROPERTY(QObject* appSettings READ appSettings CONSTANT)
    Q_PROPERTY(QObject* unitsSettings READ unitsSettings CONSTANT)
    Q_PROPERTY(QObject* autoConnectSettings READ autoConnectSettings CONSTANT)
    Q_PROPERTY(QObject* videoSettings READ videoSettings CONSTANT)
    Q_PROPERTY(QObject* flightMapSettings READ flightMapSettings CONSTANT)
    Q_PROPERTY(QObject* rtkSettings READ rtkSettings CONSTANT)
    Q_PROPERTY(QObject* flyViewSettings READ flyViewSettings CONSTANT)
    Q_PROPERTY(QObject* planViewSettings READ planViewSettings CONSTANT)
    Q_PROPERTY(QObject* brandImageSettings READ brandImageSettings CONSTANT)
    Q_PROPERTY(QObject* offlineMapsSettings READ offlineMapsSettings CONSTANT)
    Q_PROPERTY(QObject* firmwareUpgradeSettings READ firmwareUpgradeSettings CONSTANT)
    Q_PROPERTY(QObject* adsbVehicleManagerSettings READ adsbVehicleManagerSettings CONSTANT)
    Q_PROPERTY(QObject* gimbalControllerSettings READ gimbalControllerSettings CONSTANT)
    Q_PROPERTY(QObject* apmMavlinkStreamRateSettings READ apmMavlinkStreamRateSettings CONSTANT)
    Q_PROPERTY(QObject* remoteIDSettings READ remoteIDSettings CONSTANT)

public:
    // Creates no group yet; that waits for setToolbox().
    SettingsManager(TavApplication* app, TavToolbox* toolbox);
    // Detaches the unit callback from FactMetaData before the groups go away.
    ~SettingsManager() override;

    // Must run before anything uses a group. A second call would build a second set of groups and
    // replace the pointers, although the QML properties are declared constant and announce no
    // change.
    void setToolbox(TavToolbox* toolbox) override;

    // The accessors hand out the stored pointer without a check or lazy creation, so a caller that
    // runs too early gets null. The groups stay owned by this object and must not be deleted by
    // the caller.
    AppSettings* appSettings() const { return _appSettings; }
    UnitsSettings* unitsSettings() const { return _unitsSettings; }
    AutoConnectSettings* autoConnectSettings() const { return _autoConnectSettings; }
    VideoSettings* videoSettings() const { return _videoSettings; }
    FlightMapSettings* flightMapSettings() const { return _flightMapSettings; }
    RTKSettings* rtkSettings() const { return _rtkSettings; }
    FlyViewSettings* flyViewSettings() const { return _flyViewSettings; }
    PlanViewSettings* planViewSettings() const { return _planViewSettings; }
    BrandImageSettings* brandImageSettings() const { return _brandImageSettings; }
    OfflineMapsSettings* offlineMapsSettings() const { return _offlineMapsSettings; }
    FirmwareUpgradeSettings* firmwareUpgradeSettings() const { return _firmwareUpgradeSettings; }
    ADSBVehicleManagerSettings* adsbVehicleManagerSettings() const { return _adsbVehicleManagerSettings; }
    GimbalControllerSettings* gimbalControllerSettings() const { return _gimbalControllerSettings; }
    APMMavlinkStreamRateSettings* apmMavlinkStreamRateSettings() const { return _apmMavlinkStreamRateSettings; }
    RemoteIDSettings* remoteIDSettings() const { return _remoteIDSettings; }

private:
    // Each group gets this object as its QObject parent, which deletes it; the destructor
    // therefore has no deletes. A new group needs a pointer here, an accessor, a property and its
    // creation in setToolbox().
    AppSettings* _appSettings = nullptr;
    UnitsSettings* _unitsSettings = nullptr;
    AutoConnectSettings* _autoConnectSettings = nullptr;
    VideoSettings* _videoSettings = nullptr;
    FlightMapSettings* _flightMapSettings = nullptr;
    RTKSettings* _rtkSettings = nullptr;
    FlyViewSettings* _flyViewSettings = nullptr;
    PlanViewSettings* _planViewSettings = nullptr;
    BrandImageSettings* _brandImageSettings = nullptr;
    OfflineMapsSettings* _offlineMapsSettings = nullptr;
    FirmwareUpgradeSettings* _firmwareUpgradeSettings = nullptr;
    ADSBVehicleManagerSettings* _adsbVehicleManagerSettings = nullptr;
    GimbalControllerSettings* _gimbalControllerSettings = nullptr;
    APMMavlinkStreamRateSettings* _apmMavlinkStreamRateSettings = nullptr;
    RemoteIDSettings* _remoteIDSettings = nullptr;
};
