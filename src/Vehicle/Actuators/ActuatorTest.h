#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

class QmlObjectListModel;
class Vehicle;

namespace ActuatorTesting {

class Actuator;

// Drives the actuators the user moves on the test page with
// MAV_CMD_ACTUATOR_TEST: one command in flight, the driven actuators served
// in turn, and any actuator whose slider went quiet stopped.
class ActuatorTest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* actuators READ actuators NOTIFY actuatorsChanged)
    Q_PROPERTY(ActuatorTesting::Actuator* allMotorsActuator READ allMotorsActuator NOTIFY actuatorsChanged)
    Q_PROPERTY(bool hadFailure READ hadFailure NOTIFY hadFailureChanged)

public:
    // A slider must be refreshed within this time to keep its actuator
    // running; each command holds an actuator for one second at most.
    static constexpr int watchdogIntervalMs = 100;

    ActuatorTest(Vehicle* vehicle, QObject* parent);

    QmlObjectListModel* actuators() const { return _actuators; }
    Actuator* allMotorsActuator() const { return _allMotorsActuator; }
    bool hadFailure() const { return _hadFailure; }

    // Takes over the actuators, replacing the current ones.
    void updateFunctions(const QList<Actuator*>& actuators);

    Q_INVOKABLE void setActive(bool active);
    Q_INVOKABLE void setChannelTo(int index, float value);
    Q_INVOKABLE void stopControl(int index);

signals:
    void actuatorsChanged();
    void hadFailureChanged();

private:
    struct ActuatorState {
        enum class State { NotActive = 0, Active = 1, StopRequest = 2, Stopping = 3 };
        State state = State::NotActive;
        float value = 0.0f;
        QElapsedTimer lastUpdated;
    };

    // Serves the next state that needs a command.
    void _sendNext();
    void _sendMavlinkRequest(int function, float value, float timeout);
    void _ackHandler(int result, bool answered);
    void _watchdogTimeout();

    Vehicle* _vehicle;
    QmlObjectListModel* _actuators;
    Actuator* _allMotorsActuator = nullptr;
    bool _active = false;
    bool _commandInProgress = false;
    QList<ActuatorState> _states;
    int _currentState = -1;
    bool _hadFailure = false;
    // Children named "watchdogTimer" and "paceTimer", so a test can drive them.
    QTimer _watchdogTimer{this};
    // Runs for the command's acknowledgement time from each send: while it
    // runs after an unanswered command, no value goes out again, so a lost
    // link is asked no faster than an answer could come.
    QTimer _paceTimer{this};
};

} // namespace ActuatorTesting
