#pragma once

#include <QString>

class QJsonObject;

// Reading the numbers of the actuator metadata: every integer is checked
// against the range its use allows before it is narrowed.
namespace ActuatorJson {

// The integer under key; defaultValue when the key is absent or not a
// number, and, with a warning, when the number is no integer in [min, max].
int readInt(const QJsonObject& object, const QString& key, int defaultValue, int min, int max);

// Wide enough for any index, offset or function number of the metadata.
constexpr int maxIndex = 65535;
// The channel parameters of all output channels together, a channel's
// parameters being its subgroup's per-channel parameters.
constexpr int maxChannelCells = 65536;

} // namespace ActuatorJson
