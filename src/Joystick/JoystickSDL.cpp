/*
 * Finds devices through SDL, wraps each in a joystick object and reads it on that object's poll
 * thread. init() has to succeed first, since the mappings it loads decide whether a device is
 * treated as a game controller. discover() then matches the present devices with the objects of
 * its last result by instance id, so a device that stays keeps its object, and creates objects for
 * the rest. Creation opens a device only long enough to learn its features; the handles used for
 * reading come from _open() and go back in _close().
 */
#include "JoystickSDL.h"

#include "TavLoggingCategory.h"

#include <QFile>
#include <QPointer>
#include <QTextStream>

#include <SDL.h>

const QString JoystickSDL::mappingResource = QStringLiteral(":/db/mapping/joystick/gamecontrollerdb.txt");

namespace {

// Indexed by the direction number that _readHat() receives, so the order up, down, left, right is
// part of the contract with its callers.
constexpr std::array<Uint8, Joystick::hatDirections> hatMasks = {SDL_HAT_UP, SDL_HAT_DOWN, SDL_HAT_LEFT, SDL_HAT_RIGHT};

// The game-controller layout: yaw and throttle on the left stick, roll and
// pitch on the right, the triggers for the gimbal.
constexpr Joystick::FunctionAxes gameControllerFunctionAxes = {2, 3, 0, 1, 4, 5};
// The vertical axes of the two sticks, which SDL reports as growing downwards.
constexpr std::array<int, 2> gameControllerReversedAxes = {1, 3};

// The discovery's last result; a joystick the manager deleted drops out.
QMap<QString, QPointer<JoystickSDL>>& lastDiscovery()
{
    // Holds guarded pointers because the caller owns the objects and may delete them between two
    // discoveries; a deleted one reads as null here.
    static QMap<QString, QPointer<JoystickSDL>> discovery;
    return discovery;
}

JoystickSDL* takeByInstanceId(SDL_JoystickID instanceId)
{
    QMap<QString, QPointer<JoystickSDL>>& last = lastDiscovery();
    for (auto it = last.begin(); it != last.end(); ++it) {
        JoystickSDL* joystick = it.value();
        if (joystick && joystick->instanceId() == instanceId) {
            // The entry is removed once claimed, so one object cannot be matched to two devices in
            // the same discovery. The pointer was copied out before the erase, which invalidates
            // the iterator.
            last.erase(it);
            return joystick;
        }
    }
    return nullptr;
}

QString uniqueName(const QString& sdlName, const QMap<QString, Joystick*>& taken)
{
    QString name = sdlName;
    // Counts up until a name is free. With "Pad" and "Pad 1" taken, a third device named "Pad"
    // becomes "Pad 2".
    for (int counter = 1; taken.contains(name); ++counter) {
        name = QStringLiteral("%1 %2").arg(sdlName).arg(counter);
    }
    return name;
}

} // namespace

JoystickSDL::JoystickSDL(const QString& name, int axisCount, int buttonCount, int hatCount, int index,
                         bool isGameController, MultiVehicleManager* multiVehicleManager)
    : Joystick(name, axisCount, buttonCount, hatCount, multiVehicleManager)
    , _isGameController(isGameController)
    , _index(index)
{
    // Runs in the body because it asks the base class for the axis count and calibration, which
    // the base constructor has set up by then.
    if (_isGameController) {
        _applyGameControllerDefaults();
    }
}

bool JoystickSDL::init()
{
    // The application handles termination signals itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL reads the hint above while it starts its event handling, which the joystick subsystem
    // brings with it, so the hint has to be set before this call.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) < 0) {
        qWarning() << "Couldn't initialize SimpleDirectMediaLayer:" << SDL_GetError();
        return false;
    }
    // A missing database only logs a warning and does not fail init(): devices SDL has no mapping
    // for are then read as raw joysticks.
    _loadGameControllerMappings();
    return true;
}

void JoystickSDL::_loadGameControllerMappings()
{
    QFile file(mappingResource);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Couldn't load GameController mapping database.";
        return;
    }
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        // SDL itself rejects the headings and anything else that is no mapping.
        SDL_GameControllerAddMapping(stream.readLine().toUtf8().constData());
    }
}

