/*
 * Runs a Bootloader against a simulated board on a port and checks what it identifies, programs,
 * verifies and boots, and the error texts of its failures. A test describes the board in a Config,
 * starts it, opens the port, and then identifies, erases, programs and verifies in that order; a
 * radio is first sent through startFlashSequence. The board's command log, flash contents and boot
 * count then show what really reached it. The time-out scale is set on the class and not on an
 * object, so it carries over between tests until init sets it again.
 */
#include "Bootloader.h"

#include "FirmwareImage.h"
#include "FirmwareTestFiles.h"
#include "SimulatedBootloader.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QVector>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Device = SimulatedBootloaderDevice;
using Fault = SimulatedBootloaderDevice::Fault;

// Needed for these types to be columns of a data table.
Q_DECLARE_METATYPE(SimulatedBootloaderDevice::Fault)
Q_DECLARE_METATYPE(SimulatedBootloaderDevice::Config)

namespace {

// The waits scaled down, so that failure cases wait them out quickly while
// a board that answers on a busy machine still has ample time.
constexpr double answeringBoardScale = 0.5;
// A radio in its AT firmware first lets three syncs time out.
constexpr double radioFirmwareScale = 0.25;
// A board that never answers can only be waited out, so its waits may be the shortest.
constexpr double silentBoardScale = 0.1;

// Command bytes as they stand in the simulated board's log. They also name the command at which a
// fault strikes.
constexpr quint8 getSync = 0x21;
constexpr quint8 getDevice = 0x22;
constexpr quint8 chipErase = 0x23;
constexpr quint8 loadAddress = 0x24;
constexpr quint8 progMulti = 0x27;
constexpr quint8 readMulti = 0x28;
constexpr quint8 getCrc = 0x29;

const char* const badSiliconText = "This board is using a microcontroller with faulty silicon and an incorrect "
                                   "configuration and should be put out of service.";
// Each step puts its name in front of the error of the step below it, so the text reads from the
// outer step down to the read that timed out. Changing a step's name changes the expected texts
// here.
const char* const syncTimeout =
    "Sync: Sync: Sync: Send Command: Get Command Response: Timeout waiting for bytes to be available";

// The defaults describe a board that is accepted, with a flash small enough to compare byte by
// byte. Tests change just the value they are about.
Device::Config px4Board(quint32 revision = 5, quint32 boardId = 50, quint32 flashSize = 1024)
{
    Device::Config config;
    config.bootloaderRevision = revision;
    config.boardId = boardId;
    config.flashSize = flashSize;
    return config;
}

// inBootloader decides how the radio can be reached at first: by the bootloader's binary commands,
// or by AT commands in its normal firmware.
Device::Config radio(bool inBootloader, Fault fault = Fault::None)
{
    Device::Config config;
    config.kind = Device::Kind::SiKRadio;
    config.boardId = 78;
    config.radioInBootloader = inBootloader;
    config.fault = fault;
    return config;
}

// Works on a copy, so one base board can serve many rows. Which values matter depends on the
// fault: Status takes a command and a status, UnplugOnCommand a command, ChangedReadBack an
// address; the others stay 0.
Device::Config faulty(Device::Config config, Fault fault, quint8 command = 0, quint8 status = 0, quint32 address = 0)
{
    config.fault = fault;
    config.faultCommand = command;
    config.faultStatus = status;
    config.faultAddress = address;
    return config;
}

// The sizes of the commands of one kind, in the order they were sent.
QList<int> sizesOf(const QList<Device::Command>& commands, quint8 code)
{
    QList<int> sizes;
    for (const Device::Command& command : commands) {
        if (command.code == progMulti && code == progMulti) {
            // The arguments of a program command are one byte longer than its data: 65 bytes make
            // a chunk of 64.
            sizes.append(command.arguments.size() - 1);
        } else if (command.code == readMulti && code == readMulti) {
            // A read command carries the size it asks for in its first argument byte. The cast
            // keeps sizes above 127 from turning negative where char is signed.
            sizes.append(static_cast<quint8>(command.arguments[0]));
        }
    }
    return sizes;
}

QList<quint8> codesOf(const QList<Device::Command>& commands)
{
    QList<quint8> codes;
    for (const Device::Command& command : commands) {
        codes.append(command.code);
    }
    return codes;
}

} // namespace

class BootloaderTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openFailureNamesThePort();
    void px4BoardIsIdentified_data();
    void px4BoardIsIdentified();
    void commandFaultsGiveTheirTexts_data();
    void commandFaultsGiveTheirTexts();
    void rawImageIsProgrammedAndVerified_data();
    void rawImageIsProgrammedAndVerified();
    void verificationFaultsAreReportedAndStillBoot_data();
    void verificationFaultsAreReportedAndStillBoot();
    void ihxBlocksAreProgrammedAtTheirAddress();
    void radioInItsFirmwareIsIdentifiedAndRebooted();
    void radioIsSentIntoItsBootloader();
    void radioFaultsGiveTheirTexts_data();
    void radioFaultsGiveTheirTexts();
    void unpluggedBoardIsReportedAsGone();

private:
    bool _startBoard(const Device::Config& config);
    bool _openBootloader(bool sikRadio);
    const FirmwareImage* _image(const QString& name, const QByteArray& content);

    // Holds the image files, and the paths given for the metadata, so it has to outlast the
    // firmware image that uses them.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<SimulatedBootloader> _board;
    std::unique_ptr<Bootloader> _bootloader;
    // Owns the image that _image returns, one at a time: a second call in the same test ends the
    // life of the first image.
    std::unique_ptr<FirmwareImage> _firmware;
};

void BootloaderTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    // Set anew before each test and row, because some tests choose another scale and it would
    // otherwise stay in force.
    Bootloader::setTimeoutScale(answeringBoardScale);
}

// Takes things down in reverse order of use: the bootloader lets go of the port before the board
// behind it disappears, and the directory goes last.
void BootloaderTest::cleanup()
{
    _bootloader.reset();
    _board.reset();
    _firmware.reset();
    _dir.reset();
}

// False when the simulated board could not be started; a test must stop then, since
// _openBootloader reads the port name from the board.
bool BootloaderTest::_startBoard(const Device::Config& config)
{
    _board = SimulatedBootloader::started(config);
    return _board != nullptr;
}

bool BootloaderTest::_openBootloader(bool sikRadio)
{
    _bootloader = std::make_unique<Bootloader>(sikRadio, nullptr);
    return _bootloader->open(_board->portName());
}

// Writes the content to a real file and loads it from there, so that loading is tested along with
// programming. Returns null if the image is not accepted; the pointer stays owned by _firmware.
const FirmwareImage* BootloaderTest::_image(const QString& name, const QByteArray& content)
{
    _firmware = std::make_unique<FirmwareImage>(
        FirmwareImage::MetaDataFiles{_dir->filePath(QStringLiteral("p.xml")), _dir->filePath(QStringLiteral("a.xml"))},
        nullptr);
    const QString path = FirmwareTestFiles::write(_dir->filePath(name), content);
    return _firmware->load(path, 0) ? _firmware.get() : nullptr;
}

void BootloaderTest::openFailureNamesThePort()
{
    Bootloader bootloader(false, nullptr);
    const QString missing = _dir->filePath(QStringLiteral("ttyMissing"));

    QVERIFY(!bootloader.open(missing));
    // Only the start is compared, as the reason that follows comes from the system and differs
    // between platforms.
    QVERIFY2(bootloader.errorString().startsWith(QStringLiteral("Open failed on port %1: ").arg(missing)),
             qPrintable(bootloader.errorString()));
}

