/*
 * Runs a vehicle's metadata download from end to end: a simulated vehicle names a general metadata
 * file, which lists the parameter metadata, and its FTP server or a local HTTP server delivers
 * them. A typical test fills the servers, calls _connect(), lets _waitForMetaData() run until the
 * manager's last state, then checks the parameter's description, the requests made, the cache and
 * the leftover files. The cache folder lasts from one test to the next, so the CRCs, which go into
 * the cache tags, must be unused wherever a download is expected.
 */
#include "ComponentInformationManager.h"

#include "CompInfoParam.h"
#include "ComponentInformationCache.h"
#include "CompressionTestData.h"
#include "ConnectedSimulatedVehicle.h"
#include "LinkConfiguration.h"
#include "RequestMetaDataTypeStateMachine.h"
#include "SimulatedComponentMetadataHandler.h"
#include "SimulatedFtpPacket.h"
#include "SimulatedFtpServer.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TempTmpDir.h"
#include "TestHttpServer.h"
#include "VehicleTestHelpers.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace VehicleTestHelpers;

namespace {

constexpr int runTimeoutMs = TavTestWaits::arrivalMs;
// MAVLink sends protocol versions multiplied by 100, so 200 means 2.0.
constexpr uint16_t mavlink2Version = 200;
// PX4's custom mode of its main mode Manual.
constexpr uint32_t px4ManualMode = 1u << 16;
// The manager's last state: the callback has been called.
constexpr int lastManagerState = 5;
constexpr int parameterType = COMP_METADATA_TYPE_PARAMETER;
const QString parameterName = QStringLiteral("CI_TEST_ALT");
const QString parameterDescription = QStringLiteral("Test altitude");

// The smallest parameter metadata that the tests can recognise: one parameter whose short
// description shows whether the file was used. Without metadata that description is empty.
QByteArray parameterJson()
{
    const QJsonObject parameter{{"name", parameterName}, {"type", "Float"}, {"shortDesc", parameterDescription}};
    // Says which texts a translation may replace, and under which TS keys.
    const QJsonObject parameterList{{"key", "name"}, {"translate", QJsonArray{"shortDesc"}}};
    const QJsonObject translation{{"items", QJsonObject{{"parameters", QJsonObject{{"list", parameterList}}}}}};
    const QJsonObject root{{"version", 1}, {"parameters", QJsonArray{parameter}}, {"translation", translation}};
    return QJsonDocument(root).toJson();
}

// The general metadata, listing the parameter metadata.
QByteArray generalJson(const QJsonObject& parameterEntry)
{
    QJsonObject entry = parameterEntry;
    // Set here and not by the callers, so that each entry is listed as parameter metadata. The
    // callers pass only the URIs and CRCs.
    entry.insert("type", parameterType);
    return QJsonDocument(QJsonObject{{"version", 1}, {"metadataTypes", QJsonArray{entry}}}).toJson();
}

QByteArray tsFile(const QString& context, const QString& translation)
{
    // The source text is just "x" and not the English description, so a translation can be found
    // only by its context. The arguments go in without XML escaping and must not hold characters
    // such as "<" or "&".
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\">\n<context><name>" +
           context.toUtf8() + "</name><message><source>x</source><translation>" + translation.toUtf8() +
           "</translation></message></context>\n</TS>\n";
}

// Counts each request received, repeated ones included, so a result of 1 also proves that the
// ground station did not ask again.
int requestsOfMessage(const SimulatedVehicle* simulated, uint32_t msgid)
{
    int count = 0;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        // The message id travels in param1, a float. MAVLink message ids have at most 24 bits,
        // which a float holds exactly, so the cast back loses nothing.
        if (command.command == MAV_CMD_REQUEST_MESSAGE && static_cast<uint32_t>(command.param1) == msgid) {
            ++count;
        }
    }
    return count;
}

// The vehicle paths the ground station opened over MAVLink FTP.
QStringList ftpOpens(const SimulatedVehicle* simulated)
{
    QStringList paths;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL)) {
        mavlink_file_transfer_protocol_t ftp;
        mavlink_msg_file_transfer_protocol_decode(&message, &ftp);
        const SimulatedFtpPacket packet = SimulatedFtpPacket::fromPayload(ftp.payload);
        // A download takes many FTP packets, but only the one that opens a file carries its path.
        // The list keeps the order of arrival and any repeats.
        if (packet.opcode == MAV_FTP_OPCODE_OPENFILERO) {
            paths.append(QString::fromUtf8(packet.data));
        }
    }
    return paths;
}

} // namespace

