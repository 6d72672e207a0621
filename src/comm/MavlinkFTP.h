#pragma once

#include <QString>

#include <cstdint>

// The MAVLink FTP protocol as the FTP client speaks it.
class MavlinkFTP
{
public:
    // Opcodes of the published protocol; replies carry Ack or Nak.
    enum class OpCode_t : uint8_t {
        None = 0,
        TerminateSession = 1,
        ResetSessions = 2,
        ListDirectory = 3,
        OpenFileRO = 4,
        ReadFile = 5,
        CreateFile = 6,
        WriteFile = 7,
        RemoveFile = 8,
        CreateDirectory = 9,
        RemoveDirectory = 10,
        OpenFileWO = 11,
        TruncateFile = 12,
        Rename = 13,
        CalcFileCRC32 = 14,
        BurstReadFile = 15,
        Ack = 128,
        Nak = 129,
    };

    // Display name for log lines; any byte is accepted.
    static QString opCodeToString(uint8_t opCode);
};
