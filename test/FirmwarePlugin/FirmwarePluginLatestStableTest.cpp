/*
 * Runs the base plugin's latest-stable check from download to user message. init() starts the
 * server, builds a plugin that points at it and shows a marker message; a test then sets the
 * response, creates a vehicle, calls checkIfIsLatestStable and waits for _checkFinished(). The
 * verdict is read from the message on show: still the marker when nothing was reported, or the
 * warning text. The vehicle, plugin and server live for one test, and cleanup() removes them in
 * that order.
 */
#include "FirmwarePlugin.h"

#include "LogCapture.h"
#include "PX4FirmwarePlugin.h"
#include "TavApplication.h"
#include "TavFileDownload.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TestHttpServer.h"
#include "Vehicle.h"

#include <QPointer>
#include <QTest>

#include <memory>

namespace {

const QByteArray releasesPath = "/releases";
// Shown before each test so that silence can be checked: if this text is still up afterwards, no
// newer message replaced it.
const QString marker = QStringLiteral("marker");
// An upper limit only; the waits end as soon as the check is finished.
constexpr int waitMs = TavTestWaits::arrivalMs;

} // namespace

// The latest-stable check of the plugin base, run by the PX4 plugin against
// a release list that an HTTP server on 127.0.0.1 serves.
class FirmwarePluginLatestStableTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void olderOfficialReleaseIsReported_data();
    void olderOfficialReleaseIsReported();
    void failedDownloadShowsNothing();
    void emptyAddressIsRefused();
    void vehicleRemovedDuringDownloadIsNotTouched();

private:
    // Call this once per test, since cleanup() deletes only the vehicle that _vehicle points to at
    // the end.
    Vehicle* _px4Vehicle(int major, int minor, int patch, FIRMWARE_VERSION_TYPE type);
    // True once the check has handled its download and let the downloader go.
    bool _checkFinished() const;

    std::unique_ptr<TestHttpServer> _server;
    std::unique_ptr<PX4FirmwarePlugin> _plugin;
    // Becomes null when the vehicle is destroyed, so a test may delete the vehicle itself and
    // cleanup() then deletes a null pointer, which does nothing.
    QPointer<Vehicle> _vehicle;
    QMetaObject::Connection _removal;
};

void FirmwarePluginLatestStableTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

void FirmwarePluginLatestStableTest::init()
{
    _server = std::make_unique<TestHttpServer>();
    QVERIFY(_server->start());
    // The server is already running when its address is handed to the plugin, and releasesPath is
    // the same path under which the tests set the response.
    _plugin = std::make_unique<PX4FirmwarePlugin>(_server->url(QString::fromLatin1(releasesPath)));
    tavApp()->showAppMessage(marker);
}

void FirmwarePluginLatestStableTest::cleanup()
{
    // Tests that never connected leave a default connection here, for which disconnect just
    // returns false.
    disconnect(_removal);
    delete _vehicle.data();
    // Downloaders are children of the plugin, so any that are left go with it while the server
    // still exists.
    _plugin.reset();
    _server.reset();
}

Vehicle* FirmwarePluginLatestStableTest::_px4Vehicle(int major, int minor, int patch, FIRMWARE_VERSION_TYPE type)
{
    _vehicle
        = new Vehicle(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR, tavApp()->toolbox()->firmwarePluginManager(), nullptr);
    _vehicle->setFirmwareVersion(major, minor, patch, type);
    return _vehicle;
}

bool FirmwarePluginLatestStableTest::_checkFinished() const
{
    // An empty result also describes a plugin whose check never started, so this says "finished"
    // only after checkIfIsLatestStable has created its downloader.
    return _plugin->findChildren<TavFileDownload*>().isEmpty();
}

void FirmwarePluginLatestStableTest::olderOfficialReleaseIsReported_data()
{
    QTest::addColumn<QByteArray>("releases");
    QTest::addColumn<int>("patch");
    QTest::addColumn<int>("versionType");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("warning");
    // The beta comes first and has to be passed over; the first stable name, 1.14.0, has to win
    // over the 1.13.3 behind it.
    const QByteArray list = R"([{"name": "v1.15.0-beta1 Beta"}, {"name": "v1.14.0 Stable Release"},
                                {"name": "v1.13.3 Stable Release"}])";
    const QString reported
        = QStringLiteral("Vehicle is not running latest stable firmware! Running 1.13.3, latest stable is 1.14.0.");
    QTest::newRow("older official release") << list << 3 << int(FIRMWARE_VERSION_TYPE_OFFICIAL) << reported << "";
    // Same list and same version numbers as the row above. Only the version type differs, and that
    // alone keeps the check silent.
    QTest::newRow("beta of an older release") << list << 3 << int(FIRMWARE_VERSION_TYPE_BETA) << marker << "";
    // The body need not be JSON: the version is found in plain text too. Running 1.13.3 against a
    // stable 1.13.3 is not behind, so the marker stays.
    QTest::newRow("latest release") << QByteArray("v1.13.3 Stable") << 3 << int(FIRMWARE_VERSION_TYPE_OFFICIAL)
                                    << marker << "";
    QTest::newRow("newer than latest") << QByteArray("v1.13.2 Stable") << 3 << int(FIRMWARE_VERSION_TYPE_OFFICIAL)
                                       << marker << "";
    QTest::newRow("no stable release listed") << QByteArray("v1.15.0 Beta") << 3 << int(FIRMWARE_VERSION_TYPE_OFFICIAL)
                                              << marker << "Unable to parse version info from file";
    // Not a version we can compare, so no claim that the vehicle is behind.
    QTest::newRow("two-part version") << QByteArray("v1.14 Stable") << 3 << int(FIRMWARE_VERSION_TYPE_OFFICIAL)
                                      << marker << "Ignoring latest stable version without three parts";
    // With nothing between the "v" and "Stable" the text still counts as a stable entry, but with
    // an empty version, so the warning is that of the two-part row and not the parse warning.
    QTest::newRow("empty version") << QByteArray("v Stable") << 3 << int(FIRMWARE_VERSION_TYPE_OFFICIAL) << marker
                                   << "Ignoring latest stable version without three parts";
}

