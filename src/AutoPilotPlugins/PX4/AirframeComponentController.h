#pragma once

#include "FactPanelController.h"

// The controller of the PX4 airframe setup page. The page itself, and what
// the controller does for it, come with the vehicle setup pages.
class AirframeComponentController : public FactPanelController
{
    Q_OBJECT

public:
    using FactPanelController::FactPanelController;
};
