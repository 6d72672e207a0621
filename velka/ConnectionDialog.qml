import QtQuick 2.15
import QtQuick.Controls 2.15

import Tavrion 1.0

import "RouteMath.js" as Geo
import "Theme.js" as Theme

// Creates a serial, UDP or TCP link, or reuses the saved configuration of
// the same endpoint, lists the saved configurations with their automatic
// connection, and drops the vehicle for a while without it coming straight
// back.
VkDialog {
    id: dialog

    property var app
    property var manager: Tavrion.linkManager
    property alias closeButton: closeButton

    readonly property int serialType: 0
    readonly property int udpType: 1
    readonly property int tcpType: 2
    readonly property var baudRates: ["57600", "115200", "230400", "460800", "921600"]

    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 560
    height: 650
    padding: 24

    header: VkText {
        padding: 24
        bottomPadding: 12
        text: "连接飞行器"
        font.pixelSize: Theme.title
        font.weight: Font.DemiBold
    }

    footer: Item {
        height: 58

        VkButton {
            id: closeButton
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: "关闭"
            onClicked: dialog.close()
        }
    }

    function _edit(config, change) {
        var copy = manager.startConfigurationEditing(config)
        change(copy)
        manager.endConfigurationEditing(config, copy)
    }

    function _finish(message) {
        app.notify(message)
        dialog.close()
    }

    function _matching(type, host, port, serialPort) {
        var list = manager.linkConfigurations
        for (var i = 0; i < list.count; ++i) {
            var config = list.get(i)
            if (config.linkType !== type) {
                continue
            }
            if (type === serialType && config.portName === serialPort) {
                return config
            }
            if (type === tcpType && config.host.toLowerCase() === host.toLowerCase() && config.port === port) {
                return config
            }
            // Two configurations cannot listen on one port.
            if (type === udpType && config.localPort === port) {
                return config
            }
        }
        return null
    }

    // A host name, an IPv4 or an IPv6 address, as a link can resolve it; a
    // UDP target may carry its own port after a colon.
    readonly property string _namePattern: "[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*"
    readonly property string _ipv6Pattern: "[0-9A-Fa-f.]*:[0-9A-Fa-f.]*:[0-9A-Fa-f:.]*"
    readonly property var _hostPattern: new RegExp("^(" + _namePattern + "|" + _ipv6Pattern + ")$")
    readonly property var _targetPattern: new RegExp("^(" + _namePattern + "(:[0-9]{1,5})?|" + _ipv6Pattern + ")$")
    readonly property int _hostLengthLimit: 253

    function _checkHost(host, type) {
        if (host === "") {
            if (type === tcpType) {
                Geo.fail("请输入主机地址")
            }
            return
        }
        var pattern = type === tcpType ? _hostPattern : _targetPattern
        if (host.length > _hostLengthLimit || !pattern.test(host)) {
            Geo.fail("主机地址无效：请输入 IP 地址或主机名")
        }
    }

    function connectNew() {
        var type = typeBox.currentIndex
        var host = hostField.text.trim()
        var port = 0
        var serialPort = ""
        var baud = 0
        if (type === serialType) {
            if (portBox.currentIndex < 0 || portBox.currentIndex >= manager.serialPorts.length) {
                Geo.fail("没有检测到串口")
            }
            serialPort = manager.serialPorts[portBox.currentIndex]
            baud = Geo.number(baudBox.currentText, "波特率", 1200, 2000000)
        } else {
            port = Geo.number(portField.text, "端口", 1, 65535)
            if (port !== Math.floor(port)) {
                Geo.fail("端口须为整数")
            }
            _checkHost(host, type)
        }
        if (type === udpType && host === "" && port === Tavrion.settingsManager.autoConnectSettings.udpListenPort.rawValue) {
            _finish("UDP 已自动监听，收到飞控心跳后即会连接。")
            return
        }
        var saved = _matching(type, host, port, serialPort)
        if (saved) {
            _edit(saved, function (copy) {
                copy.autoConnect = true
                if (type === udpType && host !== "" && copy.hostList.indexOf(host) < 0) {
                    copy.addHost(host)
                }
            })
            if (!saved.link) {
                manager.createConnectedLink(saved)
            }
            _finish("已使用保存的连接配置，等待飞控心跳…")
            return
        }
        var name = type === serialType ? "维卡 " + portBox.currentText
                                        : type === udpType ? "维卡 UDP " + port : "维卡 " + host + ":" + port
        var config = manager.createConfiguration(type, name)
        try {
            config.autoConnect = true
            if (type === serialType) {
                config.portName = serialPort
                config.baud = baud
            } else if (type === udpType) {
                config.localPort = port
                if (host !== "") {
                    config.addHost(host)
                }
            } else {
                config.host = host
                config.port = port
            }
        } catch (error) {
            manager.cancelConfigurationEditing(config)
            throw error
        }
        manager.endCreateConfiguration(config)
        manager.createConnectedLink(config)
        _finish("正在连接，请等待飞控心跳…")
    }

    Column {
        width: parent.width
        spacing: 16

        VkText {
            width: parent.width
            wrapMode: Text.Wrap
            text: dialog.app && dialog.app.connected ? "飞控已连接"
                                                     : "正在自动发现 USB / UDP，并重连已保存的 TCP。首次 TCP 请填写地址和端口。"
        }

        Row {
            spacing: 12

            VkText {
                width: 80
                anchors.verticalCenter: parent.verticalCenter
                text: "连接方式"
            }

            VkComboBox {
                id: typeBox
                objectName: "connectionType"
                width: 200
                model: ["串口", "UDP", "TCP"]
                onActivated: portField.text = index === dialog.udpType ? "14550" : "5760"
            }
        }

        Row {
            visible: typeBox.currentIndex === dialog.serialType
            spacing: 12

            VkText {
                width: 80
                anchors.verticalCenter: parent.verticalCenter
                text: "串口"
            }

            VkComboBox {
                id: portBox
                objectName: "serialPortBox"
                width: 200
                model: dialog.manager.serialPortStrings
            }

            VkText {
                anchors.verticalCenter: parent.verticalCenter
                text: "波特率"
            }

            VkComboBox {
                id: baudBox
                objectName: "baudBox"
                width: 120
                model: dialog.baudRates
                currentIndex: 1
            }
        }

        Row {
            visible: typeBox.currentIndex !== dialog.serialType
            spacing: 12

            VkText {
                width: 80
                anchors.verticalCenter: parent.verticalCenter
                text: typeBox.currentIndex === dialog.udpType ? "目标地址" : "主机地址"
            }

            VkField {
                id: hostField
                objectName: "hostField"
                width: 200
                placeholderText: typeBox.currentIndex === dialog.udpType ? "可留空，等待数据" : "例如 192.168.1.10"
            }

            VkText {
                anchors.verticalCenter: parent.verticalCenter
                text: typeBox.currentIndex === dialog.udpType ? "监听端口" : "端口"
            }

            VkField {
                id: portField
                objectName: "portField"
                width: 100
                text: "14550"
            }
        }

        VkButton {
            objectName: "connectNewButton"
            text: "连接"
            active: true
            onClicked: dialog.app.safe(dialog.connectNew)
        }

        VkText {
            text: "已保存连接"
            font.weight: Font.Bold
        }

        ListView {
            objectName: "savedConnections"
            width: parent.width
            height: 140
            spacing: 6
            clip: true
            model: dialog.manager.linkConfigurations
            ScrollBar.vertical: ScrollBar {}

            // A delegate outlives its configuration for a moment when the
            // configuration goes (a link's end, a vehicle swapped).
            delegate: Row {
                readonly property var config: object
                readonly property bool linked: !!config && !!config.link
                width: ListView.view.width
                spacing: 8

                VkText {
                    width: parent.width - autoBox.width - openButton.width - deleteButton.width - 3 * 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: !config ? "" : config.dynamic ? "自动发现链路" : config.name
                    elide: Text.ElideRight
                }

                CheckBox {
                    id: autoBox
                    anchors.verticalCenter: parent.verticalCenter
                    text: "自动"
                    checked: !!config && config.autoConnect
                    onToggled: {
                        var on = checked
                        dialog._edit(config, function (copy) {
                            copy.autoConnect = on
                        })
                    }
                }

                VkButton {
                    id: openButton
                    width: 64
                    implicitWidth: 64
                    text: linked ? "已打开" : "连接"
                    enabled: !!config && !linked
                    onClicked: {
                        dialog.manager.createConnectedLink(config)
                        dialog._finish("连接请求已提交，等待飞控心跳…")
                    }
                }

                VkButton {
                    id: deleteButton
                    width: 60
                    implicitWidth: 60
                    text: "删除"
                    danger: true
                    enabled: !!config && !linked && !config.dynamic
                    onClicked: dialog.manager.removeConfiguration(config)
                }
            }
        }

        VkButton {
            objectName: "pauseAutoConnectButton"
            text: "暂时断开（30 秒后自动重连）"
            enabled: dialog.app !== undefined && dialog.app.connected
            onClicked: {
                var vehicle = dialog.app.vehicle
                dialog.app.pauseAutoConnect()
                if (vehicle) {
                    vehicle.closeVehicle()
                }
                dialog.close()
            }
        }
    }
}
