/*
 * Declares a fact group whose six facts live inside the object and are offered to QML as CONSTANT
 * properties. The pointer behind a property stays the same; only the value inside the fact
 * changes, when handleMessage() decodes a message.
 */
#pragma once

#include "Fact.h"
#include "FactGroup.h"

// Vibration levels and accelerometer clipping counts, published as the
// vehicle's "vibration".
class VehicleVibrationFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* xAxis READ xAxis CONSTANT)
    Q_PROPERTY(Fact* yAxis READ yAxis CONSTANT)
    Q_PROPERTY(Fact* zAxis READ zAxis CONSTANT)
    Q_PROPERTY(Fact* clipCount1 READ clipCount1 CONSTANT)
    Q_PROPERTY(Fact* clipCount2 READ clipCount2 CONSTANT)
    Q_PROPERTY(Fact* clipCount3 READ clipCount3 CONSTANT)

public:
    explicit VehicleVibrationFactGroup(QObject* parent = nullptr);

    Fact* xAxis() { return &_xAxisFact; }
    Fact* yAxis() { return &_yAxisFact; }
    Fact* zAxis() { return &_zAxisFact; }
    Fact* clipCount1() { return &_clipCount1Fact; }
    Fact* clipCount2() { return &_clipCount2Fact; }
    Fact* clipCount3() { return &_clipCount3Fact; }

    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

private:
    // Held by value: the facts end with the group, so pointers from the accessors must not outlive
    // it.
    Fact _xAxisFact;
    Fact _yAxisFact;
    Fact _zAxisFact;
    Fact _clipCount1Fact;
    Fact _clipCount2Fact;
    Fact _clipCount3Fact;
};
