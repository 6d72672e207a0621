/*
 * Exercises the firmware upgrade controller from board search to finished flash, checking its
 * signals, its log lines and whether link connections are suspended. Most tests start no board:
 * they emit the worker's signals on _thread() by hand, in the order found board, then board
 * information, and read what the controller does with them. Firmware comes from a local test
 * server, so a request seen there shows which address was fetched. The radio tests and the page
 * test run a whole flash against a board started by _startBoard and compare the bytes that end up
 * in its flash. The controller, port list, server and log are shared through the fixture.
 */
#include "FirmwareUpgradeFixture.h"

#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "FirmwareTestFiles.h"
#include "FirmwareUpgradeSettings.h"
#include "LinkManager.h"
#include "MultiVehicleManager.h"
#include "PX4FirmwareUpgradeThreadController.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavFileDownload.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QPointer>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A page as a user sees it: the controller with a text area and a progress
// bar, answering the firmware question with the stable PX4 build.
const char* const upgradePage = R"(
import QtQuick 2.15
import QtQuick.Controls 2.15
import Tavrion.Controllers 1.0
Item {
    property alias controller: controller
    property alias statusText: statusText
    property alias bar: bar
    property int boardsFound: 0
    property int boardsGone: 0
    TextArea { id: statusText; textFormat: TextEdit.RichText }
    ProgressBar { id: bar; from: 0; to: 1 }
    FirmwareUpgradeController {
        id: controller
        statusLog: statusText
        progressBar: bar
        onBoardFound: boardsFound++
        onBoardGone: boardsGone++
        onShowFirmwareSelectDlg: controller.flash(FirmwareUpgradeController.AutoPilotStackPX4,
                                                  FirmwareUpgradeController.StableFirmware)
    }
    Component.onCompleted: controller.startBoardSearch()
}
)";


} // namespace

// The controller's search, catalogue, download, checks and flash, and what
// the user is told of them.
class FirmwareUpgradeControllerTest : public FirmwareUpgradeFixture
{
    Q_OBJECT

private slots:
    // Qt Test finds a data function by name: the slot ending in _data fills the table, then its
    // namesake runs once per row. Rename the two together, or the test loses its rows and QFETCH
    // fails.
    void searchFreesPortsOnlyWithoutActiveVehicle_data();
    void searchFreesPortsOnlyWithoutActiveVehicle();
    void searchEndsOnlyItsOwnSuspension_data();
    void searchEndsOnlyItsOwnSuspension();
    void availableBoardsAreTheFlashableOnes();
    void catalogueFollowsTheBoard_data();
    void catalogueFollowsTheBoard();
    void flashFetchesTheCatalogueAddress_data();
    void flashFetchesTheCatalogueAddress();
    void failedManifestLeavesListEmpty();
    void failedAttemptEndsWithItsReason_data();
    void failedAttemptEndsWithItsReason();
    void imageMustFitTheFlash_data();
    void imageMustFitTheFlash();
    void deferredFlashFollowsTheBoard_data();
    void deferredFlashFollowsTheBoard();
    void progressBarFollowsTheWorker_data();
    void progressBarFollowsTheWorker();
    void eraseTicksFillTheBarInFifteenSeconds();
    void secondFlashIsRefusedWhileOneRuns();
    void flashWaitsForTheBoardBeingOpened_data();
    void flashWaitsForTheBoardBeingOpened();
    void radioPluggedInLaterIsFlashedWithoutQuestion();
    void flashAfterCompletionIsRefusedBeforeDownload_data();
    void flashAfterCompletionIsRefusedBeforeDownload();
    void pageFlashesReplugedBoard();

private:
    // Reads the bar through the page's progressBar property, which has to hold an object: a
    // missing property would give a null pointer here.
    double _barValue() const { return _page->property("progressBar").value<QObject*>()->property("value").toDouble(); }
    // The search finds no board, then a radio plugged in is flashed.
    bool _flashRadioPluggedInLater();
};

void FirmwareUpgradeControllerTest::searchFreesPortsOnlyWithoutActiveVehicle_data()
{
    QTest::addColumn<bool>("vehicleActive");

    QTest::newRow("vehicle active") << true;
    QTest::newRow("no active vehicle") << false;
}

