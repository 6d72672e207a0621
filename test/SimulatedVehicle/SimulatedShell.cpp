/*
 * Plays a command shell over SERIAL_CONTROL. Received bytes gather in an input buffer; each
 * finished line is recorded, looked up among the prepared outputs and answered in packets of
 * limited size.
 */
#include "SimulatedShell.h"
#include "SimulatedMavlinkEndpoint.h"

#include <algorithm>
#include <cstring>

namespace {

const QByteArray prompt("nsh> ");
constexpr int maxPacketSize = sizeof(mavlink_serial_control_t::data);

} // namespace

SimulatedShell::SimulatedShell(SimulatedMavlinkEndpoint& endpoint)
    : _endpoint(endpoint)
{
}

void SimulatedShell::setPacketSize(int size)
{
    // A size below 1 would keep the loop in _reply from advancing, and one above the maximum would
    // overrun the data field.
    _packetSize = std::clamp(size, 1, maxPacketSize);
}

void SimulatedShell::handleMessage(const mavlink_message_t& message)
{
    if (!_available || message.msgid != MAVLINK_MSG_ID_SERIAL_CONTROL) {
        return;
    }
    mavlink_serial_control_t control;
    mavlink_msg_serial_control_decode(&message, &control);
    if (control.device != device || !_endpoint.isForUs(control.target_system, control.target_component)) {
        return;
    }
    // An empty message without flags gives the shell back; any other one takes it again.
    if (control.count == 0 && control.flags == 0) {
        _released = true;
        return;
    }
    _released = false;
    _input.append(reinterpret_cast<const char*>(control.data), std::min<int>(control.count, maxPacketSize));
    _runLines();
}

void SimulatedShell::_runLines()
{
    // Only finished lines run: "ver\nhel" runs "ver" and leaves "hel" until its newline arrives.
    for (int end = _input.indexOf('\n'); end >= 0; end = _input.indexOf('\n')) {
        const QByteArray line = _input.left(end);
        _input.remove(0, end + 1);
        _commands.append(line);
        const QByteArray output = _outputs.contains(line) ? _outputs.value(line)
                                                          : "nsh: " + line + ": command not found\n";
        // The line is echoed ahead of its output, and the prompt ends the reply.
        _reply(line + "\n" + output + prompt);
    }
}

void SimulatedShell::_reply(const QByteArray& output)
{
    // With a packet size of 70, a reply of 150 bytes goes out as 70, 70 and 10.
    for (int start = 0; start < output.size(); start += _packetSize) {
        const QByteArray part = output.mid(start, _packetSize);
        mavlink_serial_control_t reply{};
        reply.device = device;
        reply.flags = SERIAL_CONTROL_FLAG_REPLY;
        reply.count = uint8_t(part.size());
        std::memcpy(reply.data, part.constData(), size_t(part.size()));
        _endpoint.send(MAVLINK_MSG_ID_SERIAL_CONTROL, reply);
    }
}
