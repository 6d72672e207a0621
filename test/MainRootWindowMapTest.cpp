#include "TavApplication.h"
#include "MissionController.h"
#include "QmlObjectListModel.h"
#include "SimpleMissionItem.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"

#include <QGeoCoordinate>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <QVariantMap>

#include <functional>

// The planner map's pointer aids in the booted application's window: the
// home marker's tip and a single click near a route crossing. Each case
// starts from a route of its own, so neither leans on what the other left.
class MainRootWindowMapTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void homeMarkerTipWaitsForThePointerToRest();
    void singleClickNearCrossingAddsWaypoint();

private:
    QList<QQuickItem*> _visible(const std::function<bool(QQuickItem*)>& wanted) const;
    bool _tipShown() const;
    QmlObjectListModel* _items() const { return _window->property("mission").value<MissionController*>()->visualItems(); }
    QObject* _aids() const { return _window->property("aids").value<QObject*>(); }
    QGeoCoordinate _mapCoordinate(const QPoint& point) const;
    QPoint _screenOf(const QGeoCoordinate& coordinate) const;
    QVariantMap _point(const QPoint& screen) const;

    QQuickWindow* _window = nullptr;
    // Away from the floating panels and from the markers of every case.
    const QPoint _rest{300, 700};
};

namespace {

const QString homeTip = QStringLiteral("拖动起飞点并平移本地航线；不修改飞控返航点");
constexpr int heldTimerMs = 24 * 3600 * 1000;

} // namespace

void MainRootWindowMapTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
    _window = tavApp()->mainWindow();
    QVERIFY(_window);
    QVERIFY(TavTestApplication::holdStatusNotices());
    QTRY_COMPARE_WITH_TIMEOUT(_window->size(), QSize(1440, 900), TavTestWaits::arrivalMs);
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(_window, TavTestApplication::windowWaitMs));
}

void MainRootWindowMapTest::init()
{
    QTest::mouseMove(_window, _rest);
    QVariant ignored;
    QVERIFY(QMetaObject::invokeMethod(_window, "clearRoute", Q_RETURN_ARG(QVariant, ignored)));
    QVERIFY(QMetaObject::invokeMethod(_aids(), "clearAids", Q_RETURN_ARG(QVariant, ignored)));
    QCOMPARE(_items()->count(), 1);
}

// Map items and popups are found in the scene, not among the window's
// QObject children.
QList<QQuickItem*> MainRootWindowMapTest::_visible(const std::function<bool(QQuickItem*)>& wanted) const
{
    QList<QQuickItem*> found;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (!item->isVisible()) {
            return;
        }
        if (wanted(item)) {
            found.append(item);
        }
        for (QQuickItem* child : item->childItems()) {
            collect(child);
        }
    };
    collect(_window->contentItem());
    return found;
}

bool MainRootWindowMapTest::_tipShown() const
{
    return !_visible([](QQuickItem* item) { return item->property("text").toString() == homeTip; }).isEmpty();
}

QGeoCoordinate MainRootWindowMapTest::_mapCoordinate(const QPoint& point) const
{
    auto* map = _window->property("map").value<QQuickItem*>();
    QGeoCoordinate coordinate;
    QMetaObject::invokeMethod(map, "toCoordinate", Q_RETURN_ARG(QGeoCoordinate, coordinate),
                              Q_ARG(QPointF, map->mapFromScene(QPointF(point))), Q_ARG(bool, false));
    return coordinate;
}

QPoint MainRootWindowMapTest::_screenOf(const QGeoCoordinate& coordinate) const
{
    auto* map = _window->property("map").value<QQuickItem*>();
    QPointF point;
    QMetaObject::invokeMethod(map, "fromCoordinate", Q_RETURN_ARG(QPointF, point), Q_ARG(QGeoCoordinate, coordinate),
                              Q_ARG(bool, false));
    return map->mapToScene(point).toPoint();
}

QVariantMap MainRootWindowMapTest::_point(const QPoint& screen) const
{
    const QGeoCoordinate coordinate = _mapCoordinate(screen);
    return {{QStringLiteral("latitude"), coordinate.latitude()}, {QStringLiteral("longitude"), coordinate.longitude()}};
}

