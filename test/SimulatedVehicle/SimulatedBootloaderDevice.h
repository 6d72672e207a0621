#pragma once

#include <QByteArray>
#include <QList>

// A board as its USB serial port shows it while it is flashed: a PX4
// bootloader, or a SiK radio in its AT firmware that can be sent into its
// own bootloader. Bytes in, bytes out; it keeps what was programmed so tests
// can compare the flash with the image. Not thread-safe: its owner guards it.
class SimulatedBootloaderDevice
{
public:
    enum class Kind { PX4, SiKRadio };

    enum class Fault {
        None,
        // Answers nothing at all.
        Silent,
        // Answers the fault command with a first byte other than in-sync.
        WrongInSync,
        // Answers the fault command with in-sync and the fault status.
        Status,
        // Reports a flash CRC one off from the true one.
        CrcMismatch,
        // Reads back one changed byte at the fault address.
        ChangedReadBack,
        // Radio: no answer to "+++".
        NoCommandModeAnswer,
        // Radio: answers "+++" without "OK".
        CommandModeWithoutOk,
        // Radio: echoes "ATI2" cut short.
        TruncatedEcho,
        // Radio: answers "ATI2" with a line that is no number.
        BoardIdNotNumber,
        // Answers nothing, and streams NMEA sentences without pause, as a
        // GPS behind a serial adapter does.
        Streaming,
        // The board is unplugged when the fault command arrives.
        UnplugOnCommand,
    };

    struct Config {
        Kind kind = Kind::PX4;
        quint32 bootloaderRevision = 5;
        quint32 boardId = 9;
        quint32 flashSize = 1024;
        // A radio whose bootloader already runs when the port opens.
        bool radioInBootloader = false;
        Fault fault = Fault::None;
        quint8 faultCommand = 0;
        quint8 faultStatus = 0;
        quint32 faultAddress = 0;
    };

    // A bootloader command as received: its byte and its argument bytes.
    struct Command {
        quint8 code = 0;
        QByteArray arguments;
    };

    static constexpr quint8 wrongInSyncByte = 0x41;
    // The second byte of a radio bootloader's get-device answer.
    static constexpr quint8 radioFrequencyCode = 0x43;

    explicit SimulatedBootloaderDevice(const Config& config);

    // What the board sends back for these bytes.
    QByteArray receive(const QByteArray& bytes);

    QByteArray flash() const { return _flash; }
    QList<Command> commands() const { return _commands; }
    QByteArray received() const { return _received; }
    int bootCount() const { return _bootCount; }
    int radioRebootCount() const { return _radioRebootCount; }
    bool unplugged() const { return _unplugged; }

private:
    enum class Mode { RadioFirmware, RadioCommandMode, Bootloader, Booted };

    QByteArray _radioInput();
    QByteArray _radioLine(const QByteArray& line);
    QByteArray _bootloaderInput();
    int _commandLength() const;
    QByteArray _answer(const Command& command);
    QByteArray _commandAnswer(const Command& command);
    QByteArray _reply(quint8 status) const;
    QByteArray _flashCrc() const;

    const Config _config;
    Mode _mode;
    QByteArray _pending;
    QByteArray _flash;
    quint32 _address = 0;
    QList<Command> _commands;
    QByteArray _received;
    int _bootCount = 0;
    int _radioRebootCount = 0;
    bool _unplugged = false;
};
