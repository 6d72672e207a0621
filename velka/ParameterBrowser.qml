import QtQuick 2.15
import QtQuick.Controls 2.15

import Tavrion.Controllers 1.0

import "Theme.js" as Theme

// The connected vehicle's parameters: searched or picked by category and
// group, shown as cards; one value at a time is edited and written after a
// confirmation that checks the vehicle and the value again.
Column {
    id: browser

    property var app
    property var editingFact: null
    property alias controller: parameterController
    property alias editor: editorDialog
    property alias valueField: valueField
    readonly property var parameterManager: app && app.vehicle ? app.vehicle.parameterManager : null
    readonly property bool refreshing: parameterManager !== null && parameterManager.refreshing

    spacing: 12

    ParameterEditorController {
        id: parameterController
    }

    // A value the fact translates (radians shown in degrees, for one) is
    // edited in the units its card shows, named beside the field.
    function translated(fact) {
        return fact.units !== fact.rawUnits
    }

    // The field holds the value in full: confirmed as it stands it writes
    // back what the vehicle holds, where the card's rounding would not.
    function edit(fact) {
        editingFact = fact
        valueField.text = fact.exactValueString
        editorDialog.open()
    }

    function save() {
        if (!app.connected || !editingFact) {
            return
        }
        var fact = editingFact
        var text = valueField.text
        var named = translated(fact) ? text + " " + fact.units : text
        app.confirmVehicle("写入飞控参数", "将 " + fact.name + " 修改为 " + named + "，确认写入？", function () {
            var error = fact.validate(text, false)
            if (error !== "") {
                throw new Error(error)
            }
            fact.value = text
        })
    }

    Row {
        width: parent.width
        spacing: 12

        VkField {
            objectName: "parameterSearch"
            width: parent.width - refreshButton.width - 12
            horizontalAlignment: TextInput.AlignLeft
            placeholderText: "搜索参数名称或说明"
            onTextChanged: parameterController.searchText = text
        }

        VkButton {
            id: refreshButton
            objectName: "parameterRefresh"
            text: "刷新"
            enabled: !browser.refreshing
            onClicked: parameterController.refresh()
        }
    }

    VkText {
        objectName: "parameterRefreshLine"
        width: parent.width
        visible: browser.refreshing
        wrapMode: Text.Wrap
        text: browser.refreshing
              ? "正在从飞控重新读取参数（" + Math.round(browser.parameterManager.loadProgress * 100)
                + "%），标“等待重新读取”的数值为此前读取"
              : ""
        color: Theme.warning
    }

    Row {
        objectName: "parameterSelectors"
        visible: parameterController.searchText.trim() === ""
        spacing: 12

        VkComboBox {
            objectName: "categorySelector"
            width: 220
            model: parameterController.categories
            textRole: "name"
            onActivated: parameterController.currentCategory = parameterController.categories.get(index)
        }

        VkComboBox {
            objectName: "groupSelector"
            width: 220
            model: parameterController.currentCategory ? parameterController.currentCategory.groups : null
            textRole: "name"
            onActivated: parameterController.currentGroup = parameterController.currentCategory.groups.get(index)
        }
    }

    ListView {
        objectName: "parameterList"
        width: parent.width
        height: browser.height - y
        spacing: 6
        clip: true
        model: parameterController.parameters
        ScrollBar.vertical: ScrollBar {}

        VkText {
            anchors.centerIn: parent
            visible: parent.count === 0
            text: "暂无参数，等待飞控读取完成"
            color: Theme.muted
        }

        delegate: Rectangle {
            readonly property var fact: object
            objectName: "parameterCard"
            width: ListView.view.width
            height: 76
            radius: 7
            color: Theme.surface
            border.width: 1
            border.color: Theme.edge

            VkText {
                id: factName
                x: 12
                y: 12
                text: fact.name
            }

            VkText {
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: 12
                text: fact.enumOrValueString + " " + fact.units
                font.family: Theme.numberFont
            }

            VkText {
                x: 12
                y: 44
                width: parent.width - 24
                text: fact.shortDescription
                color: Theme.muted
                font.pixelSize: Theme.small
                elide: Text.ElideRight
            }

            // The value shown may not be what the vehicle holds now: a write
            // it did not confirm, a refresh still on its way or one that got
            // no answer for it.
            VkText {
                objectName: "valueStateMark"
                anchors.left: factName.right
                anchors.leftMargin: 8
                anchors.baseline: factName.baseline
                visible: text !== ""
                text: fact.writeFailed ? "写入失败" : fact.reReadPending ? "等待重新读取"
                                                  : fact.notReRead ? "未重新读取" : ""
                color: Theme.warning
                font.pixelSize: Theme.small
            }

            MouseArea {
                anchors.fill: parent
                onClicked: browser.edit(fact)
            }
        }
    }

    VkDialog {
        id: editorDialog
        objectName: "parameterEditor"
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 430
        title: browser.editingFact ? browser.editingFact.name : "参数"
        standardButtons: Dialog.Cancel | Dialog.Save

        Column {
            width: parent.width
            spacing: 12

            VkText {
                width: parent.width
                wrapMode: Text.Wrap
                text: browser.editingFact ? browser.editingFact.shortDescription : ""
            }

            Row {
                width: parent.width
                spacing: 8

                VkField {
                    id: valueField
                    objectName: "parameterValueField"
                    width: parent.width - (valueUnits.visible ? valueUnits.width + parent.spacing : 0)
                }

                VkText {
                    id: valueUnits
                    objectName: "parameterValueUnits"
                    height: valueField.height
                    visible: text !== ""
                    verticalAlignment: Text.AlignVCenter
                    text: browser.editingFact && browser.translated(browser.editingFact) ? browser.editingFact.units : ""
                    font.family: Theme.numberFont
                }
            }
        }

        onAccepted: app.safe(browser.save)
    }
}
