#include "MissionCommandTree.h"

MissionCommandTree::MissionCommandTree(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
