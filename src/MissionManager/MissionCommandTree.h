#pragma once

#include "MAVLinkLib.h"
#include "TavMAVLink.h"
#include "TavTool.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <vector>

class MissionCommandList;
class MissionCommandUIInfo;
class Vehicle;

// Everything the planner asks about mission commands. At start-up it loads
// one command list per firmware class and vehicle class that has a
// MavCmdInfo file; on first demand it merges the lists that apply to a
// (firmware class, vehicle class) pair and keeps the result for the run.
class MissionCommandTree : public TavTool
{
    Q_OBJECT

public:
    MissionCommandTree(TavApplication* app, TavToolbox* toolbox);
    ~MissionCommandTree() override;

    void setToolbox(TavToolbox* toolbox) override;

    // The vehicle's merged description of the command, or null. vtolMode is
    // the class a VTOL flies as (0 for none); other vehicles ignore it.
    const MissionCommandUIInfo* getUIInfo(Vehicle* vehicle, VehicleClass_t vtolMode, MAV_CMD command);

    // Names from the base file; "MAV_CMD(<number>)" for a command it lacks.
    QString friendlyName(MAV_CMD command) const;
    QString rawName(MAV_CMD command) const;
    // The base file's flag; false for a command it lacks.
    bool isLandCommand(MAV_CMD command) const;
    bool isTakeoffCommand(MAV_CMD command) const;
    // Whether the command may go without a latitude and longitude: one that
    // gives none, or a take-off where the vehicle stands. A command the base
    // file lacks is not judged.
    bool isPositionOptional(MAV_CMD command) const;
    // The base file's commands, ascending.
    QList<MAV_CMD> allCommandIds() const;

    Q_INVOKABLE QStringList categoriesForVehicle(Vehicle* vehicle);
    // The commands of one category (or of "All commands") the vehicle
    // supports; without flyThrough, no command that is a point of the path.
    Q_INVOKABLE QVariantList getCommandsForCategory(Vehicle* vehicle, const QString& category, bool flyThrough);

private:
    using CommandMap = QMap<MAV_CMD, MissionCommandUIInfo*>;
    struct Classes {
        int firmwareClass;
        VehicleClass_t vehicleClass;
    };

    MissionCommandList* _staticList(int firmwareClass, VehicleClass_t vehicleClass) const;
    const MissionCommandUIInfo* _baseInfo(MAV_CMD command) const;
    // Also builds the pair's merged map and categories on first use.
    Classes _mergedClasses(Vehicle* vehicle, VehicleClass_t vtolMode);
    void _buildMergedCommandMap(Vehicle* vehicle, const Classes& classes);
    void _mergeCommandList(CommandMap& merged, const MissionCommandList* commandList);

    const QString _allCommandsCategory;
    QMap<int, QMap<VehicleClass_t, MissionCommandList*>> _staticCommandTree;
    QMap<int, QMap<VehicleClass_t, CommandMap>> _availableCommands;
    QMap<int, QMap<VehicleClass_t, QStringList>> _availableCategories;
    // The merged infos: parentless, kept for the life of the tree.
    std::vector<std::unique_ptr<MissionCommandUIInfo>> _mergedInfos;
};
