#pragma once

#include "ActuatorActionSpec.h"

#include <QObject>
#include <QString>

class QmlObjectListModel;

namespace ActuatorActions {

class Action;

// The buttons of one action type, one per output function.
class ActionGroup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QmlObjectListModel* actions READ actions CONSTANT)

public:
    ActionGroup(QObject* parent, ActionType type);

    QString label() const { return _label; }
    QmlObjectListModel* actions() const { return _actions; }
    ActionType type() const { return _type; }

    // Takes ownership: the actions go with the group.
    void addAction(Action* action);

private:
    QString _label;
    QmlObjectListModel* _actions;
    ActionType _type;
};

} // namespace ActuatorActions
