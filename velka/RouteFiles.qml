import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform

import Tavrion.Controllers 1.0

import "MissionOps.js" as Ops
import "RouteMath.js" as Geo

// Route files and the route settings they carry: opening and saving through
// the platform's file dialog, the settings map a saved route takes along and
// its restoring on opening, and the executable mission generated from the
// same settings. Works through the window (`app`), its plan and its
// preferences.
Item {
    id: files

    property var app
    property var plan
    property var prefs

    readonly property int settingsVersion: 2
    // A file is being read: the plan is busy with it, not with the vehicle.
    property bool opening: false
    // The plan reads files with these extensions, in any case, as text
    // waypoint files, so a route saved under such a name could never be
    // opened again.
    readonly property var _textSuffixes: ["waypoints", "txt", "mission"]

    function choose(save) {
        if (!save) {
            if (app.masterSyncInProgress) {
                app.notify("正在同步，请稍后再打开航线")
            } else if (plan.dirty) {
                app.confirm("打开航线", "本地航线有未保存修改。确认打开其他文件？", function () {
                    _show(false)
                })
            } else {
                _show(false)
            }
            return
        }
        if (!app.plannedHome.isValid) {
            app.notify("请先设置起飞点，再保存航线")
        } else if (plan.readyForSaveState() !== 0) {
            app.notify("航线数据未准备好，暂时无法保存")
        } else {
            _show(true)
        }
    }

    function _show(save) {
        dialog.saving = save
        dialog.open()
    }

    // The name the route is saved under: without an extension it becomes a
    // route file of this planner.
    function savePath(path) {
        var name = path.substring(path.lastIndexOf("/") + 1)
        var dot = name.lastIndexOf(".")
        if (dot < 0) {
            return path + ".vkplan"
        }
        if (_textSuffixes.indexOf(name.substring(dot + 1).toLowerCase()) >= 0) {
            Geo.fail("该扩展名不能保存航线，请使用 .vkplan 或 .plan")
        }
        return path
    }

    function save(path) {
        var target = savePath(path)
        plan.velkaSettings = settings()
        plan.saveToFile(target)
    }

    // The plan takes nothing from a file whose route settings fail the
    // check, so a refused file leaves route, settings, selection and history
    // as they were. The route is read while the window stays responsive and
    // refuses edits; it appears, with its settings and a fresh history, once
    // read whole. False when the file was refused at once.
    function open(path) {
        // Set first: a file read at once has ended before the call returns.
        opening = true
        if (!plan.openFile(path, function (map) {
            check(map)
        })) {
            opening = false
            return false
        }
        return true
    }

    function _opened(loaded) {
        opening = false
        if (!loaded) {
            return
        }
        restore(plan.velkaSettings)
        app.undoHistory = []
        app.redoHistory = []
        app.selectedIndex = -1
        app.refreshPath()
        app.fitRoute()
    }

    Connections {
        target: files.plan

        function onFileOpened(loaded) {
            files._opened(loaded)
        }
    }

    function settings() {
        return {
            version: settingsVersion,
            defaultAltitude: prefs.defaultAltitude,
            defaultSpeed: prefs.defaultSpeed,
            takeoffAltitude: prefs.takeoffAltitude,
            verticalSpeed: prefs.verticalSpeed,
            turnMode: prefs.turnMode,
            climbMode: prefs.climbMode,
            closed: prefs.closeRoute,
            loopMode: prefs.loopMode,
            loopFrom: prefs.loopFrom,
            loopTo: prefs.loopTo,
            loopCount: prefs.loopCount,
            ending: prefs.endingBehavior,
            includeTakeoff: prefs.includeTakeoff,
            originSet: prefs.originSet,
            originLatitude: prefs.originLatitude,
            originLongitude: prefs.originLongitude
        }
    }

    // The settings a route file may carry besides the origin, in the order
    // they are applied: the key in the file, the preference it sets and the
    // name the user knows it by. Selectors take whole numbers of their list.
    readonly property var _fields: [
        { key: "defaultAltitude", preference: "defaultAltitude", name: "高度", min: -500, max: 10000, required: true },
        { key: "defaultSpeed", preference: "defaultSpeed", name: "速度", min: 0.1, max: 100, required: true },
        { key: "takeoffAltitude", preference: "takeoffAltitude", name: "起飞高度", min: 1, max: 1000, required: true },
        { key: "verticalSpeed", preference: "verticalSpeed", name: "垂直速度", min: 0.1, max: 20, required: true },
        { key: "turnMode", preference: "turnMode", name: "转弯方式", min: 0, max: 1, whole: true },
        { key: "climbMode", preference: "climbMode", name: "爬升方式", min: 0, max: 2, whole: true },
        { key: "closed", preference: "closeRoute", name: "闭合航线", flag: true },
        { key: "loopMode", preference: "loopMode", name: "循环方式", min: 0, max: 2, whole: true },
        { key: "loopFrom", preference: "loopFrom", name: "循环起点", min: 1, max: 1000, whole: true },
        { key: "loopTo", preference: "loopTo", name: "循环终点", min: 1, max: 1000, whole: true },
        { key: "loopCount", preference: "loopCount", name: "重复次数", min: -1, max: 1000, whole: true, notZero: true },
        { key: "ending", preference: "endingBehavior", name: "结束动作", min: 0, max: 3, whole: true },
        { key: "includeTakeoff", preference: "includeTakeoff", name: "任务包含起飞动作", flag: true }
    ]

    function _checkedValue(field, value) {
        if (field.flag) {
            if (typeof value !== "boolean") {
                Geo.fail(field.name + "须为是或否")
            }
            return value
        }
        if (value === undefined || value === null) {
            Geo.fail(field.name + "不能为空")
        }
        if (typeof value !== "number") {
            Geo.fail(field.name + "须为数字")
        }
        var result = Geo.number(value, field.name, field.min, field.max)
        if (field.whole && result !== Math.floor(result)) {
            Geo.fail(field.name + "须为整数")
        }
        if (field.notZero && result === 0) {
            Geo.fail(field.name + "须为整数，不能为零")
        }
        return result
    }

    // The preferences a settings map sets, every value checked before any is
    // applied; the first bad value throws, naming its field. A map of another
    // version sets nothing; a plain value left out keeps its preference.
    function check(map) {
        var changes = {}
        if (!map || map.version !== settingsVersion) {
            return changes
        }
        _fields.forEach(function (field) {
            if (field.required || field.key in map) {
                changes[field.preference] = _checkedValue(field, map[field.key])
            }
        })
        if (typeof map.originSet === "boolean") {
            if (map.originSet) {
                changes.originLatitude = _checkedValue({ name: "纬度", min: -90, max: 90 }, map.originLatitude)
                changes.originLongitude = _checkedValue({ name: "经度", min: -180, max: 180 }, map.originLongitude)
            }
            changes.originSet = map.originSet
        }
        return changes
    }

    function restore(map) {
        var changes = check(map)
        for (var preference in changes) {
            prefs[preference] = changes[preference]
        }
    }

    // The start is a visual index; the generator counts the route's
    // ordinary waypoints.
    function _startPosition(startIndex) {
        if (!(startIndex > 0)) {
            return 0
        }
        var position = startIndex < app.mission.visualItems.count
                ? Ops.ordinary(app.mission).indexOf(app.mission.visualItems.get(startIndex)) : -1
        if (position < 0) {
            Geo.fail("起始点须为普通航点")
        }
        return position
    }

    function generateBehavior(startIndex, returnIndex) {
        var records = Ops.snapshot(app.mission)
        var generated = Ops.buildBehavior(records, {
            startIndex: _startPosition(startIndex),
            takeoff: prefs.includeTakeoff,
            takeoffAltitude: prefs.takeoffAltitude,
            groundSpeed: prefs.defaultSpeed,
            verticalSpeed: prefs.verticalSpeed,
            stopTurn: prefs.turnMode === 1,
            climbMode: prefs.climbMode,
            closed: prefs.closeRoute,
            loopMode: prefs.loopMode,
            loopFrom: prefs.loopFrom,
            loopTo: prefs.loopTo,
            loopCount: prefs.loopCount,
            ending: prefs.endingBehavior,
            rules: app.waypointRules,
            returnPoint: returnIndex >= 0 ? app.pointReference(returnIndex) : null
        })
        app.confirm("生成执行任务", "将当前规划写入起飞、速度、爬升、循环和结束动作，完成后可撤销。确认生成？", function () {
            app.edit(function () {
                Ops.apply(app.mission, generated, app.coordinate)
            })
            plan.velkaSettings = settings()
            app.notify("执行任务已生成，上传前请核对指令和飞控支持情况")
        })
    }

    TavFileDialogController {
        id: localFiles
    }

    Platform.FileDialog {
        id: dialog

        property bool saving: false

        objectName: "routeFileDialog"
        title: saving ? "保存航线" : "打开航线"
        fileMode: saving ? Platform.FileDialog.SaveFile : Platform.FileDialog.OpenFile
        nameFilters: ["维卡航线文件 (*.vkplan)", "兼容航线文件 (*.plan *.waypoints)", "全部文件 (*)"]
        onAccepted: {
            var path = localFiles.urlToLocalFile(file)
            var saving = dialog.saving
            app.safe(function () {
                if (saving) {
                    files.save(path)
                } else {
                    files.open(path)
                }
            })
        }
    }
}
