/*
 * Collects datagrams in one buffer and hands it out line by line. canReadLine and readLineData
 * look only at that buffer, so _readAvailableData has to run first.
 */
#include "UdpIODevice.h"

#include <cstring>

namespace {

constexpr char lineFeed = '\n';

} // namespace

UdpIODevice::UdpIODevice(QObject* parent)
    : QUdpSocket(parent)
{
}

void UdpIODevice::_readAvailableData()
{
    while (hasPendingDatagrams()) {
        QByteArray datagram(static_cast<int>(pendingDatagramSize()), Qt::Uninitialized);
        const qint64 size = readDatagram(datagram.data(), datagram.size());
        if (size < 0) {
            break;
        }
        _buffer.append(datagram.constData(), static_cast<int>(size));
    }
    if (_buffer.size() > _maxBufferBytes) {
        _buffer.remove(0, _buffer.size() - _maxBufferBytes);
    }
}

bool UdpIODevice::canReadLine() const
{
    return _buffer.contains(lineFeed);
}

qint64 UdpIODevice::readLineData(char* data, qint64 maxSize)
{
    const int lineEnd = _buffer.indexOf(lineFeed);
    if (lineEnd < 0) {
        return 0;
    }
    // The line feed counts as part of the line: from "AB", line feed, "C", a maxSize of 10 takes 3
    // bytes and leaves "C".
    const int length = static_cast<int>(qMin<qint64>(lineEnd + 1, maxSize));
    std::memcpy(data, _buffer.constData(), static_cast<size_t>(length));
    _buffer.remove(0, length);
    return length;
}
