/*
 * Gives the firmware upgrade tests a closed world to run in. One TLS server per test class serves
 * the release list, the manifest and the firmware files, while each case gets its own temporary
 * directory, port list, QML page and controller. The controller is pointed at that server by host
 * name, and its progress is read back from the page's log. Tests either emit the worker's board
 * signals themselves through _reportBoard() or start a simulated bootloader with _startBoard().
 * The port list is shared with the flashing thread, so it is locked and reference counted.
 */
#include "FirmwareUpgradeFixture.h"

#include "Bootloader.h"
#include "CompressionTestData.h"
#include "FirmwareCatalogue.h"
#include "FirmwareTestFiles.h"
#include "LinkManager.h"
#include "MultiVehicleManager.h"
#include "PX4FirmwareUpgradeThreadController.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavFileDownload.h"
#include "TavToolbox.h"

#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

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

// The board id is cast because QJsonValue has no constructor for an unsigned int, which would make
// the call ambiguous.
QJsonObject manifestFirmware(quint32 boardId, const QString& url, const QString& platform,
                             const QJsonArray& bootloaderStrings)
{
    return QJsonObject{{"board_id", int(boardId)},                {"mav-type", "Copter"},
                       {"mav-firmware-version-type", "OFFICIAL"}, {"format", "apj"},
                       {"platform", platform},                    {"url", url},
                       {"mav-firmware-version", "4.5.7"},         {"bootloader_str", bootloaderStrings}};
}

} // namespace

// _verifyCancelled() compares log lines for equality, so the markup here must match the
// controller's output character by character.
const QString FirmwareUpgradeFixture::cancelledLine = QStringLiteral("<font color=\"yellow\">Upgrade cancelled</font>");
const QString FirmwareUpgradeFixture::completeLine = QStringLiteral("<font color=\"yellow\">Upgrade complete</font>");
const QString FirmwareUpgradeFixture::hyphenLine = QString(42, QLatin1Char('-'));
const QByteArray FirmwareUpgradeFixture::px4Path = "/Firmware/stable/px4_fmu-v2_default.px4";
const QByteArray FirmwareUpgradeFixture::radioPath = "/SiK/stable/radio~hm_trp.ihx";

void FirmwareUpgradeFixture::PortList::set(const QList<TavSerialPortInfo>& ports)
{
    QMutexLocker locker(&_mutex);
    _ports = ports;
}

// Returns a copy, so the lock is held only for the copying and a later set() can't change a list
// the caller is going through.
QList<TavSerialPortInfo> FirmwareUpgradeFixture::PortList::list()
{
    QMutexLocker locker(&_mutex);
    return _ports;
}

QByteArray FirmwareUpgradeFixture::px4Content()
{
    return FirmwareTestFiles::pattern(600, 3);
}

QByteArray FirmwareUpgradeFixture::radioBlock()
{
    return FirmwareTestFiles::pattern(64, 11);
}

// The port name doubles as the system location, so "/dev/ttyACM0" is found under either field.
TavSerialPortInfo FirmwareUpgradeFixture::usbPort(const QString& portName, quint16 vendorId, quint16 productId,
                                                  const QString& description)
{
    TavSerialPortInfo::Fields fields;
    fields.portName = portName;
    fields.systemLocation = portName;
    fields.description = description;
    fields.vendorIdentifier = vendorId;
    fields.productIdentifier = productId;
    return TavSerialPortInfo(fields);
}

// Looked up afresh among the controller's children on each call; the result is null if there is
// none and must not outlive the controller.
PX4FirmwareUpgradeThreadController* FirmwareUpgradeFixture::_thread() const
{
    return _controller->findChild<PX4FirmwareUpgradeThreadController*>();
}

