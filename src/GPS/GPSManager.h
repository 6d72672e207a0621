#pragma once

#include "TavTool.h"

#include <QString>

class GPSProvider;

// The RTK base station: one receiver at a time, served on a thread of its
// own.
class GPSManager : public TavTool
{
    Q_OBJECT

public:
    GPSManager(TavApplication* app, TavToolbox* toolbox);
    ~GPSManager() override;

    // While the receiver's thread exists and runs.
    bool connected() const;
    // The receiver's thread, null when none is connected.
    const GPSProvider* provider() const { return _gpsProvider; }

    // Serves the receiver on the port; its protocol follows from the board
    // name. A receiver served before is let go first.
    void connectGPS(const QString& device, const QString& gpsType);
    void disconnectGPS();

signals:
    void onConnect();
    void onDisconnect();
    void surveyInStatus(float duration, float accuracyMM, double latitude, double longitude, float altitude, bool valid,
                        bool active);
    void satelliteUpdate(int numberOfSatellites);

private:
    static constexpr unsigned long _threadExitWaitMs = 2000;

    GPSProvider* _gpsProvider = nullptr;
};
