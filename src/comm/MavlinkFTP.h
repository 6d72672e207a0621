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

    // One FTP packet: the payload of FILE_TRANSFER_PROTOCOL, a 12-byte
    // little-endian header followed by data.
    struct Request {
        static constexpr int payloadSize = 251;
        static constexpr int headerSize = 12;
        static constexpr int maxDataSize = payloadSize - headerSize;

        // Both read or write exactly payloadSize bytes.
        static Request fromPayload(const uint8_t* payload);
        void toPayload(uint8_t* payload) const;

        uint16_t seqNumber = 0;
        uint8_t session = 0;
        uint8_t opcode = 0;
        uint8_t size = 0;
        uint8_t req_opcode = 0;
        uint8_t burstComplete = 0;
        uint32_t offset = 0;
        uint8_t data[maxDataSize] = {};
    };

    // Display name for log lines; any byte is accepted.
    static QString opCodeToString(uint8_t opCode);
};
