/*
 * Declares the object through which QML reaches the tools, stored settings, logging switches,
 * altitude texts and shared map state. Most properties are CONSTANT and return a cached pointer or
 * a fixed value, while the few that can change pair a setter with a notify signal. An instance
 * becomes usable in two steps: the constructor loads the map state and starts the clock, then
 * setToolbox supplies the tools. The map centre and zoom are static, whereas the timer that saves
 * them belongs to the instance.
 */
#pragma once

#include "ADSBVehicleManager.h"
#include "FactGroup.h"
#include "LinkManager.h"
#include "MAVLinkLogManager.h"
#include "MissionCommandTree.h"
#include "MultiVehicleManager.h"
#include "QmlUnitsConversion.h"
#include "SettingsManager.h"
#include "TavCorePlugin.h"
#include "TavMapEngineManager.h"
#include "TavPalette.h"
#include "TavPositionManager.h"
#include "TavSettingsWriteCheck.h"
#include "TavTool.h"
#include "VideoManager.h"

#include <QElapsedTimer>
#include <QGeoCoordinate>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTimer>

// Used only through pointers here, so a forward declaration is enough; the .cpp includes both
// headers because it calls into them.
class FirmwarePluginManager;
class MAVLinkProtocol;

// The QML singleton "Tavrion": QML's entry to the long-lived tools, to a few
// global utilities and to the flight-map centre and zoom that every map view
// shares. The centre and zoom live for the whole process and are saved one
// second after the first change of a burst. Made only by the singleton
// factory; the QML engine owns it. GUI thread only.
class TavrionQmlGlobal : public TavTool
{
    Q_OBJECT
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(LinkManager* linkManager READ linkManager CONSTANT)
    Q_PROPERTY(MultiVehicleManager* multiVehicleManager READ multiVehicleManager CONSTANT)
    Q_PROPERTY(TavMapEngineManager* mapEngineManager READ mapEngineManager CONSTANT)
    Q_PROPERTY(TavPositionManager* tavPositionManger READ tavPositionManger CONSTANT)
    Q_PROPERTY(VideoManager* videoManager READ videoManager CONSTANT)
    Q_PROPERTY(MAVLinkLogManager* mavlinkLogManager READ mavlinkLogManager CONSTANT)
    Q_PROPERTY(SettingsManager* settingsManager READ settingsManager CONSTANT)
    Q_PROPERTY(TavSettingsWriteCheck* settingsWriteCheck READ settingsWriteCheck CONSTANT)
    Q_PROPERTY(ADSBVehicleManager* adsbVehicleManager READ adsbVehicleManager CONSTANT)
    Q_PROPERTY(TavCorePlugin* corePlugin READ corePlugin CONSTANT)
    Q_PROPERTY(MissionCommandTree* missionCommandTree READ missionCommandTree CONSTANT)
    Q_PROPERTY(FactGroup* gpsRtk READ gpsRtkFactGroup CONSTANT)
    Q_PROPERTY(QObject* taisyncManager READ taisyncManager CONSTANT)
    Q_PROPERTY(bool taisyncSupported READ taisyncSupported CONSTANT)
    Q_PROPERTY(QObject* microhardManager READ microhardManager CONSTANT)
    Q_PROPERTY(bool microhardSupported READ microhardSupported CONSTANT)
    Q_PROPERTY(bool supportsPairing READ supportsPairing CONSTANT)
    Q_PROPERTY(TavPalette* globalPalette MEMBER _globalPalette CONSTANT)
    Q_PROPERTY(QmlUnitsConversion* unitsConversion READ unitsConversion CONSTANT)
    Q_PROPERTY(bool singleFirmwareSupport READ singleFirmwareSupport CONSTANT)
    Q_PROPERTY(bool singleVehicleSupport READ singleVehicleSupport CONSTANT)
    Q_PROPERTY(bool px4ProFirmwareSupported READ px4ProFirmwareSupported CONSTANT)
    Q_PROPERTY(int apmFirmwareSupported READ apmFirmwareSupported CONSTANT)
    Q_PROPERTY(QGeoCoordinate flightMapPosition READ flightMapPosition WRITE setFlightMapPosition NOTIFY
                   flightMapPositionChanged)
    Q_PROPERTY(double flightMapZoom READ flightMapZoom WRITE setFlightMapZoom NOTIFY flightMapZoomChanged)
    Q_PROPERTY(double flightMapInitialZoom MEMBER _flightMapInitialZoom CONSTANT)
    Q_PROPERTY(QString parameterFileExtension READ parameterFileExtension CONSTANT)
    Q_PROPERTY(QString missionFileExtension READ missionFileExtension CONSTANT)
    Q_PROPERTY(QString telemetryFileExtension READ telemetryFileExtension CONSTANT)
    Q_PROPERTY(QString tavVersion READ tavVersion CONSTANT)
    Q_PROPERTY(bool skipSetupPage READ skipSetupPage WRITE setSkipSetupPage NOTIFY skipSetupPageChanged)
    Q_PROPERTY(qreal zOrderTopMost READ zOrderTopMost CONSTANT)
    Q_PROPERTY(qreal zOrderWidgets READ zOrderWidgets CONSTANT)
    Q_PROPERTY(qreal zOrderMapItems READ zOrderMapItems CONSTANT)
    Q_PROPERTY(qreal zOrderVehicles READ zOrderVehicles CONSTANT)
    Q_PROPERTY(qreal zOrderWaypointIndicators READ zOrderWaypointIndicators CONSTANT)
    Q_PROPERTY(qreal zOrderTrajectoryLines READ zOrderTrajectoryLines CONSTANT)
    Q_PROPERTY(qreal zOrderWaypointLines READ zOrderWaypointLines CONSTANT)
    Q_PROPERTY(bool isVersionCheckEnabled READ isVersionCheckEnabled WRITE setIsVersionCheckEnabled NOTIFY
                   isVersionCheckEnabledChanged)
    Q_PROPERTY(int mavlinkSystemID READ mavlinkSystemID WRITE setMavlinkSystemID NOTIFY mavlinkSystemIDChanged)
    Q_PROPERTY(bool hasAPMSupport READ hasAPMSupport CONSTANT)
    Q_PROPERTY(bool hasMAVLinkInspector READ hasMAVLinkInspector CONSTANT)
    Q_PROPERTY(QString elevationProviderName READ elevationProviderName CONSTANT)
    Q_PROPERTY(QString elevationProviderNotice READ elevationProviderNotice CONSTANT)

public:
    // A fixed underlying type: QML hands over any whole number, and a value outside
    // the enumerators must reach the switch's fallback, not undefined behaviour.
    enum AltMode : int {
        // QML passes these as plain numbers, so renumbering would change the meaning of any
        // literal used there. This value has a short description but no unit text: asking for its
        // extra units logs a warning and returns an empty string.
        AltitudeModeMixed = 0,
        // Has a description but no extra units, and unlike the mixed mode it gives the empty unit
        // text without a warning.
        AltitudeModeRelative = 1,
        AltitudeModeAbsolute = 2,
        AltitudeModeCalcAboveTerrain = 3,
        AltitudeModeTerrainFrame = 4,
        // Both text methods return an empty string for this value.
        AltitudeModeNone = 5,
    };
    // Has to stand after the enum's declaration; it registers the names with the meta-object
    // system.
    Q_ENUM(AltMode)

