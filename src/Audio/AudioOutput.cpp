#include "AudioOutput.h"

AudioOutput::AudioOutput(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
