#include "Autotune.h"

#include "Vehicle.h"

Autotune::Autotune(Vehicle* vehicle)
    : QObject(vehicle)
{
}
