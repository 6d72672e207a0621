import QtQuick 2.15
import QtPositioning 5.15
import QtTest 1.15

import "qrc:/velka/RouteMath.js" as Geo

// The global settings page on the real root window: every number field
// with its range and message, the loop fields' visibility, the reference
// pickers and the whole-route rotation, translation and drag switch.
TestCase {
    id: test

    name: "GlobalSettingsTest"
    when: windowShown

    property var app: null
    property var page: null
    readonly property var origin: ({ latitude: 31.55788, longitude: 119.46315 })

    function at(east, north) {
        return Geo.offset(origin, east, north)
    }

    function errorOf(action) {
        try {
            action()
        } catch (error) {
            return error.message
        }
        return ""
    }

    function item(index) {
        return app.mission.visualItems.get(index)
    }

    function child(name) {
        var found = findChild(page, name)
        verify(found, name)
        return found
    }

    function near(actual, expected, what) {
        var gap = Geo.inverse(actual, expected).distance
        verify(gap < 0.01, what + " is " + gap + " m off")
    }

    function initTestCase() {
        var component = Qt.createComponent("qrc:/qml/MainRootWindow.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        verify(app)
        page = findChild(app.contentItem, "globalSettings")
        verify(page)
        app.panel = "global"
    }

    function cleanupTestCase() {
        app.forceClose = true
        app.destroy()
    }

    function init() {
        app.clearRoute()
        item(0).coordinate = QtPositioning.coordinate()
        app.undoHistory = []
        app.notify("")
    }

    function test_numberFields_data() {
        return [
            { tag: "take-off 0.5", field: "takeoffAltitudeField", setting: "takeoffAltitude", text: "0.5",
              message: "起飞高度须在 1 至 1000 之间" },
            { tag: "take-off 1000", field: "takeoffAltitudeField", setting: "takeoffAltitude", text: "1000", value: 1000 },
            { tag: "take-off empty", field: "takeoffAltitudeField", setting: "takeoffAltitude", text: "",
              message: "起飞高度不能为空" },
            { tag: "altitude -500", field: "defaultAltitudeField", setting: "defaultAltitude", text: "-500", value: -500 },
            { tag: "altitude 10000.1", field: "defaultAltitudeField", setting: "defaultAltitude", text: "10000.1",
              message: "高度须在 -500 至 10000 之间" },
            { tag: "speed 0.1", field: "defaultSpeedField", setting: "defaultSpeed", text: "0.1", value: 0.1 },
            { tag: "speed 100.5", field: "defaultSpeedField", setting: "defaultSpeed", text: "100.5",
              message: "水平速度须在 0.1 至 100 之间" },
            { tag: "vertical speed 20", field: "verticalSpeedField", setting: "verticalSpeed", text: "20", value: 20 },
            { tag: "vertical speed 21", field: "verticalSpeedField", setting: "verticalSpeed", text: "21",
              message: "垂直速度须在 0.1 至 20 之间" },
            { tag: "loop start 2.7, stored truncated", field: "loopFromField", setting: "loopFrom", text: "2.7", value: 2 },
            { tag: "loop start 0", field: "loopFromField", setting: "loopFrom", text: "0", message: "起点须在 1 至 1000 之间" },
            { tag: "loop end 1000", field: "loopToField", setting: "loopTo", text: "1000", value: 1000 },
            { tag: "loop end 1001", field: "loopToField", setting: "loopTo", text: "1001", message: "终点须在 1 至 1000 之间" },
            { tag: "loop count -1", field: "loopCountField", setting: "loopCount", text: "-1", value: -1 },
            { tag: "loop count 0", field: "loopCountField", setting: "loopCount", text: "0", message: "次数须为整数，不能为零" },
            { tag: "loop count 2.5", field: "loopCountField", setting: "loopCount", text: "2.5",
              message: "次数须为整数，不能为零" },
            { tag: "loop count 1001", field: "loopCountField", setting: "loopCount", text: "1001",
              message: "次数须在 -1 至 1000 之间" }
        ]
    }

    function test_numberFields(data) {
        var field = child(data.field)
        var before = app[data.setting]
        field.text = data.text
        field.editingFinished()
        if (data.message) {
            compare(app.statusText, data.message)
            compare(app[data.setting], before)
            compare(field.text, data.text, "the field keeps the refused text")
            field.text = String(before)
            return
        }
        compare(app.statusText, "")
        compare(app[data.setting], data.value)
        app[data.setting] = before
    }

    function test_loopFieldsFollowTheMode_data() {
        return [
            { tag: "不循环", mode: 0, count: false, range: false },
            { tag: "全部循环", mode: 1, count: true, range: false },
            { tag: "部分循环", mode: 2, count: true, range: true }
        ]
    }

    function test_loopFieldsFollowTheMode(data) {
        page.section = 2
        app.loopMode = data.mode
        compare(child("loopCountField").visible, data.count)
        compare(child("loopFromField").visible, data.range)
        compare(child("loopToField").visible, data.range)
        compare(child("loopModeSelector").currentText, data.tag)
        app.loopMode = 0
        page.section = 0
    }

    function test_translationReference() {
        var picker = child("translationPicker")
        compare(picker.model.indexOf("起飞点 H"), -1, "no home entry without a planned home")
        verify(page.translationCoordinate() === null)
        page.syncTranslationCoordinate()
        compare(child("targetLatitude").text, "")

        app.appendPoints([at(0, 0), at(100, 0)], false)
        app.setPlannedHome(at(-50, -50))
        verify(picker.model.indexOf("起飞点 H") > 0)
        picker.currentIndex = picker.model.indexOf("2 号航点")
        page.syncTranslationCoordinate()
        compare(child("targetLatitude").text, item(2).coordinate.latitude.toFixed(8))
        compare(child("targetLongitude").text, item(2).coordinate.longitude.toFixed(8))

        // Waypoint 2 moves to where waypoint 1 was, and the route with it.
        child("translationMode").currentIndex = 0
        child("targetLatitude").text = item(1).coordinate.latitude.toFixed(8)
        child("targetLongitude").text = item(1).coordinate.longitude.toFixed(8)
        page.translateRoute()
        near(item(2).coordinate, at(0, 0), "the reference waypoint")
        near(item(1).coordinate, at(-100, 0), "the first waypoint")

        child("targetLatitude").text = "91"
        compare(errorOf(page.translateRoute), "坐标须在 -90 至 90 之间")
        near(item(2).coordinate, at(0, 0), "the reference waypoint after the refusal")
        picker.currentIndex = 0
    }

    function test_translationByOffset() {
        app.appendPoints([at(0, 0), at(100, 0)], false)
        child("translationMode").currentIndex = 1
        child("translateEastField").text = "20"
        child("translateNorthField").text = "-10001"
        compare(errorOf(page.translateRoute), "向北距离须在 -10000 至 10000 之间")
        near(item(1).coordinate, at(0, 0), "the first waypoint after the refusal")
        child("translateNorthField").text = "-30"
        page.translateRoute()
        near(item(1).coordinate, at(20, -30), "the first waypoint")
        near(item(2).coordinate, at(120, -30), "the second waypoint")
        child("translationMode").currentIndex = 0
    }

    function test_rotation() {
        app.appendPoints([at(0, 0), at(100, 0), at(100, 100)], false)
        child("firstReference").currentIndex = child("firstReference").model.indexOf("1 号航点")
        child("secondReference").currentIndex = child("secondReference").model.indexOf("2 号航点")
        child("rotationCentre").currentIndex = child("rotationCentre").model.indexOf("1 号航点")
        child("bearingField").text = "361"
        compare(errorOf(page.rotateRoute), "方位角须在 -360 至 360 之间")
        child("bearingField").text = "0"
        page.rotateRoute()
        near(item(1).coordinate, at(0, 0), "the centre")
        near(item(2).coordinate, at(0, 100), "the second waypoint, turned to the north")
        near(item(3).coordinate, at(-100, 100), "the third waypoint")
    }

    function test_homeFromFields() {
        child("homeLatitude").text = "91"
        child("homeLongitude").text = String(origin.longitude)
        compare(errorOf(page.applyHome), "坐标须在 -90 至 90 之间")
        verify(!app.plannedHome.isValid)
        child("homeLatitude").text = String(origin.latitude)
        page.applyHome()
        near(app.plannedHome, origin, "the planned home")
        compare(app.undoHistory.length, 1)
    }

    function test_fallbackView() {
        verify(child("fallbackNote").text.indexOf("31.55788") >= 0)
        verify(child("fallbackNote").text.indexOf("119.46315") >= 0)
        var latitude = app.fallbackLatitude
        var longitude = app.fallbackLongitude
        child("fallbackLatitude").text = "32.5"
        child("fallbackLongitude").text = "118.25"
        page.saveFallback()
        compare(app.fallbackLatitude, 32.5)
        compare(app.fallbackLongitude, 118.25)
        compare(app.statusText, "默认视区已保存，不会作为飞行器位置")
        app.setFallback(latitude, longitude)
    }

    function test_routeDragSwitch() {
        page.section = 1
        var check = child("routeDragCheck")
        verify(!check.checked)
        check.toggle()
        check.toggled()
        verify(app.routeDragEnabled)
        app.aids.cancelAll()
        verify(!check.checked, "Escape leaves whole-route drag mode and the box follows")
        page.section = 0
    }
}
