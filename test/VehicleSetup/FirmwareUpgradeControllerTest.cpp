#include "FirmwareUpgradeController.h"

#include "Bootloader.h"
#include "ConnectedSimulatedVehicle.h"
#include "CompressionTestData.h"
#include "Fact.h"
#include "FirmwareCatalogue.h"
#include "FirmwareTestFiles.h"
#include "FirmwareUpgradeSettings.h"
#include "LinkManager.h"
#include "MultiVehicleManager.h"
#include "PX4FirmwareUpgradeThreadController.h"
#include "SettingsManager.h"
#include "SimulatedBootloader.h"
#include "TavApplication.h"
#include "TavFileDownload.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TestHttpServer.h"
#include "VehicleTestHelpers.h"

#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using Controller = FirmwareUpgradeController;
using Device = SimulatedBootloaderDevice;

namespace {

// Generous: the board search steps every 500 ms, and the sanitizer build on
// a shared machine is slow.
constexpr int signalTimeoutMs = TavTestWaits::arrivalMs;
// Replies get a second each on a busy machine.
constexpr double flashingTimeoutScale = 0.5;

constexpr quint16 px4VendorId = 9900;
constexpr quint16 fmuV2ProductId = 17;
constexpr quint16 sikVendorId = 1027;
constexpr quint16 sikProductId = 24597;
constexpr quint16 ubloxVendorId = 5446;
constexpr quint16 ubloxRtkProductId = 424;
constexpr quint32 upgradeFmuV2BoardId = 9;
constexpr quint32 radioBoardId = 78;
constexpr quint32 boardFlashSize = 1024;
constexpr quint16 radioBlockAddress = 0x100;
// The bootloader command that erases the whole flash.
constexpr quint8 chipEraseCommand = 0x23;

const QString cancelledLine = QStringLiteral("<font color=\"yellow\">Upgrade cancelled</font>");
const QString completeLine = QStringLiteral("<font color=\"yellow\">Upgrade complete</font>");
const QString hyphenLine = QString(42, QLatin1Char('-'));

const QByteArray px4Path = "/Firmware/stable/px4_fmu-v2_default.px4";
const QByteArray radioPath = "/SiK/stable/radio~hm_trp.ihx";

QByteArray px4Content()
{
    return FirmwareTestFiles::pattern(600, 3);
}

QByteArray radioBlock()
{
    return FirmwareTestFiles::pattern(64, 11);
}

// The page items the controller is handed: a status log whose append
// function keeps every line, and a bar with a value.
const char* const pageItems = R"(
import QtQuick 2.15
Item {
    property alias statusLog: log
    property alias progressBar: bar
    Item {
        id: log
        property var lines: []
        function append(line) { lines = lines.concat([line]) }
    }
    Item { id: bar; property real value: -1 }
}
)";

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

TavSerialPortInfo usbPort(const QString& portName, quint16 vendorId, quint16 productId,
                          const QString& description = QString())
{
    TavSerialPortInfo::Fields fields;
    fields.portName = portName;
    fields.systemLocation = portName;
    fields.description = description;
    fields.vendorIdentifier = vendorId;
    fields.productIdentifier = productId;
    return TavSerialPortInfo(fields);
}

// The ports the system shows as the test plugs and unplugs boards; read on
// the flashing thread.
class PortList
{
public:
    void set(const QList<TavSerialPortInfo>& ports)
    {
        QMutexLocker locker(&_mutex);
        _ports = ports;
    }
    QList<TavSerialPortInfo> list()
    {
        QMutexLocker locker(&_mutex);
        return _ports;
    }

private:
    QMutex _mutex;
    QList<TavSerialPortInfo> _ports;
};

QJsonObject manifestFirmware(const QString& url, const QString& platform, const QJsonArray& bootloaderStrings)
{
    return QJsonObject{{"board_id", int(upgradeFmuV2BoardId)},   {"mav-type", "Copter"},
                       {"mav-firmware-version-type", "OFFICIAL"}, {"format", "apj"},
                       {"platform", platform},              {"url", url},
                       {"mav-firmware-version", "4.5.7"},   {"bootloader_str", bootloaderStrings}};
}

} // namespace

class FirmwareUpgradeControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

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
    void lateDownloadAfterCancelFlashesNothing();
    void cancelWhilePollingLeavesTheSearchRunning();
    void secondFlashIsRefusedWhileOneRuns();
    void flashAfterCancelIsTold_data();
    void flashAfterCancelIsTold();
    void flashWaitsForTheBoardBeingOpened_data();
    void flashWaitsForTheBoardBeingOpened();
    void releasedBoardIsNotTakenBySearchAgain_data();
    void releasedBoardIsNotTakenBySearchAgain();
    void radioPluggedInLaterIsFlashedWithoutQuestion();
    void flashAfterCompletionIsRefusedBeforeDownload_data();
    void flashAfterCompletionIsRefusedBeforeDownload();
    void pageFlashesReplugedBoard();

private:
    Controller::Services _services(const QString& host) const;
    PX4FirmwareUpgradeThreadController* _thread() const
    {
        return _controller->findChild<PX4FirmwareUpgradeThreadController*>();
    }
    // The worker's reports of a board whose bootloader answered.
    void _reportBoard(int boardClass, quint32 boardId, quint32 flashSize = boardFlashSize, bool firstAttempt = false,
                      const QString& description = QString());
    QStringList _lines() const;
    double _barValue() const { return _page->property("progressBar").value<QObject*>()->property("value").toDouble(); }
    bool _startBoard(const Device::Config& config);
    // The search finds no board, then a radio plugged in is flashed.
    bool _flashRadioPluggedInLater();
    TavSerialPortInfo _boardPort() const { return usbPort(_board->portName(), px4VendorId, fmuV2ProductId); }
    void _verifyCancelled(const QString& reason, int errors);

    TestHttpServer _server;
    QString _manifestUrlBase;
    QQmlEngine* _engine = nullptr;
    std::unique_ptr<QTemporaryDir> _dir;
    std::shared_ptr<PortList> _ports;
    std::unique_ptr<SimulatedBootloader> _board;
    std::unique_ptr<QObject> _page;
    std::unique_ptr<Controller> _controller;
};

void FirmwareUpgradeControllerTest::initTestCase()
{
    TestHttpServer::trustTestCertificate();
    QVERIFY(_server.start());
    QVERIFY(_server.enableTls());
    const QString host = QUrl(_server.url(QString())).authority();
    _manifestUrlBase = QStringLiteral("https://%1/Copter/stable/").arg(host);

    _server.setBody("/repos/PX4/Firmware/releases",
                    QJsonDocument(QJsonArray{QJsonObject{{"name", "v1.16.0-rc1"}, {"prerelease", true}},
                                             QJsonObject{{"name", "v1.15.4"}, {"prerelease", false}}})
                        .toJson());
    const QJsonArray firmware{
        manifestFirmware(_manifestUrlBase + "Pixhawk1/arducopter.apj", "Pixhawk1", {"PX4 BL FMU v2.x"}),
        manifestFirmware(_manifestUrlBase + "fmuv2/arducopter.apj", "fmuv2", {"PX4 BL FMU v2.x"}),
        manifestFirmware(_manifestUrlBase + "Pixhawk1-1M/arducopter.apj", "Pixhawk1-1M", {"Pixhawk1-1M-BL"}),
        manifestFirmware(QStringLiteral("http://%1/Copter/stable/plain/arducopter.apj").arg(host), "plain", {}),
    };
    _server.setBody("/manifest.json.gz",
                    CompressionTestData::deflateCompress(QJsonDocument(QJsonObject{{"firmware", firmware}}).toJson(),
                                                         CompressionTestData::gzipWindowBits));
    _server.setBody(px4Path, FirmwareTestFiles::px4Image(px4Content(), upgradeFmuV2BoardId));
    _server.setBody(radioPath, FirmwareTestFiles::ihxRecord(0, radioBlockAddress, radioBlock()) + FirmwareTestFiles::ihxEnd());
    _server.setBody("/big.px4", FirmwareTestFiles::px4Image(FirmwareTestFiles::pattern(1032193), upgradeFmuV2BoardId));
    _server.setBody("/exact.px4", FirmwareTestFiles::px4Image(FirmwareTestFiles::pattern(1032192), upgradeFmuV2BoardId));
    _server.setBody("/truncated.px4", FirmwareTestFiles::px4Image(px4Content(), upgradeFmuV2BoardId).left(80));
    _server.setBody("/corrupt.apj", "{\"board_id\": 9, \"image_size\": 600, \"image\": \"bm90IHpsaWI=\"}");
    TestHttpServer::Response silent;
    silent.answer = false;
    _server.setResponse("/silent.px4", silent);

    // Pages built by the application's own controller read their hosts here.
    QSettings settings;
    settings.beginGroup(QLatin1String(FirmwareCatalogue::Hosts::settingsGroup));
    settings.setValue(QStringLiteral("PX4BuildServer"), host);
    settings.setValue(QStringLiteral("ArduPilotFirmwareServer"), host);
    settings.setValue(QStringLiteral("RestApi"), host);

    _engine = new QQmlEngine(this);
    Bootloader::setTimeoutScale(flashingTimeoutScale);
}

