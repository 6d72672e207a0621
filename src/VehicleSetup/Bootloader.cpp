/*
 * Flashes firmware over a serial port, either to a board with the PX4 bootloader or to a SiK
 * radio, which may first have to be brought out of its AT firmware. The calls build on each other:
 * open, getBoardInfo, startFlashSequence, erase, program, verify. getBoardInfo stores the revision
 * and flash size that program and verify rely on, and program leaves the CRC that verify may
 * compare. Commands go out through _write and are answered through _readBytes and
 * _readCommandReply, which block the calling thread up to a deadline. A failing step returns false
 * with its reason in _errorString, to which outer steps often add their own context.
 */
#include "Bootloader.h"

#include "BootloaderCrc.h"
#include "FirmwareImage.h"
#include "TavLoggingCategory.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// The PX4 bootloader's wire protocol.
constexpr quint8 protoInSync = 0x12;
// The status codes below arrive as the second byte of a reply, after protoInSync.
constexpr quint8 protoOk = 0x10;
constexpr quint8 protoFailed = 0x11;
constexpr quint8 protoInvalid = 0x13;
constexpr quint8 protoBadSiliconRev = 0x14;
// Closes each binary command; the AT commands to a radio end in a line break or in nothing
// instead.
constexpr quint8 protoEndOfCommand = 0x20;
constexpr quint8 protoGetSync = 0x21;
constexpr quint8 protoGetDevice = 0x22;
constexpr quint8 protoChipErase = 0x23;
// Begins read-back verification on PX4 boards; sets the address on radios.
constexpr quint8 protoLoadAddress = 0x24;
// Followed by a one-byte count and that many data bytes.
constexpr quint8 protoProgMulti = 0x27;
// Followed by a one-byte count; the data comes back ahead of the usual two-byte reply.
constexpr quint8 protoReadMulti = 0x28;
constexpr quint8 protoGetCrc = 0x29;
constexpr quint8 protoBoot = 0x30;

// Parameters of protoGetDevice, each answered with a four-byte little-endian value.
constexpr quint8 infoBootloaderRevision = 1;
constexpr quint8 infoBoardId = 2;
constexpr quint8 infoFlashSize = 4;

// The sync byte and the status byte.
constexpr int replyBytes = 2;
constexpr int deviceValueBytes = 4;
constexpr int crcBytes = 4;
// A radio bootloader answers get-device with its board id and one more byte.
constexpr int radioDeviceBytes = 2;
// Chunk sizes travel in a single byte, so neither of these limits may go above 255.
constexpr int progMultiMax = 64;
constexpr int readMultiMax = 40;
// Both ends are accepted: revisions 2 to 5 pass, 1 and 6 are turned down.
constexpr quint32 minBootloaderRevision = 2;
constexpr quint32 maxBootloaderRevision = 5;
// Boards from this revision on compute the flash CRC themselves.
constexpr quint32 crcBootloaderRevision = 3;

// The older board of a shared family reports the newer board's id only in
// its newer bootloaders; the flash size tells the two apart.
constexpr quint32 familyNewerRevision = 5;
// That is 1008 KiB. Only a flash strictly larger than this counts as the newer board.
constexpr quint32 familyOlderFlashSize = 0xFC000;
// Far above any board's flash. The CRC of an image covers the whole flash,
// so a size the board misreports would otherwise hold the flashing thread
// for minutes.
constexpr quint32 maxFlashSize = 64 * 1024 * 1024;

// Bootloaders are spoken to at this rate, a radio's AT firmware at the one below, so the port
// changes rate when a radio moves from one to the other.
constexpr qint32 portBaudRate = QSerialPort::Baud115200;
constexpr qint32 radioCommandBaudRate = QSerialPort::Baud57600;