// Starting a search suspends connections in both rows, but the existing link is closed only when
// no vehicle is active. Destroying the controller lifts the suspension without a call to cancel().
void FirmwareUpgradeControllerTest::searchFreesPortsOnlyWithoutActiveVehicle()
{
    QFETCH(bool, vehicleActive);

    MultiVehicleManager* vehicles = VehicleTestHelpers::multiVehicleManager();
    ConnectedSimulatedVehicle connection;
    QVERIFY(connection.connect());
    QTRY_COMPARE_WITH_TIMEOUT(vehicles->activeVehicle(), connection.vehicle(), signalTimeoutMs);
    if (!vehicleActive) {
        // The simulated vehicle stays connected at this point and merely stops being the active
        // one, which is the single difference between the two rows.
        vehicles->setActiveVehicle(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(vehicles->activeVehicle(), nullptr, signalTimeoutMs);
    }
    LinkInterface* link = connection.link();

    _controller->startBoardSearch();
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());
    // The row's flag doubles as the expected link state: true expects the link to survive the
    // start of the search, false expects it closed.
    QCOMPARE(link->isConnected(), vehicleActive);

    // Drops the fixture's controller early, so that the next check sees what its destructor does
    // to the suspension.
    _controller.reset();
    QVERIFY(!tavApp()->toolbox()->linkManager()->connectionsSuspended());
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void FirmwareUpgradeControllerTest::searchEndsOnlyItsOwnSuspension_data()
{
    // The test matches "cancel" and "complete" by text and treats any other value as destruction,
    // so a new way to end the search needs its own branch there.
    QTest::addColumn<QString>("end");

    QTest::newRow("cancelled with the bootloader open") << "cancel";
    QTest::newRow("flash completed") << "complete";
    QTest::newRow("controller destroyed") << "destroy";
}

// A replay that plays on holds its own suspension whichever way the search
// ends.
void FirmwareUpgradeControllerTest::searchEndsOnlyItsOwnSuspension()
{
    QFETCH(QString, end);

    LinkManager* linkManager = tavApp()->toolbox()->linkManager();
    // A bare QObject is enough as holder, because a suspension is identified by the pointer. The
    // same pointer has to be passed to setConnectionsAllowed() to release it.
    QObject replay;
    linkManager->setConnectionsSuspended(&replay, QStringLiteral("Connect not allowed during Flight Data replay."));
    _controller->startBoardSearch();
    _reportBoard(0, upgradeFmuV2BoardId);

    if (end == QLatin1String("cancel")) {
        _controller->cancel();
    } else if (end == QLatin1String("complete")) {
        // Emitting the worker's signal by hand plays a finished flash without writing anything.
        // The log is read straight afterwards with no event loop in between, so the controller has
        // to handle the signal during the emit.
        emit _thread()->flashComplete();
        QVERIFY(_lines().contains(completeLine));
    } else {
        _controller.reset();
    }
    // Two holders were registered, the controller and replay, and just the controller has let go.
    // A single on/off flag for the suspension would already read false here.
    QVERIFY(linkManager->connectionsSuspended());

    // Once the second holder lets go nothing is left, which also shows that the controller
    // released its own hold above.
    linkManager->setConnectionsAllowed(&replay);
    QVERIFY(!linkManager->connectionsSuspended());
}

// Of four ports two give a name, in the order of the port list. The u-blox port and the port with
// ids 1 and 2 are left out.
void FirmwareUpgradeControllerTest::availableBoardsAreTheFlashableOnes()
{
    _ports->set({usbPort(QStringLiteral("/dev/ttyACM0"), px4VendorId, fmuV2ProductId),
                 usbPort(QStringLiteral("/dev/ttyACM1"), ubloxVendorId, ubloxRtkProductId),
                 usbPort(QStringLiteral("/dev/ttyUSB0"), sikVendorId, sikProductId),
                 usbPort(QStringLiteral("/dev/ttyUSB1"), 1, 2)});
    QCOMPARE(_controller->availableBoardsName(),
             (QStringList{QStringLiteral("PX4 FMU V2"), QStringLiteral("SiK Radio")}));
}

void FirmwareUpgradeControllerTest::catalogueFollowsTheBoard_data()
{
    QTest::addColumn<quint32>("boardId");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("names");
    // Index into names of the entry to preselect. When the description matches no build, "Choose
    // board type" is put in front and index 0 points at it; its address is empty, so bestUrl is
    // empty too.
    QTest::addColumn<int>("bestIndex");
    QTest::addColumn<QString>("bestUrl");

    const QString pixhawk1 = QStringLiteral("Pixhawk1 - 4.5.7");
    const QString fmuv2 = QStringLiteral("fmuv2 - 4.5.7");
    const QString oneMegabyte = QStringLiteral("Pixhawk1-1M - 4.5.7");
    // The http entry is never listed.
    QTest::newRow("bootloader named in the third entry")
        << upgradeFmuV2BoardId << QStringLiteral("Pixhawk1-1M-BL") << QStringList{pixhawk1, fmuv2, oneMegabyte} << 2
        << QStringLiteral("Pixhawk1-1M/arducopter.apj");
    QTest::newRow("no bootloader match") << upgradeFmuV2BoardId << QStringLiteral("PX4 FMU v2.x")
                                         << QStringList{QStringLiteral("Choose board type"), pixhawk1, fmuv2, oneMegabyte}
                                         << 0 << QString();
    QTest::newRow("fmu-v3 takes fmu-v2 builds but fmuv2") << 255u << QStringLiteral("PX4 FMU v3.x")
                                                         << QStringList{QStringLiteral("Choose board type"), pixhawk1,
                                                                        oneMegabyte}
                                                         << 0 << QString();
    // With an empty list the best index is still 0, although no entry 0 exists. The test therefore
    // reads the address with value(), which returns an empty string when the index is out of
    // range.
    QTest::newRow("board without ArduPilot builds") << 50u << QString() << QStringList() << 0 << QString();
}

void FirmwareUpgradeControllerTest::catalogueFollowsTheBoard()
{
    QFETCH(quint32, boardId);
    QFETCH(QString, description);
    QFETCH(QStringList, names);
    QFETCH(int, bestIndex);
    QFETCH(QString, bestUrl);

    // The versions are compared without waiting, so the firmware lists must have been loaded
    // before the test body starts.
    QCOMPARE(_controller->px4StableVersion(), QStringLiteral("v1.15.4"));
    QCOMPARE(_controller->px4BetaVersion(), QStringLiteral("v1.16.0-rc1"));
    QSignalSpy dialog(_controller.get(), &Controller::showFirmwareSelectDlg);

    _reportBoard(0, boardId, boardFlashSize, false, description);
    QCOMPARE(dialog.count(), 1);
    QCOMPARE(_controller->apmFirmwareNames(), names);
    // Names and addresses are parallel lists: an index chosen from the names is used on the
    // addresses, so the placeholder entry needs an address slot as well.
    QCOMPARE(_controller->apmFirmwareUrls().size(), names.size());
    QCOMPARE(_controller->apmFirmwareNamesBestIndex(), bestIndex);
    // The base address is added only to a non-empty path. For the placeholder the expected value
    // must stay empty and not become the bare base address.
    QCOMPARE(_controller->apmFirmwareUrls().value(bestIndex), bestUrl.isEmpty() ? bestUrl : _manifestUrlBase + bestUrl);

    // Another release channel or operating system asks for the list afresh.
    QSignalSpy changed(_controller.get(), &Controller::apmFirmwareNamesChanged);
    _controller->setSelectedFirmwareBuildType(Controller::BetaFirmware);
    QCOMPARE(changed.count(), 1);
    QVERIFY(_controller->apmFirmwareNames().isEmpty());
    _controller->setSelectedFirmwareBuildType(Controller::StableFirmware);
    Fact* chibios = tavApp()->toolbox()->settingsManager()->firmwareUpgradeSettings()->apmChibiOS();
    chibios->setRawValue(1);
    // The count runs over all changes so far: 1 for beta, 2 for the return to stable, 3 for this
    // setting. The step back to stable is thus checked here too.
    QCOMPARE(changed.count(), 3);
    QVERIFY(_controller->apmFirmwareNames().isEmpty());
    // Returning to the first combination of channel and operating system has to rebuild the same
    // list for the board reported earlier, with no new board report. The setting lives in the
    // application's settings manager, not in the controller.
    chibios->setRawValue(0);
    QCOMPARE(_controller->apmFirmwareNames(), names);
}

void FirmwareUpgradeControllerTest::flashFetchesTheCatalogueAddress_data()
{
    QTest::addColumn<quint32>("boardId");
    // Stack and build type travel through the table as int and are cast back to the controller's
    // enum types before flash() is called.
    QTest::addColumn<int>("stack");
    QTest::addColumn<int>("buildType");
    QTest::addColumn<QString>("path");

    QTest::newRow("radio 78") << radioBoardId << int(Controller::SiKRadio) << int(Controller::StableFirmware)
                              << QString::fromLatin1(radioPath);
    // Two radio boards with the same stack and build type get different files, so the board id
    // takes part in the choice.
    QTest::newRow("radio 80") << 80u << int(Controller::SiKRadio) << int(Controller::StableFirmware)
                              << QStringLiteral("/SiK/stable/radio~hb1060.ihx");
    QTest::newRow("fmu-v3 beta") << 255u << int(Controller::AutoPilotStackPX4) << int(Controller::BetaFirmware)
                                 << QStringLiteral("/Firmware/beta/px4_fmu-v3_default.px4");
    QTest::newRow("flow on ArduPilot") << 6u << int(Controller::PX4FlowAPM) << int(Controller::StableFirmware)
                                       << QStringLiteral("/Tools/PX4Flow/px4flow-klt-latest.px4");
}

void FirmwareUpgradeControllerTest::flashFetchesTheCatalogueAddress()
{
    QFETCH(quint32, boardId);
    QFETCH(int, stack);
    QFETCH(int, buildType);
    QFETCH(QString, path);

    // The spy is in place before the flash starts, so the first request it records is the one this
    // flash causes.
    QSignalSpy request(&_server, &TestHttpServer::requestReceived);
    _reportBoard(0, boardId);
    _controller->flash(Controller::AutoPilotStackType_t(stack), Controller::FirmwareBuildType_t(buildType));
    // The log line is checked right after the call and the request only once it arrives. Together
    // they show that the address told to the user is the one fetched.
    QVERIFY(_lines().contains(QStringLiteral(" From: ") + _server.url(path)));
    QVERIFY(request.wait(signalTimeoutMs));
    QCOMPARE(request.at(0).at(0).toByteArray(), path.toLatin1());
}

void FirmwareUpgradeControllerTest::failedManifestLeavesListEmpty()
{
    // This server is started with TLS but given no files, so the lists requested from it cannot be
    // delivered.
    TestHttpServer empty;
    QVERIFY(empty.start());
    QVERIFY(empty.enableTls());
    // A separate controller is needed because the download of the lists begins on construction,
    // and the fixture's controller already has its own. The authority is host and port without the
    // scheme.
    Controller controller(_services(QUrl(empty.url(QString())).authority()), nullptr);
    QVERIFY(controller.downloadingFirmwareList());
    QSignalSpy downloading(&controller, &Controller::downloadingFirmwareListChanged);
    QVERIFY(downloading.wait(signalTimeoutMs));
    // The download was already running when the spy was attached, so the first notification it
    // sees is the end of the download, with false as its argument.
    QCOMPARE(downloading.at(0).at(0).toBool(), false);
    QVERIFY(controller.apmFirmwareNames().isEmpty());
    QVERIFY(controller.px4StableVersion().isEmpty());
}

void FirmwareUpgradeControllerTest::failedAttemptEndsWithItsReason_data()
{
    QTest::addColumn<quint32>("boardId");
    QTest::addColumn<int>("stack");
    QTest::addColumn<int>("buildType");
    // Flashed by address when set; "%1" stands for the test server.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");

    // This one reason covers three different misses in the catalogue: an unknown board, a stack
    // with no build for a known board, and a firmware mode that names no build here.
    const QString noFirmware = QStringLiteral("Unable to find specified firmware for board type");
    const QString refused = QStringLiteral("Firmware can only be flashed from a local file or an https address: %1");
    QTest::newRow("unknown board") << 4242u << int(Controller::AutoPilotStackPX4) << int(Controller::StableFirmware)
                                   << QString() << noFirmware;
    QTest::newRow("radio has no PX4 build") << radioBoardId << int(Controller::AutoPilotStackPX4)
                                            << int(Controller::StableFirmware) << QString() << noFirmware;
    QTest::newRow("single firmware mode") << upgradeFmuV2BoardId << int(Controller::SingleFirmwareMode)
                                          << int(Controller::StableFirmware) << QString() << noFirmware;
    QTest::newRow("custom firmware") << upgradeFmuV2BoardId << int(Controller::AutoPilotStackPX4)
                                     << int(Controller::CustomFirmware) << QString()
                                     << QStringLiteral("Custom firmware selected but no filename given.");
    // The two zeros fill the stack and build type columns; they are not used when a row has an
    // address.
    QTest::newRow("file missing on the server") << upgradeFmuV2BoardId << 0 << 0 << QStringLiteral("https://%1/missing.apj")
                                                << QStringLiteral("Error: File Not Found");
    QTest::newRow("truncated download") << upgradeFmuV2BoardId << 0 << 0 << QStringLiteral("https://%1/truncated.px4")
                                        << QStringLiteral("Image load failed");
    QTest::newRow("corrupt image") << upgradeFmuV2BoardId << 0 << 0 << QStringLiteral("https://%1/corrupt.apj")
                                   << QStringLiteral("Image load failed");
    QTest::newRow("missing local file") << upgradeFmuV2BoardId << 0 << 0 << QStringLiteral("/nonexistent/firmware.px4")
                                        << QStringLiteral("Error: File Not Found");
    QTest::newRow("missing local file as URL") << upgradeFmuV2BoardId << 0 << 0
                                               << QStringLiteral("file:///nonexistent/firmware.px4")
                                               << QStringLiteral("Error: File Not Found");
    QTest::newRow("choose board type") << upgradeFmuV2BoardId << 0 << 0 << QStringLiteral("")
                                       << QStringLiteral("No firmware file selected");
    QTest::newRow("plain http") << upgradeFmuV2BoardId << 0 << 0 << QStringLiteral("http://%1/firmware.apj")
                                << refused.arg(QStringLiteral("http://%1/firmware.apj"));
    QTest::newRow("relative path") << upgradeFmuV2BoardId << 0 << 0 << QStringLiteral("firmware.apj")
                                   << refused.arg(QStringLiteral("firmware.apj"));
}

void FirmwareUpgradeControllerTest::failedAttemptEndsWithItsReason()
{
    QFETCH(quint32, boardId);
    QFETCH(int, stack);
    QFETCH(int, buildType);
    QFETCH(QString, address);
    QFETCH(QString, reason);

    // Host and port are known only once the server runs, so the rows carry %1 and it is filled in
    // here, in the address and in the expected reason alike.
    const QString host = QUrl(_server.url(QString())).authority();
    address.replace(QLatin1String("%1"), host);
    reason.replace(QLatin1String("%1"), host);
    QSignalSpy error(_controller.get(), &Controller::error);
    _controller->startBoardSearch();
    // Confirms the starting point: connections are suspended by the search before the attempt
    // fails.
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());
    _reportBoard(0, boardId);

    // isNull() and not isEmpty() makes the choice: a null address selects flash(), while an empty
    // but non-null one still goes to flashFirmwareUrl() and has to be refused there.
    if (address.isNull()) {
        _controller->flash(Controller::AutoPilotStackType_t(stack), Controller::FirmwareBuildType_t(buildType));
    } else {
        _controller->flashFirmwareUrl(address);
    }
    // Some attempts fail inside the call, others only after a download. QSignalSpy::wait() waits
    // for a further emission, so calling it alone would time out when the error has already been
    // recorded.
    QVERIFY(error.count() || error.wait(signalTimeoutMs));
    _verifyCancelled(reason, error.count());
    // The worker must not have been handed an image by a failed attempt, not even when a file was
    // downloaded and then could not be loaded.
    QVERIFY(!_thread()->image());
}

