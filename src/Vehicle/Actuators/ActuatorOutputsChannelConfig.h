/*
 * Describes a column that all channels of a subgroup share. It holds the parameter's description
 * and not a Fact, because the actual parameter differs from channel to channel and is looked up by
 * name when a channel is built.
 */
#pragma once

#include "Condition.h"
#include "Parameter.h"

#include <QObject>
#include <QString>

namespace ActuatorOutputs {

// One column of a subgroup: a per-channel parameter.
class ChannelConfig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool advanced READ advanced CONSTANT)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)

public:
    enum class Function { None = 0, OutputFunction = 1, Disarmed = 2, Minimum = 3, Maximum = 4, Failsafe = 5 };

    ChannelConfig(QObject* parent, const Parameter& parameter, Function function, const Condition& visibility);

    QString label() const { return _parameter.label; }
    bool advanced() const { return _parameter.advanced; }
    // Evaluated on each call; a change reaches QML only when visibleChanged is emitted from
    // outside this class.
    bool visible() const { return _visibility.evaluate(); }
    const Parameter& parameter() const { return _parameter; }
    Function function() const { return _function; }
    // Gives access to the condition itself, not just its current result.
    const Condition& visibilityCondition() const { return _visibility; }

signals:
    void visibleChanged();

private:
    Parameter _parameter;
    Function _function;
    Condition _visibility;
};

} // namespace ActuatorOutputs
