#pragma once

#include "MAVLinkLib.h"

#include <QLoggingCategory>
#include <QObject>

class MAVLinkProtocol;
class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(GimbalLog)

// The gimbals of one vehicle. The vehicle deletes it; QML never owns it.
class GimbalController : public QObject
{
    Q_OBJECT

public:
    GimbalController(MAVLinkProtocol* mavlinkProtocol, Vehicle* vehicle);

public slots:
    // Connected to the vehicle's mavlinkMessageReceived.
    void _mavlinkMessageReceived(const mavlink_message_t& message);

private:
    MAVLinkProtocol* _mavlinkProtocol;
    Vehicle* _vehicle;
};