    TavrionQmlGlobal(TavApplication* app, TavToolbox* toolbox);

    // Also the longest a map change waits for its write while the event loop runs, since a change
    // either starts the timer or joins one already running.
    static constexpr int flightMapSaveDelayMs = 1000;
    // The group and the three keys after it are a contract with settings already on disk. The
    // constructor reads the same names that _saveFlightMapPosition writes; renaming one would
    // orphan the stored value and bring back the built-in default at the next start.
    static constexpr const char* flightMapPositionSettingsGroup = "FlightMapPosition";
    static constexpr const char* flightMapPositionLatitudeKey = "Latitude";
    static constexpr const char* flightMapPositionLongitudeKey = "Longitude";
    // Stored in the same group as the position, so its full key is
    // "FlightMapPosition/FlightMapZoom".
    static constexpr const char* flightMapZoomKey = "FlightMapZoom";
    static constexpr const char* globalSettingsGroup = "TavQml";

    // The text and bool variants share one group and so one set of keys: a bool saved under a key
    // replaces a text saved under it, and the reverse.
    Q_INVOKABLE void saveGlobalSetting(const QString& key, const QString& value);
    Q_INVOKABLE QString loadGlobalSetting(const QString& key, const QString& defaultValue);
    Q_INVOKABLE void saveBoolGlobalSetting(const QString& key, bool value);
    Q_INVOKABLE bool loadBoolGlobalSetting(const QString& key, bool defaultValue);
    Q_INVOKABLE void deleteAllSettingsNextBoot();
    // Withdraws the request made by deleteAllSettingsNextBoot, provided it is called before the
    // mark has been acted on.
    Q_INVOKABLE void clearDeleteAllSettingsNextBoot();

