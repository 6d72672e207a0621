/*
 * Keeps a map from sensor bit to enabled and healthy flags, which update() brings in line with
 * each SYS_STATUS handed to it. A change in the map emits one signal, and the property readers
 * then build their lists afresh through _collect(). Neither list is stored, so names and states
 * match only while no update() comes between the two reads.
 */
#include "SysStatusSensorInfo.h"

#include "TavMAVLink.h"

namespace {

constexpr int sensorBitCount = 32;

} // namespace

SysStatusSensorInfo::SysStatusSensorInfo(QObject* parent)
    : QObject(parent)
{
}

void SysStatusSensorInfo::update(const mavlink_sys_status_t& sysStatus)
{
    bool changed = false;
    for (int bitIndex = 0; bitIndex < sensorBitCount; ++bitIndex) {
        const uint32_t bit = uint32_t(1) << bitIndex;
        if (!(sysStatus.onboard_control_sensors_present & bit)) {
            // remove() returns how many entries went, so a bit that was absent before and still is
            // does not count as a change.
            changed |= _sensorInfoMap.remove(bit) > 0;
            continue;
        }
        const SensorInfo received{(sysStatus.onboard_control_sensors_enabled & bit) != 0,
                                  (sysStatus.onboard_control_sensors_health & bit) != 0};
        auto it = _sensorInfoMap.find(bit);
        if (it == _sensorInfoMap.end()) {
            _sensorInfoMap.insert(bit, received);
            changed = true;
        } else if (it->enabled != received.enabled || it->healthy != received.healthy) {
            *it = received;
            changed = true;
        }
    }
    // One signal for the whole message, once the map is complete: a slot that reads the lists
    // finds no half-applied state.
    if (changed) {
        emit sensorInfoChanged();
    }
}

SysStatusSensorInfo::SensorState SysStatusSensorInfo::_state(const SensorInfo& info)
{
    // Tested before health: a disabled sensor with its health bit clear counts as Disabled, not as
    // Error.
    if (!info.enabled) {
        return SensorState::Disabled;
    }
    return info.healthy ? SensorState::Normal : SensorState::Error;
}

QString SysStatusSensorInfo::_stateText(SensorState state)
{
    switch (state) {
    case SensorState::Error:
        return tr("Error");
    case SensorState::Normal:
        return tr("Normal");
    case SensorState::Disabled:
        return tr("Disabled");
    }
    return QString();
}

QStringList SysStatusSensorInfo::sensorNames() const
{
    return _collect([](uint32_t bit, SensorState) { return TavMAVLink::mavSysStatusSensorToString(bit); });
}

QStringList SysStatusSensorInfo::sensorStatus() const
{
    return _collect([](uint32_t, SensorState state) { return _stateText(state); });
}

// Both lists walk the sensors in the same order, so they match element by element.
QStringList SysStatusSensorInfo::_collect(const std::function<QString(uint32_t, SensorState)>& text) const
{
    QStringList texts;
    for (const SensorState state : {SensorState::Error, SensorState::Normal, SensorState::Disabled}) {
        // QMap iterates by ascending key: with bits 1 and 4 faulty and bit 2 normal, the order is
        // 1, 4, 2.
        for (auto it = _sensorInfoMap.cbegin(); it != _sensorInfoMap.cend(); ++it) {
            if (_state(it.value()) == state) {
                texts.append(text(it.key(), state));
            }
        }
    }
    return texts;
}
