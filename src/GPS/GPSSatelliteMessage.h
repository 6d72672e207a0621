#pragma once

#include "GPSRecords.h"

#include <QMetaType>

// A satellite record on its way from the provider's thread to the GUI thread.
struct GPSSatelliteMessage {
    GPSSatelliteRecord satellites;
};
Q_DECLARE_METATYPE(GPSSatelliteMessage)
