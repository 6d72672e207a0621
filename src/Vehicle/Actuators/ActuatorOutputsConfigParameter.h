/*
 * Wraps a parameter that belongs to an output or subgroup as a whole, for display in QML. The
 * function is not a property; it serves the C++ code that sorts the parameters into slots and
 * lists.
 */
#pragma once

#include <QObject>
#include <QString>

class Fact;

namespace ActuatorOutputs {

class ConfigParameter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(Fact* fact READ fact CONSTANT)

public:
    enum class Function { None = 0, Enable = 1, Primary = 2 };

    ConfigParameter(QObject* parent, Fact* fact, const QString& label, Function function);

    QString label() const { return _label; }
    Fact* fact() const { return _fact; }
    Function function() const { return _function; }

private:
    QString _label;
    Fact* _fact;
    Function _function;
};

} // namespace ActuatorOutputs
