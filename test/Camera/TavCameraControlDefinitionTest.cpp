/*
 * Checks where a camera gets its definition from, what it leaves in the cache and when its
 * settings count as complete. A simulated vehicle with two cameras, an FTP server and two web
 * servers is set up once and shared; most tests then build cameras of their own on that vehicle,
 * beside the listed ones. The model name tells which definition was loaded, as the stored ones
 * bear names such as Web Model or Ftp Model. The servers' and the simulated camera's counts grow
 * from test to test, so they are compared with a count taken beforehand.
 */
#include "TavCameraControl.h"

#include "AppSettings.h"
#include "CameraTestSupport.h"
#include "CompressionTestData.h"
#include "ConnectedSimulatedVehicle.h"
#include "FileSizeLimit.h"
#include "FTPManager.h"
#include "SettingsManager.h"
#include "SimulatedCamera.h"
#include "SimulatedComponent.h"
#include "SimulatedFtpServer.h"
#include "TavApplication.h"
#include "TavCameraManager.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "TestHttpServer.h"
#include "VehicleTestHelpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

using namespace CameraTestSupport;
using namespace VehicleTestHelpers;

namespace {

// Also the id given to the cameras the tests build themselves, so their commands arrive at the
// simulated Plain Cam and their FTP requests at the server that answers under this id.
constexpr uint8_t cameraId = MAV_COMP_ID_CAMERA;
// Listed by the manager, with a definition that renames it.
constexpr uint8_t renamedCameraId = MAV_COMP_ID_CAMERA2;

AppSettings* appSettings()
{
    return tavApp()->toolbox()->settingsManager()->appSettings();
}

// One write-only setting: it needs no answer from the camera to settle.
QByteArray definitionOf(const QString& model, int version)
{
    // Later tests edit this text by searching for type="float" and </parameters>; if either
    // changes here, their replacements silently do nothing. The model is filled in first, so it
    // must not contain a place marker such as %2, which the version would then replace.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<mavlinkcamera>\n"
                          "  <definition version=\"%2\"><model>%1</model><vendor>Lumo Optics</vendor></definition>\n"
                          "  <parameters>\n"
                          "    <parameter name=\"CAM_EV\" type=\"float\" default=\"0\" writeonly=\"1\">"
                          "<description>Exposure</description></parameter>\n"
                          "  </parameters>\n"
                          "</mavlinkcamera>\n")
        .arg(model)
        .arg(version)
        .toUtf8();
}

QByteArray oversizedDefinition()
{
    QByteArray document = definitionOf(QStringLiteral("Huge Model"), 7);
    // The comment alone is as long as the cap, so the document exceeds it whatever the cap is. It
    // stays well-formed XML, which leaves its size as the only ground for refusing it.
    document.append("<!--" + QByteArray(int(TavCameraControl::maxDefinitionBytes), 'x') + "-->\n");
    return document;
}

mavlink_camera_information_t informationWith(const QByteArray& vendor, const char* model, const QString& uri,
                                              uint16_t version, uint32_t flags = 0)
{
    mavlink_camera_information_t information = informationOf(model, flags);
    std::memset(information.vendor_name, 0, sizeof(information.vendor_name));
    std::strncpy(reinterpret_cast<char*>(information.vendor_name), vendor.constData(), sizeof(information.vendor_name));
    // A URI longer than the field is cut off here, without an error.
    std::strncpy(information.cam_definition_uri, uri.toUtf8().constData(), sizeof(information.cam_definition_uri));
    information.cam_definition_version = version;
    return information;
}

// Requests to the camera wait for the test, which never asks for them here.
TavCameraControl::Timing quietTiming()
{
    // drivenTiming leaves the two delays for cameras with parameters as they are, so they are put
    // off here as well. A readable setting then stays unread for the length of a test.
    TavCameraControl::Timing timing = drivenTiming();
    timing.settingsWithParametersMs = never;
    timing.settingsWithParametersRepeatMs = never;
    return timing;
}

} // namespace

