import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtLocation 5.15
import QtPositioning 5.15

import Tavrion 1.0
import Tavrion.Controllers 1.0

import "qrc:/velka"
import "qrc:/velka/RouteMath.js" as Geo
import "qrc:/velka/MissionOps.js" as Ops
import "qrc:/velka/ReleaseVersion.js" as Release
import "qrc:/velka/Theme.js" as Theme

// The route planner: one full-window map with the route on it, the panels
// around it and the functions the application calls by name. Every panel
// and dialog gets this window as its `app` and works through its members.
ApplicationWindow {
    id: app

    objectName: "velkaDesktop"
    width: 1440
    height: 900
    minimumWidth: 1280
    minimumHeight: 800
    visible: true
    title: "Orvane · 维卡地面站 v" + releaseVersion + " · " + releaseChannel
    color: Theme.canvas
    font.family: Theme.textFont
    font.pixelSize: Theme.body
    font.weight: Font.Normal
    palette.window: Theme.surface
    palette.button: Theme.surface
    palette.windowText: Theme.text
    palette.text: Theme.text
    palette.buttonText: Theme.text
    palette.base: Theme.inset
    palette.highlight: Theme.active
    palette.highlightedText: Theme.canvas
    palette.mid: Theme.divider
    palette.light: Theme.edgeStrong
    palette.dark: Theme.muted

    readonly property string releaseVersion: Release.version
    readonly property string releaseChannel: Release.channel

    // The application reads this on every quit event: while it is false the
    // quit becomes a close, which runs the close sequence.
    property bool forceClose: false
    property alias _forceClose: app.forceClose
    property bool closing: false

    readonly property var vehicle: Tavrion.multiVehicleManager.activeVehicle
    readonly property bool connected: vehicle !== null && !vehicle.vehicleLinkManager.communicationLost
    readonly property bool flightReady: connected && vehicle.telemetryAvailable
    readonly property bool validPosition: connected && vehicle.gps.telemetryAvailable
                                          && vehicle.gps.getFact("lock").rawValue >= 3 && vehicle.coordinate.isValid
    property bool centeredToVehicle: false
    // Grows in place: the map's line follows flightTrailExtended, and only a
    // new array (a cleared trail) is drawn again from its first point.
    property var flightTrail: []
    readonly property int flightTrailLimit: 5000
    // A new trail point needs the vehicle this far (m) from the last one.
    readonly property real flightTrailSpacing: 1
    // A point added at the trail's end after its oldest dropped points.
    signal flightTrailExtended(var point, int dropped)
    readonly property var mission: plan.missionController
    // What the vehicle keeps and flies of a waypoint is all that is shown or
    // asked: the connected vehicle tells it with its parameters; without one
    // the plan follows the firmware and class of the vehicle last connected.
    readonly property var waypointRules: plan.managerVehicle.waypointRules
    readonly property bool masterSyncInProgress: plan.syncInProgress
    readonly property var plannedHome: mission.visualItems.count > 0 ? mission.visualItems.get(0).coordinate
                                                                     : QtPositioning.coordinate()

    property int selectedIndex: -1
    readonly property var selected: selectedIndex >= 1 && selectedIndex < mission.visualItems.count
                                    ? mission.visualItems.get(selectedIndex) : null
    property string panel: ""
    readonly property real panelWidth: Math.max(400, Math.min(440, width * 0.28))
    property bool showTaskDetails: prefs.startTaskDetails
    property bool showFlightData: prefs.startFlightData
    property bool showMapOptions: false
    property string statusText: ""
    // How long a notice stays in the status bar.
    property int statusShownMs: 6500
    // What the shared dialog shows: the question on screen, else the newest
    // message not dismissed.
    readonly property string pendingTitle: questions.asking ? questions.title : _newestMessage.title
    readonly property string pendingText: questions.asking ? questions.text : _newestMessage.text
    readonly property var _newestMessage: unseenMessages.messages.length > 0
                                          ? unseenMessages.messages[unseenMessages.messages.length - 1]
                                          : ({ title: "", text: "" })

    property var routePath: []
    property int missionRevision: 0
    property var undoHistory: []
    property var redoHistory: []
    readonly property int historyLimit: 30
    property var cursorCoordinate: QtPositioning.coordinate()
    property int contextPointIndex: -1
    property alias map: plannerMap
    property alias aids: mapAids
    property alias addMode: mapAids.addMode
    property alias measureMode: mapAids.measureMode
    property alias routeDragEnabled: mapAids.routeDragEnabled
    readonly property bool hasOrigin: prefs.originSet || plannedHome.isValid
    // More points than this in one call are refused, before anything changes.
    readonly property int maxPointsPerCall: 200

    property alias defaultAltitude: prefs.defaultAltitude
    property alias defaultSpeed: prefs.defaultSpeed
    property alias takeoffAltitude: prefs.takeoffAltitude
    property alias originLatitude: prefs.originLatitude
    property alias originLongitude: prefs.originLongitude
    property alias closeRoute: prefs.closeRoute
    property alias verticalSpeed: prefs.verticalSpeed
    property alias turnMode: prefs.turnMode
    property alias climbMode: prefs.climbMode
    property alias loopMode: prefs.loopMode
    property alias loopFrom: prefs.loopFrom
    property alias loopTo: prefs.loopTo
    property alias loopCount: prefs.loopCount
    property alias endingBehavior: prefs.endingBehavior
    property alias includeTakeoff: prefs.includeTakeoff
    property alias fallbackLatitude: prefs.fallbackLatitude
    property alias fallbackLongitude: prefs.fallbackLongitude
    readonly property bool showReturnLine: prefs.showReturnLine
    readonly property bool showFlightTrail: prefs.showFlightTrail
    readonly property bool startupDetails: prefs.startTaskDetails
    readonly property bool startupFlightData: prefs.startFlightData

    // Panels tighten in windows lower than this.
    readonly property bool _compact: height < 850

    // The planner checks itself for an outside program; see Verification.
    readonly property bool verificationMode: Qt.application.arguments.indexOf("--velka-ui-test") >= 0
    readonly property bool verificationMapInputMode: verificationMode
                                                     && Qt.application.arguments.indexOf("--velka-map-input-test") >= 0
    property bool verificationLayoutPassed: false
    property var verificationTcp: null

    PlannerPreferences {
        id: prefs
        // A verification run leaves the user's own preferences alone.
        verificationRun: app.verificationMode
        earlierFolder: Tavrion.settingsManager.appSettings.savePath.rawValue
        // Asked before the change returns: the page that says it saved, and
        // a close right after, never wait for the check's own round.
        onStored: Tavrion.settingsWriteCheck.saveNow()
    }

    UnseenMessageList {
        id: unseenMessages
    }

    QuestionQueue {
        id: questions
        onDropped: app.notify("飞控连接已变化，" + question + " 已取消")
    }

    PlanMasterController {
        id: plan
        flyView: false
        Component.onCompleted: {
            start()
            app.refreshPath()
        }
    }

    Connections {
        target: app.mission.visualItems
        function onCountChanged() {
            app.refreshPath()
        }
    }

    // A transfer ends however it went: what it brought is shown and the user
    // checks it against the vehicle's own reports.
    onMasterSyncInProgressChanged: {
        if (!masterSyncInProgress && !routeFiles.opening) {
            refreshPath()
            notify("任务同步流程结束，请核对航点与飞控反馈。")
        }
    }

    Connections {
        target: plan
        // The answer is about the vehicle the plan had when it asked: after
        // another change the plan asks again.
        function onPromptForPlanUsageOnVehicleChange() {
            var asked = plan.managerVehicle
            app.confirm("设备任务", "飞控已连接。是否读取飞控航线？当前本地编辑将被替换。", function () {
                app._requireSameVehicle(plan.managerVehicle, asked)
                plan.showPlanFromManagerVehicle()
            }, asked)
        }
    }

    // A vehicle's route replaces the whole item list, also after a prompt or
    // when no transfer of this window ran: its count alone may stay the
    // same, and a selection would name an item of the old list. Only a
    // mission that came whole replaces the route's edits: after a read that
    // failed they are still there to be undone and redone.
    Connections {
        target: app.mission
        function onNewItemsFromVehicle() {
            app.undoHistory = []
            app.redoHistory = []
            app.selectedIndex = -1
            app.refreshPath()
        }
        // The vehicle's home is no edit of the pilot's: the states edited
        // since the read keep it, so that an undo does not empty the
        // take-off point again.
        function onPlannedHomeTakenFromVehicle() {
            var home = { latitude: app.plannedHome.latitude, longitude: app.plannedHome.longitude,
                         altitude: app.plannedHome.altitude }
            app.undoHistory = app._withHome(app.undoHistory, home)
            app.redoHistory = app._withHome(app.redoHistory, home)
            // So also the state a route drag under way goes back to.
            if (mapAids.dragState) {
                mapAids.dragState.before = app._withHome([mapAids.dragState.before], home)[0]
            }
        }
    }

    // ---- Functions the application calls by name ----

    function showCriticalVehicleMessage(text) {
        showMessageDialog("飞控消息", text)
    }

    function _showMessageDialog(dialogTitle, text) {
        showMessageDialog(dialogTitle, text)
    }

    function showSetupTool() {
        connectionDialog.open()
    }

    function attemptWindowClose() {
        app.close()
    }

    // ---- Services for the panels and dialogs ----

    function coordinate(latitude, longitude) {
        return arguments.length === 0 ? QtPositioning.coordinate() : QtPositioning.coordinate(latitude, longitude)
    }

    function notify(text) {
        statusText = text
        statusTimer.restart()
    }

    function safe(action) {
        try {
            action()
        } catch (error) {
            notify(error && error.message !== undefined ? error.message : String(error))
        }
    }

    // Every question of the window is asked here, one at a time: a question
    // on screen is answered as it was asked, and one asked meanwhile waits
    // (see QuestionQueue). `about` is what the action works on (the vehicle),
    // or nothing: a question still waiting when it is gone is not asked.
    function confirm(dialogTitle, text, action, about) {
        if (questions.ask(dialogTitle, text, action, about || null)) {
            sharedDialog.open()
        }
    }

    // The dialog shows every message the user has not dismissed, the newest
    // as its title and text below the others: one failure is often followed
    // by the failures it caused, and the first tells what went wrong. An
    // open question is not replaced, as its answer would be lost: the
    // messages wait for the answer. A question that comes while messages
    // are shown and none waits takes the dialog, and they come back after it.
    function showMessageDialog(dialogTitle, text) {
        unseenMessages.append(dialogTitle, text)
        _showNext()
    }

    // Once nothing is asked: the messages that waited, then the next question.
    function _showNext() {
        if (questions.asking) {
            return
        }
        if (unseenMessages.messages.length > 0 || questions.showNext()) {
            sharedDialog.open()
        }
    }

    // A dialog closed without "确定" or "取消" (its key Escape) was not
    // accepted.
    function _afterDialogClosed() {
        if (questions.asking && !sharedDialog.visible) {
            questions.answer(false)
        }
        _showNext()
    }

    function togglePanel(name) {
        panel = panel === name ? "" : name
        mapAids.leaveModes()
    }

    function openConnectionSettings() {
        if (settingsDialog.opened) {
            settingsDialog.close()
            Qt.callLater(connectionDialog.open)
        } else {
            connectionDialog.open()
        }
    }

    function openSettingsPanel(name) {
        settingsDialog.close()
        panel = name
    }

    function setStartupDetails(value) {
        prefs.startTaskDetails = value
        showTaskDetails = value
    }

    function setStartupFlightData(value) {
        prefs.startFlightData = value
        showFlightData = value
    }

    function setFlightTrail(value) {
        prefs.showFlightTrail = value
        if (!value) {
            flightTrail = []
        }
    }

    function setReturnLine(value) {
        prefs.showReturnLine = value
    }

    function storeMapView(center, zoom) {
        prefs.latitude = center.latitude
        prefs.longitude = center.longitude
        prefs.zoom = zoom
    }

    // ---- Route editing ----

    function captureState() {
        return _state(Ops.snapshot(mission), _origin())
    }

    function _state(records, origin) {
        return { records: records, home: records.home, origin: origin }
    }

    function _origin() {
        return { set: prefs.originSet, latitude: prefs.originLatitude, longitude: prefs.originLongitude }
    }

    function restoreState(state) {
        var records = state.records
        records.home = state.home
        Ops.apply(mission, records, coordinate)
        _restoreOrigin(state.origin)
    }

    // Undo and redo: the state restored, and the one it replaces returned,
    // without a copy of either route. The state given is taken over (its
    // records become the planner's reading of the route), so the caller
    // keeps no reference to it, as a history drops the state it restores.
    function exchangeState(state) {
        var origin = _origin()
        var records = state.records
        records.home = state.home
        var replaced = Ops.exchange(mission, records, coordinate)
        _restoreOrigin(state.origin)
        return _state(replaced, origin)
    }

    function _restoreOrigin(origin) {
        if (origin) {
            prefs.originLatitude = origin.latitude
            prefs.originLongitude = origin.longitude
            prefs.originSet = origin.set
        }
    }

    // The states of a history, those without a take-off point given home.
    function _withHome(history, home) {
        return history.map(function (state) {
            var homeless = !state.home || !isFinite(state.home.latitude) || !isFinite(state.home.longitude)
            return homeless ? { records: state.records, home: home, origin: state.origin } : state
        })
    }

    function _recent(history, state) {
        return history.concat([state]).slice(-historyLimit)
    }

    // The action is given the state captured before it: the mission as it
    // stands, and what an undo returns to.
    function edit(action) {
        if (masterSyncInProgress) {
            Geo.fail("任务正在同步，请稍后编辑")
        }
        if (mapAids.pointDragState || mapAids.homeDragState) {
            Geo.fail("请先完成或取消当前拖动")
        }
        var before = captureState()
        try {
            _inBatch(function () {
                action(before)
            })
        } catch (error) {
            _inBatch(function () {
                restoreState(before)
            })
            refreshPath()
            throw error
        }
        undoHistory = _recent(undoHistory, before)
        redoHistory = []
        plan.dirty = true
        refreshPath()
    }

    function undo(redo) {
        if (masterSyncInProgress || mapAids.pointDragState || mapAids.homeDragState) {
            Geo.fail("当前正在同步或拖动，请稍后撤销")
        }
        var history = redo ? redoHistory : undoHistory
        if (history.length === 0) {
            return
        }
        var current = null
        _inBatch(function () {
            current = exchangeState(history[history.length - 1])
        })
        if (redo) {
            redoHistory = history.slice(0, -1)
            undoHistory = _recent(undoHistory, current)
        } else {
            undoHistory = history.slice(0, -1)
            redoHistory = _recent(redoHistory, current)
        }
        refreshPath()
    }

    // Inside a batch every item change would rebuild the route line again;
    // the batch's owner rebuilds it once at its end.
    property int _batchDepth: 0

    function _inBatch(action) {
        _batchDepth += 1
        try {
            action()
        } finally {
            _batchDepth -= 1
        }
    }

    function refreshPath() {
        if (_batchDepth > 0) {
            return
        }
        var items = mission.visualItems
        var path = []
        for (var i = 1; i < items.count; ++i) {
            var item = items.get(i)
            if (item.specifiesCoordinate && item.coordinate.isValid) {
                path.push(item.coordinate)
            }
        }
        routePath = path
        missionRevision += 1
        mapAids.routeChanged()
        if (selectedIndex >= items.count) {
            selectedIndex = items.count - 1
        }
    }

    function selectItem(index) {
        selectedIndex = index
        mission.setCurrentPlanViewSeqNum(mission.visualItems.get(index).sequenceNumber, true)
        panel = "waypoints"
    }

    function appendPoints(points, insert) {
        var checked = points.map(function (point) {
            return Geo.coordinate(point.latitude, point.longitude)
        })
        var altitude = Geo.number(defaultAltitude, "航点高度", -500, 10000)
        var speed = Geo.number(defaultSpeed, "水平速度", 0.1, 100)
        // A fixed-wing ignores an airspeed outside its limits and flies its
        // own: a new waypoint then takes none.
        var speedFlown = waypointRules.speedFlown(speed)
        if (checked.length > maxPointsPerCall) {
            Geo.fail("单次最多生成 200 个航点")
        }
        var index = insert && selected ? selectedIndex : mission.visualItems.count
        var last = selectedIndex
        edit(function () {
            checked.forEach(function (point) {
                var item = mission.insertSimpleMissionItem(coordinate(point.latitude, point.longitude), index, true)
                item.altitude.rawValue = altitude
                if (speedFlown && item.speedSection && item.speedSection.available) {
                    item.speedSection.flightSpeed.rawValue = speed
                    item.speedSection.specifyFlightSpeed = true
                }
                last = index
                index += 1
            })
        })
        selectedIndex = last
        notify("已添加 " + checked.length + " 个航点")
    }

    function deleteSelected() {
        if (!selected) {
            Geo.fail("请选择要删除的航点")
        }
        var index = selectedIndex
        edit(function () {
            mission.removeVisualItem(index)
        })
    }

    function clearRoute() {
        edit(function () {
            for (var i = mission.visualItems.count - 1; i >= 1; --i) {
                mission.removeVisualItem(i)
            }
        })
    }

    function setPlannedHome(point, removeIndex) {
        var checked = Geo.coordinate(point.latitude, point.longitude)
        edit(function () {
            var home = mission.visualItems.get(0)
            var old = home.coordinate
            var moved = coordinate(checked.latitude, checked.longitude)
            if (old.isValid && isFinite(old.altitude)) {
                moved.altitude = old.altitude
            }
            home.coordinate = moved
            if (removeIndex !== undefined) {
                mission.removeVisualItem(removeIndex)
            }
        })
        notify("本地任务起飞点已更新")
    }

    function _indexOf(item) {
        var items = mission.visualItems
        for (var i = 1; i < items.count; ++i) {
            if (items.get(i) === item) {
                return i
            }
        }
        return -1
    }

    function firstWaypointToHome() {
        var waypoints = Ops.ordinary(mission)
        if (waypoints.length === 0) {
            Geo.fail("范围内没有普通航点")
        }
        setPlannedHome(waypoints[0].coordinate, _indexOf(waypoints[0]))
    }

    function pointReference(index) {
        var items = mission.visualItems
        if (!(index >= 0 && index < items.count)) {
            Geo.fail("请选择有效参考点")
        }
        var point = items.get(index).coordinate
        if (!point.isValid) {
            Geo.fail("参考点坐标无效，请先设置起飞点或选择航点")
        }
        return { latitude: point.latitude, longitude: point.longitude }
    }

    function origin() {
        if (prefs.originSet) {
            return { latitude: prefs.originLatitude, longitude: prefs.originLongitude }
        }
        if (plannedHome.isValid) {
            return { latitude: plannedHome.latitude, longitude: plannedHome.longitude }
        }
        Geo.fail("请先设置起飞点或相对坐标基准点")
    }

    function setOrigin(point) {
        var checked = Geo.coordinate(point.latitude, point.longitude)
        prefs.originLatitude = checked.latitude
        prefs.originLongitude = checked.longitude
        prefs.originSet = true
    }

    function useSelectedOrigin() {
        if (!selected || !selected.coordinate.isValid) {
            Geo.fail("请先选择一个航点")
        }
        setOrigin(selected.coordinate)
        notify("基准点已设为航点 " + selectedIndex)
    }

    function setFallback(latitude, longitude) {
        var checked = Geo.coordinate(latitude, longitude)
        prefs.fallbackLatitude = checked.latitude
        prefs.fallbackLongitude = checked.longitude
        plannerMap.center = coordinate(checked.latitude, checked.longitude)
        plannerMap.zoomLevel = 14
        // The check was asked as each preference was stored.
        notify(Tavrion.settingsWriteCheck.saved ? "默认视区已保存，不会作为飞行器位置"
                                                : "默认视区已生效，但设置未能保存：" + Tavrion.settingsWriteCheck.failure)
    }

    function _selectedOrdinary() {
        return selected !== null && selected.isSimpleItem && selected.command === 16 && selected.coordinate.isValid
    }

    function translateSelectedWaypoint(east, north) {
        if (!_selectedOrdinary()) {
            Geo.fail("请先选择一个普通航点")
        }
        var eastMetres = Geo.number(east, "向东距离", -10000, 10000)
        var northMetres = Geo.number(north, "向北距离", -10000, 10000)
        if (eastMetres === 0 && northMetres === 0) {
            return
        }
        var index = selectedIndex
        edit(function () {
            Ops.transform([mission.visualItems.get(index)], null, 0, eastMetres, northMetres, false, coordinate)
        })
        notify("航点 " + index + " 已平移，可撤销")
    }

    function rotateByReferences(a, b, target, centre) {
        var angle = Ops.bearingRotation(pointReference(a), pointReference(b), target)
        var centrePoint = pointReference(centre)
        edit(function () {
            Ops.transform(Ops.ordinary(mission), centrePoint, angle, 0, 0, true, coordinate)
        })
        notify("航线已旋转 " + angle.toFixed(2) + "°")
    }

    function translateToReference(reference, target) {
        var from = pointReference(reference)
        edit(function () {
            Ops.translateReference(Ops.ordinary(mission), from, target, coordinate)
        })
    }

    function translateByOffset(east, north) {
        edit(function () {
            Ops.transform(Ops.ordinary(mission), null, 0, east, north, false, coordinate)
        })
    }

    function reverseRoute() {
        edit(function (before) {
            Ops.apply(mission, Ops.reverseRoute(before.records), coordinate, before.records)
        })
        notify("航线顺序已反向，可撤销")
    }

    function fitRoute() {
        if (routePath.length === 0) {
            if (vehicle && vehicle.coordinate.isValid) {
                plannerMap.center = vehicle.coordinate
            } else {
                notify("暂无可定位的航点或飞行器")
            }
            return
        }
        if (routePath.length === 1) {
            plannerMap.center = routePath[0]
            plannerMap.zoomLevel = 17
            return
        }
        plannerMap.fitViewportToVisibleMapItems()
        plannerMap.zoomLevel = Math.max(1, plannerMap.zoomLevel - 0.6)
    }

    // ---- Vehicle ----

    // A telemetry value for display: "—" whenever it is not known.
    function fact(item, decimals, suffix) {
        if (!flightReady || !item || typeof item.rawValue !== "number" || !isFinite(item.rawValue)) {
            return "—"
        }
        return item.rawValue.toFixed(decimals) + suffix
    }

    // A fact of the active vehicle as a number, NaN without a vehicle.
    function vehicleValue(name) {
        var item = vehicle ? vehicle.getFact(name) : null
        return item && typeof item.rawValue === "number" ? item.rawValue : NaN
    }

    function requireVehicle() {
        if (!connected) {
            Geo.fail("请先连接飞控，并确认通信正常")
        }
    }

    // The action runs with the vehicle active when the dialog opened, and
    // only if it is still the active one at confirmation.
    function confirmVehicle(dialogTitle, text, action) {
        var remembered = vehicle
        confirm(dialogTitle, text, function () {
            requireVehicle()
            _requireSameVehicle(vehicle, remembered)
            action(remembered)
        }, remembered)
    }

    function _requireSameVehicle(current, asked) {
        if (current !== asked) {
            Geo.fail("飞控连接已变化，请重新确认操作")
        }
    }

    function flightAction(kind) {
        safe(function () {
            requireVehicle()
            switch (kind) {
            case 0:
                // After a cut upload the vehicle flies a route the map does
                // not show.
                var cutWarning = "上次航线上传中断，飞控内的航线不是屏幕上的航线。"
                var cut = vehicle.missionUploadCut
                confirmVehicle("开始航线", (cut ? cutWarning : "") + "确认执行飞控内已上传的航线？请先核对机载航点。", function (target) {
                    // An upload cut while the question was on screen: the
                    // pilot agreed to a route the vehicle no longer holds.
                    if (target.missionUploadCut && !cut) {
                        Geo.fail(cutWarning + "请重新确认操作")
                    }
                    target.startMission()
                    notify("开始航线指令已提交，等待飞控反馈。")
                })
                break
            case 1:
                if (!vehicle.pauseVehicleSupported) {
                    Geo.fail("当前飞控不支持暂停航线")
                }
                confirmVehicle("暂停航线", "确认暂停当前飞行任务？", function (target) {
                    target.pauseVehicle()
                })
                break
            case 2:
                if (!vehicle.takeoffVehicleSupported) {
                    Geo.fail("当前飞控不支持一键起飞")
                }
                var altitude = takeoffAltitude
                confirmVehicle("一键起飞", "确认起飞至相对起飞点高度 " + altitude + " m？", function (target) {
                    target.guidedModeTakeoff(altitude)
                })
                break
            case 3:
                confirmVehicle("一键返航", "确认执行返航？返航高度与落地行为由飞控参数决定。", function (target) {
                    target.guidedModeRTL(false)
                })
                break
            case 4:
                jumpDialog.open()
                break
            }
        })
    }

    function _checkTransfer(upload) {
        requireVehicle()
        if (upload && !plannedHome.isValid) {
            Geo.fail("请先设置起飞点，再上传航线")
        }
        if (masterSyncInProgress) {
            Geo.fail("正在同步，请稍后")
        }
        if (upload && plan.readyForSaveState() !== 0) {
            Geo.fail("航线存在未完成项或正在等待地形数据")
        }
        var holdNotKept = upload && waypointRules.holdKept ? Ops.holdNotKept(mission, waypointRules) : ""
        if (holdNotKept !== "") {
            Geo.fail(holdNotKept + " 的停留时间飞控无法保存（" + (waypointRules.holdWholeSeconds ? "整数秒，" : "")
                     + "最长 " + waypointRules.holdMaximum + " s），请修改后再上传")
        }
    }

    // Checked again at confirmation: the vehicle may have started a transfer
    // of its own meanwhile, which the plan would let this one drop silently.
    function syncMission(upload) {
        safe(function () {
            _checkTransfer(upload)
            if (upload) {
                var text = "将本地航线上传至飞控，替换机载任务。请核对坐标、高度和航点顺序。"
                var notKept = Ops.notKept(mission, waypointRules)
                if (notKept.length > 0) {
                    text += "\n\n当前飞控不执行以下设置，确定后将从航线中去除再上传：\n"
                            + notKept.map(function (setting) { return setting.text }).join("\n")
                }
                text += Ops.uploadCautions(mission, waypointRules)
                confirmVehicle("上传航点", text, function () {
                    _checkTransfer(true)
                    _dropNotKept()
                    plan.sendToVehicle()
                })
            } else {
                confirmVehicle("读取航点", "读取飞控航线并替换本地编辑。是否继续？", function () {
                    _checkTransfer(false)
                    plan.loadFromVehicle()
                })
            }
        })
    }

    // What the vehicle would not carry out leaves the route as one edit, which
    // an undo brings back: the route then shows what the vehicle flies.
    function _dropNotKept() {
        var notKept = Ops.notKept(mission, waypointRules)
        if (notKept.length > 0) {
            edit(function () {
                Ops.dropNotKept(mission, notKept)
            })
        }
    }

    function pauseAutoConnect() {
        autoConnector.pause()
    }

    function _followVehicle() {
        if (!validPosition) {
            return
        }
        var position = vehicle.coordinate
        if (!centeredToVehicle) {
            centeredToVehicle = true
            plannerMap.center = coordinate(position.latitude, position.longitude)
            plannerMap.zoomLevel = 16
        }
        if (!showFlightTrail) {
            return
        }
        var last = flightTrail.length > 0 ? flightTrail[flightTrail.length - 1] : null
        if (last && last.distanceTo(position) <= flightTrailSpacing) {
            return
        }
        var point = coordinate(position.latitude, position.longitude)
        flightTrail.push(point)
        var dropped = Math.max(0, flightTrail.length - flightTrailLimit)
        flightTrail.splice(0, dropped)
        flightTrailExtended(point, dropped)
    }

    onVehicleChanged: flightTrail = []
    onValidPositionChanged: _followVehicle()

    Connections {
        target: app.vehicle
        ignoreUnknownSignals: true
        function onCoordinateChanged() {
            app._followVehicle()
        }
    }

    AutoConnector {
        id: autoConnector
        objectName: "autoConnector"
        app: app
        enabled: !app.closing && !app.verificationMode
    }

    // ---- Route files ----

    function chooseFile(save) {
        routeFiles.choose(save)
    }

    function planSettings() {
        return routeFiles.settings()
    }

    function restorePlanSettings(map) {
        routeFiles.restore(map)
    }

    function generateBehavior(startIndex, returnIndex) {
        routeFiles.generateBehavior(startIndex, returnIndex)
    }

    RouteFiles {
        id: routeFiles
        objectName: "routeFiles"
        app: app
        plan: plan
        prefs: prefs
    }

    // ---- Verification ----

    Verification {
        id: verification
        objectName: "verification"
        app: app
        routeFiles: routeFiles
        connector: autoConnector
        taskDetails: taskDetails
        flightData: flightData
        mapTools: mapTools
        attitude: attitudeArea
        telemetry: telemetryArea
        vehicleStatus: vehicleStatus
    }

    InputReport {
        objectName: "inputReport"
        app: app
        vehicleStatus: vehicleStatus
        handButton: handButton
        rulerButton: rulerButton
        undoButton: undoButton
        settingsButton: settingsButton
        editorButtons: editorButtons
        attitude: attitudeArea
        routePanel: editor
        connectionDialog: connectionDialog
        settingsDialog: settingsDialog
        settingsContent: settingsContent
        settingsCloseButton: settingsCloseButton
    }

    // ---- Close sequence ----

    // Settings the file does not hold are lost at the end: the pilot may make
    // room and retry first. The file is asked now, as a change made a moment
    // ago may not have been checked yet. A verification run ends unasked.
    function _requestClose() {
        if (closing) {
            return
        }
        if (!verificationMode && !Tavrion.settingsWriteCheck.saveNow()) {
            unsavedSettingsDialog.open()
        } else {
            _confirmRouteClose()
        }
    }

    function _confirmRouteClose() {
        if (!verificationMode && plan.dirty && (mission.visualItems.count > 1 || plannedHome.isValid)) {
            confirm("退出地面站", "本地航线有未保存修改，确认退出？", _beginClose)
        } else {
            _beginClose()
        }
    }

    function _beginClose() {
        if (closing) {
            return
        }
        closing = true
        verification.closeTcp()
        Tavrion.linkManager.shutdown()
        Tavrion.videoManager.stopVideo()
        closeTimer.start()
    }

    onClosing: {
        if (!forceClose) {
            close.accepted = false
            _requestClose()
        }
    }

    Timer {
        id: closeTimer
        interval: 1500
        onTriggered: {
            app.forceClose = true
            app.close()
        }
    }

    Timer {
        id: statusTimer
        interval: app.statusShownMs
        onTriggered: app.statusText = ""
    }

    // ---- Keyboard ----

    readonly property bool editingText: activeFocusItem !== null && activeFocusItem.hasOwnProperty("cursorPosition")

    Shortcut {
        sequence: "Ctrl+Z"
        enabled: !app.editingText
        onActivated: app.safe(function () {
            app.undo(false)
        })
    }

    Shortcut {
        sequence: "Ctrl+Y"
        enabled: !app.editingText
        onActivated: app.safe(function () {
            app.undo(true)
        })
    }

    Shortcut {
        sequence: "Ctrl+S"
        onActivated: app.chooseFile(true)
    }

    Shortcut {
        sequence: "Ctrl+O"
        enabled: !app.masterSyncInProgress
        onActivated: app.chooseFile(false)
    }

    Shortcut {
        sequence: "Delete"
        enabled: !app.editingText
        onActivated: app.safe(app.deleteSelected)
    }

    Shortcut {
        sequence: "Space"
        enabled: !app.editingText && app.panel === "relative" && editor.relativeMode === 0
        onActivated: app.safe(editor.addRelative)
    }

    Shortcut {
        sequence: "Escape"
        onActivated: {
            app.showMapOptions = false
            mapAids.cancelAll()
        }
    }

    // ---- Screen ----

    header: Rectangle {
        id: header
        height: 120
        color: Theme.canvas

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.right: parent.right
            anchors.rightMargin: 24
            y: 10
            height: 48
            spacing: 14

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 48
                height: 29
                radius: 4
                color: "#f6fafc"

                // The brand's own mark, drawn as text.
                Text {
                    anchors.centerIn: parent
                    text: "VK"
                    color: Theme.canvas
                    font.family: Theme.textFont
                    font.pixelSize: Theme.small
                    font.weight: Font.Black
                }
            }

            VkText {
                anchors.verticalCenter: parent.verticalCenter
                text: "维卡地面站"
                font.pixelSize: Theme.title
                font.weight: Font.DemiBold
            }

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: 24
                color: Theme.divider
            }

            VkText {
                anchors.verticalCenter: parent.verticalCenter
                text: "飞行任务控制"
                color: Theme.muted
                font.pixelSize: Theme.small
            }
        }

        VehicleStatus {
            id: vehicleStatus
            objectName: "vehicleStatus"
            app: app
            anchors.right: settingsButton.left
            anchors.rightMargin: 14
            y: 10
            height: 48
        }

        VkButton {
            id: settingsButton
            objectName: "settingsButton"
            anchors.right: parent.right
            anchors.rightMargin: 24
            y: 10
            width: 44
            implicitWidth: 44
            iconName: "settings"
            ToolTip.text: "地面站设置"
            onClicked: settingsDialog.open()
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 54
            color: Theme.surface

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                height: 1
                color: Theme.divider
            }

            Row {
                anchors.left: parent.left
                anchors.leftMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10

                VkText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "飞行控制"
                }

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 24
                    color: Theme.divider
                }

                FlightCommandButtons {
                    objectName: "flightCommands"
                    anchors.verticalCenter: parent.verticalCenter
                    app: app
                }
            }

            VkText {
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                text: app.connected ? "飞控链路已建立" : "USB / UDP 自动发现"
                color: Theme.subdued
                font.pixelSize: Theme.small
            }
        }
    }

    footer: Rectangle {
        id: footer
        height: 30
        color: Theme.canvas

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            height: 1
            color: Theme.divider
        }

        VkText {
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: "维卡  ·  维卡智能科技有限公司"
            color: Theme.muted
            font.pixelSize: Theme.small
        }

        VkText {
            anchors.centerIn: parent
            text: "WGS-84  /  " + (app.connected ? "飞行监控" : "离线规划")
            color: Theme.muted
            font.pixelSize: Theme.small
        }

        VkText {
            objectName: "footerState"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: Theme.small
            readonly property bool _changed: plan.dirty && app.mission.visualItems.count > 1
            text: app.masterSyncInProgress ? "正在同步…" : _changed ? "航线已修改 · 尚未保存 / 上传" : "双击地图添加航点"
            color: !app.masterSyncInProgress && _changed ? Theme.warning : Theme.muted
        }
    }

    Item {
        id: overlay
        objectName: "mapArea"
        anchors.fill: parent

        MapAids {
            id: mapAids
            app: app
            map: plannerMap
        }

        PlannerMap {
            id: plannerMap
            objectName: "plannerMap"
            anchors.fill: parent
            app: app
        }

        Row {
            objectName: "viewTools"
            x: 96
            y: 24
            spacing: 12

            VkButton {
                round: true
                iconName: "aircraft"
                active: app.showTaskDetails
                Accessible.name: "任务详情"
                ToolTip.text: "打开 / 关闭任务详情"
                onClicked: {
                    app.showTaskDetails = !app.showTaskDetails
                    app.notify(app.showTaskDetails ? "已打开任务详情" : "已关闭任务详情")
                }
            }

            VkButton {
                round: true
                iconName: "chart"
                active: app.showFlightData
                Accessible.name: "飞行数据"
                ToolTip.text: "飞行数据"
                onClicked: app.showFlightData = !app.showFlightData
            }

            VkButton {
                round: true
                iconName: "map"
                active: app.showMapOptions
                ToolTip.text: "地图图层"
                onClicked: app.showMapOptions = !app.showMapOptions
            }

            VkButton {
                round: true
                iconName: "locate"
                ToolTip.text: "定位飞行器 / 航线"
                onClicked: app.fitRoute()
            }
        }

        Row {
            objectName: "editorTools"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 24
            spacing: 12

            Repeater {
                id: editorButtons
                model: [
                    { page: "global", icon: "layers", name: "全局设置", tip: "全局设置" },
                    { page: "relative", icon: "relative", name: "相对坐标", tip: "相对坐标编辑器" },
                    { page: "templates", icon: "templates", name: "航线模板", tip: "航线模板" },
                    { page: "waypoints", icon: "list", name: "航点列表", tip: "航点列表" }
                ]

                VkButton {
                    objectName: modelData.page + "PanelButton"
                    round: true
                    iconName: modelData.icon
                    active: app.panel === modelData.page
                    Accessible.name: modelData.name
                    ToolTip.text: modelData.tip
                    onClicked: app.togglePanel(modelData.page)
                }
            }
        }

        TaskDetailsPanel {
            id: taskDetails
            objectName: "taskDetails"
            app: app
            compact: app._compact
            visible: app.showTaskDetails
            x: 96
            y: 88
            width: Math.min(320, app.width * 0.23)
            height: app._compact ? 160 : 184
        }

        VkPanel {
            id: flightData
            objectName: "flightData"
            visible: app.showFlightData
            title: "飞行数据"
            badge: app.connected ? "实时" : "未连接"
            x: taskDetails.x
            y: app.showTaskDetails ? taskDetails.y + taskDetails.height + 16 : taskDetails.y
            width: taskDetails.width
            height: app._compact ? 168 : 192

            FlightDataValues {
                anchors.fill: parent
                anchors.margins: 16
                anchors.topMargin: app._compact ? 8 : 14
                app: app
                compact: app._compact
            }
        }

        VkSurface {
            id: mapTools
            objectName: "mapTools"
            x: 24 - 8
            y: (overlay.height - height) / 2 + 40
            width: mapToolColumn.width + 16
            height: mapToolColumn.height + 16
            color: Theme.panel

            Column {
                id: mapToolColumn
                x: 8
                y: 8
                spacing: 10

                VkButton {
                    round: true
                    iconName: "plus"
                    ToolTip.text: "放大"
                    onClicked: plannerMap.zoomLevel = Math.min(plannerMap.maximumZoomLevel, plannerMap.zoomLevel + 1)
                }

                VkButton {
                    round: true
                    iconName: "minus"
                    ToolTip.text: "缩小"
                    onClicked: plannerMap.zoomLevel = Math.max(plannerMap.minimumZoomLevel, plannerMap.zoomLevel - 1)
                }

                VkButton {
                    id: undoButton
                    objectName: "undoButton"
                    round: true
                    iconName: "undo"
                    enabled: app.undoHistory.length > 0
                    ToolTip.text: "撤销 Ctrl+Z"
                    onClicked: app.safe(function () {
                        app.undo(false)
                    })
                }

                VkButton {
                    objectName: "redoButton"
                    round: true
                    iconName: "redo"
                    enabled: app.redoHistory.length > 0
                    ToolTip.text: "重做 Ctrl+Y"
                    onClicked: app.safe(function () {
                        app.undo(true)
                    })
                }

                VkButton {
                    id: rulerButton
                    objectName: "rulerButton"
                    round: true
                    iconName: "ruler"
                    active: app.measureMode
                    onClicked: mapAids.toggleMeasure()
                }

                VkButton {
                    id: handButton
                    objectName: "handButton"
                    round: true
                    iconName: "hand"
                    active: app.addMode
                    ToolTip.text: "拖动调整航点；双击地图添加航点"
                    onClicked: mapAids.toggleAddMode()
                }
            }
        }

        Item {
            id: attitudeArea
            objectName: "attitudeArea"
            readonly property real side: Math.min(260,
                                                  overlay.height - (taskDetails.y + taskDetails.height + 16
                                                                    + flightData.height) - 48,
                                                  app.width * 0.18)
            x: 96
            y: overlay.height - 24 - side
            width: side
            height: side

            Attitude {
                objectName: "attitude"
                anchors.fill: parent
                valid: app.flightReady && isFinite(app.vehicleValue("roll")) && isFinite(app.vehicleValue("pitch"))
                roll: valid ? app.vehicleValue("roll") : 0
                pitch: valid ? app.vehicleValue("pitch") : 0
                heading: valid && isFinite(app.vehicleValue("heading")) ? app.vehicleValue("heading") : 0
                onConnectRequested: app.openConnectionSettings()
            }
        }

        Item {
            id: telemetryArea
            objectName: "telemetryArea"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            height: 120
            width: Math.min(560, (app.width - (taskDetails.x + taskDetails.width + 34) - 32) * 0.5)

            TelemetryBar {
                anchors.fill: parent
                app: app
            }
        }

        Popup {
            id: layerPopup
            objectName: "layerPopup"
            x: 185
            y: 80
            width: 235
            height: 150
            padding: 16
            visible: app.showMapOptions
            onClosed: app.showMapOptions = false
            background: VkSurface {
                color: Theme.panel
            }

            Column {
                anchors.fill: parent
                spacing: 10

                VkText {
                    text: "地图图层"
                    font.weight: Font.DemiBold
                }

                VkButton {
                    width: parent.width
                    text: "普通地图"
                    onClicked: {
                        plannerMap.showStyle([MapType.StreetMap])
                        app.showMapOptions = false
                    }
                }

                VkButton {
                    width: parent.width
                    text: "卫星影像"
                    onClicked: {
                        plannerMap.showStyle([MapType.SatelliteMapDay, MapType.HybridMap])
                        app.showMapOptions = false
                    }
                }
            }
        }

        RoutePanel {
            id: editor
            objectName: "routePanel"
            app: app
            visible: app.panel !== ""
            anchors.right: parent.right
            anchors.rightMargin: 24
            y: 88
            height: overlay.height - 88 - 24
            width: app.panelWidth
        }

        Rectangle {
            objectName: "statusLine"
            // Above an open dialog, in the overlay: its errors and refusals
            // must be seen while it is still open.
            parent: sharedDialog.visible || settingsDialog.visible || connectionDialog.visible || jumpDialog.visible
                    ? Overlay.overlay : overlay
            z: 1000
            visible: app.statusText !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 148
            width: Math.min(statusLabel.implicitWidth + 40, app.width * 0.55)
            height: statusLabel.height + 20
            color: Theme.panel
            radius: 8
            border.width: 1
            border.color: Theme.primaryHover

            VkText {
                id: statusLabel
                objectName: "statusText"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, app.width * 0.55 - 40)
                text: app.statusText
                font.pixelSize: 16
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    VkDialog {
        id: sharedDialog
        objectName: "messageDialog"
        // A property of its own rather than an alias: native code and tests
        // follow the shown text through its change signal.
        property string text: app.pendingText
        modal: true
        anchors.centerIn: Overlay.overlay
        width: 440
        title: app.pendingTitle

        // Unseen messages can take more room than the window has.
        Flickable {
            id: dialogBody
            width: parent.width
            implicitHeight: Math.min(dialogContent.implicitHeight, app.height * 0.6)
            contentHeight: dialogContent.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Always drawn when some are out of view, so that they are found.
            ScrollBar.vertical: ScrollBar {
                policy: dialogBody.contentHeight > dialogBody.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            Column {
                id: dialogContent
                width: dialogBody.width
                spacing: 12

                // The messages before the newest, each with its own title.
                Repeater {
                    model: questions.asking ? [] : unseenMessages.messages.slice(0, -1)

                    Column {
                        width: dialogContent.width
                        spacing: 2

                        VkText {
                            width: parent.width
                            text: modelData.title
                            color: Theme.muted
                            font.pixelSize: Theme.small
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }

                        VkText {
                            width: parent.width
                            text: modelData.text
                            wrapMode: Text.Wrap
                        }
                    }
                }

                VkText {
                    visible: !questions.asking && unseenMessages.omittedCount > 0
                    width: parent.width
                    text: "另有 " + unseenMessages.omittedCount + " 条消息未列出"
                    color: Theme.muted
                    font.pixelSize: Theme.small
                }

                VkText {
                    id: dialogLabel
                    width: parent.width
                    text: sharedDialog.text
                    wrapMode: Text.Wrap
                }
            }
        }

        footer: DialogButtonBox {
            background: null

            VkButton {
                text: "取消"
                visible: questions.asking
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }

            VkButton {
                objectName: "acceptButton"
                text: "确定"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }

        onAccepted: {
            var action = questions.answer(true)
            if (action) {
                app.safe(action)
            }
        }
        onRejected: questions.answer(false)
        // The dialog tells that it closed before it tells the answer: without
        // a question it showed the messages, which the user has now seen.
        // Messages and questions that waited for a question are shown once
        // it is answered: shown now, they would take its place.
        onClosed: {
            if (!questions.asking) {
                unseenMessages.clear()
            }
            Qt.callLater(app._afterDialogClosed)
        }
    }

    VkDialog {
        id: settingsDialog
        objectName: "settingsDialog"
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 940
        height: Math.min(720, app.height - 80)
        padding: 0

        header: VkText {
            padding: 24
            bottomPadding: 18
            text: "地面站设置"
            font.pixelSize: Theme.title
            font.weight: Font.DemiBold
        }

        SettingsContent {
            id: settingsContent
            objectName: "settingsContent"
            anchors.fill: parent
            app: app
        }

        footer: DialogButtonBox {
            background: null

            VkButton {
                id: settingsCloseButton
                text: "关闭"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }

    // Follows the check while it is open: room found meanwhile turns it into
    // the way on, never a question with no reason. The buttons stay where
    // the pilot aims: the dialog grows and shrinks upwards from a fixed
    // bottom edge, and a click outside it leaves the question standing, so
    // only an answer ends the close.
    VkDialog {
        id: unsavedSettingsDialog
        objectName: "unsavedSettingsDialog"
        // How far below the window's middle the buttons' bottom edge stays.
        readonly property int bottomBelowMiddle: 120

        modal: true
        closePolicy: Popup.CloseOnEscape
        parent: Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round(parent.height / 2) + bottomBelowMiddle - height
        width: 440
        title: "退出地面站"

        VkText {
            objectName: "unsavedSettingsText"
            width: parent.width
            // Read from the check itself: its reason goes before it calls
            // the settings saved.
            text: Tavrion.settingsWriteCheck.saved ? "设置已全部保存，可以退出。"
                                                   : "设置未能保存：" + Tavrion.settingsWriteCheck.failure
                                                     + "\n仍然退出将丢失未保存的设置。"
            wrapMode: Text.Wrap
        }

        footer: DialogButtonBox {
            background: null

            VkButton {
                objectName: "unsavedSettingsRetry"
                text: Tavrion.settingsWriteCheck.saved ? "退出" : "重试"
                onClicked: {
                    // Still failing, the question stays with the new reason.
                    if (Tavrion.settingsWriteCheck.saveNow()) {
                        unsavedSettingsDialog.close()
                        app._confirmRouteClose()
                    }
                }
            }

            VkButton {
                objectName: "unsavedSettingsQuit"
                text: "仍然退出"
                // Nothing is lost any more: the way on is the first button.
                enabled: !Tavrion.settingsWriteCheck.saved
                onClicked: {
                    unsavedSettingsDialog.close()
                    app._confirmRouteClose()
                }
            }

            VkButton {
                objectName: "unsavedSettingsCancel"
                text: "取消"
                onClicked: unsavedSettingsDialog.close()
            }
        }
    }

    ConnectionDialog {
        id: connectionDialog
        objectName: "connectionDialog"
        app: app
    }

    JumpDialog {
        id: jumpDialog
        objectName: "jumpDialog"
        app: app
    }
}
