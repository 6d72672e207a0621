#pragma once

#include "FactPanelController.h"

// The controller of the ArduPilot sensor calibration setup page. The page
// itself, and what the controller does for it, come with the vehicle setup
// pages.
class APMSensorsComponentController : public FactPanelController
{
    Q_OBJECT

public:
    using FactPanelController::FactPanelController;
};
