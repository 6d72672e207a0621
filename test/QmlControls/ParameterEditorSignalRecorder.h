#pragma once

#include <QObject>
#include <QStringList>

class ParameterEditorController;

// Records the controller's signals by name as their receivers see them: the
// controller's own slots run first, so a signal emitted from one of them is
// recorded before the signal that started it.
class ParameterEditorSignalRecorder
{
public:
    explicit ParameterEditorSignalRecorder(ParameterEditorController& controller);

    QStringList names;

private:
    QObject _context;
};
