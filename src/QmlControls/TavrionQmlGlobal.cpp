/*
 * Backs a QML singleton that forwards calls to the application's tools, reads and writes
 * QSettings, and holds the flight-map centre and zoom in static members. The constructor loads the
 * map state straight into those members without emitting, so loading schedules no write.
 * Afterwards a setter stores the new value and emits, the signal starts a one-second timer, and
 * the timeout writes latitude, longitude and zoom together. The firmware, version-check and system
 * id methods hold no state here and ask their tool at each call.
 */
#include "TavrionQmlGlobal.h"

#include "FirmwarePluginManager.h"
#include "GPSRTKFactGroup.h"
#include "MAVLinkProtocol.h"
#include "TavApplication.h"
#include "TavLoggingCategoryRegister.h"
#include "TavToolbox.h"

#include <QLineF>
#include <QSettings>

// Fallbacks for a first run: the constructor passes the current values of these members as
// defaults, so with nothing stored the map opens at 0, 0 with zoom 2.
QGeoCoordinate TavrionQmlGlobal::_flightMapPosition(0, 0);
double TavrionQmlGlobal::_flightMapZoom = 2.0;

namespace {

// Looked up in the list from supportedFirmwareClasses(), so both numbers have to agree with the
// ones the firmware plugin manager reports.
constexpr int px4FirmwareClass = 12;
constexpr int apmFirmwareClass = 3;

} // namespace

// The application must already have its settings write check, as the pointer is fetched here. The
// toolbox is only passed to the base class; its tools are picked up in setToolbox.
TavrionQmlGlobal::TavrionQmlGlobal(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , _settingsWriteCheck(app->settingsWriteCheck())
{
    // The QML engine owns the singleton, not the toolbox.
    setParent(nullptr);
    // monotonicMs() counts from this moment, and elapsed() is undefined on a timer that was never
    // started.
    _monotonicClock.start();

    QSettings settings;
    settings.beginGroup(QLatin1String(flightMapPositionSettingsGroup));
    // The default applies only when the key is absent. Stored text that does not convert to a
    // number reads as 0.
    _flightMapPosition.setLatitude(
        settings.value(QLatin1String(flightMapPositionLatitudeKey), _flightMapPosition.latitude()).toDouble());
    _flightMapPosition.setLongitude(
        settings.value(QLatin1String(flightMapPositionLongitudeKey), _flightMapPosition.longitude()).toDouble());
    _flightMapZoom = settings.value(QLatin1String(flightMapZoomKey), _flightMapZoom).toDouble();

    _saveTimer.setSingleShot(true);
    _saveTimer.setInterval(flightMapSaveDelayMs);
    connect(&_saveTimer, &QTimer::timeout, this, &TavrionQmlGlobal::_saveFlightMapPosition);
    // Saving hangs on the change signals alone. Code that writes the static members without
    // emitting would leave its change unsaved until some later change emits.
    connect(this, &TavrionQmlGlobal::flightMapPositionChanged, this, &TavrionQmlGlobal::_startSaveTimer);
    connect(this, &TavrionQmlGlobal::flightMapZoomChanged, this, &TavrionQmlGlobal::_startSaveTimer);
}

// Fills the pointers behind the CONSTANT properties. QML is never told that a CONSTANT property
// has changed, so this has to run before a binding reads one.
void TavrionQmlGlobal::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    _linkManager = toolbox->linkManager();
    _multiVehicleManager = toolbox->multiVehicleManager();
    _mapEngineManager = toolbox->mapEngineManager();
    _positionManager = toolbox->positionManager();
    _missionCommandTree = toolbox->missionCommandTree();
    _videoManager = toolbox->videoManager();
    _mavlinkLogManager = toolbox->mavlinkLogManager();
    _corePlugin = toolbox->corePlugin();
    _firmwarePluginManager = toolbox->firmwarePluginManager();
    _settingsManager = toolbox->settingsManager();
    _gpsRtkFactGroup = _app->gpsRtkFactGroup();
    _adsbVehicleManager = toolbox->adsbVehicleManager();
    _mavlinkProtocol = toolbox->mavlinkProtocol();
    _globalPalette = new TavPalette(this);
}

// The group keeps keys chosen in QML apart from the application's own: key "x" is stored as
// "TavQml/x".
void TavrionQmlGlobal::saveGlobalSetting(const QString& key, const QString& value)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(globalSettingsGroup));
    settings.setValue(key, value);
}

QString TavrionQmlGlobal::loadGlobalSetting(const QString& key, const QString& defaultValue)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(globalSettingsGroup));
    return settings.value(key, defaultValue).toString();
}

