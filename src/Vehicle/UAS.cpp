/*
 * Turns the log messages of one vehicle into signals and sends the receiver pairing command the
 * other way. Messages enter through receiveMessage(), which filters by system id and hands each
 * log message to its relay; the two directions share no state.
 */
#include "UAS.h"

#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QDateTime>

TAV_LOGGING_CATEGORY(UASLog, "UASLog")

UAS::UAS(Vehicle* vehicle)
    : UASInterface(vehicle)
    , _systemId(vehicle->id())
    , _startTimeMs(QDateTime::currentMSecsSinceEpoch())
    , _vehicle(vehicle)
{
}

qint64 UAS::uptimeMs() const
{
    if (_startTimeMs == 0) {
        return 0;
    }
    return QDateTime::currentMSecsSinceEpoch() - _startTimeMs;
}

void UAS::pairRX(int rxType, int rxSubType)
{
    // Null after clearVehicle() and, through QPointer, once the vehicle is destroyed; pairing then
    // does nothing.
    if (!_vehicle) {
        return;
    }
    _vehicle->sendMavCommand(_vehicle->defaultComponentId(), MAV_CMD_START_RX_PAIR, true,
                             static_cast<float>(rxType), static_cast<float>(rxSubType));
}

void UAS::receiveMessage(mavlink_message_t message)
{
    // Messages of other systems may arrive here too; relaying them would mix their logs into this
    // vehicle's.
    if (message.sysid != _systemId) {
        return;
    }
    switch (message.msgid) {
    case MAVLINK_MSG_ID_LOG_ENTRY:
        _relayLogEntry(message);
        break;
    case MAVLINK_MSG_ID_LOG_DATA:
        _relayLogData(message);
        break;
    default:
        break;
    }
}

void UAS::_relayLogEntry(const mavlink_message_t& message)
{
    mavlink_log_entry_t entry;
    mavlink_msg_log_entry_decode(&message, &entry);
    emit logEntry(this, entry.time_utc, entry.size, entry.id, entry.num_logs, entry.last_log_num);
}

void UAS::_relayLogData(const mavlink_message_t& message)
{
    // The signal passes a pointer into this local, which is gone once the method returns.
    mavlink_log_data_t data;
    mavlink_msg_log_data_decode(&message, &data);
    // Receivers read count bytes: more than the message holds would read
    // past it.
    if (data.count > MAVLINK_MSG_LOG_DATA_FIELD_DATA_LEN) {
        return;
    }
    emit logData(this, data.ofs, data.id, data.count, data.data);
}