// All times here pass through _scaled before use.
constexpr int replyTimeoutMs = 2000;
// The reply to an erase only comes when the whole chip is done, hence far longer than an ordinary
// reply.
constexpr int eraseTimeoutMs = 20000;
constexpr int crcDataTimeoutMs = 5000;
// The longest single wait, and so about the longest time before a request to stop the thread is
// noticed.
constexpr int readPollMs = 100;
constexpr int syncAttempts = 3;
constexpr int radioAnswerTimeoutMs = 2000;
constexpr int radioLineTimeoutMs = 2000;
constexpr int radioUpdateTimeoutMs = 1500;
constexpr int radioSettleMs = 1000;
constexpr int rebootSettleMs = 1000;

// Sent without a line ending, unlike the other radio commands.
const char* const radioCommandMode = "+++";
const char* const radioCommandModeOk = "OK";
const char* const radioBoardIdCommand = "ATI2\r\n";
// The radio repeats the command as a line of its own before it answers.
const char* const radioBoardIdEcho = "ATI2";
const char* const radioReboot = "ATZ\r\n";
const char* const radioUpdate = "AT&UPDATE\r\n";

// Shared by every Bootloader in the process; atomic so that it can be set from another thread than
// the one that flashes.
std::atomic<double> timeoutScale{1.0};

// Pads with zeros up to the width and never cuts: hex(10, 4) gives "000a", while a larger value
// simply comes out longer.
QString hex(quint32 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0'));
}

QByteArray command(std::initializer_list<quint8> bytes)
{
    QByteArray result;
    for (const quint8 byte : bytes) {
        result.append(static_cast<char>(byte));
    }
    return result;
}

// Needs at least four bytes. The bytes 01 02 03 04 give 0x04030201. Each char passes through
// quint8 first, as a signed char of 0xFF would otherwise widen to 0xFFFFFFFF and swamp the higher
// bytes.
quint32 littleEndian32(const QByteArray& bytes)
{
    return static_cast<quint8>(bytes[0]) | (static_cast<quint32>(static_cast<quint8>(bytes[1])) << 8) |
           (static_cast<quint32>(static_cast<quint8>(bytes[2])) << 16) |
           (static_cast<quint32>(static_cast<quint8>(bytes[3])) << 24);
}

} // namespace

// The port is a child object, so it is deleted along with this one. sikRadio picks the protocol
// path for the whole life of the object.
Bootloader::Bootloader(bool sikRadio, QObject* parent)
    : QObject(parent)
    , _port(new QSerialPort(this))
    , _sikRadio(sikRadio)
{
}

Bootloader::~Bootloader()
{
    close();
}

void Bootloader::setTimeoutScale(double factor)
{
    timeoutScale = factor;
}

// Never gives less than 1 ms: with a factor of 0.01 a 2000 ms timeout becomes 20 ms, and a factor
// of 0 still leaves 1.
int Bootloader::_scaled(int ms)
{
    return std::max(1, static_cast<int>(std::lround(ms * timeoutScale.load())));
}

void Bootloader::_pause(int ms) const
{
    QThread::msleep(static_cast<unsigned long>(_scaled(ms)));
}

// On failure the port stays closed and _errorString holds the system's reason. The rate set here
// is the bootloader's, since the first attempt in getBoardInfo is a sync at that rate, for radios
// too.
bool Bootloader::open(const QString& portName)
{
    qCDebug(FirmwareUpgradeLog) << "open:" << portName;
    _port->setPortName(portName);
    _port->setBaudRate(portBaudRate);
    _port->setDataBits(QSerialPort::Data8);
    _port->setParity(QSerialPort::NoParity);
    _port->setStopBits(QSerialPort::OneStop);
    _port->setFlowControl(QSerialPort::NoFlowControl);
    if (!_port->open(QIODevice::ReadWrite)) {
        _errorString = tr("Open failed on port %1: %2").arg(portName, _port->errorString());
        qCDebug(FirmwareUpgradeLog) << _errorString;
        return false;
    }
    if (_sikRadio) {
        // The radio needs this long after the port opens before it listens.
        _pause(radioSettleMs);
    }
    return true;
}

void Bootloader::close()
{
    _port->close();
}

