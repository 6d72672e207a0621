#include "WindowStory.h"

#include "MissionController.h"
#include "QmlObjectListModel.h"
#include "SimpleMissionItem.h"
#include "SimulatedMissionHandler.h"
#include "SpeedSection.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "Vehicle.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

namespace {

const QString transferEnded = QStringLiteral("任务同步流程结束，请核对航点与飞控反馈。");
// As AUTOPILOT_VERSION carries them: major, minor, patch, then release type.
constexpr uint32_t px4Release = (1u << 24) | (16u << 16) | (2u << 8) | FIRMWARE_VERSION_TYPE_OFFICIAL;
constexpr uint32_t arduPilotRelease = (4u << 24) | (6u << 16) | (2u << 8) | FIRMWARE_VERSION_TYPE_OFFICIAL;
constexpr uint16_t mavlink2Version = 200;

} // namespace

QString WindowStory::describe(const QList<RouteItem>& route)
{
    QStringList lines;
    for (const RouteItem& item : route) {
        lines.append(QStringLiteral("%1 %2,%3 %4")
                         .arg(item.command)
                         .arg(item.position.latitude(), 0, 'f', 7)
                         .arg(item.position.longitude(), 0, 'f', 7)
                         .arg(item.value));
    }
    return lines.join(QStringLiteral("; "));
}

bool WindowStory::sameRoute(const QList<RouteItem>& a, const QList<RouteItem>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        const bool positions = a[i].position.isValid() == b[i].position.isValid() &&
                               (!a[i].position.isValid() || a[i].position.distanceTo(b[i].position) < 0.05);
        const bool values = (std::isnan(a[i].value) && std::isnan(b[i].value)) || qAbs(a[i].value - b[i].value) < 1e-3;
        if (a[i].command != b[i].command || !positions || !values) {
            return false;
        }
    }
    return true;
}

// Map items, popups and delegates are found in the scene.
QQuickItem* WindowStory::_named(const QString& objectName) const
{
    return TavTestApplication::namedItem(objectName);
}

QQuickItem* WindowStory::_find(const std::function<bool(QQuickItem*)>& matches, QQuickItem* root) const
{
    if (!root) {
        root = _window->contentItem();
    }
    if (matches(root)) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = _find(matches, child)) {
            return found;
        }
    }
    return nullptr;
}

QQuickItem* WindowStory::_textItem(const QString& text) const
{
    return _find([&text](QQuickItem* item) {
        return item->isVisible() && item->inherits("QQuickAbstractButton") && item->property("text").toString() == text;
    });
}

QString WindowStory::_text(const char* objectName) const
{
    return _named(QLatin1String(objectName))->property("text").toString();
}

