#pragma once

#include "Condition.h"
#include "Parameter.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The mixer section of the actuator metadata as parsed: the vehicle's
// geometry options, their actuator groups and the rules between per-item
// parameters.
namespace Mixer {

// What a per-item parameter stands for in the geometry.
enum class Function {
    None = 0,
    PositionX = 1,
    PositionY = 2,
    PositionZ = 3,
    SpinDirection = 4,
    AxisX = 5,
    AxisY = 6,
    AxisZ = 7,
    Type = 8,
};

struct OutputFunctionInfo {
    QString label;
    Condition noteCondition;
    QString note;
    bool excludeFromActuatorTesting = false;
    // The actuator type whose function range holds the number; empty when none.
    QString actuatorType;
};

struct ActuatorTypeValues {
    float min = 0.0f;
    float max = 0.0f;
    float defaultValue = 0.0f;
    bool reversible = false;
};

struct ActuatorTypeInfo {
    int functionMin = 0;
    int functionMax = 0;
    ActuatorTypeValues values;
    QList<Parameter> perItemParameters;
    int labelIndexOffset = 0;
};

struct PerItemParam : Parameter {
    QString identifier;
    Function function = Function::None;
    // Fixed per-item values, used when the name is empty.
    QList<float> values;
};

struct ActuatorGroupSpec {
    QString groupLabel;
    // The parameter holding the number of items; empty for a fixed count.
    QString countParam;
    int fixedCount = 0;
    QString actuatorType;
    bool required = false;
    QList<Parameter> parameters;
    QList<PerItemParam> perItemParameters;
    QStringList itemLabelPrefix;
};

struct GeometryOption {
    QString option;
    QString type;
    QString title;
    QString helpUrl;
    QList<ActuatorGroupSpec> actuatorGroups;
};

struct RuleSetting {
    bool hasMin = false;
    bool hasMax = false;
    bool hasDefault = false;
    float min = 0.0f;
    float max = 0.0f;
    float defaultValue = 0.0f;
    bool hidden = false;
    bool disabled = false;
};

struct ParamRule {
    QString selectIdentifier;
    QStringList applyIdentifiers;
    // By selecting value: one setting per apply identifier, in order.
    QMap<int, QList<RuleSetting>> items;
};

using ActuatorTypes = QMap<QString, ActuatorTypeInfo>;
// The actuator type whose values test the functions outside every range;
// its own range names no function's type.
inline const QString defaultActuatorType = QStringLiteral("DEFAULT");
using OutputFunctions = QMap<int, OutputFunctionInfo>;

} // namespace Mixer
