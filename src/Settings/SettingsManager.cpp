/*
 * Builds the settings groups in a fixed order and connects the units group to FactMetaData, which
 * asks for the chosen unit through a callback.
 */
#include "SettingsManager.h"

#include "FactMetaData.h"

#include <QQmlEngine>

SettingsManager::SettingsManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

SettingsManager::~SettingsManager()
{
    // The callback holds a bare pointer to the units group, a child of this object. It is cleared
    // here because the children are deleted only after this body has run.
    FactMetaData::setUnitsOptionSource(nullptr);
}

void SettingsManager::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    qmlRegisterUncreatableType<SettingsManager>(SettingsGroup::qmlModule, 1, 0, "SettingsManager",
                                                QStringLiteral("Reference only"));

    // The units come first: every later group's metadata may translate units,
    // and the application settings second, so the save folder exists and the
    // palette is set before any other tool is set up.
    _unitsSettings = new UnitsSettings(this);
    // The lambda captures the group itself and reads the fact on each call, so it returns the
    // current choice number, such as 1 for "Meters" as horizontal distance.
    UnitsSettings* const unitsSettings = _unitsSettings;
    FactMetaData::setUnitsOptionSource(
        [unitsSettings](FactMetaData::UnitKind kind) { return unitsSettings->unitsFact(kind)->rawValue().toUInt(); });
    _appSettings = new AppSettings(this);
    // Building this group loads only its metadata; its facts wait for their first access.
    _autoConnectSettings = new AutoConnectSettings(this);
    _videoSettings = new VideoSettings(this);
    _flightMapSettings = new FlightMapSettings(this);
    _rtkSettings = new RTKSettings(this);
    _flyViewSettings = new FlyViewSettings(this);
    _planViewSettings = new PlanViewSettings(this);
    _brandImageSettings = new BrandImageSettings(this);
    _offlineMapsSettings = new OfflineMapsSettings(this);
    _firmwareUpgradeSettings = new FirmwareUpgradeSettings(this);
    _adsbVehicleManagerSettings = new ADSBVehicleManagerSettings(this);
    _gimbalControllerSettings = new GimbalControllerSettings(this);
    _apmMavlinkStreamRateSettings = new APMMavlinkStreamRateSettings(this);
    _remoteIDSettings = new RemoteIDSettings(this);
}
