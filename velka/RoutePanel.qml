import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

import "RouteMath.js" as Geo
import "MissionOps.js" as Ops
import "Theme.js" as Theme

// The right-hand editing panel: the waypoint list with its editor, the
// global settings, the relative-coordinate editor and the templates, one
// page at a time as the window's `panel` says. It holds no route data:
// every change goes through the window's `edit`, and every function checks
// all its fields before the first change, so the first bad field is the one
// reported.
VkPanel {
    id: panel

    property var app
    property string holdText: "—"
    property string yawText: "默认"
    property int relativeMode: 0
    property int templateKind: 0
    property bool showPointTranslation: false

    readonly property var _pageNames: ["waypoints", "global", "relative"]
    readonly property int page: {
        if (!app) {
            return 0
        }
        var found = _pageNames.indexOf(app.panel)
        return found >= 0 ? found : 3
    }
    readonly property int _itemCount: app ? app.mission.visualItems.count : 0
    readonly property var _selected: app ? app.selected : null
    readonly property bool _editorShown: _selected !== null && _selected.command === 16
    readonly property bool _selectedSpeedAvailable: _speedAvailable(_selected)
    // The editor's texts as loadSelected filled them, by field: a text
    // changed from its own is what the pilot asked for.
    property var _shown: ({})
    // Whether the speed field was typed into since loadSelected filled it:
    // its text may show the waypoint's own speed rounded.
    property bool _speedTyped: false
    readonly property string _noSpeedText: "默认速度"
    readonly property var _rules: app ? app.waypointRules : null

    title: app ? ["航点列表", "全局设置", "相对坐标编辑器", "模板编辑器"][page] : ""

    function number(field, name, min, max) {
        return Geo.number(field.text, name, min, max)
    }

    // The window's selection read from its index: a change handler may run
    // before the window's own `selected` has followed.
    function _selectedItem() {
        var items = app.mission.visualItems
        var index = app.selectedIndex
        return index >= 1 && index < items.count ? items.get(index) : null
    }

    function _ordinaryWaypoint(item) {
        return item !== null && item.isSimpleItem && item.command === 16
    }

    // Only multirotors and fixed-wings take a speed with a waypoint.
    function _speedAvailable(item) {
        return !!(item && item.isSimpleItem && item.speedSection && item.speedSection.available)
    }

    function _fixed(value, decimals) {
        return Number(value).toFixed(decimals)
    }

    // ---- Waypoint page ----

    function loadSelected() {
        var item = _selectedItem()
        if (!_ordinaryWaypoint(item)) {
            holdText = "—"
            yawText = "—"
            return
        }
        var coordinate = item.coordinate
        latitudeField.text = coordinate.isValid ? _fixed(coordinate.latitude, 8) : ""
        longitudeField.text = coordinate.isValid ? _fixed(coordinate.longitude, 8) : ""
        altitudeField.text = _fixed(item.altitude.rawValue, 1)
        // A waypoint with no speed of its own is flown at the vehicle's.
        var speed = item.speedSection
        speedField.text = _speedAvailable(item) && speed.specifyFlightSpeed ? _fixed(speed.flightSpeed.rawValue, 1)
                                                                             : _noSpeedText
        var hold = _rules.holdKept ? Ops.parameter(item, 1, 0, false) : NaN
        var heading = _rules.headingKept ? Ops.parameter(item, 4, 0, false) : NaN
        holdField.text = !_rules.holdKept ? "" : isFinite(hold) ? String(hold) : "0"
        headingField.text = isFinite(heading) ? _fixed(heading, 1) : ""
        yawText = isFinite(heading) ? Math.round(heading) + "°" : "默认"
        holdText = isFinite(hold) ? hold + "s" : "—"
        _shown = _editorTexts()
        _speedTyped = false
    }

    function _editorTexts() {
        var texts = {}
        _editorFields().forEach(function (field) {
            texts[field.objectName] = field.text.trim()
        })
        return texts
    }

    function _editorFields() {
        return [latitudeField, longitudeField, altitudeField, speedField, holdField, headingField]
    }

    function _changed(field) {
        return field.text.trim() !== _shown[field.objectName]
    }

    // The position the fields ask for: where only one half was typed, the
    // other keeps its value, not the one its field shows rounded.
    function _typedPoint(item) {
        var current = item.coordinate
        if (!current.isValid) {
            return Geo.coordinate(latitudeField.text, longitudeField.text)
        }
        return Geo.coordinate(_changed(latitudeField) ? latitudeField.text : current.latitude,
                              _changed(longitudeField) ? longitudeField.text : current.longitude)
    }

    // A typed speed is written unless the waypoint has exactly that speed of
    // its own; a speed field left as loaded asks for nothing.
    function _speedAsked(item) {
        if (!_speedAvailable(item)) {
            return _changed(speedField)
        }
        if (!_speedTyped && !_changed(speedField)) {
            return false
        }
        var text = speedField.text.trim()
        var speed = item.speedSection
        return text === "" || !speed.specifyFlightSpeed || Number(text) !== speed.flightSpeed.rawValue
    }

    // A speed typed for a waypoint, refused where the vehicle's airspeed
    // limits exclude it: a fixed-wing ignores it and flies its own.
    function _typedSpeed(field) {
        var speed = number(field, "速度", 0.1, 100)
        if (_rules.speedRefused(speed)) {
            Geo.fail("飞控空速须在 " + _rules.airspeedMinimum + " 至 " + _rules.airspeedMaximum + " m/s 之间")
        }
        return speed
    }

    // Only what the pilot changed is written: the fields show values rounded,
    // and a speed written where the waypoint has none would override the
    // vehicle's own cruise speed from there on.
    function saveSelected() {
        var item = _selectedItem()
        if (!_ordinaryWaypoint(item)) {
            Geo.fail("仅支持编辑普通航点；请选择普通航点")
        }
        var moved = _changed(latitudeField) || _changed(longitudeField)
        var point = moved ? _typedPoint(item) : null
        var altitude = _changed(altitudeField) ? number(altitudeField, "高度", -500, 10000) : null
        var available = _speedAvailable(item)
        var speedAsked = _speedAsked(item)
        var speed = available && speedAsked ? _typedSpeed(speedField) : null
        // The vehicle may keep a shorter hold than the planner's longest.
        var hold = _rules.holdKept && _changed(holdField)
                ? number(holdField, "停留时间", 0, Math.min(86400, _rules.holdMaximum)) : null
        if (hold !== null && _rules.holdWholeSeconds && hold !== Math.floor(hold)) {
            Geo.fail("停留时间须为整数秒")
        }
        var headingAsked = _rules.headingKept && _changed(headingField)
        var heading = !headingAsked ? null
                                    : headingField.text.trim() === "" ? NaN : number(headingField, "航向", 0, 360)
        if (!available && speedAsked) {
            Geo.fail("当前任务点不支持速度设置")
        }
        app.edit(function () {
            if (point !== null) {
                item.coordinate = app.coordinate(point.latitude, point.longitude)
            }
            if (altitude !== null) {
                item.altitude.rawValue = altitude
            }
            if (speed !== null) {
                item.speedSection.flightSpeed.rawValue = speed
                item.speedSection.specifyFlightSpeed = true
            }
            if (hold !== null) {
                Ops.parameter(item, 1, hold, true)
            }
            if (heading !== null) {
                Ops.parameter(item, 4, heading, true)
            }
        })
        app.notify("航点已更新；飞控航线需重新上传后生效。")
    }

    function translateSelected() {
        var east = number(pointEastField, "向东距离", -10000, 10000)
        var north = number(pointNorthField, "向北距离", -10000, 10000)
        app.translateSelectedWaypoint(east, north)
        pointEastField.text = "0"
        pointNorthField.text = "0"
    }

    function clearAll() {
        app.confirm("清空航点", "确认清空本地航点？可使用撤销恢复；机载航点不会自动删除。", function () {
            app.edit(function () {
                for (var i = app.mission.visualItems.count - 1; i >= 1; --i) {
                    app.mission.removeVisualItem(i)
                }
            })
        })
    }

    function choose(index) {
        var item = app.mission.visualItems.get(index)
        app.selectedIndex = index
        app.mission.setCurrentPlanViewSeqNum(item.sequenceNumber, true)
        loadSelected()
    }

    function cardSubtitle(item) {
        if (!item.isSimpleItem) {
            return "文件中的复杂任务"
        }
        if (item.specifiesAltitude && isFinite(item.altitude.rawValue)) {
            var speed = item.speedSection
            return "高度 " + _fixed(item.altitude.rawValue, 1) + " m  ·  "
                    + (speed && speed.specifyFlightSpeed ? _fixed(speed.flightSpeed.rawValue, 1) + " m/s" : "默认速度")
        }
        var notes = { 178: "按配置调整任务速度", 177: "按设定起止点重复航线", 20: "返回飞控返航点" }
        return notes.hasOwnProperty(item.command) ? notes[item.command] : "任务动作"
    }

    // ---- Relative page ----

    function reference() {
        if (referenceSelector.currentIndex === 1) {
            var item = _selectedItem()
            if (!item || !item.coordinate.isValid) {
                Geo.fail("请先选择一个有效航点")
            }
            return { latitude: item.coordinate.latitude, longitude: item.coordinate.longitude }
        }
        return app.origin()
    }

    function selectedRange() {
        if (!rangeCheck.checked) {
            return Ops.ordinary(app.mission)
        }
        var last = app.mission.visualItems.count - 1
        var start = number(rangeStartField, "起点", 1, last)
        var end = number(rangeEndField, "终点", start, last)
        if (start !== Math.floor(start) || end !== Math.floor(end)) {
            Geo.fail("航点范围须为整数")
        }
        return Ops.ordinary(app.mission, start, end)
    }

    function transform(rotate) {
        var items = selectedRange()
        var centre = null
        var angle = 0
        var east = 0
        var north = 0
        if (rotate) {
            centre = reference()
            angle = number(rotateField, "旋转角度", -360, 360)
        } else {
            east = number(routeEastField, "向东距离", -10000, 10000)
            north = number(routeNorthField, "向北距离", -10000, 10000)
        }
        app.edit(function () {
            Ops.transform(items, centre, angle, east, north, rotate, app.coordinate)
        })
        app.notify((rotate ? "旋转" : "平移") + items.length + " 个航点，支持撤销。")
    }

    function batchAltitude() {
        var items = selectedRange()
        var altitude = number(batchAltitudeField, "高度", -500, 10000)
        if (items.length === 0) {
            Geo.fail("没有普通航点")
        }
        var mode = items[0].altitudeMode
        if (items.some(function (item) {
            return item.altitudeMode !== mode
        })) {
            Geo.fail("航点高度基准不一致，不能直接批量修改")
        }
        app.edit(function () {
            items.forEach(function (item) {
                item.altitude.rawValue = altitude
            })
        })
    }

    function batchSpeed() {
        var items = selectedRange()
        var speed = _typedSpeed(batchSpeedField)
        if (items.length === 0) {
            Geo.fail("没有普通航点")
        }
        if (items.some(function (item) {
            return !item.speedSection || !item.speedSection.available
        })) {
            Geo.fail("存在不支持设置速度的任务点")
        }
        app.edit(function () {
            items.forEach(function (item) {
                item.speedSection.flightSpeed.rawValue = speed
                item.speedSection.specifyFlightSpeed = true
            })
        })
    }

    function addRelative() {
        var origin = reference()
        var relative = angleTypeSelector.currentIndex === 1
        var previous = null
        if (relative) {
            if (app.selectedIndex < 2) {
                Geo.fail("夹角模式请先选中至少第 2 个航点作为基准点")
            }
            previous = app.mission.visualItems.get(app.selectedIndex - 1).coordinate
            if (referenceSelector.currentIndex !== 1) {
                Geo.fail("夹角模式请选择“选中航点”基准")
            }
        }
        var distance = number(relativeDistanceField, "距离", 0.01, 10000)
        var angle = number(relativeAngleField, "角度", -360, 360)
        var point = Ops.polar(origin, distance, angle, previous, relative)
        app.appendPoints([point], placementSelector.currentIndex === 1)
    }

    // ---- Template page ----

    function chooseTemplate(kind) {
        templateKind = kind
        templateCountField.text = kind === 2 ? "8" : "10"
    }

    function addTemplate() {
        var kind = templateKind
        var count = kind === 1 ? 6 : kind === 3 ? 5 : number(templateCountField, "航点数量", 3, 100)
        var origin = app.origin()
        var size = number(templateSizeField, "尺寸", 0.01, 10000)
        var width = number(templateWidthField, "宽度", 0.01, 10000)
        var angle = number(templateAngleField, "旋转角度", -360, 360)
        var points = Ops.trainingTemplate(kind, origin, size, width, count, angle,
                                          directionSelector.currentIndex === 0, cornerSelector.currentIndex,
                                          app.closeRoute)
        app.appendPoints(points, false)
        app.fitRoute()
    }

    Connections {
        target: panel.app
        function onSelectedIndexChanged() {
            panel.loadSelected()
        }
        function onWaypointRulesChanged() {
            panel.loadSelected()
        }
        function onMissionRevisionChanged() {
            panel.loadSelected()
        }
    }

    Connections {
        target: panel._rules
        function onHeadingKeptChanged() {
            panel.loadSelected()
        }
        function onHoldKeptChanged() {
            panel.loadSelected()
        }
    }

    // ---- Waypoint page ----

    ColumnLayout {
        objectName: "waypointPage"
        visible: panel.page === 0
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        RowLayout {
            Layout.fillWidth: true

            VkButton {
                objectName: "clearRouteButton"
                iconName: "trash"
                implicitWidth: 42
                ToolTip.text: "清空本地航点"
                onClicked: panel.clearAll()
            }

            Item {
                Layout.fillWidth: true
            }

            VkButton {
                objectName: "openRouteButton"
                text: "打开"
                implicitWidth: 64
                // The plan refuses another route while it is in transfer.
                enabled: !panel.app.masterSyncInProgress
                onClicked: panel.app.safe(function () {
                    panel.app.chooseFile(false)
                })
            }

            VkButton {
                text: "保存"
                implicitWidth: 64
                onClicked: panel.app.safe(function () {
                    panel.app.chooseFile(true)
                })
            }
        }

        ListView {
            id: waypointList
            objectName: "waypointList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(124, Math.min(188, 62 * count))
            Layout.minimumHeight: 124
            spacing: 4
            clip: true
            model: panel.app ? panel.app.mission.visualItems : null
            // Shown whenever rows lie outside, not only while scrolling: a
            // cut-off row must tell that there are more.
            ScrollBar.vertical: ScrollBar {
                objectName: "waypointListScrollBar"
                policy: waypointList.contentHeight > waypointList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            delegate: Rectangle {
                readonly property var routeItem: object
                readonly property int visualIndex: index

                objectName: "waypointCard"
                visible: visualIndex > 0
                width: waypointList.width
                height: visualIndex > 0 ? 58 : 0
                radius: 6
                border.width: 1
                border.color: Theme.divider
                color: panel.app.selectedIndex === visualIndex ? Theme.raised : Theme.panel

                Rectangle {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    radius: 4
                    color: Theme.surface

                    VkText {
                        anchors.centerIn: parent
                        text: visualIndex
                        font.bold: true
                    }
                }

                Column {
                    x: 52
                    anchors.verticalCenter: parent.verticalCenter

                    VkText {
                        objectName: "cardTitle"
                        text: routeItem ? Ops.itemTitle(routeItem, visualIndex) : ""
                        font.weight: Font.DemiBold
                    }

                    VkText {
                        objectName: "cardSubtitle"
                        text: routeItem ? panel.cardSubtitle(routeItem) : ""
                        color: Theme.muted
                        font.pixelSize: Theme.small
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: panel.choose(visualIndex)
                    onDoubleClicked: {
                        if (routeItem && routeItem.coordinate.isValid) {
                            panel.app.map.center = routeItem.coordinate
                            panel.app.map.zoomLevel = 17
                        }
                    }
                }
            }

            VkText {
                objectName: "emptyListText"
                anchors.centerIn: parent
                visible: panel._itemCount <= 1
                horizontalAlignment: Text.AlignHCenter
                lineHeight: 1.6
                text: "暂无航点\n双击地图或右键添加航点"
                color: Theme.subdued
            }
        }

        ScrollView {
            objectName: "waypointEditor"
            visible: panel._editorShown
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 320
            clip: true
            contentWidth: availableWidth
            // Fields below the fold must show that they are there.
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            // The fields fit the width. A sideways bar, even unseen, would
            // take the clicks meant for a field along the bottom edge.
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Column {
                width: parent.width
                spacing: 10

                SectionTitle { text: "航点 " + (panel.app ? panel.app.selectedIndex : "") + " · 编辑" }

                LabelledField { id: latitudeField; objectName: "latitudeField"; label: "纬度"; labelWidth: 88 }
                LabelledField { id: longitudeField; objectName: "longitudeField"; label: "经度"; labelWidth: 88 }
                LabelledField { id: altitudeField; objectName: "altitudeField"; label: "高度 m"; labelWidth: 88 }

                VkText {
                    text: "高度基准沿用文件 / 飞控设置"
                    color: Theme.muted
                    font.pixelSize: Theme.small
                }

                LabelledField {
                    id: speedField
                    objectName: "speedField"
                    label: "速度 m/s"
                    labelWidth: 88
                    input.enabled: panel._selectedSpeedAvailable
                }

                Connections {
                    target: speedField.input
                    function onTextEdited() {
                        panel._speedTyped = true
                    }
                }
                LabelledField {
                    id: holdField
                    objectName: "holdField"
                    label: "停留 s"
                    labelWidth: 88
                    input.enabled: panel._rules ? panel._rules.holdKept : true
                }

                VkText {
                    objectName: "holdNotKeptNote"
                    visible: panel._rules ? !panel._rules.holdKept : false
                    width: parent.width
                    text: "当前飞控不保存航点停留时间，到达航点后不停留。"
                    color: Theme.muted
                    font.pixelSize: Theme.small
                    wrapMode: Text.Wrap
                }
                LabelledField {
                    id: headingField
                    objectName: "headingField"
                    label: "航向 °"
                    labelWidth: 88
                    placeholderText: "留空：默认"
                    input.enabled: panel._rules ? panel._rules.headingKept : true
                }

                VkText {
                    objectName: "headingNotKeptNote"
                    visible: panel._rules ? !panel._rules.headingKept : false
                    width: parent.width
                    text: "当前飞控不保存航点航向，按飞控默认航向飞行。"
                    color: Theme.muted
                    font.pixelSize: Theme.small
                    wrapMode: Text.Wrap
                }

                VkButton {
                    text: "航点平移"
                    active: panel.showPointTranslation
                    onClicked: panel.showPointTranslation = !panel.showPointTranslation
                }

                Column {
                    visible: panel.showPointTranslation
                    width: parent.width
                    spacing: 10

                    LabelledField { id: pointEastField; objectName: "pointEastField"; label: "向东 m"; text: "0" }
                    LabelledField { id: pointNorthField; objectName: "pointNorthField"; label: "向北 m"; text: "0" }

                    VkText {
                        width: parent.width
                        text: "负数表示向西 / 向南；仅移动当前航点，高度和速度保持不变。"
                        color: Theme.muted
                        font.pixelSize: Theme.small
                        wrapMode: Text.Wrap
                    }

                    VkButton {
                        text: "平移选中航点"
                        onClicked: panel.app.safe(panel.translateSelected)
                    }
                }
            }
        }

        // Outside the scrolled fields: in a low window the fields scroll,
        // while the edit they hold can still be applied.
        Row {
            visible: panel._editorShown
            spacing: 10

            VkButton {
                text: "删除"
                danger: true
                onClicked: panel.app.safe(panel.app.deleteSelected)
            }

            VkButton {
                objectName: "applyButton"
                text: "应用修改"
                active: true
                onClicked: panel.app.safe(panel.saveSelected)
            }
        }

        Item {
            visible: !panel._editorShown
            Layout.fillHeight: true
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            VkButton {
                Layout.fillWidth: true
                text: "读取航点"
                accent: Theme.warning
                enabled: panel.app.connected && !panel.app.masterSyncInProgress
                onClicked: panel.app.syncMission(false)
            }

            VkButton {
                Layout.fillWidth: true
                text: "上传航点"
                accent: Theme.primary
                enabled: panel.app.connected && !panel.app.masterSyncInProgress
                onClicked: panel.app.syncMission(true)
            }
        }
    }

    // ---- Global page ----

    GlobalSettings {
        objectName: "globalSettings"
        visible: panel.page === 1
        anchors.fill: parent
        app: panel.app
    }

    // ---- Relative page ----

    ScrollView {
        objectName: "relativePage"
        visible: panel.page === 2
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth

        Column {
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16

            SectionTitle { text: "基础设置" }

            LabelledRow {
                label: "基准点"

                VkComboBox {
                    id: referenceSelector
                    objectName: "referenceSelector"
                    width: 200
                    model: ["全局基准点", "选中航点"]
                }
            }

            Row {
                spacing: 10

                VkButton {
                    text: "相对坐标"
                    active: panel.relativeMode === 0
                    onClicked: panel.relativeMode = 0
                }

                VkButton {
                    text: "平移 / 旋转"
                    active: panel.relativeMode === 1
                    onClicked: panel.relativeMode = 1
                }
            }

            Column {
                visible: panel.relativeMode === 0
                width: parent.width
                spacing: 12

                LabelledRow {
                    label: "角度类型"

                    VkComboBox {
                        id: angleTypeSelector
                        objectName: "angleTypeSelector"
                        width: 200
                        model: ["方位角", "相对前段夹角"]
                    }
                }

                LabelledField { id: relativeAngleField; objectName: "relativeAngleField"; label: "角度 °"; text: "0" }
                LabelledField {
                    id: relativeDistanceField
                    objectName: "relativeDistanceField"
                    label: "相对距离 m"
                    text: "100"
                }

                LabelledRow {
                    label: "生成方式"

                    VkComboBox {
                        id: placementSelector
                        objectName: "placementSelector"
                        width: 200
                        model: ["追加", "插入选中点前"]
                    }
                }

                VkText {
                    width: parent.width
                    text: "方位角：正北为 0°，顺时针为正。夹角以进入基准点的上一段方向为参考。"
                    color: Theme.muted
                    wrapMode: Text.Wrap
                }

                VkButton {
                    text: "添加航点"
                    active: true
                    onClicked: panel.app.safe(panel.addRelative)
                }

                VkText {
                    text: "空格键添加航点"
                    color: Theme.subdued
                    font.pixelSize: Theme.small
                }
            }

            Column {
                visible: panel.relativeMode === 1
                width: parent.width
                spacing: 12

                CheckBox {
                    id: rangeCheck
                    objectName: "rangeCheck"
                    text: "只修改指定航点范围"
                }

                Row {
                    visible: rangeCheck.checked
                    spacing: 8

                    LabelledField {
                        id: rangeStartField
                        objectName: "rangeStartField"
                        label: "起点"
                        labelWidth: 40
                        fieldWidth: 80
                        text: "1"
                    }

                    VkText {
                        height: rangeStartField.height
                        verticalAlignment: Text.AlignVCenter
                        text: "至"
                    }

                    LabelledField {
                        id: rangeEndField
                        objectName: "rangeEndField"
                        label: "终点"
                        labelWidth: 40
                        fieldWidth: 80
                        text: String(Math.max(1, panel._itemCount - 1))
                    }
                }

                LabelledField { id: routeEastField; objectName: "routeEastField"; label: "向东平移 m"; text: "0" }
                LabelledField { id: routeNorthField; objectName: "routeNorthField"; label: "向北平移 m"; text: "0" }

                VkButton {
                    text: "平移航线"
                    onClicked: panel.app.safe(function () {
                        panel.transform(false)
                    })
                }

                LabelledField { id: rotateField; objectName: "rotateField"; label: "顺时针角度 °"; text: "0" }

                VkButton {
                    text: "绕基准点旋转"
                    onClicked: panel.app.safe(function () {
                        panel.transform(true)
                    })
                }

                Divider {}
                SectionTitle { text: "批量变高 / 变速" }

                Row {
                    spacing: 10

                    VkField {
                        id: batchAltitudeField
                        objectName: "batchAltitudeField"
                        width: 160
                        placeholderText: "高度 m"
                        text: String(panel.app.defaultAltitude)
                    }

                    VkButton {
                        text: "统一高度"
                        onClicked: panel.app.safe(panel.batchAltitude)
                    }
                }

                Row {
                    spacing: 10

                    VkField {
                        id: batchSpeedField
                        objectName: "batchSpeedField"
                        width: 160
                        placeholderText: "速度 m/s"
                        text: String(panel.app.defaultSpeed)
                    }

                    VkButton {
                        text: "统一速度"
                        onClicked: panel.app.safe(panel.batchSpeed)
                    }
                }
            }
        }
    }

    // ---- Template page ----

    ScrollView {
        objectName: "templatePage"
        visible: panel.page === 3
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth

        Column {
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16

            Row {
                spacing: 8

                Repeater {
                    model: ["圆形", "六边形", "弓形", "星形"]

                    VkButton {
                        text: modelData
                        implicitWidth: 50
                        active: panel.templateKind === index
                        onClicked: panel.chooseTemplate(index)
                    }
                }
            }

            VkText {
                width: parent.width
                text: panel.app && panel.app.hasOrigin ? "以全局基准点生成" : "请先在地图右键或全局设置中指定基准点"
                color: Theme.muted
                wrapMode: Text.Wrap
            }

            VkButton {
                text: "用选中航点作基准点"
                onClicked: panel.app.safe(panel.app.useSelectedOrigin)
            }

            LabelledField {
                id: templateSizeField
                objectName: "templateSizeField"
                labelWidth: 100
                label: panel.templateKind === 1 ? "边长 m" : panel.templateKind === 2 ? "长 m" : "直径 m"
                text: "100"
            }

            LabelledField {
                id: templateWidthField
                objectName: "templateWidthField"
                visible: panel.templateKind === 2
                labelWidth: 100
                label: "宽 m"
                text: "50"
            }

            LabelledField {
                id: templateCountField
                objectName: "templateCountField"
                visible: panel.templateKind === 0 || panel.templateKind === 2
                labelWidth: 100
                label: "航点数量"
                text: "10"
            }

            LabelledRow {
                visible: panel.templateKind !== 2
                labelWidth: 100
                label: "生成方向"

                VkComboBox {
                    id: directionSelector
                    objectName: "directionSelector"
                    width: 200
                    model: ["顺时针", "逆时针"]
                }
            }

            LabelledRow {
                visible: panel.templateKind === 2
                labelWidth: 100
                label: "起始点"

                VkComboBox {
                    id: cornerSelector
                    objectName: "cornerSelector"
                    width: 200
                    model: ["左上", "右上", "左下", "右下"]
                }
            }

            LabelledField {
                id: templateAngleField
                objectName: "templateAngleField"
                labelWidth: 100
                label: "旋转角度 °"
                text: "0"
            }

            VkText {
                width: parent.width
                text: panel.templateKind === 2 ? "按指定长宽生成蛇形往返航线。航点数量须为偶数。"
                                               : panel.templateKind === 3 ? "生成五角星交叉航线，按隔点顺序连接。"
                                                                          : "可在全局设置中启用模板闭合。"
                color: Theme.muted
                wrapMode: Text.Wrap
            }

            VkButton {
                objectName: "addTemplateButton"
                text: "添加"
                active: true
                onClicked: panel.app.safe(panel.addTemplate)
            }
        }
    }
}
