import QtQuick 2.15

import "MissionOps.js" as Ops
import "Theme.js" as Theme

// The selected waypoint at a glance: its number, speed, altitude, heading,
// hold time and the route's climb mode.
VkPanel {
    id: panel

    property var app
    property bool compact: false

    readonly property var _item: app.selected
    readonly property var _climbNames: ["协调", "先升降", "先平飞"]

    // The heading and hold of the selected ordinary waypoint, read through
    // the item's raw parameters, which must not happen inside a binding. A
    // firmware that keeps no heading reads every waypoint's back as 0: it
    // flies its own default, and so that is shown. One that keeps no hold
    // does not stop, and so none is shown.
    property string _yawText: "默认"
    property string _holdText: "—"

    function _load() {
        _yawText = "默认"
        _holdText = "—"
        // Read the window's selection itself: this panel's own bindings may
        // not have followed it yet.
        var item = app.selected
        if (!item || !item.isSimpleItem || item.command !== 16) {
            return
        }
        var rules = app.waypointRules
        var yaw = rules.headingKept ? Ops.parameter(item, 4, 0, false) : NaN
        var hold = rules.holdKept ? Ops.parameter(item, 1, 0, false) : NaN
        _yawText = isFinite(yaw) ? Math.round(yaw) + "°" : "默认"
        _holdText = isFinite(hold) ? hold + "s" : "—"
    }

    Connections {
        target: panel.app
        function onSelectedChanged() {
            panel._load()
        }
        function onMissionRevisionChanged() {
            panel._load()
        }
        function onWaypointRulesChanged() {
            panel._load()
        }
    }

    Connections {
        target: panel.app.waypointRules
        function onHeadingKeptChanged() {
            panel._load()
        }
        function onHoldKeptChanged() {
            panel._load()
        }
    }

    readonly property var _values: [
        { label: "目标航点", value: app.selectedIndex >= 1 && _item ? String(app.selectedIndex) : "—" },
        { label: "航点速度", value: _item && _item.specifiedFlightSpeed > 0 && isFinite(_item.specifiedFlightSpeed)
                                   ? _item.specifiedFlightSpeed.toFixed(1) + "m/s" : "默认" },
        { label: "目标高度", value: _item && _item.isSimpleItem && _item.specifiesAltitude
                                   && isFinite(_item.altitude.rawValue)
                                   ? Number(_item.altitude.rawValue).toFixed(1) + "m" : "—" },
        { label: "航线朝向", value: _yawText },
        { label: "停留时间", value: _holdText },
        { label: "爬升方式", value: _climbNames[app.climbMode] || "协调" }
    ]

    title: "任务详情"
    badge: "本地计划"

    Grid {
        anchors.fill: parent
        anchors.margins: panel.compact ? 12 : 16
        columns: 3
        rowSpacing: panel.compact ? 4 : 12

        Repeater {
            model: panel._values

            Column {
                width: (panel.width - (panel.compact ? 24 : 32)) / 3
                spacing: 2

                VkText {
                    text: modelData.label
                    color: Theme.muted
                    font.pixelSize: Theme.small
                }

                VkText {
                    numeric: true
                    text: modelData.value
                    font.pixelSize: Theme.section
                }
            }
        }
    }
}