// QTest runs the slots in the order they are declared, with init and cleanup around each data row
// and not just around each test function. Every row therefore starts with an empty parameter
// folder, and rows that use the same cache name cannot feed each other.
class TavCameraControlDefinitionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void sourceIsChosenAndCached_data();
    void sourceIsChosenAndCached();
    void newVersionDownloadsAndKeepsTheOldCache();
    void fullDiskKeepsTheEarlierCacheFile();
    void ftpDownloadWaitsForTheRunningTransfer();
    void ftpDownloadGivesUpWhenTheClientStaysBusy();
    void withoutParameterFolderNothingIsCached();
    void parametersCompleteOnceEverySettingSettled_data();
    void parametersCompleteOnceEverySettingSettled();
    void definitionFailingOnItsFirstSettingSettles_data();
    void definitionFailingOnItsFirstSettingSettles();
    // Has to stay last: it silences both simulated cameras and has the manager drop them, and the
    // tests above rely on the state made in initTestCase.
    void renamedCameraKeepsItsLabelUntilRemoved();

private:
    // The camera, once its definition was handled: loaded (it has a
    // version) or initialised without settings.
    std::unique_ptr<TavCameraControl> _camera(const mavlink_camera_information_t& information);
    // Puts the servers' base addresses in place of {http} and {https}; other URIs pass through
    // unchanged.
    QString _uri(const QString& uri) const;
    // Those of the cameras made here: the listed, renamed camera asks on its own.
    int _httpRequests() const
    {
        // The renamed camera's definition is on the plain server only, so its requests are taken
        // off that count alone.
        return _http.requests().size() + _https.requests().size() - _http.requestCount("/renamed.xml");
    }

    ConnectedSimulatedVehicle _connection;
    TestHttpServer _http;
    TestHttpServer _https;
    // Whether the second server could switch to TLS. Without it the https rows are skipped instead
    // of failing.
    bool _tls = false;
    SimulatedCamera* _simulatedCamera = nullptr;
    SimulatedCamera* _renamedCamera = nullptr;
    // Turns null by itself when the manager deletes the camera, which is how the last test sees
    // the removal.
    QPointer<TavCameraControl> _renamed;
    // The manager's clock, in milliseconds. It moves only when a test adds to it.
    qint64 _now = 0;
    std::unique_ptr<QTemporaryDir> _saveFolder;
    QString _parameterFolder;
    // The process-wide TLS configuration as it was before any row trusted the test certificate.
    QSslConfiguration _defaultTls;
};

void TavCameraControlDefinitionTest::initTestCase()
{
    // Set before the connection is made, because the manager creates the listed cameras while
    // connecting and they should already be quiet.
    TavCameraControl::setTiming(quietTiming());
    QVERIFY(_http.start());
    QVERIFY(_https.start());
    _tls = _https.enableTls();
    for (TestHttpServer* server : {&_http, &_https}) {
        server->setBody("/def.xml", definitionOf(QStringLiteral("Web Model"), 7));
        server->setBody("/def.xml.xz", CompressionTestData::xzCompress(definitionOf(QStringLiteral("Xz Model"), 7)));
        server->setBody("/big.xml", oversizedDefinition());
        server->setBody("/renamed.xml", definitionOf(QStringLiteral("Renamed Cam"), 3));
    }
    const QString renamedUri = _http.url(QStringLiteral("/renamed.xml"));
    // The set-up has to be in place before connect(), which builds the simulated vehicle. The URI
    // is captured by value, as the function may run again after this local is gone.
    _connection.setSimulatedSetUp([this, renamedUri](SimulatedVehicle& simulated) {
        _simulatedCamera = simulated.addCamera(cameraId);
        _simulatedCamera->setInformation(informationOf("Plain Cam", 0));
        _renamedCamera = simulated.addCamera(renamedCameraId);
        _renamedCamera->setInformation(informationWith("Lumo", "Label Cam", renamedUri, 3));
        simulated.ftpServer()->setComponentId(cameraId);
        simulated.ftpServer()->setFiles({
            {QStringLiteral("/def/cam.xml"), definitionOf(QStringLiteral("Ftp Model"), 7)},
            {QStringLiteral("/def/CAM.XML.XZ"),
             CompressionTestData::xzCompress(definitionOf(QStringLiteral("Xz Model"), 7))},
            {QStringLiteral("/def/broken.xml.xz"), QByteArrayLiteral("not xz at all")},
            {QStringLiteral("/other.bin"), CompressionTestData::pseudoRandomBytes(64 * 1024)},
        });
    });
    QVERIFY(_connection.connect());
    _connection.shortenAckTimeouts();
    // Heartbeat ages stand still: the cameras go only when a test says so.
    TavCameraManager* manager = _connection.vehicle()->cameraManager();
    manager->setClock([this] { return _now; });
    // Both listed, and the renamed one done with its definition before any
    // test looks into a parameter folder.
    QTRY_COMPARE_WITH_TIMEOUT(manager->cameras()->count(), 2, waitMs);
    for (int index = 0; index < manager->cameras()->count(); ++index) {
        auto* camera = manager->cameras()->value<TavCameraControl>(index);
        // Looked up by component id, so that the order in which the cameras were listed does not
        // matter.
        if (camera->compID() == renamedCameraId) {
            _renamed = camera;
        }
    }
    QVERIFY(_renamed);
    QTRY_COMPARE_WITH_TIMEOUT(_renamed->modelName(), QStringLiteral("Renamed Cam"), waitMs);
    _defaultTls = QSslConfiguration::defaultConfiguration();
}

