/*
 * Reuses the local position facts for the vehicle's target, read from POSITION_TARGET_LOCAL_NED.
 * Only the metadata file and the message differ; the inherited _setPositionAndVelocity() stores
 * the values and marks telemetry as available.
 */
#include "VehicleLocalPositionSetpointFactGroup.h"

#include "MAVLinkLib.h"

VehicleLocalPositionSetpointFactGroup::VehicleLocalPositionSetpointFactGroup(QObject* parent)
    : VehicleLocalPositionFactGroup(QStringLiteral(":/json/Vehicle/LocalPositionSetpointFact.json"), parent)
{
}

void VehicleLocalPositionSetpointFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_POSITION_TARGET_LOCAL_NED) {
        return;
    }
    mavlink_position_target_local_ned_t target;
    mavlink_msg_position_target_local_ned_decode(&message, &target);
    _setPositionAndVelocity(target.x, target.y, target.z, target.vx, target.vy, target.vz);
}
