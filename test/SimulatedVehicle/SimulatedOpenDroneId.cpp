/*
 * Keeps one arm status payload that a repeating timer hands to the endpoint, so each report
 * carries what the last start call stored.
 */
#include "SimulatedOpenDroneId.h"

#include "SimulatedMavlinkEndpoint.h"

#include <cstring>

SimulatedOpenDroneId::SimulatedOpenDroneId(SimulatedMavlinkEndpoint& endpoint, QObject* parent)
    : QObject(parent)
    , _endpoint(endpoint)
{
    _timer.setInterval(armStatusIntervalMs);
    connect(&_timer, &QTimer::timeout, this, &SimulatedOpenDroneId::_sendArmStatus);
}

void SimulatedOpenDroneId::startArmStatus(uint8_t componentId, MAV_ODID_ARM_STATUS status, const QString& error)
{
    _componentId = componentId;
    _armStatus = {};
    _armStatus.status = status;
    const QByteArray text = error.toLatin1();
    // Copies no more than the field holds: a text that fills it gets no terminating zero, a
    // shorter one keeps the zeros set above.
    std::memcpy(_armStatus.error, text.constData(), std::min(sizeof(_armStatus.error), size_t(text.size())));
    _timer.start();
    _sendArmStatus();
}

void SimulatedOpenDroneId::stopArmStatus()
{
    _timer.stop();
}

void SimulatedOpenDroneId::_sendArmStatus()
{
    _endpoint.sendPayloadFrom(_componentId, MAVLINK_MSG_ID_OPEN_DRONE_ID_ARM_STATUS, &_armStatus, sizeof(_armStatus));
}