// Returns true once the bytes are handed on, not when the board has taken them; only a reply
// proves that.
bool Bootloader::_write(const QByteArray& bytes)
{
    // Clears what an earlier wait or write left behind, so that _portGone below judges this write
    // alone.
    _port->clearError();
    const qint64 written = _port->write(bytes);
    if (written < 0) {
        _errorString = tr("Write failed: %1").arg(_port->errorString());
        qCWarning(FirmwareUpgradeLog) << _errorString;
        return false;
    }
    if (written != bytes.size()) {
        _errorString = tr("Incorrect number of bytes returned for write: actual(%1) expected(%2)")
                           .arg(written)
                           .arg(bytes.size());
        qCWarning(FirmwareUpgradeLog) << _errorString;
        return false;
    }
    // The bytes only leave the buffer here: an unplugged board shows now.
    _port->flush();
    if (_portGone()) {
        _errorString = tr("Write failed: %1").arg(_port->errorString());
        qCWarning(FirmwareUpgradeLog) << _errorString;
        return false;
    }
    return true;
}

// Tells a lost device from mere silence. A wait that runs out sets a timeout error on the port,
// which falls under default and does not count as gone. Callers also use this to decide whether
// they may replace the error text.
bool Bootloader::_portGone() const
{
    switch (_port->error()) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        return true;
    default:
        return false;
    }
}

QDeadlineTimer Bootloader::_deadline(int timeoutMs)
{
    return QDeadlineTimer(_scaled(timeoutMs));
}

// Returns true when new bytes arrive, not when a wanted number is there, so callers loop and pass
// the same deadline again. It returns false on a stop request, a lost port or an expired deadline,
// with _errorString set in each case.
bool Bootloader::_waitForInput(const QDeadlineTimer& deadline)
{
    // A port whose device has gone returns from every wait at once: without
    // the error check this would spin until the deadline and then blame the
    // board's silence.
    while (!deadline.hasExpired()) {
        if (QThread::currentThread()->isInterruptionRequested()) {
            _errorString = tr("Flashing thread stopped");
            return false;
        }
        _port->clearError();
        // Waits for a poll interval or the time left, whichever is shorter: with 30 ms left and a
        // 100 ms poll it waits 30. The lower bound of 1 keeps the wait valid if the deadline runs
        // out just after the loop's check.
        const int waitMs =
            static_cast<int>(qMin<qint64>(_scaled(readPollMs), qMax<qint64>(1, deadline.remainingTime())));
        if (_port->waitForReadyRead(waitMs)) {
            return true;
        }
        if (_portGone()) {
            _errorString = tr("Read failed: error: %1").arg(_port->errorString());
            qCWarning(FirmwareUpgradeLog) << _errorString;
            return false;
        }
    }
    _errorString = tr("Timeout waiting for bytes to be available");
    return false;
}

// The timeout covers all the bytes together, so a slow trickle can't extend it. Bytes already
// buffered are returned without any wait. On a timeout, what did arrive stays in the port's
// buffer.
bool Bootloader::_readBytes(QByteArray& bytes, int count, int timeoutMs)
{
    const QDeadlineTimer deadline = _deadline(timeoutMs);
    while (_port->bytesAvailable() < count) {
        if (!_waitForInput(deadline)) {
            return false;
        }
    }
    bytes = _port->read(count);
    if (bytes.size() != count) {
        _errorString = tr("Read failed: error: %1").arg(_port->errorString());
        return false;
    }
    return true;
}