// A vehicle whose metadata comes from the simulated vehicle's FTP server
// and from an HTTP server on 127.0.0.1. The cases fall into independent
// classes, which CTest runs side by side.
class ComponentInformationFixture : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    // Connects a vehicle whose COMPONENT_METADATA names the general metadata,
    // with the files its FTP server holds, both in place before the
    // vehicle starts.
    bool _connect(uint32_t generalCrc, const QString& generalUri, const QMap<QString, QByteArray>& ftpFiles = {});
    bool _waitForMetaData() const;
    ComponentInformationManager* _manager() const;
    QString _parameterDescription() const;
    bool _cached(uint32_t crc, int type) const;
    QStringList _leftoverFiles() const;

    std::unique_ptr<TempTmpDir> _tmp;
    std::unique_ptr<QTemporaryDir> _files;
    // Created anew in init() and deleted in cleanup(), so bodies and request counts start empty in
    // each test. Within one test it outlives a reconnect.
    TestHttpServer* _server = nullptr;
    ConnectedSimulatedVehicle _connection;
};

// Metadata read, cached and translated, and vehicles that have none.
class ComponentInformationManagerTest : public ComponentInformationFixture
{
    Q_OBJECT

private slots:
    void httpMetaDataIsReadAndCached_data();
    void httpMetaDataIsReadAndCached();
    void highLatencyLinkAsksForNothing();
    void mavlinkFtpMetaDataIsRead_data();
    void mavlinkFtpMetaDataIsRead();
    void reconnectIsServedFromTheCache();
    void metaDataTheCacheCannotTakeIsUsed();
    void fallbackIsUsedWhenThePrimaryFails();
    void vehicleWithoutMetadataCompletes();
    void compressedTranslationSummaryTranslates();
    void slowFtpDownloadsAreAbandoned_data();
    void slowFtpDownloadsAreAbandoned();
    void otherComponentsGetOneDefaultHolder();
};

// Metadata refused: other sources than MAVLink FTP and HTTP, and bad files.
class ComponentInformationRefusedMetaDataTest : public ComponentInformationFixture
{
    Q_OBJECT

private slots:
    void onlyMavlinkFtpAndHttpAreFetched_data();
    void onlyMavlinkFtpAndHttpAreFetched();
    void badMetaDataIsNeitherUsedNorCached_data();
    void badMetaDataIsNeitherUsedNorCached();
};

void ComponentInformationFixture::init()
{
    // First, so that every private folder of the run lands in it.
    _tmp = std::make_unique<TempTmpDir>();
    _files = std::make_unique<QTemporaryDir>();
    QVERIFY(_tmp->isValid() && _files->isValid());
    // Started before any test body runs, because the tests ask it for URLs while they put their
    // JSON together.
    _server = new TestHttpServer(this);
    QVERIFY(_server->start());
}

void ComponentInformationFixture::cleanup()
{
    // Assigning an empty connection lets go of the vehicle before the rest is closed. The server
    // and the temporary folders go last, since a download still under way may be using them.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
    delete _server;
    _server = nullptr;
    _files.reset();
    _tmp.reset();
}

bool ComponentInformationFixture::_connect(uint32_t generalCrc, const QString& generalUri,
                                           const QMap<QString, QByteArray>& ftpFiles)
{
    // Captures by value, so the CRC, URI and files stay valid however late the set-up is run.
    _connection.setSimulatedSetUp([generalCrc, generalUri, ftpFiles](SimulatedVehicle& simulated) {
        // The vehicle answers what the ground station asks before the
        // metadata as PX4 does: without, each request waits out its message.
        mavlink_autopilot_version_t version{};
        version.capabilities = MAV_PROTOCOL_CAPABILITY_MAVLINK2 | MAV_PROTOCOL_CAPABILITY_MISSION_INT |
                               MAV_PROTOCOL_CAPABILITY_COMMAND_INT | MAV_PROTOCOL_CAPABILITY_FTP;
        simulated.setAutopilotVersion(version);
        simulated.setProtocolMaxVersion(mavlink2Version);
        simulated.setAvailableModes({{px4ManualMode, MAV_STANDARD_MODE_NON_STANDARD, 0, QStringLiteral("Manual")}});
        // With an empty URI the simulated vehicle gets no COMPONENT_METADATA to send. Tests use
        // this for vehicles that have no metadata or only the older message.
        if (!generalUri.isEmpty()) {
            simulated.componentMetadata()->setComponentMetadata(generalCrc, generalUri);
        }
        simulated.ftpServer()->setFiles(ftpFiles);
    });
    _connection.holdAckTimeouts();
    return _connection.connect();
}

