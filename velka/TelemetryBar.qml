import QtQuick 2.15

// The bottom bar over the map: heights, distance home, the heading compass
// and the speeds, in white over the imagery.
Row {
    id: bar

    property var app

    readonly property var _vehicle: app.vehicle
    readonly property real _column: (width - compass.width) / 4

    function _value(name) {
        return app.fact(_vehicle ? _vehicle.getFact(name) : null, 1, "")
    }

    Repeater {
        model: [
            { label: "飞行高度", fact: "altitudeRelative", unit: "m" },
            { label: "离家距离", fact: "distanceToHome", unit: "m" }
        ]
        TelemetryValue {
            width: bar._column
            label: modelData.label
            value: bar._value(modelData.fact)
            unit: modelData.unit
        }
    }

    HeadingCompass {
        id: compass
        objectName: "telemetryCompass"
        width: 64
        height: 96
        readonly property real _heading: bar.app.vehicleValue("heading")
        valid: bar.app.flightReady && isFinite(_heading)
        heading: valid ? _heading : 0
    }

    Repeater {
        model: [
            { label: "水平速度", fact: "groundSpeed", unit: "m/s" },
            { label: "垂直速度", fact: "climbRate", unit: "m/s" }
        ]
        TelemetryValue {
            width: bar._column
            label: modelData.label
            value: bar._value(modelData.fact)
            unit: modelData.unit
        }
    }
}
