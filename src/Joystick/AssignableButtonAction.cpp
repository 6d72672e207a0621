/*
 * Stores one action name and its repeat flag, both fixed at construction.
 */
#include "AssignableButtonAction.h"

AssignableButtonAction::AssignableButtonAction(const QString& action, bool canRepeat, QObject* parent)
    : QObject(parent)
    , _action(action)
    , _canRepeat(canRepeat)
{
}
