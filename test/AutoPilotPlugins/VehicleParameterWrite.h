#pragma once

#include <QVariant>

class Fact;

// Sets a parameter as the user does and waits until the vehicle has
// confirmed the new value: earlier confirmations still on their way can
// then no longer put the old value back.
namespace VehicleParameterWrite {

bool setAndConfirm(Fact* fact, const QVariant& value);

} // namespace VehicleParameterWrite
