#pragma once

#include "MAVLinkLib.h"

#include <QDir>
#include <QLoggingCategory>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(ParameterManagerVerbose2Log)

class Vehicle;

// The parameters of one vehicle, parented to it.
class ParameterManager : public QObject
{
    Q_OBJECT

public:
    explicit ParameterManager(Vehicle* vehicle);

    // "ParamCache" beside the settings file; it may not exist.
    static QDir parameterCacheDir();

    Vehicle* vehicle() const { return _vehicle; }
    bool parametersReady() const { return _parametersReady; }

    // The vehicle's parameter traffic.
    void mavlinkMessageReceived(const mavlink_message_t& message);

signals:
    void parametersReadyChanged(bool parametersReady);
    void loadProgressChanged(float value);

private:
    Vehicle* _vehicle;
    bool _parametersReady = false;
};
