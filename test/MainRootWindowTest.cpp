/*
 * Drives the route planner in the real main window, from boot to quit, as one planning session.
 * Set-up points the map at a local tile server, boots the application and keeps its window. Each
 * case then sends mouse and key events and waits until window properties, visible items, a grabbed
 * image or the saved file show the result. Window, route, undo history and route folder are
 * shared, so the cases must run in their declared order and leave the state the next one expects.
 * The last case ends the event loop, so nothing can follow it.
 */
#include "TavApplication.h"
#include "FileSizeLimit.h"
#include "FlightMapSettings.h"
#include "MissionController.h"
#include "QmlObjectListModel.h"
#include "SettingsManager.h"
#include "SimpleMissionItem.h"
#include "TavMapEngine.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TestHttpServer.h"
#include "UnseenMessageList.h"

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGeoRectangle>
#include <QGeoCoordinate>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtPlugin>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

// One import serves every main-window test of this executable: the map of the
// route planner needs the statically linked map plugin.
Q_IMPORT_PLUGIN(QGeoServiceProviderFactoryTav)

namespace {

// The map's imagery comes from an address of the user's own, here the test's
// server, which serves the tiles around the window's starting view.
constexpr int startZoom = 14;
// The served tiles are laid out around this point. It has to agree with the centre of the window's
// first view, or part of the map would have no tile.
constexpr double fallbackLatitude = 31.55788;
constexpr double fallbackLongitude = 119.46315;
// One plain colour for every tile gives bare map a known pixel value, which the route line case
// compares with a grabbed image.
const QColor tileColour(40, 90, 60);
// These two are colours the window itself draws, the route line's and the status line's edge. They
// are looked for in grabbed images, so a change of either in the window's look has to be repeated
// here.
const QColor activeColour(QStringLiteral("#B5E853"));
const QColor statusEdgeColour(QStringLiteral("#466C93"));

// Encodes one tile as PNG in memory: the buffer writes straight into the byte array that is
// returned, so no image file is needed.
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

// Registers the same image under each tile path the starting view can ask for. The indices follow
// the usual web map scheme, in which zoom 14 divides the world into 16384 by 16384 tiles, x
// counting from the west and y from the north.
void serveTilesAroundStart(TestHttpServer& server)
{
    const QByteArray image = tileImage();
    const double n = std::pow(2.0, startZoom);
    // The cast drops the fraction, which gives the tile that contains the point: (119.46315 + 180)
    // / 360 * 16384 is about 13628.9, so column 13628.
    const int centreX = static_cast<int>((fallbackLongitude + 180.0) / 360.0 * n);
    const double latitude = fallbackLatitude * M_PI / 180.0;
    // The Mercator projection of the latitude, scaled to 0 at the northern edge and 1 at the
    // southern one. For 31.55788 degrees it gives about 0.4075, times 16384 about 6677.1, so row
    // 6677.
    const int centreY = static_cast<int>((1.0 - std::asinh(std::tan(latitude)) / M_PI) / 2.0 * n);
    // Eleven columns by nine rows. At 256 px a tile there are at least 1280 px on either side of
    // the centre and 1024 px above and below it, more than the 720 and 450 px that a window of
    // 1440 by 900 needs.
    for (int x = centreX - 5; x <= centreX + 5; ++x) {
        for (int y = centreY - 4; y <= centreY + 4; ++y) {
            server.setBody(QStringLiteral("/tiles/%1/%2/%3.png").arg(startZoom).arg(x).arg(y).toUtf8(), image);
        }
    }
}

// Compares channel by channel, so that small differences from rendering do not count. With a
// tolerance of 8 the tile's red of 40 matches 32 to 48; one channel out of range is enough to
// fail. Alpha is ignored.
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
    Q_CLASSINFO("testStory", "each function starts where the one before ended")

private slots:
    // Qt Test runs initTestCase() first and then the other slots in the order of this list, not in
    // the order of the definitions below: saveKeyWritesRouteFileThroughDialog() is defined before
    // handToolDragsWaypoint() but runs after it. A new case has to fit the state at its place in
    // the list. A slot ending in _data only supplies the rows for its namesake.
    void initTestCase();
    void layoutAtMinimumSize();
    void doubleClicksAddNumberedWaypoints();
    void saveKeyRefusedWithoutPlannedHome();
    void contextMenuSetsPlannedHome();
    void undoAndRedoKeysWalkTheSteps();
    void undoKeyInTextFieldLeavesTheRoute();
    void deleteKeyRemovesSelectedWaypoint();
    void routeLineIsDrawnOverTheTiles();
    void handToolDragsWaypoint();
    void shortPressLeavesWaypoint();
    void homeDragCarriesTheRoute();
    void routeDragEndedByEscape();
    void rulerMeasuresTwoClicks();
    void auxiliaryLineCrossingAddsWaypoint();
    void listCardEditsAltitude();
    void templatePageAddsBow();
    void saveKeyWritesRouteFileThroughDialog();
    void saveOverTheRouteOnAFullDiskKeepsBoth();
    void openKeyBringsClearedRouteBack();
    void statusLineShowsAboveOpenDialog();
    void closeWithUnsavedChangesCanBeCancelled();
    void unseenMessagesAreShownInOrder_data();
    void unseenMessagesAreShownInOrder();
    void messageWaitsForAnOpenQuestion_data();
    void messageWaitsForAnOpenQuestion();
    void confirmedCloseQuitsAfterItsDelay();

private:
    QQuickItem* _item(const char* objectName) const;
    void _collectVisible(QQuickItem* root, const std::function<bool(QQuickItem*)>& wanted,
                         QList<QQuickItem*>& found) const;
    QList<QQuickItem*> _visible(const std::function<bool(QQuickItem*)>& wanted) const;
    QList<QQuickItem*> _visibleNamed(const QString& objectName) const;
    QQuickItem* _visibleMenuItem(const QString& text) const;
    QList<QQuickItem*> _visibleMarkers() const { return _visibleNamed(QStringLiteral("waypointMarker")); }
    bool _homeMarkerShown() const { return !_visibleNamed(QStringLiteral("homeMarker")).isEmpty(); }
    // Counts the points of the route's path. The item list of _items() is longer by one, because
    // its entry 0 is not a waypoint.
    int _routeCount() const { return _window->property("routePath").toList().count(); }
    QGeoCoordinate _plannedHome() const { return _window->property("plannedHome").value<QGeoCoordinate>(); }
    void _clickMenuItem(const QString& text);
    void _key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(_window, key, modifiers); }
    QObject* _messageDialog() const { return _window->findChild<QObject*>(QStringLiteral("messageDialog")); }
    bool _messageDialogOpen() const { return _messageDialog()->property("opened").toBool(); }
    QStringList _messageDialogTexts(bool inViewOnly = false) const;
    QFileDialog* _fileDialog() const;
    // With replace, the question whether to replace an existing file is answered "Yes".
    void _chooseInFileDialog(const QString& title, const QString& path, bool replace = false);
    QObjectList _routeItems() const;
    QList<double> _routeAltitudes() const;
    void _clickItem(QQuickItem* item);
    void _clickVisible(const QString& objectName);
    void _clickButton(const QString& text);
    void _drag(const QPoint& from, const QPoint& to, bool release = true);
    // The object that holds the auxiliary drawing: its guide lines and the points where they cross
    // the route.
    QObject* _aids() const { return _window->property("aids").value<QObject*>(); }
    QmlObjectListModel* _items() const;
    // Takes the number shown on the marker: waypoint 1 is entry 1 of the list, since entry 0 is
    // not a waypoint. Callers use the result unchecked, so the index must exist.
    SimpleMissionItem* _waypoint(int index) const { return _items()->value<SimpleMissionItem>(index); }
    QGeoCoordinate _mapCoordinate(const QPoint& point) const;
    QPoint _screenOf(const QGeoCoordinate& coordinate) const;
    QString _status() const { return _window->property("statusText").toString(); }

    // Has to stay up for the whole session: the map takes its tiles from it, and the map engine's
    // check for a connection is aimed at its port.
    TestHttpServer _tileServer;
    // Holds route.vkplan, which one case writes, the next tries to overwrite and a third opens
    // again. The folder and its contents are removed together with this object.
    QTemporaryDir _routeFolder;
    // Null until initTestCase() has booted the application. The helpers use it without a check, so
    // none of them may be called earlier. The test never deletes it.
    QQuickWindow* _window = nullptr;
    // Window positions on the map, clear of the floating panels.
    const QPoint _first{520, 495};
    // The positions hold for a window of 1440 by 900 with the map unmoved. The first two share y
    // 495, so the line between them is level and 400 px long; the third lies 165 px above the
    // second, and the home is 105 px below the line's middle.
    const QPoint _second{920, 495};
    const QPoint _third{920, 330};
    const QPoint _home{720, 600};
};