void FirmwareUpgradeControllerTest::cleanupTestCase()
{
    delete _engine;
    _engine = nullptr;
}

Controller::Services FirmwareUpgradeControllerTest::_services(const QString& host) const
{
    TavToolbox* toolbox = tavApp()->toolbox();
    Controller::Services services;
    services.linkManager = toolbox->linkManager();
    services.vehicles = toolbox->multiVehicleManager();
    services.settings = toolbox->settingsManager()->firmwareUpgradeSettings();
    services.px4BuildServer = host;
    services.ardupilotFirmwareServer = host;
    services.restApi = host;
    services.metaDataFiles = {_dir->filePath(QStringLiteral("parameters.xml")),
                              _dir->filePath(QStringLiteral("airframes.xml"))};
    return services;
}

void FirmwareUpgradeControllerTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _ports = std::make_shared<PortList>();
    std::shared_ptr<PortList> ports = _ports;
    TavSerialPortInfo::setPortLister([ports] { return ports->list(); });

    QQmlComponent component(_engine);
    component.setData(pageItems, QUrl());
    _page.reset(component.create());
    QVERIFY2(_page, qPrintable(component.errorString()));

    _controller = std::make_unique<Controller>(_services(QUrl(_server.url(QString())).authority()), nullptr);
    _controller->setProperty("statusLog", _page->property("statusLog"));
    _controller->setProperty("progressBar", _page->property("progressBar"));
    // Both catalogue downloads have ended, so only the firmware's runs.
    QTRY_VERIFY_WITH_TIMEOUT(!_controller->downloadingFirmwareList() && !_controller->px4BetaVersion().isEmpty()
                                 && _controller->findChildren<TavFileDownload*>().isEmpty(),
                             signalTimeoutMs);
}

void FirmwareUpgradeControllerTest::cleanup()
{
    _controller.reset();
    _page.reset();
    TavSerialPortInfo::setPortLister({});
    _board.reset();
    _ports.reset();
    _dir.reset();
    // Each controller's suspension went with it.
    QVERIFY(!tavApp()->toolbox()->linkManager()->connectionsSuspended());
}

void FirmwareUpgradeControllerTest::_reportBoard(int boardClass, quint32 boardId, quint32 flashSize,
                                                 bool firstAttempt, const QString& description)
{
    const TavSerialPortInfo port = usbPort(QStringLiteral("/dev/ttyACM0"), px4VendorId, fmuV2ProductId, description);
    emit _thread()->foundBoard(firstAttempt, port, boardClass, QStringLiteral("PX4 FMU V2"));
    emit _thread()->foundBoardInfo(5, static_cast<int>(boardId), static_cast<int>(flashSize));
}

QStringList FirmwareUpgradeControllerTest::_lines() const
{
    const QVariant lines = _page->property("statusLog").value<QObject*>()->property("lines");
    return lines.value<QJSValue>().toVariant().toStringList();
}

bool FirmwareUpgradeControllerTest::_startBoard(const Device::Config& config)
{
    _board = std::make_unique<SimulatedBootloader>(config);
    QString errorString;
    if (!_board->start(errorString)) {
        qWarning() << "The simulated board did not start:" << errorString;
        return false;
    }
    return true;
}

void FirmwareUpgradeControllerTest::_verifyCancelled(const QString& reason, int errors)
{
    const QStringList lines = _lines();
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join('\n')));
    QCOMPARE(lines.mid(lines.size() - 3), (QStringList{reason, cancelledLine, hyphenLine}));
    QCOMPARE(lines.count(reason), 1);
    QCOMPARE(errors, 1);
    QVERIFY(!tavApp()->toolbox()->linkManager()->connectionsSuspended());
}

void FirmwareUpgradeControllerTest::searchFreesPortsOnlyWithoutActiveVehicle_data()
{
    QTest::addColumn<bool>("vehicleActive");

    QTest::newRow("vehicle active") << true;
    QTest::newRow("no active vehicle") << false;
}

