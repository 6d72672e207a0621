#pragma once

#include "TavTool.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(MAVLinkLogManagerLog)

class MAVLinkLogManager : public TavTool
{
    Q_OBJECT

public:
    MAVLinkLogManager(TavApplication* app, TavToolbox* toolbox);

signals:
    void selectedCountChanged();
};
