#pragma once

#include "Fact.h"
#include "FactGroup.h"

// One gimbal device behind one gimbal manager: its angles as facts, and
// what the controller learnt of its state and its hand-shake.
class Gimbal : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* absoluteRoll READ absoluteRoll CONSTANT)
    Q_PROPERTY(Fact* absolutePitch READ absolutePitch CONSTANT)
    Q_PROPERTY(Fact* bodyYaw READ bodyYaw CONSTANT)
    Q_PROPERTY(Fact* absoluteYaw READ absoluteYaw CONSTANT)
    Q_PROPERTY(Fact* deviceId READ deviceId CONSTANT)
    Q_PROPERTY(Fact* managerCompid READ managerCompid CONSTANT)
    Q_PROPERTY(bool yawLock READ yawLock NOTIFY yawLockChanged)
    Q_PROPERTY(bool retracted READ retracted NOTIFY retractedChanged)
    Q_PROPERTY(bool gimbalHaveControl READ gimbalHaveControl NOTIFY gimbalHaveControlChanged)
    Q_PROPERTY(bool gimbalOthersHaveControl READ gimbalOthersHaveControl NOTIFY gimbalOthersHaveControlChanged)

public:
    Gimbal();

    Fact* absoluteRoll() { return &_absoluteRollFact; }
    Fact* absolutePitch() { return &_absolutePitchFact; }
    Fact* bodyYaw() { return &_bodyYawFact; }
    Fact* absoluteYaw() { return &_absoluteYawFact; }
    Fact* deviceId() { return &_deviceIdFact; }
    Fact* managerCompid() { return &_managerCompidFact; }

    bool yawLock() const { return _yawLock; }
    bool retracted() const { return _retracted; }
    bool gimbalHaveControl() const { return _haveControl; }
    bool gimbalOthersHaveControl() const { return _othersHaveControl; }

    // The device reports these on every attitude message; each reports
    // its signal every time.
    void setYawLock(bool yawLock);
    void setRetracted(bool retracted);
    // The manager's status: signalled only on change.
    void setGimbalHaveControl(bool haveControl);
    void setGimbalOthersHaveControl(bool othersHaveControl);

    // The controller's record of the device's state and of its hand-shake.
    bool neutral = false;
    bool informationReceived = false;
    bool statusReceived = false;
    bool attitudeReceived = false;
    bool complete = false;
    int informationRequestsLeft = 3;
    int statusIntervalRequestsLeft = 6;
    int attitudeIntervalRequestsLeft = 3;

signals:
    void yawLockChanged();
    void retractedChanged();
    void gimbalHaveControlChanged();
    void gimbalOthersHaveControlChanged();

private:
    Fact _absoluteRollFact;
    Fact _absolutePitchFact;
    Fact _bodyYawFact;
    Fact _absoluteYawFact;
    Fact _deviceIdFact;
    Fact _managerCompidFact;

    bool _yawLock = false;
    bool _retracted = false;
    bool _haveControl = false;
    bool _othersHaveControl = false;
};
