/*
 * Answers which actuator type a function number belongs to, when the types' ranges may overlap.
 * The constructor cuts the ranges into sorted, disjoint intervals, each with its two answers
 * worked out, and the lookups then need only a binary search.
 */
#include "ActuatorTypeRanges.h"

#include <algorithm>
#include <set>
#include <utility>

namespace Mixer {

// With type 0, the default, at 1 to 300 and type 1 at 101 to 112, the ends fall at 1, 101, 113 and
// 301. This gives 1 to 100, 101 to 112 and 113 to 300; testedType is 0 in each, and type is 1 in
// the middle one and -1 in the others.
ActuatorTypeRanges::ActuatorTypeRanges(const ActuatorTypes& types)
    : _names(types.keys())
{
    // A sweep over the range ends: (function, type index) where a range
    // starts, (function after its last, -1 - type index) where it ends.
    std::vector<std::pair<int, int>> ends;
    ends.reserve(2 * static_cast<size_t>(_names.size()));
    int index = 0;
    for (auto type = types.cbegin(); type != types.cend(); ++type, ++index) {
        // An empty range holds no function, and its end would sort before its start.
        if (type->functionMin > type->functionMax) {
            continue;
        }
        ends.emplace_back(type->functionMin, index);
        ends.emplace_back(type->functionMax + 1, -1 - index);
    }
    std::sort(ends.begin(), ends.end());

    // Is -1 if there is no default type; then every type counts as a named one.
    const int defaultIndex = _names.indexOf(defaultActuatorType);
    std::set<int> holding;
    std::set<int> holdingNamed;
    for (size_t e = 0; e < ends.size();) {
        const int function = ends[e].first;
        for (; e < ends.size() && ends[e].first == function; ++e) {
            // Undoes the coding of an end: type 2 was stored as -3, and -1 - (-3) is 2. Type 0
            // ends as -1, so it stays distinct from its start.
            const int type = ends[e].second >= 0 ? ends[e].second : -1 - ends[e].second;
            if (ends[e].second >= 0) {
                holding.insert(type);
                if (type != defaultIndex) {
                    holdingNamed.insert(type);
                }
            } else {
                holding.erase(type);
                holdingNamed.erase(type);
            }
        }
        // Every range that starts also ends, so an interval held by a type
        // has a next end.
        if (holding.empty()) {
            continue;
        }
        Interval interval;
        interval.first = function;
        interval.last = ends[e].first - 1;
        // Where ranges overlap, the lowest index wins for testedType and the highest index other
        // than the default's for type.
        interval.testedType = *holding.cbegin();
        interval.type = holdingNamed.empty() ? -1 : *holdingNamed.crbegin();
        // Joins neighbours with equal answers, as when a type ends that decided neither of them.
        if (!_intervals.empty() && _intervals.back().last + 1 == interval.first &&
            _intervals.back().testedType == interval.testedType && _intervals.back().type == interval.type) {
            _intervals.back().last = interval.last;
        } else {
            _intervals.push_back(interval);
        }
    }
}

// Returns null for a function that no type holds. The pointer refers into _intervals.
const ActuatorTypeRanges::Interval* ActuatorTypeRanges::_intervalOf(int function) const
{
    ++_lookups;
    const auto after = std::upper_bound(_intervals.cbegin(), _intervals.cend(), function,
                                        [this](int number, const Interval& interval) {
                                            ++_lookupSteps;
                                            return number < interval.first;
                                        });
    // No interval starts at or before the function, so there is no predecessor to look at.
    if (after == _intervals.cbegin()) {
        return nullptr;
    }
    const Interval& interval = *(after - 1);
    // Intervals may have gaps: with 1 to 100 and 201 to 208, function 150 finds the first one but
    // lies past its last.
    return function <= interval.last ? &interval : nullptr;
}

QString ActuatorTypeRanges::typeOf(int function) const
{
    const Interval* interval = _intervalOf(function);
    return interval ? _name(interval->type) : QString();
}

QString ActuatorTypeRanges::testedTypeOf(int function) const
{
    const Interval* interval = _intervalOf(function);
    return interval ? _name(interval->testedType) : QString();
}

} // namespace Mixer
