import QtQuick 2.15
import QtQuick.Controls 2.15

import "RouteMath.js" as Geo
import "Theme.js" as Theme

// One latitude or longitude, typed in decimal degrees or in degrees,
// minutes and seconds; a refused entry keeps the focus in the field.
Column {
    id: field

    property real value: NaN
    property bool latitude: false
    property bool dms: false
    readonly property string coordinateLabel: latitude ? "纬度" : "经度"
    property string errorText: ""
    property alias text: input.text

    signal edited(real coordinate)
    signal validationFailed(string message)

    spacing: 4

    function read() {
        return Geo.parseAngle(input.text, latitude)
    }

    function display(angle) {
        if (!isFinite(angle)) {
            return ""
        }
        return dms ? Geo.formatAngle(angle) : angle.toFixed(8)
    }

    function _fail(error) {
        errorText = error && error.message ? error.message : String(error)
        validationFailed(coordinateLabel + "：" + errorText)
        input.forceActiveFocus()
        input.selectAll()
    }

    function _finishEdit() {
        var parsed
        try {
            parsed = read()
        } catch (error) {
            _fail(error)
            return
        }
        errorText = ""
        edited(parsed)
    }

    function _toggle() {
        var parsed
        try {
            parsed = read()
        } catch (error) {
            _fail(error)
            return
        }
        errorText = ""
        dms = !dms
        input.text = display(parsed)
    }

    onValueChanged: {
        errorText = ""
        input.text = display(value)
    }

    Row {
        spacing: 8

        VkText {
            width: 40
            height: input.height
            verticalAlignment: Text.AlignVCenter
            text: field.coordinateLabel
        }

        VkField {
            id: input
            width: 220
            placeholderText: "请输入" + field.coordinateLabel + "（" + (field.dms ? "度°分′秒″" : "十进制度") + "）"
            onEditingFinished: field._finishEdit()
        }

        VkText {
            width: 44
            height: input.height
            verticalAlignment: Text.AlignVCenter
            text: field.dms ? "DMS" : "十进制"
            color: Theme.muted
            font.pixelSize: Theme.small
        }

        VkButton {
            width: 42
            implicitWidth: 42
            text: "↔"
            ToolTip.text: "切换十进制度 / 度分秒（当前：" + (field.dms ? "度分秒" : "十进制度") + ")"
            onClicked: field._toggle()
        }
    }

    VkText {
        visible: field.errorText !== ""
        leftPadding: 44
        width: parent.width
        text: "⚠ " + field.errorText
        color: Theme.danger
        font.pixelSize: Theme.small
        wrapMode: Text.Wrap
    }
}
