import QtQuick 2.15
import QtTest 1.15

import Tavrion 1.0

import "qrc:/velka"

// The connector's schedules on a clock the test advances, against the real
// link manager. The four automatic-connection switches are a stand-in, so
// that the link manager does not start listening for UDP during the test.
Item {
    id: root

    QtObject {
        id: fakeClock
        property real ms: 0
        function now() {
            return ms
        }
    }

    QtObject {
        id: fakeApp
        property bool connected: false
        property var vehicle: null
        property string lastMessage: ""
        function notify(text) {
            lastMessage = text
        }
    }

    QtObject {
        id: switches
        property var autoConnectUDP: ({ rawValue: false })
        property var autoConnectPixhawk: ({ rawValue: false })
        property var autoConnectSiKRadio: ({ rawValue: false })
        property var autoConnectLibrePilot: ({ rawValue: false })

        function all() {
            return [autoConnectUDP.rawValue, autoConnectPixhawk.rawValue, autoConnectSiKRadio.rawValue,
                    autoConnectLibrePilot.rawValue]
        }
    }

    Component {
        id: connectorComponent
        AutoConnector {
            app: fakeApp
            settings: switches
            clock: fakeClock
            enabled: false
        }
    }

    TestCase {
        name: "AutoConnectorTest"

        readonly property var manager: Tavrion.linkManager
        property var connector: null
        property var created: []

        function init() {
            fakeClock.ms = 0
            connector = createTemporaryObject(connectorComponent, root)
            created = []
        }

        function cleanup() {
            created.forEach(function (config) {
                if (config.link) {
                    config.link.disconnect()
                }
                manager.removeConfiguration(config)
            })
        }

        function saved(type, name, setUp) {
            var config = manager.createConfiguration(type, name)
            setUp(config)
            manager.endCreateConfiguration(config)
            created.push(config)
            return config
        }

        // A TCP port on which nothing listens: the link never opens.
        function deadTcp(name) {
            return saved(2, name, function (config) {
                config.host = "127.0.0.1"
                config.port = 9
                config.autoConnect = true
            })
        }

        function test_productionTimings() {
            compare(connector.tickIntervalMs, 2000)
            compare(connector.pauseMs, 30000)
            compare(connector.probeHoldMs, 7000)
            compare(connector.probeBaudRates, [115200, 57600, 921600, 230400, 460800])
        }

        function test_savedConfigurationRetriedEvery8Seconds() {
            var config = deadTcp("retry me")
            var key = "retry me:2"
            connector.retrySaved(500, null)
            compare(connector.retries[key], 500, "tried at once the first time")
            tryCompare(config, "link", null, arrivalMs)
            connector.retrySaved(8499, null)
            compare(connector.retries[key], 500, "not again within 8000 ms")
            connector.retrySaved(8500, null)
            compare(connector.retries[key], 8500)
        }

        function test_onlyTriesTheGivenConfiguration() {
            var first = deadTcp("first")
            var second = deadTcp("second")
            connector.retrySaved(100, second)
            compare(connector.retries["first:2"], undefined)
            compare(connector.retries["second:2"], 100)
        }

        function test_configurationWithoutAutoConnectIsLeftAlone() {
            saved(2, "manual", function (config) {
                config.host = "127.0.0.1"
                config.port = 9
            })
            connector.retrySaved(100, null)
            compare(connector.retries["manual:2"], undefined)
        }

        function test_openLinkIsNeverRetried() {
            var config = saved(1, "listening", function (udp) {
                udp.localPort = 0
                udp.autoConnect = true
            })
            connector.retrySaved(0, null)
            tryVerify(function () { return config.link !== null }, arrivalMs)
            connector.retries["listening:1"] = -1e9
            connector.retrySaved(1e9, null)
            compare(connector.retries["listening:1"], -1e9)
        }

        function test_pauseStopsEverythingFor30Seconds() {
            connector.enabled = true
            compare(switches.all(), [true, true, true, true])
            var config = deadTcp("paused")
            fakeClock.ms = 1000
            connector.pause()
            compare(fakeApp.lastMessage, "已断开；30 秒后恢复自动连接。")
            compare(switches.all(), [false, false, false, false])
            compare(connector.pausedUntil, 31000)

            fakeClock.ms = 30999
            connector.tick()
            compare(connector.retries["paused:2"], undefined)
            compare(switches.all(), [false, false, false, false])

            fakeClock.ms = 31000
            connector.tick()
            compare(connector.pausedUntil, 0)
            compare(switches.all(), [true, true, true, true])
            compare(connector.retries["paused:2"], 31000, "reconnected at once")
        }

        function test_suspendedConnectionsStopEverything() {
            connector.enabled = true
            deadTcp("suspended")
            manager.setConnectionsSuspended(root, "flashing")
            try {
                fakeClock.ms = 5000
                connector.tick()
                compare(connector.retries["suspended:2"], undefined)
            } finally {
                manager.setConnectionsAllowed(root)
            }
            connector.tick()
            compare(connector.retries["suspended:2"], 5000)
        }
    }
}
