/*
 * Gives the simulated vehicle a serial port made from a pseudo-terminal. open() creates the pair,
 * keeps both ends and switches the terminal to raw mode; after that a notifier on the master
 * drives _readBytes, which emits what the other side wrote. Both descriptors are -1 while closed,
 * and the other methods and the destructor rely on that.
 */
#include "SimulatedPtyLink.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads errno, so it has to be called directly after the failing call.
QString systemError(const char* call)
{
    return QStringLiteral("%1 failed: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

SimulatedPtyLink::SimulatedPtyLink(QObject* parent)
    : SimulatedVehicleLink(parent)
{
}

SimulatedPtyLink::~SimulatedPtyLink()
{
    if (_slaveFd >= 0) {
        ::close(_slaveFd);
    }
    if (_masterFd >= 0) {
        ::close(_masterFd);
    }
}

bool SimulatedPtyLink::open(QString& errorString)
{
    // O_NOCTTY keeps the terminal from becoming the process's controlling one. O_NONBLOCK is what
    // lets _readBytes read until nothing is left, and writeBytes give up on a full terminal,
    // without stalling the event loop.
    _masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (_masterFd < 0) {
        errorString = systemError("posix_openpt");
        return false;
    }
    // Both steps must precede the opening of the slave.
    if (::grantpt(_masterFd) != 0 || ::unlockpt(_masterFd) != 0) {
        errorString = systemError("grantpt/unlockpt");
        return false;
    }
    const char* name = ::ptsname(_masterFd);
    if (name == nullptr) {
        errorString = systemError("ptsname");
        return false;
    }
    _portName = QString::fromLocal8Bit(name);
    _slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (_slaveFd < 0) {
        errorString = systemError("open of the pseudo-terminal slave");
        return false;
    }
    // Raw mode: no echo and no line editing of the binary MAVLink stream.
    termios settings;
    if (::tcgetattr(_slaveFd, &settings) != 0) {
        errorString = systemError("tcgetattr");
        return false;
    }
    ::cfmakeraw(&settings);
    if (::tcsetattr(_slaveFd, TCSANOW, &settings) != 0) {
        errorString = systemError("tcsetattr");
        return false;
    }
    _notifier = new QSocketNotifier(_masterFd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &SimulatedPtyLink::_readBytes);
    return true;
}

unsigned SimulatedPtyLink::lineSpeed() const
{
    termios settings;
    // The settings belong to the terminal, not to one descriptor, so our own slave descriptor
    // shows the speed another process has set.
    if (_slaveFd < 0 || ::tcgetattr(_slaveFd, &settings) != 0) {
        return 0;
    }
    // A speed_t code need not equal the baud number, hence the table. A speed outside it is
    // reported as 0.
    static const struct {
        speed_t code;
        unsigned baud;
    } speeds[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
                  {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
                  {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    const speed_t code = ::cfgetospeed(&settings);
    for (const auto& speed : speeds) {
        if (speed.code == code) {
            return speed.baud;
        }
    }
    return 0;
}

void SimulatedPtyLink::writeBytes(const QByteArray& bytes)
{
    if (_masterFd < 0) {
        return;
    }
    const char* data = bytes.constData();
    size_t remaining = static_cast<size_t>(bytes.size());
    while (remaining > 0) {
        const ssize_t written = ::write(_masterFd, data, remaining);
        // A signal interrupted the call before any byte was written, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        // A write may take only a part: of 100 bytes with 60 taken, the next pass offers the other
        // 40.
        data += written;
        remaining -= static_cast<size_t>(written);
    }
}

void SimulatedPtyLink::hangUp()
{
    // The notifier goes first, so that it does not watch a descriptor that is already closed.
    delete _notifier;
    _notifier = nullptr;
    for (int* fd : {&_slaveFd, &_masterFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void SimulatedPtyLink::_readBytes()
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(_masterFd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Ends the loop once the terminal is drained, which a non-blocking read reports as an
        // error.
        if (count <= 0) {
            return;
        }
        emit bytesReceived(QByteArray(buffer, static_cast<int>(count)));
    }
}