QMap<QString, Joystick*> JoystickSDL::discover(MultiVehicleManager* multiVehicleManager)
{
    qCDebug(JoystickLog) << "Available joysticks";
    QMap<QString, Joystick*> found;
    QList<int> newDevices;

    // Devices still present keep their objects and names first, so that a
    // new device sharing their SDL name never takes one of those names.
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        // Matching goes by instance id, since SDL's device index shifts when another device leaves
        // and names can repeat.
        JoystickSDL* known = takeByInstanceId(SDL_JoystickGetDeviceInstanceID(index));
        if (!known) {
            newDevices.append(index);
            continue;
        }
        // The index may have moved: when the device at 0 is unplugged, the one at 1 becomes 0. The
        // next _open() on the poll thread needs the new value.
        known->_index = index;
        found.insert(known->name(), known);
        qCDebug(JoystickLog) << "\tSkipping duplicate" << known->name();
    }

    for (const int index : newDevices) {
        // The names found so far are passed in, including those of new devices added earlier in
        // this loop, so two new devices of the same model get different names. A device that
        // cannot be opened is left out.
        if (JoystickSDL* joystick = _create(index, found, multiVehicleManager)) {
            found.insert(joystick->name(), joystick);
        }
    }

    if (found.isEmpty()) {
        qCDebug(JoystickLog) << "\tnone found";
    }
    QMap<QString, QPointer<JoystickSDL>>& last = lastDiscovery();
    // Objects whose devices are gone are only forgotten here, not deleted. The caller finds them
    // by comparing the result with its own list.
    last.clear();
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        last.insert(it.key(), static_cast<JoystickSDL*>(it.value()));
    }
    return found;
}

JoystickSDL* JoystickSDL::_create(int index, const QMap<QString, Joystick*>& taken,
                                  MultiVehicleManager* multiVehicleManager)
{
    const QString sdlName = QString::fromUtf8(SDL_JoystickNameForIndex(index));
    const bool isGameController = SDL_IsGameController(index) == SDL_TRUE;
    // The axis, button and hat counts need an open device. This handle is closed again below and
    // is separate from the one the poll thread opens later.
    SDL_Joystick* sdlJoystick = SDL_JoystickOpen(index);
    if (!sdlJoystick) {
        qCWarning(JoystickLog) << "\t libsdl failed opening joystick" << sdlName << "error:" << SDL_GetError();
        return nullptr;
    }
    SDL_ClearError();
    const int axisCount = SDL_JoystickNumAxes(sdlJoystick);
    const int buttonCount = SDL_JoystickNumButtons(sdlJoystick);
    const int hatCount = SDL_JoystickNumHats(sdlJoystick);
    // SDL returns a negative count on failure. That is logged, and the count is taken as 0 below,
    // so the joystick is still created without that kind of input.
    if (axisCount < 0 || buttonCount < 0 || hatCount < 0) {
        qCWarning(JoystickLog) << "\t libsdl error parsing joystick features:" << SDL_GetError();
    }
    const SDL_JoystickID instanceId = SDL_JoystickInstanceID(sdlJoystick);
    SDL_JoystickClose(sdlJoystick);
    qCDebug(JoystickLog) << "\t" << sdlName << "axes:" << axisCount << "buttons:" << buttonCount << "hats:" << hatCount
                         << "isGC:" << isGameController;

    auto* joystick = new JoystickSDL(uniqueName(sdlName, taken), std::max(0, axisCount), std::max(0, buttonCount),
                                     std::max(0, hatCount), index, isGameController, multiVehicleManager);
    // Set right after construction, as the next discovery recognises the device by this id.
    joystick->_instanceId = instanceId;
    return joystick;
}

void JoystickSDL::_applyGameControllerDefaults()
{
    // A calibration that already exists is left alone, so the defaults cannot overwrite the user's
    // own.
    if (calibrated()) {
        return;
    }
    std::vector<AxisCalibration> calibrations(static_cast<size_t>(axisCount()));
    for (const int axis : gameControllerReversedAxes) {
        if (axis < axisCount()) {
            calibrations[static_cast<size_t>(axis)].reversed = true;
        }
    }
    // A controller with fewer axes gets no function on an axis it lacks,
    // and without all four stick functions it is calibrated by hand.
    FunctionAxes functionAxes{};
    for (size_t function = 0; function < maxFunction; ++function) {
        // With 4 axes the stick functions keep 2, 3, 0 and 1, and the trigger axes 4 and 5 become
        // -1. With 3 axes the function on axis 3 becomes -1 as well, and the last argument below
        // is false.
        const int axis = gameControllerFunctionAxes[function];
        functionAxes[function] = axis < axisCount() ? axis : -1;
    }
    constexpr int stickAxes = 4;
    _applyDefaults(calibrations, functionAxes, axisCount() >= stickAxes);
}