void FirmwareUpgradeControllerTest::imageMustFitTheFlash_data()
{
    // A path on the server, or a file name in the test's folder.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("localFile");
    QTest::addColumn<quint32>("flashSize");
    QTest::addColumn<quint32>("imageSize");
    QTest::addColumn<bool>("flashed");

    // The rows sit on both sides of the limit: 1032193 bytes against 1032192 is refused, 1032192
    // against 1032192 is accepted.
    QTest::newRow("one byte too large") << QStringLiteral("/big.px4") << false << 1032192u << 1032193u << false;
    QTest::newRow("exactly the flash") << QStringLiteral("/exact.px4") << false << 1032192u << 1032192u << true;
    // The same file that is refused above passes when the board reports a flash size of 0: zero
    // means no limit to check, not a board without room.
    QTest::newRow("flash size unknown") << QStringLiteral("/big.px4") << false << 0u << 1032193u << true;
    QTest::newRow("local file") << QStringLiteral("local.px4") << true << boardFlashSize << 600u << true;
}

void FirmwareUpgradeControllerTest::imageMustFitTheFlash()
{
    QFETCH(QString, path);
    QFETCH(bool, localFile);
    QFETCH(quint32, flashSize);
    QFETCH(quint32, imageSize);
    QFETCH(bool, flashed);

    QSignalSpy error(_controller.get(), &Controller::error);
    _reportBoard(0, upgradeFmuV2BoardId, flashSize);
    _controller->flashFirmwareUrl(localFile ? FirmwareTestFiles::write(_dir->filePath(path),
                                                                       FirmwareTestFiles::px4Image(px4Content(), upgradeFmuV2BoardId))
                                            : _server.url(path));
    if (flashed) {
        // Reaching the worker is the sign of acceptance. The image arrives after loading, hence
        // the polling wait.
        QTRY_VERIFY_WITH_TIMEOUT(_thread()->image(), signalTimeoutMs);
        QCOMPARE(_thread()->image()->imageSize(), imageSize);
        // Accepted rows end here; what follows applies to a refused image.
        return;
    }
    // A plain wait() is enough, because the refused image comes from the server and its size is
    // known only after the download, so the error cannot have been emitted during the call.
    QVERIFY(error.wait(signalTimeoutMs));
    _verifyCancelled(QStringLiteral("Image size of %1 is too large for board flash size %2").arg(imageSize).arg(flashSize),
                     error.count());
    QVERIFY(!_thread()->image());
}

