/*
 * Plays the serial port for a driver under test, with all traffic passing through one callback.
 * Reads take chunks from a queue, writes are recorded and may queue a reply through the responder,
 * and the driver's reports are stored for the test to inspect.
 */
#include "GPSTestPort.h"

#include <cstring>

// The checksum is the XOR of everything after the first character, padded to two digits: "$J"
// gives 4A, or 4a in lower case.
QByteArray GPSTestPort::sentence(const QByteArray& body, bool lowerCaseChecksum)
{
    uint8_t checksum = 0;
    for (int i = 1; i < body.size(); ++i) {
        checksum ^= uint8_t(body[i]);
    }
    QByteArray hex = QByteArray::number(checksum, 16).rightJustified(2, '0');
    hex = lowerCaseChecksum ? hex.toLower() : hex.toUpper();
    return body + '*' + hex + "\r\n";
}

int GPSTestPort::callback(GPSCallbackType type, void* data, int length, void* user)
{
    return static_cast<GPSTestPort*>(user)->_handle(type, data, length);
}

int GPSTestPort::_handle(GPSCallbackType type, void* data, int length)
{
    switch (type) {
    case GPSCallbackType::ReadData: {
        int waitMs = 0;
        // On entry the read buffer holds the wait in milliseconds, so it must be copied out before
        // data overwrites it.
        std::memcpy(&waitMs, data, sizeof(waitMs));
        if (_reads.isEmpty()) {
            // The extra microsecond moves the clock even for a wait of 0, so a polling loop still
            // reaches its deadline.
            _now += uint64_t(waitMs) * 1000 + 1;
            return 0;
        }
        QByteArray chunk = _reads.takeFirst();
        if (chunk.size() > length) {
            // The rest goes back to the front to keep byte order: 10 bytes read with room for 4
            // leave 6 for the next read.
            _reads.prepend(chunk.mid(length));
            chunk.truncate(length);
        }
        std::memcpy(data, chunk.constData(), size_t(chunk.size()));
        return chunk.size();
    }
    case GPSCallbackType::WriteData: {
        const QByteArray bytes(static_cast<const char*>(data), length);
        _written += bytes;
        if (_responder) {
            const QByteArray reply = _responder(bytes);
            if (!reply.isEmpty()) {
                _reads.append(reply);
            }
        }
        return length;
    }
    case GPSCallbackType::RTCMMessage:
        _frames.append(QByteArray(static_cast<const char*>(data), length));
        return 0;
    case GPSCallbackType::SurveyInStatus:
        _statuses.append(*static_cast<const SurveyInStatusRecord*>(data));
        return 0;
    case GPSCallbackType::SetClock:
        std::memcpy(&_clockSeconds, data, sizeof(_clockSeconds));
        return 0;
    case GPSCallbackType::SetBaudRate:
        // The rate arrives in the length argument; data is not used.
        _baudRate = unsigned(length);
        return 0;
    case GPSCallbackType::RelativePosition:
        return 0;
    }
    return 0;
}
