#pragma once

#include <QObject>

#include <cstdint>

// What the onboard-log download tool and the receiver pairing see of a
// vehicle's UAS object.
class UASInterface : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual int vehicleId() const = 0;
    // Milliseconds since the object was made.
    virtual qint64 uptimeMs() const = 0;

signals:
    void logEntry(UASInterface* uas, uint32_t time_utc, uint32_t size, uint16_t id, uint16_t num_logs,
                  uint16_t last_log_num);
    // data holds count bytes and is valid only during direct delivery.
    void logData(UASInterface* uas, uint32_t ofs, uint16_t id, uint8_t count, const uint8_t* data);

public slots:
    virtual void pairRX(int rxType, int rxSubType) = 0;
};
