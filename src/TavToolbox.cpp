/*
 * Builds the tools in one pass and wires them in a second, so that a tool's setToolbox can reach
 * any other tool, whichever was built first. The constructor fills the pointer members one by one,
 * and a member reads as null until its own line has run. setChildToolboxes then walks the same
 * members, in the same order but for follow-me and the position manager, and needs the finished
 * toolbox.
 */
#include "TavToolbox.h"

#include "ADSBVehicleManager.h"
#include "ActuatorComponent.h"
#include "Actuators.h"
#include "AudioOutput.h"
#include "ComponentInformationManager.h"
#include "FactSystem.h"
#include "FirmwarePluginManager.h"
#include "FollowMe.h"
#include "GPSManager.h"
#include "JoystickManager.h"
#include "LinkManager.h"
#include "MAVLinkLogManager.h"
#include "MAVLinkProtocol.h"
#include "MissionCommandTree.h"
#include "MultiVehicleManager.h"
#include "PX4AutoPilotPlugin.h"
#include "SettingsManager.h"
#include "TavCorePlugin.h"
#include "TavImageProvider.h"
#include "TavMapEngineManager.h"
#include "TavPositionManager.h"
#include "UASMessageHandler.h"
#include "Vehicle.h"
#include "VideoManager.h"

#include <QQmlEngine>

TavToolbox::TavToolbox(TavApplication* app)
{
    // Construction order is also tear-down order: children die in the order
    // they were added.
    _settingsManager = new SettingsManager(app, this);
    _corePlugin = new TavCorePlugin(app, this);
    // The QML engine must never delete the core plugin it is handed.
    QQmlEngine::setObjectOwnership(_corePlugin, QQmlEngine::CppOwnership);
    _audioOutput = new AudioOutput(app, this);
    _factSystem = new FactSystem(app, this);
    _firmwarePluginManager = new FirmwarePluginManager(app, this);
    _gpsManager = new GPSManager(app, this);
    _imageProvider = new TavImageProvider(app, this);
    _joystickManager = new JoystickManager(app, this);
    _linkManager = new LinkManager(app, this);
    _mavlinkProtocol = new MAVLinkProtocol(app, this);
    _missionCommandTree = new MissionCommandTree(app, this);
    _multiVehicleManager = new MultiVehicleManager(app, this);
    // Connected before any setToolbox runs: Qt calls direct receivers in the order they connected,
    // so those that connect during the second phase find the actuator hooks already set on the new
    // vehicle.
    connect(_multiVehicleManager, &MultiVehicleManager::vehicleAdded, this,
            [](Vehicle* vehicle) {
                // The vehicle must have its component information manager by the time vehicleAdded
                // is emitted.
                vehicle->componentInformationManager()->setActuatorsLoader(&Actuators::loadForVehicle);
                // Any other autopilot plugin, or a null one, fails the cast and gets no factory
                // here.
                if (auto* px4 = qobject_cast<PX4AutoPilotPlugin*>(vehicle->autopilotPlugin())) {
                    px4->setActuatorComponentFactory(&ActuatorComponent::createFor);
                }
            });
    _mapEngineManager = new TavMapEngineManager(app, this);
    _uasMessageHandler = new UASMessageHandler(app, this);
    _positionManager = new TavPositionManager(app, this);
    _followMe = new FollowMe(app, this);
    _videoManager = new VideoManager(app, this);
    _mavlinkLogManager = new MAVLinkLogManager(app, this);
    _adsbVehicleManager = new ADSBVehicleManager(app, this);
}

// Each setToolbox may fetch any tool's pointer, but the tool behind it has been wired only if its
// line stands further up: the video manager finds the position manager wired, the audio output
// does not.
void TavToolbox::setChildToolboxes()
{
    // The settings manager goes first: it creates every settings group, and
    // the later tools read their settings here. Follow-me precedes the
    // position manager.
    _settingsManager->setToolbox(this);
    _corePlugin->setToolbox(this);
    _audioOutput->setToolbox(this);
    _factSystem->setToolbox(this);
    _firmwarePluginManager->setToolbox(this);
    _gpsManager->setToolbox(this);
    _imageProvider->setToolbox(this);
    _joystickManager->setToolbox(this);
    _linkManager->setToolbox(this);
    _mavlinkProtocol->setToolbox(this);
    _missionCommandTree->setToolbox(this);
    _multiVehicleManager->setToolbox(this);
    _mapEngineManager->setToolbox(this);
    _uasMessageHandler->setToolbox(this);
    _followMe->setToolbox(this);
    _positionManager->setToolbox(this);
    _videoManager->setToolbox(this);
    _mavlinkLogManager->setToolbox(this);
    _adsbVehicleManager->setToolbox(this);
}
