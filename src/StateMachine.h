#pragma once

#include <QObject>

// Base of the table-driven state machines: a sequence of steps run in
// order, where each step either finishes at once and advances, or starts an
// asynchronous request whose completion advances. Completions may run
// nested inside the step that started them.
class StateMachine : public QObject
{
    Q_OBJECT

public:
    using StateFn = void (*)(StateMachine* machine);

    explicit StateMachine(QObject* parent = nullptr);

    // Runs from the step after the current one; a machine that has run
    // before is not rewound.
    void start();
    bool active() const { return _active; }
    int stateIndex() const { return _stateIndex; }

    // Leaves the current state: enters the next one, or, after the last,
    // stops and calls allStatesDone. Does nothing while not active.
    virtual void advance();
    virtual int stateCount() const = 0;
    virtual const StateFn* stateTable() const = 0;
    virtual void allStatesDone() {}

private:
    bool _active = false;
    int _stateIndex = -1;
};
