#pragma once

#include <QByteArray>

#include <cstdint>

// One MAVLink FTP packet: the 251 bytes that FILE_TRANSFER_PROTOCOL carries
// in its payload field, a 12-byte little-endian header followed by data.
struct SimulatedFtpPacket
{
    static constexpr int payloadSize = 251;
    static constexpr int headerSize = 12;
    static constexpr int maxDataSize = payloadSize - headerSize;

    // Reads payloadSize bytes. data holds the first `size` data bytes, at
    // most maxDataSize, so a request's path or a reply's file bytes.
    static SimulatedFtpPacket fromPayload(const uint8_t* payload);
    // Writes payloadSize bytes: the header, data, and zeros after it.
    void toPayload(uint8_t* payload) const;

    uint16_t seqNumber = 0;
    uint8_t session = 0;
    uint8_t opcode = 0;
    uint8_t size = 0;
    uint8_t reqOpcode = 0;
    uint8_t burstComplete = 0;
    uint32_t offset = 0;
    QByteArray data;
};
