/*
 * Runs the firmware upgrade controller against a simulated bootloader and a scripted list of
 * serial ports, and checks which signals come out and in what order. init() makes the worker list
 * its ports from the shared PortList, so a test plugs a board in or out by replacing that list.
 * The controller's signals go through _record() into the log _events, while the simulated board
 * keeps what really reached it: bytes, commands, flash and boots. A flash needs a bootloader that
 * is already open, which _plugInAndIdentify() brings about. To show that something is not told, a
 * test first waits for a later answer or for further port listings.
 */
#include "PX4FirmwareUpgradeThreadController.h"

#include "Bootloader.h"
#include "FirmwareImage.h"
#include "FirmwareTestFiles.h"
#include "SimulatedBootloader.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using Device = SimulatedBootloaderDevice;

namespace {

// Replies get a second each on a busy machine; a silent board fails in three.
constexpr double flashingTimeoutScale = 0.5;
// Generous: a search step comes every 500 ms, and the sanitizer build on a
// shared machine is slow.
constexpr int signalTimeoutMs = TavTestWaits::arrivalMs;
// Search steps to watch before deciding that nothing more is reported.
constexpr int quietPolls = 3;

// The search reports the pair 9900 and 50 as a Pixhawk named "PX4 FMU V5"; the first test pins
// both, and _boardPort() uses the pair for the simulated board.
constexpr quint16 px4VendorId = 9900;
constexpr quint16 fmuV5ProductId = 50;
// This pair and the next belong to devices that the search has to pass over without a foundBoard.
constexpr quint16 ubloxVendorId = 5446;
constexpr quint16 ubloxRtkProductId = 424;
constexpr quint16 openPilotVendorId = 8352;
constexpr quint16 cc3dProductId = 16733;
// Command byte that the simulated device is told to fail. It has to be the one sent for the erase,
// as the tests expect an error that starts with "Erase failed".
constexpr quint8 chipErase = 0x23;
// An FTDI adapter, as SiK radios and many GPS receivers use.
constexpr quint16 sikVendorId = 1027;
constexpr quint16 sikProductId = 24597;

// The one string serves as port name and as system location, so a port made from the simulated
// board's portName() leads back to that board.
TavSerialPortInfo usbPort(const QString& portName, quint16 vendorId, quint16 productId)
{
    TavSerialPortInfo::Fields fields;
    fields.portName = portName;
    fields.systemLocation = portName;
    fields.vendorIdentifier = vendorId;
    fields.productIdentifier = productId;
    return TavSerialPortInfo(fields);
}

// The ports the system shows, as the test plugs and unplugs boards. Read on
// the flashing thread.
class PortList
{
public:
    // Replaces the whole list, so an empty list unplugs everything. The worker notices at its next
    // listing, not at once.
    void set(const QList<TavSerialPortInfo>& ports)
    {
        QMutexLocker locker(&_mutex);
        _ports = ports;
    }
    QList<TavSerialPortInfo> list()
    {
        QMutexLocker locker(&_mutex);
        // Counted under the same lock as the ports are read: once a test sees a higher number, a
        // listing has taken place since its last look.
        ++_listings;
        return _ports;
    }
    int listings()
    {
        QMutexLocker locker(&_mutex);
        return _listings;
    }

private:
    // Guards the list and the counter, which the test's thread and the flashing thread both use.
    QMutex _mutex;
    QList<TavSerialPortInfo> _ports;
    // Only grows, so a wait compares it with an earlier reading and not with a fixed number.
    int _listings = 0;
};

} // namespace

// Qt Test runs the private slots one after another, with init() and cleanup() around each data
// row, so each row gets a new controller and an empty log. A slot whose name ends in _data
// supplies the rows for the slot it is named after.
class PX4FirmwareUpgradeThreadControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void boardPresentAtStartIsOpenedOnlyWhenPluggedInAgain();
    void searchWithoutBoardReportsOnce_data();
    void searchWithoutBoardReportsOnce();
    void silentBootloaderGivesPrefixedError();
    void failingEraseEndsTheFlashWithBoot();
    void goodFlashReportsEveryStepInOrder_data();
    void goodFlashReportsEveryStepInOrder();
    void cancelledSearchGoesOnAndLaterFlashTouchesNothing();
    void releasedOpeningTellsNothing_data();
    void releasedOpeningTellsNothing();
    void cancelledFlashTellsOnlyItsEnd_data();
    void cancelledFlashTellsOnlyItsEnd();
    void cancelCrossingTheBoardReportLeavesTheSearchRunning();
    void streamingRadioPortEndsIdentification();

