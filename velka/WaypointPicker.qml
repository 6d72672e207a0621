import QtQuick 2.15

import "Theme.js" as Theme

// Chooses a reference point of the route: the planned home (point 0) or a
// route item by its number; follows the route's length and the home.
VkComboBox {
    id: picker

    property var app
    property bool includeHome: true

    readonly property bool _homeOffered: includeHome && app && app.plannedHome.isValid
    readonly property int _itemCount: app ? app.mission.visualItems.count : 0
    readonly property var _points: {
        var points = [-1]
        if (_homeOffered) {
            points.push(0)
        }
        for (var i = 1; i < _itemCount; ++i) {
            points.push(i)
        }
        return points
    }
    readonly property int pointIndex: currentIndex >= 0 && currentIndex < _points.length ? _points[currentIndex] : -1

    implicitHeight: 44
    font.family: Theme.textFont
    font.pixelSize: Theme.body
    font.weight: Font.DemiBold
    model: _points.map(function (point) {
        if (point < 0) {
            return "请选择参考点"
        }
        return point === 0 ? "起飞点 H" : point + " 号航点"
    })
}
