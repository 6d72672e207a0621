import QtQuick 2.15

import Tavrion.Controllers 1.0

// The airframe the vehicle runs, by type and name.
Item {
    property alias controller: pageController

    AirframeComponentController {
        id: pageController
    }

    Text {
        text: pageController.currentAirframeType + " " + pageController.currentVehicleName
    }
}