void FirmwareUpgradeControllerTest::deferredFlashFollowsTheBoard_data()
{
    QTest::addColumn<bool>("flashFirst");
    QTest::addColumn<bool>("portReported");
    QTest::addColumn<int>("boardClass");
    QTest::addColumn<bool>("firstAttempt");
    QTest::addColumn<quint32>("boardId");
    // The path expected to be fetched without asking the user. Empty means that no download may
    // start and the firmware question is asked instead.
    QTest::addColumn<QByteArray>("downloaded");

    QTest::newRow("flash waits for the bootloader") << true << false << 0 << false << upgradeFmuV2BoardId << px4Path;
    // Here flash() comes before the board report and the report cancels it, so the user is asked
    // again. A flash() that comes after the report is kept, as flashWaitsForTheBoardBeingOpened
    // checks.
    QTest::newRow("a board report disarms it") << true << true << 0 << false << upgradeFmuV2BoardId << QByteArray();
    // The two radio rows differ only in firstAttempt: false downloads the radio firmware at once,
    // true asks first.
    QTest::newRow("radio plugged in later") << false << true << 1 << false << radioBoardId << radioPath;
    QTest::newRow("radio present at start") << false << true << 1 << true << radioBoardId << QByteArray();
}

void FirmwareUpgradeControllerTest::deferredFlashFollowsTheBoard()
{
    QFETCH(bool, flashFirst);
    QFETCH(bool, portReported);
    QFETCH(int, boardClass);
    QFETCH(bool, firstAttempt);
    QFETCH(quint32, boardId);
    QFETCH(QByteArray, downloaded);

    QSignalSpy dialog(_controller.get(), &Controller::showFirmwareSelectDlg);
    // Only the page's search reports boards.
    _controller->startBoardSearch();
    if (flashFirst) {
        _controller->flash(Controller::AutoPilotStackPX4);
        // With no bootloader open yet the request is only remembered: nothing is logged and no
        // download begins.
        QVERIFY(_lines().isEmpty());
    }
    if (portReported) {
        // Each reported port is the same radio port, even in the row for a PX4 board; in the
        // report itself only firstAttempt and boardClass vary.
        emit _thread()->foundBoard(firstAttempt, usbPort(QStringLiteral("/dev/ttyUSB0"), sikVendorId, sikProductId),
                                   boardClass, QStringLiteral("SiK Radio"));
    }
    emit _thread()->foundBoardInfo(5, static_cast<int>(boardId), static_cast<int>(boardFlashSize));

    const QString from = QStringLiteral(" From: ") + _server.url(QString::fromLatin1(downloaded));
    // Question and download exclude each other: a row expects either one dialog and no download
    // lines, or no dialog and both download lines.
    QCOMPARE(dialog.count(), downloaded.isEmpty() ? 1 : 0);
    QCOMPARE(_lines().contains(from), !downloaded.isEmpty());
    QCOMPARE(_lines().contains(QStringLiteral("Downloading firmware...")), !downloaded.isEmpty());
}

