import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

import "qrc:/velka"
import "qrc:/velka/Theme.js" as Theme

Item {
    id: root
    width: 640
    height: 360

    Component {
        id: buttonComponent
        VkButton {
            x: 100
            y: 100
        }
    }

    Component {
        id: textComponent
        VkText {}
    }

    TestCase {
        name: "VkControlsTest"
        when: windowShown

        function hex(colour) {
            return String(colour).toLowerCase()
        }

        // One pixel of the control as the window drew it.
        function drawn(image, x, y) {
            return hex(image.pixel(x, y))
        }

        function buttonIcon(button) {
            return button.contentItem.children[0].children[0]
        }

        function buttonText(button) {
            return button.contentItem.children[0].children[1]
        }

        function test_buttonSize_data() {
            return [
                { tag: "icon without text", iconName: "plus", text: "", round: false, width: 82, height: 44, icon: 24 },
                { tag: "round icon", iconName: "plus", text: "", round: true, width: 48, height: 48, icon: 26 },
                { tag: "short text", iconName: "", text: "OK", round: false, width: 82, height: 44, icon: 0 },
                { tag: "round with text", iconName: "undo", text: "撤销航线编辑", round: true, width: 48, height: 48, icon: 26 }
            ]
        }

        function test_buttonSize(data) {
            var button = createTemporaryObject(buttonComponent, root, { iconName: data.iconName, text: data.text,
                                                                        round: data.round })
            compare(button.width, data.width)
            compare(button.height, data.height)
            var icon = buttonIcon(button)
            compare(icon.visible, data.icon > 0)
            if (data.icon > 0) {
                compare(icon.width, data.icon)
                compare(icon.sourceSize.width, 2 * data.icon)
                compare(icon.source, "qrc:/velka/icons/" + data.iconName + "-light.svg")
                tryCompare(icon, "status", Image.Ready, arrivalMs)
            }
        }

        function test_buttonGrowsWithItsContent() {
            var plain = createTemporaryObject(buttonComponent, root, { text: "上传航线到飞控并校验" })
            var label = buttonText(plain)
            verify(label.implicitWidth + 28 > 82)
            compare(plain.width, label.implicitWidth + 28)

            var withIcon = createTemporaryObject(buttonComponent, root, { text: "上传航线到飞控并校验", iconName: "plus" })
            compare(withIcon.width, label.implicitWidth + 24 + 8 + 28)
        }

        function test_buttonLook_data() {
            return [
                { tag: "at rest", props: {}, hover: false, fill: Theme.surface, border: Theme.edge, text: Theme.text },
                { tag: "active", props: { active: true }, hover: false, fill: Theme.raised, border: Theme.edge,
                  text: Theme.text },
                { tag: "hovered", props: {}, hover: true, fill: Theme.hover, border: Theme.edgeStrong, text: Theme.text },
                { tag: "hovered active", props: { active: true }, hover: true, fill: Theme.hover, border: Theme.edgeStrong,
                  text: Theme.text },
                { tag: "danger", props: { danger: true }, hover: false, fill: Theme.surface, border: Theme.edge,
                  text: Theme.danger },
                { tag: "hovered danger", props: { danger: true }, hover: true, fill: Theme.dangerSurface,
                  border: Theme.danger, text: Theme.danger },
                { tag: "disabled danger", props: { danger: true, enabled: false }, hover: false, fill: Theme.canvas,
                  border: Theme.divider, text: Theme.disabled },
                { tag: "hovered disabled danger", props: { danger: true, enabled: false }, hover: true, fill: Theme.canvas,
                  border: Theme.divider, text: Theme.disabled }
            ]
        }

        function test_buttonLook(data) {
            mouseMove(root, 5, 5)
            var props = data.props
            props.text = "删除"
            var button = createTemporaryObject(buttonComponent, root, props)
            if (data.hover) {
                mouseMove(button, 8, 8)
            }
            tryVerify(function () { return hex(button.background.color) === hex(data.fill) }, arrivalMs, "fill")
            tryVerify(function () { return hex(button.background.border.color) === hex(data.border) }, arrivalMs, "border")
            compare(hex(buttonText(button).color), hex(data.text))

            var image = grabImage(button)
            compare(drawn(image, button.width / 2, 4), hex(data.fill))
            compare(drawn(image, button.width / 2, 0), hex(data.border))
        }

        function test_activeButtonDrawsItsAccent() {
            var button = createTemporaryObject(buttonComponent, root, { text: "航点", active: true, accent: Theme.warning })
            mouseMove(root, 5, 5)
            var line = button.height - 2
            var image = grabImage(button)
            compare(drawn(image, button.width / 2, line), hex(Theme.warning))
            // As wide as the content, not the whole button.
            compare(drawn(image, 10, line), hex(Theme.raised))
            button.active = false
            tryVerify(function () { return drawn(grabImage(button), button.width / 2, line) === hex(Theme.surface) }, arrivalMs)
        }

        function test_buttonAccessibilityAndTooltip() {
            var button = createTemporaryObject(buttonComponent, root, { iconName: "trash" })
            button.ToolTip.text = "清空航线"
            compare(button.Accessible.name, "清空航线")
            compare(button.Accessible.description, "")
            button.active = true
            compare(button.Accessible.description, "已选中")
            button.text = "清空"
            compare(button.Accessible.name, "清空")
            mouseMove(button, 10, 10)
            tryCompare(button.ToolTip.toolTip, "visible", true, arrivalMs)
        }

        function test_numericTextFont_data() {
            return [
                { tag: "digits and units", numeric: true, text: "12.5 m/s", family: Theme.numberFont },
                { tag: "punctuation", numeric: true, text: "-32°02′24″", family: Theme.numberFont },
                { tag: "one Chinese character", numeric: true, text: "12.5 米", family: Theme.textFont },
                { tag: "not numeric", numeric: false, text: "12.5", family: Theme.textFont }
            ]
        }

        function test_numericTextFont(data) {
            var label = createTemporaryObject(textComponent, root, { numeric: data.numeric, text: data.text })
            compare(label.font.family, data.family)
            compare(label.font.pixelSize, Theme.body)
            compare(hex(label.color), hex(Theme.text))
        }

        // The theme's Windows families stand for installed ones: the number
        // font is monospaced and Chinese characters are a full em wide.
        function test_themeFontsAreInstalledOnes() {
            var narrow = createTemporaryObject(textComponent, root, { numeric: true, text: "iiii" })
            var wide = createTemporaryObject(textComponent, root, { numeric: true, text: "MMMM" })
            compare(narrow.contentWidth, wide.contentWidth)
            var chinese = createTemporaryObject(textComponent, root, { text: "航线规划" })
            fuzzyCompare(chinese.contentWidth, 4 * Theme.body, 1)
        }
    }
}
