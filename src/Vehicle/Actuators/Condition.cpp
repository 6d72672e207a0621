/*
 * Turns a condition text into an operation, a parameter and an int once, in the constructor, and
 * then compares the parameter's current value in evaluate(). A text that cannot be parsed leaves
 * the default AlwaysTrue in place, so it counts as met. A well-formed comparison whose parameter
 * is missing or of an unsupported type counts as not met, because _fact stays null.
 */
#include "Condition.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "TavLoggingCategory.h"

#include <QRegularExpression>

Condition::Condition(const QString& condition, ParameterManager* parameterManager)
{
    if (condition == QLatin1String("true")) {
        return;
    }
    if (condition == QLatin1String("false")) {
        _operation = Operation::AlwaysFalse;
        return;
    }
    // "CA_AIRFRAME>=-2" splits into "CA_AIRFRAME", ">=" and "-2". The operator group takes any run
    // of these characters, such as "=<"; _parseOperation sorts out the ones that mean nothing.
    static const QRegularExpression syntax(QStringLiteral("^([0-9A-Za-z_-]+)([\\!=<>]+)(-?\\d+)$"));
    const QRegularExpressionMatch match = syntax.match(condition);
    if (!match.hasMatch()) {
        return;
    }
    bool converted = false;
    const int value = match.captured(3).toInt(&converted);
    if (!converted) {
        // Digits beyond the range of an int: no parameter holds such a value.
        qCWarning(ActuatorsConfigLog) << "Condition value out of range:" << match.captured(3);
        return;
    }
    // Nothing is stored before the number is known to fit, so a rejected condition keeps an empty
    // parameter name and evaluates to true.
    _parameter = match.captured(1);
    _value = value;
    _parseOperation(match.captured(2));
    qCDebug(ActuatorsConfigLog) << "Condition: Param:" << _parameter << "op:" << match.captured(2) << "value:" << _value;
    _lookUpFact(parameterManager);
}

void Condition::_parseOperation(const QString& operation)
{
    static const QList<QPair<QString, Operation>> operations = {
        {QStringLiteral(">"), Operation::GreaterThan}, {QStringLiteral(">="), Operation::GreaterEqual},
        {QStringLiteral("=="), Operation::Equal},      {QStringLiteral("!="), Operation::NotEqual},
        {QStringLiteral("<"), Operation::LessThan},    {QStringLiteral("<="), Operation::LessEqual},
    };
    for (const auto& [text, op] : operations) {
        if (text == operation) {
            _operation = op;
            return;
        }
    }
    // _operation is still AlwaysTrue here, so evaluate() returns true without looking at the
    // parameter.
    qCWarning(ActuatorsConfigLog) << "Unknown condition operation: " << operation;
}

void Condition::_lookUpFact(ParameterManager* parameterManager)
{
    // The lookup happens once: a parameter that turns up after construction is not picked up.
    if (!parameterManager || !parameterManager->parameterExists(ParameterManager::defaultComponentId, _parameter)) {
        qCDebug(ActuatorsConfigLog) << "Condition: Param does not exist:" << _parameter;
        return;
    }
    Fact* fact = parameterManager->getParameter(ParameterManager::defaultComponentId, _parameter);
    const FactMetaData::ValueType_t type = fact->type();
    if (type == FactMetaData::ValueType_t::Bool || type == FactMetaData::ValueType_t::Int32) {
        _fact = fact;
    } else {
        qCDebug(ActuatorsConfigLog) << "Condition: Unsupported param type:" << static_cast<int>(type);
    }
}

bool Condition::evaluate() const
{
    if (_operation == Operation::AlwaysFalse) {
        return false;
    }
    if (_operation == Operation::AlwaysTrue || _parameter.isEmpty()) {
        return true;
    }
    if (!_fact) {
        return false;
    }
    // Only Bool and Int32 facts are kept, so the value is an int as it is.
    const int value = _fact->rawValue().toInt();
    switch (_operation) {
    case Operation::GreaterThan:
        return value > _value;
    case Operation::GreaterEqual:
        return value >= _value;
    case Operation::Equal:
        return value == _value;
    case Operation::NotEqual:
        return value != _value;
    case Operation::LessThan:
        return value < _value;
    case Operation::LessEqual:
        return value <= _value;
    // Both were answered before the switch; naming them keeps every Operation covered without a
    // default label.
    case Operation::AlwaysTrue:
    case Operation::AlwaysFalse:
        break;
    }
    return true;
}
