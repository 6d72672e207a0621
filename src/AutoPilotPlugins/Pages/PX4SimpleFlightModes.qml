import QtQuick 2.15

import Tavrion.Controllers 1.0

// The page's content comes with the setup screens.
Item {
    property alias controller: flightModesController

    PX4SimpleFlightModesController {
        id: flightModesController
    }
}
