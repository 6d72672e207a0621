/*
 * Converts MAVLink FTP requests between their struct and their byte layout, and gives opcodes
 * readable names. fromPayload and toPayload mirror each other, so an offset changed in one must
 * change in the other.
 */
#include "MavlinkFTP.h"

#include <QtEndian>

#include <cstring>

MavlinkFTP::Request MavlinkFTP::Request::fromPayload(const uint8_t* payload)
{
    Request request;
    // Multi-byte fields are little-endian on the wire whatever the host uses: bytes 34 12 (hex)
    // read as 0x1234.
    request.seqNumber = qFromLittleEndian<uint16_t>(payload);
    request.session = payload[2];
    request.opcode = payload[3];
    request.size = payload[4];
    request.req_opcode = payload[5];
    request.burstComplete = payload[6];
    // Byte 7 is padding, which puts the four-byte offset at position 8.
    request.offset = qFromLittleEndian<uint32_t>(payload + 8);
    // Copies the full data area whatever size says, so payload must provide headerSize +
    // maxDataSize bytes.
    std::memcpy(request.data, payload + headerSize, maxDataSize);
    return request;
}

void MavlinkFTP::Request::toPayload(uint8_t* payload) const
{
    // No field is written to byte 7, so without this it would carry over whatever the buffer held.
    std::memset(payload, 0, headerSize);
    qToLittleEndian<uint16_t>(seqNumber, payload);
    payload[2] = session;
    payload[3] = opcode;
    payload[4] = size;
    payload[5] = req_opcode;
    payload[6] = burstComplete;
    qToLittleEndian<uint32_t>(offset, payload + 8);
    std::memcpy(payload + headerSize, data, maxDataSize);
}

QString MavlinkFTP::opCodeToString(uint8_t opCode)
{
    switch (static_cast<OpCode_t>(opCode)) {
    case OpCode_t::None:
        return QStringLiteral("None");
    case OpCode_t::TerminateSession:
        return QStringLiteral("Terminate Session");
    case OpCode_t::ResetSessions:
        return QStringLiteral("Reset Sessions");
    case OpCode_t::ListDirectory:
        return QStringLiteral("List Directory");
    case OpCode_t::OpenFileRO:
        return QStringLiteral("Open File RO");
    case OpCode_t::ReadFile:
        return QStringLiteral("Read File");
    case OpCode_t::CreateFile:
        return QStringLiteral("Create File");
    case OpCode_t::WriteFile:
        return QStringLiteral("Write File");
    case OpCode_t::RemoveFile:
        return QStringLiteral("Remove File");
    case OpCode_t::CreateDirectory:
        return QStringLiteral("Create Directory");
    case OpCode_t::RemoveDirectory:
        return QStringLiteral("Remove Directory");
    case OpCode_t::OpenFileWO:
        return QStringLiteral("Open File WO");
    case OpCode_t::TruncateFile:
        return QStringLiteral("Truncate File");
    case OpCode_t::Rename:
        return QStringLiteral("Rename");
    case OpCode_t::CalcFileCRC32:
        return QStringLiteral("Calc File CRC32");
    case OpCode_t::BurstReadFile:
        return QStringLiteral("Burst Read File");
    case OpCode_t::Ack:
        return QStringLiteral("Ack");
    case OpCode_t::Nak:
        return QStringLiteral("Nak");
    }
    // Reached by a byte that matches no enumerator, since the switch has no default.
    return QStringLiteral("Unknown OpCode");
}