private:
    bool _startBoard(const Device::Config& config);
    // Needs a started board. It reads the port name of the current one, so call it again after
    // _startBoard() has replaced the board.
    TavSerialPortInfo _boardPort() const { return usbPort(_board->portName(), px4VendorId, fmuV5ProductId); }
    void _waitForQuietPolls();
    // Plugs the board in after an empty search and waits until its
    // bootloader is open.
    void _plugInAndIdentify();
    void _record(const QString& event);

    // Holds the firmware file f.bin that the flash tests write and load.
    std::unique_ptr<QTemporaryDir> _dir;
    // Shared with the installed port lister, which keeps its own reference.
    std::shared_ptr<PortList> _ports;
    std::unique_ptr<SimulatedBootloader> _board;
    std::unique_ptr<PX4FirmwareUpgradeThreadController> _controller;
    // startFlash() gets this as a bare pointer, so the image has to stay alive until the
    // controller is done with it.
    std::unique_ptr<FirmwareImage> _image;
    // What the controller told, in order of arrival. The signals about boards found, gone or
    // identified are not logged here unless a test connects them itself.
    QStringList _events;
};

void PX4FirmwareUpgradeThreadControllerTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    // The scale is static and outlasts a test. Setting it each time also undoes the 1.0 that
    // streamingRadioPortEndsIdentification() leaves behind.
    Bootloader::setTimeoutScale(flashingTimeoutScale);
    _ports = std::make_shared<PortList>();
    std::shared_ptr<PortList> ports = _ports;
    // The lister captures its own shared pointer and not the test object, so the list exists for
    // as long as the lister does. It is installed before the controller is made, so that no
    // listing on the controller's behalf reaches the machine's real ports.
    TavSerialPortInfo::setPortLister([ports] { return ports->list(); });
    _controller = std::make_unique<PX4FirmwareUpgradeThreadController>(nullptr);
    _events.clear();

    using Controller = PX4FirmwareUpgradeThreadController;
    Controller* controller = _controller.get();
    // With the test object as context the lambdas run on the test's thread, so _events needs no
    // lock. These connections are also older than those a test makes, and Qt calls slots in the
    // order of connection: a test's own slot finds the event already logged.
    connect(controller, &Controller::eraseStarted, this, [this] { _record(QStringLiteral("eraseStarted")); });
    connect(controller, &Controller::eraseComplete, this, [this] { _record(QStringLiteral("eraseComplete")); });
    connect(controller, &Controller::flashComplete, this, [this] { _record(QStringLiteral("flashComplete")); });
    connect(controller, &Controller::status, this, [this](const QString& text) { _record(text); });
    connect(controller, &Controller::error, this, [this](const QString& text) { _record(QStringLiteral("error: ") + text); });
    connect(controller, &Controller::updateProgress, this, [this](int, int) { _record(QStringLiteral("progress")); });
    // The end of a flash that was cancelled comes by separate signals. The "released" prefix keeps
    // it apart from an ordinary end in the log.
    connect(controller, &Controller::releasedFlashComplete, this,
            [this] { _record(QStringLiteral("released flashComplete")); });
    connect(controller, &Controller::releasedFlashError, this,
            [this](const QString& text) { _record(QStringLiteral("released error: ") + text); });
}

void PX4FirmwareUpgradeThreadControllerTest::cleanup()
{
    // The controller goes first, since it may still be using the image, the board and the port
    // lister. The rest can be dropped once it is gone.
    _controller.reset();
    TavSerialPortInfo::setPortLister({});
    _ports.reset();
    _board.reset();
    _image.reset();
    _dir.reset();
}

