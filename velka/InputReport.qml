import QtQuick 2.15
import QtPositioning 5.15

// The map-input verification mode's report: after a passed layout check,
// ten times a second the window title carries, as one JSON object, the
// state an outside program drives the mouse by and the window points of
// the controls and map places it clicks. Points are [x, y] in window
// coordinates.
Item {
    id: report

    property var app
    // The window's controls whose places are reported.
    property var vehicleStatus
    property var handButton
    property var rulerButton
    property var undoButton
    property var settingsButton
    property var editorButtons
    property var attitude
    property var routePanel
    property var connectionDialog
    property var settingsDialog
    property var settingsContent
    property var settingsCloseButton

    property alias reportIntervalMs: reportTimer.interval
    readonly property alias reporting: reportTimer.running
    readonly property string titlePrefix: "Orvane INPUT "

    function _at(item, x, y) {
        if (!item) {
            return null
        }
        var point = item.mapToItem(null, x, y)
        return [point.x, point.y]
    }

    function _mapPoint(xFraction, yFraction) {
        var map = app.map
        return _at(map, map.width * xFraction, map.height * yFraction)
    }

    function _windowPoint(latitude, longitude) {
        var map = app.map
        var point = map.fromCoordinate(QtPositioning.coordinate(latitude, longitude), false)
        return _at(map, point.x, point.y)
    }

    function _buttons(repeater) {
        var points = []
        for (var i = 0; i < repeater.count; ++i) {
            points.push(_at(repeater.itemAt(i), 24, 24))
        }
        return points
    }

    function currentReport() {
        var map = app.map
        var aids = app.aids
        var menu = map.contextMenu
        var pointer = map.pointerArea
        var items = app.mission.visualItems
        var first = items.count > 1 ? items.get(1).coordinate : QtPositioning.coordinate()
        var home = app.plannedHome
        return {
            count: items.count - 1,
            home: home.isValid,
            zoom: map.zoomLevel,
            width: app.width,
            height: app.height,
            hand: app.addMode,
            measure: app.measureMode,
            menu: menu.opened,
            center: [map.center.latitude, map.center.longitude],
            blank: _mapPoint(0.72, 0.48),
            second: _mapPoint(0.80, 0.65),
            third: _mapPoint(0.66, 0.72),
            measurePoint: _mapPoint(0.80, 0.32),
            handButton: _at(handButton, 24, 24),
            rulerButton: _at(rulerButton, 24, 24),
            connection: connectionDialog.opened,
            settings: settingsDialog.opened,
            connectButton: _at(vehicleStatus.connectButton, vehicleStatus.connectButton.width / 2, 22),
            settingsButton: _at(settingsButton, 22, 22),
            attitude: _at(attitude, attitude.width / 2, attitude.height / 2),
            closeConnection: _at(connectionDialog.closeButton, 41, 22),
            settingsConnect: _at(settingsContent.connectionButton, 70, 22),
            settingsSection: settingsContent.section,
            settingsNavigation: settingsContent.navigationPoints(),
            closeSettings: _at(settingsCloseButton, 41, 22),
            panel: app.panel,
            editorVisible: routePanel.visible,
            editorButtons: _buttons(editorButtons),
            firstPosition: first.isValid ? _windowPoint(first.latitude, first.longitude) : null,
            firstCoordinate: first.isValid ? [first.latitude, first.longitude, first.altitude] : null,
            undoButton: _at(undoButton, 24, 24),
            selected: app.selectedIndex,
            placeAxes: _at(menu.placeAxesItem, 100, 23),
            axes: aids.axesOrigin !== null,
            deleteAxes: _at(map.aidsLayer.deleteAxesButton, 60, 22),
            crossCorners: [_mapPoint(0.62, 0.43), _mapPoint(0.86, 0.73), _mapPoint(0.62, 0.73), _mapPoint(0.86, 0.43)],
            intersections: aids.routeIntersections.map(function (crossing) {
                return _windowPoint(crossing.latitude, crossing.longitude)
            }),
            intersectionShown: map.aidsLayer.crossingMarker.visible,
            // The map's hover is tracked by its own mouse area.
            hoverDebug: [pointer.containsMouse, pointer.mouseX, pointer.mouseY,
                         pointer.hoverEnabled && pointer.containsMouse, pointer.mouseX, pointer.mouseY,
                         aids.intersectionPreview !== null],
            homePosition: home.isValid ? _at(map.homeBadge, 19, 19) : null,
            homeCoordinate: home.isValid ? [home.latitude, home.longitude] : null,
            routeCoordinates: app.routePath.map(function (point) {
                return [point.latitude, point.longitude]
            }),
            homeMenu: _at(menu.itemAt(7), 100, 23),
            setHome: _at(menu.setHomeItem, 100, 23),
            homeMenuVisible: menu.homeMenu.opened,
            flightStatusVisible: false,
            flightModeText: vehicleStatus.flightModeText.text,
            flightModeInHeader: vehicleStatus.flightModeInPlace()
        }
    }

    Timer {
        id: reportTimer
        interval: 100
        repeat: true
        running: report.app.verificationMapInputMode && report.app.verificationLayoutPassed
        onTriggered: report.app.title = report.titlePrefix + JSON.stringify(report.currentReport())
    }
}
