#include "MissionCommandTree.h"

#include "MAVLinkMessageInfo.h"

MissionCommandTree::MissionCommandTree(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

QString MissionCommandTree::rawName(MAV_CMD command) const
{
    const char* name = mavlink_get_command_name(static_cast<uint32_t>(command));
    return name ? QString::fromLatin1(name) : QStringLiteral("MAV_CMD(%1)").arg(static_cast<int>(command));
}