void BootloaderTest::px4BoardIsIdentified_data()
{
    QTest::addColumn<quint32>("revision");
    QTest::addColumn<quint32>("boardId");
    QTest::addColumn<quint32>("flashSize");
    QTest::addColumn<quint32>("reportedBoardId");
    QTest::addColumn<QString>("error");

    // In the refused rows the reported board id is a mere filler: ids are compared only when
    // identification succeeds.
    QTest::newRow("revision 1 refused") << 1u << 50u << 2048u << 0u
                                        << "Get Board Info: Found unsupported bootloader version: 1";
    QTest::newRow("revision 2") << 2u << 50u << 2048u << 50u << "";
    QTest::newRow("revision 3") << 3u << 50u << 2048u << 50u << "";
    QTest::newRow("revision 4") << 4u << 50u << 2048u << 50u << "";
    QTest::newRow("revision 5") << 5u << 50u << 2048u << 50u << "";
    QTest::newRow("revision 6 refused") << 6u << 50u << 2048u << 0u
                                        << "Get Board Info: Found unsupported bootloader version: 6";
    // The older board of the family has at most 1032192 bytes of flash.
    QTest::newRow("fmu-v2 id, large flash") << 5u << 9u << 1032193u << 255u << "";
    QTest::newRow("fmu-v2 id, small flash") << 5u << 9u << 1032192u << 9u << "";
    // The same flash size that turns id 9 into 255 at revision 5 leaves it at 9 here, so the size
    // alone does not decide.
    QTest::newRow("fmu-v2 id, revision 4") << 4u << 9u << 1032193u << 9u << "";
    QTest::newRow("flash size beyond any board") << 5u << 50u << 0xFFFFFFFFu << 0u
                                                 << "Get Board Info: Found unsupported flash size: 4294967295";
}

void BootloaderTest::px4BoardIsIdentified()
{
    QFETCH(quint32, revision);
    QFETCH(quint32, boardId);
    QFETCH(quint32, flashSize);
    QFETCH(quint32, reportedBoardId);
    QFETCH(QString, error);

    // The simulated board keeps its flash in memory; only its size is reported.
    Device::Config config = px4Board(revision, boardId, 1024);
    config.flashSize = flashSize;
    QVERIFY(_startBoard(config));
    QVERIFY(_openBootloader(false));

    quint32 gotRevision = 0;
    quint32 gotBoardId = 0;
    quint32 gotFlashSize = 0;
    const bool identified = _bootloader->getBoardInfo(gotRevision, gotBoardId, gotFlashSize);
    // The text is compared before the result, so that an unexpected failure shows its reason in
    // the test output.
    QCOMPARE(_bootloader->errorString(), error);
    QCOMPARE(identified, error.isEmpty());
    if (identified) {
        QCOMPARE(gotRevision, revision);
        QCOMPARE(gotBoardId, reportedBoardId);
        QCOMPARE(gotFlashSize, flashSize);
    }
    // Identifying never writes to the flash.
    for (const quint8 code : codesOf(_board->commands())) {
        QVERIFY(code == getSync || code == getDevice);
    }
}