void PX4FirmwareUpgradeThreadControllerTest::_record(const QString& event)
{
    // Progress comes once per chunk; its place among the steps is what counts.
    if (event == QLatin1String("progress") && !_events.isEmpty() && _events.last() == event) {
        // Only a direct repeat is dropped. The events progress, progress, "Program complete",
        // "Verifying program...", progress leave four entries, so programming and read-back each
        // keep their own.
        return;
    }
    _events.append(event);
}

bool PX4FirmwareUpgradeThreadControllerTest::_startBoard(const Device::Config& config)
{
    // The new board is started before the assignment destroys an earlier one, so for a moment both
    // exist. A null result means that it could not be started.
    _board = SimulatedBootloader::started(config);
    return _board != nullptr;
}

void PX4FirmwareUpgradeThreadControllerTest::_waitForQuietPolls()
{
    // Counts listings instead of time, so that a slow machine still gets its search steps. After 4
    // listings, for example, the wait ends once the count reaches 7.
    const int listings = _ports->listings();
    QTRY_VERIFY_WITH_TIMEOUT(_ports->listings() >= listings + quietPolls, signalTimeoutMs);
}

void PX4FirmwareUpgradeThreadControllerTest::_plugInAndIdentify()
{
    QSignalSpy noBoard(_controller.get(), &PX4FirmwareUpgradeThreadController::noBoardFound);
    QSignalSpy boardInfo(_controller.get(), &PX4FirmwareUpgradeThreadController::foundBoardInfo);
    _controller->startFindBoardLoop();
    // The search has to see the list without the board first. A board that is there from the start
    // is reported but not opened, and foundBoardInfo would not come.
    QVERIFY(noBoard.wait(signalTimeoutMs));
    _ports->set({_boardPort()});
    QVERIFY2(boardInfo.wait(signalTimeoutMs), qPrintable(_events.join('\n')));
}

void PX4FirmwareUpgradeThreadControllerTest::boardPresentAtStartIsOpenedOnlyWhenPluggedInAgain()
{
    QVERIFY(_startBoard(Device::Config{}));
    _ports->set({_boardPort()});
    QSignalSpy found(_controller.get(), &PX4FirmwareUpgradeThreadController::foundBoard);
    QSignalSpy gone(_controller.get(), &PX4FirmwareUpgradeThreadController::boardGone);
    QSignalSpy boardInfo(_controller.get(), &PX4FirmwareUpgradeThreadController::foundBoardInfo);

    _controller->startFindBoardLoop();
    QVERIFY(found.wait(signalTimeoutMs));
    // The first argument is true for a board that was already there when the search began, and
    // false for one plugged in while it ran. Only the second kind is opened.
    QCOMPARE(found.at(0).at(0).toBool(), true);
    QCOMPARE(found.at(0).at(1).value<TavSerialPortInfo>().portName(), _board->portName());
    QCOMPARE(found.at(0).at(2).toInt(), static_cast<int>(TavSerialPortInfo::BoardType_t::Pixhawk));
    QCOMPARE(found.at(0).at(3).toString(), QStringLiteral("PX4 FMU V5"));
    // Its firmware runs, not its bootloader: nothing is sent to it.
    _waitForQuietPolls();
    QCOMPARE(found.count(), 1);
    QVERIFY(_board->received().isEmpty());

    // The search has to notice the empty list before the board is put back, or it would see no
    // change; boardGone confirms that it has.
    _ports->set({});
    QVERIFY(gone.wait(signalTimeoutMs));
    _ports->set({_boardPort()});
    QVERIFY(boardInfo.wait(signalTimeoutMs));
    QCOMPARE(found.count(), 2);
    QCOMPARE(found.at(1).at(0).toBool(), false);
    // The values of a default Device::Config. The 9 is also what the tests pass to
    // FirmwareImage::load(), and 1024 is the flash size that goodFlashReportsEveryStepInOrder()
    // compares with, so a changed default has to be followed there too.
    QCOMPARE(boardInfo.at(0), (QList<QVariant>{5, 9, 1024}));
}

