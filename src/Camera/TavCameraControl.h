#pragma once

#include "MAVLinkLib.h"

#include <QLoggingCategory>
#include <QObject>

class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(CameraControlLog)
Q_DECLARE_LOGGING_CATEGORY(CameraControlVerboseLog)

// One MAVLink camera of a vehicle, as its CAMERA_INFORMATION describes it.
class TavCameraControl : public QObject
{
    Q_OBJECT

public:
    TavCameraControl(const mavlink_camera_information_t* info, Vehicle* vehicle, int componentId,
                     QObject* parent = nullptr);

    Vehicle* vehicle() const { return _vehicle; }
    int componentId() const { return _componentId; }
    const mavlink_camera_information_t& info() const { return _info; }

private:
    mavlink_camera_information_t _info{};
    Vehicle* _vehicle;
    int _componentId;
};
