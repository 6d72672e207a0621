/*
 * Folds bytes into a running CRC through a 256-entry table built at compile time. The value
 * carries over between calls, so data handed in several pieces counts as one stream, in call
 * order.
 */
#include "BootloaderCrc.h"

#include <array>

namespace {

constexpr quint32 polynomial = 0xEDB88320u;

constexpr std::array<quint32, 256> makeTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < table.size(); ++i) {
        quint32 value = i;
        // One shift per bit: 128 becomes 1 after seven, and the eighth yields 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1u) ? (value >> 1) ^ polynomial : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

constexpr std::array<quint32, 256> crcTable = makeTable();

inline quint32 step(quint32 crc, quint8 byte)
{
    return (crc >> 8) ^ crcTable[(crc ^ byte) & 0xFFu];
}

} // namespace

void BootloaderCrc::add(const char* data, qint64 size)
{
    quint32 crc = _crc;
    for (qint64 i = 0; i < size; ++i) {
        crc = step(crc, static_cast<quint8>(data[i]));
    }
    _crc = crc;
}

void BootloaderCrc::addRepeated(quint8 byte, quint32 count)
{
    quint32 crc = _crc;
    for (quint32 i = 0; i < count; ++i) {
        crc = step(crc, byte);
    }
    _crc = crc;
}