void BootloaderTest::commandFaultsGiveTheirTexts_data()
{
    QTest::addColumn<Device::Config>("config");
    QTest::addColumn<bool>("identifies");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("error");

    const Device::Config board = px4Board();
    QTest::newRow("silent board") << faulty(board, Fault::Silent) << false << silentBoardScale
                                  << QStringLiteral("Get Board Info: ") + syncTimeout;
    // The fault is tied to the get-device command, so the sync before it still succeeds and the
    // error names the later step. Both bytes of the reply appear in the text.
    QTest::newRow("wrong in-sync byte") << faulty(board, Fault::WrongInSync, getDevice) << false
                                        << answeringBoardScale
                                        << "Get Board Info: Get Device: Invalid sync response: 0x41 0x10";
    QTest::newRow("bad silicon on sync") << faulty(board, Fault::Status, getSync, 0x14) << false << answeringBoardScale
                                         << QStringLiteral("Get Board Info: Sync: Sync: Sync: Send Command: ") +
                                                badSiliconText;
    // From here on the fault waits for the erase, so the board is identified first. Status 0x11
    // and 0x13 are reported by name, 0x14 gets its own sentence, and 0x15 stands for a code the
    // bootloader does not know.
    QTest::newRow("erase failed") << faulty(board, Fault::Status, chipErase, 0x11) << true << answeringBoardScale
                                  << "Send Command: Command failed: 0x11 (PROTO_FAILED)";
    QTest::newRow("erase invalid") << faulty(board, Fault::Status, chipErase, 0x13) << true << answeringBoardScale
                                   << "Send Command: Command failed: 0x13 (PROTO_INVALID)";
    QTest::newRow("erase bad silicon") << faulty(board, Fault::Status, chipErase, 0x14) << true
                                       << answeringBoardScale << QStringLiteral("Send Command: ") + badSiliconText;
    QTest::newRow("erase unknown status") << faulty(board, Fault::Status, chipErase, 0x15) << true
                                          << answeringBoardScale
                                          << "Send Command: Command failed: 0x15 (Unknown response code)";
}

void BootloaderTest::commandFaultsGiveTheirTexts()
{
    QFETCH(Device::Config, config);
    QFETCH(bool, identifies);
    QFETCH(double, scale);
    QFETCH(QString, error);

    // Replaces the scale from init before the port is opened, so that it holds for the whole
    // exchange.
    Bootloader::setTimeoutScale(scale);
    QVERIFY(_startBoard(config));
    QVERIFY(_openBootloader(false));
    quint32 revision = 0;
    quint32 boardId = 0;
    quint32 flashSize = 0;
    QCOMPARE(_bootloader->getBoardInfo(revision, boardId, flashSize), identifies);
    // Erasing is tried only on a board that was identified; otherwise the text of the failed
    // identification is the one to compare.
    if (identifies) {
        QVERIFY(!_bootloader->erase());
    }
    QCOMPARE(_bootloader->errorString(), error);
}

void BootloaderTest::rawImageIsProgrammedAndVerified_data()
{
    QTest::addColumn<quint32>("revision");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<QList<int>>("programChunks");
    QTest::addColumn<QList<int>>("readChunks");

    // The board's CRC covers the image and the erased flash after it.
    QTest::newRow("100 bytes of 1024, board CRC") << 5u << 100 << QList<int>{64, 36} << QList<int>();
    // 1024 bytes make 16 chunks of 64 and leave no erased flash behind the image, the border case
    // for the CRC.
    QTest::newRow("image fills the flash") << 3u << 1024 << QVector<int>(16, 64).toList() << QList<int>();
    // At revision 2 the image is verified by reading it back instead of by CRC. Programming splits
    // 100 bytes into 64 and 36, reading into 40, 40 and 20.
    QTest::newRow("revision 2 reads back") << 2u << 100 << QList<int>{64, 36} << QList<int>{40, 40, 20};
}