void MainRootWindowTest::initTestCase()
{
    QVERIFY(_routeFolder.isValid());
    QVERIFY(_tileServer.start());
    serveTilesAroundStart(_tileServer);
    // Address, provider and type are all set before the boot further down, so that the map of the
    // new window starts with the test's tiles.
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
    // Waits for the engine to find the local server. Without this the window could open while the
    // engine still holds back its tile requests.
    QTRY_VERIFY_WITH_TIMEOUT(TavMapEngine::instance()->internetActive(), TavTestWaits::arrivalMs);
    _window = tavApp()->mainWindow();
    QVERIFY(_window);
    QVERIFY(TavTestApplication::holdStatusNotices());
    QCOMPARE(_window->objectName(), QStringLiteral("velkaDesktop"));
    QCOMPARE(_window->title(), QStringLiteral("Orvane · 维卡地面站 v2026.11.13.2 · 测试版"));
    // Booted with the map-input switch but not the verification switch:
    // neither check may start, which would retitle and resize the window.
    QVERIFY(!_window->property("verificationMode").toBool());
    QVERIFY(!_window->property("verificationMapInputMode").toBool());
    // The smallest size is what layoutAtMinimumSize() resizes to, and 1440 by 900 is the size on
    // which the fixed click positions rely.
    QCOMPARE(_window->minimumSize(), QSize(1280, 800));
    QTRY_COMPARE_WITH_TIMEOUT(_window->size(), QSize(1440, 900), TavTestWaits::arrivalMs);
    // Keys reach the window's shortcuts and fields only while it is the active one, so the session
    // does not start before it is.
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(_window, TavTestApplication::windowWaitMs));
    QVERIFY(!_messageDialogOpen());
}

// Searches the window's QObject tree at any depth and gives null if nothing has that name. It
// finds hidden items too, unlike _visibleNamed().
QQuickItem* MainRootWindowTest::_item(const char* objectName) const
{
    return _window->findChild<QQuickItem*>(QLatin1String(objectName));
}

// Map items and open menus are found in the scene, not among the window's
// QObject children.
void MainRootWindowTest::_collectVisible(QQuickItem* root, const std::function<bool(QQuickItem*)>& wanted,
                                         QList<QQuickItem*>& found) const
{
    // isVisible() is false for an item whose ancestor is hidden, so the whole branch can be left
    // out at the first hidden item.
    if (!root->isVisible()) {
        return;
    }
    // A match does not end the descent, as matching items can be nested. The result lists parents
    // before their children.
    if (wanted(root)) {
        found.append(root);
    }
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        _collectVisible(child, wanted, found);
    }
}

// Starts at the window's content item, so it also reaches open menus and dialogs. The list is a
// snapshot: its pointers are meant for immediate use, and waiting code asks again on each try.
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

// Matches the text exactly and returns the first hit, or null while the menu is not open. The type
// is tested by its class name because the class belongs to Qt's private headers.
QQuickItem* MainRootWindowTest::_visibleMenuItem(const QString& text) const
{
    const QList<QQuickItem*> found = _visible([&text](QQuickItem* item) {
        return item->inherits("QQuickMenuItem") && item->property("text").toString() == text;
    });
    return found.isEmpty() ? nullptr : found.first();
}

// The texts in the message dialog's body, top to bottom; only those the
// user sees without scrolling, if asked.
QStringList MainRootWindowTest::_messageDialogTexts(bool inViewOnly) const
{
    auto* body = _messageDialog()->property("contentItem").value<QQuickItem*>();
    // Scene rectangle of the body's visible frame. When the body scrolls, texts beyond this frame
    // still count as visible items, so only the comparison with this rectangle tells what is in
    // view.
    const QRectF view = body->mapRectToScene(QRectF(0, 0, body->width(), body->height()));
    QList<QQuickItem*> found;
    _collectVisible(
        body,
        [inViewOnly, &view](QQuickItem* item) {
            const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            // An item without a text property yields an empty string and drops out here. When only
            // texts in view are wanted, one that is cut off at an edge does not count either.
            return !item->property("text").toString().isEmpty() && (!inViewOnly || view.contains(area));
        },
        found);
    // The scene order need not be the order on screen, so the texts are sorted by their top edge.
    // The sort is stable, which keeps texts at equal height in scene order.
    std::stable_sort(found.begin(), found.end(), [](QQuickItem* above, QQuickItem* below) {
        return above->mapToScene(QPointF()).y() < below->mapToScene(QPointF()).y();
    });
    QStringList texts;
    for (QQuickItem* item : found) {
        texts.append(item->property("text").toString());
    }
    return texts;
}

// Clicks an entry of an open menu. For a submenu it is called twice: the first click opens the
// submenu, and the second call waits until the new entry has appeared.
void MainRootWindowTest::_clickMenuItem(const QString& text)
{
    QQuickItem* item = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((item = _visibleMenuItem(text)) != nullptr, TavTestWaits::arrivalMs);
    // An entry exists before it is laid out. Its centre could not be hit while its width is still
    // 0, and a disabled entry would swallow the click.
    QTRY_VERIFY_WITH_TIMEOUT(item->width() > 0 && item->isEnabled(), TavTestWaits::arrivalMs);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// The platform module shows its file dialog as a widget dialog where the
// platform offers none of its own.
QFileDialog* MainRootWindowTest::_fileDialog() const
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        // The cast is null for every other kind of top-level widget, and a dialog that was closed
        // but not yet deleted fails the visibility test.
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Answers the open or save dialog the way a user would: waits for it, checks title and filters,
// enters the path and presses Return. It comes back once the dialog is gone and the main window is
// active again, so that the next key goes to the planner.
void MainRootWindowTest::_chooseInFileDialog(const QString& title, const QString& path, bool replace)
{
    // The dialog asks whether to replace an existing file in a modal box of
    // its own, which holds the key press below until it is answered.
    QTimer replaceAnswer;
    // The timer keeps firing in the event loop of the modal box, so it can press "Yes" while the
    // key press below is still held. A tick that finds no such box does nothing and the next one
    // looks again.
    replaceAnswer.setInterval(50);
    connect(&replaceAnswer, &QTimer::timeout, this, [&replaceAnswer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible() && box->button(QMessageBox::Yes)) {
                // Stopped before the click, for two reasons: no further tick can answer another
                // box, and the stopped timer is the sign that the question was really asked.
                replaceAnswer.stop();
                box->button(QMessageBox::Yes)->click();
                return;
            }
        }
    });
    if (replace) {
        replaceAnswer.start();
    }
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = _fileDialog()) != nullptr, TavTestWaits::arrivalMs);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->nameFilters(), QStringList({QStringLiteral("维卡航线文件 (*.vkplan)"),
                                                 QStringLiteral("兼容航线文件 (*.plan *.waypoints)"),
                                                 QStringLiteral("全部文件 (*)")}));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    // The whole path goes into the name field, so the folder the dialog happens to show does not
    // matter.
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
    // With replace, a timer still running here means the dialog never asked about the existing
    // file, which fails the case.
    QVERIFY(!replace || !replaceAnswer.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!_fileDialog(), TavTestWaits::arrivalMs);
    // Without a window manager nothing hands the focus back to the window.
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(_window, TavTestApplication::windowWaitMs));
}