void TavrionQmlGlobal::saveBoolGlobalSetting(const QString& key, bool value)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(globalSettingsGroup));
    settings.setValue(key, value);
}

// Text converts by Qt's rule: empty, "0" and "false" give false and other text gives true. A "no"
// saved under the same key by saveGlobalSetting therefore reads as true.
bool TavrionQmlGlobal::loadBoolGlobalSetting(const QString& key, bool defaultValue)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(globalSettingsGroup));
    return settings.value(key, defaultValue).toBool();
}

// Erases nothing itself and only leaves a mark. It is written outside any group, and the clearing
// method must address it in the same place.
void TavrionQmlGlobal::deleteAllSettingsNextBoot()
{
    QSettings().setValue(QLatin1String(TavApplication::deleteAllSettingsKey), true);
}

void TavrionQmlGlobal::clearDeleteAllSettingsNextBoot()
{
    QSettings().remove(QLatin1String(TavApplication::deleteAllSettingsKey));
}

// Like the other mock-link methods, an empty body that QML can still call without a TypeError.
void TavrionQmlGlobal::startPX4MockLink(bool /*sendStatusText*/)
{
}

void TavrionQmlGlobal::startGenericMockLink(bool /*sendStatusText*/)
{
}

void TavrionQmlGlobal::startAPMArduCopterMockLink(bool /*sendStatusText*/)
{
}

void TavrionQmlGlobal::startAPMArduPlaneMockLink(bool /*sendStatusText*/)
{
}

void TavrionQmlGlobal::startAPMArduSubMockLink(bool /*sendStatusText*/)
{
}

void TavrionQmlGlobal::startAPMArduRoverMockLink(bool /*sendStatusText*/)
{
}

void TavrionQmlGlobal::stopOneMockLink()
{
}

QStringList TavrionQmlGlobal::loggingCategories() const
{
    return TavLoggingCategoryRegister::instance()->registeredCategories();
}

void TavrionQmlGlobal::setCategoryLoggingOn(const QString& category, bool enable)
{
    TavLoggingCategoryRegister::instance()->setCategoryLoggingOn(category, enable);
}

bool TavrionQmlGlobal::categoryLoggingOn(const QString& category) const
{
    return TavLoggingCategoryRegister::instance()->categoryLoggingOn(category);
}

void TavrionQmlGlobal::updateLoggingFilterRules()
{
    TavLoggingCategoryRegister::instance()->setFilterRulesFromSettings(QString());
}

// The test is not symmetric. (0,0)-(10,0) against (5,0)-(5,5) meets at (5,0), an end of the second
// segment only, and gives true; against (10,0)-(10,5) it meets at (10,0), an end of the first, and
// gives false.
bool TavrionQmlGlobal::linesIntersect(QPointF xLine1, QPointF yLine1, QPointF xLine2, QPointF yLine2) const
{
    QPointF intersection;
    const QLineF first(xLine1, yLine1);
    // Parallel segments have no single crossing point, so they give false here even when they
    // overlap.
    if (first.intersects(QLineF(xLine2, yLine2), &intersection) != QLineF::BoundedIntersection) {
        return false;
    }
    // Fuzzy point comparison: meeting at an end of the first segment is no
    // crossing.
    return intersection != xLine1 && intersection != yLine1;
}

QString TavrionQmlGlobal::altitudeModeExtraUnits(AltMode altMode) const
{
    // There is no default label, so a compiler that checks enum switches can point at a newly
    // added mode. A number such as 9 matches no case and ends at the empty string below.
    switch (altMode) {
    case AltitudeModeMixed:
        qWarning() << "Internal Error: TavrionQmlGlobal::altitudeModeExtraUnits called with altMode == "
                      "AltitudeModeMixed";
        return QString();
    case AltitudeModeAbsolute:
        return tr("(AMSL)");
    case AltitudeModeCalcAboveTerrain:
        return tr("(CalcT)");
    case AltitudeModeTerrainFrame:
        return tr("(TerrF)");
    case AltitudeModeRelative:
    case AltitudeModeNone:
        break;
    }
    return QString();
}

QString TavrionQmlGlobal::altitudeModeShortDescription(AltMode altMode) const
{
    switch (altMode) {
    case AltitudeModeMixed:
        return tr("Mixed Modes");
    case AltitudeModeRelative:
        return tr("Relative To Launch");
    case AltitudeModeAbsolute:
        return tr("AMSL");
    case AltitudeModeCalcAboveTerrain:
        return tr("Calc Above Terrain");
    case AltitudeModeTerrainFrame:
        return tr("Terrain Frame");
    case AltitudeModeNone:
        break;
    }
    return QString();
}

