/*
 * Answers a mode's name from the record's own name table; number 27 without an entry there reads
 * as "mode27".
 */
#include "APMModeRecord.h"

#include <utility>

APMModeRecord::APMModeRecord(uint32_t number, bool settable, ModeNames names)
    : _number(number)
    , _settable(settable)
    , _names(std::move(names))
{
}

QString APMModeRecord::modeName() const
{
    const auto it = _names.constFind(_number);
    if (it != _names.cend()) {
        return it.value();
    }
    return QStringLiteral("mode%1").arg(_number);
}
