#pragma once

#include "MixerSpec.h"

#include <QObject>
#include <QSet>

#include <functional>

class Fact;
class ParameterManager;

namespace Mixer {

class ChannelConfigInstance;

// Told of every parameter fact a cell takes, with its column's function.
using FactAddedCallback = std::function<void(Function function, Fact* fact)>;

// One column.
class ChannelConfig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
    Q_PROPERTY(bool advanced READ advanced CONSTANT)

public:
    // An actuator-type column is numbered by the actuator's index among all
    // actuators of its type rather than within its group.
    ChannelConfig(QObject* parent, const PerItemParam& param, bool isActuatorTypeConfig);

    QString label() const { return _param.label; }
    bool visible() const { return _visible; }
    bool advanced() const { return _param.advanced; }
    Function function() const { return _param.function; }
    QString identifier() const { return _param.identifier; }
    const PerItemParam& param() const { return _param; }

    virtual ChannelConfigInstance* instantiate(int itemIndex, int typeIndex, ParameterManager* parameterManager,
                                               const FactAddedCallback& factAdded);

signals:
    void visibleChanged();

public slots:
    void instanceVisibleChanged();

protected:
    void _addInstance(ChannelConfigInstance* instance);

private:
    Fact* _fixedValueFact(int itemIndex);

    PerItemParam _param;
    bool _isActuatorTypeConfig;
    bool _visible = true;
    // A column's cells say each change of theirs, and more: counting the
    // visible ones keeps a change constant where reading every cell of the
    // column made a rule's pass over a group square in its channels.
    QSet<const ChannelConfigInstance*> _visibleInstances;
};

} // namespace Mixer
