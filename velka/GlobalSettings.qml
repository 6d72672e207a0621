import QtQuick 2.15
import QtQuick.Controls 2.15

import "RouteMath.js" as Geo
import "Theme.js" as Theme

// The route-wide settings page: every field writes one of the window's
// preferences as soon as it is accepted, every button calls one of the
// window's operations; the page keeps only which section and which
// reference points are chosen.
ScrollView {
    id: page

    property var app
    property int section: 0

    // The built-in view without GPS, named by the note of the basic section.
    readonly property real _builtInLatitude: 31.55788
    readonly property real _builtInLongitude: 119.46315

    clip: true
    contentWidth: availableWidth

    function n(field, name, min, max) {
        return Geo.number(field.text, name, min, max)
    }

    // A number field's setting is written only once the text is accepted.
    function store(field, name, min, max, write) {
        app.safe(function () {
            write(n(field, name, min, max))
        })
    }

    function storeLoopCount() {
        app.safe(function () {
            var count = n(loopCountField, "次数", -1, 1000)
            if (count === 0 || count !== Math.floor(count)) {
                Geo.fail("次数须为整数，不能为零")
            }
            app.loopCount = count
        })
    }

    function translationCoordinate() {
        var index = translationPicker.pointIndex
        if (index < 0) {
            return null
        }
        if (index === 0) {
            return app.plannedHome.isValid ? app.plannedHome : null
        }
        var items = app.mission.visualItems
        if (index >= items.count) {
            return null
        }
        var item = items.get(index)
        return item.specifiesCoordinate && item.coordinate.isValid ? item.coordinate : null
    }

    function syncTranslationCoordinate() {
        var point = translationCoordinate()
        targetLongitude.value = point ? point.longitude : NaN
        targetLongitude.text = targetLongitude.display(targetLongitude.value)
        targetLongitude.errorText = ""
        targetLatitude.value = point ? point.latitude : NaN
        targetLatitude.text = targetLatitude.display(targetLatitude.value)
        targetLatitude.errorText = ""
    }

    function applyHome() {
        var latitude = homeLatitude.read()
        var longitude = homeLongitude.read()
        app.setPlannedHome({ latitude: latitude, longitude: longitude })
    }

    function saveFallback() {
        var latitude = fallbackLatitude.read()
        var longitude = fallbackLongitude.read()
        app.setFallback(latitude, longitude)
    }

    function rotateRoute() {
        var bearing = n(bearingField, "方位角", -360, 360)
        app.rotateByReferences(firstReference.pointIndex, secondReference.pointIndex, bearing,
                               rotationCentre.pointIndex)
    }

    function translateRoute() {
        if (translationMode.currentIndex === 0) {
            var latitude = targetLatitude.read()
            var longitude = targetLongitude.read()
            app.translateToReference(translationPicker.pointIndex, { latitude: latitude, longitude: longitude })
            return
        }
        var east = n(translateEastField, "向东距离", -10000, 10000)
        var north = n(translateNorthField, "向北距离", -10000, 10000)
        app.translateByOffset(east, north)
    }

    function generate() {
        app.generateBehavior(startPicker.pointIndex, returnPicker.pointIndex)
    }

    Column {
        x: 16
        y: 16
        width: page.availableWidth - 32
        spacing: 16

        Row {
            spacing: 10

            Repeater {
                model: ["基础", "变换", "执行"]

                VkButton {
                    text: modelData
                    active: page.section === index
                    onClicked: page.section = index
                }
            }
        }

        // ---- Basic ----

        Column {
            objectName: "basicSection"
            visible: page.section === 0
            width: parent.width
            spacing: 12

            SectionTitle { text: "起飞点" }
            Note { text: "仅设置本地任务起飞点，不改写飞控实际返航点。" }

            CoordinateField {
                id: homeLongitude
                objectName: "homeLongitude"
                value: page.app.plannedHome.isValid ? page.app.plannedHome.longitude : NaN
                onValidationFailed: page.app.notify(message)
            }

            CoordinateField {
                id: homeLatitude
                objectName: "homeLatitude"
                latitude: true
                value: page.app.plannedHome.isValid ? page.app.plannedHome.latitude : NaN
                onValidationFailed: page.app.notify(message)
            }

            VkButton {
                text: "应用经纬度为起飞点"
                onClicked: page.app.safe(page.applyHome)
            }

            VkButton {
                text: "地图上右键设置起飞点"
                onClicked: page.app.notify("在地图目标位置右键 → 起飞点 → 设置起飞点")
            }

            LabelledField {
                id: takeoffAltitudeField
                objectName: "takeoffAltitudeField"
                labelWidth: 112
                label: "起飞高度 m"
                text: String(page.app.takeoffAltitude)
                onEditingFinished: page.store(takeoffAltitudeField, "起飞高度", 1, 1000, function (value) {
                    page.app.takeoffAltitude = value
                })
            }

            Divider {}
            SectionTitle { text: "航点默认值" }

            LabelledField {
                id: defaultAltitudeField
                objectName: "defaultAltitudeField"
                labelWidth: 112
                label: "航点高度 m"
                text: String(page.app.defaultAltitude)
                onEditingFinished: page.store(defaultAltitudeField, "高度", -500, 10000, function (value) {
                    page.app.defaultAltitude = value
                })
            }

            LabelledField {
                id: defaultSpeedField
                objectName: "defaultSpeedField"
                labelWidth: 112
                label: "水平速度 m/s"
                text: String(page.app.defaultSpeed)
                onEditingFinished: page.store(defaultSpeedField, "水平速度", 0.1, 100, function (value) {
                    page.app.defaultSpeed = value
                })
            }

            LabelledField {
                id: verticalSpeedField
                objectName: "verticalSpeedField"
                labelWidth: 112
                label: "垂直速度 m/s"
                text: String(page.app.verticalSpeed)
                onEditingFinished: page.store(verticalSpeedField, "垂直速度", 0.1, 20, function (value) {
                    page.app.verticalSpeed = value
                })
            }

            SectionTitle { text: "高级设置" }

            LabelledRow {
                labelWidth: 112
                label: "转弯方式"

                VkComboBox {
                    objectName: "turnModeSelector"
                    width: 200
                    model: ["协调转弯", "定点转弯"]
                    currentIndex: page.app.turnMode
                    onActivated: page.app.turnMode = index
                }
            }

            LabelledRow {
                labelWidth: 112
                label: "爬升方式"

                VkComboBox {
                    objectName: "climbModeSelector"
                    width: 200
                    model: ["协调爬升", "先升降后平飞", "先平飞后升降"]
                    currentIndex: page.app.climbMode
                    onActivated: page.app.climbMode = index
                }
            }

            Note { text: "协调转弯不额外增加停留；定点转弯至少停留 1 秒。实际转弯半径由飞控控制。" }

            Divider {}
            SectionTitle { text: "无 GPS 默认视区" }
            Note {
                objectName: "fallbackNote"
                text: "内置默认视区：纬度 " + page._builtInLatitude + "，经度 " + page._builtInLongitude
                      + "；可调整为公司准确位置。此位置不作为飞机位置或起飞点。"
            }

            CoordinateField {
                id: fallbackLongitude
                objectName: "fallbackLongitude"
                value: page.app.fallbackLongitude
                onValidationFailed: page.app.notify(message)
            }

            CoordinateField {
                id: fallbackLatitude
                objectName: "fallbackLatitude"
                latitude: true
                value: page.app.fallbackLatitude
                onValidationFailed: page.app.notify(message)
            }

            VkButton {
                text: "保存默认视区"
                onClicked: page.app.safe(page.saveFallback)
            }

            VkButton {
                text: "用当前地图中心作为默认视区"
                onClicked: page.app.safe(function () {
                    page.app.setFallback(page.app.map.center.latitude, page.app.map.center.longitude)
                })
            }
        }

        // ---- Transform ----

        Column {
            objectName: "transformSection"
            visible: page.section === 1
            width: parent.width
            spacing: 12

            SectionTitle { text: "航线旋转" }
            Note { text: "将两个参考点的连线转到目标方位角。" }

            LabelledRow {
                labelWidth: 112
                label: "1 号参考点"

                WaypointPicker {
                    id: firstReference
                    objectName: "firstReference"
                    width: 200
                    app: page.app
                }
            }

            LabelledRow {
                labelWidth: 112
                label: "2 号参考点"

                WaypointPicker {
                    id: secondReference
                    objectName: "secondReference"
                    width: 200
                    app: page.app
                }
            }

            LabelledField {
                id: bearingField
                objectName: "bearingField"
                labelWidth: 112
                label: "目标方位角 °"
                text: "0"
            }

            LabelledRow {
                labelWidth: 112
                label: "旋转中心"

                WaypointPicker {
                    id: rotationCentre
                    objectName: "rotationCentre"
                    width: 200
                    app: page.app
                }
            }

            VkButton {
                text: "旋转整条航线"
                active: true
                onClicked: page.app.safe(page.rotateRoute)
            }

            Divider {}
            SectionTitle { text: "航线平移" }

            VkComboBox {
                id: translationMode
                objectName: "translationMode"
                width: 200
                model: ["指定经纬度", "东 / 北距离"]
            }

            Column {
                visible: translationMode.currentIndex === 0
                width: parent.width
                spacing: 12

                LabelledRow {
                    labelWidth: 112
                    label: "参考点"

                    WaypointPicker {
                        id: translationPicker
                        objectName: "translationPicker"
                        width: 200
                        app: page.app
                        onActivated: page.syncTranslationCoordinate()
                    }
                }

                CoordinateField {
                    id: targetLongitude
                    objectName: "targetLongitude"
                    onValidationFailed: page.app.notify(message)
                }

                CoordinateField {
                    id: targetLatitude
                    objectName: "targetLatitude"
                    latitude: true
                    onValidationFailed: page.app.notify(message)
                }

                VkText {
                    width: parent.width
                    text: "输入范围：经度 -180° 至 180°；纬度 -90° 至 90°。度分秒格式必须为：度°分′秒″，分和秒小于 60。"
                    color: Theme.subdued
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
            }

            Column {
                visible: translationMode.currentIndex === 1
                width: parent.width
                spacing: 12

                LabelledField {
                    id: translateEastField
                    objectName: "translateEastField"
                    labelWidth: 112
                    label: "向东距离 m"
                    placeholderText: "向东距离 m"
                    text: "0"
                }

                LabelledField {
                    id: translateNorthField
                    objectName: "translateNorthField"
                    labelWidth: 112
                    label: "向北距离 m"
                    placeholderText: "向北距离 m"
                    text: "0"
                }
            }

            VkButton {
                text: "平移整条航线"
                active: true
                onClicked: page.app.safe(page.translateRoute)
            }

            CheckBox {
                objectName: "routeDragCheck"
                text: "启用整条航线拖拽"
                checked: page.app.routeDragEnabled
                onToggled: page.app.routeDragEnabled = checked
            }

            Note { text: "启用后按住地图拖动整条航线，按 Esc 退出。松开鼠标形成一步撤销。" }
        }

        // ---- Execution ----

        Column {
            objectName: "executionSection"
            visible: page.section === 2
            width: parent.width
            spacing: 12

            SectionTitle { text: "闭合循环" }

            CheckBox {
                objectName: "closeRouteCheck"
                text: "闭合航线"
                checked: page.app.closeRoute
                onToggled: page.app.closeRoute = checked
            }

            VkComboBox {
                objectName: "loopModeSelector"
                width: 200
                model: ["不循环", "全部循环", "部分循环"]
                currentIndex: page.app.loopMode
                onActivated: page.app.loopMode = index
            }

            LabelledField {
                id: loopFromField
                objectName: "loopFromField"
                visible: page.app.loopMode === 2
                labelWidth: 112
                label: "循环起点"
                text: String(page.app.loopFrom)
                onEditingFinished: page.store(loopFromField, "起点", 1, 1000, function (value) {
                    page.app.loopFrom = value
                })
            }

            LabelledField {
                id: loopToField
                objectName: "loopToField"
                visible: page.app.loopMode === 2
                labelWidth: 112
                label: "循环终点"
                text: String(page.app.loopTo)
                onEditingFinished: page.store(loopToField, "终点", 1, 1000, function (value) {
                    page.app.loopTo = value
                })
            }

            LabelledField {
                id: loopCountField
                objectName: "loopCountField"
                visible: page.app.loopMode !== 0
                labelWidth: 112
                label: "重复次数"
                placeholderText: "-1 为无限循环"
                text: String(page.app.loopCount)
                onEditingFinished: page.storeLoopCount()
            }

            SectionTitle { text: "起始与结束" }

            VkText { text: "起始航点（不选则从第 1 点开始）" }

            WaypointPicker {
                id: startPicker
                objectName: "startPicker"
                width: 200
                app: page.app
                includeHome: false
            }

            VkComboBox {
                objectName: "endingSelector"
                width: 200
                model: ["返航", "降落", "悬停等待", "不添加结束动作"]
                currentIndex: page.app.endingBehavior
                onActivated: page.app.endingBehavior = index
            }

            VkText { text: "返航前经过的参考点（可不选）" }

            WaypointPicker {
                id: returnPicker
                objectName: "returnPicker"
                width: 200
                app: page.app
            }

            CheckBox {
                objectName: "includeTakeoffCheck"
                text: "任务包含起飞动作"
                checked: page.app.includeTakeoff
                onToggled: page.app.includeTakeoff = checked
            }

            VkButton {
                objectName: "generateButton"
                text: "生成起飞 / 循环 / 结束任务"
                active: true
                onClicked: page.app.safe(page.generate)
            }

            Note { text: "生成会写入真实任务列表，可撤销；上传前请核对指令、高度及飞控支持情况。" }
        }
    }
}
