/*
 * Collects the buttons of one action type under a translated heading, in a list model offered to
 * QML. The heading is chosen once, at construction, and addAction() then makes each button a child
 * of the group before listing it.
 */
#include "ActuatorActionGroup.h"

#include "ActuatorAction.h"
#include "QmlObjectListModel.h"

#include <QCoreApplication>

namespace ActuatorActions {

namespace {

QString groupLabel(ActionType type)
{
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out a new ActionType without a heading.
    switch (type) {
    case ActionType::Beep:
        return QCoreApplication::translate("ActuatorAction", "Beep");
    case ActionType::ThreeDModeOn:
        return QCoreApplication::translate("ActuatorAction", "3D mode: On");
    case ActionType::ThreeDModeOff:
        return QCoreApplication::translate("ActuatorAction", "3D mode: Off");
    case ActionType::SetSpinDirection1:
        return QCoreApplication::translate("ActuatorAction", "Set Spin Direction 1");
    case ActionType::SetSpinDirection2:
        return QCoreApplication::translate("ActuatorAction", "Set Spin Direction 2");
    case ActionType::None:
        break;
    }
    // Reached for None and for a value outside the enumeration, which leaves the group without a
    // heading.
    return QString();
}

} // namespace

ActionGroup::ActionGroup(QObject* parent, ActionType type)
    : QObject(parent)
    , _label(groupLabel(type))
    , _actions(new QmlObjectListModel(this))
    , _type(type)
{
}

void ActionGroup::addAction(Action* action)
{
    action->setParent(this);
    _actions->append(action);
}

} // namespace ActuatorActions
