import QtQuick 2.15

import Tavrion 1.0

import "ConnectionPolicy.js" as Policy

// Keeps the planner connected without a link settings page: every tick it
// reconnects the saved configurations marked for automatic connection and,
// while no vehicle is connected, probes USB serial adapters the link manager
// does not recognise through a cycle of baud rates. A probe that brings a
// vehicle becomes an ordinary saved configuration.
Item {
    id: connector

    property var app
    property var manager: Tavrion.linkManager
    property var settings: Tavrion.settingsManager.autoConnectSettings
    // Anything with now() in milliseconds of a monotonic clock; tests put a
    // clock of their own here and advance it instead of waiting.
    property var clock: QtObject {
        function now() {
            return Tavrion.monotonicMs()
        }
    }

    // Configuration key (name ":" link type) → time of its last attempt.
    property var retries: ({})
    // System port name → { config, index, attempt, saved }.
    property var probes: ({})
    property real pausedUntil: 0

    readonly property int tickIntervalMs: 2000
    readonly property int pauseMs: 30000
    readonly property int probeHoldMs: 7000
    // A dropped probe link waits this much less than a hold before the next rate.
    readonly property int probeDropLeadMs: 6000
    readonly property var probeBaudRates: [115200, 57600, 921600, 230400, 460800]
    readonly property string probeNamePrefix: "USB 自动发现 "

    readonly property var _switches: ["autoConnectUDP", "autoConnectPixhawk", "autoConnectSiKRadio",
                                      "autoConnectLibrePilot"]

    function _setSwitches(on) {
        _switches.forEach(function (name) {
            settings[name].rawValue = on
        })
    }

    function configure() {
        if (enabled) {
            _setSwitches(true)
        }
    }

    function pause() {
        pausedUntil = clock.now() + pauseMs
        _setSwitches(false)
        if (app) {
            app.notify("已断开；30 秒后恢复自动连接。")
        }
    }

    function _edit(config, change) {
        var copy = manager.startConfigurationEditing(config)
        change(copy)
        manager.endConfigurationEditing(config, copy)
    }

    function tick() {
        var now = clock.now()
        // A firmware flash suspends connections; neither probing nor
        // reconnecting may touch its port meanwhile.
        if (!enabled || now < pausedUntil || manager.connectionsSuspended()) {
            return
        }
        if (pausedUntil !== 0) {
            pausedUntil = 0
            configure()
        }
        retrySaved(now, null)
        if (app && app.connected) {
            _keepProbesThatConnected()
            return
        }
        probeUsb(now, manager.linkConfigurations)
    }

    function _configurations(list) {
        var result = []
        for (var i = 0; i < list.count; ++i) {
            result.push(list.get(i))
        }
        return result
    }

    function retrySaved(now, only) {
        var configs = only ? [only] : _configurations(manager.linkConfigurations)
        configs.forEach(function (config) {
            if (!config.autoConnect || config.link) {
                return
            }
            var key = config.name + ":" + config.linkType
            if (Policy.retryDue(retries[key], now, false)) {
                retries[key] = now
                manager.createConnectedLink(config)
            }
        })
    }

    function _keepProbesThatConnected() {
        var primary = app.vehicle.vehicleLinkManager.primaryLinkName
        for (var port in probes) {
            var record = probes[port]
            if (!record.saved && record.config.link && record.config.name === primary) {
                _edit(record.config, function (copy) {
                    copy.dynamic = false
                    copy.autoConnect = true
                })
                record.saved = true
            }
        }
    }

    function _savedSerialPort(configurations, port) {
        return _configurations(configurations).some(function (config) {
            return config.linkType === 0 && !config.dynamic && config.portName === port
        })
    }

    function probeUsb(now, configurations) {
        var enumeration = manager.createConfiguration(0, "USB port enumeration")
        if (enumeration) {
            manager.cancelConfigurationEditing(enumeration)
        }
        var ports = manager.serialPorts
        var descriptions = manager.serialPortDescriptions
        for (var i = 0; i < ports.length; ++i) {
            var port = ports[i]
            if (!Policy.usbCandidate(descriptions[i]) || _savedSerialPort(configurations, port)) {
                continue
            }
            var record = probes[port]
            if (!record) {
                var config = manager.createConfiguration(0, probeNamePrefix + port)
                config.portName = port
                config.baud = probeBaudRates[0]
                config.dynamic = true
                config.autoConnect = false
                manager.endCreateConfiguration(config)
                record = { config: config, index: 0, attempt: null, saved: false }
                probes[port] = record
            }
            if (record.attempt !== null && now - record.attempt < probeHoldMs) {
                continue
            }
            if (record.config.link) {
                record.config.link.disconnect()
                record.attempt = now - probeDropLeadMs
                continue
            }
            record.config.baud = probeBaudRates[record.index % probeBaudRates.length]
            record.index += 1
            record.attempt = now
            manager.createConnectedLink(record.config)
        }
    }

    onEnabledChanged: {
        if (enabled) {
            configure()
            tick()
        }
    }

    Component.onCompleted: {
        if (enabled) {
            configure()
            tick()
        }
    }

    Timer {
        interval: connector.tickIntervalMs
        repeat: true
        running: connector.enabled
        onTriggered: connector.tick()
    }
}
