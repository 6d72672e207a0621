import QtQuick 2.15
import QtTest 1.15

import Tavrion 1.0

import "qrc:/velka"

// What "连接" does with the dialog's input, against the real link manager.
Item {
    id: root
    width: 800
    height: 800

    QtObject {
        id: fakeApp
        property bool connected: false
        property var vehicle: null
        property string lastMessage: ""
        function notify(text) {
            lastMessage = text
        }
        function safe(action) {
            try {
                action()
            } catch (error) {
                notify(error.message)
            }
        }
        function pauseAutoConnect() {
        }
    }

    ConnectionDialog {
        id: dialog
        app: fakeApp
    }

    TestCase {
        name: "ConnectionDialogTest"
        when: windowShown

        readonly property var manager: Tavrion.linkManager
        property var before: []

        function configurations() {
            var list = manager.linkConfigurations
            var result = []
            for (var i = 0; i < list.count; ++i) {
                result.push(list.get(i))
            }
            return result
        }

        function field(name) {
            return findChild(dialog.contentItem, name)
        }

        function enter(type, host, port) {
            var typeBox = field("connectionType")
            typeBox.currentIndex = type
            field("hostField").text = host
            field("portField").text = port
        }

        function init() {
            fakeApp.lastMessage = ""
            before = configurations()
            dialog.open()
            tryCompare(dialog, "opened", true, arrivalMs)
        }

        function cleanup() {
            dialog.close()
            configurations().forEach(function (config) {
                if (before.indexOf(config) < 0) {
                    if (config.link) {
                        config.link.disconnect()
                    }
                    manager.removeConfiguration(config)
                }
            })
        }

        function test_refusedInput_data() {
            return [
                { tag: "serial without a port", type: 0, host: "", port: "", message: "没有检测到串口" },
                { tag: "UDP port 0", type: 1, host: "", port: "0", message: "端口须在 1 至 65535 之间" },
                { tag: "TCP port 65536", type: 2, host: "h", port: "65536", message: "端口须在 1 至 65535 之间" },
                { tag: "fractional port", type: 2, host: "h", port: "5760.5", message: "端口须为整数" },
                { tag: "blank port", type: 1, host: "", port: " ", message: "端口不能为空" },
                { tag: "TCP without host", type: 2, host: "  ", port: "5760", message: "请输入主机地址" },
                { tag: "TCP host with a blank inside", type: 2, host: "192.168.1. 10", port: "5760",
                  message: "主机地址无效：请输入 IP 地址或主机名" },
                { tag: "TCP host with its port", type: 2, host: "board.local:5760", port: "5760",
                  message: "主机地址无效：请输入 IP 地址或主机名" },
                { tag: "UDP target with a path", type: 1, host: "board/uplink", port: "14563",
                  message: "主机地址无效：请输入 IP 地址或主机名" }
            ]
        }

        function test_refusedInput(data) {
            enter(data.type, data.host, data.port)
            field("serialPortBox").currentIndex = -1
            fakeApp.safe(dialog.connectNew)
            compare(fakeApp.lastMessage, data.message)
            compare(configurations().length, before.length, "nothing created")
            verify(dialog.opened)
        }

        function test_udpOnTheListeningPortCreatesNothing() {
            var listenPort = Tavrion.settingsManager.autoConnectSettings.udpListenPort.rawValue
            compare(listenPort, 14550)
            enter(1, "", "14550")
            dialog.connectNew()
            compare(fakeApp.lastMessage, "UDP 已自动监听，收到飞控心跳后即会连接。")
            compare(configurations().length, before.length)
            tryCompare(dialog, "opened", false, arrivalMs)
        }

        function test_newTcpIsSavedAndConnected() {
            enter(2, " 127.0.0.1 ", "9")
            dialog.connectNew()
            compare(fakeApp.lastMessage, "正在连接，请等待飞控心跳…")
            var added = configurations().filter(function (config) { return before.indexOf(config) < 0 })
            compare(added.length, 1)
            compare(added[0].name, "维卡 127.0.0.1:9")
            compare(added[0].host, "127.0.0.1")
            compare(added[0].port, 9)
            verify(added[0].autoConnect)
            tryCompare(dialog, "opened", false, arrivalMs)
        }

        function test_newUdpWithTargetAddsTheHost() {
            enter(1, "127.0.0.1", "0")
            field("portField").text = "14561"
            dialog.connectNew()
            var added = configurations().filter(function (config) { return before.indexOf(config) < 0 })
            compare(added.length, 1)
            compare(added[0].name, "维卡 UDP 14561")
            compare(added[0].localPort, 14561)
            compare(added[0].hostList.length, 1)
        }

        // A second "连接" on the same UDP port must not leave two
        // configurations of one name that cannot both listen.
        function test_udpOnASavedPortReusesItsConfiguration() {
            enter(1, "", "14562")
            dialog.connectNew()
            var added = configurations().filter(function (config) { return before.indexOf(config) < 0 })
            compare(added.length, 1)
            dialog.open()
            tryCompare(dialog, "opened", true, arrivalMs)

            enter(1, "127.0.0.1", "14562")
            dialog.connectNew()
            compare(fakeApp.lastMessage, "已使用保存的连接配置，等待飞控心跳…")
            compare(configurations().length, before.length + 1)
            compare(added[0].hostList.length, 1)
        }

        function test_tcpHostInAnotherCaseReusesTheSavedConfiguration() {
            var config = manager.createConfiguration(2, "saved board")
            config.host = "LocalHost"
            config.port = 9
            manager.endCreateConfiguration(config)
            var count = configurations().length

            enter(2, "localhost", "9")
            dialog.connectNew()
            compare(fakeApp.lastMessage, "已使用保存的连接配置，等待飞控心跳…")
            compare(configurations().length, count)
            verify(config.autoConnect)
            compare(config.host, "LocalHost")
        }

        function test_choosingATypeSetsItsPort() {
            var typeBox = field("connectionType")
            typeBox.currentIndex = 0
            typeBox.activated(1)
            compare(field("portField").text, "14550")
            typeBox.activated(2)
            compare(field("portField").text, "5760")
        }
    }
}
