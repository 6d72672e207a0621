import QtQuick 2.15
import QtPositioning 5.15
import QtTest 1.15

import Tavrion 1.0

import "qrc:/velka"

// The settings content's own choices: the offline firmware selector, the
// fallback coordinates and the parameter browser's selectors.
Item {
    id: root
    width: 940
    height: 700

    QtObject {
        id: fakeApp
        property bool connected: false
        property var vehicle: null
        property string lastMessage: ""
        property real fallbackLatitude: 31.55788
        property real fallbackLongitude: 119.46315
        property bool startupDetails: true
        property bool startupFlightData: true
        property bool showFlightTrail: true
        property bool showReturnLine: true
        property string releaseVersion: "2026.11.13.2"
        property string releaseChannel: "测试版"
        function notify(text) {
            lastMessage = text
        }
        function safe(action) {
            try {
                action()
            } catch (error) {
                notify(error.message)
            }
        }
        function coordinate(latitude, longitude) {
            return QtPositioning.coordinate(latitude, longitude)
        }
    }

    SettingsContent {
        id: content
        anchors.fill: parent
        app: fakeApp
    }

    Component {
        id: browserComponent
        ParameterBrowser {
            width: 600
            height: 400
            app: fakeApp
        }
    }

    TestCase {
        name: "SettingsContentTest"
        when: windowShown

        readonly property var firmware: Tavrion.settingsManager.appSettings.offlineEditingFirmwareClass

        function init() {
            fakeApp.lastMessage = ""
        }

        function selector() {
            content.section = 0
            var found = findChild(content, "offlineFirmwareSelector")
            verify(found)
            return found
        }

        function test_offlineFirmwareSelector_data() {
            return [
                { tag: "ArduPilot shows ArduPilot", stored: 3, shown: 1 },
                { tag: "PX4 shows PX4", stored: 12, shown: 0 },
                { tag: "generic shows PX4", stored: 0, shown: 0 }
            ]
        }

        function test_offlineFirmwareSelector(data) {
            firmware.rawValue = data.stored
            tryCompare(selector(), "currentIndex", data.shown, arrivalMs)
        }

        function test_choosingAFirmwareStoresItsClass() {
            var box = selector()
            box.activated(1)
            compare(firmware.rawValue, 3)
            box.activated(0)
            compare(firmware.rawValue, 12)
        }

        function test_fallbackLongitude_data() {
            return [
                { tag: "just past 180", text: "180.0000001", accepted: false },
                { tag: "-180", text: "-180", accepted: true },
                { tag: "blank", text: "  ", accepted: false },
                { tag: "not a number", text: "east", accepted: false },
                { tag: "infinite", text: "Infinity", accepted: false }
            ]
        }

        function test_fallbackLongitude(data) {
            fakeApp.fallbackLongitude = 119.46315
            fakeApp.safe(function () {
                content.setFallbackLongitude(data.text)
            })
            compare(fakeApp.lastMessage, data.accepted ? "" : "请输入有效经度")
            compare(fakeApp.fallbackLongitude, data.accepted ? Number(data.text) : 119.46315)
        }

        function test_fallbackLatitudeRange() {
            fakeApp.safe(function () {
                content.setFallbackLatitude("90.5")
            })
            compare(fakeApp.lastMessage, "请输入有效纬度")
            content.setFallbackLatitude("-90")
            compare(fakeApp.fallbackLatitude, -90)
        }

        function test_aboutShowsTheRelease() {
            content.section = 5
            var version = findChild(content, "versionText")
            verify(version)
            compare(version.text, "版本 v2026.11.13.2 · 测试版")
        }

        function test_blankSearchShowsTheSelectors() {
            var browser = createTemporaryObject(browserComponent, root)
            var selectors = findChild(browser, "parameterSelectors")
            var search = findChild(browser, "parameterSearch")
            search.text = "ARMING"
            compare(browser.controller.searchText, "ARMING")
            verify(!selectors.visible)
            search.text = "   "
            verify(selectors.visible)
        }

        function test_saveWhileNotConnectedWritesNothing() {
            var browser = createTemporaryObject(browserComponent, root)
            browser.editingFact = firmware
            var before = firmware.rawValue
            browser.valueField.text = "3"
            browser.save()
            compare(firmware.rawValue, before)
        }
    }
}