QString TavrionQmlGlobal::appName() const
{
    return _app->applicationName();
}

bool TavrionQmlGlobal::singleFirmwareSupport() const
{
    return _firmwarePluginManager->supportedFirmwareClasses().count() == 1;
}

bool TavrionQmlGlobal::singleVehicleSupport() const
{
    if (!singleFirmwareSupport()) {
        return false;
    }
    // first() needs a non-empty list, which the check above has established.
    const int firmwareClass = _firmwarePluginManager->supportedFirmwareClasses().first();
    return _firmwarePluginManager->supportedVehicleClasses(firmwareClass).count() == 1;
}

bool TavrionQmlGlobal::px4ProFirmwareSupported() const
{
    return _firmwarePluginManager->supportedFirmwareClasses().contains(px4FirmwareClass);
}

int TavrionQmlGlobal::apmFirmwareSupported() const
{
    return _firmwarePluginManager->supportedFirmwareClasses().contains(apmFirmwareClass) ? 1 : 0;
}

QGeoCoordinate TavrionQmlGlobal::flightMapPosition()
{
    return _flightMapPosition;
}

void TavrionQmlGlobal::setFlightMapPosition(const QGeoCoordinate& position)
{
    if (position == _flightMapPosition) {
        return;
    }
    // Only latitude and longitude are kept, so a position that carries an
    // altitude never equals the stored one.
    _flightMapPosition.setLatitude(position.latitude());
    _flightMapPosition.setLongitude(position.longitude());
    // The signal carries the caller's position, with any altitude, while the property returns the
    // stored one without it. Setting the same position with an altitude again therefore emits
    // again and may start another save.
    emit flightMapPositionChanged(position);
}

double TavrionQmlGlobal::flightMapZoom()
{
    return _flightMapZoom;
}

void TavrionQmlGlobal::setFlightMapZoom(double zoom)
{
    // NaN never equals, so it is always stored.
    if (zoom == _flightMapZoom) {
        return;
    }
    // Stored before the signal goes out, so a binding that reads the property in response gets the
    // new zoom.
    _flightMapZoom = zoom;
    emit flightMapZoomChanged(zoom);
}

QString TavrionQmlGlobal::tavVersion() const
{
    return _app->applicationVersion();
}

void TavrionQmlGlobal::setSkipSetupPage(bool skip)
{
    if (skip == _skipSetupPage) {
        return;
    }
    _skipSetupPage = skip;
    emit skipSetupPageChanged();
}

bool TavrionQmlGlobal::isVersionCheckEnabled() const
{
    return _mavlinkProtocol->versionCheckEnabled();
}

// Emits on each call, even when the value stays the same. The state lives in the protocol object,
// which the getter asks afresh.
void TavrionQmlGlobal::setIsVersionCheckEnabled(bool enabled)
{
    _mavlinkProtocol->enableVersionCheck(enabled);
    emit isVersionCheckEnabledChanged(enabled);
}

int TavrionQmlGlobal::mavlinkSystemID() const
{
    return _mavlinkProtocol->gcsSystemId();
}

void TavrionQmlGlobal::setMavlinkSystemID(int id)
{
    _mavlinkProtocol->setSystemId(id);
    // Carries the id that was asked for; the getter returns whatever id the protocol object holds.
    emit mavlinkSystemIDChanged(id);
}

QString TavrionQmlGlobal::elevationProviderNotice() const
{
    return tr("Elevation data: Copernicus DEM, provided under COPERNICUS by the European Union and ESA.");
}

// Changes at 0, 400 and 900 ms lead to one write at about 1000 ms; a change at 1100 ms starts the
// next wait. Restarting the timer at each change would put off the save for as long as the map
// keeps moving.
void TavrionQmlGlobal::_startSaveTimer()
{
    // The first change of a burst starts the timer; later ones ride along.
    if (!_saveTimer.isActive()) {
        _saveTimer.start();
    }
}

// Reads the members at the timeout instead of values carried by the signals, so one write holds
// the latest state of the whole burst.
void TavrionQmlGlobal::_saveFlightMapPosition()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(flightMapPositionSettingsGroup));
    settings.setValue(QLatin1String(flightMapPositionLatitudeKey), _flightMapPosition.latitude());
    settings.setValue(QLatin1String(flightMapPositionLongitudeKey), _flightMapPosition.longitude());
    settings.setValue(QLatin1String(flightMapZoomKey), _flightMapZoom);
}