void PX4FirmwareUpgradeThreadControllerTest::searchWithoutBoardReportsOnce_data()
{
    QTest::addColumn<QList<TavSerialPortInfo>>("ports");

    // Each row is a state of the ports in which no board may be offered: nothing listed, a device
    // of another type, or a pair of numbers that belongs to no known board.
    QTest::newRow("no port") << QList<TavSerialPortInfo>();
    QTest::newRow("only an RTK GPS") << QList<TavSerialPortInfo>{
        usbPort(QStringLiteral("/dev/ttyACM7"), ubloxVendorId, ubloxRtkProductId)};
    QTest::newRow("only an OpenPilot board") << QList<TavSerialPortInfo>{
        usbPort(QStringLiteral("/dev/ttyACM8"), openPilotVendorId, cc3dProductId)};
    QTest::newRow("unknown device") << QList<TavSerialPortInfo>{usbPort(QStringLiteral("/dev/ttyUSB3"), 1, 2)};
}

void PX4FirmwareUpgradeThreadControllerTest::searchWithoutBoardReportsOnce()
{
    QFETCH(QList<TavSerialPortInfo>, ports);

    _ports->set(ports);
    QSignalSpy noBoard(_controller.get(), &PX4FirmwareUpgradeThreadController::noBoardFound);
    QSignalSpy found(_controller.get(), &PX4FirmwareUpgradeThreadController::foundBoard);

    _controller->startFindBoardLoop();
    QVERIFY(noBoard.wait(signalTimeoutMs));
    // The count is checked only after more search steps, since a report repeated at each step
    // would not have shown up yet when the first one arrives.
    _waitForQuietPolls();
    QCOMPARE(noBoard.count(), 1);
    QCOMPARE(found.count(), 0);
}

void PX4FirmwareUpgradeThreadControllerTest::silentBootloaderGivesPrefixedError()
{
    Device::Config config;
    config.fault = Device::Fault::Silent;
    QVERIFY(_startBoard(config));
    QSignalSpy noBoard(_controller.get(), &PX4FirmwareUpgradeThreadController::noBoardFound);
    QSignalSpy error(_controller.get(), &PX4FirmwareUpgradeThreadController::error);

    _controller->startFindBoardLoop();
    QVERIFY(noBoard.wait(signalTimeoutMs));
    _ports->set({_boardPort()});
    QVERIFY(error.wait(signalTimeoutMs));
    // Pins the controller's prefix and the step that failed, and leaves the rest of the text open.
    QVERIFY2(error.at(0).at(0).toString().startsWith(QStringLiteral("Get Board Info: Sync: ")),
             qPrintable(error.at(0).at(0).toString()));
}

void PX4FirmwareUpgradeThreadControllerTest::failingEraseEndsTheFlashWithBoot()
{
    Device::Config config;
    // The device answers just the erase command with status 0x11, which comes back in the expected
    // text as "0x11 (PROTO_FAILED)".
    config.fault = Device::Fault::Status;
    config.faultCommand = chipErase;
    config.faultStatus = 0x11;
    QVERIFY(_startBoard(config));
    _plugInAndIdentify();
    _image = std::make_unique<FirmwareImage>(FirmwareImage::MetaDataFiles{}, nullptr);
    QVERIFY(_image->load(FirmwareTestFiles::write(_dir->filePath(QStringLiteral("f.bin")), FirmwareTestFiles::pattern(100)), 9));
    QSignalSpy error(_controller.get(), &PX4FirmwareUpgradeThreadController::error);

    _controller->startFlash(_image.get());
    QVERIFY(error.wait(signalTimeoutMs));
    // The boot may come after the error signal, so it is awaited and not read once.
    QTRY_COMPARE_WITH_TIMEOUT(_board->bootCount(), 1, signalTimeoutMs);
    // Anything still queued behind the error has arrived once the worker
    // answers the next request.
    QSignalSpy noBoard(_controller.get(), &PX4FirmwareUpgradeThreadController::noBoardFound);
    // With the board still listed, the new search would report it by foundBoard and the awaited
    // noBoardFound would not come.
    _ports->set({});
    _controller->startFindBoardLoop();
    QVERIFY(noBoard.wait(signalTimeoutMs));
    // The whole log is compared, which also rules out an eraseComplete, a flashComplete or a
    // second error after the failure.
    QCOMPARE(_events, (QStringList{QStringLiteral("eraseStarted"), QStringLiteral("Erasing previous program..."),
                                   QStringLiteral("error: Erase failed: Send Command: Command failed: 0x11 (PROTO_FAILED)")}));
}