void TavCameraControlDefinitionTest::init()
{
    _saveFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(_saveFolder->isValid());
    // The parameter folder is derived from the save path, so the path is set first and the folder
    // read afterwards.
    appSettings()->savePath()->setRawValue(_saveFolder->path());
    _parameterFolder = appSettings()->parameterSavePath();
    QVERIFY(!_parameterFolder.isEmpty());
}

void TavCameraControlDefinitionTest::cleanup()
{
    // Undoes the immediate stream check that one test asks for; otherwise the cameras of later
    // tests would send requests nobody expects.
    TavCameraControl::setTiming(quietTiming());
    // The row that trusts the test certificate comes right before the one that expects it to be
    // refused. Trust left in the default configuration would let that second row load its
    // definition.
    QSslConfiguration::setDefaultConfiguration(_defaultTls);
    // The setting lets go of the folder before the folder is deleted.
    appSettings()->savePath()->setRawValue(QString());
    _saveFolder.reset();
}

void TavCameraControlDefinitionTest::cleanupTestCase()
{
    // The vehicle goes first, while the shortened timing still holds. The timing is static and
    // outlives this class, so the defaults are put back at the very end for whatever runs next in
    // the process.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
    TavCameraControl::setTiming(TavCameraControl::Timing());
}

std::unique_ptr<TavCameraControl> TavCameraControlDefinitionTest::_camera(
    const mavlink_camera_information_t& information)
{
    auto camera = std::make_unique<TavCameraControl>(&information, _connection.vehicle(), cameraId);
    const TavCameraControl* handled = camera.get();
    // A loaded definition shows by its version, which must therefore not be 0 in the documents
    // served here; a failed one shows by the settings being complete without it. On a timeout the
    // camera is destroyed and null returned, so callers check the pointer first.
    if (!QTest::qWaitFor([handled] { return handled->version() != 0 || handled->paramComplete(); }, waitMs)) {
        return nullptr;
    }
    return camera;
}

QString TavCameraControlDefinitionTest::_uri(const QString& uri) const
{
    QString resolved = uri;
    return resolved.replace(QLatin1String("{http}"), _http.url(QString()))
        .replace(QLatin1String("{https}"), _https.url(QString()));
}

