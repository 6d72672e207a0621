#include "Tav.h"

namespace Tav {

qint64 bootTimeMsecs = 0;

} // namespace Tav
