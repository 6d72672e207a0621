/*
 * Attaches a device to SDL on construction, keeps a handle for writing its values and detaches it
 * on destruction. The instance id identifies it throughout, since its index can change as other
 * devices come and go.
 */
#include "VirtualJoystick.h"

#include <QByteArray>
#include <QDebug>

VirtualJoystick::VirtualJoystick(const Description& description)
{
    // Kept in a variable because the description holds only a pointer to these bytes, which must
    // last until the attach call.
    const QByteArray name = description.name.toUtf8();
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(description.gameController ? SDL_JOYSTICK_TYPE_GAMECONTROLLER
                                                               : SDL_JOYSTICK_TYPE_UNKNOWN);
    desc.naxes = static_cast<Uint16>(description.axes);
    desc.nbuttons = static_cast<Uint16>(description.buttons);
    desc.nhats = static_cast<Uint16>(description.hats);
    desc.vendor_id = description.vendorId;
    desc.product_id = description.productId;
    desc.name = name.constData();
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        qWarning() << "SDL refused the virtual joystick" << description.name << SDL_GetError();
        // The handle stays null, which is what isAttached() reports.
        return;
    }
    // Values are set through an open handle; SDL counts it as one more user.
    _joystick = SDL_JoystickOpen(index);
    _instanceId = SDL_JoystickGetDeviceInstanceID(index);
}

VirtualJoystick::~VirtualJoystick()
{
    // Detaching takes an index, so the current one is looked up from the instance id; -1 means
    // there is nothing left to detach.
    const int index = deviceIndex();
    if (_joystick) {
        SDL_JoystickClose(_joystick);
    }
    if (index >= 0) {
        SDL_JoystickDetachVirtual(index);
    }
}

int VirtualJoystick::deviceIndex() const
{
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) == _instanceId) {
            return index;
        }
    }
    return -1;
}

void VirtualJoystick::setAxis(int axis, Sint16 value)
{
    SDL_JoystickSetVirtualAxis(_joystick, axis, value);
}

void VirtualJoystick::setButton(int button, bool pressed)
{
    SDL_JoystickSetVirtualButton(_joystick, button, pressed ? SDL_PRESSED : SDL_RELEASED);
}

void VirtualJoystick::setHat(int hat, Uint8 value)
{
    SDL_JoystickSetVirtualHat(_joystick, hat, value);
}