void TavCameraControlDefinitionTest::sourceIsChosenAndCached_data()
{
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<int>("version");
    // Before the camera: absent (null), a folder in its place ("<dir>"), or this content.
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("model");   // empty: nothing loaded
    QTest::addColumn<int>("httpRequests");
    QTest::addColumn<QString>("cacheName");
    QTest::addColumn<QByteArray>("cacheAfter"); // null: no cache file
    QTest::addColumn<QStringList>("folderAfter");

    const QByteArray lumo("Lumo");
    const QString name7 = QStringLiteral("Lumo_Def_Cam_007.xml");
    // A body fetched over http is saved with one more newline than was sent. The served text
    // already ends with one, so this cache file ends with two, while files from mftp are saved
    // byte for byte.
    const QByteArray web = definitionOf(QStringLiteral("Web Model"), 7) + '\n';
    const QByteArray cached = definitionOf(QStringLiteral("Cached Model"), 7);
    const QByteArray ftp = definitionOf(QStringLiteral("Ftp Model"), 7);
    const QByteArray xz = definitionOf(QStringLiteral("Xz Model"), 7);
    const QByteArray broken("<definition version=");
    const QByteArray dir("<dir>");
    const QStringList only7{name7};

    QTest::newRow("http, no cache: body and cache end with a newline")
        << lumo << "{http}/def.xml" << 7 << QByteArray() << false << "Web Model" << 1 << name7 << web << only7;
    QTest::newRow("https with a trusted certificate")
        << lumo << "{https}/def.xml" << 7 << QByteArray() << true << "Web Model" << 1 << name7 << web << only7;
    // No request is counted because the handshake fails before the server gets to see one.
    QTest::newRow("https with an untrusted certificate fails")
        << lumo << "{https}/def.xml" << 7 << QByteArray() << false << QString() << 0 << name7 << QByteArray()
        << QStringList();
    QTest::newRow("cache present wins over http")
        << lumo << "{http}/def.xml" << 7 << cached << false << "Cached Model" << 0 << name7 << cached << only7;
    QTest::newRow("cache present wins over mftp")
        << lumo << "mftp://def/cam.xml" << 7 << cached << false << "Cached Model" << 0 << name7 << cached << only7;
    // The folder standing in the file's place keeps its name, so it is still listed afterwards
    // although there is no cache file.
    QTest::newRow("cache unreadable: http, nothing saved in its place")
        << lumo << "{http}/def.xml" << 7 << dir << false << "Web Model" << 1 << name7 << QByteArray() << only7;
    QTest::newRow("cache not well-formed: http replaces it")
        << lumo << "{http}/def.xml" << 7 << broken << false << "Web Model" << 1 << name7 << web << only7;
    // Only an absent cache leads to an mftp download. With a broken one the URI is taken for a web
    // address, no request goes out, and the broken file stays as it was.
    QTest::newRow("cache not well-formed: an mftp uri goes to http and is refused")
        << lumo << "mftp://def/cam.xml" << 7 << broken << false << QString() << 0 << name7 << broken << only7;
    QTest::newRow("MFTP in capitals")
        << lumo << "MFTP://def/cam.xml" << 7 << QByteArray() << false << "Ftp Model" << 0 << name7 << ftp << only7;
    // The ending is recognised in capitals too. Just the inflated file may remain, under a name
    // made from vendor, model and version and not from the URI.
    QTest::newRow(".XML.XZ over mftp: inflated to the cache name, the download removed")
        << lumo << "mftp://def/CAM.XML.XZ" << 7 << QByteArray() << false << "Xz Model" << 0 << name7 << xz << only7;
    QTest::newRow("compressed file that does not inflate")
        << lumo << "mftp://def/broken.xml.xz" << 7 << QByteArray() << false << QString() << 0 << name7
        << QByteArray() << QStringList();
    QTest::newRow("mftp file missing on the camera")
        << lumo << "mftp://def/none.xml" << 7 << QByteArray() << false << QString() << 0 << name7 << QByteArray()
        << QStringList();
    // The server is asked once, but the compressed bytes do not parse as XML, and a body that does
    // not parse is not saved either.
    QTest::newRow("xz over http is not inflated")
        << lumo << "{http}/def.xml.xz" << 7 << QByteArray() << false << QString() << 1 << name7 << QByteArray()
        << QStringList();
    QTest::newRow("http answer over the size cap")
        << lumo << "{http}/big.xml" << 7 << QByteArray() << false << QString() << 1 << name7 << QByteArray()
        << QStringList();
    QTest::newRow("http 404")
        << lumo << "{http}/missing.xml" << 7 << QByteArray() << false << QString() << 1 << name7 << QByteArray()
        << QStringList();
    // The version is padded to at least three digits, so 7 gives 007 while 1234 keeps all four.
    QTest::newRow("version 1234")
        << lumo << "{http}/def.xml" << 1234 << QByteArray() << false << "Web Model" << 1
        << "Lumo_Def_Cam_1234.xml" << web << QStringList{"Lumo_Def_Cam_1234.xml"};
    // Slashes become underscores, which turns ../up/x into .._up_x: an odd file name, but no
    // longer a path.
    QTest::newRow("vendor with ../ stays in the folder")
        << QByteArray("../up/x") << "{http}/def.xml" << 7 << QByteArray() << false << "Web Model" << 1
        << ".._up_x_Def_Cam_007.xml" << web << QStringList{".._up_x_Def_Cam_007.xml"};
    // Schemes other than http, https and mftp load nothing and cause no web request. The URI
    // itself serves as the row's name.
    for (const char* uri : {"file:///etc/hostname", "qrc:/qml/main.qml", "data:text/xml,<definition/>",
                            "ftp://127.0.0.1/def.xml"}) {
        QTest::newRow(uri) << lumo << uri << 7 << QByteArray() << false << QString() << 0 << name7 << QByteArray()
                           << QStringList();
    }
}

