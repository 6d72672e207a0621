import QtQuick 2.15

import "Theme.js" as Theme

// The heading as a number above a compass card that turns under a fixed arrow.
Item {
    id: root

    property bool valid: false
    property real heading: 0

    readonly property string headingText: valid ? (((Math.round(heading) % 360) + 360) % 360) + "°" : "—"

    implicitWidth: 78
    implicitHeight: 96

    onValidChanged: card.requestPaint()
    onHeadingChanged: card.requestPaint()

    VkText {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        numeric: true
        color: "white"
        font.bold: true
        font.pixelSize: 24
        text: root.headingText
    }

    Canvas {
        id: card
        anchors.bottom: parent.bottom
        width: parent.width
        height: width
        onWidthChanged: requestPaint()

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = width / 2 - 3
            if (r <= 0) return
            ctx.save()
            ctx.translate(width / 2, height / 2)
            ctx.beginPath()
            ctx.arc(0, 0, r, 0, 2 * Math.PI)
            ctx.strokeStyle = "#7a8897"
            ctx.lineWidth = 1
            ctx.stroke()

            ctx.save()
            if (root.valid) {
                ctx.rotate(-root.heading * Math.PI / 180)
            }
            for (var degrees = 0; degrees < 360; degrees += 10) {
                var a = degrees * Math.PI / 180
                var length = degrees % 90 === 0 ? 8 : 4
                var outer = r - 3
                ctx.strokeStyle = degrees === 0 ? Theme.active : "#7d8792"
                ctx.beginPath()
                ctx.moveTo(Math.sin(a) * outer, -Math.cos(a) * outer)
                ctx.lineTo(Math.sin(a) * (outer - length), -Math.cos(a) * (outer - length))
                ctx.stroke()
            }
            ctx.restore()

            ctx.beginPath()
            ctx.moveTo(0, -14)
            ctx.lineTo(-7, 9)
            ctx.lineTo(0, 5)
            ctx.lineTo(7, 9)
            ctx.closePath()
            ctx.fillStyle = "white"
            ctx.fill()
            ctx.restore()
        }
    }
}
