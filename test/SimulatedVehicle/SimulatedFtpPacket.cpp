/*
 * Converts between the raw 251-byte FTP payload and a SimulatedFtpPacket, using one set of offsets
 * for both directions. Multi-byte numbers go through Qt's endian helpers, so neither the host's
 * byte order nor the alignment of the buffer matters.
 */
#include "SimulatedFtpPacket.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr int seqNumberAt = 0;
constexpr int sessionAt = 2;
constexpr int opcodeAt = 3;
constexpr int sizeAt = 4;
constexpr int reqOpcodeAt = 5;
constexpr int burstCompleteAt = 6;
constexpr int offsetAt = 8;

} // namespace

SimulatedFtpPacket SimulatedFtpPacket::fromPayload(const uint8_t* payload)
{
    SimulatedFtpPacket packet;
    packet.seqNumber = qFromLittleEndian<uint16_t>(payload + seqNumberAt);
    packet.session = payload[sessionAt];
    packet.opcode = payload[opcodeAt];
    packet.size = payload[sizeAt];
    packet.reqOpcode = payload[reqOpcodeAt];
    packet.burstComplete = payload[burstCompleteAt];
    packet.offset = qFromLittleEndian<uint32_t>(payload + offsetAt);
    // The size byte can say up to 255 though only 239 bytes follow the header, so the copy is
    // capped. packet.size keeps the raw value, which lets the server refuse a size of 240.
    packet.data =
        QByteArray(reinterpret_cast<const char*>(payload + headerSize), std::min<int>(packet.size, maxDataSize));
    return packet;
}

void SimulatedFtpPacket::toPayload(uint8_t* payload) const
{
    std::memset(payload, 0, payloadSize);
    qToLittleEndian<uint16_t>(seqNumber, payload + seqNumberAt);
    payload[sessionAt] = session;
    payload[opcodeAt] = opcode;
    payload[sizeAt] = size;
    payload[reqOpcodeAt] = reqOpcode;
    payload[burstCompleteAt] = burstComplete;
    qToLittleEndian<uint32_t>(offset, payload + offsetAt);
    std::memcpy(payload + headerSize, data.constData(), size_t(std::min<int>(data.size(), maxDataSize)));
}
