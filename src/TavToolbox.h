/*
 * Declares the registry through which tools find each other: one pointer per tool, filled by the
 * constructor and handed out by a plain accessor. Start-up has two steps, construction and then
 * setChildToolboxes, and only after the second has every tool been given the toolbox.
 */
#pragma once

#include <QObject>

// Forward declarations are enough for pointers; code that calls into a tool must include that
// tool's own header.
class ADSBVehicleManager;
class AudioOutput;
class FactSystem;
class FirmwarePluginManager;
class FollowMe;
class GPSManager;
class JoystickManager;
class LinkManager;
class MAVLinkLogManager;
class MAVLinkProtocol;
class MissionCommandTree;
class MultiVehicleManager;
class SettingsManager;
class TavApplication;
class TavCorePlugin;
class TavImageProvider;
class TavMapEngineManager;
class TavPositionManager;
class UASMessageHandler;
class VideoManager;

// Owns the long-lived tools. Every tool exists once for the whole run and is
// reached through its accessor here.
class TavToolbox : public QObject
{
    Q_OBJECT

public:
    // The toolbox starts without a QObject parent, so its creator answers for its lifetime. The
    // application pointer is only passed on to the tools, not kept here.
    explicit TavToolbox(TavApplication* app);

    // Second start-up phase: tools look each other up and wire themselves.
    void setChildToolboxes();

    // The accessors hand out the bare member without a check or a transfer of ownership: callers
    // must not delete what they get.
    SettingsManager* settingsManager() const { return _settingsManager; }
    TavCorePlugin* corePlugin() const { return _corePlugin; }
    AudioOutput* audioOutput() const { return _audioOutput; }
    FactSystem* factSystem() const { return _factSystem; }
    FirmwarePluginManager* firmwarePluginManager() const { return _firmwarePluginManager; }
    GPSManager* gpsManager() const { return _gpsManager; }
    TavImageProvider* imageProvider() const { return _imageProvider; }
    JoystickManager* joystickManager() const { return _joystickManager; }
    LinkManager* linkManager() const { return _linkManager; }
    MAVLinkProtocol* mavlinkProtocol() const { return _mavlinkProtocol; }
    MissionCommandTree* missionCommandTree() const { return _missionCommandTree; }
    MultiVehicleManager* multiVehicleManager() const { return _multiVehicleManager; }
    TavMapEngineManager* mapEngineManager() const { return _mapEngineManager; }
    UASMessageHandler* uasMessageHandler() const { return _uasMessageHandler; }
    TavPositionManager* positionManager() const { return _positionManager; }
    FollowMe* followMe() const { return _followMe; }
    VideoManager* videoManager() const { return _videoManager; }
    MAVLinkLogManager* mavlinkLogManager() const { return _mavlinkLogManager; }
    ADSBVehicleManager* adsbVehicleManager() const { return _adsbVehicleManager; }

private:
    // The null initialisers count while the constructor runs, since each tool's constructor
    // already receives this toolbox: corePlugin() called from the settings manager's constructor
    // returns null, not garbage. The order of these declarations has no effect on tear-down,
    // because raw pointers delete nothing.
    SettingsManager* _settingsManager = nullptr;
    TavCorePlugin* _corePlugin = nullptr;
    AudioOutput* _audioOutput = nullptr;
    FactSystem* _factSystem = nullptr;
    FirmwarePluginManager* _firmwarePluginManager = nullptr;
    GPSManager* _gpsManager = nullptr;
    TavImageProvider* _imageProvider = nullptr;
    JoystickManager* _joystickManager = nullptr;
    LinkManager* _linkManager = nullptr;
    MAVLinkProtocol* _mavlinkProtocol = nullptr;
    MissionCommandTree* _missionCommandTree = nullptr;
    MultiVehicleManager* _multiVehicleManager = nullptr;
    TavMapEngineManager* _mapEngineManager = nullptr;
    UASMessageHandler* _uasMessageHandler = nullptr;
    TavPositionManager* _positionManager = nullptr;
    FollowMe* _followMe = nullptr;
    VideoManager* _videoManager = nullptr;
    MAVLinkLogManager* _mavlinkLogManager = nullptr;
    ADSBVehicleManager* _adsbVehicleManager = nullptr;
};