bool ComponentInformationFixture::_waitForMetaData() const
{
    // qWaitFor() runs the event loop while it polls, so servers and timers living in this thread
    // can work during the wait. It returns false on a timeout, and callers must check it.
    return QTest::qWaitFor([this] { return _manager()->stateIndex() == lastManagerState; }, runTimeoutMs);
}

ComponentInformationManager* ComponentInformationFixture::_manager() const
{
    // Asked of the current vehicle on each call. A pointer kept across a reconnect would belong to
    // the earlier vehicle.
    return _connection.vehicle()->componentInformationManager();
}

QString ComponentInformationFixture::_parameterDescription() const
{
    // Gives an empty string when no metadata was loaded for the parameter, which is how the tests
    // for refused files see that nothing was used.
    return _manager()->compInfoParam(MAV_COMP_ID_AUTOPILOT1)->factMetaDataForName(parameterName,
                                                                                   FactMetaData::ValueType_t::Float)
        ->shortDescription();
}

bool ComponentInformationFixture::_cached(uint32_t crc, int type) const
{
    // The tag is made of CRC and type together, so the two kinds of metadata can share a CRC.
    // Looking an entry up is a real access and marks it as just used.
    return !_manager()->fileCache()->access(RequestMetaDataTypeStateMachine::cacheTag(crc, type)).isEmpty();
}

// Working files below the temporary location; emptied folders may stay.
QStringList ComponentInformationFixture::_leftoverFiles() const
{
    QStringList files;
    QDirIterator it(_tmp->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
    }
    return files;
}

void ComponentInformationManagerTest::httpMetaDataIsReadAndCached_data()
{
    QTest::addColumn<bool>("olderMessage");
    QTest::addColumn<uint32_t>("generalCrc");
    QTest::addColumn<uint32_t>("parameterCrc");
    QTest::addColumn<int>("informationRequests");

    QTest::newRow("COMPONENT_METADATA") << false << 0x1001u << 0x1002u << 0;
    // The older message is expected once here and not at all in the first row: it is asked for
    // only after COMPONENT_METADATA has failed.
    QTest::newRow("only COMPONENT_INFORMATION") << true << 0x1003u << 0x1004u << 1;
}

void ComponentInformationManagerTest::httpMetaDataIsReadAndCached()
{
    QFETCH(bool, olderMessage);
    QFETCH(uint32_t, generalCrc);
    QFETCH(uint32_t, parameterCrc);
    QFETCH(int, informationRequests);

    _server->setBody("/param.json", parameterJson());
    // The casts to qint64 are needed because QJsonValue has no constructor for uint32_t, and the
    // call would be ambiguous.
    _server->setBody("/general.json",
                     generalJson({{"uri", _server->url("/param.json")}, {"fileCrc", qint64(parameterCrc)}}));

    const QString generalUri = _server->url("/general.json");
    QVERIFY(_connect(generalCrc, olderMessage ? QString() : generalUri));
    // Set between _connect() and the wait. This counts on the manager not having asked for either
    // message when _connect() returns.
    if (olderMessage) {
        // A vehicle of before COMPONENT_METADATA refuses the request for it.
        _connection.simulated()->setMessageRequestResult(MAVLINK_MSG_ID_COMPONENT_METADATA, MAV_RESULT_FAILED);
        _connection.simulated()->componentMetadata()->setComponentInformation(generalCrc, generalUri);
    }
    QVERIFY(_waitForMetaData());

    QCOMPARE(_parameterDescription(), parameterDescription);
    // In the older row the refused request is counted as well, so 1 means that a refusal is not
    // followed by another try.
    QCOMPARE(requestsOfMessage(_connection.simulated(), MAVLINK_MSG_ID_COMPONENT_METADATA), 1);
    QCOMPARE(requestsOfMessage(_connection.simulated(), MAVLINK_MSG_ID_COMPONENT_INFORMATION), informationRequests);
    QVERIFY(_cached(generalCrc, COMP_METADATA_TYPE_GENERAL));
    QVERIFY(_cached(parameterCrc, parameterType));
    QCOMPARE(_leftoverFiles(), QStringList());
}