JoystickSDL::~JoystickSDL()
{
    // The thread has to stop here and not in the base destructor: it calls the overrides of this
    // class, which are gone once this destructor has finished.
    _stopPollThread();
}

void JoystickSDL::run()
{
    Joystick::run();
    // SDL keeps per-thread state, its error text among it, that only the
    // thread itself can free, and SDL frees it by itself only on threads it
    // started: this one ends with whatever the device calls left there.
    SDL_TLSCleanup();
}

bool JoystickSDL::_open()
{
    // Copied once, since a rescan on the GUI thread may change the index at any time.
    const int index = _index;
    if (_isGameController) {
        _sdlController = SDL_GameControllerOpen(index);
        // This handle belongs to the controller and must not be closed by itself. It is kept
        // because hats, the attached check and the test for an open device use it in both modes.
        _sdlJoystick = _sdlController ? SDL_GameControllerGetJoystick(_sdlController) : nullptr;
    } else {
        _sdlJoystick = SDL_JoystickOpen(index);
    }
    if (!_sdlJoystick) {
        qCWarning(JoystickLog) << "SDL_JoystickOpen failed:" << SDL_GetError();
        return false;
    }
    qCDebug(JoystickLog) << "Opened joystick at" << _sdlJoystick;
    return true;
}

void JoystickSDL::_close()
{
    if (!_sdlJoystick) {
        qCDebug(JoystickLog) << "Attempt to close null joystick!";
        return;
    }
    qCDebug(JoystickLog) << "Closing" << SDL_JoystickName(_sdlJoystick) << "at" << _sdlJoystick;
    if (SDL_JoystickGetAttached(_sdlJoystick) == SDL_FALSE) {
        qCDebug(JoystickLog) << "\tJoystick is not attached!";
    } else if (SDL_JoystickInstanceID(_sdlJoystick) != -1) {
        qCDebug(JoystickLog) << "\tID:" << SDL_JoystickInstanceID(_sdlJoystick);
    }
    // Each open holds a reference to the device: every stop gives it back.
    if (_sdlController) {
        SDL_GameControllerClose(_sdlController);
    } else {
        SDL_JoystickClose(_sdlJoystick);
    }
    // Cleared so that a second call takes the early return above and does not close the handles
    // again.
    _sdlController = nullptr;
    _sdlJoystick = nullptr;
}

bool JoystickSDL::_poll()
{
    // Refreshes the state that the _read functions return, so it has to run before them in each
    // round. The result does not depend on the device still being attached.
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    return true;
}

bool JoystickSDL::_readButton(int button)
{
    if (_isGameController) {
        // The button count comes from the raw device and can exceed the buttons SDL defines for
        // controllers, so an index beyond them reads as not pressed.
        if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) {
            return false;
        }
        return SDL_GameControllerGetButton(_sdlController, static_cast<SDL_GameControllerButton>(button)) == 1;
    }
    return SDL_JoystickGetButton(_sdlJoystick, button) == 1;
}

int JoystickSDL::_readAxis(int axis)
{
    if (_isGameController) {
        // An axis a controller does not define reads as 0, the centre.
        if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) {
            return 0;
        }
        return SDL_GameControllerGetAxis(_sdlController, static_cast<SDL_GameControllerAxis>(axis));
    }
    return SDL_JoystickGetAxis(_sdlJoystick, axis);
}

bool JoystickSDL::_readHat(int hat, int direction)
{
    if (direction < 0 || direction >= hatDirections) {
        return false;
    }
    // SDL reports a hat as a bit mask, so a diagonal answers true for two directions: up and right
    // together give 3, which matches both direction 0 and direction 3. Hats are read from the raw
    // joystick for controllers too.
    return (SDL_JoystickGetHat(_sdlJoystick, hat) & hatMasks[static_cast<size_t>(direction)]) != 0;
}
