/*
 * Parents the tool to the toolbox, but leaves _toolbox null until setToolbox.
 */
#include "TavTool.h"

#include "TavToolbox.h"

TavTool::TavTool(TavApplication* app, TavToolbox* toolbox)
    : QObject(toolbox)
    , _app(app)
{
}

void TavTool::setToolbox(TavToolbox* toolbox)
{
    _toolbox = toolbox;
}
