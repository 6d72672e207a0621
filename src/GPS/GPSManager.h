#pragma once

#include "TavTool.h"

class GPSManager : public TavTool
{
    Q_OBJECT

public:
    GPSManager(TavApplication* app, TavToolbox* toolbox);

signals:
    void onConnect();
    void onDisconnect();
    void surveyInStatus(float duration, float accuracyMM, double latitude, double longitude, float altitude, bool valid,
                        bool active);
    void satelliteUpdate(int numberOfSatellites);
};
