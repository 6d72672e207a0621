#pragma once

#include "Joystick.h"

#include <QMap>
#include <QString>

#include <atomic>

struct _SDL_GameController;
struct _SDL_Joystick;
class MultiVehicleManager;

// A joystick read through SDL: as a game controller when SDL has a mapping
// for it, else as a raw joystick. Discovery and start-up run on the GUI
// thread; the handles are opened, read and closed on the poll thread.
class JoystickSDL : public Joystick
{
    Q_OBJECT

public:
    static const QString mappingResource;

    JoystickSDL(const QString& name, int axisCount, int buttonCount, int hatCount, int index, bool isGameController,
                MultiVehicleManager* multiVehicleManager);
    ~JoystickSDL() override;

    // Starts SDL's joystick and game-controller subsystems and loads the
    // controller mappings; false when SDL cannot start.
    static bool init();
    // The devices SDL sees now, by unique name. Devices still present keep
    // their objects; objects of devices gone are left to the caller.
    static QMap<QString, Joystick*> discover(MultiVehicleManager* multiVehicleManager);

    int sdlIndex() const { return _index; }
    bool isGameController() const { return _isGameController; }
    int instanceId() const { return _instanceId; }

protected:
    void run() override;
    bool _open() override;
    void _close() override;
    bool _poll() override;
    bool _readButton(int button) override;
    int _readAxis(int axis) override;
    bool _readHat(int hat, int direction) override;

private:
    static void _loadGameControllerMappings();
    // The object for a device no earlier discovery knew; none when it cannot be opened.
    static JoystickSDL* _create(int index, const QMap<QString, Joystick*>& taken,
                                MultiVehicleManager* multiVehicleManager);
    void _applyGameControllerDefaults();

    const bool _isGameController;
    // Written by the GUI thread's rescans while the poll thread may open.
    std::atomic<int> _index;
    // SDL's instance id, which a rescan matches devices by.
    int _instanceId = -1;
    _SDL_Joystick* _sdlJoystick = nullptr;
    _SDL_GameController* _sdlController = nullptr;
};