void PX4FirmwareUpgradeThreadControllerTest::goodFlashReportsEveryStepInOrder_data()
{
    QTest::addColumn<quint32>("revision");
    QTest::addColumn<QStringList>("events");

    // The steps that both ways of verifying share, up to the start of the verification. The single
    // "progress" stands for a whole run of them, as _record() folds repeats.
    const QStringList erase = {QStringLiteral("eraseStarted"), QStringLiteral("Erasing previous program..."),
                               QStringLiteral("Erase complete"), QStringLiteral("eraseComplete"),
                               QStringLiteral("Programming new version..."), QStringLiteral("progress"),
                               QStringLiteral("Program complete"), QStringLiteral("Verifying program...")};
    const QStringList end = {QStringLiteral("Verify complete"), QStringLiteral("Rebooting board"),
                             QStringLiteral("flashComplete")};
    // The plus binds tighter than the stream operator, so the lists are joined before they go into
    // the row.
    QTest::newRow("verified by the board's CRC") << 5u << erase + end;
    // Read-back reports progress a second time, between "Verifying program..." and "Verify
    // complete"; the check by CRC reports none there.
    QTest::newRow("verified by read-back") << 2u << erase + QStringList{QStringLiteral("progress")} + end;
}

void PX4FirmwareUpgradeThreadControllerTest::goodFlashReportsEveryStepInOrder()
{
    QFETCH(quint32, revision);
    QFETCH(QStringList, events);

    Device::Config config;
    config.bootloaderRevision = revision;
    QVERIFY(_startBoard(config));
    _plugInAndIdentify();
    const QByteArray content = FirmwareTestFiles::pattern(300);
    _image = std::make_unique<FirmwareImage>(FirmwareImage::MetaDataFiles{}, nullptr);
    QVERIFY(_image->load(FirmwareTestFiles::write(_dir->filePath(QStringLiteral("f.bin")), content), 9));
    QSignalSpy complete(_controller.get(), &PX4FirmwareUpgradeThreadController::flashComplete);

    _controller->startFlash(_image.get());
    QVERIFY2(complete.wait(signalTimeoutMs), qPrintable(_events.join('\n')));
    QCOMPARE(_events, events);
    // The image takes the first 300 bytes, and the other 1024 - 300 = 724 must read 0xFF. A write
    // past the end of the image would show here.
    QCOMPARE(_board->flash(), content + QByteArray(1024 - content.size(), '\xFF'));
    // Read without waiting: "Rebooting board" comes before flashComplete, so the boot has to be
    // counted by now.
    QCOMPARE(_board->bootCount(), 1);
}

void PX4FirmwareUpgradeThreadControllerTest::cancelledSearchGoesOnAndLaterFlashTouchesNothing()
{
    QVERIFY(_startBoard(Device::Config{}));
    QSignalSpy noBoard(_controller.get(), &PX4FirmwareUpgradeThreadController::noBoardFound);
    QSignalSpy boardInfo(_controller.get(), &PX4FirmwareUpgradeThreadController::foundBoardInfo);
    QSignalSpy error(_controller.get(), &PX4FirmwareUpgradeThreadController::error);
    _controller->startFindBoardLoop();
    QVERIFY(noBoard.wait(signalTimeoutMs));

    // Cancelling leaves a search that is still polling running.
    _controller->cancel();
    _ports->set({_boardPort()});
    QVERIFY(boardInfo.wait(signalTimeoutMs));

    // Cancelling an open bootloader boots the board and lets go of it.
    _controller->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(_board->bootCount(), 1, signalTimeoutMs);
    _image = std::make_unique<FirmwareImage>(FirmwareImage::MetaDataFiles{}, nullptr);
    QVERIFY(_image->load(FirmwareTestFiles::write(_dir->filePath(QStringLiteral("f.bin")), FirmwareTestFiles::pattern(64)), 9));
    // Taken after the boot has been seen, so that the commands which opened and booted the board
    // do not count against the flash.
    const int commandsBefore = _board->commands().count();
    _controller->startFlash(_image.get());
    // With no bootloader open, startFlash() still gives an answer, and that answer is an error.
    // Once it is here, any command for the board would have been counted.
    QVERIFY(error.wait(signalTimeoutMs));
    QCOMPARE(_board->commands().count(), commandsBefore);
    QVERIFY(!_events.contains(QStringLiteral("eraseStarted")));
}

