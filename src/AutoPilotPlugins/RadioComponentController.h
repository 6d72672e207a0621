#pragma once

#include "FactPanelController.h"

// The controller of the radio calibration setup page. The page itself, and
// what the controller does for it, come with the vehicle setup pages.
class RadioComponentController : public FactPanelController
{
    Q_OBJECT

public:
    using FactPanelController::FactPanelController;
};
