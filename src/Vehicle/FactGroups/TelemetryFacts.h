#pragma once

#include <QVariant>

#include <cstdint>
#include <limits>

class Fact;

// How every telemetry group stores what a vehicle reports.
namespace TelemetryFacts {

// Most groups show what they received once a second.
inline constexpr int updateRateMsecs = 1000;

// Many fields come in hundredths of their unit.
inline constexpr double centiUnitsPerUnit = 100.0;

// Held by a fact whose value was not received, or arrived as the field's
// no-value marker.
inline constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

// The no-value marker of a temperature in hundredths of a degree.
inline constexpr int16_t unknownTemperature = INT16_MAX;

// Sets a received value. A value that is not known is kept as noValue by
// every fact, integer-typed ones included: they cannot convert it, and
// refusing it would leave the last value on show. noValue over noValue
// changes nothing, so a repeated marker signals nothing either.
void setValue(Fact& fact, const QVariant& value);

// The field, or noValue when it carries its no-value marker.
template <typename T>
double valueOrNoValue(T field, T noValueMarker)
{
    return field == noValueMarker ? noValue : static_cast<double>(field);
}

} // namespace TelemetryFacts
