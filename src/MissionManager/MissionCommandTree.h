#pragma once

#include "MAVLinkLib.h"
#include "TavTool.h"

#include <QString>

class MissionCommandTree : public TavTool
{
    Q_OBJECT

public:
    MissionCommandTree(TavApplication* app, TavToolbox* toolbox);

    // The command's MAVLink entry name, or "MAV_CMD(<number>)" for one the
    // definitions do not know.
    QString rawName(MAV_CMD command) const;
};
