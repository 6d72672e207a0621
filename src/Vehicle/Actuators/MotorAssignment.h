#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class Fact;
class QmlObjectListModel;
class Vehicle;

// Finds out which output drives which motor: spins the motors one after the
// other, the user clicks the one that turned, and the motor output
// functions are then rewritten to match the wiring.
class MotorAssignment : public QObject
{
    Q_OBJECT

public:
    enum class Phase { Inactive = 0, Confirming = 1, Identifying = 2 };

    // The waits before a spin: after a selection, and after the motor
    // functions were first written to the selected output.
    struct Delays {
        int nextMotorMs = 1000;
        int afterAssignMs = 3000;
    };

    // actuatorOutputs: the model's output groups, read at each initAssignment.
    MotorAssignment(QObject* parent, Vehicle* vehicle, QmlObjectListModel* actuatorOutputs);

    void setDelays(const Delays& delays) { _delays = delays; }

    // motorCount: the motors of the geometry; drawnMotors: the indices of
    // the motors the geometry image shows, which must be 0 to motorCount-1.
    // False, with the phase unchanged, when the assignment cannot begin; the
    // message says why, except for an outputIndex that names no output group.
    bool initAssignment(int outputIndex, int firstMotorFunction, int motorCount, const QList<int>& drawnMotors);
    void start();
    void selectMotor(int motorIndex);
    void cancel();

    bool active() const { return _phase == Phase::Identifying; }
    Phase phase() const { return _phase; }
    const QString& message() const { return _message; }

public slots:
    void spinTimeout();

signals:
    void activeChanged();
    void messageChanged();
    void onAbort();

private:
    void _setPhase(Phase phase);
    void _setMessage(const QString& message);
    bool _isMotorFunction(int function) const;
    void _sendMavlinkRequest(int function, float value);
    void _onSpinResult(int result, bool answered);
    static int _functionOf(const Fact* fact);

    Vehicle* _vehicle;
    QmlObjectListModel* _actuatorOutputs;
    Delays _delays;
    int _outputIndex = -1;
    int _firstMotorFunction = 0;
    int _motorCount = 0;
    QTimer _spinTimer;
    Phase _phase = Phase::Inactive;
    bool _assignFirst = false;
    QList<int> _selectedMotors;
    bool _commandInProgress = false;
    // Per output group, its output-function parameters in channel order.
    QList<QList<Fact*>> _functionFacts;
    QString _message;
};
