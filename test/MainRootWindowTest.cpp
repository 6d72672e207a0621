#include "TavApplication.h"
#include "FlightMapSettings.h"
#include "SettingsManager.h"
#include "TavMapEngine.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "TestHttpServer.h"

#include <QBuffer>
#include <QColor>
#include <QGeoCoordinate>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QtPlugin>

#include <cmath>
#include <functional>
#include <memory>

Q_IMPORT_PLUGIN(QGeoServiceProviderFactoryTav)

namespace {

// The map's imagery comes from an address of the user's own, here the test's
// server, which serves the tiles around the window's starting view.
constexpr int startZoom = 14;
constexpr double fallbackLatitude = 31.55788;
constexpr double fallbackLongitude = 119.46315;
const QColor tileColour(40, 90, 60);
const QColor activeColour(QStringLiteral("#B5E853"));

QByteArray tileImage()
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(tileColour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void serveTilesAroundStart(TestHttpServer& server)
{
    const QByteArray image = tileImage();
    const double n = std::pow(2.0, startZoom);
    const int centreX = static_cast<int>((fallbackLongitude + 180.0) / 360.0 * n);
    const double latitude = fallbackLatitude * M_PI / 180.0;
    const int centreY = static_cast<int>((1.0 - std::asinh(std::tan(latitude)) / M_PI) / 2.0 * n);
    for (int x = centreX - 5; x <= centreX + 5; ++x) {
        for (int y = centreY - 4; y <= centreY + 4; ++y) {
            server.setBody(QStringLiteral("/tiles/%1/%2/%3.png").arg(startZoom).arg(x).arg(y).toUtf8(), image);
        }
    }
}

bool sameColour(QRgb pixel, const QColor& colour, int tolerance)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

} // namespace

// The route planner in a real window of the booted application: its layout
// and, case after case of one planning session, a route planned with the
// mouse and keyboard on tiles the test serves.
class MainRootWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layoutAtMinimumSize();
    void doubleClicksAddNumberedWaypoints();
    void contextMenuSetsPlannedHome();
    void undoAndRedoKeysWalkTheSteps();
    void undoKeyInTextFieldLeavesTheRoute();
    void deleteKeyRemovesSelectedWaypoint();
    void routeLineIsDrawnOverTheTiles();

private:
    QQuickItem* _item(const char* objectName) const;
    void _collectVisible(QQuickItem* root, const std::function<bool(QQuickItem*)>& wanted,
                         QList<QQuickItem*>& found) const;
    QList<QQuickItem*> _visible(const std::function<bool(QQuickItem*)>& wanted) const;
    QList<QQuickItem*> _visibleNamed(const QString& objectName) const;
    QQuickItem* _visibleMenuItem(const QString& text) const;
    QList<QQuickItem*> _visibleMarkers() const { return _visibleNamed(QStringLiteral("waypointMarker")); }
    bool _homeMarkerShown() const { return !_visibleNamed(QStringLiteral("homeMarker")).isEmpty(); }
    int _routeCount() const { return _window->property("routePath").toList().count(); }
    QGeoCoordinate _plannedHome() const { return _window->property("plannedHome").value<QGeoCoordinate>(); }
    void _clickMenuItem(const QString& text);
    void _key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(_window, key, modifiers); }

    TestHttpServer _tileServer;
    QQuickWindow* _window = nullptr;
    // Window positions on the map, clear of the floating panels.
    const QPoint _first{520, 495};
    const QPoint _second{920, 495};
    const QPoint _third{920, 330};
    const QPoint _home{720, 600};
};

