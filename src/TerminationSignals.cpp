/*
 * Carries termination signals out of signal context through a socket pair: _handle writes a byte
 * at one end, the notifier made by listen() wakes the event loop at the other, and _drain empties
 * the socket and emits received(). The destructor undoes the set-up in reverse order.
 */
#include "TerminationSignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int drainBufferSize = 64;

bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A signal that the program was started with ignored stays ignored: nohup
// and a script's background job mean the program to outlive the terminal.
bool install(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Lets system calls that can be restarted carry on after the handler instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : handledSignals) {
        struct sigaction current {};
        if (::sigaction(signalNumber, nullptr, &current) != 0) {
            return false;
        }
        if (current.sa_handler == SIG_IGN) {
            continue;
        }
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

volatile std::sig_atomic_t TerminationSignals::_writeFd = -1;

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, _fds) != 0) {
        qWarning() << "No socket pair for termination signals:" << std::strerror(errno);
        _fds[0] = _fds[1] = -1;
        return;
    }
    // A full socket already holds a request; the handler must never block.
    if (!setNonBlocking(_fds[0]) || !setNonBlocking(_fds[1])) {
        qWarning() << "Termination signal socket cannot be made non-blocking:" << std::strerror(errno);
        return;
    }
    // Set before the handlers go in: a signal may come as soon as the first is installed, and its
    // byte would be lost on descriptor -1.
    _writeFd = _fds[1];
    if (!install(&TerminationSignals::_handle)) {
        qWarning() << "Termination signal handlers cannot be installed:" << std::strerror(errno);
        // Some handlers may be in place already, such as SIGTERM's when SIGINT's failed.
        install(SIG_DFL);
        return;
    }
    _installed = true;
}

TerminationSignals::~TerminationSignals()
{
    install(SIG_DFL);
    // The notifier must go before the descriptor it watches is closed.
    _notifier.reset();
    _writeFd = -1;
    for (const int fd : _fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void TerminationSignals::listen()
{
    if (!_installed) {
        return;
    }
    _notifier = std::make_unique<QSocketNotifier>(_fds[0], QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::_drain);
}

// Only async-signal-safe calls: write() and errno, nothing of Qt.
void TerminationSignals::_handle(int /*signalNumber*/)
{
    const int savedErrno = errno;
    const char byte = 1;
    const ssize_t ignored = ::write(_writeFd, &byte, sizeof(byte));
    static_cast<void>(ignored);
    // The interrupted code may be just about to read errno after a call of its own.
    errno = savedErrno;
}

void TerminationSignals::_drain()
{
    char buffer[drainBufferSize];
    // Signals that came close together leave several bytes but give one received(). The loop ends
    // when read() fails on the emptied socket, which needs it non-blocking.
    while (::read(_fds[0], buffer, sizeof(buffer)) > 0) {
    }
    emit received();
}
