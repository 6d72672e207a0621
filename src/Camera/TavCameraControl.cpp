#include "TavCameraControl.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(CameraControlLog, "CameraControlLog")
TAV_LOGGING_CATEGORY(CameraControlVerboseLog, "CameraControlVerboseLog")

TavCameraControl::TavCameraControl(const mavlink_camera_information_t* info, Vehicle* vehicle, int componentId,
                                   QObject* parent)
    : QObject(parent)
    , _vehicle(vehicle)
    , _componentId(componentId)
{
    if (info) {
        _info = *info;
    }
}
