#pragma once

#include "GPSRecords.h"

#include <QMetaType>

// A position record on its way from the provider's thread to the GUI thread.
struct GPSPositionMessage {
    GPSPositionRecord position;
};
Q_DECLARE_METATYPE(GPSPositionMessage)