void TavCameraControlDefinitionTest::sourceIsChosenAndCached()
{
    QFETCH(QByteArray, vendor);
    QFETCH(QString, uri);
    QFETCH(int, version);
    QFETCH(QByteArray, cache);
    QFETCH(bool, trusted);
    QFETCH(QString, model);
    QFETCH(int, httpRequests);
    QFETCH(QString, cacheName);
    QFETCH(QByteArray, cacheAfter);
    QFETCH(QStringList, folderAfter);

    // Tested on the unresolved text, since the placeholder still tells which server the row needs.
    if (uri.startsWith(QLatin1String("{https}")) && !_tls) {
        QSKIP("TLS is not available");
    }
    if (trusted) {
        TestHttpServer::trustTestCertificate();
    }
    const QDir folder(_parameterFolder);
    const QString cachePath = folder.filePath(cacheName);
    // The marker is compared before the null check because it is itself a non-null value. Null
    // means no file at all, which differs from an empty file.
    if (cache == "<dir>") {
        QVERIFY(folder.mkdir(cacheName));
    } else if (!cache.isNull()) {
        QVERIFY(CompressionTestData::writeFile(cachePath, cache));
    }
    // Taken after the cache is prepared and before the camera exists, because its constructor may
    // already start the download.
    const int requestsBefore = _httpRequests();

    const mavlink_camera_information_t information = informationWith(vendor, "Def Cam", _uri(uri), uint16_t(version));
    std::unique_ptr<TavCameraControl> camera = _camera(information);
    QVERIFY(camera);
    QCOMPARE(_httpRequests() - requestsBefore, httpRequests);
    QCOMPARE(camera->isBasic(), model.isEmpty());
    // Without a definition the camera keeps the model it announced.
    QCOMPARE(camera->modelName(), model.isEmpty() ? QStringLiteral("Def Cam") : model);
    // The version comes from the loaded document and not from the announcement: in the row that
    // announces 1234 the document still says 7. The announced number only goes into the cache
    // name.
    QCOMPARE(camera->version(), model.isEmpty() ? 0 : 7);
    if (cacheAfter.isNull()) {
        QVERIFY(!QFileInfo(cachePath).isFile());
    } else {
        QCOMPARE(CompressionTestData::readFile(cachePath), cacheAfter);
    }
    // Folders and hidden entries are listed too, so a leftover download or temporary file would
    // show up here.
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), folderAfter);
    // Nothing reached the folder above.
    QCOMPARE(QDir(_saveFolder->path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    if (!cacheAfter.isNull() && !model.isEmpty()) {
        // Made again, the camera loads from the cache inside its constructor.
        const TavCameraControl again(&information, _connection.vehicle(), cameraId);
        // No events were processed since the constructor, so an answer from the network could not
        // have arrived yet; the model can only come from the file.
        QCOMPARE(again.modelName(), model);
        QVERIFY(!again.isBasic());
        QCOMPARE(_httpRequests() - requestsBefore, httpRequests);
    }
}

void TavCameraControlDefinitionTest::newVersionDownloadsAndKeepsTheOldCache()
{
    // Same vendor and model, but version 6, so its name ends in 006 and it does not match the
    // announced version 7.
    const QString oldCache = QDir(_parameterFolder).filePath(QStringLiteral("Lumo_Def_Cam_006.xml"));
    const QByteArray old = definitionOf(QStringLiteral("Old Model"), 6);
    QVERIFY(CompressionTestData::writeFile(oldCache, old));

    std::unique_ptr<TavCameraControl> camera =
        _camera(informationWith("Lumo", "Def Cam", _http.url(QStringLiteral("/def.xml")), 7));
    QVERIFY(camera);
    QCOMPARE(camera->modelName(), QStringLiteral("Web Model"));
    QCOMPARE(CompressionTestData::readFile(oldCache), old);
    QVERIFY(QFile::exists(QDir(_parameterFolder).filePath(QStringLiteral("Lumo_Def_Cam_007.xml"))));
}

void TavCameraControlDefinitionTest::fullDiskKeepsTheEarlierCacheFile()
{
    const QString name = QStringLiteral("Lumo_Def_Cam_007.xml");
    const QString cachePath = QDir(_parameterFolder).filePath(name);
    // Not well-formed, so the camera passes over it and downloads. It is also much shorter than
    // the definition, which matters for the size limit below.
    const QByteArray earlier("<definition version=");
    QVERIFY(CompressionTestData::writeFile(cachePath, earlier));

    // QTest fails the test if this warning does not appear, which proves that a save was tried and
    // failed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not save cache file .*Lumo_Def_Cam_007\\.xml\\. "
                                                          "Error: File too large"));
    std::unique_ptr<TavCameraControl> camera;
    {
        // Files may grow to the 20 bytes of the earlier content and no further, so writing the new
        // definition fails partway. The block ends the limit before the files are looked at.
        const FileSizeLimit diskFull(earlier.size());
        camera = _camera(informationWith("Lumo", "Def Cam", _http.url(QStringLiteral("/def.xml")), 7));
    }
    QVERIFY(camera);
    // The definition is used all the same; only the cache keeps what it had.
    QCOMPARE(camera->modelName(), QStringLiteral("Web Model"));
    QCOMPARE(CompressionTestData::readFile(cachePath), earlier);
    // The failed save must not leave a partly written file beside the old one.
    QCOMPARE(QDir(_parameterFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{name});
}

