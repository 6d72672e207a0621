#include "MissionCmdParamInfo.h"

MissionCmdParamInfo::MissionCmdParamInfo(QObject* parent)
    : QObject(parent)
{
}

MissionCmdParamInfo& MissionCmdParamInfo::operator=(const MissionCmdParamInfo& other)
{
    _decimalPlaces = other._decimalPlaces;
    _defaultValue = other._defaultValue;
    _enumStrings = other._enumStrings;
    _enumValues = other._enumValues;
    _label = other._label;
    _param = other._param;
    _units = other._units;
    _nanUnchanged = other._nanUnchanged;
    _min = other._min;
    _max = other._max;
    return *this;
}