void PX4FirmwareUpgradeThreadControllerTest::releasedOpeningTellsNothing_data()
{
    // The columns say whether the board keeps silent, whether cancel() is called before the new
    // search, and whether the board stays listed for that search.
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("stillPlugged");

    QTest::newRow("cancelled, searched again, board left plugged in") << false << true << true;
    QTest::newRow("cancelled, searched again, board unplugged") << false << true << false;
    // Without a cancel, the new startFindBoardLoop() alone has to release the opening under way.
    QTest::newRow("searched again, board left plugged in") << false << false << true;
    QTest::newRow("silent board cancelled, searched again") << true << true << false;
}

// The user's side asks again as soon as the board is reported, while the
// worker opens it: the opening's answer belongs to no request any more, and
// the board it opened is booted.
void PX4FirmwareUpgradeThreadControllerTest::releasedOpeningTellsNothing()
{
    QFETCH(bool, silent);
    QFETCH(bool, cancel);
    QFETCH(bool, stillPlugged);

    Device::Config config;
    if (silent) {
        config.fault = Device::Fault::Silent;
    }
    QVERIFY(_startBoard(config));
    using Controller = PX4FirmwareUpgradeThreadController;
    QSignalSpy noBoard(_controller.get(), &Controller::noBoardFound);
    QSignalSpy found(_controller.get(), &Controller::foundBoard);
    // Stays -1 until the first foundBoard. The slot below tests it so that the report of the
    // second search does not set off a third.
    int eventsAtRequest = -1;
    // Context of the connections below, which capture local variables by reference. Declared after
    // those variables, it is destroyed before them and takes the connections with it.
    QObject user;
    connect(_controller.get(), &Controller::foundBoardInfo, &user,
            [this] { _record(QStringLiteral("foundBoardInfo")); });
    connect(_controller.get(), &Controller::foundBoard, &user, [&] {
        if (eventsAtRequest >= 0) {
            return;
        }
        // Marks the place in the log: anything recorded from here on would come from the opening
        // that was given up.
        eventsAtRequest = _events.size();
        if (cancel) {
            _controller->cancel();
        }
        if (!stillPlugged) {
            // Changed before the new search is asked for, so that its first listing already shows
            // the board gone.
            _ports->set({});
        }
        _controller->startFindBoardLoop();
    });

    _controller->startFindBoardLoop();
    QVERIFY(noBoard.wait(signalTimeoutMs));
    _ports->set({_boardPort()});
    // The new search's first report comes after all the worker told before.
    if (stillPlugged) {
        QTRY_COMPARE_WITH_TIMEOUT(found.count(), 2, signalTimeoutMs);
        // True, because the board was listed when the second search began. That search therefore
        // does not open it, and the single boot below belongs to the released opening.
        QCOMPARE(found.at(1).at(0).toBool(), true);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(noBoard.count(), 2, signalTimeoutMs);
    }
    QVERIFY2(_events.mid(eventsAtRequest).isEmpty(), qPrintable(_events.join('\n')));
    // Only a bootloader that was really opened gets booted. The silent board never answered, so
    // its count stays 0.
    QCOMPARE(_board->bootCount(), silent ? 0 : 1);
}

