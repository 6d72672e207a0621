#pragma once

#include "TriggerRecord.h"

#include <QByteArray>
#include <QList>

// Reads the camera triggers, each with the global position that follows it,
// out of a log in the older PX4 format held in memory.
class PX4LegacyLogParser
{
public:
    // Appends the triggers found; a log without any leaves the list as it was.
    static bool readTriggers(const QByteArray& log, QList<TriggerRecord>& records);
};
