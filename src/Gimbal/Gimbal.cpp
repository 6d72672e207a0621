/*
 * Sets up a gimbal's facts and stores its state flags, telling listeners through signals. The
 * facts are registered once in the constructor; after that the values are written from outside
 * through the accessors and setters.
 */
#include "Gimbal.h"

namespace {

constexpr int gimbalUpdateRateMsecs = 100;

} // namespace

Gimbal::Gimbal()
    : FactGroup(gimbalUpdateRateMsecs, QStringLiteral(":/json/Vehicle/GimbalFact.json"))
    , _absoluteRollFact(0, QStringLiteral("gimbalRoll"), FactMetaData::ValueType_t::Float, this)
    , _absolutePitchFact(0, QStringLiteral("gimbalPitch"), FactMetaData::ValueType_t::Float, this)
    , _bodyYawFact(0, QStringLiteral("gimbalYaw"), FactMetaData::ValueType_t::Float, this)
    , _absoluteYawFact(0, QStringLiteral("gimbalAzimuth"), FactMetaData::ValueType_t::Float, this)
    , _deviceIdFact(0, QStringLiteral("deviceId"), FactMetaData::ValueType_t::Uint8, this)
    , _managerCompidFact(0, QStringLiteral("managerCompid"), FactMetaData::ValueType_t::Uint8, this)
{
    // Each fact is registered under its own name. The zero matters for the two ids:
    // GimbalController reads an id of 0 as not yet known.
    for (Fact* fact : {&_absoluteRollFact, &_absolutePitchFact, &_bodyYawFact, &_absoluteYawFact, &_deviceIdFact,
                       &_managerCompidFact}) {
        _addFact(fact, fact->name());
        fact->setRawValue(0);
    }
}

void Gimbal::setYawLock(bool yawLock)
{
    _yawLock = yawLock;
    emit yawLockChanged();
}

void Gimbal::setRetracted(bool retracted)
{
    _retracted = retracted;
    emit retractedChanged();
}

void Gimbal::setGimbalHaveControl(bool haveControl)
{
    // Manager status repeats the same answer again and again, so without this test bindings would
    // be re-evaluated on each message.
    if (haveControl == _haveControl) {
        return;
    }
    _haveControl = haveControl;
    emit gimbalHaveControlChanged();
}

void Gimbal::setGimbalOthersHaveControl(bool othersHaveControl)
{
    if (othersHaveControl == _othersHaveControl) {
        return;
    }
    _othersHaveControl = othersHaveControl;
    emit gimbalOthersHaveControlChanged();
}
