#pragma once

#include "MAVLinkLib.h"

#include <QObject>

class Vehicle;

// The vehicle's MAVLink FTP client, parented to it.
class FTPManager : public QObject
{
    Q_OBJECT

public:
    explicit FTPManager(Vehicle* vehicle);

    // FILE_TRANSFER_PROTOCOL traffic of the vehicle.
    void _mavlinkMessageReceived(const mavlink_message_t& message);
};
