#pragma once

#include <cstdint>

// The custom mode a PX4 vehicle reports for a main mode and its sub mode.
inline uint32_t px4CustomMode(uint32_t mainMode, uint32_t subMode)
{
    return (mainMode << 16) | (subMode << 24);
}
