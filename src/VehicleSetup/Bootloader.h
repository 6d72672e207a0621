#pragma once

#include <QObject>
#include <QString>

#include <functional>

class FirmwareImage;
class QDeadlineTimer;
class QSerialPort;

// Talks to the bootloader of a board on a USB serial port: a PX4 bootloader,
// or a SiK radio that is first asked to enter its own. Lives on the flashing
// thread; every operation blocks it until done or timed out, and a failure
// leaves one error text that each step prefixes with its context.
class Bootloader : public QObject
{
    Q_OBJECT

public:
    Bootloader(bool sikRadio, QObject* parent);
    ~Bootloader() override;

    // Every wait and pause is multiplied by this factor; tests shorten them so
    // that a silent board fails quickly. 1 in the program.
    static void setTimeoutScale(double factor);

    bool open(const QString& portName);
    bool getBoardInfo(quint32& bootloaderVersion, quint32& boardId, quint32& flashSize);
    bool startFlashSequence();
    bool erase();
    bool program(const FirmwareImage* image);
    // Ends with the boot command whatever the outcome.
    bool verify(const FirmwareImage* image);
    bool reboot();
    QString errorString() const { return _errorString; }
    void close();

signals:
    void updateProgress(int curr, int total);

private:
    bool _write(const QByteArray& bytes);
    // The port's device has gone (the board was unplugged).
    bool _portGone() const;
    static QDeadlineTimer _deadline(int timeoutMs);
    // Waits for more input until the deadline. False, with the error text
    // set, on time-out, on a port whose device has gone, and when the
    // flashing thread is asked to stop.
    bool _waitForInput(const QDeadlineTimer& deadline);
    bool _readBytes(QByteArray& bytes, int count, int timeoutMs);
    bool _readCommandReply(int timeoutMs);
    bool _getDeviceValue(quint8 param, quint32& value);
    bool _sendCommand(quint8 command, int timeoutMs);
    bool _syncBootloader();
    QString _readRadioLine();
    bool _getPX4BoardInfo();
    bool _getRadioBoardInfo();
    bool _enterRadioCommandMode();
    bool _programChunk(const QByteArray& chunk);
    bool _readChunk(int count, QByteArray& chunk);
    bool _setLoadAddress(quint16 address);
    bool _compare(const QByteArray& expected, const QByteArray& actual, quint32 address);
    bool _binProgram(const FirmwareImage* image);
    // Handles one piece of an ihx block, loaded from address plus offset.
    using IhxPieceHandler = std::function<bool(quint16 address, int offset, const QByteArray& piece)>;
    // Sets each block's load address and hands it on in pieces of at most
    // pieceSize bytes, reporting progress; addressError takes the address.
    bool _walkIhxBlocks(const FirmwareImage* image, int pieceSize, const QString& addressError,
                        const IhxPieceHandler& handlePiece);
    bool _ihxProgram(const FirmwareImage* image);
    bool _verifyImageCrc();
    bool _binVerifyBytes(const FirmwareImage* image);
    bool _ihxVerifyBytes(const FirmwareImage* image);
    void _pause(int ms) const;
    static int _scaled(int ms);

    QSerialPort* const _port;
    const bool _sikRadio;
    bool _inBootloader = false;
    quint32 _boardId = 0;
    quint32 _boardFlashSize = 0;
    quint32 _bootloaderVersion = 0;
    quint32 _imageCrc = 0;
    QString _errorString;
};