void FirmwareUpgradeControllerTest::searchFreesPortsOnlyWithoutActiveVehicle()
{
    QFETCH(bool, vehicleActive);

    MultiVehicleManager* vehicles = VehicleTestHelpers::multiVehicleManager();
    ConnectedSimulatedVehicle connection;
    QVERIFY(connection.connect());
    QTRY_COMPARE_WITH_TIMEOUT(vehicles->activeVehicle(), connection.vehicle(), signalTimeoutMs);
    if (!vehicleActive) {
        vehicles->setActiveVehicle(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(vehicles->activeVehicle(), nullptr, signalTimeoutMs);
    }
    LinkInterface* link = connection.link();

    _controller->startBoardSearch();
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());
    QCOMPARE(link->isConnected(), vehicleActive);

    _controller.reset();
    QVERIFY(!tavApp()->toolbox()->linkManager()->connectionsSuspended());
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void FirmwareUpgradeControllerTest::searchEndsOnlyItsOwnSuspension_data()
{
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
    QObject replay;
    linkManager->setConnectionsSuspended(&replay, QStringLiteral("Connect not allowed during Flight Data replay."));
    _controller->startBoardSearch();
    _reportBoard(0, upgradeFmuV2BoardId);

    if (end == QLatin1String("cancel")) {
        _controller->cancel();
    } else if (end == QLatin1String("complete")) {
        emit _thread()->flashComplete();
        QVERIFY(_lines().contains(completeLine));
    } else {
        _controller.reset();
    }
    QVERIFY(linkManager->connectionsSuspended());

    linkManager->setConnectionsAllowed(&replay);
    QVERIFY(!linkManager->connectionsSuspended());
}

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
    QTest::newRow("board without ArduPilot builds") << 50u << QString() << QStringList() << 0 << QString();
}

void FirmwareUpgradeControllerTest::catalogueFollowsTheBoard()
{
    QFETCH(quint32, boardId);
    QFETCH(QString, description);
    QFETCH(QStringList, names);
    QFETCH(int, bestIndex);
    QFETCH(QString, bestUrl);

    QCOMPARE(_controller->px4StableVersion(), QStringLiteral("v1.15.4"));
    QCOMPARE(_controller->px4BetaVersion(), QStringLiteral("v1.16.0-rc1"));
    QSignalSpy dialog(_controller.get(), &Controller::showFirmwareSelectDlg);

    _reportBoard(0, boardId, boardFlashSize, false, description);
    QCOMPARE(dialog.count(), 1);
    QCOMPARE(_controller->apmFirmwareNames(), names);
    QCOMPARE(_controller->apmFirmwareUrls().size(), names.size());
    QCOMPARE(_controller->apmFirmwareNamesBestIndex(), bestIndex);
    QCOMPARE(_controller->apmFirmwareUrls().value(bestIndex), bestUrl.isEmpty() ? bestUrl : _manifestUrlBase + bestUrl);

    // Another release channel or operating system asks for the list afresh.
    QSignalSpy changed(_controller.get(), &Controller::apmFirmwareNamesChanged);
    _controller->setSelectedFirmwareBuildType(Controller::BetaFirmware);
    QCOMPARE(changed.count(), 1);
    QVERIFY(_controller->apmFirmwareNames().isEmpty());
    _controller->setSelectedFirmwareBuildType(Controller::StableFirmware);
    Fact* chibios = tavApp()->toolbox()->settingsManager()->firmwareUpgradeSettings()->apmChibiOS();
    chibios->setRawValue(1);
    QCOMPARE(changed.count(), 3);
    QVERIFY(_controller->apmFirmwareNames().isEmpty());
    chibios->setRawValue(0);
    QCOMPARE(_controller->apmFirmwareNames(), names);
}

void FirmwareUpgradeControllerTest::flashFetchesTheCatalogueAddress_data()
{
    QTest::addColumn<quint32>("boardId");
    QTest::addColumn<int>("stack");
    QTest::addColumn<int>("buildType");
    QTest::addColumn<QString>("path");

    QTest::newRow("radio 78") << radioBoardId << int(Controller::SiKRadio) << int(Controller::StableFirmware)
                              << QString::fromLatin1(radioPath);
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

    QSignalSpy request(&_server, &TestHttpServer::requestReceived);
    _reportBoard(0, boardId);
    _controller->flash(Controller::AutoPilotStackType_t(stack), Controller::FirmwareBuildType_t(buildType));
    QVERIFY(_lines().contains(QStringLiteral(" From: ") + _server.url(path)));
    QVERIFY(request.wait(signalTimeoutMs));
    QCOMPARE(request.at(0).at(0).toByteArray(), path.toLatin1());
}