void FirmwarePluginLatestStableTest::olderOfficialReleaseIsReported()
{
    QFETCH(QByteArray, releases);
    QFETCH(int, patch);
    QFETCH(int, versionType);
    QFETCH(QString, shown);
    QFETCH(QString, warning);
    _server->setBody(releasesPath, releases);
    Vehicle* vehicle = _px4Vehicle(1, 13, patch, static_cast<FIRMWARE_VERSION_TYPE>(versionType));
    LogCapture log;

    _plugin->checkIfIsLatestStable(vehicle);

    // The download has to be pending here. Without this check the wait below could succeed at once
    // for a check that never began.
    QVERIFY(!_checkFinished());
    // The wait runs the event loop, which is what lets the request, the reply and the comparison
    // happen.
    QTRY_VERIFY_WITH_TIMEOUT(_checkFinished(), waitMs);
    QCOMPARE(_server->requestCount(releasesPath), 1);
    QCOMPARE(TavTestApplication::shownMessage(), shown);
    if (!warning.isEmpty()) {
        QCOMPARE(log.lines(QtWarningMsg, warning, QStringLiteral("FirmwarePluginLog")).size(), 1);
    }
    // This is the warning versionCompare gives for a malformed version. Its absence shows that
    // "1.14" is turned away before it reaches the comparison.
    QVERIFY(log.lines(QtWarningMsg, QStringLiteral("Error parsing version number")).isEmpty());
}

void FirmwarePluginLatestStableTest::failedDownloadShowsNothing()
{
    TestHttpServer::Response missing;
    missing.status = 404;
    _server->setResponse(releasesPath, missing);
    Vehicle* vehicle = _px4Vehicle(1, 13, 3, FIRMWARE_VERSION_TYPE_OFFICIAL);

    _plugin->checkIfIsLatestStable(vehicle);

    // A failed download has to release its downloader as well, otherwise this wait runs into its
    // limit.
    QTRY_VERIFY_WITH_TIMEOUT(_checkFinished(), waitMs);
    QCOMPARE(TavTestApplication::shownMessage(), marker);
}

void FirmwarePluginLatestStableTest::emptyAddressIsRefused()
{
    _plugin->setLatestVersionFileUrl(QString());
    Vehicle* vehicle = _px4Vehicle(1, 13, 3, FIRMWARE_VERSION_TYPE_OFFICIAL);
    // Has to be set before the call. It also makes the message mandatory, as the test fails if the
    // warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "downloadFile empty");

    _plugin->checkIfIsLatestStable(vehicle);

    // The refused downloader stays with the plugin; nothing was fetched.
    QCOMPARE(_plugin->findChildren<TavFileDownload*>().size(), 1);
    QCOMPARE(_server->requestCount(releasesPath), 0);
    QCOMPARE(TavTestApplication::shownMessage(), marker);
}

void FirmwarePluginLatestStableTest::vehicleRemovedDuringDownloadIsNotTouched()
{
    // 1.14.0 is newer than the 1.13.3 the vehicle runs, so a vehicle that survived would be
    // reported; that gives the unchanged marker its meaning.
    _server->setBody(releasesPath, "v1.14.0 Stable");
    Vehicle* vehicle = _px4Vehicle(1, 13, 3, FIRMWARE_VERSION_TYPE_OFFICIAL);
    // The server has the request but has not answered yet.
    _removal = connect(_server.get(), &TestHttpServer::requestReceived, this, [this] { delete _vehicle.data(); });

    _plugin->checkIfIsLatestStable(vehicle);

    QTRY_VERIFY_WITH_TIMEOUT(_checkFinished(), waitMs);
    // Proves that the removal really took place, so the test cannot pass with the vehicle still
    // alive.
    QVERIFY(!_vehicle);
    QCOMPARE(_server->requestCount(releasesPath), 1);
    // A vehicle that is gone is warned about no more; the sanitizer build
    // reports any use of it.
    QCOMPARE(TavTestApplication::shownMessage(), marker);
}

TAV_REGISTER_APP_TEST(FirmwarePluginLatestStableTest)
#include "FirmwarePluginLatestStableTest.moc"
