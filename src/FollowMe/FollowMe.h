#pragma once

#include "TavTool.h"

#include <QLoggingCategory>

#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(FollowMeLog)

class FollowMe : public TavTool
{
    Q_OBJECT

public:
    // The ground station's position as handed to a vehicle's firmware plugin.
    struct GCSMotionReport {
        int32_t lat_int = 0; // degrees * 1e7
        int32_t lon_int = 0; // degrees * 1e7
        double altMetersAMSL = 0;
        double headingDegrees = 0;
        double vxMetersPerSec = 0; // north
        double vyMetersPerSec = 0; // east
        double vzMetersPerSec = 0; // down
        double pos_std_dev[3] = {};
    };

    // Estimation-capability bits sent with a report.
    enum EstimationCapability : uint8_t {
        EstimationPosition = 1 << 0,
        EstimationVelocity = 1 << 1,
        EstimationHeading = 1 << 4,
    };

    FollowMe(TavApplication* app, TavToolbox* toolbox);
};