void WindowStory::_click(QQuickItem* item)
{
    QVERIFY(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->isVisible() && item->isEnabled() && item->width() > 0, TavTestWaits::arrivalMs);
    // Positioners lay out on the next frame: after it the item is where it shows.
    const auto nextFrame = [this] {
        QSignalSpy frame(_window, &QQuickWindow::frameSwapped);
        _window->update();
        return frame.wait(TavTestWaits::arrivalMs);
    };
    QVERIFY(nextFrame());
    // A page longer than its panel is scrolled, as the user would, until the
    // item is in view.
    for (QQuickItem* parent = item->parentItem(); parent; parent = parent->parentItem()) {
        if (parent->inherits("QQuickFlickable")) {
            const qreal top = item->mapToItem(parent, QPointF(0, 0)).y();
            if (top < 0 || top + item->height() > parent->height()) {
                const qreal contentY = parent->property("contentY").toReal() + top - parent->height() / 2;
                const qreal maximum = parent->property("contentHeight").toReal() - parent->height();
                QVERIFY(parent->setProperty("contentY", qBound<qreal>(0, contentY, qMax<qreal>(0, maximum))));
                QVERIFY(nextFrame());
            }
            break;
        }
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void WindowStory::_clickText(const QString& text)
{
    QQuickItem* item = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((item = _textItem(text)) != nullptr, TavTestWaits::arrivalMs);
    _click(item);
}

void WindowStory::_type(QQuickItem* field, const QString& text)
{
    _click(field);
    if (QTest::currentTestFailed()) {
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), TavTestWaits::arrivalMs);
    QTest::keyClick(_window, Qt::Key_A, Qt::ControlModifier);
    // QtTest types a string only into widgets: a window takes it key by key.
    for (const QChar character : text) {
        QTest::keyClick(_window, character.toLatin1());
    }
    QCOMPARE(field->property("text").toString(), text);
}

void WindowStory::_answerDialog(bool accept)
{
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
    QQuickItem* button = accept ? _named(QStringLiteral("acceptButton")) : _textItem(QStringLiteral("取消"));
    _click(button);
    QTRY_VERIFY_WITH_TIMEOUT(!_dialog()->property("visible").toBool(), TavTestWaits::arrivalMs);
}

QObject* WindowStory::_dialog() const
{
    return _window->findChild<QObject*>(QStringLiteral("messageDialog"));
}

void WindowStory::_showPanel(const char* page)
{
    if (_window->property("panel").toString() != QLatin1String(page)) {
        _click(_named(QLatin1String(page) + QStringLiteral("PanelButton")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("panel").toString(), QLatin1String(page), TavTestWaits::arrivalMs);
}

QmlObjectListModel* WindowStory::_items() const
{
    return _window->property("mission").value<MissionController*>()->visualItems();
}

bool WindowStory::_syncing() const
{
    return _window->property("masterSyncInProgress").toBool();
}

QString WindowStory::_status() const
{
    return _window->property("statusText").toString();
}

// Until the plan the vehicle held when it connected has been read. Not being
// in a transfer is not enough: that read starts only after the vehicle's
// parameters, which on a loaded machine may be long after the connection.
// Nor is the plan request's completion: a planner showing no route marks it
// complete as the vehicle comes, before the connection sequence has reached
// its reads. Only the end of that sequence leaves no read owed.
QQuickItem* WindowStory::_card(int index) const
{
    return _find([index](QQuickItem* item) {
        return item->objectName() == QLatin1String("waypointCard") && item->isVisible() &&
               item->property("visualIndex").toInt() == index;
    });
}

void WindowStory::_chooseCard(int index)
{
    QQuickItem* card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = _card(index)) != nullptr, TavTestWaits::arrivalMs);
    _click(card);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("selectedIndex").toInt(), index, TavTestWaits::arrivalMs);
}

QQuickItem* WindowStory::_field(const char* objectName) const
{
    QQuickItem* row = _named(QLatin1String(objectName));
    return row ? row->property("input").value<QQuickItem*>() : nullptr;
}

void WindowStory::_waitForVehiclePlan()
{
    const auto planRead = [this] {
        const auto* vehicle = _window->property("vehicle").value<Vehicle*>();
        return vehicle && vehicle->isInitialConnectComplete();
    };
    QTRY_VERIFY_WITH_TIMEOUT(planRead(), vehiclePlanWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!_syncing(), vehiclePlanWaitMs);
}

// The local route as the vehicle would hold it: each waypoint with its
// altitude, followed by its speed change when it has one.
QList<WindowStory::RouteItem> WindowStory::_localRoute() const
{
    QList<RouteItem> route;
    for (int i = 1; i < _items()->count(); ++i) {
        auto* item = _items()->value<SimpleMissionItem>(i);
        if (!item) {
            continue;
        }
        auto* speed = qobject_cast<SpeedSection*>(item->speedSection());
        const MissionItem& mission = item->missionItem();
        route.append({mission.command(), item->specifiesCoordinate() ? item->coordinate() : QGeoCoordinate(),
                      item->specifiesCoordinate() ? mission.param7() : NAN});
        if (speed && speed->specifyFlightSpeed()) {
            route.append({MAV_CMD_DO_CHANGE_SPEED, QGeoCoordinate(), speed->flightSpeed()->rawValue().toDouble()});
        }
    }
    return route;
}

