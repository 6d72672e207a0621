#pragma once

#include "TavTool.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(AudioOutputLog)

class AudioOutput : public TavTool
{
    Q_OBJECT

public:
    AudioOutput(TavApplication* app, TavToolbox* toolbox);

    // Announces the text to the user.
    void say(const QString& text);
};