void MainRootWindowTest::initTestCase()
{
    QVERIFY(_tileServer.start());
    serveTilesAroundStart(_tileServer);
    QSettings().setValue(QStringLiteral("customURL"), _tileServer.url(QStringLiteral("/tiles/{z}/{x}/{y}.png")));
    FlightMapSettings* mapSettings = tavApp()->toolbox()->settingsManager()->flightMapSettings();
    mapSettings->mapProvider()->setRawValue(QStringLiteral("CustomURL"));
    mapSettings->mapType()->setRawValue(QStringLiteral("Custom"));
    // The toolbox made the map engine before the application's test set-up
    // wrote its service addresses, and the engine reads them only when it is
    // made: made again, it asks the elevation tiles of a closed local port.
    TavMapEngine::destroyInstance();
    // The map fetches only while the engine believes the internet is there.
    TavMapEngine::instance()->worker().setInternetHost(QStringLiteral("127.0.0.1"), _tileServer.serverPort());
    QVERIFY(tavApp()->_initNormalBoot());
    QTRY_VERIFY(TavMapEngine::instance()->internetActive());
    _window = tavApp()->mainWindow();
    QVERIFY(_window);
    QCOMPARE(_window->objectName(), QStringLiteral("velkaDesktop"));
    QCOMPARE(_window->title(), QStringLiteral("Orvane · 维卡地面站 v2026.11.13.2 · 测试版"));
    QCOMPARE(_window->minimumSize(), QSize(1280, 800));
    QTRY_COMPARE(_window->size(), QSize(1440, 900));
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(_window));
    QVERIFY(!_window->findChild<QObject*>(QStringLiteral("messageDialog"))->property("opened").toBool());
}

QQuickItem* MainRootWindowTest::_item(const char* objectName) const
{
    return _window->findChild<QQuickItem*>(QLatin1String(objectName));
}

// Map items and open menus are found in the scene, not among the window's
// QObject children.
void MainRootWindowTest::_collectVisible(QQuickItem* root, const std::function<bool(QQuickItem*)>& wanted,
                                         QList<QQuickItem*>& found) const
{
    if (!root->isVisible()) {
        return;
    }
    if (wanted(root)) {
        found.append(root);
    }
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        _collectVisible(child, wanted, found);
    }
}

QList<QQuickItem*> MainRootWindowTest::_visible(const std::function<bool(QQuickItem*)>& wanted) const
{
    QList<QQuickItem*> found;
    _collectVisible(_window->contentItem(), wanted, found);
    return found;
}

QList<QQuickItem*> MainRootWindowTest::_visibleNamed(const QString& objectName) const
{
    return _visible([&objectName](QQuickItem* item) { return item->objectName() == objectName; });
}

QQuickItem* MainRootWindowTest::_visibleMenuItem(const QString& text) const
{
    const QList<QQuickItem*> found = _visible([&text](QQuickItem* item) {
        return item->inherits("QQuickMenuItem") && item->property("text").toString() == text;
    });
    return found.isEmpty() ? nullptr : found.first();
}