// Everything the vehicle stores after its home, which ArduPilot keeps as
// item 0 and PX4 not at all.
QList<WindowStory::RouteItem> WindowStory::_vehicleRoute() const
{
    QList<RouteItem> route;
    const QList<mavlink_mission_item_int_t> items = _simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION);
    const int first = _simulated->autopilot() == MAV_AUTOPILOT_ARDUPILOTMEGA ? 1 : 0;
    for (int i = first; i < items.size(); ++i) {
        const mavlink_mission_item_int_t& item = items[i];
        RouteItem stored{item.command, QGeoCoordinate(), NAN};
        switch (item.command) {
        case MAV_CMD_NAV_WAYPOINT:
        case MAV_CMD_NAV_TAKEOFF:
            stored.position = QGeoCoordinate(item.x / 1e7, item.y / 1e7);
            stored.value = item.z;
            break;
        case MAV_CMD_DO_CHANGE_SPEED:
            stored.value = item.param2;
            break;
        case MAV_CMD_DO_JUMP:
            stored.value = item.param1;
            break;
        default:
            break;
        }
        route.append(stored);
    }
    return route;
}

void WindowStory::_upload()
{
    _showPanel("waypoints");
    _clickText(QStringLiteral("上传航点"));
    QTRY_VERIFY2_WITH_TIMEOUT(_dialog()->property("opened").toBool(), qPrintable(_status()), TavTestWaits::arrivalMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("上传航点"));
    QCOMPARE(_dialog()->property("text").toString(),
             QStringLiteral("将本地航线上传至飞控，替换机载任务。请核对坐标、高度和航点顺序。"));
    QVERIFY(_window->setProperty("statusText", QString()));
    _answerDialog(true);
    _waitForTransferEnd();
}

void WindowStory::_waitForTransferEnd()
{
    QTRY_VERIFY_WITH_TIMEOUT(!_syncing() && _status() == transferEnded, connectedVehicleWaitMs);
    // A list that failed on the way is told in the message dialog.
    QVERIFY2(!_dialog()->property("visible").toBool(), qPrintable(_dialog()->property("text").toString()));
}

void WindowStory::_readBack()
{
    _showPanel("waypoints");
    _clickText(QStringLiteral("读取航点"));
    // A refusal tells why in the status bar.
    QTRY_VERIFY2_WITH_TIMEOUT(_dialog()->property("opened").toBool(), qPrintable(_status()), TavTestWaits::arrivalMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("读取航点"));
    QVERIFY(_window->setProperty("statusText", QString()));
    _answerDialog(true);
    _waitForTransferEnd();
}

void WindowStory::_placeVehicle(MAV_AUTOPILOT autopilot, MAV_TYPE type, double latitude, double longitude)
{
    _simulated = std::make_unique<SimulatedVehicle>();
    _simulated->setAutopilot(autopilot);
    _simulated->setVehicleType(type);
    _simulated->setIds(1, MAV_COMP_ID_AUTOPILOT1);
    // Both autopilots tell who they are and that they speak MAVLink 2. One
    // that never answered would bring the station down to MAVLink 1 part way
    // through a story, once its request ran out.
    mavlink_autopilot_version_t identity{};
    identity.capabilities = MAV_PROTOCOL_CAPABILITY_MAVLINK2 | MAV_PROTOCOL_CAPABILITY_MISSION_INT |
                            MAV_PROTOCOL_CAPABILITY_COMMAND_INT | MAV_PROTOCOL_CAPABILITY_MISSION_FENCE |
                            MAV_PROTOCOL_CAPABILITY_MISSION_RALLY;
    identity.flight_sw_version = autopilot == MAV_AUTOPILOT_PX4 ? px4Release : arduPilotRelease;
    _simulated->setAutopilotVersion(identity);
    _simulated->setProtocolMaxVersion(mavlink2Version);
    SimulatedVehicleState state;
    state.latitude = latitude;
    state.longitude = longitude;
    state.homeLatitude = latitude;
    state.homeLongitude = longitude;
    _simulated->setState(state);
}

void WindowStory::_bootWindow()
{
    TavTestApplication::waitOutABusyMachine(this);
    QVERIFY(tavApp()->_initNormalBoot());
    _window = tavApp()->mainWindow();
    QVERIFY(_window);
    QVERIFY(TavTestApplication::holdStatusNotices());
    // What is typed goes to the window with the keyboard focus.
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(_window, TavTestApplication::windowWaitMs));
}
