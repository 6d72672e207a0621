/*
 * Walks the state table one index per advance(), and clears the active flag before allStatesDone()
 * so an override may call start().
 */
#include "StateMachine.h"

StateMachine::StateMachine(QObject* parent)
    : QObject(parent)
{
}

void StateMachine::start()
{
    _active = true;
    advance();
}

void StateMachine::advance()
{
    if (!_active) {
        return;
    }
    ++_stateIndex;
    if (_stateIndex < stateCount()) {
        stateTable()[_stateIndex](this);
        return;
    }
    _active = false;
    allStatesDone();
}