// Takes exactly two bytes, so a command's data must be read before this is called or data would be
// taken for the reply. Only sync followed by OK succeeds; for example 0x12 0x11 is a command the
// board understood but failed.
bool Bootloader::_readCommandReply(int timeoutMs)
{
    QByteArray reply;
    if (!_readBytes(reply, replyBytes, timeoutMs)) {
        _errorString.prepend(tr("Get Command Response: "));
        return false;
    }
    const quint8 sync = static_cast<quint8>(reply[0]);
    const quint8 status = static_cast<quint8>(reply[1]);
    if (sync != protoInSync) {
        _errorString = tr("Invalid sync response: 0x%1 0x%2").arg(hex(sync, 2), hex(status, 2));
        return false;
    }
    switch (status) {
    case protoOk:
        return true;
    case protoFailed:
        _errorString = tr("Command failed: 0x%1 (%2)").arg(hex(status, 2), QStringLiteral("PROTO_FAILED"));
        return false;
    case protoInvalid:
        _errorString = tr("Command failed: 0x%1 (%2)").arg(hex(status, 2), QStringLiteral("PROTO_INVALID"));
        return false;
    case protoBadSiliconRev:
        _errorString = tr("This board is using a microcontroller with faulty silicon and an incorrect "
                          "configuration and should be put out of service.");
        return false;
    default:
        _errorString = tr("Command failed: 0x%1 (%2)").arg(hex(status, 2), tr("Unknown response code"));
        return false;
    }
}

bool Bootloader::_getDeviceValue(quint8 param, quint32& value)
{
    QByteArray data;
    // The order of the chain is the order on the wire: the command, four bytes of value, then the
    // reply. The first failure stops it, and value is left as it was.
    if (!_write(command({protoGetDevice, param, protoEndOfCommand})) ||
        !_readBytes(data, deviceValueBytes, replyTimeoutMs) || !_readCommandReply(replyTimeoutMs)) {
        _errorString.prepend(tr("Get Device: "));
        return false;
    }
    value = littleEndian32(data);
    return true;
}

// For commands that carry no data either way. The caller chooses the timeout, as an erase takes
// far longer than a sync.
bool Bootloader::_sendCommand(quint8 commandByte, int timeoutMs)
{
    if (!_write(command({commandByte, protoEndOfCommand})) || !_readCommandReply(timeoutMs)) {
        _errorString.prepend(tr("Send Command: "));
        return false;
    }
    return true;
}

bool Bootloader::_syncBootloader()
{
    // Leftover bytes would be read as the reply and fail the sync check, so they are dropped
    // before the first attempt.
    _port->clear(QSerialPort::Input);
    QString prefixes;
    for (int attempt = 0; attempt < syncAttempts; ++attempt) {
        if (_sendCommand(protoGetSync, replyTimeoutMs)) {
            _inBootloader = true;
            return true;
        }
        // One prefix for each failed attempt: after three, the message starts with "Sync: Sync:
        // Sync: " ahead of the last attempt's reason. A silent board costs three reply timeouts, 6
        // seconds unscaled.
        prefixes += tr("Sync: ");
    }
    _errorString.prepend(prefixes);
    return false;
}

// Reads up to a carriage return and line feed and returns the text without them: "5\r\n" gives
// "5". A timeout or lost port gives an empty string, the same as an empty line, so callers must
// check the content. A line feed before any carriage return is kept as text.
QString Bootloader::_readRadioLine()
{
    const QDeadlineTimer deadline = _deadline(radioLineTimeoutMs);
    QString line;
    bool carriageReturn = false;
    while (!deadline.hasExpired()) {
        if (_port->bytesAvailable() == 0 && !_waitForInput(deadline)) {
            return QString();
        }
        char c = 0;
        if (!_port->getChar(&c)) {
            continue;
        }
        if (c == '\r') {
            carriageReturn = true;
        } else if (c == '\n' && carriageReturn) {
            return line;
        } else {
            line.append(QLatin1Char(c));
        }
    }
    return QString();
}

// The three outputs are written only on success. The same values stay in members, which program
// and verify use later, so this has to run before them on the same object.
bool Bootloader::getBoardInfo(quint32& bootloaderVersion, quint32& boardId, quint32& flashSize)
{
    if (!(_sikRadio ? _getRadioBoardInfo() : _getPX4BoardInfo())) {
        qCDebug(FirmwareUpgradeLog) << "getBoardInfo failed:" << _errorString;
        _errorString.prepend(tr("Get Board Info: "));
        return false;
    }
    bootloaderVersion = _bootloaderVersion;
    boardId = _boardId;
    flashSize = _boardFlashSize;
    return true;
}