void PX4FirmwareUpgradeThreadControllerTest::cancelledFlashTellsOnlyItsEnd_data()
{
    QTest::addColumn<bool>("eraseFails");
    QTest::addColumn<bool>("flashAgain");
    // What is told after the cancel.
    QTest::addColumn<QStringList>("events");

    const QString complete = QStringLiteral("released flashComplete");
    QTest::newRow("cancelled") << false << false << QStringList{complete};
    // The worker takes the cancel before the second flash request. By then the board has been let
    // go, so that request ends in an error of its own.
    QTest::newRow("cancelled, flashed again")
        << false << true << QStringList{complete, QStringLiteral("error: No board is open in its bootloader to flash")};
    QTest::newRow("erase fails, cancelled")
        << true << false
        << QStringList{QStringLiteral(
               "released error: Erase failed: Send Command: Command failed: 0x11 (PROTO_FAILED)")};
}

// A running flash cannot be stopped: the worker ends it before it takes the
// cancel. Of what it tells only its end comes through, apart from the
// reports of the request made since; a flash asked for afterwards has its
// own answer.
void PX4FirmwareUpgradeThreadControllerTest::cancelledFlashTellsOnlyItsEnd()
{
    QFETCH(bool, eraseFails);
    QFETCH(bool, flashAgain);
    QFETCH(QStringList, events);

    Device::Config config;
    if (eraseFails) {
        config.fault = Device::Fault::Status;
        config.faultCommand = chipErase;
        config.faultStatus = 0x11;
    }
    QVERIFY(_startBoard(config));
    _plugInAndIdentify();
    _image = std::make_unique<FirmwareImage>(FirmwareImage::MetaDataFiles{}, nullptr);
    const QByteArray content = FirmwareTestFiles::pattern(300);
    QVERIFY(_image->load(FirmwareTestFiles::write(_dir->filePath(QStringLiteral("f.bin")), content), 9));
    using Controller = PX4FirmwareUpgradeThreadController;
    // The answer to the last request comes after all the worker told before.
    QSignalSpy noBoard(_controller.get(), &Controller::noBoardFound);
    QSignalSpy error(_controller.get(), &Controller::error);
    // With a second flash the last answer is its error; otherwise it is the noBoardFound of the
    // new search. The released error of a failing erase is a different signal and does not end
    // this wait early.
    QSignalSpy& lastAnswer = flashAgain ? error : noBoard;
    int eventsAtCancel = -1;
    QObject user;
    connect(_controller.get(), &Controller::eraseStarted, &user, [&] {
        // init() connected its recorder first, so "eraseStarted" is already in the log. The size
        // is 1 here, and mid(1) below leaves just what came after the cancel.
        eventsAtCancel = _events.size();
        _controller->cancel();
        if (flashAgain) {
            _controller->startFlash(_image.get());
        } else {
            // The board has to be off the list, or the new search would answer with foundBoard
            // instead of noBoardFound.
            _ports->set({});
            _controller->startFindBoardLoop();
        }
    });

    _controller->startFlash(_image.get());
    QVERIFY(lastAnswer.wait(signalTimeoutMs));
    QCOMPARE(_events.mid(eventsAtCancel), events);
    // The flash itself went through to its end, and the board was booted.
    QCOMPARE(_board->flash().left(content.size()) == content, !eraseFails);
    // One boot, with or without a failed erase: the cancel that the worker takes after the end of
    // the flash must not add a second.
    QCOMPARE(_board->bootCount(), 1);
}

