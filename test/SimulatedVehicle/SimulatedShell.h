#pragma once

#include "SimulatedMessageHandler.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>

class SimulatedMavlinkEndpoint;

// The system shell a PX4 autopilot offers on SERIAL_CONTROL device 10: it
// echoes each command line it is sent, answers it with the output scripted
// for that command ("nsh: <command>: command not found" otherwise) and a
// new prompt. Its replies carry at most packetSize bytes each, so lines and
// escape sequences arrive split across packets as they do over a radio.
// Blocks for any other device are left to others; a block without data and
// flags releases the shell. Like an autopilot without a shell, it stays
// silent until a test makes it available.
class SimulatedShell : public SimulatedMessageHandler
{
public:
    static constexpr uint8_t device = SERIAL_CONTROL_DEV_SHELL;

    explicit SimulatedShell(SimulatedMavlinkEndpoint& endpoint);

    void setAvailable(bool available) { _available = available; }
    void setOutput(const QByteArray& command, const QByteArray& output) { _outputs.insert(command, output); }
    // 1 to 70.
    void setPacketSize(int size);
    // The command lines it has run, in order.
    QByteArrayList commands() const { return _commands; }
    bool released() const { return _released; }

    void handleMessage(const mavlink_message_t& message) override;

private:
    void _runLines();
    void _reply(const QByteArray& output);

    SimulatedMavlinkEndpoint& _endpoint;
    QHash<QByteArray, QByteArray> _outputs;
    QByteArrayList _commands;
    QByteArray _input;
    int _packetSize = 70;
    bool _available = false;
    bool _released = false;
};
