#pragma once

#include <QtGlobal>

// The CRC a PX4 bootloader reports over its flash: the reflected CRC-32 of
// polynomial 0xEDB88320, started at 0 and without the final inversion.
class BootloaderCrc
{
public:
    void add(const char* data, qint64 size);
    // Folds in count bytes of one value, as erased flash past an image.
    void addRepeated(quint8 byte, quint32 count);
    quint32 value() const { return _crc; }

private:
    quint32 _crc = 0;
};
