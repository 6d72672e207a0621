/*
 * Answers what a mission command is called, how it is described and which commands a vehicle is
 * offered. setToolbox() loads one static list for each firmware and vehicle class pair that has a
 * file, so it has to run before any lookup. The first question about a vehicle merges the lists
 * that apply to its pair and caches the result, along with the pair's categories, for every later
 * vehicle of that pair. Questions without a vehicle, such as names or whether a command lands, are
 * answered from the generic base list alone.
 */
#include "MissionCommandTree.h"

#include "FirmwarePlugin.h"
#include "FirmwarePluginManager.h"
#include "MissionCommandList.h"
#include "MissionCommandUIInfo.h"
#include "TavToolbox.h"
#include "Vehicle.h"

namespace {

constexpr int genericFirmwareClass = MAV_AUTOPILOT_GENERIC;
// The vehicle type the plugins are asked with while the lists load.
constexpr int loadingVehicleType = MAV_TYPE_QUADROTOR;

// The firmware families with files of their own; every other autopilot is
// generic.
int firmwareClass(int firmwareType)
{
    return firmwareType == MAV_AUTOPILOT_PX4 || firmwareType == MAV_AUTOPILOT_ARDUPILOTMEGA ? firmwareType
                                                                                              : genericFirmwareClass;
}

} // namespace

// The category name is translated once here; later it is compared as text, so callers must pass
// back the string they got from categoriesForVehicle().
MissionCommandTree::MissionCommandTree(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , _allCommandsCategory(tr("All commands"))
{
}

// MissionCommandUIInfo is a complete type here, which destroying the unique_ptr elements of
// _mergedInfos requires.
MissionCommandTree::~MissionCommandTree() = default;

// Inside the loop the variable firmwareClass hides the helper function of the same name.
void MissionCommandTree::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);

    FirmwarePluginManager* pluginManager = toolbox->firmwarePluginManager();
    const QList<int> firmwareClasses = pluginManager->supportedFirmwareClasses();
    for (int firmwareClass : firmwareClasses) {
        FirmwarePlugin* plugin = pluginManager->firmwarePluginForAutopilot(firmwareClass, loadingVehicleType);
        for (VehicleClass_t vehicleClass : TavMAVLink::allVehicleClasses()) {
            const QString overrideFile = plugin->missionCommandOverrides(vehicleClass);
            // A pair without a file gets no entry; _staticList() then returns null and the merge
            // skips it.
            if (overrideFile.isEmpty()) {
                continue;
            }
            // Only the generic pair's file has to describe its commands in full; all other files
            // are loaded as overrides.
            const bool baseList =
                firmwareClass == genericFirmwareClass && vehicleClass == TavMAVLink::VehicleClassGeneric;
            _staticCommandTree[firmwareClass][vehicleClass] = new MissionCommandList(overrideFile, baseList, this);
        }
    }
}

// value() gives an empty inner map for an unknown firmware, so a lookup neither fails nor adds an
// entry.
MissionCommandList* MissionCommandTree::_staticList(int firmwareClass, VehicleClass_t vehicleClass) const
{
    return _staticCommandTree.value(firmwareClass).value(vehicleClass, nullptr);
}

const MissionCommandUIInfo* MissionCommandTree::_baseInfo(MAV_CMD command) const
{
    const MissionCommandList* baseList = _staticList(genericFirmwareClass, TavMAVLink::VehicleClassGeneric);
    return baseList ? baseList->getUIInfo(command) : nullptr;
}

