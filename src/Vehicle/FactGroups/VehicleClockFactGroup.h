#pragma once

#include "Fact.h"
#include "FactGroup.h"

// The ground station's own clock for the vehicle's views, published as the
// vehicle's "clock"; it reads no message and refreshes on every tick.
class VehicleClockFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* currentTime READ currentTime CONSTANT)
    Q_PROPERTY(Fact* currentUTCTime READ currentUTCTime CONSTANT)
    Q_PROPERTY(Fact* currentDate READ currentDate CONSTANT)

public:
    explicit VehicleClockFactGroup(QObject* parent = nullptr);

    Fact* currentTime() { return &_currentTimeFact; }
    Fact* currentUTCTime() { return &_currentUTCTimeFact; }
    Fact* currentDate() { return &_currentDateFact; }

protected slots:
    void _updateAllValues() override;

private:
    Fact _currentTimeFact;
    Fact _currentUTCTimeFact;
    Fact _currentDateFact;
};
