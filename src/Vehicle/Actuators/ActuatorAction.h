#pragma once

#include "ActuatorActionSpec.h"

#include <QObject>
#include <QString>

class Vehicle;

namespace ActuatorActions {

// A button that sends one configuration command for one output function.
class Action : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)

public:
    Action(QObject* parent, const QString& label, int outputFunction, ActionType type, Vehicle* vehicle);

    QString label() const { return _label; }

    // Ignored while the previous press awaits its result.
    Q_INVOKABLE void trigger();

private:
    void _ackHandler(int result, bool answered);

    QString _label;
    int _outputFunction;
    ActionType _type;
    Vehicle* _vehicle;
    bool _commandInProgress = false;
};

} // namespace ActuatorActions
