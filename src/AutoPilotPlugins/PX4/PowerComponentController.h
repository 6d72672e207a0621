#pragma once

#include "FactPanelController.h"

// The controller of the PX4 power setup page. The page itself, and what the
// controller does for it, come with the vehicle setup pages.
class PowerComponentController : public FactPanelController
{
    Q_OBJECT

public:
    using FactPanelController::FactPanelController;
};