// The tip waits 700 ms of rest on the marker, stepped here by its timer;
// it goes with a press or with the pointer, and each starts the wait again.
void MainRootWindowMapTest::homeMarkerTipWaitsForThePointerToRest()
{
    QVariant ignored;
    const QPoint home(720, 600);
    QVERIFY(QMetaObject::invokeMethod(_window, "setPlannedHome", Q_RETURN_ARG(QVariant, ignored),
                                      Q_ARG(QVariant, _point(home)), Q_ARG(QVariant, QVariant())));
    QQuickItem* area = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((area = _visible([](QQuickItem* item) {
                     return item->objectName() == QLatin1String("homeMarkerArea");
                 }).value(0)) != nullptr, TavTestWaits::arrivalMs);
    auto* timer = area->property("tipTimer").value<QObject*>();
    QVERIFY(timer);
    QCOMPARE(timer->property("interval").toInt(), 700);
    QVERIFY(!timer->property("running").toBool());
    // Held still: only the test ends a wait, however slow the machine.
    QVERIFY(timer->setProperty("interval", heldTimerMs));

    const QPoint onMarker = _screenOf(_window->property("plannedHome").value<QGeoCoordinate>()) + QPoint(3, 3);
    const auto waitEnds = [timer] {
        QVERIFY(timer->property("running").toBool());
        QVERIFY(QMetaObject::invokeMethod(timer, "stop"));
        QVERIFY(QMetaObject::invokeMethod(timer, "triggered"));
    };
    QTest::mouseMove(_window, onMarker);
    QTRY_VERIFY_WITH_TIMEOUT(area->property("containsMouse").toBool(), TavTestWaits::arrivalMs);
    QVERIFY(!_tipShown());
    waitEnds();
    QTRY_VERIFY_WITH_TIMEOUT(_tipShown(), TavTestWaits::arrivalMs);

    // A press hides it; the release waits again.
    QTest::mousePress(_window, Qt::LeftButton, Qt::NoModifier, onMarker);
    QTRY_VERIFY_WITH_TIMEOUT(!_tipShown(), TavTestWaits::arrivalMs);
    QVERIFY(!timer->property("running").toBool());
    QTest::mouseRelease(_window, Qt::LeftButton, Qt::NoModifier, onMarker);
    QTRY_VERIFY_WITH_TIMEOUT(timer->property("running").toBool(), TavTestWaits::arrivalMs);
    QVERIFY(!_tipShown());
    waitEnds();
    QTRY_VERIFY_WITH_TIMEOUT(_tipShown(), TavTestWaits::arrivalMs);

    QTest::mouseMove(_window, _rest);
    QTRY_VERIFY_WITH_TIMEOUT(!area->property("containsMouse").toBool(), TavTestWaits::arrivalMs);
    QVERIFY(!timer->property("running").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!_tipShown(), TavTestWaits::arrivalMs);

    // Back on the marker, the wait starts from the beginning.
    QTest::mouseMove(_window, onMarker);
    QTRY_VERIFY_WITH_TIMEOUT(timer->property("running").toBool(), TavTestWaits::arrivalMs);
    QVERIFY(!_tipShown());
}

// A click near a route crossing adds a waypoint there, also when it misses
// the crossing's marker.
void MainRootWindowMapTest::singleClickNearCrossingAddsWaypoint()
{
    QVariant ignored;
    // The diagonals of a square cross at its centre.
    const QPoint centre(720, 380);
    const int half = 80;
    QVariantList corners;
    for (const QPoint& corner : {centre + QPoint(-half, -half), centre + QPoint(half, half),
                                 centre + QPoint(-half, half), centre + QPoint(half, -half)}) {
        corners.append(_point(corner));
    }
    QVERIFY(QMetaObject::invokeMethod(_window, "appendPoints", Q_RETURN_ARG(QVariant, ignored),
                                      Q_ARG(QVariant, corners), Q_ARG(QVariant, false)));
    QCOMPARE(_items()->count(), 5);
    QTRY_COMPARE_WITH_TIMEOUT(_aids()->property("routeIntersections").toList().count(), 1, TavTestWaits::arrivalMs);

    // Beyond the 24 px reach a single click adds nothing.
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre + QPoint(30, 0));
    QVERIFY(!_aids()->property("suppressIntersectionDoubleClick").toBool());
    QCOMPARE(_items()->count(), 5);

    // Outside the marker's 17 px radius, inside the 24 px reach. The guard
    // against the click's own double click lasts until the case is done.
    QObject* aids = _aids();
    const QVariant guard = aids->property("doubleClickGuard");
    const auto restoreGuard = qScopeGuard([aids, guard] { aids->setProperty("doubleClickGuard", guard); });
    QVERIFY(aids->setProperty("doubleClickGuard", 600000));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre + QPoint(20, 0));
    QTRY_COMPARE_WITH_TIMEOUT(_items()->count(), 6, TavTestWaits::arrivalMs);
    QCOMPARE(_window->property("statusText").toString(), QStringLiteral("已在交点追加航点 5"));
    const QPoint added = _screenOf(_items()->value<SimpleMissionItem>(5)->coordinate());
    QVERIFY2((added - centre).manhattanLength() <= 3, qPrintable(QStringLiteral("%1,%2").arg(added.x()).arg(added.y())));

    // The guard against the crossing click's own double click holds; one
    // elsewhere on the map still adds its waypoint.
    QVERIFY(_aids()->property("suppressIntersectionDoubleClick").toBool());
    QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, centre + QPoint(200, 0));
    QTRY_COMPARE_WITH_TIMEOUT(_items()->count(), 7, TavTestWaits::arrivalMs);
}

TAV_REGISTER_APP_TEST(MainRootWindowMapTest)
#include "MainRootWindowMapTest.moc"