bool Bootloader::_getPX4BoardInfo()
{
    if (!_syncBootloader() || !_getDeviceValue(infoBootloaderRevision, _bootloaderVersion)) {
        return false;
    }
    // Checked before anything else is asked, so an unsupported bootloader gets no further
    // commands.
    if (_bootloaderVersion < minBootloaderRevision || _bootloaderVersion > maxBootloaderRevision) {
        _errorString = tr("Found unsupported bootloader version: %1").arg(_bootloaderVersion);
        return false;
    }
    if (!_getDeviceValue(infoBoardId, _boardId)) {
        return false;
    }
    if (!_getDeviceValue(infoFlashSize, _boardFlashSize)) {
        qCWarning(FirmwareUpgradeLog) << _errorString;
        return false;
    }
    if (_boardFlashSize > maxFlashSize) {
        _errorString = tr("Found unsupported flash size: %1").arg(_boardFlashSize);
        return false;
    }
    // All three conditions are needed: a board of the family with revision 5 but a flash of
    // exactly 0xFC000 keeps the id it reported, and so does a larger one with revision 4.
    if (_boardId == FirmwareImage::familyBoardId && _bootloaderVersion >= familyNewerRevision &&
        _boardFlashSize > familyOlderFlashSize) {
        _boardId = FirmwareImage::familyNewerBoardId;
    }
    return true;
}

bool Bootloader::_getRadioBoardInfo()
{
    // Only whether the radio answered counts: it may still run its AT firmware.
    _syncBootloader();
    // A radio reports neither value, so both are zero rather than left over from an earlier board.
    _bootloaderVersion = 0;
    _boardFlashSize = 0;

    // Set by a successful sync. Here get-device takes no parameter, unlike on PX4 boards.
    if (_inBootloader) {
        qCDebug(FirmwareUpgradeLog) << "Radio in bootloader mode already";
        QByteArray data;
        if (!_write(command({protoGetDevice, protoEndOfCommand})) ||
            !_readBytes(data, radioDeviceBytes, replyTimeoutMs) || !_readCommandReply(replyTimeoutMs)) {
            _errorString.prepend(tr("Get Board Id: "));
            return false;
        }
        // Only the first of the two bytes is the id; the second is read to keep it out of the
        // reply that follows.
        _boardId = static_cast<quint8>(data[0]);
        return true;
    }

    qCDebug(FirmwareUpgradeLog) << "Radio in normal mode";
    if (!_enterRadioCommandMode()) {
        return false;
    }
    if (!_write(QByteArray(radioBoardIdCommand))) {
        return false;
    }
    // The echo has to be consumed first, or it would be parsed as the board id in the next read.
    if (_readRadioLine() != QLatin1String(radioBoardIdEcho)) {
        // A lost port already has a more exact reason in _errorString, so the general message is
        // only used while the port is still there.
        if (!_portGone()) {
            _errorString = tr("Radio did not respond to ATI2 command");
        }
        return false;
    }
    bool ok = false;
    const quint32 boardId = _readRadioLine().toUInt(&ok, 10);
    if (!ok) {
        if (!_portGone()) {
            _errorString = tr("Radio did not return board id");
        }
        return false;
    }
    _boardId = boardId;
    return true;
}

bool Bootloader::_enterRadioCommandMode()
{
    // Clears the input before "+++" goes out, so that an "OK" from earlier traffic is not taken
    // for the answer.
    _port->clear(QSerialPort::Input);
    _port->setBaudRate(radioCommandBaudRate);
    if (!_write(QByteArray(radioCommandMode))) {
        return false;
    }
    // One deadline for the whole answer, which may come in pieces: a port
    // that streams other data (a GPS, a radio passing telemetry on) never
    // falls silent and would otherwise hold the flashing thread for ever.
    const QDeadlineTimer deadline = _deadline(radioAnswerTimeoutMs);
    QByteArray answer;
    while (!answer.contains(radioCommandModeOk)) {
        if (!_waitForInput(deadline)) {
            if (!_portGone()) {
                _errorString = answer.isEmpty() ? tr("Unable to put radio into command mode +++")
                                                : tr("Radio did not respond to command mode");
            }
            return false;
        }
        // Only the tail can hold the start of an answer split over reads.
        answer = answer.right(2) + _port->readAll();
    }
    return true;
}

