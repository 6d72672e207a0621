#pragma once

#include <QtGlobal>

namespace Tav {

// Wall-clock time at program start, milliseconds since the epoch.
extern qint64 bootTimeMsecs;

} // namespace Tav