void FirmwareUpgradeControllerTest::progressBarFollowsTheWorker_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");
    QTest::addColumn<double>("value");

    QTest::newRow("part done") << 3 << 12 << 0.25;
    QTest::newRow("all done") << 12 << 12 << 1.0;
    // A total of zero or less gives no usable fraction, so the bar is expected to read -1 rather
    // than a quotient; 3 of 12 gives 0.25.
    QTest::newRow("no total") << 3 << 0 << -1.0;
    QTest::newRow("negative total") << 3 << -1 << -1.0;
}

void FirmwareUpgradeControllerTest::progressBarFollowsTheWorker()
{
    QFETCH(int, current);
    QFETCH(int, total);
    QFETCH(double, value);

    emit _thread()->updateProgress(current, total);
    QCOMPARE(_barValue(), value);
}

void FirmwareUpgradeControllerTest::eraseTicksFillTheBarInFifteenSeconds()
{
    // The timer is looked up by its object name, so renaming it in the controller breaks this
    // test.
    auto* timer = _controller->findChild<QTimer*>(QStringLiteral("eraseTimer"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 500);

    emit _thread()->eraseStarted();
    QVERIFY(timer->isActive());
    // Invoking the timeout signal by name runs the ticks at once. No event loop runs in between,
    // so real timeouts cannot add to the 40.
    for (int tick = 0; tick < 40; ++tick) {
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    }
    // 40 ticks of 500 ms are 20000 ms, and 20000 / 15000 is about 1.33. The bar would be full
    // after 30 ticks, and the value is expected to run on past 1 without a cap.
    QCOMPARE(_barValue(), 40 * 500 / 15000.0);
    emit _thread()->eraseComplete();
    QVERIFY(!timer->isActive());

    // A new erase starts again from an empty bar.
    emit _thread()->eraseStarted();
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    // One tick gives 500 / 15000, about 0.033. If the elapsed time were carried over from the
    // first erase, this would be the 41st tick and read about 1.37.
    QCOMPARE(_barValue(), 500 / 15000.0);
}

void FirmwareUpgradeControllerTest::secondFlashIsRefusedWhileOneRuns()
{
    QSignalSpy error(_controller.get(), &Controller::error);
    QSignalSpy request(&_server, &TestHttpServer::requestReceived);
    // QPointer turns null if the download is deleted, so the comparison below also fails if a
    // refused request destroyed or replaced the running download.
    QPointer<TavFileDownload> download = _startSilentDownload();
    QVERIFY(download);

    const QString refused = QStringLiteral("A firmware upgrade is already running; the new request was ignored.");
    // ignoreMessage() also demands the message: the test fails if the warning does not come. It is
    // armed once before each call, so both ways to start a flash have to refuse.
    QTest::ignoreMessage(QtWarningMsg, "Flash request ignored: a flash is running");
    _controller->flashFirmwareUrl(_server.url(QStringLiteral("/other.px4")));
    QTest::ignoreMessage(QtWarningMsg, "Flash request ignored: a flash is running");
    _controller->flash(Controller::AutoPilotStackPX4, Controller::StableFirmware, Controller::DefaultVehicleFirmware);

    QCOMPARE(_lines().count(refused), 2);
    QCOMPARE(_controller->findChildren<TavFileDownload*>(), QList<TavFileDownload*>{download.data()});
    // The one request belongs to the first download; the refused calls must not reach the server.
    QCOMPARE(request.count(), 1);
    // The refusal appears as a log line and not as an error, and the suspension stays, because the
    // running upgrade has to go on undisturbed.
    QCOMPARE(error.count(), 0);
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());
}

