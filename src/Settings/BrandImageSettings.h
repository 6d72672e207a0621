#pragma once

#include "SettingsGroup.h"

// Paths of the user's brand images for the indoor and the outdoor color scheme.
class BrandImageSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit BrandImageSettings(QObject* parent);

    TAV_SETTING_FACT(userBrandImageIndoor)
    TAV_SETTING_FACT(userBrandImageOutdoor)
};
