#include "FirmwareUpgradeFixture.h"

#include "FirmwareTestFiles.h"
#include "LinkManager.h"
#include "PX4FirmwareUpgradeThreadController.h"
#include "TavApplication.h"
#include "TavFileDownload.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The bootloader command that erases the whole flash.
constexpr quint8 chipEraseCommand = 0x23;

} // namespace

// Cancels and new searches in the flashing worker's own order: what the
// board they let go still tells, and what the user may do next.
class FirmwareUpgradeCancelTest : public FirmwareUpgradeFixture
{
    Q_OBJECT

private slots:
    void lateDownloadAfterCancelFlashesNothing();
    void cancelWhilePollingLeavesTheSearchRunning();
    void flashAfterCancelIsTold_data();
    void flashAfterCancelIsTold();
    void releasedBoardIsNotTakenBySearchAgain_data();
    void releasedBoardIsNotTakenBySearchAgain();
};

void FirmwareUpgradeCancelTest::lateDownloadAfterCancelFlashesNothing()
{
    QSignalSpy error(_controller.get(), &Controller::error);
    QPointer<TavFileDownload> download = _startSilentDownload();
    QVERIFY(download);

    _controller->cancel();
    QVERIFY(!tavApp()->toolbox()->linkManager()->connectionsSuspended());
    // The download's own answer, had it gone on, with a good image.
    const QString image = FirmwareTestFiles::write(_dir->filePath(QStringLiteral("late.px4")),
                                                   FirmwareTestFiles::px4Image(px4Content(), upgradeFmuV2BoardId));
    if (download) {
        emit download->downloadComplete(_server.url(QStringLiteral("/silent.px4")), image, QString());
    }
    QTRY_VERIFY_WITH_TIMEOUT(download.isNull(), signalTimeoutMs);
    QVERIFY(!_lines().contains(QStringLiteral("Download complete")));
    QVERIFY(!_thread()->image());
    QCOMPARE(error.count(), 0);
}

void FirmwareUpgradeCancelTest::cancelWhilePollingLeavesTheSearchRunning()
{
    QVERIFY(_startBoard(Device::Config{}));
    QSignalSpy noBoard(_controller.get(), &Controller::noBoardFound);
    QSignalSpy dialog(_controller.get(), &Controller::showFirmwareSelectDlg);
    _controller->startBoardSearch();
    QVERIFY(noBoard.wait(signalTimeoutMs));

    _controller->cancel();
    // The search it leaves running may still open the board: the link
    // manager must not open it too.
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());
    _ports->set({usbPort(_board->portName(), px4VendorId, fmuV2ProductId)});
    QVERIFY(dialog.wait(signalTimeoutMs));
    QVERIFY(_lines().contains(QStringLiteral("Connected to bootloader:")));
    QVERIFY(_lines().contains(QStringLiteral("  Board ID: 9")));
    QVERIFY(_controller->pixhawkBoard());
    QCOMPARE(_controller->boardPort(), _board->portName());
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());

    // Once the search has stopped, cancelling lets links connect again.
    _controller->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(_board->bootCount(), 1, signalTimeoutMs);
    QVERIFY(!tavApp()->toolbox()->linkManager()->connectionsSuspended());
}

void FirmwareUpgradeCancelTest::flashAfterCancelIsTold_data()
{
    QTest::addColumn<bool>("byAddress");
    // Cancelled between the board report and its bootloader's information.
    QTest::addColumn<bool>("whileOpening");

    QTest::newRow("catalogue firmware") << false << false;
    QTest::newRow("firmware address") << true << false;
    QTest::newRow("catalogue firmware, cancelled while opening") << false << true;
    QTest::newRow("firmware address, cancelled while opening") << true << true;
}

// The search ended with the board it opened, and the cancel closed that
// board: nothing could ever carry out the flash. The worker finishes an
// opening before it takes the cancel, so the information of a board the
// user cancelled may still come.
void FirmwareUpgradeCancelTest::flashAfterCancelIsTold()
{
    QFETCH(bool, byAddress);
    QFETCH(bool, whileOpening);

    QSignalSpy error(_controller.get(), &Controller::error);
    QSignalSpy dialog(_controller.get(), &Controller::showFirmwareSelectDlg);
    QSignalSpy request(&_server, &TestHttpServer::requestReceived);
    if (whileOpening) {
        // The page cancels as soon as the board is reported, before its
        // bootloader's information can arrive.
        QVERIFY(_startBoard(Device::Config{}));
        QObject page;
        connect(_controller.get(), &Controller::boardFound, &page, [this] { _controller->cancel(); });
        QSignalSpy noBoard(_controller.get(), &Controller::noBoardFound);
        _controller->startBoardSearch();
        QVERIFY(noBoard.wait(signalTimeoutMs));
        _ports->set({_boardPort()});
        QTRY_COMPARE_WITH_TIMEOUT(_board->bootCount(), 1, signalTimeoutMs);
        // The worker raised the information before it took the cancel and
        // booted the board: it is here by now.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(dialog.count(), 0);
        QVERIFY(!_lines().contains(QStringLiteral("Connected to bootloader:")));
    } else {
        _controller->startBoardSearch();
        _reportBoard(0, upgradeFmuV2BoardId);
        _controller->cancel();
    }

    if (byAddress) {
        _controller->flashFirmwareUrl(_server.url(QString::fromLatin1(px4Path)));
    } else {
        _controller->flash(Controller::AutoPilotStackPX4, Controller::StableFirmware,
                           Controller::DefaultVehicleFirmware);
    }

    _verifyCancelled(QStringLiteral("Error: No board is open in its bootloader to flash"), error.count());
    QCOMPARE(request.count(), 0);
}

