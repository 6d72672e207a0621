#pragma once

#include "FactPanelController.h"

// The parameter editor: the vehicle's parameters by category and group, search and file comparison.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class ParameterEditorController : public FactPanelController
{
    Q_OBJECT

public:
    using FactPanelController::FactPanelController;
};
