/*
 * Reads an integer from JSON, where Qt hands out numbers as doubles, and falls back to the default
 * unless the value is whole and in range.
 */
#include "ActuatorJson.h"

#include "Tav.h"
#include "TavLoggingCategory.h"

#include <QJsonObject>
#include <QJsonValue>

namespace ActuatorJson {

int readInt(const QJsonObject& object, const QString& key, int defaultValue, int min, int max)
{
    const QJsonValue value = object.value(key);
    // A number written as a string, such as "5", also ends here, without a warning.
    if (!value.isDouble()) {
        return defaultValue;
    }
    const double number = value.toDouble();
    const std::optional<int> result = Tav::checkedIntegral<int>(number, min, max);
    // The comparison catches fractions: 2.5 narrowed to 2 no longer equals the number read.
    if (!result || *result != number) {
        qCWarning(ActuatorsConfigLog) << "Invalid value for" << key << ":" << number;
        return defaultValue;
    }
    return *result;
}

} // namespace ActuatorJson
