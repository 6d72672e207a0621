#pragma once

#include "TavTool.h"

#include <QQuickImageProvider>

// Images that native code hands to QML under "image://TavImages/...".
class TavImageProvider : public TavTool, public QQuickImageProvider
{
    Q_OBJECT

public:
    TavImageProvider(TavApplication* app, TavToolbox* toolbox);
};