void FirmwareUpgradeCancelTest::releasedBoardIsNotTakenBySearchAgain_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("eraseFails");
    // Cancelled at the start of the erase; otherwise once the board is
    // reported, while the worker opens it.
    QTest::addColumn<bool>("whileFlashing");
    QTest::addColumn<bool>("stillPlugged");
    // Cancelled before searching again; otherwise only searched again.
    QTest::addColumn<bool>("cancel");
    // The one line told of the released board: how its flash ended.
    QTest::addColumn<QString>("told");

    const QString flashed = QStringLiteral("The earlier, cancelled upgrade completed: the board was flashed");
    QTest::newRow("opening, board left plugged in") << false << false << false << true << true << QString();
    QTest::newRow("opening, board unplugged") << false << false << false << false << true << QString();
    QTest::newRow("opening a silent board") << true << false << false << false << true << QString();
    QTest::newRow("opening, searched again") << false << false << false << true << false << QString();
    QTest::newRow("flashing, board left plugged in") << false << false << true << true << true << flashed;
    QTest::newRow("flashing, searched again") << false << false << true << true << false << flashed;
    QTest::newRow("flashing, erase fails") << false << true << true << true << true
                                           << QStringLiteral("The earlier, cancelled upgrade failed: Erase failed: "
                                                             "Send Command: Command failed: 0x11 (PROTO_FAILED)");
}

// The user cancels, or not, and searches again in the worker's own order:
// whatever the worker still tells of the released board is dropped but how
// its flash ended, which is told once and changes nothing, and the next
// board plugged in is opened as usual.
void FirmwareUpgradeCancelTest::releasedBoardIsNotTakenBySearchAgain()
{
    QFETCH(bool, silent);
    QFETCH(bool, eraseFails);
    QFETCH(bool, whileFlashing);
    QFETCH(bool, stillPlugged);
    QFETCH(bool, cancel);
    QFETCH(QString, told);

    Device::Config config;
    if (silent) {
        config.fault = Device::Fault::Silent;
    }
    if (eraseFails) {
        config.fault = Device::Fault::Status;
        config.faultCommand = chipEraseCommand;
        config.faultStatus = 0x11;
    }
    QVERIFY(_startBoard(config));
    QSignalSpy noBoard(_controller.get(), &Controller::noBoardFound);
    QSignalSpy found(_controller.get(), &Controller::boardFound);
    QSignalSpy gone(_controller.get(), &Controller::boardGone);
    QSignalSpy dialog(_controller.get(), &Controller::showFirmwareSelectDlg);
    QSignalSpy error(_controller.get(), &Controller::error);
    QSignalSpy complete(_controller.get(), &Controller::flashComplete);

    int linesAtCancel = -1;
    QObject page;
    const auto cancelAndSearchAgain = [&] {
        if (linesAtCancel >= 0) {
            return;
        }
        linesAtCancel = _lines().size();
        if (cancel) {
            _controller->cancel();
        }
        if (!stillPlugged) {
            _ports->set({});
        }
        _controller->startBoardSearch();
    };
    if (whileFlashing) {
        connect(_thread(), &PX4FirmwareUpgradeThreadController::eraseStarted, &page, cancelAndSearchAgain);
        connect(_controller.get(), &Controller::showFirmwareSelectDlg, &page,
                [this] { _controller->flash(Controller::AutoPilotStackPX4); });
    } else {
        connect(_controller.get(), &Controller::boardFound, &page, cancelAndSearchAgain);
    }

    _controller->startBoardSearch();
    QVERIFY(noBoard.wait(signalTimeoutMs));
    _ports->set({_boardPort()});
    QTRY_VERIFY_WITH_TIMEOUT(linesAtCancel >= 0, signalTimeoutMs);
    const int dialogsAtCancel = dialog.count();
    // The new search's first report comes after all the worker told before.
    if (stillPlugged) {
        QTRY_COMPARE_WITH_TIMEOUT(found.count(), 2, signalTimeoutMs);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(noBoard.count(), 2, signalTimeoutMs);
    }
    QCOMPARE(_lines().mid(linesAtCancel), told.isNull() ? QStringList() : QStringList{told});
    QCOMPARE(dialog.count(), dialogsAtCancel);
    QCOMPARE(error.count(), 0);
    QCOMPARE(complete.count(), 0);
    QVERIFY(!_controller->findChild<QTimer*>(QStringLiteral("eraseTimer"))->isActive());
    if (!silent) {
        // Released boards boot rather than wait in their bootloader.
        QCOMPARE(_board->bootCount(), 1);
    }

    // Plugged in again, a board is opened and asks for its firmware.
    disconnect(_controller.get(), nullptr, &page, nullptr);
    _ports->set({});
    if (stillPlugged) {
        QVERIFY(gone.wait(signalTimeoutMs));
    }
    QVERIFY(_startBoard(Device::Config{}));
    _ports->set({_boardPort()});
    QTRY_COMPARE_WITH_TIMEOUT(dialog.count(), dialogsAtCancel + 1, signalTimeoutMs);
    QCOMPARE(_lines().mid(linesAtCancel).count(QStringLiteral("Connected to bootloader:")), 1);
    if (!told.isNull()) {
        QCOMPARE(_lines().count(told), 1);
    }
    QCOMPARE(_controller->boardPort(), _board->portName());
    if (whileFlashing) {
        // The flash the user left holds up none after it.
        _controller->flash(Controller::AutoPilotStackPX4);
        QVERIFY2(complete.wait(signalTimeoutMs), qPrintable(_lines().mid(linesAtCancel).join('\n')));
        QCOMPARE(_board->flash().left(px4Content().size()), px4Content());
    }
    QCOMPARE(error.count(), 0);
}

TAV_REGISTER_APP_TEST(FirmwareUpgradeCancelTest)

#include "FirmwareUpgradeCancelTest.moc"
