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
    // The plan reads files with these extensions, in any case, as text
    // waypoint files, so a route saved under such a name could never be
    // opened again.
    readonly property var _textSuffixes: ["waypoints", "txt", "mission"]

    function choose(save) {
        if (!save) {
            if (plan.dirty) {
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

    function open(path) {
        plan.loadFromFile(path)
        restore(plan.velkaSettings)
        app.undoHistory = []
        app.redoHistory = []
        app.selectedIndex = -1
        app.refreshPath()
        app.fitRoute()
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

    // Each value is applied as it passes, so a bad one stops the restore with
    // the values before it applied and the ones after it not.
    function restore(map) {
        if (!map || map.version !== settingsVersion) {
            return
        }
        prefs.defaultAltitude = Geo.number(map.defaultAltitude, "高度", -500, 10000)
        prefs.defaultSpeed = Geo.number(map.defaultSpeed, "速度", 0.1, 100)
        prefs.takeoffAltitude = Geo.number(map.takeoffAltitude, "起飞高度", 1, 1000)
        prefs.verticalSpeed = Geo.number(map.verticalSpeed, "垂直速度", 0.1, 20)
        var plain = [["turnMode", "turnMode"], ["climbMode", "climbMode"], ["closed", "closeRoute"],
                     ["loopMode", "loopMode"], ["loopFrom", "loopFrom"], ["loopTo", "loopTo"],
                     ["loopCount", "loopCount"], ["ending", "endingBehavior"], ["includeTakeoff", "includeTakeoff"]]
        plain.forEach(function (pair) {
            // A missing value keeps the preference: it cannot be assigned.
            if (map[pair[0]] !== undefined) {
                prefs[pair[1]] = map[pair[0]]
            }
        })
        if (typeof map.originSet === "boolean") {
            if (map.originSet) {
                var origin = Geo.coordinate(map.originLatitude, map.originLongitude)
                prefs.originLatitude = origin.latitude
                prefs.originLongitude = origin.longitude
            }
            prefs.originSet = map.originSet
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
