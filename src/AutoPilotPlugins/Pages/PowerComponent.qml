import QtQuick 2.15

import Tavrion.Controllers 1.0

// The page's content comes with the setup screens; it already owns its
// controller, which binds the active vehicle.
Item {
    property alias controller: pageController

    PowerComponentController {
        id: pageController
    }
}
