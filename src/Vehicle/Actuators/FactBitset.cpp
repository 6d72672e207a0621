/*
 * Keeps a Bool fact and one bit of an integer parameter in step both ways; _ignoreChanges stops a
 * write to one side from coming back as a change of the other.
 */
#include "FactBitset.h"

FactBitset::FactBitset(QObject* parent, Fact* integerFact, int bit)
    : Fact(0, QString(), FactMetaData::ValueType_t::Bool, parent)
    , _integerFact(integerFact)
    , _bit(bit)
{
    Q_ASSERT(isValidBit(bit));
    // Set up before the connections exist, so taking over the bit does not write to the parameter.
    forceSetRawValue(false);
    onIntegerFactChanged();
    connect(this, &Fact::rawValueChanged, this, &FactBitset::onThisFactChanged);
    connect(_integerFact, &Fact::rawValueChanged, this, &FactBitset::onIntegerFactChanged);
}

// The parameter's 32 bits, whether it is held signed or unsigned.
quint32 FactBitset::_bits() const
{
    return static_cast<quint32>(_integerFact->rawValue().toLongLong());
}

void FactBitset::onIntegerFactChanged()
{
    if (_ignoreChanges) {
        return;
    }
    _ignoreChanges = true;
    setRawValue(((_bits() >> _bit) & 1u) != 0);
    _ignoreChanges = false;
}

void FactBitset::onThisFactChanged()
{
    if (_ignoreChanges) {
        return;
    }
    _ignoreChanges = true;
    // With the parameter at 5 (binary 101), switching bit 1 on gives 7, and switching bit 0 off
    // gives 4.
    const quint32 mask = 1u << _bit;
    const quint32 bits = rawValue().toBool() ? (_bits() | mask) : (_bits() & ~mask);
    // Bit 31 makes a signed parameter negative, while other types get the same bits as a positive
    // number.
    if (_integerFact->type() == FactMetaData::ValueType_t::Int32) {
        _integerFact->forceSetRawValue(static_cast<qint32>(bits));
    } else {
        _integerFact->forceSetRawValue(static_cast<qlonglong>(bits));
    }
    _ignoreChanges = false;
}