// The route without entry 0 of the item list, so position 0 of the result is waypoint 1.
QObjectList MainRootWindowTest::_routeItems() const
{
    QObjectList items;
    for (int i = 1; i < _items()->count(); ++i) {
        items.append(_items()->get(i));
    }
    return items;
}

QList<double> MainRootWindowTest::_routeAltitudes() const
{
    QList<double> altitudes;
    const QObjectList items = _routeItems();
    for (QObject* item : items) {
        // param7 is the altitude field of a MAVLink waypoint. The cast is not checked: every route
        // item must be a SimpleMissionItem when this is called.
        altitudes.append(qobject_cast<SimpleMissionItem*>(item)->missionItem().param7());
    }
    return altitudes;
}

void MainRootWindowTest::_clickItem(QQuickItem* item)
{
    // Callers may pass a null item, for instance when a search found none; the case then fails
    // here and nothing is clicked.
    QVERIFY(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->width() > 0 && item->isEnabled(), TavTestWaits::arrivalMs);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Waits for an item of this name and clicks the first one. A failed wait returns before first(),
// which must not be called on an empty list.
void MainRootWindowTest::_clickVisible(const QString& objectName)
{
    QTRY_VERIFY_WITH_TIMEOUT(!_visibleNamed(objectName).isEmpty(), TavTestWaits::arrivalMs);
    _clickItem(_visibleNamed(objectName).first());
}

// Finds a button by its exact label, whatever its object name. The list is assigned inside the
// condition, so each new try searches the scene afresh and the last result is the one clicked.
void MainRootWindowTest::_clickButton(const QString& text)
{
    QList<QQuickItem*> found;
    QTRY_VERIFY_WITH_TIMEOUT(!(found = _visible([&text](QQuickItem* item) {
                      return item->inherits("QQuickAbstractButton") && item->property("text").toString() == text;
                  })).isEmpty(), TavTestWaits::arrivalMs);
    _clickItem(found.first());
}

// A press, a move in 5 px steps as a hand would make it, and the release.
void MainRootWindowTest::_drag(const QPoint& from, const QPoint& to, bool release)
{
    QTest::mousePress(_window, Qt::LeftButton, Qt::NoModifier, from);
    const QPoint way = to - from;
    // The longer axis decides: a way of (40, 0) makes 8 moves, one of (60, 40) makes 12. A way of
    // (3, 2) would give 0, so qMax() makes it a single move straight to the end.
    const int steps = qMax(1, qMax(qAbs(way.x()), qAbs(way.y())) / 5);
    for (int step = 1; step <= steps; ++step) {
        // Multiplied before dividing, so the rounding does not add up and the last move lands
        // exactly on the end point.
        QTest::mouseMove(_window, from + way * step / steps);
    }
    // Without the release the button stays down when this returns, and the caller has to send the
    // release itself.
    if (release) {
        QTest::mouseRelease(_window, Qt::LeftButton, Qt::NoModifier, to);
    }
}

QmlObjectListModel* MainRootWindowTest::_items() const
{
    auto* mission = _window->property("mission").value<MissionController*>();
    return mission->visualItems();
}

// Converts a window position to the place under it on the map. The false argument switches off
// clipping to the viewport, so points outside the visible map are converted as well.
QGeoCoordinate MainRootWindowTest::_mapCoordinate(const QPoint& point) const
{
    auto* map = _window->property("map").value<QQuickItem*>();
    QGeoCoordinate coordinate;
    QMetaObject::invokeMethod(map, "toCoordinate", Q_RETURN_ARG(QGeoCoordinate, coordinate),
                              Q_ARG(QPointF, map->mapFromScene(QPointF(point))), Q_ARG(bool, false));
    return coordinate;
}

// The inverse of _mapCoordinate(). The result is rounded to whole pixels, so a coordinate sent
// through both functions may come back up to half a pixel away.
QPoint MainRootWindowTest::_screenOf(const QGeoCoordinate& coordinate) const
{
    auto* map = _window->property("map").value<QQuickItem*>();
    QPointF point;
    QMetaObject::invokeMethod(map, "fromCoordinate", Q_RETURN_ARG(QPointF, point), Q_ARG(QGeoCoordinate, coordinate),
                              Q_ARG(bool, false));
    return map->mapToScene(point).toPoint();
}

// Checks the side panels at the smallest window size, with and without the task details, then
// restores the normal size for the cases that click at fixed positions.
void MainRootWindowTest::layoutAtMinimumSize()
{
    _window->resize(1280, 800);
    QTRY_COMPARE_WITH_TIMEOUT(_window->size(), QSize(1280, 800), TavTestWaits::arrivalMs);
    QQuickItem* details = _item("taskDetails");
    QQuickItem* flightData = _item("flightData");
    QQuickItem* mapTools = _item("mapTools");
    QQuickItem* attitude = _item("attitudeArea");
    QVERIFY(details && flightData && mapTools && attitude);

    QTRY_COMPARE_WITH_TIMEOUT(details->height(), 160.0, TavTestWaits::arrivalMs);
    QCOMPARE(flightData->height(), 168.0);
    // The flight data panel hangs below the task details with a gap of 16 px: at this size its top
    // is 160 + 16 = 176 px below theirs.
    QCOMPARE(flightData->y(), details->y() + details->height() + 16);
    QVERIFY(mapTools->x() + mapTools->width() < details->x());
    QVERIFY(mapTools->x() + mapTools->width() < flightData->x());
    QVERIFY(attitude->y() >= flightData->y() + flightData->height());
    QVERIFY(attitude->width() > 0);

    const QRectF toolsBefore(mapTools->position(), mapTools->size());
    // Remembered before the panel is hidden, because the flight data must move up to exactly this
    // height while the map tools keep position and size.
    const qreal detailsTop = details->y();
    QVERIFY(_window->setProperty("showTaskDetails", false));
    QVERIFY(!details->isVisible());
    QCOMPARE(flightData->y(), detailsTop);
    QCOMPARE(QRectF(mapTools->position(), mapTools->size()), toolsBefore);

    QVERIFY(_window->setProperty("showTaskDetails", true));
    // Both panels grow with the window, from 160 and 168 px to 184 and 192. Waiting for these
    // heights also makes sure that the new size has been laid out before the next case clicks.
    _window->resize(1440, 900);
    QTRY_COMPARE_WITH_TIMEOUT(details->height(), 184.0, TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(flightData->height(), 192.0, TavTestWaits::arrivalMs);
}

void MainRootWindowTest::doubleClicksAddNumberedWaypoints()
{
    QCOMPARE(_routeCount(), 0);
    // Each double click on free map adds one waypoint at the end of the route, so the numbers
    // follow the order of the clicks.
    for (const QPoint& point : {_first, _second, _third}) {
        QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, point);
    }
    QTRY_COMPARE_WITH_TIMEOUT(_routeCount(), 3, TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(_visibleMarkers().count(), 3, TavTestWaits::arrivalMs);
    // Each marker shows its number where it was placed.
    const QList<QPoint> clicked{_first, _second, _third};
    const auto markersWhereClicked = [&] {
        const QList<QQuickItem*> markers = _visibleMarkers();
        for (QQuickItem* marker : markers) {
            // Numbers start at 1 and the list at 0: marker 2 is expected at entry 1, which is
            // (920, 495). A marker with a number outside the list gets a point off the window and
            // so fails the comparison.
            const QPoint expected = clicked.value(marker->property("visualIndex").toInt() - 1, QPoint(-100, -100));
            const QPointF centre = marker->mapToScene(QPointF(marker->width() / 2, marker->height() / 2));
            if ((centre - expected).manhattanLength() > 2) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(markersWhereClicked(), TavTestWaits::arrivalMs);
    // Adding waypoints must not set a home by itself; the next case depends on there being none.
    QVERIFY(!_plannedHome().isValid());
}

// Saving needs a planned home. The refusal has to appear in the status line, asking for the home
// first, and no file dialog may open.
void MainRootWindowTest::saveKeyRefusedWithoutPlannedHome()
{
    _key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(_window->property("statusText").toString(), QStringLiteral("请先设置起飞点，再保存航线"));
    QVERIFY(!_fileDialog());
}

// Sets the home through the right-click menu and its submenu. The menu must act on the place where
// it was opened, so the marker is expected there and not where the entry was clicked.
void MainRootWindowTest::contextMenuSetsPlannedHome()
{
    QVERIFY(!_homeMarkerShown());

    QTest::mouseClick(_window, Qt::RightButton, Qt::NoModifier, _home);
    _clickMenuItem(QStringLiteral("起飞点"));
    _clickMenuItem(QStringLiteral("设置起飞点"));

    QTRY_VERIFY_WITH_TIMEOUT(_homeMarkerShown(), TavTestWaits::arrivalMs);
    QQuickItem* homeMarker = _visibleNamed(QStringLiteral("homeMarker")).first();
    QVERIFY(_plannedHome().isValid());
    const QPointF centre = homeMarker->mapToScene(QPointF(homeMarker->width() / 2, homeMarker->height() / 2));
    QVERIFY((centre - _home).manhattanLength() <= 2);
    QCOMPARE(_window->property("statusText").toString(), QStringLiteral("本地任务起飞点已更新"));
}

// The history now holds three added waypoints and then the home. The first undo takes back the
// home alone, the second waypoint 3; the two redos return them in the opposite order, which leaves
// the route as it was found.
void MainRootWindowTest::undoAndRedoKeysWalkTheSteps()
{
    _key(Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!_plannedHome().isValid(), TavTestWaits::arrivalMs);
    QCOMPARE(_routeCount(), 3);
    _key(Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(_routeCount(), 2, TavTestWaits::arrivalMs);

    _key(Qt::Key_Y, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(_routeCount(), 3, TavTestWaits::arrivalMs);
    QVERIFY(!_plannedHome().isValid());
    _key(Qt::Key_Y, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(_plannedHome().isValid(), TavTestWaits::arrivalMs);
    QVERIFY(_homeMarkerShown());
}

void MainRootWindowTest::undoKeyInTextFieldLeavesTheRoute()
{
    QQmlComponent component(tavApp()->qmlAppEngine());
    component.setData("import QtQuick.Controls 2.15\nTextField { width: 200 }", QUrl());
    // The pointer owns the field, since a visual parent does not. When the case ends the field is
    // destroyed and leaves the window, so it cannot catch the keys of later cases.
    std::unique_ptr<QObject> object(component.create());
    auto* field = qobject_cast<QQuickItem*>(object.get());
    QVERIFY2(field, qPrintable(component.errorString()));
    field->setParentItem(_window->contentItem());
    field->forceActiveFocus();
    QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), TavTestWaits::arrivalMs);
    // The typed digits show that keys reach the field and give it something of its own to undo.
    _key(Qt::Key_4);
    _key(Qt::Key_2);
    QCOMPARE(field->property("text").toString(), QStringLiteral("42"));

    // With the focus in the field the undo key belongs to the text. Had it reached the planner,
    // the newest step, the home, would be gone.
    _key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(_routeCount(), 3);
    QVERIFY(_plannedHome().isValid());
}

void MainRootWindowTest::deleteKeyRemovesSelectedWaypoint()
{
    // A click on the marker at the third position selects waypoint 3, and the delete key then acts
    // on the selection. Two waypoints remain, which the line case needs.
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, _third);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("selectedIndex").toInt(), 3, TavTestWaits::arrivalMs);
    _key(Qt::Key_Delete);
    QTRY_COMPARE_WITH_TIMEOUT(_routeCount(), 2, TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(_visibleMarkers().count(), 2, TavTestWaits::arrivalMs);
}

void MainRootWindowTest::routeLineIsDrawnOverTheTiles()
{
    // Half-way between the two remaining waypoints lies the route line; a
    // little below it, only the served tile.
    const QPoint onLine((_first.x() + _second.x()) / 2, _first.y());
    // The line runs level at y 495, so its middle is (720, 495) and the bare tile is probed at
    // (720, 535), still well above the home marker at y 600.
    const QPoint offLine(onLine.x(), onLine.y() + 40);
    const auto lineAndTileShown = [&] {
        const QImage image = _window->grabWindow();
        bool lineFound = false;
        // Looks at five rows, 493 to 497, because the rendered line may lie a pixel or two beside
        // the computed height; one matching row is enough.
        for (int dy = -2; dy <= 2; ++dy) {
            lineFound = lineFound || sameColour(image.pixel(onLine.x(), onLine.y() + dy), activeColour, 8);
        }
        return lineFound && sameColour(image.pixel(offLine), tileColour, 8);
    };
    QTRY_VERIFY_WITH_TIMEOUT(lineAndTileShown(), TavTestWaits::arrivalMs);
    // A request at the server shows that the tile colour came over the configured address.
    QVERIFY(!_tileServer.requests().isEmpty());
}

// Saves a small route with known values and reads the file back as JSON. By now the session has
// added further waypoints, so the route is rebuilt first.
void MainRootWindowTest::saveKeyWritesRouteFileThroughDialog()
{
    // Back to the two waypoints of the first cases, under the same home.
    QVERIFY(QMetaObject::invokeMethod(_window, "clearRoute"));
    QTRY_COMPARE_WITH_TIMEOUT(_routeCount(), 0, TavTestWaits::arrivalMs);
    for (const QPoint& point : {_first, _second}) {
        QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, point);
    }
    QTRY_COMPARE_WITH_TIMEOUT(_routeCount(), 2, TavTestWaits::arrivalMs);
    qobject_cast<SimpleMissionItem*>(_routeItems().value(1))->altitude()->setRawValue(72.0);
    // Set after the waypoints were added, so it must leave their altitudes alone. The file then
    // holds three different values, 50 and 72 for the waypoints and 65 as the default, and a
    // mix-up would be noticed.
    QVERIFY(_window->setProperty("defaultAltitude", 65.0));
    QCOMPARE(_routeAltitudes(), QList<double>({50.0, 72.0}));

    _key(Qt::Key_S, Qt::ControlModifier);
    // The name is entered without a suffix; the file is expected as route.vkplan, so the suffix
    // has to be added on saving.
    _chooseInFileDialog(QStringLiteral("保存航线"), _routeFolder.filePath(QStringLiteral("route")));

    QFile file(_routeFolder.filePath(QStringLiteral("route.vkplan")));
    QTRY_VERIFY_WITH_TIMEOUT(file.exists(), TavTestWaits::arrivalMs);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject plan = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(plan.value(QStringLiteral("fileType")).toString(), QStringLiteral("Plan"));
    // Each waypoint is followed by the speed change it specifies.
    const QJsonArray items = plan.value(QStringLiteral("mission")).toObject().value(QStringLiteral("items")).toArray();
    // Two waypoints make four entries: 0 and 2 are the waypoints, 1 and 3 the speed changes that
    // belong to them.
    QCOMPARE(items.count(), 4);
    QCOMPARE(items.at(0).toObject().value(QStringLiteral("command")).toInt(), 16);
    QCOMPARE(items.at(2).toObject().value(QStringLiteral("command")).toInt(), 16);
    const QJsonObject settings = plan.value(QStringLiteral("velka")).toObject();
    QCOMPARE(settings.value(QStringLiteral("version")).toInt(), 2);
    QCOMPARE(settings.value(QStringLiteral("defaultAltitude")).toDouble(), 65.0);
    QCOMPARE(settings.value(QStringLiteral("includeTakeoff")).toBool(), true);
    // Saved with no vehicle connected, the route is no longer marked changed.
    QTRY_COMPARE_WITH_TIMEOUT(_item("footerState")->property("text").toString(), QStringLiteral("双击地图添加航点"),
                              TavTestWaits::arrivalMs);
}

// A file-size limit as large as the saved route stands in for a disk
// filled to the last block.
void MainRootWindowTest::saveOverTheRouteOnAFullDiskKeepsBoth()
{
    const QString path = _routeFolder.filePath(QStringLiteral("route.vkplan"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The exact bytes of the earlier save serve twice, as the size of the limit and as the content
    // that must survive.
    const QByteArray saved = file.readAll();
    file.close();
    // The third waypoint makes the new plan longer than the saved one, so writing it must run into
    // the limit.
    QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, _third);
    QTRY_COMPARE_WITH_TIMEOUT(_routeCount(), 3, TavTestWaits::arrivalMs);

    _key(Qt::Key_S, Qt::ControlModifier);
    {
        // The limit holds only inside this block. It must be gone before the rest of the session
        // writes anything.
        const FileSizeLimit diskFull(saved.size());
        _chooseInFileDialog(QStringLiteral("保存航线"), path, true);
    }

    QTRY_VERIFY_WITH_TIMEOUT(_messageDialogOpen(), TavTestWaits::arrivalMs);
    QCOMPARE(_messageDialog()->property("text").toString(),
             QStringLiteral("Plan save error %1 : File too large").arg(path));
    // A failed save must not count as a save: the footer still reports unsaved changes.
    QCOMPARE(_item("footerState")->property("text").toString(), QStringLiteral("航线已修改 · 尚未保存 / 上传"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
    // Hidden files are listed too, so a partly written temporary file left behind would show up
    // here.
    QCOMPARE(QDir(_routeFolder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("route.vkplan")});
    _clickButton(QStringLiteral("确定"));
    QTRY_VERIFY_WITH_TIMEOUT(!_messageDialogOpen(), TavTestWaits::arrivalMs);

    // Closing has to ask about the unsaved changes, which proves that the failed save did not
    // clear their mark. The question is cancelled because the session goes on.
    _window->close();
    QTRY_VERIFY_WITH_TIMEOUT(_messageDialogOpen(), TavTestWaits::arrivalMs);
    QCOMPARE(_messageDialog()->property("text").toString(), QStringLiteral("本地航线有未保存修改，确认退出？"));
    _clickButton(QStringLiteral("取消"));
    QTRY_VERIFY_WITH_TIMEOUT(!_messageDialogOpen(), TavTestWaits::arrivalMs);
    QVERIFY(_window->isVisible());
}

// Clears the route through the menu, opens the saved file and expects the saved state. The file
// still holds the two waypoints of the first save, since the save of the third one failed.
void MainRootWindowTest::openKeyBringsClearedRouteBack()
{
    // Any value other than the saved 65 will do: only loading the file can bring the 65 back.
    QVERIFY(_window->setProperty("defaultAltitude", 80.0));
    QTest::mouseClick(_window, Qt::RightButton, Qt::NoModifier, _third);
    _clickMenuItem(QStringLiteral("清空航点"));
    QTRY_VERIFY_WITH_TIMEOUT(_messageDialogOpen(), TavTestWaits::arrivalMs);
    _clickButton(QStringLiteral("确定"));
    QTRY_COMPARE_WITH_TIMEOUT(_routeCount(), 0, TavTestWaits::arrivalMs);

    _key(Qt::Key_O, Qt::ControlModifier);
    // Opening asks for confirmation first; the file dialog appears only after "OK".
    QTRY_VERIFY_WITH_TIMEOUT(_messageDialogOpen(), TavTestWaits::arrivalMs);
    QCOMPARE(_messageDialog()->property("title").toString(), QStringLiteral("打开航线"));
    _clickButton(QStringLiteral("确定"));
    _chooseInFileDialog(QStringLiteral("打开航线"), _routeFolder.filePath(QStringLiteral("route.vkplan")));

    QTRY_COMPARE_WITH_TIMEOUT(_routeCount(), 2, TavTestWaits::arrivalMs);
    QCOMPARE(_routeAltitudes(), QList<double>({50.0, 72.0}));
    QCOMPARE(_window->property("defaultAltitude").toDouble(), 65.0);
    QVERIFY(_plannedHome().isValid());
    // The opened route starts with an empty history, so an undo cannot lead back into the route it
    // replaced.
    QCOMPARE(_window->property("undoHistory").toList().count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(_visibleMarkers().count(), 2, TavTestWaits::arrivalMs);
}

// The route is now two waypoints due east of each other and the planned
// home.
void MainRootWindowTest::handToolDragsWaypoint()
{
    // Turns on the hand tool, which stays on for the next two cases; homeDragCarriesTheRoute()
    // turns it off again.
    _clickVisible(QStringLiteral("handButton"));
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("addMode").toBool(), TavTestWaits::arrivalMs);
    QCOMPARE(_status(), QStringLiteral("可拖动航点调整位置；双击地图添加航点"));

    const QGeoCoordinate before = _waypoint(2)->coordinate();
    const QPoint second = _screenOf(before);
    // The target is read from the map before the drag. At zoom 14 with 256 px tiles a pixel is
    // about 8 m here, so the 40 px are some 325 m and the tolerance of 1 m is far below one pixel.
    const QGeoCoordinate target = _mapCoordinate(second + QPoint(40, 0));
    _drag(second, second + QPoint(40, 0));
    QTRY_VERIFY_WITH_TIMEOUT(_waypoint(2)->coordinate().distanceTo(target) < 1.0, TavTestWaits::arrivalMs);
    QCOMPARE(_status(), QStringLiteral("航点 2 已移动，可撤销"));

    // One undo must bring back the whole drag, although it came as eight separate moves.
    _key(Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(_waypoint(2)->coordinate().distanceTo(before) < 0.01, TavTestWaits::arrivalMs);
}

// A press that wanders only (3, 2) px is a click with an unsteady hand. The waypoint must keep its
// exact coordinate, and no undo step may be recorded.
void MainRootWindowTest::shortPressLeavesWaypoint()
{
    const QGeoCoordinate before = _waypoint(2)->coordinate();
    const int steps = _window->property("undoHistory").toList().count();
    const QPoint second = _screenOf(before);
    _drag(second, second + QPoint(3, 2));
    QCOMPARE(_waypoint(2)->coordinate(), before);
    QCOMPARE(_window->property("undoHistory").toList().count(), steps);
}

void MainRootWindowTest::homeDragCarriesTheRoute()
{
    const QGeoCoordinate home = _plannedHome();
    // Distance and altitude are taken before the drag. If the first waypoint keeps both while the
    // home moves, it was carried along.
    const double distance = home.distanceTo(_waypoint(1)->coordinate());
    const double altitude = _waypoint(1)->altitude()->rawValue().toDouble();
    const QPoint homePoint = _screenOf(home);
    _drag(homePoint, homePoint + QPoint(30, 15));
    // A refusal names its reason in the status line.
    QTRY_VERIFY2_WITH_TIMEOUT(_plannedHome().distanceTo(home) > 1.0, qPrintable(_status()), TavTestWaits::arrivalMs);
    QVERIFY(_plannedHome().distanceTo(_mapCoordinate(homePoint + QPoint(30, 15))) < 1.0);
    QVERIFY(qAbs(_plannedHome().distanceTo(_waypoint(1)->coordinate()) - distance) < 0.01);
    QCOMPARE(_waypoint(1)->altitude()->rawValue().toDouble(), altitude);
    // Only the start of the message is compared, since the rest depends on how far the route was
    // moved.
    QVERIFY(_status().startsWith(QStringLiteral("起飞点及航线已联动平移 ")));

    // Home and route moved in one step, so a single undo returns them together.
    _key(Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(_plannedHome().distanceTo(home) < 0.01, TavTestWaits::arrivalMs);
    _clickVisible(QStringLiteral("handButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("addMode").toBool(), TavTestWaits::arrivalMs);
}

void MainRootWindowTest::routeDragEndedByEscape()
{
    const QGeoCoordinate first = _waypoint(1)->coordinate();
    const QGeoCoordinate second = _waypoint(2)->coordinate();
    QVERIFY(_window->setProperty("routeDragEnabled", true));
    // A spot on open map, 75 px above the route line and away from the markers: with route
    // dragging on, the route can be gripped anywhere, not only at a waypoint.
    const QPoint press(720, 420);
    // The button is kept down so that Escape arrives in the middle of the drag. The wait that
    // follows makes sure there is a shift to take back.
    _drag(press, press + QPoint(60, 40), false);
    QTRY_VERIFY_WITH_TIMEOUT(_waypoint(1)->coordinate().distanceTo(first) > 1.0, TavTestWaits::arrivalMs);
    _key(Qt::Key_Escape);
    // The late release comes after the drag was cancelled and must not apply it after all. It also
    // frees the button for the next case.
    QTest::mouseRelease(_window, Qt::LeftButton, Qt::NoModifier, press + QPoint(60, 40));
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("routeDragEnabled").toBool(), TavTestWaits::arrivalMs);
    QVERIFY(_waypoint(1)->coordinate().distanceTo(first) < 0.01);
    QVERIFY(_waypoint(2)->coordinate().distanceTo(second) < 0.01);
}

// Walks the ruler through its prompts for the first and the second point. Distance and bearing are
// checked by their form only, not by value. The same button ends the measurement, so that later
// clicks reach the planner again.
void MainRootWindowTest::rulerMeasuresTwoClicks()
{
    _clickVisible(QStringLiteral("rulerButton"));
    QTRY_COMPARE_WITH_TIMEOUT(_status(), QStringLiteral("依次点击地图两点，测量距离和方位角"), TavTestWaits::arrivalMs);
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, QPoint(600, 380));
    QTRY_COMPARE_WITH_TIMEOUT(_status(), QStringLiteral("请选择测量终点"), TavTestWaits::arrivalMs);
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, QPoint(800, 380));
    QTRY_VERIFY_WITH_TIMEOUT(_status().startsWith(QStringLiteral("距离 ")), TavTestWaits::arrivalMs);
    QVERIFY(_status().contains(QStringLiteral(" m，方位角 ")));
    QVERIFY(_status().endsWith(QStringLiteral("°")));
    _clickVisible(QStringLiteral("rulerButton"));
    QTRY_COMPARE_WITH_TIMEOUT(_status(), QStringLiteral("已退出测量"), TavTestWaits::arrivalMs);
}

void MainRootWindowTest::auxiliaryLineCrossingAddsWaypoint()
{
    const int count = _items()->count();
    // 200 m due north from below the route line, across it.
    const QPoint first = _screenOf(_waypoint(1)->coordinate());
    const QPoint second = _screenOf(_waypoint(2)->coordinate());
    const QPoint below((first.x() + second.x()) / 2, first.y() + 12);
    QTest::mouseClick(_window, Qt::RightButton, Qt::NoModifier, below);
    _clickMenuItem(QStringLiteral("辅助作图"));
    _clickMenuItem(QStringLiteral("辅助线…"));
    _clickVisible(QStringLiteral("drawButton"));
    QTRY_COMPARE_WITH_TIMEOUT(_aids()->property("guideLines").toList().count(), 1, TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(_aids()->property("routeIntersections").toList().count(), 1, TavTestWaits::arrivalMs);

    const QPoint crossing(below.x(), first.y());
    // The marker of a crossing appears when the mouse comes near it, so the pointer is first moved
    // to a spot a few pixels beside it.
    QTest::mouseMove(_window, crossing + QPoint(6, 4));
    QTRY_VERIFY_WITH_TIMEOUT(!_visibleNamed(QStringLiteral("crossingMarker")).isEmpty(), TavTestWaits::arrivalMs);
    _clickVisible(QStringLiteral("crossingMarker"));
    QTRY_COMPARE_WITH_TIMEOUT(_items()->count(), count + 1, TavTestWaits::arrivalMs);
    // The list counts entry 0 as well, so its old length is also the new waypoint's number: with
    // two waypoints the length was 3, and the added one is waypoint 3.
    QCOMPARE(_status(), QStringLiteral("已在交点追加航点 %1").arg(count));
    QVERIFY(qAbs(_screenOf(_waypoint(count)->coordinate()).x() - crossing.x()) <= 2);
}

void MainRootWindowTest::listCardEditsAltitude()
{
    // Open since a click on a waypoint marker selected it.
    QCOMPARE(_window->property("panel").toString(), QStringLiteral("waypoints"));
    QQuickItem* card = nullptr;
    // Cards share one object name and differ in their number. value(0) gives null while the card
    // of waypoint 1 is not there yet, so the wait simply tries again.
    QTRY_VERIFY_WITH_TIMEOUT((card = _visible([](QQuickItem* item) {
                     return item->objectName() == QLatin1String("waypointCard") && item->property("visualIndex").toInt() == 1;
                 }).value(0)) != nullptr, TavTestWaits::arrivalMs);
    _clickItem(card);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("selectedIndex").toInt(), 1, TavTestWaits::arrivalMs);

    QTRY_VERIFY_WITH_TIMEOUT(!_visibleNamed(QStringLiteral("altitudeField")).isEmpty(), TavTestWaits::arrivalMs);
    // The named item is a wrapper; the text field that takes focus and keys is in its input
    // property.
    auto* altitude = _visibleNamed(QStringLiteral("altitudeField")).first()->property("input").value<QQuickItem*>();
    _clickItem(altitude);
    QTRY_VERIFY_WITH_TIMEOUT(altitude->hasActiveFocus(), TavTestWaits::arrivalMs);
    // Selects the old altitude so that the digits replace it. Without this they would be added to
    // the number already there.
    _key(Qt::Key_A, Qt::ControlModifier);
    _key(Qt::Key_8);
    _key(Qt::Key_0);
    QCOMPARE(altitude->property("text").toString(), QStringLiteral("80"));
    // The fields scroll in a window of this height; the apply button below
    // them is in view without scrolling.
    QQuickItem* apply = _visibleNamed(QStringLiteral("applyButton")).first();
    QQuickItem* panel = _item("routePanel");
    const auto applyShown = [&] {
        const QRectF area = apply->mapRectToScene(QRectF(0, 0, apply->width(), apply->height()));
        // The button must lie fully inside both the panel and the window. The width is checked as
        // well, because before the layout is done the button has no size.
        return area.width() > 0 && panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height())).contains(area) &&
               QRectF(0, 0, _window->width(), _window->height()).contains(area);
    };
    QTRY_VERIFY_WITH_TIMEOUT(applyShown(), TavTestWaits::arrivalMs);
    _clickItem(apply);
    QTRY_COMPARE_WITH_TIMEOUT(_status(), QStringLiteral("航点已更新；飞控航线需重新上传后生效。"), TavTestWaits::arrivalMs);
    QCOMPARE(_waypoint(1)->missionItem().param7(), 80.0);
}

// The bow template appends eight waypoints in one go. Their number is taken from the item list and
// again from the message in the status line.
void MainRootWindowTest::templatePageAddsBow()
{
    const int count = _items()->count();
    _clickVisible(QStringLiteral("templatesPanelButton"));
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("panel").toString(), QStringLiteral("templates"),
                              TavTestWaits::arrivalMs);
    _clickButton(QStringLiteral("弓形"));
    _clickVisible(QStringLiteral("addTemplateButton"));
    QTRY_COMPARE_WITH_TIMEOUT(_items()->count(), count + 8, TavTestWaits::arrivalMs);
    QCOMPARE(_status(), QStringLiteral("已添加 8 个航点"));
}

// A refusal of an open dialog is told in the status line: it must be seen
// above the dialog and its dimming, not only once the dialog is closed.
void MainRootWindowTest::statusLineShowsAboveOpenDialog()
{
    QVariant ignored;
    // A function written in QML returns a QVariant, so the call has to name that return type even
    // though the value is not used.
    QVERIFY(QMetaObject::invokeMethod(_window, "openConnectionSettings", Q_RETURN_ARG(QVariant, ignored)));
    QObject* dialog = _window->findChild<QObject*>(QStringLiteral("connectionDialog"));
    QVERIFY(dialog);
    // Whatever happens below, the next cases need the window free again.
    const auto closeDialog = qScopeGuard([dialog] { QMetaObject::invokeMethod(dialog, "close"); });
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), TavTestWaits::arrivalMs);
    QVERIFY(QMetaObject::invokeMethod(_window, "notify", Q_RETURN_ARG(QVariant, ignored),
                                      Q_ARG(QVariant, QStringLiteral("请输入主机地址"))));
    QCOMPARE(_status(), QStringLiteral("请输入主机地址"));

    // The status line's edge, on its left side at half its height, lies
    // inside the dialog's area.
    QQuickItem* line = _item("statusLine");
    QTRY_VERIFY_WITH_TIMEOUT(line && line->isVisible(), TavTestWaits::arrivalMs);
    const QPoint edge = line->mapToScene(QPointF(0, line->height() / 2)).toPoint();
    // Looks at three pixels from the left edge inwards, with a wider tolerance than for the map.
    // If the dialog or its dimming lay on top, the edge colour would be missing there.
    const auto edgeShown = [this, edge] {
        const QImage image = _window->grabWindow();
        for (int x = edge.x(); x <= edge.x() + 2; ++x) {
            if (sameColour(image.pixel(x, edge.y()), statusEdgeColour, 24)) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(edgeShown(), TavTestWaits::arrivalMs);
}

void MainRootWindowTest::closeWithUnsavedChangesCanBeCancelled()
{
    const int count = _routeCount();
    // The opened route is unchanged so far. One added waypoint makes it modified, which is what
    // closing the window asks about.
    QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, _third);
    QTRY_COMPARE_WITH_TIMEOUT(_routeCount(), count + 1, TavTestWaits::arrivalMs);

    _window->close();
    QTRY_VERIFY_WITH_TIMEOUT(_messageDialogOpen(), TavTestWaits::arrivalMs);
    QCOMPARE(_messageDialog()->property("title").toString(), QStringLiteral("退出地面站"));
    QCOMPARE(_messageDialog()->property("text").toString(), QStringLiteral("本地航线有未保存修改，确认退出？"));
    _clickButton(QStringLiteral("取消"));
    QTRY_VERIFY_WITH_TIMEOUT(!_messageDialogOpen(), TavTestWaits::arrivalMs);

    QVERIFY(_window->isVisible());
    // Cancelling must undo the start of the closing too, and the route must still contain the
    // waypoint that was not saved.
    QVERIFY(!_window->property("closing").toBool());
    QCOMPARE(_routeCount(), count + 1);
    QVERIFY(_plannedHome().isValid());
}

void MainRootWindowTest::unseenMessagesAreShownInOrder_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("texts");
    // The dialog's body, top to bottom; the newest message's title is the
    // dialog's.
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("allInView");

    const QString app = QStringLiteral("Orvane");
    const QString vehicle = QStringLiteral("飞控消息");
    const QString mission =
        QStringLiteral("Mission transfer failed. Error: Vehicle did not request all items from ground station: "
                       "MISSION_REQUEST");
    const QString fence = QStringLiteral("GeoFence transfer failed. Error: Mission write failed, vehicle failed to "
                                         "send final ack.");
    const QString rally = QStringLiteral("Rally Point transfer failed. Error: Mission write failed, vehicle failed "
                                         "to send final ack.");
    QTest::newRow("one") << QStringList{app} << QStringList{mission} << QStringList{mission} << true;
    QTest::newRow("two") << QStringList{app, app} << QStringList{mission, rally} << QStringList{app, mission, rally}
                         << true;
    QTest::newRow("three, each with its title")
        << QStringList{app, vehicle, app} << QStringList{mission, fence, rally}
        << QStringList{app, mission, vehicle, fence, rally} << true;
    // The third message repeats the newest one and must not be listed a second time.
    QTest::newRow("a repeat of the newest") << QStringList{app, app, app} << QStringList{mission, rally, rally}
                                            << QStringList{app, mission, rally} << true;
    // Each far taller than the window: the dialog keeps to the window and
    // its body scrolls.
    const QString longText = QStringLiteral("飞控拒绝了航点 ").repeated(300);
    // The second text ends differently from the first on purpose: were they equal, it would count
    // as a repeat and only one would be listed.
    QTest::newRow("longer than the window") << QStringList{app, app} << QStringList{longText, longText + mission}
                                            << QStringList{app, longText, longText + mission} << false;

    // More than the dialog lists: the oldest and the newest, and how many
    // came between them.
    QStringList titles;
    QStringList texts;
    QStringList shown;
    // Two more than fit. If the limit were 5, seven would be raised: 1 to 4 are listed, 5 and 6
    // are only counted, and 7 stands at the end as the newest.
    const int raised = UnseenMessageList::maxListed + 2;
    for (int number = 1; number <= raised; ++number) {
        titles.append(app);
        texts.append(QStringLiteral("message %1").arg(number));
        if (number < UnseenMessageList::maxListed) {
            shown << app << texts.last();
        }
    }
    shown << QStringLiteral("另有 2 条消息未列出") << texts.last();
    QTest::newRow("more than are listed") << titles << texts << shown << false;
}

// A failure is often followed by the failures it caused (a route's upload by
// its fence's and rally points'), and the first tells what went wrong: every
// message the user has not dismissed stays in the dialog, in the order they
// came. Once dismissed, they are gone.
void MainRootWindowTest::unseenMessagesAreShownInOrder()
{
    QFETCH(QStringList, titles);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, shown);
    QFETCH(bool, allInView);
    QVERIFY(!_messageDialogOpen());

    // All messages are raised before the dialog is looked at, so every one but the first arrives
    // while another is still not dismissed.
    for (int i = 0; i < texts.count(); ++i) {
        tavApp()->showAppMessage(texts.at(i), titles.at(i));
    }
    QTRY_VERIFY_WITH_TIMEOUT(_messageDialogOpen(), TavTestWaits::arrivalMs);
    QCOMPARE(_messageDialog()->property("title").toString(), titles.last());
    QCOMPARE(_messageDialog()->property("text").toString(), texts.last());
    QTRY_COMPARE_WITH_TIMEOUT(_messageDialogTexts(), shown, TavTestWaits::arrivalMs);
    // However many it lists and however long they are, the dialog stays
    // within the window; a few short ones are all in view. Its layout
    // settles as the frame is drawn: until then the texts may overlap and
    // the dialog be smaller than it will be.
    const auto laidOut = [this] {
        QList<QQuickItem*> texts;
        _collectVisible(
            _messageDialog()->property("contentItem").value<QQuickItem*>(),
            [](QQuickItem* item) { return !item->property("text").toString().isEmpty(); }, texts);
        qreal bottom = 0;
        for (QQuickItem* text : texts) {
            const QRectF area = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
            // Texts are compared in scene order: each needs a height and must start no higher than
            // the one before it ended. The first has no predecessor and only needs its height.
            if (area.height() <= 0 || (text != texts.first() && area.top() < bottom)) {
                return false;
            }
            bottom = area.bottom();
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(laidOut(), TavTestWaits::arrivalMs);
    const auto withinWindow = [this] {
        // The background spans the whole dialog, title and buttons included, while the body alone
        // could fit although the dialog does not.
        auto* dialogItem = _messageDialog()->property("background").value<QQuickItem*>();
        const QRectF area = dialogItem->mapRectToScene(QRectF(0, 0, dialogItem->width(), dialogItem->height()));
        return QRectF(0, 0, _window->width(), _window->height()).contains(area);
    };
    QTRY_VERIFY_WITH_TIMEOUT(withinWindow(), TavTestWaits::arrivalMs);
    if (allInView) {
        QTRY_COMPARE_WITH_TIMEOUT(_messageDialogTexts(true), shown, TavTestWaits::arrivalMs);
    }

    _clickButton(QStringLiteral("确定"));
    QTRY_VERIFY_WITH_TIMEOUT(!_messageDialogOpen(), TavTestWaits::arrivalMs);
    // Seen, they do not come back with the next one.
    const QString next = QStringLiteral("Connected to Vehicle 1");
    tavApp()->showAppMessage(next);
    QTRY_VERIFY_WITH_TIMEOUT(_messageDialogOpen(), TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(_messageDialogTexts(), QStringList{next}, TavTestWaits::arrivalMs);
    _clickButton(QStringLiteral("确定"));
    QTRY_VERIFY_WITH_TIMEOUT(!_messageDialogOpen(), TavTestWaits::arrivalMs);
}

void MainRootWindowTest::messageWaitsForAnOpenQuestion_data()
{
    QTest::addColumn<bool>("clearRoute");
    QTest::addColumn<bool>("messagesFirst");
    QTest::newRow("exit question cancelled") << false << false;
    QTest::newRow("exit question over shown messages") << false << true;
    // This row has to stay last: it empties the route, and the case requires at least one waypoint
    // when it starts.
    QTest::newRow("clear-route question answered") << true << false;
}

// A message that comes while the dialog asks a question (a failed terrain
// query, a vehicle's report) must not take the question's place: its
// answer would go nowhere. The messages follow the answer, and the answer
// is carried out. A question that comes while messages are shown (the
// window's close, a vehicle's route offered) takes their place, and they
// come back after it.
void MainRootWindowTest::messageWaitsForAnOpenQuestion()
{
    QFETCH(bool, clearRoute);
    QFETCH(bool, messagesFirst);
    const int count = _routeCount();
    QVERIFY(count > 0);
    const auto raiseMessages = [] {
        tavApp()->showAppMessage(QStringLiteral("first message"));
        tavApp()->showAppMessage(QStringLiteral("last message"));
    };
    if (messagesFirst) {
        raiseMessages();
        QTRY_VERIFY_WITH_TIMEOUT(_messageDialogOpen(), TavTestWaits::arrivalMs);
    }
    if (clearRoute) {
        QTest::mouseClick(_window, Qt::RightButton, Qt::NoModifier, _third);
        _clickMenuItem(QStringLiteral("清空航点"));
    } else {
        _window->close();
    }
    // A question, unlike a message, can be cancelled.
    const auto questionShown = [this] {
        // An open dialog alone proves nothing when messages were shown first, so the question is
        // recognised by its cancel button.
        const QList<QQuickItem*> cancelButtons = _visible([](QQuickItem* item) {
            return item->inherits("QQuickAbstractButton") && item->property("text").toString() == QStringLiteral("取消");
        });
        return _messageDialogOpen() && !cancelButtons.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(questionShown(), TavTestWaits::arrivalMs);
    // Read before the messages are raised, so that the comparison below would notice a message
    // taking over the title or the text.
    const QString title = _messageDialog()->property("title").toString();
    const QString question = _messageDialog()->property("text").toString();

    if (!messagesFirst) {
        raiseMessages();
    }
    QCOMPARE(_messageDialog()->property("text").toString(), question);
    QCOMPARE(_messageDialog()->property("title").toString(), title);
    // The body may hold the question alone; waiting messages must not be listed beneath it.
    QTRY_COMPARE_WITH_TIMEOUT(_messageDialogTexts(), QStringList{question}, TavTestWaits::arrivalMs);

    _clickButton(clearRoute ? QStringLiteral("确定") : QStringLiteral("取消"));
    // The effect of the answer is checked first: confirming empties the route, cancelling leaves
    // the count as it was.
    QTRY_COMPARE_WITH_TIMEOUT(_routeCount(), clearRoute ? 0 : count, TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(_messageDialog()->property("text").toString(), QStringLiteral("last message"),
                              TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(_messageDialogOpen(), TavTestWaits::arrivalMs);
    // The messages were raised without a title and so carry the application's name. Only the older
    // one shows it in the body, as the newest puts its title on the dialog.
    const QStringList bothInOrder{QStringLiteral("Orvane"), QStringLiteral("first message"),
                                  QStringLiteral("last message")};
    QTRY_COMPARE_WITH_TIMEOUT(_messageDialogTexts(), bothInOrder, TavTestWaits::arrivalMs);
    _clickButton(QStringLiteral("确定"));
    QTRY_VERIFY_WITH_TIMEOUT(!_messageDialogOpen(), TavTestWaits::arrivalMs);
    QVERIFY(_window->isVisible());
    QVERIFY(!_window->property("closing").toBool());
    QCOMPARE(_routeCount(), clearRoute ? 0 : count);
}

// Runs the application's event loop as the program does, so that the last
// window's close ends it.
void MainRootWindowTest::confirmedCloseQuitsAfterItsDelay()
{
    _window->close();
    QTRY_VERIFY_WITH_TIMEOUT(_messageDialogOpen(), TavTestWaits::arrivalMs);
    QElapsedTimer sinceConfirmed;
    // Started before the click, so the measured time covers everything from the confirmation to
    // the end of the event loop.
    sinceConfirmed.start();
    _clickButton(QStringLiteral("确定"));
    QVERIFY(_window->property("closing").toBool());

    // A way out if the window never closes: after 15 s the loop ends with code 1, and the
    // comparison with 0 fails instead of the test hanging.
    QTimer stuck;
    stuck.setSingleShot(true);
    connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    stuck.start(15000);
    const int exitCode = QCoreApplication::exec();

    QCOMPARE(exitCode, 0);
    QVERIFY(!_window->isVisible());
    // The quit may come neither before 1400 ms nor as late as 6000 ms after the confirmation. The
    // measured time is printed if either bound is missed.
    QVERIFY2(sinceConfirmed.elapsed() >= 1400, qPrintable(QString::number(sinceConfirmed.elapsed())));
    QVERIFY2(sinceConfirmed.elapsed() < 6000, qPrintable(QString::number(sinceConfirmed.elapsed())));
}

namespace {

// The map-input switch alone, as a checking script might pass it by
// mistake, must leave the normal planner that every case here drives.
const bool MainRootWindowTestRegistered = TavTestRegistry::registerTestClass(
    "MainRootWindowTest", [] { return new MainRootWindowTest; },
    {[](int& argc, char** argv) {
         return TavTestApplication::createWithArguments(argc, argv, {QStringLiteral("--velka-map-input-test")});
     },
     TavTestApplication::destroy});

} // namespace

#include "MainRootWindowTest.moc"