void TavCameraControlDefinitionTest::ftpDownloadWaitsForTheRunningTransfer()
{
    FTPManager* ftp = _connection.vehicle()->ftpManager();
    QTemporaryDir otherFolder;
    QVERIFY(otherFolder.isValid());
    QSignalSpy completions(ftp, &FTPManager::downloadComplete);
    // Started before the camera is built, so the camera finds the client taken and has to wait for
    // its turn.
    QVERIFY(ftp->download(cameraId, QStringLiteral("mftp://other.bin"), otherFolder.path()));

    const mavlink_camera_information_t information =
        informationWith("Lumo", "Def Cam", QStringLiteral("mftp://def/cam.xml"), 7);
    auto camera = std::make_unique<TavCameraControl>(&information, _connection.vehicle(), cameraId);
    // Still without settings, as no events have run since the constructor.
    QVERIFY(camera->isBasic());
    QTRY_COMPARE_WITH_TIMEOUT(camera->modelName(), QStringLiteral("Ftp Model"), waitMs);

    // The other transfer's file is its owner's, where it was handed over.
    QCOMPARE(completions.count(), 2);
    // The first completion is the other transfer's, the second the camera's. Each carries the file
    // path and then an error text, which is empty on success.
    const QString otherFile = completions.at(0).at(0).toString();
    QCOMPARE(completions.at(0).at(1).toString(), QString());
    QCOMPARE(QFileInfo(otherFile).absolutePath(), QDir(otherFolder.path()).absolutePath());
    QCOMPARE(CompressionTestData::readFile(otherFile).size(), 64 * 1024);
    QCOMPARE(QDir(_parameterFolder).entryList(QDir::Files), QStringList{QStringLiteral("Lumo_Def_Cam_007.xml")});
}

