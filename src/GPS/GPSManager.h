#pragma once

#include "TavTool.h"

#include <QString>

class Fact;
class GPSProvider;
class RTCMMavlink;
struct GPSPositionMessage;
struct GPSSatelliteMessage;

// The RTK base station: one receiver at a time, served on a thread of its
// own; its corrections go to every vehicle.
class GPSManager : public TavTool
{
    Q_OBJECT

public:
    GPSManager(TavApplication* app, TavToolbox* toolbox);
    ~GPSManager() override;

    // While the receiver's thread exists and runs.
    bool isConnected() const;
    // The receiver's thread, null when none is connected.
    const GPSProvider* provider() const { return _gpsProvider; }
    // The corrections' way to the vehicles, null when no receiver is connected.
    const RTCMMavlink* forwarder() const { return _rtcmMavlink; }

    // Serves the receiver on the port; its protocol follows from the board
    // name. A receiver served before is let go first.
    void connectGPS(const QString& device, const QString& gpsType);
    void disconnectGPS();

signals:
    void onConnect();
    void onDisconnect();
    void surveyInStatus(float duration, float accuracyMM, double latitude, double longitude, float altitude, bool valid,
                        bool active);
    void satelliteUpdate(int numSats);

public slots:
    void GPSPositionUpdate(const GPSPositionMessage& message);
    void GPSSatelliteUpdate(const GPSSatelliteMessage& message);

private:
    static constexpr unsigned long _threadExitWaitMs = 2000;

    // The setting's value, or its default (with a warning) when the stored
    // value is no number or lies outside the setting's range.
    static double _settingValue(Fact* fact);

    GPSProvider* _gpsProvider = nullptr;
    RTCMMavlink* _rtcmMavlink = nullptr;
};
