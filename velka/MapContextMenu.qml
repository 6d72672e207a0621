import QtQuick 2.15
import QtQuick.Controls 2.15

import "MissionOps.js" as Ops

// The map's actions at the last right click (the window's cursorCoordinate
// and contextPointIndex).
VkMenu {
    id: menu

    property var app
    property var map
    // Read by the verification mode's input report.
    property alias placeAxesItem: placeAxesItem
    property alias homeMenu: homeMenu
    property alias setHomeItem: setHomeItem

    readonly property int _ordinaryCount: app.routePath.length > 0 ? Ops.ordinary(app.mission).length : 0

    function _cursorPoint() {
        return { latitude: app.cursorCoordinate.latitude, longitude: app.cursorCoordinate.longitude }
    }

    VkMenu {
        title: "辅助作图"

        VkMenuItem {
            text: "辅助圆…"
            onTriggered: menu.app.aids.openDrawing(0)
        }
        VkMenuItem {
            text: "辅助线…"
            onTriggered: menu.app.aids.openDrawing(1)
        }
        VkMenuItem {
            text: "清除辅助图形"
            onTriggered: menu.app.aids.clearAids()
        }
    }

    VkMenuItem {
        id: placeAxesItem
        text: "放置坐标轴"
        onTriggered: app.safe(function () {
            menu.app.aids.placeAxes(menu._cursorPoint())
        })
    }

    VkMenuItem {
        text: "删除坐标轴"
        enabled: app.aids.axesOrigin !== null
        onTriggered: app.aids.deleteAxes()
    }

    VkMenuSeparator {}

    VkMenuItem {
        text: app.contextPointIndex >= 1 ? "删除 " + app.contextPointIndex + " 号点" : "删除航点"
        enabled: app.contextPointIndex >= 1
        destructive: true
        onTriggered: {
            var index = app.contextPointIndex
            app.safe(function () {
                app.selectItem(index)
                app.deleteSelected()
            })
        }
    }

    VkMenuItem {
        text: "清空航点"
        enabled: app.mission.visualItems.count > 1
        destructive: true
        onTriggered: app.confirm("清空航点", "清空本地航点？可撤销，机载任务不会自动删除。", app.clearRoute)
    }

    VkMenuSeparator {}

    VkMenu {
        id: homeMenu
        title: "起飞点"

        VkMenuItem {
            id: setHomeItem
            text: "设置起飞点"
            onTriggered: app.safe(function () {
                app.setPlannedHome(menu._cursorPoint())
            })
        }

        VkMenuItem {
            text: "起飞点居中"
            enabled: app.plannedHome.isValid
            onTriggered: menu.map.center = app.plannedHome
        }

        VkMenuItem {
            text: "1 号航点更改为起飞点"
            enabled: menu._ordinaryCount > 0
            onTriggered: app.safe(app.firstWaypointToHome)
        }
    }

    VkMenuItem {
        text: "航线反向"
        enabled: menu._ordinaryCount >= 2
        onTriggered: app.safe(app.reverseRoute)
    }

    VkMenuSeparator {}

    VkMenuItem {
        text: "在此追加航点"
        onTriggered: app.safe(function () {
            app.appendPoints([menu._cursorPoint()], false)
        })
    }

    VkMenuItem {
        text: "在选中航点前插入"
        enabled: app.selected !== null
        onTriggered: app.safe(function () {
            app.appendPoints([menu._cursorPoint()], true)
        })
    }

    VkMenuItem {
        text: "设为相对坐标基准点"
        onTriggered: app.safe(function () {
            app.setOrigin(menu._cursorPoint())
            app.notify("已设置基准点")
        })
    }
}
