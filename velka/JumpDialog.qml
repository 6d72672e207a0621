import QtQuick 2.15
import QtQuick.Controls 2.15

import "RouteMath.js" as Geo
import "Theme.js" as Theme

// Asks for the vehicle's own mission sequence number to continue from, then
// has the window confirm it for the vehicle active now.
VkDialog {
    id: dialog

    property var app
    property alias input: numberField

    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 360
    title: "跳转航点"

    // Throws the refusal for the window's safe to show.
    function submit(text) {
        app.requireVehicle()
        var sequence = Geo.number(text, "任务序号", 1, 65535)
        if (sequence !== Math.floor(sequence)) {
            Geo.fail("任务序号须为整数")
        }
        var vehicle = app.vehicle
        app.confirm("跳转航点", "将机载当前任务切换到序号 " + sequence + "，确认继续？", function () {
            if (app.vehicle !== vehicle) {
                Geo.fail("飞控连接已变化")
            }
            app.requireVehicle()
            vehicle.setCurrentMissionSequence(sequence)
        })
    }

    onAboutToShow: numberField.text = "1"

    Column {
        width: parent.width
        spacing: 12

        VkText {
            width: parent.width
            wrapMode: Text.Wrap
            text: "机载任务序号（以读取的飞控航线为准）"
        }

        VkField {
            id: numberField
            objectName: "jumpSequenceField"
            width: parent.width
            text: "1"
        }
    }

    footer: DialogButtonBox {
        background: null

        VkButton {
            text: "取消"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }

        VkButton {
            objectName: "jumpAcceptButton"
            text: "确定"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: app.safe(function () {
        dialog.submit(numberField.text)
    })
}
