#pragma once

#include "FactPanelController.h"

// The controller of the PX4 flight-mode setup page. The page itself, and what
// the controller does for it, come with the vehicle setup pages.
class PX4SimpleFlightModesController : public FactPanelController
{
    Q_OBJECT

public:
    using FactPanelController::FactPanelController;
};