void ComponentInformationManagerTest::highLatencyLinkAsksForNothing()
{
    _server->setBody("/general.json", generalJson({{"uri", _server->url("/param.json")}, {"fileCrc", 0x1102}}));
    QVERIFY(_connect(0x1101, _server->url("/general.json")));
    // The link changes after connecting but before the manager's requests. The vehicle does offer
    // metadata and the server does hold the general file, so the zero counts below can come only
    // from the link.
    _connection.link()->linkConfiguration()->setHighLatency(true);
    QVERIFY(_waitForMetaData());

    QCOMPARE(requestsOfMessage(_connection.simulated(), MAVLINK_MSG_ID_COMPONENT_METADATA), 0);
    QCOMPARE(requestsOfMessage(_connection.simulated(), MAVLINK_MSG_ID_COMPONENT_INFORMATION), 0);
    QCOMPARE(_server->requests().size(), 0);
}

void ComponentInformationManagerTest::mavlinkFtpMetaDataIsRead_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("parameterPath");
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<uint32_t>("parameterCrc");

    QTest::newRow("plain json") << "mftp" << "/etc/param.json" << false << 0x2002u;
    QTest::newRow("xz") << "mftp" << "/etc/param.json.xz" << true << 0x2003u;
    // Scheme and ".XZ" must be recognised in either case, while the path has to reach the vehicle
    // unchanged, as the list of opened files checks.
    QTest::newRow("capital scheme and extension") << "MFTP" << "/etc/param.json.XZ" << true << 0x2004u;
}

void ComponentInformationManagerTest::mavlinkFtpMetaDataIsRead()
{
    QFETCH(QString, scheme);
    QFETCH(QString, parameterPath);
    QFETCH(bool, compressed);
    QFETCH(uint32_t, parameterCrc);

    const QByteArray parameters = compressed ? CompressionTestData::xzCompress(parameterJson()) : parameterJson();
    const QByteArray general = generalJson({{"uri", scheme + ":/" + parameterPath}, {"fileCrc", qint64(parameterCrc)}});
    // The same CRC serves for both files. The type keeps their cache tags apart; otherwise the
    // parameter metadata would be looked up under the general file's entry and never opened.
    QVERIFY(_connect(parameterCrc, scheme + "://etc/general.json",
                     {{"/etc/general.json", general}, {parameterPath, parameters}}));
    QVERIFY(_waitForMetaData());

    QCOMPARE(_parameterDescription(), parameterDescription);
    // The general file comes first, as it names the other one, and each file is opened exactly
    // once.
    QCOMPARE(ftpOpens(_connection.simulated()), (QStringList{"/etc/general.json", parameterPath}));
    QVERIFY(_cached(parameterCrc, parameterType));
    // The compressed download and its decompressed copy are gone.
    QCOMPARE(_leftoverFiles(), QStringList());
}

void ComponentInformationManagerTest::reconnectIsServedFromTheCache()
{
    constexpr uint32_t generalCrc = 0x3001;
    _server->setBody("/param.json", parameterJson());
    const QByteArray general = generalJson({{"uri", _server->url("/param.json")}, {"fileCrc", 0x3002}});
    // The general file comes over FTP and the parameter file over HTTP, so this one test shows
    // that downloads of both kinds are kept.
    QVERIFY(_connect(generalCrc, "mftp://etc/general.json", {{"/etc/general.json", general}}));
    QVERIFY(_waitForMetaData());
    QCOMPARE(_server->requestCount("/param.json"), 1);
    QCOMPARE(ftpOpens(_connection.simulated()).size(), 1);

    // Drops the vehicle as cleanup() does, but leaves the HTTP server and the cache in place for
    // the second connection.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
    QVERIFY(_connect(generalCrc, "mftp://etc/general.json", {{"/etc/general.json", general}}));
    QVERIFY(_waitForMetaData());

    QCOMPARE(_parameterDescription(), parameterDescription);
    // The server's count covers both connections, so 1 means no second download. The FTP list
    // below belongs to the new simulated vehicle alone and must therefore be empty.
    QCOMPARE(_server->requestCount("/param.json"), 1);
    QCOMPARE(ftpOpens(_connection.simulated()), QStringList());
    // Only where the general metadata lies was asked again.
    QCOMPARE(requestsOfMessage(_connection.simulated(), MAVLINK_MSG_ID_COMPONENT_METADATA), 1);
}

