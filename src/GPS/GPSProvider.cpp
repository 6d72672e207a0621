#include "GPSProvider.h"

GPSProvider::GPSProvider(const QString& device, GPSType type)
    : _device(device)
    , _type(type)
{
}
