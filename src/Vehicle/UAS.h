#pragma once

#include "MAVLinkLib.h"
#include "UASInterface.h"

#include <QLoggingCategory>
#include <QPointer>

class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(UASLog)

// The vehicle's relay of its onboard-log list and log data, and its
// receiver pairing. Made by the live vehicle as its child.
class UAS : public UASInterface
{
    Q_OBJECT

public:
    explicit UAS(Vehicle* vehicle);

    int vehicleId() const override { return _systemId; }
    qint64 uptimeMs() const override;

    // The vehicle is about to go: nothing reaches it through this object any more.
    void clearVehicle() { _vehicle = nullptr; }

public slots:
    void pairRX(int rxType, int rxSubType) override;
    void receiveMessage(mavlink_message_t message);

private:
    void _relayLogEntry(const mavlink_message_t& message);
    void _relayLogData(const mavlink_message_t& message);

    int _systemId = 0;
    qint64 _startTimeMs = 0;
    QPointer<Vehicle> _vehicle;
};