// The cache is a saving only: a full or unwritable cache folder must not
// cost the vehicle its metadata.
void ComponentInformationManagerTest::metaDataTheCacheCannotTakeIsUsed()
{
    constexpr uint32_t generalCrc = 0x3101;
    constexpr uint32_t parameterCrc = 0x3102;
    _server->setBody("/param.json", parameterJson());
    _server->setBody("/general.json",
                     generalJson({{"uri", _server->url("/param.json")}, {"fileCrc", qint64(parameterCrc)}}));
    // A file where the cache folder should be refuses every entry, even to
    // a test run as root.
    const QString cacheDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/TavCompInfoCache";
    QVERIFY(QDir(cacheDir).removeRecursively());
    QFile blocker(cacheDir);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Also runs when a failed check returns early, so that the tests after this one find a folder
    // and not a file. It is made only once the blocking file is gone.
    const auto restore = qScopeGuard([&] { blocker.remove() && QDir().mkpath(cacheDir); });

    // One warning for each of the two files, told apart by tag. Both are required: QtTest fails
    // the test if an announced message does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot write cache file .*" +
                                                          RequestMetaDataTypeStateMachine::cacheTag(
                                                              generalCrc, COMP_METADATA_TYPE_GENERAL)));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Cannot write cache file .*" +
                                            RequestMetaDataTypeStateMachine::cacheTag(parameterCrc, parameterType)));
    QVERIFY(_connect(generalCrc, _server->url("/general.json")));
    QVERIFY(_waitForMetaData());

    QCOMPARE(_parameterDescription(), parameterDescription);
    // Checked while the blocking file is still there; the guard removes it only when the function
    // ends.
    QVERIFY(!_cached(parameterCrc, parameterType));
    QCOMPARE(_leftoverFiles(), QStringList());
}

void ComponentInformationManagerTest::fallbackIsUsedWhenThePrimaryFails()
{
    constexpr uint32_t primaryCrc = 0x4002;
    constexpr uint32_t fallbackCrc = 0x4003;
    _server->setBody("/fallback.json", parameterJson());
    // No body is set for "/missing.json", so the primary download fails. Primary and fallback have
    // separate CRCs, which lets the checks see under which one the file was stored.
    _server->setBody("/general.json", generalJson({{"uri", _server->url("/missing.json")},
                                                   {"fileCrc", qint64(primaryCrc)},
                                                   {"uriFallback", _server->url("/fallback.json")},
                                                   {"fileCrcFallback", qint64(fallbackCrc)}}));

    QVERIFY(_connect(0x4001, _server->url("/general.json")));
    QVERIFY(_waitForMetaData());

    QCOMPARE(_parameterDescription(), parameterDescription);
    // A failed primary is asked for once and then given up for the fallback.
    QCOMPARE(_server->requestCount("/missing.json"), 1);
    QVERIFY(_cached(fallbackCrc, parameterType));
    // Storing the fallback file under the primary's CRC would serve it later as if it were the
    // primary file.
    QVERIFY(!_cached(primaryCrc, parameterType));
}

void ComponentInformationManagerTest::vehicleWithoutMetadataCompletes()
{
    QVERIFY(_connect(0, QString()));
    // Set up before the wait so that it records the updates from the first one, which must be 0.
    QSignalSpy progressSpy(_manager(), &ComponentInformationManager::progressUpdate);
    QVERIFY(_waitForMetaData());

    // Both messages were asked for, then nothing was fetched.
    QCOMPARE(requestsOfMessage(_connection.simulated(), MAVLINK_MSG_ID_COMPONENT_METADATA), 1);
    QCOMPARE(requestsOfMessage(_connection.simulated(), MAVLINK_MSG_ID_COMPONENT_INFORMATION), 1);
    QCOMPARE(ftpOpens(_connection.simulated()), QStringList());
    QCOMPARE(_server->requests().size(), 0);
    QVERIFY(_parameterDescription().isEmpty());

    QVERIFY(!progressSpy.isEmpty());
    float previous = 0.0f;
    for (const QList<QVariant>& emission : progressSpy) {
        const float progress = emission.first().toFloat();
        // Progress may stand still but must not fall back, also when a step ends early because
        // there is nothing to fetch.
        QVERIFY2(progress >= previous, qPrintable(QString::number(progress)));
        previous = progress;
    }
    QCOMPARE(progressSpy.first().first().toFloat(), 0.0f);
    // The last update is the index of the last state over 6: 5 / 6, about 0.83. Code that waits
    // for progress to reach 1 would not see it here.
    QCOMPARE(progressSpy.last().first().toFloat(), 5.0f / 6.0f);
}