// Brings a radio from its AT firmware into its bootloader; a PX4 board or a radio already there
// needs nothing. It relies on getBoardInfo having left the radio in command mode at the AT rate,
// or the update command would not be understood.
bool Bootloader::startFlashSequence()
{
    if (!_sikRadio || _inBootloader) {
        return true;
    }
    if (!_write(QByteArray(radioUpdate))) {
        return false;
    }
    // Any byte will do as a sign that the radio took the command. Its value is not looked at, and
    // the sync below discards it.
    if (_port->bytesAvailable() == 0 && !_waitForInput(_deadline(radioUpdateTimeoutMs))) {
        if (!_portGone()) {
            _errorString = tr("Unable to reboot radio (ready read)");
        }
        return false;
    }
    // Must follow the wait: the radio's answer still comes at the AT rate, its bootloader talks at
    // this one.
    _port->setBaudRate(portBaudRate);
    return _syncBootloader();
}

bool Bootloader::erase()
{
    return _sendCommand(protoChipErase, eraseTimeoutMs);
}

// Expects a chip already erased. For a bin image it also leaves _imageCrc behind for verify.
bool Bootloader::program(const FirmwareImage* image)
{
    return image->isBinFormat() ? _binProgram(image) : _ihxProgram(image);
}

// Sends the command byte, the count, the data and the end byte in one write. Callers keep the
// chunk within progMultiMax, so the count always fits its byte.
bool Bootloader::_programChunk(const QByteArray& chunk)
{
    return _write(command({protoProgMulti, static_cast<quint8>(chunk.size())}) + chunk +
                  command({protoEndOfCommand})) &&
           _readCommandReply(replyTimeoutMs);
}

bool Bootloader::_readChunk(int count, QByteArray& chunk)
{
    return _write(command({protoReadMulti, static_cast<quint8>(count), protoEndOfCommand})) &&
           _readBytes(chunk, count, replyTimeoutMs) && _readCommandReply(replyTimeoutMs);
}

// The low byte goes first: 0x1234 is sent as 0x34, 0x12.
bool Bootloader::_setLoadAddress(quint16 address)
{
    return _write(command({protoLoadAddress, static_cast<quint8>(address & 0xFF), static_cast<quint8>(address >> 8),
                           protoEndOfCommand})) &&
           _readCommandReply(replyTimeoutMs);
}

// Stops at the first difference and names its address, which is the given start plus the offset.
// actual must be at least as long as expected; _readChunk sees to that by reading exactly the
// count asked for.
bool Bootloader::_compare(const QByteArray& expected, const QByteArray& actual, quint32 address)
{
    for (int i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            _errorString = tr("Compare failed: expected(0x%1) actual(0x%2) at address: 0x%3")
                               .arg(hex(static_cast<quint8>(expected[i]), 2), hex(static_cast<quint8>(actual[i]), 2),
                                    hex(address + static_cast<quint32>(i), 8));
            return false;
        }
    }
    return true;
}

