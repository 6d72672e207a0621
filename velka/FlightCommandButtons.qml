import QtQuick 2.15
import QtQuick.Controls 2.15

// The five flight commands of the header's lower strip; each asks the
// window's flightAction, which confirms before anything is sent.
Row {
    id: buttons

    property var app

    spacing: 10

    Repeater {
        model: [
            { text: "开始航线", icon: "play", prominent: true },
            { text: "暂停航线", icon: "pause", prominent: false },
            { text: "一键起飞", icon: "takeoff", prominent: false },
            { text: "一键返航", icon: "return", prominent: false },
            { text: "跳转航点", icon: "jump", prominent: false }
        ]

        VkButton {
            anchors.verticalCenter: parent.verticalCenter
            implicitHeight: 38
            text: modelData.text
            iconName: modelData.icon
            prominent: modelData.prominent
            enabled: buttons.app.connected
            ToolTip.text: enabled ? "" : "连接飞控后可操作"
            onClicked: buttons.app.flightAction(index)
        }
    }
}
