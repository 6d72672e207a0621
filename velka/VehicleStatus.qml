import QtQuick 2.15

import "Theme.js" as Theme

// The header's vehicle state, left to right: link badge, flight mode,
// satellites, arming, voltage and the connect button.
Row {
    id: status

    property var app
    // Read by the verification mode, which checks and reports where they lie.
    property alias flightModeText: flightMode
    property alias connectButton: connectButton

    spacing: 14

    // The flight mode stands between the link badge and the satellites, in
    // window coordinates.
    function flightModeInPlace() {
        var badgeEnd = badge.mapToItem(null, badge.width, 0).x
        var modeStart = flightMode.mapToItem(null, 0, 0).x
        var modeEnd = flightMode.mapToItem(null, flightMode.width, 0).x
        return badgeEnd <= modeStart && modeEnd <= satellites.mapToItem(null, 0, 0).x
    }

    readonly property var _battery: app.connected && app.vehicle.batteries.count > 0 ? app.vehicle.batteries.get(0) : null

    Rectangle {
        id: badge
        objectName: "connectionBadge"
        anchors.verticalCenter: parent.verticalCenter
        height: 36
        width: badgeText.implicitWidth + 34
        radius: 7
        color: status.app.connected ? Theme.activeSurface : Theme.surface
        border.width: 1
        border.color: status.app.connected ? Theme.activeEdge : Theme.edge

        Rectangle {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: status.app.connected ? Theme.active : Theme.subdued
        }

        VkText {
            id: badgeText
            x: 24
            anchors.verticalCenter: parent.verticalCenter
            text: status.app.connected ? "已连接" : "未连接"
            color: status.app.connected ? Theme.active : Theme.muted
            font.pixelSize: 16
        }
    }

    VkText {
        id: flightMode
        objectName: "flightModeText"
        anchors.verticalCenter: parent.verticalCenter
        text: "飞行模式 " + (status.app.connected && status.app.vehicle.flightMode !== "" ? status.app.vehicle.flightMode : "—")
        color: status.app.connected ? Theme.active : Theme.muted
        font.pixelSize: 16
    }

    VkText {
        id: satellites
        objectName: "satelliteText"
        anchors.verticalCenter: parent.verticalCenter
        text: "卫星 " + (status.app.validPosition ? Number(status.app.vehicle.gps.getFact("count").rawValue).toFixed(0) : "—")
        color: Theme.muted
        font.pixelSize: 16
    }

    VkText {
        objectName: "armingText"
        anchors.verticalCenter: parent.verticalCenter
        visible: status.app.connected
        text: status.app.connected && status.app.vehicle.armed ? "已解锁" : "已加锁"
        color: status.app.connected && status.app.vehicle.armed ? Theme.warning : Theme.muted
        font.pixelSize: 16
    }

    VkText {
        objectName: "voltageText"
        anchors.verticalCenter: parent.verticalCenter
        text: "电压 " + (status._battery && status._battery.telemetryAvailable
                       ? status.app.fact(status._battery.getFact("voltage"), 1, " V") : "—")
        color: Theme.muted
        font.pixelSize: 16
    }

    VkButton {
        id: connectButton
        objectName: "connectAircraftButton"
        anchors.verticalCenter: parent.verticalCenter
        iconName: "aircraft"
        prominent: true
        text: status.app.connected ? "连接管理" : "连接飞行器"
        onClicked: status.app.openConnectionSettings()
    }
}