bool Bootloader::_binProgram(const FirmwareImage* image)
{
    QFile firmwareFile(image->binFilePath());
    if (!firmwareFile.open(QIODevice::ReadOnly)) {
        _errorString = tr("Unable to open firmware file %1: %2").arg(image->binFilePath(), firmwareFile.errorString());
        return false;
    }
    const qint64 fileSize = firmwareFile.size();
    BootloaderCrc crc;
    qint64 sent = 0;
    while (sent < fileSize) {
        // A file of 150 bytes goes out as 64, 64 and 22. No address is sent: the board places each
        // chunk after the last.
        const int count = static_cast<int>(std::min<qint64>(progMultiMax, fileSize - sent));
        const QByteArray chunk = firmwareFile.read(count);
        if (chunk.size() != count) {
            _errorString = tr("Firmware file read failed: %1").arg(firmwareFile.errorString());
            return false;
        }
        if (!_programChunk(chunk)) {
            // The two-argument arg fills both places in one pass, so a percent sign and digit
            // inside the nested error text are not taken for a placeholder.
            _errorString = tr("Flash failed: %1 at address 0x%2").arg(_errorString, hex(static_cast<quint32>(sent), 8));
            return false;
        }
        crc.add(chunk.constData(), chunk.size());
        sent += count;
        emit updateProgress(static_cast<int>(sent), static_cast<int>(fileSize));
    }
    firmwareFile.close();
    // The board's CRC covers its whole flash, erased to 0xFF past the image.
    if (sent < _boardFlashSize) {
        // An image of 1000 bytes on a flash of 4096 adds 3096 bytes of 0xFF. Without them the sum
        // would differ from the board's even after a perfect write.
        crc.addRepeated(FirmwareImage::erasedFlashByte, _boardFlashSize - static_cast<quint32>(sent));
    }
    _imageCrc = crc.value();
    return true;
}

// Shared by programming and verifying, so both visit the same blocks in the same order.
// addressError must contain %1 for the address. The handler gets the block's address, the piece's
// offset in it and the bytes, and sets _errorString itself before returning false.
bool Bootloader::_walkIhxBlocks(const FirmwareImage* image, int pieceSize, const QString& addressError,
                                const IhxPieceHandler& handlePiece)
{
    int done = 0;
    for (quint16 index = 0; index < image->ihxBlockCount(); ++index) {
        quint16 address = 0;
        QByteArray bytes;
        if (!image->ihxBlock(index, address, bytes)) {
            _errorString = tr("Unable to retrieve block from ihx: index %1").arg(index);
            return false;
        }
        qCDebug(FirmwareUpgradeVerboseLog) << QStringLiteral("Bootloader - ihx address:0x%1 size:%2 block:%3")
                                                  .arg(hex(address, 4))
                                                  .arg(bytes.size())
                                                  .arg(index);
        // Sent once for each block, not for each piece, so the handler must take the pieces in
        // order and whole for the radio's own position to stay in step.
        if (!_setLoadAddress(address)) {
            _errorString = addressError.arg(hex(address, 8));
            return false;
        }
        // A block of 100 bytes with a piece size of 40 yields 40, 40 and 20; an empty block sets
        // its address and yields nothing.
        for (int offset = 0; offset < bytes.size(); offset += pieceSize) {
            const QByteArray piece = bytes.mid(offset, pieceSize);
            if (!handlePiece(address, offset, piece)) return false;
            done += piece.size();
            emit updateProgress(done, static_cast<int>(image->imageSize()));
        }
    }
    return true;
}

bool Bootloader::_ihxProgram(const FirmwareImage* image)
{
    return _walkIhxBlocks(image, progMultiMax, tr("Unable to set flash start address: 0x%1"),
                          [this](quint16 address, int /*offset*/, const QByteArray& piece) {
                              if (_programChunk(piece)) return true;
                              _errorString = tr("Flash failed: %1 at address 0x%2").arg(_errorString, hex(address, 8));
                              return false;
                          });
}

// Picks the check by format and revision: ihx images are read back, bin images are compared by CRC
// from revision 3 on and read back on revision 2. The board is rebooted whatever the outcome, so
// it can't be called twice in one session.
bool Bootloader::verify(const FirmwareImage* image)
{
    bool verified = false;
    if (!image->isBinFormat()) {
        verified = _ihxVerifyBytes(image);
    } else if (_bootloaderVersion >= crcBootloaderRevision) {
        verified = _verifyImageCrc();
    } else {
        verified = _binVerifyBytes(image);
    }
    // The board must not stay in its bootloader, but the check's reason is
    // what the user needs to read.
    const QString checkError = _errorString;
    // Its result is ignored and does not change the outcome; a failed write in here would
    // overwrite _errorString, hence the copy.
    reboot();
    _errorString = checkError;
    return verified;
}

