/*
 * Holds the description of one command parameter and builds from it, on first request, the one
 * FactMetaData that later calls return again.
 */
#include "MissionCmdParamInfo.h"

#include "FactMetaData.h"

MissionCmdParamInfo::MissionCmdParamInfo(QObject* parent)
    : QObject(parent)
{
}

// The cached metadata is not copied: it is a child of the other description and would go away with
// it.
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

FactMetaData* MissionCmdParamInfo::factMetaData() const
{
    if (_factMetaData) {
        return _factMetaData;
    }
    // The const_cast is needed because a QObject parent must be non-const; the parent link ties
    // the metadata's lifetime to this description.
    _factMetaData = new FactMetaData(FactMetaData::ValueType_t::Double, const_cast<MissionCmdParamInfo*>(this));
    _factMetaData->setDecimalPlaces(_decimalPlaces);
    if (!_enumStrings.isEmpty()) {
        _factMetaData->setEnumInfo(_enumStrings, _enumValues);
    }
    _factMetaData->setRawUnits(_units);
    _factMetaData->setRawDefaultValue(_defaultValue);
    _factMetaData->setRawMin(_min);
    _factMetaData->setRawMax(_max);
    return _factMetaData;
}
