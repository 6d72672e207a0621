import QtQuick 2.15
import QtQuick.Controls 2.15

import "MissionOps.js" as Ops
import "RouteMath.js" as Geo
import "Theme.js" as Theme

// Asks for the number of an item as the map and the route list show it,
// then has the window confirm, for the vehicle active now, a jump to that
// item's own mission item, named as its card names it and numbered as the
// vehicle itself reports it: a number typed may be a speed change or the
// take-off rather than a waypoint. The item's number is the one the vehicle
// holds it under only while the route is what the vehicle holds: one
// changed since its last upload or read, or never sent, numbers its items
// otherwise, and no jump goes.
VkDialog {
    id: dialog

    property var app
    property alias input: numberField

    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 360
    title: "跳转航点"

    // The item the text numbers, named as its card names it, and its own
    // mission item, in the route's numbering, in which the vehicle model
    // sends it.
    function _target(text) {
        var items = app.mission.visualItems
        if (items.count < 2) {
            Geo.fail("航线没有航点")
        }
        var index = Geo.number(text, "航点序号", 1, items.count - 1)
        if (index !== Math.floor(index)) {
            Geo.fail("航点序号须为整数")
        }
        if (app.masterSyncInProgress) {
            Geo.fail("正在同步，请稍后")
        }
        if (!app.mission.vehicleHoldsMission()) {
            Geo.fail("本地航线与机载航线不一致（上传或读取后已修改，或尚未上传），请先上传或读取航点")
        }
        var item = items.get(index)
        return { title: Ops.itemTitle(item, index), sequence: item.sequenceNumber }
    }

    // Throws the refusal for the window's safe to show.
    function submit(text) {
        app.requireVehicle()
        var target = _target(text)
        app.confirmVehicle("跳转航点",
                           "将机载当前任务切换到" + target.title + "（任务项 "
                           + app.vehicle.missionSequenceOnVehicle(target.sequence) + "），确认继续？",
                           function (vehicle) {
                               if (_target(text).sequence !== target.sequence) {
                                   Geo.fail("航线已变化，请重新确认操作")
                               }
                               vehicle.setCurrentMissionSequence(target.sequence)
                           })
    }

    onAboutToShow: numberField.text = "1"

    Column {
        width: parent.width
        spacing: 12

        VkText {
            width: parent.width
            wrapMode: Text.Wrap
            text: "航点序号（与地图和航点列表中的编号一致）"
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
