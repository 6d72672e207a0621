#pragma once

#include <QMap>
#include <QString>

#include <cstdint>

// One flight mode of an ArduPilot vehicle kind: the HEARTBEAT custom_mode
// that selects it, whether users may choose it, and the kind's whole table
// of mode names, which every record of the kind carries.
class APMModeRecord
{
public:
    using ModeNames = QMap<uint32_t, QString>;

    APMModeRecord(uint32_t number, bool settable, ModeNames names);

    uint32_t number() const { return _number; }
    bool settable() const { return _settable; }
    // The name stored under this record's number, else "mode<number>".
    QString modeName() const;

private:
    uint32_t _number;
    bool _settable;
    ModeNames _names;
};
