#pragma once

#include "FactPanelController.h"

// The controller of the joystick calibration page.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class JoystickConfigController : public FactPanelController
{
    Q_OBJECT

public:
    using FactPanelController::FactPanelController;
};