// The user cancels a polling search at the moment the worker finds a board
// and stops searching to open it: the cancel releases that board, and the
// search the user left running goes on.
void PX4FirmwareUpgradeThreadControllerTest::cancelCrossingTheBoardReportLeavesTheSearchRunning()
{
    QVERIFY(_startBoard(Device::Config{}));
    using Controller = PX4FirmwareUpgradeThreadController;
    QSignalSpy noBoard(_controller.get(), &Controller::noBoardFound);
    QSignalSpy found(_controller.get(), &Controller::foundBoard);
    QSignalSpy gone(_controller.get(), &Controller::boardGone);
    QSignalSpy boardInfo(_controller.get(), &Controller::foundBoardInfo);
    _controller->startFindBoardLoop();
    QVERIFY(noBoard.wait(signalTimeoutMs));

    _ports->set({_boardPort()});
    // The worker talks to the board only after it has reported it. Events are
    // not processed meanwhile, so that the report is still queued when the
    // cancel is made.
    QDeadlineTimer deadline(signalTimeoutMs);
    // A plain loop, because QTRY_VERIFY and QSignalSpy::wait() would run the event loop and
    // deliver the report too early.
    while (_board->received().isEmpty() && !deadline.hasExpired()) {
        QThread::yieldCurrentThread();
    }
    QVERIFY(!_board->received().isEmpty());
    // Confirms the crossing: the worker is already talking to the board while its report has not
    // been delivered.
    QCOMPARE(found.count(), 0);
    _controller->cancel();

    // Released and booted, the board counts as plugged in before the search.
    QVERIFY(found.wait(signalTimeoutMs));
    QCOMPARE(found.count(), 1);
    // The report that was queued at the cancel would have carried false, as the board was plugged
    // in during the search. True shows that it was dropped and that this one was made after the
    // release.
    QCOMPARE(found.at(0).at(0).toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(_board->bootCount(), 1, signalTimeoutMs);
    _ports->set({});
    QVERIFY(gone.wait(signalTimeoutMs));
    // The opening that the cancel released must not hand over its result, even this late.
    QCOMPARE(boardInfo.count(), 0);

    // The test has not called startFindBoardLoop() again, so finding this second board proves that
    // the first search is still running.
    QVERIFY(_startBoard(Device::Config{}));
    _ports->set({_boardPort()});
    QVERIFY(boardInfo.wait(signalTimeoutMs));
    QCOMPARE(found.count(), 2);
    QCOMPARE(found.at(1).at(0).toBool(), false);
    QVERIFY2(_events.isEmpty(), qPrintable(_events.join('\n')));
}

void PX4FirmwareUpgradeThreadControllerTest::streamingRadioPortEndsIdentification()
{
    // The real waits: the deadline itself is what is tested.
    Bootloader::setTimeoutScale(1.0);
    Device::Config config;
    config.kind = Device::Kind::SiKRadio;
    config.fault = Device::Fault::Streaming;
    QVERIFY(_startBoard(config));
    QSignalSpy noBoard(_controller.get(), &PX4FirmwareUpgradeThreadController::noBoardFound);
    QSignalSpy error(_controller.get(), &PX4FirmwareUpgradeThreadController::error);
    _controller->startFindBoardLoop();
    QVERIFY(noBoard.wait(signalTimeoutMs));

    // Listed under the adapter's pair and not by _boardPort(), so that the controller takes the
    // port for a radio and tries its command mode.
    _ports->set({usbPort(_board->portName(), sikVendorId, sikProductId)});
    QVERIFY(error.wait(signalTimeoutMs));
    QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("Get Board Info: Radio did not respond to command mode"));

    // Closing the page while the worker waits on the streaming port: the
    // flashing thread stops at once instead of holding the window.
    _controller->cancel();
    _ports->set({});
    noBoard.clear();
    _controller->startFindBoardLoop();
    QVERIFY(noBoard.wait(signalTimeoutMs));
    _ports->set({usbPort(_board->portName(), sikVendorId, sikProductId)});
    // Each identification sends "+++" once to the radio. The second one shows that the worker is
    // waiting on the streaming port again, which is the moment the next step needs.
    QTRY_COMPARE_WITH_TIMEOUT(_board->received().count("+++"), 2, signalTimeoutMs);
    // Destroyed in the middle of the wait. The spy keeps its own records and can still be read
    // afterwards: stopping must not add an error to the first one. cleanup() then finds the
    // pointer null, which reset() accepts.
    _controller.reset();
    QCOMPARE(error.count(), 1);
}

TAV_REGISTER_TEST(PX4FirmwareUpgradeThreadControllerTest)
#include "PX4FirmwareUpgradeThreadControllerTest.moc"
#include "TavTestWaits.h"
