/*
 * Feeds the inherited GPS facts from GPS2_RAW alone. The override does not call the base handler,
 * so GPS_RAW_INT and the high latency messages leave this group untouched.
 */
#include "VehicleGPS2FactGroup.h"

#include "MAVLinkLib.h"

VehicleGPS2FactGroup::VehicleGPS2FactGroup(QObject* parent)
    : VehicleGPSFactGroup(parent)
{
}

void VehicleGPS2FactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_GPS2_RAW) {
        return;
    }
    mavlink_gps2_raw_t gps2Raw;
    mavlink_msg_gps2_raw_decode(&message, &gps2Raw);
    _setRawFix(gps2Raw.lat, gps2Raw.lon, gps2Raw.satellites_visible, gps2Raw.eph, gps2Raw.epv, gps2Raw.cog,
               gps2Raw.fix_type);
}