    // There are no simulated links in this system.
    Q_INVOKABLE void startPX4MockLink(bool sendStatusText);
    Q_INVOKABLE void startGenericMockLink(bool sendStatusText);
    Q_INVOKABLE void startAPMArduCopterMockLink(bool sendStatusText);
    Q_INVOKABLE void startAPMArduPlaneMockLink(bool sendStatusText);
    Q_INVOKABLE void startAPMArduSubMockLink(bool sendStatusText);
    Q_INVOKABLE void startAPMArduRoverMockLink(bool sendStatusText);
    Q_INVOKABLE void stopOneMockLink();

    // The logging methods go to the process-wide category register and not to a toolbox tool, so
    // they do not depend on setToolbox.
    Q_INVOKABLE QStringList loggingCategories() const;
    Q_INVOKABLE void setCategoryLoggingOn(const QString& category, bool enable);
    Q_INVOKABLE bool categoryLoggingOn(const QString& category) const;
    Q_INVOKABLE void updateLoggingFilterRules();

    // Whether the first segment (xLine1 to yLine1) and the second cross
    // within both, elsewhere than at an end of the first.
    Q_INVOKABLE bool linesIntersect(QPointF xLine1, QPointF yLine1, QPointF xLine2, QPointF yLine2) const;
    // Milliseconds on a clock that setting the system time does not move,
    // for intervals measured in QML, where Date.now() jumps with the clock.
    Q_INVOKABLE qint64 monotonicMs() const { return _monotonicClock.elapsed(); }
    Q_INVOKABLE QString altitudeModeExtraUnits(AltMode altMode) const;
    Q_INVOKABLE QString altitudeModeShortDescription(AltMode altMode) const;

    // Until this has run, the plain tool getters return null, and the firmware, version-check and
    // system id methods must not be called, as they dereference their pointer without a test.
    void setToolbox(TavToolbox* toolbox) override;

    QString appName() const;
    LinkManager* linkManager() const { return _linkManager; }
    MultiVehicleManager* multiVehicleManager() const { return _multiVehicleManager; }
    TavMapEngineManager* mapEngineManager() const { return _mapEngineManager; }
    TavPositionManager* tavPositionManger() const { return _positionManager; }
    VideoManager* videoManager() const { return _videoManager; }
    MAVLinkLogManager* mavlinkLogManager() const { return _mavlinkLogManager; }
    SettingsManager* settingsManager() const { return _settingsManager; }
    // Whether the settings reached the file, for a page that says it saved.
    TavSettingsWriteCheck* settingsWriteCheck() const { return _settingsWriteCheck; }
    ADSBVehicleManager* adsbVehicleManager() const { return _adsbVehicleManager; }
    TavCorePlugin* corePlugin() const { return _corePlugin; }
    MissionCommandTree* missionCommandTree() const { return _missionCommandTree; }
    FactGroup* gpsRtkFactGroup() const { return _gpsRtkFactGroup; }
    // The null managers go with the false flags beside them. QML should test the flag first,
    // because reading a member of null raises a TypeError.
    QObject* taisyncManager() const { return nullptr; }
    bool taisyncSupported() const { return false; }
    QObject* microhardManager() const { return nullptr; }
    bool microhardSupported() const { return false; }
    bool supportsPairing() const { return false; }
    // The address of a by-value member, valid as long as this object. Reading it through a
    // property leaves ownership in C++; a Q_INVOKABLE that returned a QObject without a parent
    // would hand it to the QML engine.
    QmlUnitsConversion* unitsConversion() { return &_unitsConversion; }
    bool singleFirmwareSupport() const;
    bool singleVehicleSupport() const;
    bool px4ProFirmwareSupported() const;
    // An int holding 1 or 0, unlike its bool neighbour for the other firmware.
    int apmFirmwareSupported() const;

