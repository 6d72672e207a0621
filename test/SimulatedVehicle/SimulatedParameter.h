#pragma once

#include "MAVLinkLib.h"

#include <QString>

// One entry of a simulated vehicle's parameter table. The value is held as a
// double, which carries every 32-bit integer and float exactly.
struct SimulatedParameter {
    QString name; // at most 16 characters
    MAV_PARAM_TYPE type = MAV_PARAM_TYPE_REAL32;
    double value = 0.0;
};