void MainRootWindowTest::_clickMenuItem(const QString& text)
{
    QQuickItem* item = nullptr;
    QTRY_VERIFY((item = _visibleMenuItem(text)) != nullptr);
    QTRY_VERIFY(item->width() > 0 && item->isEnabled());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void MainRootWindowTest::layoutAtMinimumSize()
{
    _window->resize(1280, 800);
    QTRY_COMPARE(_window->size(), QSize(1280, 800));
    QQuickItem* details = _item("taskDetails");
    QQuickItem* flightData = _item("flightData");
    QQuickItem* mapTools = _item("mapTools");
    QQuickItem* attitude = _item("attitudeArea");
    QVERIFY(details && flightData && mapTools && attitude);

    QTRY_COMPARE(details->height(), 160.0);
    QCOMPARE(flightData->height(), 168.0);
    QCOMPARE(flightData->y(), details->y() + details->height() + 16);
    QVERIFY(mapTools->x() + mapTools->width() < details->x());
    QVERIFY(mapTools->x() + mapTools->width() < flightData->x());
    QVERIFY(attitude->y() >= flightData->y() + flightData->height());
    QVERIFY(attitude->width() > 0);

    const QRectF toolsBefore(mapTools->position(), mapTools->size());
    const qreal detailsTop = details->y();
    QVERIFY(_window->setProperty("showTaskDetails", false));
    QVERIFY(!details->isVisible());
    QCOMPARE(flightData->y(), detailsTop);
    QCOMPARE(QRectF(mapTools->position(), mapTools->size()), toolsBefore);

    QVERIFY(_window->setProperty("showTaskDetails", true));
    _window->resize(1440, 900);
    QTRY_COMPARE(details->height(), 184.0);
    QTRY_COMPARE(flightData->height(), 192.0);
}

void MainRootWindowTest::doubleClicksAddNumberedWaypoints()
{
    QCOMPARE(_routeCount(), 0);
    for (const QPoint& point : {_first, _second, _third}) {
        QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, point);
    }
    QTRY_COMPARE(_routeCount(), 3);
    QTRY_COMPARE(_visibleMarkers().count(), 3);
    // Each marker shows its number where it was placed.
    const QList<QPoint> clicked{_first, _second, _third};
    const auto markersWhereClicked = [&] {
        const QList<QQuickItem*> markers = _visibleMarkers();
        for (QQuickItem* marker : markers) {
            const QPoint expected = clicked.value(marker->property("visualIndex").toInt() - 1, QPoint(-100, -100));
            const QPointF centre = marker->mapToScene(QPointF(marker->width() / 2, marker->height() / 2));
            if ((centre - expected).manhattanLength() > 2) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY(markersWhereClicked());
    QVERIFY(!_plannedHome().isValid());
}

void MainRootWindowTest::contextMenuSetsPlannedHome()
{
    QVERIFY(!_homeMarkerShown());

    QTest::mouseClick(_window, Qt::RightButton, Qt::NoModifier, _home);
    _clickMenuItem(QStringLiteral("起飞点"));
    _clickMenuItem(QStringLiteral("设置起飞点"));

    QTRY_VERIFY(_homeMarkerShown());
    QQuickItem* homeMarker = _visibleNamed(QStringLiteral("homeMarker")).first();
    QVERIFY(_plannedHome().isValid());
    const QPointF centre = homeMarker->mapToScene(QPointF(homeMarker->width() / 2, homeMarker->height() / 2));
    QVERIFY((centre - _home).manhattanLength() <= 2);
    QCOMPARE(_window->property("statusText").toString(), QStringLiteral("本地任务起飞点已更新"));
}

void MainRootWindowTest::undoAndRedoKeysWalkTheSteps()
{
    _key(Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(!_plannedHome().isValid());
    QCOMPARE(_routeCount(), 3);
    _key(Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE(_routeCount(), 2);

    _key(Qt::Key_Y, Qt::ControlModifier);
    QTRY_COMPARE(_routeCount(), 3);
    QVERIFY(!_plannedHome().isValid());
    _key(Qt::Key_Y, Qt::ControlModifier);
    QTRY_VERIFY(_plannedHome().isValid());
    QVERIFY(_homeMarkerShown());
}

void MainRootWindowTest::undoKeyInTextFieldLeavesTheRoute()
{
    QQmlComponent component(tavApp()->qmlAppEngine());
    component.setData("import QtQuick.Controls 2.15\nTextField { width: 200 }", QUrl());
    std::unique_ptr<QObject> object(component.create());
    auto* field = qobject_cast<QQuickItem*>(object.get());
    QVERIFY2(field, qPrintable(component.errorString()));
    field->setParentItem(_window->contentItem());
    field->forceActiveFocus();
    QTRY_VERIFY(field->hasActiveFocus());
    _key(Qt::Key_4);
    _key(Qt::Key_2);
    QCOMPARE(field->property("text").toString(), QStringLiteral("42"));

    _key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(_routeCount(), 3);
    QVERIFY(_plannedHome().isValid());
}

void MainRootWindowTest::deleteKeyRemovesSelectedWaypoint()
{
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, _third);
    QTRY_COMPARE(_window->property("selectedIndex").toInt(), 3);
    _key(Qt::Key_Delete);
    QTRY_COMPARE(_routeCount(), 2);
    QTRY_COMPARE(_visibleMarkers().count(), 2);
}

void MainRootWindowTest::routeLineIsDrawnOverTheTiles()
{
    // Half-way between the two remaining waypoints lies the route line; a
    // little below it, only the served tile.
    const QPoint onLine((_first.x() + _second.x()) / 2, _first.y());
    const QPoint offLine(onLine.x(), onLine.y() + 40);
    const auto lineAndTileShown = [&] {
        const QImage image = _window->grabWindow();
        bool lineFound = false;
        for (int dy = -2; dy <= 2; ++dy) {
            lineFound = lineFound || sameColour(image.pixel(onLine.x(), onLine.y() + dy), activeColour, 8);
        }
        return lineFound && sameColour(image.pixel(offLine), tileColour, 8);
    };
    QTRY_VERIFY_WITH_TIMEOUT(lineAndTileShown(), 20000);
    QVERIFY(!_tileServer.requests().isEmpty());
}

TAV_REGISTER_APP_TEST(MainRootWindowTest)
#include "MainRootWindowTest.moc"