void BootloaderTest::rawImageIsProgrammedAndVerified()
{
    QFETCH(quint32, revision);
    QFETCH(int, imageSize);
    QFETCH(QList<int>, programChunks);
    QFETCH(QList<int>, readChunks);

    QVERIFY(_startBoard(px4Board(revision, 50, 1024)));
    QVERIFY(_openBootloader(false));
    const QByteArray content = FirmwareTestFiles::pattern(imageSize);
    const FirmwareImage* image = _image(QStringLiteral("firmware.bin"), content);
    QVERIFY(image);
    QSignalSpy progress(_bootloader.get(), &Bootloader::updateProgress);

    quint32 gotRevision = 0;
    quint32 boardId = 0;
    quint32 flashSize = 0;
    // The Bootloader was given no revision, so it must learn it from the board here before it can
    // choose between CRC and reading back.
    QVERIFY(_bootloader->getBoardInfo(gotRevision, boardId, flashSize));
    QVERIFY2(_bootloader->erase(), qPrintable(_bootloader->errorString()));
    QVERIFY2(_bootloader->program(image), qPrintable(_bootloader->errorString()));
    // Checked before verify runs, so this is the final progress of programming: all bytes done out
    // of all bytes.
    QCOMPARE(progress.last(), (QList<QVariant>{imageSize, imageSize}));
    QVERIFY2(_bootloader->verify(image), qPrintable(_bootloader->errorString()));

    const QList<Device::Command> commands = _board->commands();
    QCOMPARE(sizesOf(commands, progMulti), programChunks);
    QCOMPARE(sizesOf(commands, readMulti), readChunks);
    // Ties the two ways of verifying together: a CRC is asked for exactly when nothing was read
    // back.
    QCOMPARE(codesOf(commands).contains(getCrc), readChunks.isEmpty());
    // Erased flash reads 0xFF, so a 100-byte image must be followed by 924 such bytes. This also
    // shows that nothing was written past the image.
    QCOMPARE(_board->flash(), content + QByteArray(1024 - imageSize, '\xFF'));
    // No reboot is called here: verify itself boots the board, and must do so once.
    QCOMPARE(_board->bootCount(), 1);
}

void BootloaderTest::verificationFaultsAreReportedAndStillBoot_data()
{
    QTest::addColumn<Device::Config>("config");
    QTest::addColumn<QString>("error");

    // Must be the same bytes as the image the test programs, because the expected text below
    // quotes byte 45 of it.
    const QByteArray content = FirmwareTestFiles::pattern(100);
    // Revisions 4 and 2 are picked to reach the two ways of verifying, CRC and reading back. The
    // CRC values themselves are left out of the expected text, which is compared as a beginning
    // only.
    QTest::newRow("CRC mismatch") << faulty(px4Board(4), Fault::CrcMismatch) << "CRC mismatch: board(0x";
    // Address 45 is 0x2d in the text. It lies in the second read of 40 bytes, at offset 5, so the
    // reported address must count the chunks before it. The simulated board changes the byte by
    // XOR with 0x5A.
    QTest::newRow("changed read-back byte")
        << faulty(px4Board(2), Fault::ChangedReadBack, 0, 0, 45)
        << QStringLiteral("Compare failed: expected(0x%1) actual(0x%2) at address: 0x0000002d")
               .arg(static_cast<quint8>(content[45]), 2, 16, QLatin1Char('0'))
               .arg(static_cast<quint8>(content[45] ^ 0x5A), 2, 16, QLatin1Char('0'));
}

void BootloaderTest::verificationFaultsAreReportedAndStillBoot()
{
    QFETCH(Device::Config, config);
    QFETCH(QString, error);

    QVERIFY(_startBoard(config));
    QVERIFY(_openBootloader(false));
    const FirmwareImage* image = _image(QStringLiteral("firmware.bin"), FirmwareTestFiles::pattern(100));
    QVERIFY(image);
    quint32 revision = 0;
    quint32 boardId = 0;
    quint32 flashSize = 0;
    QVERIFY(_bootloader->getBoardInfo(revision, boardId, flashSize));
    QVERIFY(_bootloader->erase());
    QVERIFY(_bootloader->program(image));

    QVERIFY(!_bootloader->verify(image));
    QVERIFY2(_bootloader->errorString().startsWith(error), qPrintable(_bootloader->errorString()));
    // A failed verification still ends with one boot, so the board is not left waiting in its
    // bootloader.
    QCOMPARE(_board->bootCount(), 1);
}

