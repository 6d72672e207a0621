#pragma once

#include "Fact.h"
#include "FactGroup.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>

class QmlObjectListModel;

// One battery of the vehicle, published as "battery" followed by its id.
// The groups are made on demand, one per battery id, and listed in the
// vehicle's battery list.
class VehicleBatteryFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* id READ id CONSTANT)
    Q_PROPERTY(Fact* function READ function CONSTANT)
    Q_PROPERTY(Fact* type READ type CONSTANT)
    Q_PROPERTY(Fact* voltage READ voltage CONSTANT)
    Q_PROPERTY(Fact* current READ current CONSTANT)
    Q_PROPERTY(Fact* mahConsumed READ mahConsumed CONSTANT)
    Q_PROPERTY(Fact* temperature READ temperature CONSTANT)
    Q_PROPERTY(Fact* percentRemaining READ percentRemaining CONSTANT)
    Q_PROPERTY(Fact* timeRemaining READ timeRemaining CONSTANT)
    Q_PROPERTY(Fact* timeRemainingStr READ timeRemainingStr CONSTANT)
    Q_PROPERTY(Fact* chargeState READ chargeState CONSTANT)
    Q_PROPERTY(Fact* instantPower READ instantPower CONSTANT)

public:
    // The battery id that HIGH_LATENCY2's battery reading is kept under.
    static constexpr uint8_t highLatencyBatteryId = 0;
    // BATTERY_STATUS's voltage of a cell that is not there.
    static constexpr uint16_t noCell = UINT16_MAX;

    // Publishes a group that groupForBatteryId made as a child group of the
    // vehicle, under the given name.
    using AddToVehicle = std::function<void(FactGroup* group, const QString& name)>;

    VehicleBatteryFactGroup(uint8_t batteryId, QObject* parent);

    // The group of a battery id from the vehicle's battery list, which stays
    // in ascending id order. A missing group is made with the list as its
    // parent, inserted in its place and handed to addToVehicle.
    static VehicleBatteryFactGroup* groupForBatteryId(QmlObjectListModel* batteries, uint8_t batteryId,
                                                      const AddToVehicle& addToVehicle);

    Fact* id() { return &_idFact; }
    Fact* function() { return &_batteryFunctionFact; }
    Fact* type() { return &_batteryTypeFact; }
    Fact* voltage() { return &_voltageFact; }
    Fact* current() { return &_currentFact; }
    Fact* mahConsumed() { return &_mahConsumedFact; }
    Fact* temperature() { return &_temperatureFact; }
    Fact* percentRemaining() { return &_percentRemainingFact; }
    Fact* timeRemaining() { return &_timeRemainingFact; }
    Fact* timeRemainingStr() { return &_timeRemainingStrFact; }
    Fact* chargeState() { return &_chargeStateFact; }
    Fact* instantPower() { return &_instantPowerFact; }

    // Each group takes the messages of its own battery: BATTERY_STATUS of
    // its id, and the high-latency messages for battery 0. The vehicle makes
    // the group of a message before its groups see the message.
    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

private slots:
    void _timeRemainingChanged(const QVariant& value);

private:
    uint8_t _batteryId() const;
    void _handleBatteryStatus(const mavlink_message_t& message);
    void _handleHighLatency(const mavlink_message_t& message);
    void _handleHighLatency2(const mavlink_message_t& message);

    Fact _idFact;
    Fact _batteryFunctionFact;
    Fact _batteryTypeFact;
    Fact _voltageFact;
    Fact _currentFact;
    Fact _mahConsumedFact;
    Fact _temperatureFact;
    Fact _percentRemainingFact;
    Fact _timeRemainingFact;
    Fact _timeRemainingStrFact;
    Fact _chargeStateFact;
    Fact _instantPowerFact;
};
