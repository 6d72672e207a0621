#pragma once

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a desktop session ending, Ctrl+C, the terminal
// that started the program closing) as a Qt signal on the thread that made
// this object. The signal handler only writes one byte into a socket pair;
// everything else runs from the event loop. The handlers are installed at
// construction, which needs no application object, and a signal that comes
// before listen() waits in the socket until then. A signal the program was
// started with ignored (nohup) stays ignored. One instance per process; its
// destruction puts the default handlers back.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // When the socket pair or a handler cannot be set up, the signals keep
    // ending the program as they do by default.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Starts emitting received() from the event loop, for signals that came
    // earlier too. Needs the application object's event dispatcher.
    void listen();

signals:
    void received();

private:
    static void _handle(int signalNumber);
    void _drain();

    // Read by the handler: written only while no handler is installed.
    static volatile std::sig_atomic_t _writeFd;
    int _fds[2] = {-1, -1};
    bool _installed = false;
    std::unique_ptr<QSocketNotifier> _notifier;
};
