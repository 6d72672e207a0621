#include "TriggerRecord.h"

#include <cmath>

double TriggerRecord::wrapLongitude(double longitude)
{
    // fmod keeps the sign of its argument: bring west-of-the-antimeridian
    // values back into range as well.
    double turned = std::fmod(longitude + 180.0, 360.0);
    if (turned < 0) turned += 360.0;
    return turned - 180.0;
}
