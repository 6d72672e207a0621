#pragma once

#include "TavTool.h"

class AppSettings;

class SettingsManager : public TavTool
{
    Q_OBJECT

public:
    SettingsManager(TavApplication* app, TavToolbox* toolbox);

    void setToolbox(TavToolbox* toolbox) override;

    AppSettings* appSettings() const { return _appSettings; }

private:
    AppSettings* _appSettings = nullptr;
};