void TavCameraControlDefinitionTest::ftpDownloadGivesUpWhenTheClientStaysBusy()
{
    FTPManager* ftp = _connection.vehicle()->ftpManager();
    QTemporaryDir otherFolder;
    QVERIFY(otherFolder.isValid());
    // Another user takes the client again each time its transfer ends,
    // before the camera hears of it.
    int otherTransfers = 0;
    const auto startOther = [&] {
        // Counts only transfers that really started. The increment yields at least 1, so the
        // result stays true for them.
        return ftp->download(cameraId, QStringLiteral("mftp://other.bin"), otherFolder.path()) && ++otherTransfers;
    };
    // Ends the connection when the test returns. It is declared after the locals the function
    // refers to, so it is destroyed before them, and later tests' downloads do not start further
    // transfers.
    QObject context;
    // Connected before the camera is built: Qt calls slots in the order they were connected, so
    // this one takes the client again before the camera can try.
    connect(ftp, &FTPManager::downloadComplete, &context, [&] {
        // Were the limit 3, the direct call below would start the first transfer and two
        // completions the others; the third completion starts none, which leaves the client idle
        // for the check at the end.
        if (otherTransfers < TavCameraControl::maxFtpAttempts) {
            startOther();
        }
    });
    QVERIFY(startOther());

    std::unique_ptr<TavCameraControl> camera =
        _camera(informationWith("Lumo", "Def Cam", QStringLiteral("mftp://def/cam.xml"), 7));
    QVERIFY(camera);
    QVERIFY(camera->isBasic());
    QCOMPARE(otherTransfers, TavCameraControl::maxFtpAttempts);
    QVERIFY(!ftp->busy());
    QCOMPARE(QDir(_parameterFolder).entryList(QDir::Files), QStringList());
}

