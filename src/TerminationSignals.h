#pragma once

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

// SIGTERM and SIGINT (a desktop session ending, Ctrl+C in a terminal) as a
// Qt signal on the thread that made this object. The signal handler only
// writes one byte into a socket pair; everything else runs from the event
// loop. One instance per process; its destruction puts the default handlers
// back.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the socket pair or a handler could not be set up; the
    // signals then end the program as they do by default.
    bool isValid() const { return _notifier != nullptr; }

signals:
    void received();

private:
    static void _handle(int signalNumber);
    void _drain();

    // Read by the handler: written only while no handler is installed.
    static volatile std::sig_atomic_t _writeFd;
    int _fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> _notifier;
};