    // Static, so C++ code can read the centre without an instance. The setter needs one because it
    // emits a signal.
    static QGeoCoordinate flightMapPosition();
    void setFlightMapPosition(const QGeoCoordinate& position);
    static double flightMapZoom();
    void setFlightMapZoom(double zoom);

    // The file extensions come without a leading dot; whoever builds a file name adds it.
    QString parameterFileExtension() const { return QStringLiteral("params"); }
    QString missionFileExtension() const { return QStringLiteral("mission"); }
    QString telemetryFileExtension() const { return QStringLiteral("tlog"); }
    QString tavVersion() const;

    bool skipSetupPage() const { return _skipSetupPage; }
    void setSkipSetupPage(bool skip);

    qreal zOrderTopMost() const { return 1000; }
    qreal zOrderWidgets() const { return 100; }
    qreal zOrderMapItems() const { return 50; }
    qreal zOrderVehicles() const { return 49; }
    qreal zOrderWaypointIndicators() const { return 50; }
    qreal zOrderTrajectoryLines() const { return 48; }
    qreal zOrderWaypointLines() const { return 47; }

    bool isVersionCheckEnabled() const;
    void setIsVersionCheckEnabled(bool enabled);
    int mavlinkSystemID() const;
    void setMavlinkSystemID(int id);

    // A fixed answer, independent of apmFirmwareSupported(), which looks at the firmware classes
    // actually offered.
    bool hasAPMSupport() const { return true; }
    bool hasMAVLinkInspector() const { return true; }
    QString elevationProviderName() const { return QStringLiteral("Copernicus Elevation"); }
    QString elevationProviderNotice() const;

signals:
    void isMultiplexingEnabledChanged(bool enabled);
    void isVersionCheckEnabledChanged(bool enabled);
    void mavlinkSystemIDChanged(int id);
    void flightMapPositionChanged(QGeoCoordinate flightMapPosition);
    void flightMapZoomChanged(double flightMapZoom);
    void skipSetupPageChanged();

private:
    // Slot of both map change signals; it leaves a running timer alone.
    void _startSaveTimer();
    void _saveFlightMapPosition();

    // Not the fallback for flightMapZoom, which starts from the saved value or 2.0. The property
    // reads this member directly and nothing here changes it.
    double _flightMapInitialZoom = 17.0;
    // The tool pointers are borrowed: setToolbox fills them and this class does not delete them.
    LinkManager* _linkManager = nullptr;
    MultiVehicleManager* _multiVehicleManager = nullptr;
    TavMapEngineManager* _mapEngineManager = nullptr;
    TavPositionManager* _positionManager = nullptr;
    MissionCommandTree* _missionCommandTree = nullptr;
    VideoManager* _videoManager = nullptr;
    MAVLinkLogManager* _mavlinkLogManager = nullptr;
    TavCorePlugin* _corePlugin = nullptr;
    FirmwarePluginManager* _firmwarePluginManager = nullptr;
    SettingsManager* _settingsManager = nullptr;
    // Set in the constructor from the application, so it is available before setToolbox has run.
    TavSettingsWriteCheck* _settingsWriteCheck = nullptr;
    // Comes from the application and not from the toolbox, though it is fetched in setToolbox too.
    FactGroup* _gpsRtkFactGroup = nullptr;
    ADSBVehicleManager* _adsbVehicleManager = nullptr;
    TavPalette* _globalPalette = nullptr;
    MAVLinkProtocol* _mavlinkProtocol = nullptr;
    QmlUnitsConversion _unitsConversion;
    // Kept in memory only, so each new instance starts with false.
    bool _skipSetupPage = false;
    // Single-shot. While it is active a save is pending, which is what _startSaveTimer tests.
    QTimer _saveTimer;
    // Started once in the constructor and not restarted, so readings from one instance can be
    // subtracted from each other. Readings from two instances have different starting points.
    QElapsedTimer _monotonicClock;

    // Shared by every instance for the whole process.
    static QGeoCoordinate _flightMapPosition;
    // The constructor loads centre and zoom from the settings again for each new instance and
    // replaces what was here.
    static double _flightMapZoom;
};
