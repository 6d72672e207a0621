#pragma once

#include <QString>

#include <SDL.h>

// A device attached through SDL's virtual-joystick interface for the life of
// the object, as a real one is plugged in: SDL reports it to discovery and
// raises its device events. SDL must be started first.
class VirtualJoystick
{
public:
    struct Description
    {
        QString name;
        int axes = 6;
        int buttons = 32;
        int hats = 2;
        bool gameController = false;
        Uint16 vendorId = 0;
        Uint16 productId = 0;
    };

    // The stick the project's own controller mapping names.
    static constexpr Uint16 mappedVendorId = 0x1209;
    static constexpr Uint16 mappedProductId = 0x7676;

    explicit VirtualJoystick(const Description& description);
    ~VirtualJoystick();
    VirtualJoystick(const VirtualJoystick&) = delete;
    VirtualJoystick& operator=(const VirtualJoystick&) = delete;

    // False, with SDL's reason in the log, when SDL refused the device.
    bool isAttached() const { return _joystick != nullptr; }
    SDL_JoystickID instanceId() const { return _instanceId; }
    // The device's current place in SDL's list; -1 once it is gone.
    int deviceIndex() const;

    void setAxis(int axis, Sint16 value);
    void setButton(int button, bool pressed);
    void setHat(int hat, Uint8 value);

private:
    SDL_Joystick* _joystick = nullptr;
    SDL_JoystickID _instanceId = -1;
};