void BootloaderTest::ihxBlocksAreProgrammedAtTheirAddress()
{
    QVERIFY(_startBoard(radio(true)));
    QVERIFY(_openBootloader(true));
    // 130 bytes are no multiple of the program chunk of 64 or the read chunk of 40, so both
    // directions end with a short chunk: 64 + 64 + 2 and 40 + 40 + 40 + 10.
    const QByteArray block = FirmwareTestFiles::pattern(130, 3);
    const FirmwareImage* image =
        _image(QStringLiteral("radio.ihx"), FirmwareTestFiles::ihxRecord(0, 0x0100, block) + FirmwareTestFiles::ihxEnd());
    QVERIFY(image);
    QSignalSpy progress(_bootloader.get(), &Bootloader::updateProgress);

    // Revision and flash size start at 1 so that the zeros expected for a radio show they were
    // really written. The board id starts at 0 for the same reason.
    quint32 revision = 1;
    quint32 boardId = 0;
    quint32 flashSize = 1;
    QVERIFY2(_bootloader->getBoardInfo(revision, boardId, flashSize), qPrintable(_bootloader->errorString()));
    QCOMPARE(revision, 0u);
    QCOMPARE(boardId, 78u);
    QCOMPARE(flashSize, 0u);
    // The radio is already in its bootloader, and the start of the flash sequence must succeed in
    // that state too.
    QVERIFY(_bootloader->startFlashSequence());
    QVERIFY(_bootloader->erase());
    QVERIFY2(_bootloader->program(image), qPrintable(_bootloader->errorString()));
    QVERIFY2(_bootloader->verify(image), qPrintable(_bootloader->errorString()));

    const QList<Device::Command> commands = _board->commands();
    QCOMPARE(sizesOf(commands, progMulti), (QList<int>{64, 64, 2}));
    QCOMPARE(sizesOf(commands, readMulti), (QList<int>{40, 40, 40, 10}));
    int addressCommands = 0;
    for (const Device::Command& command : commands) {
        if (command.code == loadAddress) {
            // The address 0x0100 is sent with its low byte first, as 00 01.
            QCOMPARE(command.arguments, QByteArray::fromHex("0001"));
            ++addressCommands;
        }
    }
    // One before programming, one before reading back.
    QCOMPARE(addressCommands, 2);
    // Looks at the block's own address, so a block written to the start of the flash would fail
    // here even though its chunk sizes were right.
    QCOMPARE(_board->flash().mid(0x100, 130), block);
    QCOMPARE(progress.last(), (QList<QVariant>{130, 130}));
    QCOMPARE(_board->bootCount(), 1);
}

void BootloaderTest::radioInItsFirmwareIsIdentifiedAndRebooted()
{
    // Each sync has to time out before the radio is addressed in its firmware, so the scale sets
    // most of this test's duration.
    Bootloader::setTimeoutScale(radioFirmwareScale);
    QVERIFY(_startBoard(radio(false)));
    QVERIFY(_openBootloader(true));

    quint32 revision = 1;
    quint32 boardId = 0;
    quint32 flashSize = 1;
    QVERIFY2(_bootloader->getBoardInfo(revision, boardId, flashSize), qPrintable(_bootloader->errorString()));
    QCOMPARE(boardId, 78u);
    QCOMPARE(revision, 0u);
    QCOMPARE(flashSize, 0u);
    // The radio was brought into command mode and then asked for its board id, which shows that
    // identification went by AT commands after the syncs had failed.
    QVERIFY(_board->received().contains("+++"));
    QVERIFY(_board->received().contains("ATI2\r\n"));

    QVERIFY(_bootloader->reboot());
    // The board may handle the command some time after reboot has returned, so the count is waited
    // for.
    QTRY_COMPARE_WITH_TIMEOUT(_board->radioRebootCount(), 1, TavTestWaits::arrivalMs);
    QVERIFY(_board->received().endsWith("ATZ\r\n"));
    // A radio running its firmware is restarted by ATZ, which does not count as a boot out of the
    // bootloader.
    QCOMPARE(_board->bootCount(), 0);
}

