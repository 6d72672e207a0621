#include "TavImageProvider.h"

TavImageProvider::TavImageProvider(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , QQuickImageProvider(QQmlImageProviderBase::Image)
{
}