void FirmwareUpgradeControllerTest::failedManifestLeavesListEmpty()
{
    TestHttpServer empty;
    QVERIFY(empty.start());
    QVERIFY(empty.enableTls());
    Controller controller(_services(QUrl(empty.url(QString())).authority()), nullptr);
    QVERIFY(controller.downloadingFirmwareList());
    QSignalSpy downloading(&controller, &Controller::downloadingFirmwareListChanged);
    QVERIFY(downloading.wait(signalTimeoutMs));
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

    const QString host = QUrl(_server.url(QString())).authority();
    address.replace(QLatin1String("%1"), host);
    reason.replace(QLatin1String("%1"), host);
    QSignalSpy error(_controller.get(), &Controller::error);
    _controller->startBoardSearch();
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());
    _reportBoard(0, boardId);

    if (address.isNull()) {
        _controller->flash(Controller::AutoPilotStackType_t(stack), Controller::FirmwareBuildType_t(buildType));
    } else {
        _controller->flashFirmwareUrl(address);
    }
    QVERIFY(error.count() || error.wait(signalTimeoutMs));
    _verifyCancelled(reason, error.count());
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

    QTest::newRow("one byte too large") << QStringLiteral("/big.px4") << false << 1032192u << 1032193u << false;
    QTest::newRow("exactly the flash") << QStringLiteral("/exact.px4") << false << 1032192u << 1032192u << true;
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
        QTRY_VERIFY_WITH_TIMEOUT(_thread()->image(), signalTimeoutMs);
        QCOMPARE(_thread()->image()->imageSize(), imageSize);
        return;
    }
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
    QTest::addColumn<QByteArray>("downloaded");

    QTest::newRow("flash waits for the bootloader") << true << false << 0 << false << upgradeFmuV2BoardId << px4Path;
    QTest::newRow("a board report disarms it") << true << true << 0 << false << upgradeFmuV2BoardId << QByteArray();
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
        QVERIFY(_lines().isEmpty());
    }
    if (portReported) {
        emit _thread()->foundBoard(firstAttempt, usbPort(QStringLiteral("/dev/ttyUSB0"), sikVendorId, sikProductId),
                                   boardClass, QStringLiteral("SiK Radio"));
    }
    emit _thread()->foundBoardInfo(5, static_cast<int>(boardId), static_cast<int>(boardFlashSize));

    const QString from = QStringLiteral(" From: ") + _server.url(QString::fromLatin1(downloaded));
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
    auto* timer = _controller->findChild<QTimer*>(QStringLiteral("eraseTimer"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 500);

    emit _thread()->eraseStarted();
    QVERIFY(timer->isActive());
    for (int tick = 0; tick < 40; ++tick) {
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    }
    QCOMPARE(_barValue(), 40 * 500 / 15000.0);
    emit _thread()->eraseComplete();
    QVERIFY(!timer->isActive());

    // A new erase starts again from an empty bar.
    emit _thread()->eraseStarted();
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QCOMPARE(_barValue(), 500 / 15000.0);
}

