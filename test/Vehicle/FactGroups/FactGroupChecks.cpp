/*
 * Compares the facts of a group with expected names and values, and drives the group by hand
 * through its message hook and its update tick. The value check looks up each fact by name and
 * compares raw values, with a tolerance for numbers and exactly for the rest. A QtTest macro that
 * fails returns from the helper only, so the calling test carries on after it.
 */
#include "FactGroupChecks.h"

#include "Fact.h"
#include "FactGroup.h"

#include <QMetaObject>
#include <QTest>

#include <cmath>

namespace {

// Values decoded from single-precision fields keep about seven digits.
constexpr double relativeTolerance = 1e-6;

// Bools and strings are ruled out first because QVariant can convert both to double, and true
// would then match 1.
bool isNumber(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
    case QMetaType::QString:
        return false;
    default:
        return value.canConvert<double>();
    }
}

bool numbersMatch(double actual, double expected)
{
    if (std::isnan(expected) || std::isnan(actual)) {
        return std::isnan(expected) && std::isnan(actual);
    }
    // The tolerance is absolute up to 1 and relative above it: 1e-6 for an expected 0, about
    // 4.7e-5 for 47.4.
    return std::fabs(actual - expected) <= relativeTolerance * std::max(1.0, std::fabs(expected));
}

} // namespace

namespace FactGroupChecks {

void tick(FactGroup& group)
{
    QVERIFY(QMetaObject::invokeMethod(&group, "_updateAllValues"));
}

void feed(FactGroup& group, const Messages& messages)
{
    for (const mavlink_message_t& message : messages) {
        group.handleMessage(nullptr, message);
    }
}

void verifyFacts(FactGroup& group, const QVariantMap& expected)
{
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        Fact* fact = group.getFact(it.key());
        QVERIFY2(fact, qPrintable(it.key()));
        const QVariant actual = fact->rawValue();
        const QByteArray what =
            QStringLiteral("%1: %2, expected %3").arg(it.key(), actual.toString(), it.value().toString()).toUtf8();
        if (isNumber(it.value())) {
            QVERIFY2(numbersMatch(actual.toDouble(), it.value().toDouble()), what.constData());
        } else {
            QVERIFY2(actual == it.value(), what.constData());
        }
    }
}

void verifyRegistration(FactGroup& group, const QStringList& factNames)
{
    QCOMPARE(group.factNames(), factNames);
    for (const QString& name : factNames) {
        Fact* fact = group.getFact(name);
        QVERIFY2(!fact->shortDescription().isEmpty(), qPrintable(name + " has no metadata"));
        QVERIFY2(!fact->sendValueChangedSignals(), qPrintable(name + " is not batched"));
    }
}

} // namespace FactGroupChecks
