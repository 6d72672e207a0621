/*
 * Connects one lambda to each watched controller signal, and each appends a fixed name to the
 * public list, so the list keeps the order in which the signals arrived. The private _context is
 * the receiver of all connections, so they end with the recorder even if the controller lives on.
 */
#include "ParameterEditorSignalRecorder.h"

#include "ParameterEditorController.h"

ParameterEditorSignalRecorder::ParameterEditorSignalRecorder(ParameterEditorController& controller)
{
    // Makes the slot for one name. The slot keeps the bare pointer, so the name has to be a string
    // literal or live as long.
    const auto record = [this](const char* name) { return [this, name] { names << QLatin1String(name); }; };
    QObject::connect(&controller, &ParameterEditorController::searchTextChanged, &_context, record("searchText"));
    QObject::connect(&controller, &ParameterEditorController::currentCategoryChanged, &_context,
                     record("currentCategory"));
    QObject::connect(&controller, &ParameterEditorController::currentGroupChanged, &_context,
                     record("currentGroup"));
    QObject::connect(&controller, &ParameterEditorController::showModifiedOnlyChanged, &_context,
                     record("showModifiedOnly"));
    QObject::connect(&controller, &ParameterEditorController::diffOtherVehicleChanged, &_context,
                     record("diffOtherVehicle"));
    QObject::connect(&controller, &ParameterEditorController::diffMultipleComponentsChanged, &_context,
                     record("diffMultipleComponents"));
    QObject::connect(&controller, &ParameterEditorController::parametersChanged, &_context, record("parameters"));
}