void BootloaderTest::radioIsSentIntoItsBootloader()
{
    Bootloader::setTimeoutScale(radioFirmwareScale);
    QVERIFY(_startBoard(radio(false)));
    QVERIFY(_openBootloader(true));
    quint32 revision = 0;
    quint32 boardId = 0;
    quint32 flashSize = 0;
    QVERIFY(_bootloader->getBoardInfo(revision, boardId, flashSize));

    // Moves the radio from its firmware into the bootloader. From then on the same reboot call has
    // to use the bootloader's protocol.
    QVERIFY2(_bootloader->startFlashSequence(), qPrintable(_bootloader->errorString()));
    QVERIFY(_board->received().contains("AT&UPDATE\r\n"));
    QVERIFY(_bootloader->reboot());
    QTRY_COMPARE_WITH_TIMEOUT(_board->bootCount(), 1, TavTestWaits::arrivalMs);
    // The last bytes sent are a bootloader command and not ATZ: reboot has to follow the state the
    // radio is in now, not the one it was found in.
    QVERIFY(_board->received().endsWith("\x30\x20"));
    QCOMPARE(_board->radioRebootCount(), 0);
}

void BootloaderTest::radioFaultsGiveTheirTexts_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("error");

    // The first four rows break the dialogue one step later each time: no answer at all, an answer
    // without OK, a cut echo of ATI2, and an id that is not a number.
    QTest::newRow("no answer to +++") << Fault::NoCommandModeAnswer
                                      << "Get Board Info: Unable to put radio into command mode +++";
    QTest::newRow("+++ without OK") << Fault::CommandModeWithoutOk
                                    << "Get Board Info: Radio did not respond to command mode";
    QTest::newRow("truncated echo") << Fault::TruncatedEcho << "Get Board Info: Radio did not respond to ATI2 command";
    QTest::newRow("board id not a number") << Fault::BoardIdNotNumber
                                           << "Get Board Info: Radio did not return board id";
    // Input that never pauses must not hold the search past the deadline.
    QTest::newRow("port streaming other data") << Fault::Streaming
                                               << "Get Board Info: Radio did not respond to command mode";
}

void BootloaderTest::radioFaultsGiveTheirTexts()
{
    QFETCH(Fault, fault);
    QFETCH(QString, error);

    Bootloader::setTimeoutScale(radioFirmwareScale);
    // The radio starts in its firmware in every row, because these faults lie in the AT dialogue,
    // which is reached after the syncs have timed out.
    QVERIFY(_startBoard(radio(false, fault)));
    QVERIFY(_openBootloader(true));
    quint32 revision = 0;
    quint32 boardId = 0;
    quint32 flashSize = 0;
    QVERIFY(!_bootloader->getBoardInfo(revision, boardId, flashSize));
    QCOMPARE(_bootloader->errorString(), error);
}

void BootloaderTest::unpluggedBoardIsReportedAsGone()
{
    // The board vanishes at the erase command, so it is still identified normally and the loss
    // meets an exchange already under way.
    QVERIFY(_startBoard(faulty(px4Board(), Fault::UnplugOnCommand, chipErase)));
    QVERIFY(_openBootloader(false));
    quint32 revision = 0;
    quint32 boardId = 0;
    quint32 flashSize = 0;
    QVERIFY(_bootloader->getBoardInfo(revision, boardId, flashSize));
    // Has to be announced before the call that logs it. Qt Test also fails the test if the message
    // does not come, so this checks that the warning is written.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Read failed: error: ")));

    // The port's own fault, not a time-out after the whole erase wait.
    QVERIFY(!_bootloader->erase());
    const QString error = _bootloader->errorString();
    QVERIFY2(error.startsWith(QStringLiteral("Send Command: Get Command Response: Read failed: error: ")),
             qPrintable(error));
    // Guards the difference between a lost port and a slow board: the read error must not be
    // reported as a time-out.
    QVERIFY(!error.contains(QStringLiteral("Timeout")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Write failed: ")));
    // With the port gone even the reboot command cannot be written, and reboot has to say so by
    // returning false.
    QVERIFY(!_bootloader->reboot());
}

TAV_REGISTER_TEST(BootloaderTest)
#include "BootloaderTest.moc"
