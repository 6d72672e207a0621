/*
 * Declares the group with numbered accessors over fact arrays, because a property needs a getter
 * of its own while the message handling is simpler with a loop. Accessor numbers start at 1 and
 * array positions at 0.
 */
#pragma once

#include "Fact.h"
#include "FactGroup.h"

// Four ESCs of the vehicle, published as the vehicle's "escStatus". A
// vehicle with more ESCs sends one message per four; the group shows the
// latest, and index names its first ESC.
class VehicleEscStatusFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* index READ index CONSTANT)
    Q_PROPERTY(Fact* rpm1 READ rpm1 CONSTANT)
    Q_PROPERTY(Fact* rpm2 READ rpm2 CONSTANT)
    Q_PROPERTY(Fact* rpm3 READ rpm3 CONSTANT)
    Q_PROPERTY(Fact* rpm4 READ rpm4 CONSTANT)
    Q_PROPERTY(Fact* current1 READ current1 CONSTANT)
    Q_PROPERTY(Fact* current2 READ current2 CONSTANT)
    Q_PROPERTY(Fact* current3 READ current3 CONSTANT)
    Q_PROPERTY(Fact* current4 READ current4 CONSTANT)
    Q_PROPERTY(Fact* voltage1 READ voltage1 CONSTANT)
    Q_PROPERTY(Fact* voltage2 READ voltage2 CONSTANT)
    Q_PROPERTY(Fact* voltage3 READ voltage3 CONSTANT)
    Q_PROPERTY(Fact* voltage4 READ voltage4 CONSTANT)

public:
    // Registers the index first, then the speeds, currents and voltages.
    explicit VehicleEscStatusFactGroup(QObject* parent = nullptr);

    // Needed to read the other facts, as rpm1 is not always the vehicle's first ESC.
    Fact* index() { return &_indexFact; }
    Fact* rpm1() { return &_rpmFacts[0]; }
    Fact* rpm2() { return &_rpmFacts[1]; }
    Fact* rpm3() { return &_rpmFacts[2]; }
    Fact* rpm4() { return &_rpmFacts[3]; }
    Fact* current1() { return &_currentFacts[0]; }
    Fact* current2() { return &_currentFacts[1]; }
    Fact* current3() { return &_currentFacts[2]; }
    Fact* current4() { return &_currentFacts[3]; }
    Fact* voltage1() { return &_voltageFacts[0]; }
    Fact* voltage2() { return &_voltageFacts[1]; }
    Fact* voltage3() { return &_voltageFacts[2]; }
    Fact* voltage4() { return &_voltageFacts[3]; }

    // Replaces the index and all four slots together, so they belong to one message.
    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

private:
    // Equals the length of the arrays in ESC_STATUS, and has to be declared before the members it
    // sizes.
    static constexpr int _escsPerMessage = 4;

    Fact _indexFact;
    Fact _rpmFacts[_escsPerMessage];
    Fact _currentFacts[_escsPerMessage];
    Fact _voltageFacts[_escsPerMessage];
};