void TavCameraControlDefinitionTest::withoutParameterFolderNothingIsCached()
{
    appSettings()->savePath()->setRawValue(QString());
    QVERIFY(appSettings()->parameterSavePath().isEmpty());
    // With an empty folder path a bare file name would land in the working directory, so its
    // entries are compared before and after.
    const QStringList before = QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // One URI for each way of fetching; the second also has to inflate its file with no parameter
    // folder to put it in.
    for (const QString& uri : {_http.url(QStringLiteral("/def.xml")), QStringLiteral("mftp://def/CAM.XML.XZ")}) {
        std::unique_ptr<TavCameraControl> camera = _camera(informationWith("Lumo", "Def Cam", uri, 7));
        QVERIFY(camera);
        QVERIFY2(!camera->isBasic(), qPrintable(uri));
    }
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QDirIterator files(_saveFolder->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QVERIFY(!files.hasNext());
}

void TavCameraControlDefinitionTest::parametersCompleteOnceEverySettingSettled_data()
{
    QTest::addColumn<QString>("readable");
    QTest::addColumn<bool>("complete");

    QTest::newRow("every setting write-only") << QString() << true;
    QTest::newRow("a readable setting still unread")
        << QStringLiteral("<parameter name=\"CAM_ISO\" type=\"uint32\"><description>ISO</description></parameter>")
        << false;
}

void TavCameraControlDefinitionTest::parametersCompleteOnceEverySettingSettled()
{
    QFETCH(QString, readable);
    QFETCH(bool, complete);

    QByteArray document = definitionOf(QStringLiteral("Settled Cam"), 7);
    // Adds the row's setting behind the write-only one. An empty text leaves the document as it
    // was.
    document.replace("</parameters>", readable.toUtf8() + "</parameters>");
    _http.setBody("/settled.xml", document);
    std::unique_ptr<TavCameraControl> camera = _camera(informationWith(
        "Lumo", "Def Cam", _http.url(QStringLiteral("/settled.xml")), 7, CAMERA_CAP_FLAGS_HAS_VIDEO_STREAM));
    QVERIFY(camera);
    QVERIFY(!camera->isBasic());
    // Loading alone does not settle the settings, not even when all are write-only; that takes the
    // call below.
    QVERIFY(!camera->paramComplete());

    const int commandsBefore = _simulatedCamera->commands().size();
    QSignalSpy readySpy(camera.get(), &TavCameraControl::parametersReady);
    // Called by name through the meta-object, so it returns false if no invokable method has this
    // name. Camera and test share a thread, so the call has finished when the checks below run.
    QVERIFY(QMetaObject::invokeMethod(camera.get(), "_paramDone"));
    QCOMPARE(camera->paramComplete(), complete);
    QCOMPARE(readySpy.count(), complete ? 1 : 0);
    if (complete) {
        // The stream check starts with a request for every stream.
        const auto streamRequested = [this, commandsBefore] {
            const QList<mavlink_command_long_t> commands = _simulatedCamera->commands().mid(commandsBefore);
            return std::any_of(commands.cbegin(), commands.cend(), [](const mavlink_command_long_t& command) {
                return command.command == MAV_CMD_REQUEST_MESSAGE
                       && command.param1 == float(MAVLINK_MSG_ID_VIDEO_STREAM_INFORMATION);
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(streamRequested(), waitMs);
    }
}

void TavCameraControlDefinitionTest::definitionFailingOnItsFirstSettingSettles_data()
{
    QTest::addColumn<QString>("firstSetting");

    QTest::newRow("unknown type") << QStringLiteral("type=\"uint128\"");
    QTest::newRow("no type") << QString();
}

void TavCameraControlDefinitionTest::definitionFailingOnItsFirstSettingSettles()
{
    QFETCH(QString, firstSetting);

    // Its name is read, the setting is never built.
    QByteArray document = definitionOf(QStringLiteral("Failing Cam"), 7);
    // The only setting loses its valid type, so the definition fails before a single setting
    // exists.
    document.replace("type=\"float\"", firstSetting.toUtf8());
    _http.setBody("/failing.xml", document);
    TavCameraControl::Timing timing = quietTiming();
    // The check is otherwise put off beyond the length of the test. Here it has to follow at once,
    // and the timing must be set before the camera is built.
    timing.streamCheckMs = 0;
    TavCameraControl::setTiming(timing);
    const int commandsBefore = _simulatedCamera->commands().size();
    std::unique_ptr<TavCameraControl> camera = _camera(informationWith(
        "Lumo", "Def Cam", _http.url(QStringLiteral("/failing.xml")), 7, CAMERA_CAP_FLAGS_HAS_VIDEO_STREAM));
    QVERIFY(camera);

    // A camera without settings: settled, and its streams looked for.
    QTRY_VERIFY_WITH_TIMEOUT(camera->paramComplete(), waitMs);
    QVERIFY(camera->isBasic());
    const auto streamRequested = [this, commandsBefore] {
        const QList<mavlink_command_long_t> commands = _simulatedCamera->commands().mid(commandsBefore);
        return std::any_of(commands.cbegin(), commands.cend(), [](const mavlink_command_long_t& command) {
            return command.command == MAV_CMD_REQUEST_MESSAGE
                   && command.param1 == float(MAVLINK_MSG_ID_VIDEO_STREAM_INFORMATION);
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(streamRequested(), waitMs);
}

void TavCameraControlDefinitionTest::renamedCameraKeepsItsLabelUntilRemoved()
{
    TavCameraManager* manager = _connection.vehicle()->cameraManager();
    const QPointer<TavCameraControl> renamed = _renamed;
    QVERIFY(renamed);
    QCOMPARE(renamed->modelName(), QStringLiteral("Renamed Cam"));
    // The labels keep the announced model even though the definition has renamed the camera. They
    // are sorted because the listing order is not fixed.
    QStringList labels = manager->cameraLabels();
    labels.sort();
    QCOMPARE(labels, (QStringList{QStringLiteral("Label Cam"), QStringLiteral("Plain Cam")}));

    // Both fall silent; one goes per tick, the lower id first, each with its own label.
    _simulatedCamera->component().setHeartbeatEnabled(false);
    _renamedCamera->component().setHeartbeatEnabled(false);
    // One millisecond past the limit for both cameras at once. No events run until both ticks are
    // done, so a heartbeat still under way cannot bring either back in between.
    _now += manager->timing().heartbeatLossMs + 1;
    manager->_cameraTimeout();
    QCOMPARE(manager->cameraLabels(), QStringList{QStringLiteral("Label Cam")});
    manager->_cameraTimeout();
    QCOMPARE(manager->cameraLabels(), QStringList());
    // The manager has dropped the camera by now, but the object itself may go only once events are
    // processed, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(renamed.isNull(), waitMs);
}

#include "TavCameraControlDefinitionTest.moc"

TAV_REGISTER_APP_TEST(TavCameraControlDefinitionTest)
