#pragma once

#include "SettingsGroup.h"

// Limits of offline map tile downloads.
class OfflineMapsSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit OfflineMapsSettings(QObject* parent);

    TAV_SETTING_FACT(minZoomLevelDownload)
    TAV_SETTING_FACT(maxZoomLevelDownload)
    TAV_SETTING_FACT(maxTilesForDownload)
};
