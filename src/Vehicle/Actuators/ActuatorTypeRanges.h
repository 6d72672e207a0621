#pragma once

#include "MixerSpec.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace Mixer {

// The output-function ranges of the actuator types, kept as sorted,
// disjoint intervals. A range of the metadata may span every function
// number, and a vehicle's types overlap: held as intervals, the ranges cost
// their number (at most two intervals per type) and a lookup one binary
// search, never a walk of a range.
class ActuatorTypeRanges
{
public:
    ActuatorTypeRanges() = default;
    // A range with functionMin above functionMax holds nothing; the parser
    // keeps none such.
    explicit ActuatorTypeRanges(const ActuatorTypes& types);

    // The type a function belongs to: of the types other than "DEFAULT"
    // whose range holds it, the one whose name sorts last; empty when none.
    QString typeOf(int function) const;
    // The type whose values test a function: of all types whose range holds
    // it, "DEFAULT" too, the one whose name sorts first; empty when none.
    QString testedTypeOf(int function) const;

    // The intervals held, the lookups so far and the intervals they read,
    // for tests.
    int intervalCount() const { return static_cast<int>(_intervals.size()); }
    quint64 lookups() const { return _lookups; }
    quint64 lookupSteps() const { return _lookupSteps; }

private:
    // Functions first to last, inclusive, and the indexes into _names of the
    // types chosen there; -1 for none.
    struct Interval {
        int first = 0;
        int last = 0;
        int testedType = -1;
        int type = -1;
    };

    const Interval* _intervalOf(int function) const;
    QString _name(int index) const { return index >= 0 ? _names.at(index) : QString(); }

    // In name order.
    QStringList _names;
    std::vector<Interval> _intervals;
    mutable quint64 _lookups = 0;
    mutable quint64 _lookupSteps = 0;
};

} // namespace Mixer
