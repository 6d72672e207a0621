#pragma once

#include "TavTool.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(TavMapEngineManagerLog)

class TavMapEngineManager : public TavTool
{
    Q_OBJECT

public:
    TavMapEngineManager(TavApplication* app, TavToolbox* toolbox);
};
