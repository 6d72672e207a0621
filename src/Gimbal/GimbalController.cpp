#include "GimbalController.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(GimbalLog, "GimbalLog")

GimbalController::GimbalController(MAVLinkProtocol* mavlinkProtocol, Vehicle* vehicle)
    : _mavlinkProtocol(mavlinkProtocol)
    , _vehicle(vehicle)
{
}

void GimbalController::_mavlinkMessageReceived(const mavlink_message_t& /*message*/)
{
    // Gimbal discovery and control come with the gimbal service.
}
