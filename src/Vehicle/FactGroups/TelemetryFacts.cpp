/*
 * Stores readings so that a NaN also reaches facts whose type cannot hold one, and a repeated NaN
 * is dropped.
 */
#include "TelemetryFacts.h"

#include "Fact.h"

#include <cmath>

namespace {

bool isNoValue(const QVariant& value)
{
    const int type = value.userType();
    return (type == QMetaType::Double || type == QMetaType::Float) && std::isnan(value.toDouble());
}

} // namespace

namespace TelemetryFacts {

void setValue(Fact& fact, const QVariant& value)
{
    if (!isNoValue(value)) {
        fact.setRawValue(value);
        return;
    }
    // NaN never equals itself, so both sides are tested for NaN instead of being compared.
    if (isNoValue(fact.rawValue())) {
        return;
    }
    QVariant typedValue;
    QString errorString;
    // The converted copy is discarded; only whether the conversion succeeds matters, as that picks
    // the setter.
    if (fact.metaData()->convertAndValidateRaw(value, true, typedValue, errorString)) {
        fact.setRawValue(value);
    } else {
        fact._containerSetRawValue(value);
    }
}

} // namespace TelemetryFacts
