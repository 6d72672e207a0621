/*
 * Starts the program in its map-input mode and works its map with mouse events sent by xdotool.
 * The program shows its state as JSON in the window title, which report() reads; each step takes
 * the point to click from there and waits until a later report shows the effect. The steps build
 * on one another within a single run, so the expected counts depend on their order.
 */
#include "TavTestRegistry.h"
#include "VelkaProgramRun.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

// Rounds to whole pixels: [10.6, 20.4] gives (11, 20). A missing value gives (0, 0), since an
// absent element reads as 0.
QPoint pointOf(const QJsonValue& value)
{
    const QJsonArray pair = value.toArray();
    return QPoint(qRound(pair.at(0).toDouble()), qRound(pair.at(1).toDouble()));
}

} // namespace

// The program's map-input mode driven from outside with xdotool, as a
// checking script drives it.
class VelkaMapInputRunTest : public VelkaProgramRun
{
    Q_OBJECT

private slots:
    void inputReportFollowsTheMouse();
};

void VelkaMapInputRunTest::inputReportFollowsTheMouse()
{
    QVERIFY(start({QStringLiteral("--velka-ui-test"), QStringLiteral("--velka-map-input-test")}));
    QJsonObject shown;
    // A layout failure or the end of the program also stops the wait, so that a broken start does
    // not use up the whole time.
    QTRY_VERIFY_WITH_TIMEOUT(!(shown = report()).isEmpty() || logged(layoutFailMarker) || ended(), passWaitMs);
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.value(QStringLiteral("count")).toInt(), 0);
    QCOMPARE(shown.value(QStringLiteral("flightModeText")).toString(), QStringLiteral("飞行模式 —"));
    QVERIFY(shown.value(QStringLiteral("flightModeInHeader")).toBool());

    QVERIFY(click(pointOf(shown.value(QStringLiteral("blank"))), QStringLiteral("1"), 2));
    QTRY_VERIFY_WITH_TIMEOUT(report().value(QStringLiteral("count")).toInt() == 1, actionWaitMs);

    QVERIFY(click(pointOf(report().value(QStringLiteral("handButton")))));
    QTRY_VERIFY_WITH_TIMEOUT(report().value(QStringLiteral("hand")).toBool(), actionWaitMs);

    // A right click clear of the route and the corners to come.
    QVERIFY(click(pointOf(report().value(QStringLiteral("measurePoint"))), QStringLiteral("3")));
    QTRY_VERIFY_WITH_TIMEOUT(report().value(QStringLiteral("menu")).toBool(), actionWaitMs);
    QVERIFY(click(pointOf(report().value(QStringLiteral("placeAxes")))));
    QTRY_VERIFY_WITH_TIMEOUT(report().value(QStringLiteral("axes")).toBool(), actionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!report().value(QStringLiteral("menu")).toBool(), actionWaitMs);

    // Two diagonals of a square cross once.
    const QJsonArray corners = report().value(QStringLiteral("crossCorners")).toArray();
    QCOMPARE(corners.size(), 4);
    for (int i = 0; i < corners.size(); ++i) {
        QVERIFY(click(pointOf(corners.at(i)), QStringLiteral("1"), 2));
        // The double click on the blank spot made the first waypoint, so corner i brings the count
        // to i + 2: from 2 after the first corner to 5 after the fourth.
        QTRY_VERIFY_WITH_TIMEOUT(report().value(QStringLiteral("count")).toInt() == i + 2, actionWaitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(report().value(QStringLiteral("intersections")).toArray().size() == 1, actionWaitMs);

    // A drag in the hand mode, pressed on waypoint 1 and moved in steps.
    shown = report();
    const QJsonArray before = shown.value(QStringLiteral("firstCoordinate")).toArray();
    const QPoint pressed = pointOf(shown.value(QStringLiteral("firstPosition")));
    const QString id = window();
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(pressed.x()),
                     QString::number(pressed.y()), QStringLiteral("mousedown"), QStringLiteral("1")}));
    // Six separate moves carry the pointer 60 pixels left and 36 up, with the button still held
    // from the call before.
    for (int step = 1; step <= 6; ++step) {
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id,
                         QString::number(pressed.x() - 10 * step), QString::number(pressed.y() - 6 * step)}));
    }
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(report().value(QStringLiteral("firstCoordinate")).toArray() != before, actionWaitMs);
    // Still 5: the drag moves waypoint 1 and must not add another.
    QCOMPARE(report().value(QStringLiteral("count")).toInt(), 5);
}

TAV_REGISTER_TEST(VelkaMapInputRunTest)
#include "VelkaMapInputRunTest.moc"