void ComponentInformationRefusedMetaDataTest::onlyMavlinkFtpAndHttpAreFetched_data()
{
    // %1: a local copy of good parameter metadata.
    QTest::addColumn<QString>("uri");
    // Each row's general metadata has a CRC of its own, so none comes from the cache.
    QTest::addColumn<uint32_t>("generalCrc");

    QTest::newRow("local file url") << "file://%1" << 0x5001u;
    QTest::newRow("local path") << "%1" << 0x5002u;
    QTest::newRow("resource") << "qrc:/json/Vehicle/VehicleFact.json" << 0x5003u;
    QTest::newRow("ftp") << "ftp://127.0.0.1/param.json" << 0x5004u;
    // "%1" is an absolute path, so this becomes "http:/..." with a single slash. The scheme is an
    // accepted one, but the URL names no host.
    QTest::newRow("http without host") << "http:%1" << 0x5005u;
}

void ComponentInformationRefusedMetaDataTest::onlyMavlinkFtpAndHttpAreFetched()
{
    QFETCH(QString, uri);
    QFETCH(uint32_t, generalCrc);

    const QString localFile = _files->filePath("param.json");
    QVERIFY(CompressionTestData::writeFile(localFile, parameterJson()));
    // Rows without "%1" pass through replace() unchanged. The local file holds good metadata, so
    // if one of the local URIs were read, the description would show it.
    _server->setBody("/general.json", generalJson({{"uri", uri.replace("%1", localFile)}, {"fileCrc", 0x5100}}));
    // The announced warning is the proof for the "ftp" and "qrc" rows, where an empty description
    // alone could also come from a failed download.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refusing to download .* only mftp, http and https"));
    QVERIFY(_connect(generalCrc, _server->url("/general.json")));
    QVERIFY(_waitForMetaData());

    QVERIFY(_parameterDescription().isEmpty());
    // The rows share this CRC, as none of them may store anything. An entry left by one row would
    // make this check fail in the rows after it.
    QVERIFY(!_cached(0x5100, parameterType));
}

void ComponentInformationRefusedMetaDataTest::badMetaDataIsNeitherUsedNorCached_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<uint32_t>("crc");
    QTest::addColumn<QString>("warning");

    // 40 bytes end in the middle of the JSON text. The download itself succeeds, so the fault must
    // be found when the content is parsed.
    QTest::newRow("cut short") << QByteArray("/param.json") << parameterJson().left(40) << 0x6002u
                               << "is not valid JSON";
    QTest::newRow("no object") << QByteArray("/param.json") << QByteArray("[1, 2]") << 0x6003u
                               << "is not a JSON object";
    QTest::newRow("too large once inflated")
        << QByteArray("/param.json.xz") << CompressionTestData::xzOfZeros(CompInfo::maxMetaDataFileBytes + 1)
        << 0x6004u << "is too large";
    QTest::newRow("broken xz") << QByteArray("/param.json.xz") << QByteArray("not xz at all") << 0x6005u
                               << "^Inflate of compressed json failed";
}

void ComponentInformationRefusedMetaDataTest::badMetaDataIsNeitherUsedNorCached()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(uint32_t, crc);
    QFETCH(QString, warning);

    // The general metadata's CRC differs by row, so none comes from the cache.
    _server->setBody(path, body);
    _server->setBody("/general.json",
                     generalJson({{"uri", _server->url(QString::fromLatin1(path))}, {"fileCrc", qint64(crc)}}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    // The decompressor reports its own failure first.
    if (warning.startsWith("^Inflate")) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TavLZMA::inflateLZMAFile"));
    }
    // The general file's CRC is derived from the row's: 0x6002 gives 0x6102. It is good metadata
    // and may be cached; only the parameter file must be refused.
    QVERIFY(_connect(crc + 0x100, _server->url("/general.json")));
    QVERIFY(_waitForMetaData());

    QVERIFY(_parameterDescription().isEmpty());
    QVERIFY(!_cached(crc, parameterType));
    QCOMPARE(_leftoverFiles(), QStringList());
    const QDir cacheDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/TavCompInfoCache");
    // ".part" is the ending of the cache's temporary files. None may stay behind for a file that
    // was refused.
    QCOMPARE(cacheDir.entryList({"*.part"}, QDir::Files), QStringList());
}

