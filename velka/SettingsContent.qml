import QtQuick 2.15
import QtQuick.Controls 2.15

import Tavrion 1.0

import "Theme.js" as Theme

// The settings dialog's content: a navigation column and one of six
// sections (connection, parameters, tutorial, preferences, keyboard, about).
Item {
    id: content

    property var app
    property int section: 0
    property var connectionButton: null

    readonly property var _sections: ["连接", "参数", "教程", "偏好", "键盘", "关于"]
    readonly property var _firmware: Tavrion.settingsManager.appSettings.offlineEditingFirmwareClass
    readonly property int _px4: 12
    readonly property int _arduPilot: 3

    // Window coordinates of each navigation button's centre, in order.
    function navigationPoints() {
        var points = []
        for (var i = 0; i < navigation.count; ++i) {
            var button = navigation.itemAt(i)
            var centre = button.mapToItem(null, button.width / 2, button.height / 2)
            points.push([centre.x, centre.y])
        }
        return points
    }

    function setFallbackLongitude(text) {
        var value = Number(text)
        if (String(text).trim() === "" || !isFinite(value) || value < -180 || value > 180) {
            throw new Error("请输入有效经度")
        }
        app.fallbackLongitude = value
    }

    function setFallbackLatitude(text) {
        var value = Number(text)
        if (String(text).trim() === "" || !isFinite(value) || value < -90 || value > 90) {
            throw new Error("请输入有效纬度")
        }
        app.fallbackLatitude = value
    }

    Rectangle {
        id: navigationColumn
        width: 166
        height: parent.height
        color: Theme.canvas

        Column {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8

            Repeater {
                id: navigation
                model: content._sections

                VkButton {
                    width: 142
                    text: modelData
                    active: content.section === index
                    onClicked: content.section = index
                }
            }
        }
    }

    Loader {
        id: sectionLoader
        anchors.left: navigationColumn.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 24
        sourceComponent: [connectionSection, parameterSection, tutorialSection, preferencesSection,
                          keyboardSection, aboutSection][content.section]
    }

    Component {
        id: connectionSection

        Column {
            spacing: 18

            VkText {
                text: "设备与链路"
                font.pixelSize: Theme.title
            }

            VkText {
                text: content.app.connected ? "飞控已连接" : "未连接飞行器"
                color: content.app.connected ? Theme.active : Theme.muted
                font.pixelSize: Theme.section
            }

            VkText {
                width: sectionLoader.width
                wrapMode: Text.Wrap
                color: Theme.muted
                text: "USB / 串口设备自动发现，UDP 默认监听 14550。TCP 首次填写地址和端口，保存后自动连接与重试。"
            }

            VkButton {
                id: connectButton
                objectName: "settingsConnectButton"
                prominent: true
                iconName: "aircraft"
                text: content.app.connected ? "管理连接" : "连接飞行器"
                onClicked: content.app.openConnectionSettings()
                Component.onCompleted: content.connectionButton = connectButton
            }

            Rectangle {
                width: sectionLoader.width
                height: 1
                color: Theme.divider
            }

            VkText {
                text: "任务规划"
                font.pixelSize: Theme.section
            }

            Row {
                spacing: 12

                VkText {
                    width: 140
                    anchors.verticalCenter: parent.verticalCenter
                    text: "离线规划飞控"
                }

                VkComboBox {
                    objectName: "offlineFirmwareSelector"
                    model: ["PX4", "ArduPilot"]
                    currentIndex: content._firmware.rawValue === content._arduPilot ? 1 : 0
                    onActivated: content._firmware.rawValue = index === 1 ? content._arduPilot : content._px4
                }
            }

            VkButton {
                iconName: "layers"
                text: "打开航线全局设置"
                onClicked: content.app.openSettingsPanel("global")
            }
        }
    }

    Component {
        id: parameterSection

        Column {
            spacing: 16

            VkText {
                text: "飞控参数"
                font.pixelSize: Theme.title
            }

            VkText {
                visible: !content.app.connected
                width: sectionLoader.width
                wrapMode: Text.Wrap
                color: Theme.muted
                text: "连接飞控并读取参数后，可搜索、查看和修改参数。"
            }

            VkButton {
                visible: !content.app.connected
                prominent: true
                iconName: "aircraft"
                text: "连接飞行器"
                onClicked: content.app.openConnectionSettings()
            }

            Loader {
                objectName: "parameterBrowserLoader"
                active: content.app.connected
                width: sectionLoader.width
                height: sectionLoader.height - y
                source: "ParameterBrowser.qml"
                onLoaded: item.app = content.app
            }
        }
    }

    Component {
        id: tutorialSection

        Flickable {
            contentHeight: tutorialColumn.height
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: tutorialColumn
                width: sectionLoader.width
                spacing: 16

                VkText {
                    text: "操作教程"
                    font.pixelSize: Theme.title
                }

                Repeater {
                    model: [
                        { title: "快速入门", body: "双击地图空白处添加一个航点。右键设置起飞点，航点列表中核对高度与速度，保存本地航线。连接飞控后读取或上传任务。" },
                        { title: "相对坐标编辑", body: "在地图右键设置相对坐标基准点，输入方位角和距离生成航点；也可选择已有航点作为基准。" },
                        { title: "模板与航线变换", body: "选择航线模板生成圆形、六边形、弓形或五角星；在全局设置中按参考点旋转或平移。修改支持撤销。" },
                        { title: "航点参数", body: "单击已有航点打开编辑器，可调整高度、速度、停留时间和机头朝向，点击应用修改后生效。" },
                        { title: "任务详情与飞行数据", body: "左上飞机按钮切换任务详情，关闭后飞行数据自动补位。手形按钮用于拖动航点；标尺用于测距。" }
                    ]

                    VkPanel {
                        width: tutorialColumn.width
                        height: 138
                        title: modelData.title

                        VkText {
                            anchors.fill: parent
                            anchors.margins: 16
                            wrapMode: Text.Wrap
                            color: Theme.muted
                            font.pixelSize: Theme.body
                            text: modelData.body
                        }
                    }
                }
            }
        }
    }

    Component {
        id: preferencesSection

        Flickable {
            contentHeight: preferencesColumn.height
            clip: true
            ScrollBar.vertical: ScrollBar {}

            // The page shows a failed write itself: while it is in sight a
            // failure needs no message of its own. A setting of another page
            // reaches the check only on its round, so the page asks it as it
            // comes into sight rather than say saved meanwhile.
            function _cameIntoSight() {
                Tavrion.settingsWriteCheck.failureInSight = visible
                if (visible) {
                    Tavrion.settingsWriteCheck.saveNow()
                }
            }

            onVisibleChanged: _cameIntoSight()
            Component.onCompleted: _cameIntoSight()
            Component.onDestruction: Tavrion.settingsWriteCheck.failureInSight = false

            Column {
                id: preferencesColumn
                width: sectionLoader.width
                spacing: 18

                VkText {
                    text: "显示与地图"
                    font.pixelSize: Theme.title
                }

                VkText {
                    objectName: "preferencesSavedNote"
                    visible: Tavrion.settingsWriteCheck.saved
                    width: parent.width
                    wrapMode: Text.Wrap
                    color: Theme.muted
                    text: "设置即时生效并保存。任务详情与飞行数据开关同时决定下次启动的显示状态。"
                }

                // Changes still apply; only the file lacks them, until a retry finds room.
                Row {
                    visible: !Tavrion.settingsWriteCheck.saved
                    width: parent.width
                    spacing: 12

                    VkText {
                        objectName: "preferencesFailure"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - retryButton.width - parent.spacing
                        wrapMode: Text.Wrap
                        color: Theme.warning
                        text: "设置未能保存：" + Tavrion.settingsWriteCheck.failure
                    }

                    VkButton {
                        id: retryButton
                        objectName: "preferencesRetry"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "重试"
                        onClicked: Tavrion.settingsWriteCheck.saveNow()
                    }
                }

                CheckBox {
                    objectName: "startupTaskDetailsPreference"
                    text: "启动时展开任务详情"
                    checked: content.app.startupDetails
                    onToggled: content.app.setStartupDetails(checked)
                }

                CheckBox {
                    text: "启动时显示飞行数据"
                    checked: content.app.startupFlightData
                    onToggled: content.app.setStartupFlightData(checked)
                }

                CheckBox {
                    objectName: "flightTrailPreference"
                    text: "显示飞行轨迹"
                    checked: content.app.showFlightTrail
                    onToggled: content.app.setFlightTrail(checked)
                }

                CheckBox {
                    text: "显示飞行器返航指示线"
                    checked: content.app.showReturnLine
                    onToggled: content.app.setReturnLine(checked)
                }

                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.divider
                }

                VkText {
                    text: "无卫星定位时的地图中心"
                    font.pixelSize: Theme.section
                }

                VkText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    color: Theme.muted
                    text: "默认" + content.app.fallbackLatitude.toFixed(5) + ", " + content.app.fallbackLongitude.toFixed(5)
                          + "；此位置只作为地图中心。"
                }

                Row {
                    spacing: 12

                    VkText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "经度"
                    }

                    VkField {
                        objectName: "fallbackLongitudeField"
                        width: 180
                        text: content.app.fallbackLongitude.toFixed(7)
                        onEditingFinished: {
                            var entered = text
                            content.app.safe(function () {
                                content.setFallbackLongitude(entered)
                            })
                        }
                    }

                    VkText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "纬度"
                    }

                    VkField {
                        objectName: "fallbackLatitudeField"
                        width: 180
                        text: content.app.fallbackLatitude.toFixed(7)
                        onEditingFinished: {
                            var entered = text
                            content.app.safe(function () {
                                content.setFallbackLatitude(entered)
                            })
                        }
                    }
                }

                Row {
                    spacing: 12

                    VkButton {
                        text: "使用当前地图中心"
                        onClicked: {
                            content.app.fallbackLatitude = content.app.map.center.latitude
                            content.app.fallbackLongitude = content.app.map.center.longitude
                        }
                    }

                    VkButton {
                        text: "查看默认地图位置"
                        onClicked: content.app.map.center = content.app.coordinate(content.app.fallbackLatitude,
                                                                                  content.app.fallbackLongitude)
                    }
                }
            }
        }
    }

    Component {
        id: keyboardSection

        Column {
            spacing: 18

            VkText {
                text: "键盘操作"
                font.pixelSize: Theme.title
            }

            Repeater {
                model: [
                    ["撤销", "Ctrl + Z"], ["重做", "Ctrl + Y"], ["保存航线", "Ctrl + S"], ["打开航线", "Ctrl + O"],
                    ["删除选中航点", "Delete"], ["退出测量 / 拖拽", "Esc"], ["相对坐标添加航点", "Space"]
                ]

                Row {
                    spacing: 24

                    VkText {
                        width: 200
                        text: modelData[0]
                    }

                    VkText {
                        text: modelData[1]
                        color: Theme.active
                    }
                }
            }
        }
    }

    Component {
        id: aboutSection

        Column {
            spacing: 18

            VkText {
                text: "维卡地面站"
                font.pixelSize: Theme.title
            }

            VkText {
                objectName: "versionText"
                text: "版本 v" + content.app.releaseVersion + " · " + content.app.releaseChannel
                color: Theme.active
                font.pixelSize: Theme.section
            }

            VkText {
                text: "维卡智能科技有限公司"
                color: Theme.muted
                font.pixelSize: Theme.section
            }

            Rectangle {
                width: sectionLoader.width
                height: 1
                color: Theme.divider
            }

            VkText {
                text: "Windows 桌面地面站\n坐标基准：WGS-84\n高度与距离：米\n速度：米 / 秒"
                lineHeight: 1.8
            }
        }
    }
}
