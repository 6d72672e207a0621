#include "ComponentInformationManager.h"

#include "Vehicle.h"

ComponentInformationManager::ComponentInformationManager(Vehicle* vehicle)
    : QObject(vehicle)
{
}