bool Bootloader::_verifyImageCrc()
{
    QByteArray data;
    // The board sums its whole flash before it answers, so the first bytes get a longer timeout
    // than the reply after them. _imageCrc has to come from a _binProgram run on this object.
    if (!_write(command({protoGetCrc, protoEndOfCommand})) || !_readBytes(data, crcBytes, crcDataTimeoutMs) ||
        !_readCommandReply(replyTimeoutMs)) {
        return false;
    }
    const quint32 boardCrc = littleEndian32(data);
    if (boardCrc != _imageCrc) {
        _errorString = tr("CRC mismatch: board(0x%1) file(0x%2)").arg(hex(boardCrc, 4), hex(_imageCrc, 4));
        return false;
    }
    return true;
}

bool Bootloader::_binVerifyBytes(const FirmwareImage* image)
{
    QFile firmwareFile(image->binFilePath());
    if (!firmwareFile.open(QIODevice::ReadOnly)) {
        _errorString = tr("Unable to open firmware file %1: %2").arg(image->binFilePath(), firmwareFile.errorString());
        return false;
    }
    // Sent without an address here: it starts the read-back at the beginning of the image, and
    // each read then continues where the last one ended.
    if (!_sendCommand(protoLoadAddress, replyTimeoutMs)) {
        return false;
    }
    const qint64 fileSize = firmwareFile.size();
    qint64 verified = 0;
    while (verified < fileSize) {
        // Reads are smaller than writes: a file of 100 bytes is checked as 40, 40 and 20.
        const int count = static_cast<int>(std::min<qint64>(readMultiMax, fileSize - verified));
        const QByteArray expected = firmwareFile.read(count);
        if (expected.size() != count) {
            _errorString = tr("Firmware file read failed: %1").arg(firmwareFile.errorString());
            return false;
        }
        QByteArray actual;
        if (!_readChunk(count, actual)) {
            _errorString = tr("Read failed: %1 at address: 0x%2").arg(_errorString, hex(static_cast<quint32>(verified), 8));
            return false;
        }
        if (!_compare(expected, actual, static_cast<quint32>(verified))) {
            return false;
        }
        verified += count;
        emit updateProgress(static_cast<int>(verified), static_cast<int>(fileSize));
    }
    return true;
}

bool Bootloader::_ihxVerifyBytes(const FirmwareImage* image)
{
    return _walkIhxBlocks(image, readMultiMax, tr("Unable to set read start address: 0x%1"),
                          [this](quint16 address, int offset, const QByteArray& expected) {
                              QByteArray actual;
                              if (!_readChunk(expected.size(), actual)) {
                                  _errorString =
                                      tr("Read failed: %1 at address: 0x%2").arg(_errorString, hex(address, 8));
                                  return false;
                              }
                              // Adding the offset makes the message name the exact byte: a
                              // mismatch at index 3 of the piece at offset 40 in block 0x0400 is
                              // reported at 0x0000042b.
                              return _compare(expected, actual, address + static_cast<quint32>(offset));
                          });
}

// Starts the installed firmware, by the boot command in a bootloader or by ATZ in a radio's AT
// firmware. No reply is awaited, so true only means that the command was written and the time to
// restart has passed.
bool Bootloader::reboot()
{
    if (!_sikRadio || _inBootloader) {
        qCDebug(FirmwareUpgradeLog) << "reboot";
        if (!_write(command({protoBoot})) || !_write(command({protoEndOfCommand}))) {
            _port->flush();
            return false;
        }
        _pause(rebootSettleMs);
        return true;
    }
    qCDebug(FirmwareUpgradeLog) << "reboot ATZ";
    _port->clear(QSerialPort::Input);
    const bool written = _write(QByteArray(radioReboot));
    if (written) {
        // The pause is skipped when nothing was sent, as there is no restart to wait for.
        _pause(rebootSettleMs);
    }
    return written;
}
