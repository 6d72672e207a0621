/*
 * Plays the board's side of the bootloader protocol on plain bytes, without any port or thread.
 * receive() collects input until a command is complete and returns the answer; the mode decides
 * whether bytes are read as radio text or as binary commands. A radio may pass from firmware
 * through command mode to the bootloader, while other boards begin in the bootloader. Faults from
 * the configuration are mostly laid over the normal answers, so the commands, flash and counters
 * still record what was done. The class does no locking of its own.
 */
#include "SimulatedBootloaderDevice.h"

namespace {

constexpr quint8 inSync = 0x12;
constexpr quint8 ok = 0x10;
constexpr quint8 failed = 0x11;
constexpr quint8 invalid = 0x13;
// Closes every command. One that lacks it is still consumed and recorded, but answered as invalid.
constexpr quint8 endOfCommand = 0x20;
constexpr quint8 getSync = 0x21;
constexpr quint8 getDevice = 0x22;
constexpr quint8 chipErase = 0x23;
constexpr quint8 loadAddress = 0x24;
constexpr quint8 progMulti = 0x27;
constexpr quint8 readMulti = 0x28;
constexpr quint8 getCrc = 0x29;
constexpr quint8 boot = 0x30;

constexpr quint8 infoBootloaderRevision = 1;
constexpr quint8 infoBoardId = 2;
constexpr quint8 infoFlashSize = 4;

// A radio's flash: its 16-bit address space.
constexpr int radioFlashSize = 0x10000;
constexpr char erased = static_cast<char>(0xFF);

QByteArray littleEndian32(quint32 value)
{
    // Lowest byte first: 0x01020304 becomes 04 03 02 01.
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// Bit by bit, unlike the table the ground station uses, so the two check
// each other.
quint32 bootloaderCrc(const QByteArray& bytes)
{
    // Starts at 0 and is not inverted at the end, unlike the common CRC-32 with the same
    // polynomial, so a library's standard CRC-32 would not match.
    quint32 crc = 0;
    for (const char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return crc;
}

} // namespace

// The flash starts out erased, filled with 0xFF. A radio begins in its firmware unless the
// configuration puts it in the bootloader.
SimulatedBootloaderDevice::SimulatedBootloaderDevice(const Config& config)
    : _config(config)
    , _mode(config.kind == Kind::SiKRadio && !config.radioInBootloader ? Mode::RadioFirmware : Mode::Bootloader)
    , _flash(config.kind == Kind::SiKRadio ? radioFlashSize : static_cast<int>(config.flashSize), erased)
{
}

QByteArray SimulatedBootloaderDevice::receive(const QByteArray& bytes)
{
    // Recorded before any check, so the log also holds bytes that a silent, booted or unplugged
    // board ignores.
    _received += bytes;
    _pending += bytes;
    if (_config.fault == Fault::Silent || _config.fault == Fault::Streaming || _mode == Mode::Booted || _unplugged) {
        _pending.clear();
        return QByteArray();
    }
    QByteArray answer;
    // A radio sent into its bootloader goes on with the bytes that follow.
    for (Mode before = Mode::Booted; before != _mode && _mode != Mode::Booted && !_pending.isEmpty();) {
        // The loop repeats while a pass changes the mode. If "+++", "AT&UPDATE\r" and 21 20 arrive
        // together, the first pass enters command mode, the second the bootloader, and the third
        // answers the sync with 12 10. Starting from Booted guarantees a first pass.
        before = _mode;
        answer += _mode == Mode::Bootloader ? _bootloaderInput() : _radioInput();
    }
    return answer;
}

QByteArray SimulatedBootloaderDevice::_radioInput()
{
    if (_mode == Mode::RadioFirmware) {
        // Anything before the escape sequence is link data to the radio.
        const int escape = _pending.indexOf("+++");
        if (escape < 0) {
            // Keeps two bytes because an escape sequence may be split between calls: "++" now and
            // "+" next time still match.
            _pending = _pending.right(2);
            return QByteArray();
        }
        _pending.remove(0, escape + 3);
        _mode = Mode::RadioCommandMode;
        // The mode has already changed, so this fault hides the answer but not the switch.
        if (_config.fault == Fault::NoCommandModeAnswer) {
            return QByteArray();
        }
        return _config.fault == Fault::CommandModeWithoutOk ? QByteArray("ERROR\r\n") : QByteArray("OK\r\n");
    }
    QByteArray answer;
    int end = _pending.indexOf('\r');
    // Stops as soon as a line changes the mode: bytes after AT&UPDATE belong to the bootloader and
    // must not be read as text.
    while (_mode == Mode::RadioCommandMode && end >= 0) {
        const QByteArray line = _pending.left(end);
        _pending.remove(0, end + 1);
        if (_pending.startsWith('\n')) {
            _pending.remove(0, 1);
        }
        answer += _radioLine(line);
        end = _pending.indexOf('\r');
    }
    return answer;
}

// Answers one line, echoing it first as a modem does. With board id 78, ATI2 gives
// "ATI2\r\n78\r\n".
QByteArray SimulatedBootloaderDevice::_radioLine(const QByteArray& line)
{
    if (line == "ATI2") {
        const QByteArray echo = _config.fault == Fault::TruncatedEcho ? QByteArray("ATI") : line;
        const QByteArray boardId =
            _config.fault == Fault::BoardIdNotNumber ? QByteArray("HM-TRP") : QByteArray::number(_config.boardId);
        return echo + "\r\n" + boardId + "\r\n";
    }
    if (line == "AT&UPDATE") {
        _mode = Mode::Bootloader;
        return line + "\r\n";
    }
    if (line == "ATZ") {
        ++_radioRebootCount;
        // Back in firmware, the radio needs a new escape sequence before it takes commands again.
        _mode = Mode::RadioFirmware;
        return line + "\r\n";
    }
    return line + "\r\nERROR\r\n";
}

// Gives the full length including the command byte and the closing byte, 0 for an unknown byte and
// -1 while the length cannot be told yet. _pending must not be empty.
int SimulatedBootloaderDevice::_commandLength() const
{
    const bool radio = _config.kind == Kind::SiKRadio;
    switch (static_cast<quint8>(_pending[0])) {
    case getDevice:
        // A radio is asked without an argument; other boards get a byte that selects the
        // information wanted.
        return radio ? 2 : 3;
    case loadAddress:
        return radio ? 4 : 2;
    case progMulti:
        // The second byte counts the data, so a count of 4 makes 7 bytes: command, count, four
        // data bytes and the closing byte.
        return _pending.size() < 2 ? -1 : 3 + static_cast<quint8>(_pending[1]);
    case readMulti:
        return 3;
    case getSync:
    case chipErase:
    case getCrc:
    case boot:
        return 2;
    default:
        return 0;
    }
}

QByteArray SimulatedBootloaderDevice::_bootloaderInput()
{
    QByteArray answer;
    while (_mode == Mode::Bootloader && !_pending.isEmpty()) {
        const int length = _commandLength();
        if (length == 0) {
            // Line noise: a bootloader waits for a command byte it knows.
            _pending.remove(0, 1);
            continue;
        }
        // An incomplete command stays in _pending until more bytes arrive.
        if (length < 0 || _pending.size() < length) {
            break;
        }
        // The arguments leave out the command and closing bytes. For programming they still begin
        // with the count byte.
        const Command command{static_cast<quint8>(_pending[0]), _pending.mid(1, length - 2)};
        const bool terminated = static_cast<quint8>(_pending[length - 1]) == endOfCommand;
        _pending.remove(0, length);
        _commands.append(command);
        answer += terminated ? _answer(command) : _reply(invalid);
    }
    return answer;
}

QByteArray SimulatedBootloaderDevice::_reply(quint8 status) const
{
    return QByteArray(1, static_cast<char>(inSync)) + static_cast<char>(status);
}

QByteArray SimulatedBootloaderDevice::_flashCrc() const
{
    // Covers the whole flash, erased bytes included, so the other side must count the space behind
    // its image as 0xFF.
    const quint32 crc = bootloaderCrc(_flash);
    return littleEndian32(_config.fault == Fault::CrcMismatch ? crc ^ 1u : crc);
}

QByteArray SimulatedBootloaderDevice::_answer(const Command& command)
{
    // Checked before the command is carried out, so an erase or write that pulls the plug leaves
    // the flash unchanged.
    if (_config.fault == Fault::UnplugOnCommand && command.code == _config.faultCommand) {
        _unplugged = true;
        return QByteArray();
    }
    QByteArray answer = _commandAnswer(command);
    // A faulty reply still comes after the command's data, as a board sends it.
    if (command.code == _config.faultCommand && answer.size() >= 2) {
        if (_config.fault == Fault::WrongInSync) {
            // Replaces only the two reply bytes at the end; data before them stays, and the
            // command has already taken effect.
            answer.chop(2);
            answer += QByteArray(1, static_cast<char>(wrongInSyncByte)) + static_cast<char>(ok);
        } else if (_config.fault == Fault::Status) {
            answer.chop(2);
            answer += _reply(_config.faultStatus);
        }
    }
    return answer;
}

QByteArray SimulatedBootloaderDevice::_commandAnswer(const Command& command)
{
    switch (command.code) {
    case getSync:
        return _reply(ok);
    case getDevice:
        if (_config.kind == Kind::SiKRadio) {
            // Just the low byte of the board id fits in a radio's answer.
            return QByteArray(1, static_cast<char>(_config.boardId)) + static_cast<char>(radioFrequencyCode) +
                   _reply(ok);
        }
        switch (static_cast<quint8>(command.arguments[0])) {
        case infoBootloaderRevision:
            return littleEndian32(_config.bootloaderRevision) + _reply(ok);
        case infoBoardId:
            return littleEndian32(_config.boardId) + _reply(ok);
        case infoFlashSize:
            return littleEndian32(_config.flashSize) + _reply(ok);
        default:
            return _reply(invalid);
        }
    case chipErase:
        _flash.fill(erased);
        // Programming can start at 0 right after an erase, without loading an address.
        _address = 0;
        return _reply(ok);
    case loadAddress:
        // A radio sends the low byte first, so 00 01 means 0x0100. For other boards the command
        // only rewinds to 0.
        _address = _config.kind == Kind::SiKRadio ? static_cast<quint8>(command.arguments[0]) |
                                                        (static_cast<quint32>(static_cast<quint8>(command.arguments[1])) << 8)
                                                  : 0;
        return _reply(ok);
    case progMulti: {
        const QByteArray data = command.arguments.mid(1);
        // Empty data or data that would run past the end is refused, with flash and address left
        // as they were.
        if (data.isEmpty() || _address + static_cast<quint32>(data.size()) > static_cast<quint32>(_flash.size())) {
            return _reply(failed);
        }
        _flash.replace(static_cast<int>(_address), data.size(), data);
        // Moving on lets successive blocks follow each other without a new address; reading
        // advances the same way.
        _address += static_cast<quint32>(data.size());
        return _reply(ok);
    }
    case readMulti: {
        const int count = static_cast<quint8>(command.arguments[0]);
        if (_address + static_cast<quint32>(count) > static_cast<quint32>(_flash.size())) {
            return _reply(failed);
        }
        QByteArray data = _flash.mid(static_cast<int>(_address), count);
        if (_config.fault == Fault::ChangedReadBack && _config.faultAddress >= _address &&
            _config.faultAddress < _address + static_cast<quint32>(count)) {
            // With a read of 0x40 bytes at 0x100 and a fault address of 0x110, byte 0x10 of the
            // answer is altered. The XOR always changes the byte, while the flash itself keeps the
            // right value.
            const int offset = static_cast<int>(_config.faultAddress - _address);
            data[offset] = static_cast<char>(data[offset] ^ 0x5A);
        }
        _address += static_cast<quint32>(count);
        return data + _reply(ok);
    }
    case getCrc:
        return _flashCrc() + _reply(ok);
    case boot:
        ++_bootCount;
        _mode = Mode::Booted;
        // Booting sends no reply, and from here on receive() discards its input.
        return QByteArray();
    default:
        return _reply(invalid);
    }
}
