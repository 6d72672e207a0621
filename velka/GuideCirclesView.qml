import QtLocation 5.15
import QtPositioning 5.15

import "Theme.js" as Theme

// The auxiliary circles.
MapItemView {
    id: view

    property var aids

    model: aids.guides

    delegate: MapCircle {
        objectName: "guideCircle"
        center: QtPositioning.coordinate(modelData.latitude, modelData.longitude)
        radius: modelData.radius
        color: "#08ffffff"
        border.width: 2
        border.color: Theme.warning
        z: 4
    }
}
