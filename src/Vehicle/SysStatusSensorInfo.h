#pragma once

#include "MAVLinkLib.h"

#include <QMap>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>

// The sensors a vehicle reports present in SYS_STATUS, as two parallel
// lists for the user interface: faulty sensors first, then the healthy
// ones, then the disabled ones.
class SysStatusSensorInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList sensorNames READ sensorNames NOTIFY sensorInfoChanged)
    Q_PROPERTY(QStringList sensorStatus READ sensorStatus NOTIFY sensorInfoChanged)

public:
    explicit SysStatusSensorInfo(QObject* parent = nullptr);

    void update(const mavlink_sys_status_t& sysStatus);

    QStringList sensorNames() const;
    QStringList sensorStatus() const;

signals:
    void sensorInfoChanged();

private:
    struct SensorInfo {
        bool enabled = false;
        bool healthy = false;
    };
    enum class SensorState { Error, Normal, Disabled };

    static SensorState _state(const SensorInfo& info);
    static QString _stateText(SensorState state);
    QStringList _collect(const std::function<QString(uint32_t bit, SensorState state)>& text) const;

    // Keyed by sensor bit; holds exactly the bits present in the last SYS_STATUS.
    QMap<uint32_t, SensorInfo> _sensorInfoMap;
};