void FirmwareUpgradeControllerTest::flashWaitsForTheBoardBeingOpened_data()
{
    // Flashed by address when set, else the catalogue's stable PX4 build.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("downloaded");

    QTest::newRow("catalogue firmware") << QString() << px4Path;
    QTest::newRow("firmware address") << QStringLiteral("/exact.px4") << QByteArray("/exact.px4");
}

// The worker's order: the board it found, then, once it has opened it, the
// bootloader's information. The user may answer in between.
void FirmwareUpgradeControllerTest::flashWaitsForTheBoardBeingOpened()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, downloaded);

    QSignalSpy error(_controller.get(), &Controller::error);
    QSignalSpy dialog(_controller.get(), &Controller::showFirmwareSelectDlg);
    QSignalSpy request(&_server, &TestHttpServer::requestReceived);
    _controller->startBoardSearch();
    // From here a board is known but its bootloader information is not, which is the gap in which
    // the flash below is requested.
    emit _thread()->foundBoard(false, usbPort(QStringLiteral("/dev/ttyACM0"), px4VendorId, fmuV2ProductId), 0,
                               QStringLiteral("PX4 FMU V2"));

    if (address.isNull()) {
        _controller->flash(Controller::AutoPilotStackPX4);
    } else {
        _controller->flashFirmwareUrl(_server.url(address));
    }
    // The early request must be neither refused nor acted on: no error, no log line, and the
    // search keeps its suspension.
    QCOMPARE(error.count(), 0);
    QVERIFY2(_lines().isEmpty(), qPrintable(_lines().join('\n')));
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());

    // The board information releases the remembered request. The dialog stays closed because the
    // user's answer was already given.
    emit _thread()->foundBoardInfo(5, static_cast<int>(upgradeFmuV2BoardId), static_cast<int>(boardFlashSize));
    QCOMPARE(error.count(), 0);
    QCOMPARE(dialog.count(), 0);
    QVERIFY(_lines().contains(QStringLiteral(" From: ") + _server.url(QString::fromLatin1(downloaded))));
    // The request may already have been recorded or may still be on its way; waiting
    // unconditionally could miss the first case and time out.
    QVERIFY(request.count() || request.wait(signalTimeoutMs));
    QCOMPARE(request.at(0).at(0).toByteArray(), downloaded);
}

