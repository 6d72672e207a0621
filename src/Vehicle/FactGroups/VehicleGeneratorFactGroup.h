/*
 * Publishes the generator's readings as facts and its status flags as a plain list of integers.
 * The fact properties are CONSTANT, since each fact object stays the same while its value changes.
 * The list is replaced as a whole and therefore needs its own change signal.
 */
#pragma once

#include "Fact.h"
#include "FactGroup.h"

#include <QList>

#include <cstdint>

// An electrical generator's state, published as the vehicle's "generator".
// It never reports telemetry as available.
class VehicleGeneratorFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* status READ status CONSTANT)
    Q_PROPERTY(Fact* genSpeed READ genSpeed CONSTANT)
    Q_PROPERTY(Fact* batteryCurrent READ batteryCurrent CONSTANT)
    Q_PROPERTY(Fact* loadCurrent READ loadCurrent CONSTANT)
    Q_PROPERTY(Fact* powerGenerated READ powerGenerated CONSTANT)
    Q_PROPERTY(Fact* busVoltage READ busVoltage CONSTANT)
    Q_PROPERTY(Fact* batCurrentSetpoint READ batCurrentSetpoint CONSTANT)
    Q_PROPERTY(Fact* rectifierTemp READ rectifierTemp CONSTANT)
    Q_PROPERTY(Fact* genTemp READ genTemp CONSTANT)
    Q_PROPERTY(Fact* runtime READ runtime CONSTANT)
    Q_PROPERTY(Fact* timeMaintenance READ timeMaintenance CONSTANT)
    Q_PROPERTY(QList<int> flagsListGenerator READ flagsListGenerator NOTIFY flagsListGeneratorChanged)

public:
    explicit VehicleGeneratorFactGroup(QObject* parent = nullptr);

    // The full bitmask as one number; flagsListGenerator() gives the same information bit by bit.
    Fact* status() { return &_statusFact; }
    Fact* genSpeed() { return &_genSpeedFact; }
    Fact* batteryCurrent() { return &_batteryCurrentFact; }
    Fact* loadCurrent() { return &_loadCurrentFact; }
    Fact* powerGenerated() { return &_powerGeneratedFact; }
    Fact* busVoltage() { return &_busVoltageFact; }
    Fact* batCurrentSetpoint() { return &_batCurrentSetpointFact; }
    Fact* rectifierTemp() { return &_rectifierTempFact; }
    Fact* genTemp() { return &_genTempFact; }
    Fact* runtime() { return &_runtimeFact; }
    // In seconds, like runtime, but signed: it drops below zero once maintenance is overdue.
    Fact* timeMaintenance() { return &_timeMaintenanceFact; }

    // One entry per status flag bit 0 to 22 (MAV_GENERATOR_STATUS_FLAG): 1
    // when set, 0 when clear. Empty until the first message.
    QList<int> flagsListGenerator() const { return _flagsListGenerator; }

    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

signals:
    // Not sent for each message, only when the list has been rebuilt.
    void flagsListGeneratorChanged();

private:
    // Takes 0 when the status is unknown, which yields a list of zeros rather than an empty one.
    void _updateFlags(uint32_t flags);

    Fact _statusFact;
    Fact _genSpeedFact;
    Fact _batteryCurrentFact;
    Fact _loadCurrentFact;
    Fact _powerGeneratedFact;
    Fact _busVoltageFact;
    Fact _batCurrentSetpointFact;
    Fact _rectifierTempFact;
    Fact _genTempFact;
    Fact _runtimeFact;
    Fact _timeMaintenanceFact;

    QList<int> _flagsListGenerator;
    // Means something only while _flagsListGenerator is not empty; before that, the 0 is just a
    // starting value and not a received state.
    uint32_t _lastFlags = 0;
};
