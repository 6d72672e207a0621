/*
 * Keeps the map of joysticks in step with the devices SDL reports and decides which one is active.
 * Once init() has started SDL, a timer drains SDL's event queue, and a device coming or going
 * leads to a full rediscovery that releases lost joysticks, swaps the map and picks the active one
 * by its stored name. Changes of the active joystick go through setActiveJoystick(), which checks
 * against the map, so the map has to be current before it is called with a joystick.
 */
#include "JoystickManager.h"

#include "Joystick.h"
#include "JoystickSDL.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"

#include <QQmlEngine>
#include <QSettings>

#include <SDL.h>

TAV_LOGGING_CATEGORY(JoystickManagerLog, "JoystickManagerLog")

const QString JoystickManager::settingsGroup = QStringLiteral("JoystickManager");
const QString JoystickManager::activeJoystickKey = QStringLiteral("ActiveJoystick");

JoystickManager::JoystickManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
    _rescanTimer.setInterval(rescanIntervalMsecs);
}

JoystickManager::~JoystickManager()
{
    // Each thread has to end before its object is deleted, as Qt aborts when a running thread
    // object is destroyed. The wait has no time limit here, unlike the one in a rescan.
    for (auto it = _joysticks.cbegin(); it != _joysticks.cend(); ++it) {
        qCDebug(JoystickManagerLog) << "Releasing joystick:" << it.key();
        it.value()->requestExit();
        it.value()->wait();
        delete it.value();
    }
    qDebug() << "Done";
}

void JoystickManager::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    _multiVehicleManager = toolbox->multiVehicleManager();
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

void JoystickManager::init()
{
    // Without SDL the timer stays stopped and the map stays empty.
    if (!JoystickSDL::init()) {
        return;
    }
    // Discovers at once, so devices already plugged in need not wait for the first tick.
    _setActiveJoystickFromSettings();
    connect(&_rescanTimer, &QTimer::timeout, this, &JoystickManager::_updateAvailableJoysticks, Qt::UniqueConnection);
    _rescanTimer.start();
}

QVariantList JoystickManager::joysticks() const
{
    QVariantList joysticks;
    for (Joystick* joystick : _joysticks) {
        joysticks.append(QVariant::fromValue(joystick));
    }
    return joysticks;
}

void JoystickManager::_updateAvailableJoysticks()
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_QUIT:
            qCDebug(JoystickManagerLog) << "SDL ERROR:" << SDL_GetError();
            break;
        // For an added device SDL passes the device index in "which", for a removed one the
        // instance id, so the two logged numbers cannot be compared.
        case SDL_JOYDEVICEADDED:
            qCDebug(JoystickManagerLog) << "Joystick added:" << event.jdevice.which;
            _setActiveJoystickFromSettings();
            break;
        case SDL_JOYDEVICEREMOVED:
            qCDebug(JoystickManagerLog) << "Joystick removed:" << event.jdevice.which;
            _setActiveJoystickFromSettings();
            break;
        default:
            break;
        }
    }
}

void JoystickManager::_setActiveJoystickFromSettings()
{
    const QMap<QString, Joystick*> found = JoystickSDL::discover(_multiVehicleManager);
    const QList<Joystick*> kept = found.values();

    // Objects, not names, are compared: a device plugged in again under the
    // same name is a new object, and the old one must still go.
    if (_activeJoystick && !kept.contains(_activeJoystick)) {
        qCDebug(JoystickManagerLog) << "Active joystick removed";
        // Runs before the release below, because it still calls the old joystick to stop its
        // polling.
        setActiveJoystick(nullptr);
    }
    for (auto it = _joysticks.cbegin(); it != _joysticks.cend(); ++it) {
        Joystick* joystick = it.value();
        if (kept.contains(joystick)) {
            continue;
        }
        qCDebug(JoystickManagerLog) << "Releasing joystick:" << it.key();
        joystick->stopPollingForVehicle();
        if (!joystick->wait(releaseWaitMsecs)) {
            qCWarning(JoystickManagerLog) << "Joystick thread did not end:" << it.key();
        }
        // Deletion waits for the event loop, so the new list and active joystick are announced
        // while the old object still exists.
        joystick->deleteLater();
    }
    _joysticks = found;
    emit availableJoysticksChanged();

    if (_joysticks.isEmpty()) {
        // Returns before first(), which needs a non-empty map. The stored name is kept for when
        // the device comes back.
        setActiveJoystick(nullptr);
        return;
    }
    QSettings settings;
    settings.beginGroup(settingsGroup);
    const QString storedName = settings.value(activeJoystickKey).toString();
    // A stored name that is not in the map falls back to the first joystick in name order.
    setActiveJoystick(_joysticks.value(storedName, _joysticks.first()));
    _storeActiveJoystickName();
}

void JoystickManager::setActiveJoystick(Joystick* joystick)
{
    if (joystick && _joysticks.value(joystick->name()) != joystick) {
        qCWarning(JoystickManagerLog) << "Set active not in map" << joystick->name();
        return;
    }
    if (joystick == _activeJoystick) {
        return;
    }
    if (_activeJoystick) {
        _activeJoystick->stopPollingForVehicle();
    }
    _activeJoystick = joystick;
    if (_activeJoystick) {
        qCDebug(JoystickManagerLog) << "Set active:" << _activeJoystick->name();
        _storeActiveJoystickName();
    }
    // Emitted after the pointer and the setting have changed, so receivers read the new state.
    emit activeJoystickChanged(_activeJoystick);
    emit activeJoystickNameChanged(activeJoystickName());
}

QString JoystickManager::activeJoystickName() const
{
    return _activeJoystick ? _activeJoystick->name() : QString();
}

bool JoystickManager::setActiveJoystickName(const QString& name)
{
    Joystick* joystick = _joysticks.value(name);
    if (!joystick) {
        qCWarning(JoystickManagerLog) << "Set active not in map" << name;
        return false;
    }
    setActiveJoystick(joystick);
    return true;
}

void JoystickManager::_storeActiveJoystickName() const
{
    if (!_activeJoystick) {
        return;
    }
    QSettings settings;
    settings.beginGroup(settingsGroup);
    settings.setValue(activeJoystickKey, _activeJoystick->name());
}
