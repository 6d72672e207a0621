import QtQuick 2.15

import "Theme.js" as Theme

// The flight-data panel's four values in two columns, number over label.
Grid {
    id: grid

    property var app
    property bool compact: false

    columns: 2
    rowSpacing: compact ? 6 : 12
    columnSpacing: 16

    readonly property var _values: {
        var connected = app.connected
        var vehicle = app.vehicle
        return [
            { label: "卫星数", value: connected && vehicle.gps.telemetryAvailable
                                     ? Number(vehicle.gps.getFact("count").rawValue).toFixed(0) : "—" },
            { label: "海拔高度（m）", value: app.fact(vehicle ? vehicle.getFact("altitudeAMSL") : null, 1, "") },
            { label: "空速（m/s）", value: app.fact(vehicle ? vehicle.getFact("airSpeed") : null, 1, "") },
            { label: "风速（m/s）", value: connected && vehicle.wind.telemetryAvailable
                                          ? app.fact(vehicle.wind.getFact("speed"), 1, "") : "—" }
        ]
    }

    Repeater {
        model: grid._values

        Column {
            width: (grid.width - grid.columnSpacing) / 2
            spacing: 2

            VkText {
                objectName: "flightValue"
                text: modelData.value
                color: grid.app.connected ? Theme.text : Theme.subdued
                font.family: Theme.numberFont
                font.pixelSize: grid.compact ? 22 : Theme.metric
            }

            VkText {
                text: modelData.label
                color: Theme.muted
                font.pixelSize: Theme.small
            }
        }
    }
}
