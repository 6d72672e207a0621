import QtQuick 2.15
import QtTest 1.15

// The route planner's limit of points per call, on the real root window: a
// class of its own, as two hundred waypoints take long to add.
PlannerEditCase {
    name: "PlannerPointLimitTest"

    // The refused call first: the accepted one leaves two hundred waypoints,
    // and removing them for a further row would take as long again.
    function test_pointLimitPerCall_data() {
        return [
            { tag: "201 points", count: 201, message: "单次最多生成 200 个航点", added: 0 },
            { tag: "200 points", count: 200, message: "", added: 200 }
        ]
    }

    function test_pointLimitPerCall(data) {
        app.appendPoints(points(1), false)
        var steps = app.undoHistory.length
        compare(errorOf(function () {
            app.appendPoints(points(data.count), false)
        }), data.message)
        compare(routeCount(), 1 + data.added)
        compare(app.undoHistory.length, steps + (data.added > 0 ? 1 : 0))
    }
}