// Returns false instead of using QVERIFY, which expands to a plain return and cannot be used in a
// function with a result. Callers wrap the call in QVERIFY, and the flashed board stays in _board
// for them to inspect.
bool FirmwareUpgradeControllerTest::_flashRadioPluggedInLater()
{
    Device::Config config;
    config.kind = Device::Kind::SiKRadio;
    config.boardId = radioBoardId;
    if (!_startBoard(config)) {
        return false;
    }
    QSignalSpy noBoard(_controller.get(), &Controller::noBoardFound);
    QSignalSpy complete(_controller.get(), &Controller::flashComplete);
    _controller->startBoardSearch();
    // The port must appear only after the search has reported no board. Plugged in sooner, the
    // radio could count as present at the start, and the user would be asked instead of the flash
    // going ahead.
    if (!noBoard.wait(signalTimeoutMs)) {
        qWarning() << "The search never reported the empty port list";
        return false;
    }
    _ports->set({usbPort(_board->portName(), sikVendorId, sikProductId)});
    if (!complete.wait(signalTimeoutMs)) {
        qWarning() << "The radio was not flashed:" << _lines();
        return false;
    }
    return true;
}

void FirmwareUpgradeControllerTest::radioPluggedInLaterIsFlashedWithoutQuestion()
{
    QSignalSpy dialog(_controller.get(), &Controller::showFirmwareSelectDlg);
    QVERIFY(_flashRadioPluggedInLater());
    QCOMPARE(dialog.count(), 0);
    // Takes the last two lines, so the completion message has to close the log with nothing logged
    // after it.
    QCOMPARE(_lines().mid(_lines().size() - 2), (QStringList{completeLine, hyphenLine}));
    // Compares the bytes on the simulated radio at the block's address, so the check rests on what
    // was written and not only on the completion signal.
    QCOMPARE(_board->flash().mid(radioBlockAddress, radioBlock().size()), radioBlock());
    QVERIFY(!tavApp()->toolbox()->linkManager()->connectionsSuspended());
}