void FirmwareUpgradeFixture::initTestCase()
{
    TestHttpServer::trustTestCertificate();
    QVERIFY(_server.start());
    QVERIFY(_server.enableTls());
    // The authority keeps the port number but drops the scheme, which is the form the host
    // settings and the services take.
    const QString host = QUrl(_server.url(QString())).authority();
    _manifestUrlBase = QStringLiteral("https://%1/Copter/stable/").arg(host);

    _server.setBody("/repos/PX4/Firmware/releases",
                    QJsonDocument(QJsonArray{QJsonObject{{"name", "v1.16.0-rc1"}, {"prerelease", true}},
                                             QJsonObject{{"name", "v1.15.4"}, {"prerelease", false}}})
                        .toJson());
    // All four entries carry the same board id, so the id alone can't tell them apart. They differ
    // in platform and bootloader strings: two share a string, one has its own, and the last has
    // none and is also the only one with a plain http address.
    const QJsonArray firmware{
        manifestFirmware(upgradeFmuV2BoardId, _manifestUrlBase + "Pixhawk1/arducopter.apj", "Pixhawk1", {"PX4 BL FMU v2.x"}),
        manifestFirmware(upgradeFmuV2BoardId, _manifestUrlBase + "fmuv2/arducopter.apj", "fmuv2", {"PX4 BL FMU v2.x"}),
        manifestFirmware(upgradeFmuV2BoardId, _manifestUrlBase + "Pixhawk1-1M/arducopter.apj", "Pixhawk1-1M", {"Pixhawk1-1M-BL"}),
        manifestFirmware(upgradeFmuV2BoardId, QStringLiteral("http://%1/Copter/stable/plain/arducopter.apj").arg(host), "plain", {}),
    };
    _server.setBody("/manifest.json.gz",
                    CompressionTestData::deflateCompress(QJsonDocument(QJsonObject{{"firmware", firmware}}).toJson(),
                                                         CompressionTestData::gzipWindowBits));
    _server.setBody(px4Path, FirmwareTestFiles::px4Image(px4Content(), upgradeFmuV2BoardId));
    _server.setBody(radioPath, FirmwareTestFiles::ihxRecord(0, radioBlockAddress, radioBlock()) + FirmwareTestFiles::ihxEnd());
    // The two sizes asked for are one apart, 1032193 and 1032192 (1008 × 1024), so cases can stand
    // on either side of that boundary.
    _server.setBody("/big.px4", FirmwareTestFiles::px4Image(FirmwareTestFiles::pattern(1032193), upgradeFmuV2BoardId));
    _server.setBody("/exact.px4", FirmwareTestFiles::px4Image(FirmwareTestFiles::pattern(1032192), upgradeFmuV2BoardId));
    // Only the first 80 bytes are kept, so the file breaks off early.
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

void FirmwareUpgradeFixture::cleanupTestCase()
{
    // The engine is also a child of this object. Deleting it here takes it off the parent's list,
    // so it isn't deleted twice.
    delete _engine;
    _engine = nullptr;
}

// Uses the application's real managers and replaces only the hosts and the metadata paths. _dir
// must exist already, as those paths lie inside it and go away with the case.
FirmwareUpgradeController::Services FirmwareUpgradeFixture::_services(const QString& host) const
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

void FirmwareUpgradeFixture::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _ports = std::make_shared<PortList>();
    // The lister holds its own reference instead of reaching through this, so a call from the
    // flashing thread still has a valid list after _ports is reset.
    std::shared_ptr<PortList> ports = _ports;
    TavSerialPortInfo::setPortLister([ports] { return ports->list(); });

    QQmlComponent component(_engine);
    component.setData(pageItems, QUrl());
    _page.reset(component.create());
    // create() returns null when the QML has an error; the component's error text then becomes the
    // failure message.
    QVERIFY2(_page, qPrintable(component.errorString()));

    _controller = std::make_unique<Controller>(_services(QUrl(_server.url(QString())).authority()), nullptr);
    _controller->setProperty("statusLog", _page->property("statusLog"));
    _controller->setProperty("progressBar", _page->property("progressBar"));
    // Both catalogue downloads have ended, so only the firmware's runs.
    QTRY_VERIFY_WITH_TIMEOUT(!_controller->downloadingFirmwareList() && !_controller->px4BetaVersion().isEmpty()
                                 && _controller->findChildren<TavFileDownload*>().isEmpty(),
                             signalTimeoutMs);
}

void FirmwareUpgradeFixture::cleanup()
{
    // The controller goes first, while the page items it was handed, the port list and the board
    // still exist. The directory goes last, as the metadata paths point into it.
    _controller.reset();
    _page.reset();
    TavSerialPortInfo::setPortLister({});
    _board.reset();
    _ports.reset();
    _dir.reset();
    // Each controller's suspension went with it.
    QVERIFY(!tavApp()->toolbox()->linkManager()->connectionsSuspended());
}

void FirmwareUpgradeFixture::_reportBoard(int boardClass, quint32 boardId, quint32 flashSize,
                                                 bool firstAttempt, const QString& description)
{
    const TavSerialPortInfo port = usbPort(QStringLiteral("/dev/ttyACM0"), px4VendorId, fmuV2ProductId, description);
    // Stands in for the worker by emitting its signals, board first and its details second, so no
    // port is opened. The ids are cast because the signal is given ints.
    emit _thread()->foundBoard(firstAttempt, port, boardClass, QStringLiteral("PX4 FMU V2"));
    emit _thread()->foundBoardInfo(5, static_cast<int>(boardId), static_cast<int>(flashSize));
}

QStringList FirmwareUpgradeFixture::_lines() const
{
    // A QML var property holding an array reaches C++ as a QJSValue inside a QVariant, so it takes
    // two conversions to become a string list.
    const QVariant lines = _page->property("statusLog").value<QObject*>()->property("lines");
    return lines.value<QJSValue>().toVariant().toStringList();
}

TavFileDownload* FirmwareUpgradeFixture::_startSilentDownload()
{
    // The spy exists before the flash starts, so the request can't slip by unseen.
    QSignalSpy request(&_server, &TestHttpServer::requestReceived);
    _controller->startBoardSearch();
    _reportBoard(0, upgradeFmuV2BoardId);
    _controller->flashFirmwareUrl(_server.url(QStringLiteral("/silent.px4")));
    if (!request.wait(signalTimeoutMs)) {
        return nullptr;
    }
    // init() waited until the catalogue downloads were gone, so exactly one download is expected
    // here; any other count gives null, as does a request that doesn't arrive in time.
    const QList<TavFileDownload*> downloads = _controller->findChildren<TavFileDownload*>();
    return downloads.size() == 1 ? downloads.first() : nullptr;
}

bool FirmwareUpgradeFixture::_startBoard(const Device::Config& config)
{
    // The new board is started before the old one is released. A failed start leaves _board null,
    // and _boardPort() must not be called then.
    _board = SimulatedBootloader::started(config);
    return _board != nullptr;
}

// The failing macros return from this helper only, so a caller with further steps has to check for
// failure itself. The reason must stand third from the end and appear once in the whole log;
// errors is the caller's own count.
void FirmwareUpgradeFixture::_verifyCancelled(const QString& reason, int errors)
{
    const QStringList lines = _lines();
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join('\n')));
    QCOMPARE(lines.mid(lines.size() - 3), (QStringList{reason, cancelledLine, hyphenLine}));
    QCOMPARE(lines.count(reason), 1);
    QCOMPARE(errors, 1);
    QVERIFY(!tavApp()->toolbox()->linkManager()->connectionsSuspended());
}
