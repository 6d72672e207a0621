import QtQuick 2.15
import QtQuick.Controls 2.15

import "Theme.js" as Theme

// Asks for an auxiliary circle's radius or a line's bearing and length and
// draws it at the last right click. A refused value stays in the fields and
// keeps the dialog open, its message in the status line.
VkDialog {
    id: dialog

    property var aids

    readonly property bool circle: aids.guideKind === 0

    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    title: circle ? "辅助圆" : "辅助线"
    closePolicy: Popup.CloseOnEscape

    function draw() {
        var point = aids.drawPoint
        aids.app.safe(function () {
            if (dialog.circle) {
                aids.addGuideCircle(point, radiusField.text)
            } else {
                aids.addGuideLine(point, bearingField.text, lengthField.text)
            }
            dialog.close()
        })
    }

    Column {
        width: parent.width
        spacing: 12

        VkText {
            text: "以鼠标右键位置为绘图参考点"
            color: Theme.muted
        }

        Row {
            visible: dialog.circle
            spacing: 12

            VkText {
                width: 100
                height: radiusField.height
                verticalAlignment: Text.AlignVCenter
                text: "半径（m）"
            }

            VkField {
                id: radiusField
                objectName: "radiusField"
                width: 220
                text: "100"
            }
        }

        Row {
            visible: !dialog.circle
            spacing: 12

            VkText {
                width: 100
                height: bearingField.height
                verticalAlignment: Text.AlignVCenter
                text: "方位角（°）"
            }

            VkField {
                id: bearingField
                objectName: "bearingField"
                width: 220
                text: "0"
            }
        }

        Row {
            visible: !dialog.circle
            spacing: 12

            VkText {
                width: 100
                height: lengthField.height
                verticalAlignment: Text.AlignVCenter
                text: "长度（m）"
            }

            VkField {
                id: lengthField
                objectName: "lengthField"
                width: 220
                text: "200"
            }
        }
    }

    footer: DialogButtonBox {
        background: null

        VkButton {
            text: "取消"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }

        VkButton {
            objectName: "drawButton"
            text: "绘制"
            onClicked: dialog.draw()
        }
    }
}
