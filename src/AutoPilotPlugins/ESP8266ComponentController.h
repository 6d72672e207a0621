#pragma once

#include "FactPanelController.h"

// The controller of the WiFi bridge setup page.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class ESP8266ComponentController : public FactPanelController
{
    Q_OBJECT

public:
    using FactPanelController::FactPanelController;
};
