#pragma once

#include "FactPanelController.h"

// Follows the RC channel values of the vehicle.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class RCChannelMonitorController : public FactPanelController
{
    Q_OBJECT

public:
    using FactPanelController::FactPanelController;
};
