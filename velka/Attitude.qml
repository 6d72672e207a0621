import QtQuick 2.15
import QtQuick.Controls 2.15

import "Theme.js" as Theme

// Artificial horizon with bank scale and heading. Until a vehicle sends its
// attitude the whole instrument offers to connect one.
Item {
    id: root

    property bool valid: false
    property real roll: 0
    property real pitch: 0
    property real heading: 0

    readonly property string headingText: {
        if (!valid) return "—"
        var whole = ((Math.round(heading) % 360) + 360) % 360
        return String(whole === 0 ? 360 : whole)
    }

    signal connectRequested()

    onValidChanged: canvas.requestPaint()
    onRollChanged: canvas.requestPaint()
    onPitchChanged: canvas.requestPaint()
    onHeadingChanged: canvas.requestPaint()

    Canvas {
        id: canvas
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        function drawHorizon(ctx, r) {
            ctx.save()
            if (root.valid) {
                ctx.rotate(-root.roll * Math.PI / 180)
                ctx.translate(0, root.pitch * r / 45)
            }
            var sky = ctx.createLinearGradient(0, -r, 0, 0)
            sky.addColorStop(0, "#215b7d")
            sky.addColorStop(1, "#137eab")
            ctx.fillStyle = sky
            ctx.fillRect(-3 * r, -4 * r, 6 * r, 4 * r)
            var ground = ctx.createLinearGradient(0, 0, 0, r)
            ground.addColorStop(0, "#55914b")
            ground.addColorStop(1, "#335f41")
            ctx.fillStyle = ground
            ctx.fillRect(-3 * r, 0, 6 * r, 4 * r)
            drawLadder(ctx, r)
            ctx.restore()
        }

        function drawLadder(ctx, r) {
            ctx.strokeStyle = "white"
            ctx.fillStyle = "white"
            ctx.lineWidth = 1
            ctx.font = "bold " + Math.max(8, Math.round(0.12 * r)) + "px \"" + Theme.textFont + "\", sans-serif"
            ctx.textAlign = "center"
            var steps = [-10, -5, 0, 5, 10]
            for (var i = 0; i < steps.length; ++i) {
                var y = -steps[i] * r / 45
                var half = steps[i] % 10 === 0 ? 0.24 * r : 0.12 * r
                ctx.beginPath()
                ctx.moveTo(-half, y)
                ctx.lineTo(half, y)
                ctx.stroke()
                if (Math.abs(steps[i]) === 10) {
                    var label = String(Math.abs(steps[i]))
                    ctx.fillText(label, -half - 0.17 * r, y + 0.05 * r)
                    ctx.fillText(label, half + 0.17 * r, y + 0.05 * r)
                }
            }
        }

        function drawBankScale(ctx, r) {
            ctx.strokeStyle = "white"
            ctx.fillStyle = "white"
            ctx.font = "12px \"" + Theme.textFont + "\", sans-serif"
            ctx.textAlign = "center"
            for (var angle = -60; angle <= 60; angle += 10) {
                var major = angle % 30 === 0
                var length = major ? 12 : 6
                var a = angle * Math.PI / 180
                var sin = Math.sin(a)
                var cos = Math.cos(a)
                var outer = r - 16
                ctx.lineWidth = major ? 3 : 2
                ctx.beginPath()
                ctx.moveTo(sin * outer, -cos * outer)
                ctx.lineTo(sin * (outer - length), -cos * (outer - length))
                ctx.stroke()
                if (major) {
                    ctx.fillText(String(Math.abs(angle)), sin * 0.68 * r, -cos * 0.68 * r + 5)
                }
            }
        }

        function drawBankPointer(ctx, r) {
            ctx.beginPath()
            ctx.moveTo(0, -r + 7)
            ctx.lineTo(-6, -r + 24)
            ctx.lineTo(0, -r + 20)
            ctx.lineTo(6, -r + 24)
            ctx.closePath()
            ctx.fillStyle = Theme.danger
            ctx.fill()
            ctx.strokeStyle = "white"
            ctx.lineWidth = 1
            ctx.stroke()
        }

        function drawAircraft(ctx, r) {
            ctx.strokeStyle = Theme.danger
            ctx.lineWidth = 4
            ctx.beginPath()
            ctx.moveTo(-0.7 * r, 0)
            ctx.lineTo(-0.34 * r, 0)
            ctx.moveTo(0.34 * r, 0)
            ctx.lineTo(0.7 * r, 0)
            ctx.moveTo(-0.28 * r, 0.09 * r)
            ctx.lineTo(0, 0.01 * r)
            ctx.lineTo(0.28 * r, 0.09 * r)
            ctx.stroke()
        }

        function drawDisconnected(ctx, r) {
            ctx.fillStyle = "#e8152535"
            ctx.fillRect(-r, -23, 2 * r, 46)
            ctx.fillStyle = Theme.text
            ctx.font = "bold 20px \"" + Theme.textFont + "\", sans-serif"
            ctx.textAlign = "center"
            ctx.fillText("未连接", 0, 7)
        }

        function drawHeadingBox(ctx, r) {
            var top = 0.62 * r
            ctx.beginPath()
            ctx.ellipse(-35, top, 70, 30)
            ctx.fillStyle = "#a025702a"
            ctx.fill()
            ctx.fillStyle = "white"
            ctx.font = "bold 18px \"" + Theme.textFont + "\", sans-serif"
            ctx.textAlign = "center"
            ctx.fillText(root.headingText, 0, top + 22)
        }

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = Math.min(width, height) / 2 - 4
            if (r <= 0) return
            ctx.save()
            ctx.translate(width / 2, height / 2)
            ctx.beginPath()
            ctx.arc(0, 0, r, 0, 2 * Math.PI)
            ctx.clip()
            drawHorizon(ctx, r)
            drawBankScale(ctx, r)
            drawBankPointer(ctx, r)
            if (root.valid) {
                drawAircraft(ctx, r)
            } else {
                drawDisconnected(ctx, r)
            }
            drawHeadingBox(ctx, r)
            ctx.beginPath()
            ctx.arc(0, 0, r, 0, 2 * Math.PI)
            ctx.strokeStyle = "#c5d5e5"
            ctx.lineWidth = 2
            ctx.stroke()
            ctx.restore()
        }
    }

    MouseArea {
        id: connectArea
        anchors.fill: parent
        enabled: !root.valid
        hoverEnabled: true
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.connectRequested()

        ToolTip.visible: enabled && containsMouse
        ToolTip.delay: 600
        ToolTip.text: "点击连接飞行器"
    }
}
