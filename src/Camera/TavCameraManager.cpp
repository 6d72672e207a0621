#include "TavCameraManager.h"

TavCameraManager::TavCameraManager(Vehicle* vehicle)
    : _vehicle(vehicle)
{
}