// Picks the pair a vehicle plans with and makes sure its merged map exists before returning. A PX4
// VTOL asked about with the fixed-wing class yields PX4 and fixed wing; with the generic class it
// stays PX4 and VTOL. For any other vehicle vtolMode has no effect.
MissionCommandTree::Classes MissionCommandTree::_mergedClasses(Vehicle* vehicle, VehicleClass_t vtolMode)
{
    Classes classes{firmwareClass(vehicle->firmwareType()), TavMAVLink::vehicleClass(vehicle->vehicleType())};
    // A VTOL flying as a fixed wing or multi-rotor plans like one.
    if (classes.vehicleClass == TavMAVLink::VehicleClassVTOL && vtolMode != TavMAVLink::VehicleClassGeneric) {
        classes.vehicleClass = vtolMode;
    }
    // Looked up in place: every item asks on every pass, and a copy of the
    // maps costs more than the lookup.
    const auto firmware = _availableCommands.constFind(classes.firmwareClass);
    if (firmware == _availableCommands.constEnd() || !firmware->contains(classes.vehicleClass)) {
        _buildMergedCommandMap(vehicle, classes);
    }
    return classes;
}

// Runs once for each pair. For a PX4 multi-rotor the order is generic/generic,
// generic/multi-rotor, PX4/generic, PX4/multi-rotor; a generic firmware or vehicle class drops the
// steps that would merge the same list twice.
void MissionCommandTree::_buildMergedCommandMap(Vehicle* vehicle, const Classes& classes)
{
    const int firmware = classes.firmwareClass;
    const VehicleClass_t vehicleClass = classes.vehicleClass;
    // operator[] creates the entry even if no list adds a command, which keeps _mergedClasses()
    // from building the pair again.
    CommandMap& merged = _availableCommands[firmware][vehicleClass];
    // From the generic to the specific, so the most specific file wins.
    _mergeCommandList(merged, _staticList(genericFirmwareClass, TavMAVLink::VehicleClassGeneric));
    if (vehicleClass != TavMAVLink::VehicleClassGeneric) {
        _mergeCommandList(merged, _staticList(genericFirmwareClass, vehicleClass));
    }
    if (firmware != genericFirmwareClass) {
        _mergeCommandList(merged, _staticList(firmware, TavMAVLink::VehicleClassGeneric));
        if (vehicleClass != TavMAVLink::VehicleClassGeneric) {
            _mergeCommandList(merged, _staticList(firmware, vehicleClass));
        }
    }

    const QList<MAV_CMD> supportedCommands = vehicle->firmwarePlugin()->supportedMissionCommands(vehicleClass);
    QStringList& categories = _availableCategories[firmware][vehicleClass];
    for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
        const QString category = it.value()->category();
        // A category is listed once, and only if the firmware supports at least one of its
        // commands.
        if (supportedCommands.contains(it.key()) && !categories.contains(category)) {
            categories.append(category);
        }
    }
    categories.append(_allCommandsCategory);
}

// Folds one list into the merged map. A command already there is overridden in place, a new one
// starts as a copy of its description. The static descriptions are left unchanged because other
// pairs merge from the same lists. A list whose load ended early has no ids and so adds nothing.
void MissionCommandTree::_mergeCommandList(CommandMap& merged, const MissionCommandList* commandList)
{
    if (!commandList) {
        return;
    }
    for (MAV_CMD command : commandList->commandIds()) {
        const MissionCommandUIInfo* uiInfo = commandList->getUIInfo(command);
        if (MissionCommandUIInfo* mergedInfo = merged.value(command, nullptr)) {
            mergedInfo->_applyOverride(*uiInfo);
            continue;
        }
        // _mergedInfos owns the copies and the maps hold plain pointers; these stay valid when the
        // container grows, since only the unique_ptrs move.
        _mergedInfos.push_back(std::make_unique<MissionCommandUIInfo>());
        *_mergedInfos.back() = *uiInfo;
        merged[command] = _mergedInfos.back().get();
    }
}

// Null when none of the pair's lists describes the command. The description belongs to the tree
// and is shared by all vehicles of the pair, so callers must not delete it.
const MissionCommandUIInfo* MissionCommandTree::getUIInfo(Vehicle* vehicle, VehicleClass_t vtolMode, MAV_CMD command)
{
    const Classes classes = _mergedClasses(vehicle, vtolMode);
    const auto firmware = _availableCommands.constFind(classes.firmwareClass);
    if (firmware == _availableCommands.constEnd()) {
        return nullptr;
    }
    const auto merged = firmware->constFind(classes.vehicleClass);
    return merged == firmware->constEnd() ? nullptr : merged->value(command, nullptr);
}

