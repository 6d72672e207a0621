#include "TavCameraIO.h"

#include "Fact.h"
#include "TavCameraControl.h"

#include <QQmlEngine>

TavCameraParamIO::TavCameraParamIO(TavCameraControl* camera, Fact* setting, Vehicle* /*vehicle*/)
    : QObject(camera)
    , _settled(setting->writeOnly())
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}