void FirmwareUpgradeControllerTest::flashAfterCompletionIsRefusedBeforeDownload_data()
{
    QTest::addColumn<bool>("byAddress");

    QTest::newRow("catalogue firmware") << false;
    QTest::newRow("firmware address") << true;
}

// The worker rebooted the flashed board out of its bootloader and searches
// no more: a further flash has no board to go to.
void FirmwareUpgradeControllerTest::flashAfterCompletionIsRefusedBeforeDownload()
{
    QFETCH(bool, byAddress);

    QVERIFY(_flashRadioPluggedInLater());
    // The log still holds the download line of the first flash, so the later check compares with
    // this count instead of expecting none.
    const int downloadsBefore = _lines().count(QStringLiteral("Downloading firmware..."));
    // Both spies are created after the first flash and therefore see only what the second request
    // causes.
    QSignalSpy error(_controller.get(), &Controller::error);
    QSignalSpy request(&_server, &TestHttpServer::requestReceived);

    if (byAddress) {
        _controller->flashFirmwareUrl(_server.url(QString::fromLatin1(radioPath)));
    } else {
        _controller->flash(Controller::SiKRadio);
    }

    // There is no wait before this check: the refusal has to come within the call itself, before a
    // download is set up.
    _verifyCancelled(QStringLiteral("Error: No board is open in its bootloader to flash"), error.count());
    QCOMPARE(_lines().count(QStringLiteral("Downloading firmware...")), downloadsBefore);
    QCOMPARE(request.count(), 0);
}

void FirmwareUpgradeControllerTest::pageFlashesReplugedBoard()
{
    QVERIFY(_startBoard(Device::Config{}));
    const TavSerialPortInfo port = usbPort(_board->portName(), px4VendorId, fmuV2ProductId);
    _ports->set({port});

    QQmlComponent component(_engine);
    component.setData(upgradePage, QUrl());
    // Creating the page runs its Component.onCompleted, which starts the search; that is why
    // connections are already suspended a few lines below. The pointer owns the page, and the
    // controller is an object inside it.
    std::unique_ptr<QObject> page(component.create());
    QVERIFY2(page, qPrintable(component.errorString()));
    auto* controller = page->property("controller").value<Controller*>();
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());
    QSignalSpy complete(controller, &Controller::flashComplete);

    // A board that already runs its firmware is flashed only once it comes
    // back into its bootloader.
    QTRY_COMPARE_WITH_TIMEOUT(page->property("boardsFound").toInt(), 1, signalTimeoutMs);
    QCOMPARE(controller->boardType(), QStringLiteral("PX4 FMU V2"));
    // An empty port list acts as unplugging. The test waits for boardsGone before the port
    // returns, as a removal and return between two looks at the list could go unnoticed.
    _ports->set({});
    QTRY_COMPARE_WITH_TIMEOUT(page->property("boardsGone").toInt(), 1, signalTimeoutMs);
    // The test makes no flash call of its own: once the board is back, the page's handler answers
    // the firmware question and so starts the flash.
    _ports->set({port});

    QObject* statusText = page->property("statusText").value<QObject*>();
    // Reads the text area without markup by calling its QML method getText over the full length.
    // It is a lambda because the text is needed again after the flash.
    const auto plainText = [statusText] {
        QString text;
        QMetaObject::invokeMethod(statusText, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                                  Q_ARG(int, statusText->property("length").toInt()));
        return text;
    };
    QVERIFY2(complete.wait(signalTimeoutMs), qPrintable(plainText()));
    QVERIFY2(plainText().contains(QStringLiteral("Upgrade complete")), qPrintable(plainText()));
    // The area's rich text shows the critical line in yellow.
    QVERIFY(statusText->property("text").toString().contains(QStringLiteral("color:#ffff00;\">Upgrade complete")));
    // The whole flash is compared: the image from the start, then 0xFF up to boardFlashSize. Bytes
    // written beyond the image would show up as well.
    QCOMPARE(_board->flash(), px4Content() + QByteArray(int(boardFlashSize) - px4Content().size(), '\xFF'));
    QVERIFY(page->property("bar").value<QObject*>()->property("value").toDouble() > 0.0);
    QVERIFY(!tavApp()->toolbox()->linkManager()->connectionsSuspended());
}

// The class with Q_OBJECT is defined in a .cpp file, so the .moc include after this line is needed
// to compile its meta-object code; Qt Test finds the slots through it.
TAV_REGISTER_APP_TEST(FirmwareUpgradeControllerTest)

#include "FirmwareUpgradeControllerTest.moc"
