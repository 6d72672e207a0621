#include "TavCameraManager.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(CameraManagerLog, "CameraManagerLog")

TavCameraManager::TavCameraManager(Vehicle* vehicle)
    : _vehicle(vehicle)
{
}
