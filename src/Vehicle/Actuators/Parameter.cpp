/*
 * Fills a parameter description from its JSON object and builds concrete parameter names from the
 * stored name template.
 */
#include "Parameter.h"

#include "ActuatorJson.h"
#include "TavLoggingCategory.h"

#include <QJsonObject>
#include <QJsonValue>

void Parameter::parse(const QJsonValue& jsonValue)
{
    const QJsonObject object = jsonValue.toObject();
    label = object.value(QStringLiteral("label")).toString();
    name = object.value(QStringLiteral("name")).toString();
    indexOffset = ActuatorJson::readInt(object, QStringLiteral("index-offset"), 0, -ActuatorJson::maxIndex,
                                        ActuatorJson::maxIndex);
    const QString showAs = object.value(QStringLiteral("show-as")).toString();
    if (showAs == QLatin1String("true-if-positive")) {
        displayOption = DisplayOption::TrueIfPositive;
    } else if (showAs == QLatin1String("bitset")) {
        displayOption = DisplayOption::Bitset;
    } else if (!showAs.isEmpty()) {
        // An unknown value leaves displayOption untouched, so a new object stays at Default.
        qCDebug(ActuatorsConfigLog) << "Unknown param display option (show-as):" << showAs;
    }
    advanced = object.value(QStringLiteral("advanced")).toBool(false);
}

// Works on a copy because replace() changes the string in place. "OUT${i}_FN" with 3 gives
// "OUT3_FN"; indexOffset is not added here.
QString Parameter::nameForIndex(int index) const
{
    QString result = name;
    return result.replace(QLatin1String("${i}"), QString::number(index));
}
