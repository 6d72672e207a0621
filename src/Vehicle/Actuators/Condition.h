#pragma once

#include <QString>

class Fact;
class ParameterManager;

// A test of one Bool or Int32 parameter of the vehicle's default component,
// written in the actuator metadata as "true", "false" or a parameter name,
// an operator and an integer without blanks ("CA_AIRFRAME==0"). Evaluated
// afresh on every call; whoever needs updates follows fact().
class Condition
{
public:
    enum class Operation {
        AlwaysTrue = 0,
        AlwaysFalse = 1,
        GreaterThan = 2,
        GreaterEqual = 3,
        Equal = 4,
        NotEqual = 5,
        LessThan = 6,
        LessEqual = 7,
    };

    Condition() = default;
    Condition(const QString& condition, ParameterManager* parameterManager);

    bool evaluate() const;

    QString parameter() const { return _parameter; }
    Operation operation() const { return _operation; }
    int value() const { return _value; }
    // Null when the parameter is missing or of another type; not owned.
    Fact* fact() const { return _fact; }

private:
    void _parseOperation(const QString& operation);
    void _lookUpFact(ParameterManager* parameterManager);

    QString _parameter;
    Operation _operation = Operation::AlwaysTrue;
    int _value = 0;
    Fact* _fact = nullptr;
};
