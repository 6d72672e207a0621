import QtQuick 2.15
import QtQuick.Controls 2.15
import QtLocation 5.15
import QtPositioning 5.15

import Tavrion 1.0

import "Theme.js" as Theme

// The planner's map: the route line, the home and waypoint markers, the
// clicks that add and pick waypoints and the context menu of map actions.
// Every change of the route goes through the window's editing functions.
Map {
    id: map

    property var app

    // Within this distance of a click a marker counts as clicked on.
    readonly property int pickRadius: 28
    // Read by the verification mode's input report.
    property alias contextMenu: contextMenu
    property alias pointerArea: pointerArea
    property alias homeBadge: homeBadge
    property alias aidsLayer: aidsLayer

    plugin: Plugin { name: "Tavrion" }
    zoomLevel: 14
    center: QtPositioning.coordinate(app.fallbackLatitude, app.fallbackLongitude)
    gesture.enabled: !app.aids.routeDragEnabled && app.aids.pointDragState === null && app.aids.homeDragState === null
    gesture.acceptedGestures: MapGestureArea.PinchGesture | MapGestureArea.PanGesture | MapGestureArea.FlickGesture
    gesture.flickDeceleration: 3000
    copyrightsVisible: false

    function _selectMapTypeFromSettings() {
        var settings = Tavrion.settingsManager.flightMapSettings
        var wanted = settings.mapProvider.rawValue + " " + settings.mapType.rawValue
        for (var i = 0; i < supportedMapTypes.length; ++i) {
            if (supportedMapTypes[i].name === wanted) {
                activeMapType = supportedMapTypes[i]
                return
            }
        }
    }

    // Street or satellite imagery, from the layer popup.
    function showStyle(styles) {
        for (var i = 0; i < supportedMapTypes.length; ++i) {
            if (styles.indexOf(supportedMapTypes[i].style) >= 0) {
                activeMapType = supportedMapTypes[i]
                return
            }
        }
    }

    // The first route item with a valid coordinate close to the screen point.
    function itemNear(point) {
        var items = app.mission.visualItems
        for (var i = 1; i < items.count; ++i) {
            var coordinate = items.get(i).coordinate
            if (!coordinate.isValid) {
                continue
            }
            var screen = fromCoordinate(coordinate, false)
            if (Math.hypot(screen.x - point.x, screen.y - point.y) < pickRadius) {
                return i
            }
        }
        return -1
    }

    function openContextMenu(point, coordinate, pointIndex) {
        app.cursorCoordinate = coordinate
        app.contextPointIndex = pointIndex
        contextMenu.popup(map, point.x, point.y)
    }

    Component.onCompleted: _selectMapTypeFromSettings()

    onCenterChanged: viewSaveTimer.restart()
    onZoomLevelChanged: viewSaveTimer.restart()

    Timer {
        id: viewSaveTimer
        interval: 800
        onTriggered: app.storeMapView(map.center, map.zoomLevel)
    }

    MouseArea {
        id: pointerArea

        readonly property var aids: app.aids

        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true

        function _at(mouse) {
            return map.toCoordinate(Qt.point(mouse.x, mouse.y), false)
        }

        onPressed: {
            if (mouse.button === Qt.LeftButton && aids.routeDragEnabled) {
                var coordinate = _at(mouse)
                app.safe(function () {
                    aids.beginRouteDrag(coordinate)
                })
            }
        }
        onPositionChanged: {
            if (aids.dragState !== null) {
                aids.previewOrCancel(aids.previewRouteDrag, aids.finishRouteDrag, _at(mouse))
            } else if (!pressed && !aids.measureMode && !aids.routeDragEnabled && !aids.dragging) {
                aids.hoverIntersection(Qt.point(mouse.x, mouse.y))
            }
        }
        onReleased: app.safe(function () {
            aids.finishRouteDrag(false)
        })
        onCanceled: aids.finishRouteDrag(true)
        onClicked: {
            var coordinate = _at(mouse)
            app.cursorCoordinate = coordinate
            if (mouse.button === Qt.RightButton) {
                map.openContextMenu(Qt.point(mouse.x, mouse.y), coordinate, map.itemNear(Qt.point(mouse.x, mouse.y)))
            } else if (aids.measureMode && !aids.routeDragEnabled) {
                aids.measureClick({ latitude: coordinate.latitude, longitude: coordinate.longitude })
            } else if (!aids.routeDragEnabled) {
                // A crossing is added by a click near it, not only on its marker.
                aids.hoverIntersection(Qt.point(mouse.x, mouse.y))
                if (aids.intersectionPreview) {
                    aids.clickIntersection()
                }
            }
        }
        onDoubleClicked: {
            if (mouse.button !== Qt.LeftButton || aids.measureMode || aids.routeDragEnabled
                    || aids.suppressIntersectionDoubleClick) {
                return
            }
            var coordinate = _at(mouse)
            aids.hoverIntersection(Qt.point(mouse.x, mouse.y))
            var crossing = aids.intersectionPreview
            app.safe(function () {
                if (crossing) {
                    aids.addIntersection(crossing)
                } else {
                    app.appendPoints([{ latitude: coordinate.latitude, longitude: coordinate.longitude }], false)
                }
            })
        }
    }

    MapPolyline {
        objectName: "routeLine"
        line.width: 3
        line.color: Theme.active
        path: app.routePath
    }

    GuideLinesView {
        aids: app.aids
    }

    MapAidsLayer {
        id: aidsLayer
        aids: app.aids
    }

    GuideCirclesView {
        aids: app.aids
    }

    MapQuickItem {
        objectName: "homeMarker"
        visible: app.plannedHome.isValid
        coordinate: app.plannedHome
        anchorPoint.x: homeBadge.width / 2
        anchorPoint.y: homeBadge.height / 2
        z: 1

        sourceItem: Rectangle {
            id: homeBadge
            width: 38
            height: 38
            radius: 19
            color: Theme.primary
            border.width: 2
            border.color: "white"

            Text {
                anchors.centerIn: parent
                text: "H"
                color: "white"
                font.family: Theme.textFont
                font.pixelSize: 24
            }

            MouseArea {
                readonly property var aids: app.aids
                // The tip comes once the pointer rests on the marker; a timer
                // of its own, unlike the tip's built-in delay, can be stepped.
                property bool tipDue: false
                property alias tipTimer: tipTimer

                objectName: "homeMarkerArea"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                preventStealing: true
                hoverEnabled: true
                cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                ToolTip.visible: tipDue
                ToolTip.text: "拖动起飞点并平移本地航线；不修改飞控返航点"
                // Every arrival, press and release starts the wait anew.
                function restartTipWait() {
                    tipDue = false
                    if (containsMouse && !pressed) {
                        tipTimer.restart()
                    } else {
                        tipTimer.stop()
                    }
                }

                onContainsMouseChanged: restartTipWait()
                onPressedChanged: restartTipWait()
                onClicked: {
                    if (mouse.button === Qt.RightButton) {
                        map.openContextMenu(mapToItem(map, mouse.x, mouse.y), app.plannedHome, -1)
                    }
                }
                onPressed: {
                    if (mouse.button === Qt.LeftButton) {
                        var point = mapToItem(map, mouse.x, mouse.y)
                        app.safe(function () {
                            aids.beginHomeDrag(point)
                        })
                    }
                }
                onPositionChanged: aids.previewOrCancel(aids.previewHomeDrag, aids.finishHomeDrag,
                                                        mapToItem(map, mouse.x, mouse.y))
                onReleased: app.safe(function () {
                    aids.finishHomeDrag(false)
                })
                onCanceled: aids.finishHomeDrag(true)

                Timer {
                    id: tipTimer
                    interval: 700
                    onTriggered: parent.tipDue = true
                }
            }
        }
    }

    MapItemView {
        model: app.mission.visualItems

        delegate: MapQuickItem {
            readonly property var routeItem: object
            readonly property int visualIndex: index

            objectName: "waypointMarker"
            // A removed item is deleted a moment before its marker.
            visible: visualIndex >= 1 && routeItem !== null && routeItem.specifiesCoordinate
                     && routeItem.coordinate.isValid
            coordinate: routeItem !== null ? routeItem.coordinate : QtPositioning.coordinate()
            anchorPoint.x: 17
            anchorPoint.y: 17
            z: 2

            Connections {
                target: routeItem
                function onCoordinateChanged() {
                    app.refreshPath()
                }
            }

            sourceItem: Rectangle {
                width: 34
                height: 34
                radius: 17
                color: app.selectedIndex === visualIndex ? Theme.active : "#f1f7fc"
                border.width: 2
                border.color: "#303030"

                Text {
                    anchors.centerIn: parent
                    text: visualIndex
                    color: "#202020"
                    font.family: Theme.textFont
                    font.pixelSize: 14
                    font.bold: true
                }

                MouseArea {
                    readonly property var aids: app.aids

                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    preventStealing: aids.addMode
                    onPressed: {
                        if (mouse.button === Qt.LeftButton) {
                            var point = mapToItem(map, mouse.x, mouse.y)
                            app.safe(function () {
                                aids.beginWaypointDrag(visualIndex, point)
                            })
                        }
                    }
                    onPositionChanged: aids.previewOrCancel(aids.previewWaypointDrag, aids.finishWaypointDrag,
                                                            mapToItem(map, mouse.x, mouse.y))
                    onReleased: app.safe(function () {
                        aids.finishWaypointDrag(false)
                    })
                    onCanceled: aids.finishWaypointDrag(true)
                    onClicked: {
                        if (mouse.button === Qt.RightButton) {
                            map.openContextMenu(mapToItem(map, mouse.x, mouse.y), routeItem.coordinate, visualIndex)
                        } else {
                            app.selectItem(visualIndex)
                        }
                    }
                }
            }
        }
    }

    VehicleMapItems {
        app: map.app
        map: map
    }

    MapContextMenu {
        id: contextMenu
        app: map.app
        map: map
    }
}
