#include "FTPManager.h"

#include "Vehicle.h"

FTPManager::FTPManager(Vehicle* vehicle)
    : QObject(vehicle)
{
}

void FTPManager::_mavlinkMessageReceived(const mavlink_message_t& /*message*/)
{
    // Downloads come with the FTP client.
}
