#include "UASMessageHandler.h"

UASMessageHandler::UASMessageHandler(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