void FirmwareUpgradeControllerTest::lateDownloadAfterCancelFlashesNothing()
{
    QSignalSpy error(_controller.get(), &Controller::error);
    QSignalSpy request(&_server, &TestHttpServer::requestReceived);
    _controller->startBoardSearch();
    _reportBoard(0, upgradeFmuV2BoardId);
    _controller->flashFirmwareUrl(_server.url(QStringLiteral("/silent.px4")));
    QVERIFY(request.wait(signalTimeoutMs));
    const QList<TavFileDownload*> downloads = _controller->findChildren<TavFileDownload*>();
    QCOMPARE(downloads.size(), 1);
    QPointer<TavFileDownload> download = downloads.first();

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

void FirmwareUpgradeControllerTest::cancelWhilePollingLeavesTheSearchRunning()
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

void FirmwareUpgradeControllerTest::secondFlashIsRefusedWhileOneRuns()
{
    QSignalSpy error(_controller.get(), &Controller::error);
    QSignalSpy request(&_server, &TestHttpServer::requestReceived);
    _controller->startBoardSearch();
    _reportBoard(0, upgradeFmuV2BoardId);
    _controller->flashFirmwareUrl(_server.url(QStringLiteral("/silent.px4")));
    QVERIFY(request.wait(signalTimeoutMs));
    QPointer<TavFileDownload> download = _controller->findChildren<TavFileDownload*>().value(0);
    QVERIFY(download);

    const QString refused = QStringLiteral("A firmware upgrade is already running; the new request was ignored.");
    QTest::ignoreMessage(QtWarningMsg, "Flash request ignored: a flash is running");
    _controller->flashFirmwareUrl(_server.url(QStringLiteral("/other.px4")));
    QTest::ignoreMessage(QtWarningMsg, "Flash request ignored: a flash is running");
    _controller->flash(Controller::AutoPilotStackPX4, Controller::StableFirmware, Controller::DefaultVehicleFirmware);

    QCOMPARE(_lines().count(refused), 2);
    QCOMPARE(_controller->findChildren<TavFileDownload*>(), QList<TavFileDownload*>{download.data()});
    QCOMPARE(request.count(), 1);
    QCOMPARE(error.count(), 0);
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());
}

void FirmwareUpgradeControllerTest::flashAfterCancelIsTold_data()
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
void FirmwareUpgradeControllerTest::flashAfterCancelIsTold()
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
    emit _thread()->foundBoard(false, usbPort(QStringLiteral("/dev/ttyACM0"), px4VendorId, fmuV2ProductId), 0,
                               QStringLiteral("PX4 FMU V2"));

    if (address.isNull()) {
        _controller->flash(Controller::AutoPilotStackPX4);
    } else {
        _controller->flashFirmwareUrl(_server.url(address));
    }
    QCOMPARE(error.count(), 0);
    QVERIFY2(_lines().isEmpty(), qPrintable(_lines().join('\n')));
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());

    emit _thread()->foundBoardInfo(5, static_cast<int>(upgradeFmuV2BoardId), static_cast<int>(boardFlashSize));
    QCOMPARE(error.count(), 0);
    QCOMPARE(dialog.count(), 0);
    QVERIFY(_lines().contains(QStringLiteral(" From: ") + _server.url(QString::fromLatin1(downloaded))));
    QVERIFY(request.count() || request.wait(signalTimeoutMs));
    QCOMPARE(request.at(0).at(0).toByteArray(), downloaded);
}

void FirmwareUpgradeControllerTest::releasedBoardIsNotTakenBySearchAgain_data()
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
void FirmwareUpgradeControllerTest::releasedBoardIsNotTakenBySearchAgain()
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
    QCOMPARE(_lines().mid(_lines().size() - 2), (QStringList{completeLine, hyphenLine}));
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
    const int downloadsBefore = _lines().count(QStringLiteral("Downloading firmware..."));
    QSignalSpy error(_controller.get(), &Controller::error);
    QSignalSpy request(&_server, &TestHttpServer::requestReceived);

    if (byAddress) {
        _controller->flashFirmwareUrl(_server.url(QString::fromLatin1(radioPath)));
    } else {
        _controller->flash(Controller::SiKRadio);
    }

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
    std::unique_ptr<QObject> page(component.create());
    QVERIFY2(page, qPrintable(component.errorString()));
    auto* controller = page->property("controller").value<Controller*>();
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());
    QSignalSpy complete(controller, &Controller::flashComplete);

    // A board that already runs its firmware is flashed only once it comes
    // back into its bootloader.
    QTRY_COMPARE_WITH_TIMEOUT(page->property("boardsFound").toInt(), 1, signalTimeoutMs);
    QCOMPARE(controller->boardType(), QStringLiteral("PX4 FMU V2"));
    _ports->set({});
    QTRY_COMPARE_WITH_TIMEOUT(page->property("boardsGone").toInt(), 1, signalTimeoutMs);
    _ports->set({port});

    QObject* statusText = page->property("statusText").value<QObject*>();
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
    QCOMPARE(_board->flash(), px4Content() + QByteArray(int(boardFlashSize) - px4Content().size(), '\xFF'));
    QVERIFY(page->property("bar").value<QObject*>()->property("value").toDouble() > 0.0);
    QVERIFY(!tavApp()->toolbox()->linkManager()->connectionsSuspended());
}

TAV_REGISTER_APP_TEST(FirmwareUpgradeControllerTest)

#include "FirmwareUpgradeControllerTest.moc"
