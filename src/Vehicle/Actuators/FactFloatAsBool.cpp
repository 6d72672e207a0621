/*
 * Keeps a Bool fact and the sign of a float parameter in step both ways; _ignoreChanges stops
 * either slot from answering a change that the other one is making.
 */
#include "FactFloatAsBool.h"

#include <cmath>

FactFloatAsBool::FactFloatAsBool(QObject* parent, Fact* floatFact)
    : Fact(0, QString(), FactMetaData::ValueType_t::Bool, parent)
    , _floatFact(floatFact)
{
    _ignoreChanges = true;
    forceSetRawValue(_floatIsPositive());
    _ignoreChanges = false;
    connect(this, &Fact::rawValueChanged, this, &FactFloatAsBool::onThisFactChanged);
    connect(_floatFact, &Fact::rawValueChanged, this, &FactFloatAsBool::onFloatFactChanged);
}

bool FactFloatAsBool::_floatIsPositive() const
{
    // Zero, negative values and NaN all read as off.
    return _floatFact->rawValue().toFloat() > 0.0f;
}

void FactFloatAsBool::onFloatFactChanged()
{
    if (_ignoreChanges) {
        return;
    }
    _ignoreChanges = true;
    forceSetRawValue(_floatIsPositive());
    _ignoreChanges = false;
}

void FactFloatAsBool::onThisFactChanged()
{
    if (_ignoreChanges) {
        return;
    }
    _ignoreChanges = true;
    // Starting from the magnitude makes the result independent of the present sign: at -0.05, on
    // writes 0.05 and off writes -0.05 again.
    const float magnitude = std::fabs(_floatFact->rawValue().toFloat());
    _floatFact->forceSetRawValue(rawValue().toBool() ? magnitude : -magnitude);
    // A parameter at 0 has no sign to flip: the switch shows what the
    // parameter holds, not what was asked.
    setRawValue(_floatIsPositive());
    _ignoreChanges = false;
}
