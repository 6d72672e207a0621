#include "AudioOutput.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(AudioOutputLog, "AudioOutputLog")

AudioOutput::AudioOutput(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

void AudioOutput::say(const QString& text)
{
    // Speech comes with the text-to-speech engine; until then the text is
    // only logged.
    qCDebug(AudioOutputLog) << "say" << text;
}