void ComponentInformationManagerTest::compressedTranslationSummaryTranslates()
{
    // The "ö" checks that the text comes through as UTF-8 from the TS file to the description.
    const QString translated = QStringLiteral("Testhöhe");
    _server->setBody("/param.json", parameterJson());
    _server->setBody("/param.ts", tsFile("/parameters/" + parameterName + "/shortDesc", translated));
    // The summary maps locale names to TS files. Using the name of the system's locale as the key
    // makes the test work in whatever language the machine is set to.
    const QJsonObject summary{{QLocale::system().name(), QJsonObject{{"url", _server->url("/param.ts")}}}};
    _server->setBody("/summary.json.xz", CompressionTestData::xzCompress(QJsonDocument(summary).toJson()));
    _server->setBody("/general.json", generalJson({{"uri", _server->url("/param.json")},
                                                   {"fileCrc", 0x7002},
                                                   {"translationUri", _server->url("/summary.json.xz")}}));

    QVERIFY(_connect(0x7001, _server->url("/general.json")));
    QVERIFY(_waitForMetaData());

    QCOMPARE(_parameterDescription(), translated);
    // The translation is fetched from the URL in the summary, so this count shows that the
    // compressed summary was inflated and read.
    QCOMPARE(_server->requestCount("/param.ts"), 1);
    QCOMPARE(_leftoverFiles(), QStringList());
}

void ComponentInformationManagerTest::slowFtpDownloadsAreAbandoned_data()
{
    QTest::addColumn<qint64>("elapsedMsecs");
    QTest::addColumn<float>("progress");
    QTest::addColumn<bool>("tooSlow");

    // A tenth in 12 s points to 120 s in all, which is too slow.
    QTest::newRow("a tenth after 12 s") << qint64(12000) << 0.1f << true;
    // With no progress there is no estimate to make, and dividing by 0 must not decide the result:
    // past the first 10 seconds it counts as too slow.
    QTest::newRow("nothing after 11 s") << qint64(11000) << 0.0f << true;
    // 11 s / 0.3 is about 36.7 s, still acceptable. Together with the 120 s above, the rows place
    // the limit between the two without fixing it.
    QTest::newRow("about 36.7 s in all") << qint64(11000) << 0.3f << false;
    // 30 s / 0.6 is 50 s in all. With over half of the file there, the download is to go on.
    QTest::newRow("more than half done") << qint64(30000) << 0.6f << false;
    // 10999 ms is 10 whole seconds once the fraction is dropped, and so still within the first 10.
    // One millisecond more is 11 s, as in the second row.
    QTest::newRow("within the first 10 whole seconds") << qint64(10999) << 0.0f << false;
}

void ComponentInformationManagerTest::slowFtpDownloadsAreAbandoned()
{
    QFETCH(qint64, elapsedMsecs);
    QFETCH(float, progress);
    QFETCH(bool, tooSlow);

    // The decision depends on its two arguments alone, so no vehicle is connected and no time has
    // to pass.
    QCOMPARE(RequestMetaDataTypeStateMachine::downloadTooSlow(elapsedMsecs, progress), tooSlow);
}

void ComponentInformationManagerTest::otherComponentsGetOneDefaultHolder()
{
    QVERIFY(_connect(0, QString()));
    // Component 50 is not the autopilot and announced nothing. The call must still give an object,
    // and the same one when asked again, so that callers can hold on to it.
    CompInfoParam* other = _manager()->compInfoParam(50);
    QVERIFY(other);
    // The cast matches the type that compId() returns, as QCOMPARE needs both sides to be of one
    // type.
    QCOMPARE(other->compId(), uint8_t(50));
    QCOMPARE(_manager()->compInfoParam(50), other);
    QVERIFY(_manager()->compInfoParam(MAV_COMP_ID_AUTOPILOT1) != other);
}

#include "ComponentInformationManagerTest.moc"

// Only the two derived classes are registered. The fixture has no tests of its own.
TAV_REGISTER_APP_TEST(ComponentInformationManagerTest)
TAV_REGISTER_APP_TEST(ComponentInformationRefusedMetaDataTest)