// A command missing from the base list still gets a readable name: number 31000 becomes
// "MAV_CMD(31000)".
QString MissionCommandTree::friendlyName(MAV_CMD command) const
{
    const MissionCommandUIInfo* uiInfo = _baseInfo(command);
    return uiInfo ? uiInfo->friendlyName() : QStringLiteral("MAV_CMD(%1)").arg(static_cast<int>(command));
}

QString MissionCommandTree::rawName(MAV_CMD command) const
{
    const MissionCommandUIInfo* uiInfo = _baseInfo(command);
    return uiInfo ? uiInfo->rawName() : QStringLiteral("MAV_CMD(%1)").arg(static_cast<int>(command));
}

// A command unknown to the base list counts as no landing, and likewise as no take-off below.
bool MissionCommandTree::isLandCommand(MAV_CMD command) const
{
    const MissionCommandUIInfo* uiInfo = _baseInfo(command);
    return uiInfo && uiInfo->isLandCommand();
}

bool MissionCommandTree::isTakeoffCommand(MAV_CMD command) const
{
    const MissionCommandUIInfo* uiInfo = _baseInfo(command);
    return uiInfo && uiInfo->isTakeoffCommand();
}

// True also for a command the base list does not know, and for a take-off even if it specifies a
// coordinate.
bool MissionCommandTree::isPositionOptional(MAV_CMD command) const
{
    const MissionCommandUIInfo* uiInfo = _baseInfo(command);
    return !uiInfo || !uiInfo->specifiesCoordinate() || uiInfo->isTakeoffCommand();
}

// Empty without a base list, or when the base file's load ended early.
QList<MAV_CMD> MissionCommandTree::allCommandIds() const
{
    const MissionCommandList* baseList = _staticList(genericFirmwareClass, TavMAVLink::VehicleClassGeneric);
    return baseList ? baseList->commandIds() : QList<MAV_CMD>();
}

// Passing the generic class as vtolMode keeps a VTOL in its own class, here and in
// getCommandsForCategory(), whatever mode it flies in.
QStringList MissionCommandTree::categoriesForVehicle(Vehicle* vehicle)
{
    const Classes classes = _mergedClasses(vehicle, TavMAVLink::VehicleClassGeneric);
    return _availableCategories.value(classes.firmwareClass).value(classes.vehicleClass);
}

QVariantList MissionCommandTree::getCommandsForCategory(Vehicle* vehicle, const QString& category, bool flyThrough)
{
    const Classes classes = _mergedClasses(vehicle, TavMAVLink::VehicleClassGeneric);

    // The plugin of the classes, not of the vehicle: every vehicle of the
    // pair is offered the same commands.
    const FirmwarePlugin* plugin = _toolbox->firmwarePluginManager()->firmwarePluginForAutopilot(classes.firmwareClass, classes.vehicleClass);
    const QList<MAV_CMD> supportedCommands = plugin->supportedMissionCommands(classes.vehicleClass);

    QVariantList commands;
    const CommandMap merged = _availableCommands.value(classes.firmwareClass).value(classes.vehicleClass);
    for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
        const MissionCommandUIInfo* uiInfo = it.value();
        // An empty list from the plugin means no restriction, so every merged command passes this
        // test.
        if (!supportedCommands.isEmpty() && !supportedCommands.contains(it.key())) {
            continue;
        }
        if (category != _allCommandsCategory && uiInfo->category() != category) {
            continue;
        }
        // Without flyThrough, commands whose coordinate is a point on the flight path are left
        // out; those with a standalone coordinate or none remain.
        if (!flyThrough && uiInfo->specifiesCoordinate() && !uiInfo->isStandaloneCoordinate()) {
            continue;
        }
        // it.value() makes the variant hold MissionCommandUIInfo*; uiInfo would store a pointer to
        // const, which is a different type to QVariant.
        commands.append(QVariant::fromValue(it.value()));
    }
    return commands;
}
