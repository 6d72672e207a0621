import QtLocation 5.15
import QtPositioning 5.15

import "Theme.js" as Theme

// The auxiliary lines, each from its drawing point to its far end.
MapItemView {
    id: view

    property var aids

    model: aids.guideLines

    delegate: MapPolyline {
        objectName: "guideLine"
        line.width: 2
        line.color: Theme.warning
        path: modelData.map(function (point) {
            return QtPositioning.coordinate(point.latitude, point.longitude)
        })
    }
}
