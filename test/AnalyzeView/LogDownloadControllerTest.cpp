/*
 * Drives a log list and download controller against a simulated autopilot and checks its model,
 * the requests it sent and the files it wrote. The shared base connects a vehicle, resets what the
 * last test changed in the simulation and creates the controller in _connect(); a test must set
 * its own losses, limits and timings after that call. _listed() and _downloadAll() then start the
 * work and wait until it has ended, well or not. Two registered classes build on this base, each
 * with its own connection.
 */
#include "LogDownloadController.h"

#include "ConnectedSimulatedVehicle.h"
#include "LogTransfer.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "SimulatedLogHandler.h"
#include "TavApplication.h"
#include "TavLogEntry.h"
#include "TavLogModel.h"
#include "TavMapEngine.h"
#include "TavTestApplication.h"
#include "FileSizeLimit.h"
#include "TavTestWaits.h"
#include "VehicleLinkManager.h"
#include "VehicleTestHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>

#include <cstring>
#include <memory>

using namespace VehicleTestHelpers;

Q_DECLARE_METATYPE(MAV_AUTOPILOT)

namespace {

constexpr int readyTimeoutMs = TavTestWaits::arrivalMs;
// An upper bound for a listing or a download on a busy machine under the
// sanitizers; it only ends a hung test.
constexpr int doneTimeoutMs = 60000;
constexpr uint32_t chunk = LogTransfer::chunkSize;
constexpr uint32_t block = LogTransfer::blockSize;
// 2024-03-05 06:07:08 UTC.
constexpr uint32_t knownTime = 1709618828;

using Offsets = QSet<uint32_t>;

// First and last id of each list request.
using Ranges = QList<QPair<int, int>>;

// The seed sets logs apart, and i / 251 sets stretches of one log apart: without it the bytes
// would repeat after 256. For seed 0, byte 0 is 0 and byte 256 is (1792 + 0 + 1) & 0xFF = 1, so
// data written 256 bytes off its place shows.
QByteArray logData(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) data[i] = char((i * 7 + seed * 13 + i / 251) & 0xFF);
    return data;
}

// Log i is dated one second after the log before it and has its own seed, so dates and data tell
// the logs apart.
QList<SimulatedLog> logsOfSizes(const QList<int>& sizes)
{
    QList<SimulatedLog> logs;
    for (int i = 0; i < sizes.size(); ++i) logs.append({knownTime + uint32_t(i), logData(sizes.at(i), i)});
    return logs;
}

// Gives local time, with month and day unpadded: where local time is UTC, knownTime becomes
// 2024-3-5-06-07-08. The tests build expected file names with it, so it has to match the
// controller's own format.
QString dateText(uint32_t timeUtc)
{
    return QDateTime::fromSecsSinceEpoch(timeUtc).toString(QStringLiteral("yyyy-M-d-hh-mm-ss"));
}

// The marker keeps a file that cannot be opened from passing for an empty log's file.
QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// The shared fixture of the log list and download tests: a simulated
// autopilot that numbers its logs as PX4 or ArduPilot do and loses, repeats
// or reorders its answers, and a controller made through QML. Its vehicle
// stays connected from one test to the next of the same autopilot, as
// bringing one up takes most of the time.
class LogDownloadControllerTestBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

protected:
    bool _connect(MAV_AUTOPILOT autopilot, const QList<SimulatedLog>& logs,
                  const QList<SimulatedParameter>& parameters = {});
    bool _listed();
    bool _downloadAll();
    bool _stallAfterFirstChunk();
    SimulatedLogHandler* _logs() const { return _connection.simulated()->logHandler(); }
    int _requests(uint32_t msgid) const { return _connection.simulated()->receivedMessages(msgid).size(); }

    QQmlEngine* _engine = nullptr;
    ConnectedSimulatedVehicle _connection;
    // Owns the controller; _controller is the same object under its own type and goes null with
    // it.
    std::unique_ptr<QObject> _object;
    LogDownloadController* _controller = nullptr;
    std::unique_ptr<QTemporaryDir> _folder;
    // Set by _connect() when a test brings its own parameters, so that its vehicle is not passed
    // on to the next test.
    bool _closeAfterTest = false;
};

// Listing, cancelling and erasing.
class LogDownloadControllerTest : public LogDownloadControllerTestBase
{
    Q_OBJECT

private slots:
    void listsLogs_data();
    void listsLogs();
    void listingGivesUp_data();
    void listingGivesUp();
    void refusesEntriesOutsideTheList_data();
    void refusesEntriesOutsideTheList();
    void asksUpToTheHighestId();
    void followsTheNextVehiclesNumbering();
    void stopsMidDownload_data();
    void stopsMidDownload();
    void eraseAllEmptiesVehicleStorage();
    void listingAgainEndsTheDownloadFirst_data();
    void listingAgainEndsTheDownloadFirst();
};

// Files received whole through losses, repeats and strays, and their names.
class LogDownloadControllerTransferTest : public LogDownloadControllerTestBase
{
    Q_OBJECT

private slots:
    void downloadsLogsWhole_data();
    void downloadsLogsWhole();
    void dropsBlocksItCannotPlace_data();
    void dropsBlocksItCannotPlace();
    void unwritableFileEndsDownload_data();
    void unwritableFileEndsDownload();
    void fullDiskAtTheEndIsNoDownload_data();
    void fullDiskAtTheEndIsNoDownload();
    void namesFilesByDateAndNeverOverwrites();
    void entryNeverListedIsNotDownloaded();
};

void LogDownloadControllerTestBase::initTestCase()
{
    qRegisterMetaType<MAV_AUTOPILOT>();
    _engine = new QQmlEngine(this);
}

void LogDownloadControllerTestBase::cleanupTestCase()
{
    // Assigning an empty connection lets the vehicle go before the rest is closed; the engine is
    // deleted last, after the controllers made with it.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
    delete _engine;
}

void LogDownloadControllerTestBase::init()
{
    _folder = std::make_unique<QTemporaryDir>();
    QVERIFY(_folder->isValid());
}

// The vehicle stays connected for the next test of its autopilot: bringing
// one up is what takes the time here.
void LogDownloadControllerTestBase::cleanup()
{
    // Cleared first, so it never points at a destroyed controller.
    _controller = nullptr;
    _object.reset();
    if (_closeAfterTest || QTest::currentTestFailed()) {
        _connection = ConnectedSimulatedVehicle();
        QVERIFY(closeEverything());
    }
}

// Leaves a vehicle of the wanted autopilot active, its log handler reset, and a new controller.
// The connected vehicle is used again if its firmware matches and the test brings no parameters;
// otherwise everything is closed and connected afresh. False means that a step failed or took too
// long.
bool LogDownloadControllerTestBase::_connect(MAV_AUTOPILOT autopilot, const QList<SimulatedLog>& logs,
                                         const QList<SimulatedParameter>& parameters)
{
    _closeAfterTest = !parameters.isEmpty();
    const bool reusable = _connection.vehicle() && _connection.vehicle()->firmwareType() == autopilot &&
                          parameters.isEmpty();
    if (!reusable) {
        _connection = ConnectedSimulatedVehicle();
        if (!closeEverything()) return false;
        // Has to be given before connect(), since the parameters belong to the simulated vehicle
        // that connect() brings up.
        _connection.setSimulatedSetUp(
            [parameters](SimulatedVehicle& simulated) { simulated.setParameters(parameters); });
        if (!_connection.connect(autopilot)) return false;
    }
    SimulatedLogHandler* handler = _logs();
    // A reused handler still holds what the last test set, so its logs, answer limits and one-time
    // faults are all set again.
    handler->setLogs(logs);
    handler->answerListRequests(-1);
    handler->answerDataRequests(-1);
    handler->dropEntriesOnce({});
    handler->dropDataOnce({});
    handler->repeatDataOnce({});
    handler->holdBackDataOnce({});
    // Done after connecting, so that traffic from bringing the vehicle up does not count in
    // _requests().
    _connection.simulated()->clearReceivedMessages();
    Vehicle* vehicle = _connection.vehicle();
    multiVehicleManager()->setActiveVehicle(vehicle);
    // The change may come later through the event loop, and the controller is made only once this
    // vehicle is the active one.
    if (!QTest::qWaitFor([vehicle] { return multiVehicleManager()->activeVehicle() == vehicle; }, readyTimeoutMs)) {
        return false;
    }
    // The file extension depends on a parameter in namesFilesByDateAndNeverOverwrites(), so the
    // parameters must have arrived before the controller is used.
    if (!parameters.isEmpty() &&
        !QTest::qWaitFor([vehicle] { return vehicle->parameterManager()->parametersReady(); }, readyTimeoutMs)) {
        return false;
    }
    // Made as the page makes it: through QML.
    QQmlComponent component(_engine);
    component.setData("import Tavrion.Controllers 1.0\nLogDownloadController {}\n", QUrl());
    _object.reset(component.create());
    _controller = qobject_cast<LogDownloadController*>(_object.get());
    _controller->setTiming({2000, 100});
    return _controller != nullptr;
}

// True means that the listing ended, not that it found everything: one that gives up also returns
// true. The wait works because refresh() raises requestingList() before it returns; if it did not,
// the wait would end at once.
bool LogDownloadControllerTestBase::_listed()
{
    _controller->refresh();
    return QTest::qWaitFor([this] { return !_controller->requestingList(); }, doneTimeoutMs);
}

// Selects the whole model first. As in _listed(), true tells just that the download ended; the
// caller checks the status of the entries.
bool LogDownloadControllerTestBase::_downloadAll()
{
    for (int i = 0; i < _controller->model()->count(); ++i) _controller->model()->get(i)->setSelected(true);
    _controller->download(_folder->path());
    return QTest::qWaitFor([this] { return !_controller->downloadingLogs(); }, doneTimeoutMs);
}

// Two logs selected, of which the vehicle sends the first chunk of the
// first and then falls silent: the download stays running.
bool LogDownloadControllerTestBase::_stallAfterFirstChunk()
{
    if (!_connect(MAV_AUTOPILOT_PX4, logsOfSizes({int(3 * chunk), 100})) || !_listed()) return false;
    // Set after the listing and counted in requests: the first data request is answered, the
    // second is not.
    _logs()->answerDataRequests(1);
    for (int i = 0; i < 2; ++i) _controller->model()->get(i)->setSelected(true);
    _controller->download(_folder->path());
    // Two requests mean that the unanswered one has been sent.
    return QTest::qWaitFor([this] { return _requests(MAVLINK_MSG_ID_LOG_REQUEST_DATA) >= 2; }, doneTimeoutMs);
}

// droppedIds and requests hold the vehicle's own ids, which start at 1 for ArduPilot and at 0 for
// PX4.
void LogDownloadControllerTest::listsLogs_data()
{
    QTest::addColumn<MAV_AUTOPILOT>("autopilot");
    QTest::addColumn<int>("logCount");
    QTest::addColumn<QSet<uint16_t>>("droppedIds");
    QTest::addColumn<Ranges>("requests");

    // The first request covers 0 to 49 for either autopilot, as the number of logs is not known
    // yet.
    QTest::newRow("ArduPilot numbers from 1")
        << MAV_AUTOPILOT_ARDUPILOTMEGA << 3 << QSet<uint16_t>() << Ranges{{0, 49}};
    QTest::newRow("ArduPilot without logs") << MAV_AUTOPILOT_ARDUPILOTMEGA << 0 << QSet<uint16_t>() << Ranges{{0, 49}};
    // Ids run from 1 to 55, so the first request brings 49 entries, 1 to 49, and the second asks
    // for the last six, 50 to 55.
    QTest::newRow("ArduPilot more than 50 logs")
        << MAV_AUTOPILOT_ARDUPILOTMEGA << 55 << QSet<uint16_t>() << Ranges{{0, 49}, {50, 55}};
    QTest::newRow("ArduPilot lost entry asked for again")
        << MAV_AUTOPILOT_ARDUPILOTMEGA << 4 << QSet<uint16_t>{3} << Ranges{{0, 49}, {3, 3}};
    QTest::newRow("PX4 numbers from 0") << MAV_AUTOPILOT_PX4 << 3 << QSet<uint16_t>() << Ranges{{0, 49}};
    QTest::newRow("PX4 without logs") << MAV_AUTOPILOT_PX4 << 0 << QSet<uint16_t>() << Ranges{{0, 49}};
    QTest::newRow("more than 50 logs") << MAV_AUTOPILOT_PX4 << 60 << QSet<uint16_t>() << Ranges{{0, 49}, {50, 59}};
    // Missing ids 1, 2 and 4 form two runs, 1 to 2 and 4 to 4, asked for one after the other.
    QTest::newRow("lost entries asked for again, first run first")
        << MAV_AUTOPILOT_PX4 << 6 << QSet<uint16_t>{1, 2, 4} << Ranges{{0, 49}, {1, 2}, {4, 4}};
}

void LogDownloadControllerTest::listsLogs()
{
    QFETCH(MAV_AUTOPILOT, autopilot);
    QFETCH(int, logCount);
    QFETCH(QSet<uint16_t>, droppedIds);
    QFETCH(Ranges, requests);

    QList<int> sizes;
    for (int i = 0; i < logCount; ++i) sizes.append(1000 + i);
    QVERIFY(_connect(autopilot, logsOfSizes(sizes)));
    _logs()->dropEntriesOnce(droppedIds);
    Vehicle* vehicle = _connection.vehicle();
    QSignalSpy lossDetection(vehicle->vehicleLinkManager(), &VehicleLinkManager::communicationLostEnabledChanged);

    QVERIFY(_listed());

    TavLogModel* model = _controller->model();
    QCOMPARE(model->count(), logCount);
    for (int i = 0; i < logCount; ++i) {
        TavLogEntry* entry = model->get(i);
        // The model counts from 0 for both autopilots; ArduPilot's log 1 is entry 0.
        QCOMPARE(entry->id(), uint(i));
        QVERIFY(entry->received());
        QCOMPARE(entry->size(), uint(1000 + i));
        QCOMPARE(entry->time(), QDateTime::fromSecsSinceEpoch(knownTime + uint32_t(i)));
        QCOMPARE(entry->status(), QStringLiteral("Available"));
    }
    Ranges sent;
    const QList<mavlink_message_t> listRequests =
        _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_LOG_REQUEST_LIST);
    for (const mavlink_message_t& message : listRequests) {
        mavlink_log_request_list_t request;
        mavlink_msg_log_request_list_decode(&message, &request);
        QCOMPARE(message.compid, uint8_t(MAV_COMP_ID_MISSIONPLANNER));
        sent.append({request.start, request.end});
    }
    QCOMPARE(sent, requests);
    // Loss detection was off while listing and is back on.
    QCOMPARE(lossDetection.count(), 2);
    QVERIFY(vehicle->vehicleLinkManager()->communicationLostEnabled());
}

void LogDownloadControllerTest::listingGivesUp_data()
{
    // answeredLists is how many list requests the vehicle answers before it falls silent.
    QTest::addColumn<int>("answeredLists");
    QTest::addColumn<int>("expectedRequests");
    QTest::addColumn<QStringList>("statuses");

    // A list request lost on the way is asked again as a missing entry is.
    QTest::newRow("vehicle never answers") << 0 << 4 << QStringList();
    // The first answer lacks entry 1, and three requests for it stay unanswered: 1 + 3 = 4
    // requests. The row above also counts four, but its model stays empty, as no answer ever told
    // the number of logs.
    QTest::newRow("three unanswered re-requests")
        << 1 << 4 << QStringList{QStringLiteral("Available"), QStringLiteral("Error"), QStringLiteral("Available")};
}

void LogDownloadControllerTest::listingGivesUp()
{
    QFETCH(int, answeredLists);
    QFETCH(int, expectedRequests);
    QFETCH(QStringList, statuses);

    QVERIFY(_connect(MAV_AUTOPILOT_PX4, logsOfSizes({100, 200, 300})));
    _controller->setTiming({300, 100});
    _logs()->answerListRequests(answeredLists);
    _logs()->dropEntriesOnce({1});
    // Besides silencing the warning, this fails the test if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "Too many errors retreiving log list. Giving up.");

    QVERIFY(_listed());

    QCOMPARE(_controller->model()->count(), statuses.size());
    for (int i = 0; i < statuses.size(); ++i) QCOMPARE(_controller->model()->get(i)->status(), statuses.at(i));
    QCOMPARE(_requests(MAVLINK_MSG_ID_LOG_REQUEST_LIST), expectedRequests);
    QVERIFY(_connection.vehicle()->vehicleLinkManager()->communicationLostEnabled());
}

// Offsets are byte positions in a log, multiples of the block size. Each set acts once, so a
// dropped block arrives when it is asked for again.
void LogDownloadControllerTransferTest::downloadsLogsWhole_data()
{
    QTest::addColumn<MAV_AUTOPILOT>("autopilot");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<Offsets>("dropped");
    QTest::addColumn<Offsets>("repeated");
    QTest::addColumn<Offsets>("heldBack");
    QTest::addColumn<QString>("extension");

    // Two full chunks and a last one of 100 bytes: with MAVLink's 90-byte blocks, a full block and
    // one of 10.
    const int twoChunks = int(2 * chunk + 100);
    // One log ends exactly at a chunk border; the one of 91 bytes needs a second block for a
    // single byte.
    QTest::newRow("ArduPilot logs one after the other")
        << MAV_AUTOPILOT_ARDUPILOTMEGA << QList<int>{500, int(chunk), 91} << Offsets() << Offsets() << Offsets()
        << QStringLiteral(".bin");
    QTest::newRow("blocks out of order") << MAV_AUTOPILOT_ARDUPILOTMEGA << QList<int>{twoChunks} << Offsets()
                                         << Offsets() << Offsets{block, 300 * block, chunk} << QStringLiteral(".bin");
    QTest::newRow("PX4 two chunks and a bit") << MAV_AUTOPILOT_PX4 << QList<int>{twoChunks} << Offsets() << Offsets()
                                              << Offsets() << QStringLiteral(".ulg");
    // chunk - block is the last block of the first chunk, and 2 * chunk the first block of the
    // short chunk at the end. Blocks 5 to 7 are neighbours, while 0 and chunk + block stand alone.
    QTest::newRow("lost blocks, a run of them, the last of a chunk and of the log")
        << MAV_AUTOPILOT_PX4 << QList<int>{twoChunks}
        << Offsets{0, 5 * block, 6 * block, 7 * block, chunk - block, chunk + block, 2 * chunk}
        << Offsets() << Offsets() << QStringLiteral(".ulg");
    QTest::newRow("repeated blocks") << MAV_AUTOPILOT_PX4 << QList<int>{twoChunks} << Offsets()
                                     << Offsets{0, block, chunk, 2 * chunk} << Offsets() << QStringLiteral(".ulg");
    // An empty log has no data to wait for, yet must end as Downloaded, with an empty file, and
    // not hold up the log after it.
    QTest::newRow("empty log between others") << MAV_AUTOPILOT_PX4 << QList<int>{300, 0, 200} << Offsets()
                                              << Offsets() << Offsets() << QStringLiteral(".ulg");
}

void LogDownloadControllerTransferTest::downloadsLogsWhole()
{
    QFETCH(MAV_AUTOPILOT, autopilot);
    QFETCH(QList<int>, sizes);
    QFETCH(Offsets, dropped);
    QFETCH(Offsets, repeated);
    QFETCH(Offsets, heldBack);
    QFETCH(QString, extension);

    const QList<SimulatedLog> logs = logsOfSizes(sizes);
    QVERIFY(_connect(autopilot, logs));
    QVERIFY(_listed());
    _logs()->dropDataOnce(dropped);
    _logs()->repeatDataOnce(repeated);
    _logs()->holdBackDataOnce(heldBack);
    QSignalSpy selection(_controller, &LogDownloadController::selectionChanged);

    QVERIFY(_downloadAll());

    for (int i = 0; i < logs.size(); ++i) {
        TavLogEntry* entry = _controller->model()->get(i);
        QCOMPARE(entry->status(), QStringLiteral("Downloaded"));
        QVERIFY(!entry->selected());
        // The number in the name is the entry's index, from 0 for ArduPilot too.
        const QString name = QStringLiteral("log_%1_%2%3").arg(i).arg(dateText(logs.at(i).timeUtc), extension);
        QCOMPARE(fileContents(QDir(_folder->path()).filePath(name)), logs.at(i).data);
    }
    QCOMPARE(QDir(_folder->path()).entryList(QDir::Files).size(), logs.size());
    // Once per file taken, once when none is left.
    QCOMPARE(selection.count(), logs.size() + 1);
    QVERIFY(_connection.vehicle()->vehicleLinkManager()->communicationLostEnabled());
}

void LogDownloadControllerTransferTest::dropsBlocksItCannotPlace_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<uint32_t>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("warning");

    // The vehicle loses its own first block, so that a stray block taken
    // for it would leave a hole.
    QTest::newRow("block of the next chunk early")
        << int(2 * chunk) << chunk << int(block) << QStringLiteral("Ignored packet for out of order chunk");
    // The block starts inside the log but ends at 2 * block, past the log's end at block + 40.
    QTest::newRow("block reaching past the log's end")
        << int(block + 40) << block << int(block) << QStringLiteral("Ignored log data reaching past the log's end");
    QTest::newRow("block beyond the log") << int(block + 40) << 2 * block << int(block)
                                          << QStringLiteral("Received log offset greater than expected");
    // Half a block in, an offset that is no multiple of the block size. The log is three blocks
    // long, so the stray block lies within it and its alignment alone rules it out.
    QTest::newRow("misaligned block") << int(3 * block) << block / 2 << int(block)
                                      << QStringLiteral("Ignored misaligned incoming packet");
}

void LogDownloadControllerTransferTest::dropsBlocksItCannotPlace()
{
    QFETCH(int, size);
    QFETCH(uint32_t, offset);
    QFETCH(int, count);
    QFETCH(QString, warning);

    const QList<SimulatedLog> logs = logsOfSizes({size});
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, logs));
    QVERIFY(_listed());
    // Leaves the place at offset 0 open until the block is asked for again, so the download is
    // still running when the stray block comes.
    _logs()->dropDataOnce({0});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));

    _controller->model()->get(0)->setSelected(true);
    _controller->download(_folder->path());
    // Reaches the controller before any answer to its first request.
    mavlink_log_data_t stray{};
    stray.id = 0;
    stray.ofs = offset;
    stray.count = uint8_t(count);
    // A constant filler, unlike the log's changing pattern, so a stray block left in the file
    // would fail the last comparison.
    std::memset(stray.data, 0xEE, sizeof(stray.data));
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_LOG_DATA, stray);
    QVERIFY(QTest::qWaitFor([this] { return !_controller->downloadingLogs(); }, doneTimeoutMs));

    const QString name = QStringLiteral("log_0_%1.ulg").arg(dateText(knownTime));
    QCOMPARE(fileContents(QDir(_folder->path()).filePath(name)), logs.first().data);
}

void LogDownloadControllerTransferTest::namesFilesByDateAndNeverOverwrites()
{
    QList<SimulatedLog> logs = logsOfSizes({100, 200});
    // A time of 0 stands for a log without a date, which goes into the name as UnknownDate.
    logs[0].timeUtc = 0;
    // With this parameter at 0 the logs are expected as .px4log, not .ulg as in the other PX4
    // tests. Passing parameters also makes _connect() bring up a new vehicle.
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, logs, {{QStringLiteral("SYS_LOGGER"), MAV_PARAM_TYPE_INT32, 0}}));
    QVERIFY(_listed());

    // The second and third rounds meet the files of the earlier ones and must add _1 and _2
    // instead of replacing them.
    for (int round = 0; round < 3; ++round) QVERIFY(_downloadAll());

    const QString dated = QStringLiteral("log_1_%1").arg(dateText(logs.at(1).timeUtc));
    // In the order of QDir::Name: the dot sorts before the underscore, so the name without a
    // suffix comes first.
    const QStringList expected{QStringLiteral("log_0_UnknownDate.px4log"), QStringLiteral("log_0_UnknownDate_1.px4log"),
                               QStringLiteral("log_0_UnknownDate_2.px4log"), dated + QStringLiteral(".px4log"),
                               dated + QStringLiteral("_1.px4log"), dated + QStringLiteral("_2.px4log")};
    QCOMPARE(QDir(_folder->path()).entryList(QDir::Files, QDir::Name), expected);
    for (const QString& name : expected) {
        QCOMPARE(fileContents(QDir(_folder->path()).filePath(name)), logs.at(name.startsWith(dated) ? 1 : 0).data);
    }
}

void LogDownloadControllerTransferTest::unwritableFileEndsDownload_data()
{
    // Both rows end the download before data is requested: in one the file cannot be created, in
    // the other it opens but cannot be given its full size.
    QTest::addColumn<bool>("folderIsAFile");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("reason");

    QTest::newRow("file cannot be created")
        << true << QStringLiteral("Failed to create log file:") << QStringLiteral("Not a directory");
    QTest::newRow("file cannot grow to the log's size")
        << false << QStringLiteral("Failed to allocate space for log file:") << QStringLiteral("File too large");
}

void LogDownloadControllerTransferTest::unwritableFileEndsDownload()
{
    QFETCH(bool, folderIsAFile);
    QFETCH(QString, warning);
    QFETCH(QString, reason);

    if (!tavApp()->mainWindow()) QVERIFY(tavApp()->_initNormalBoot());
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, logsOfSizes({int(2 * block), 200})));
    QVERIFY(_listed());
    QCOMPARE(_controller->model()->count(), 2);
    // A plain file where the folder should be: nothing can be created in
    // it, whatever the user's rights.
    const QString notAFolder = QDir(_folder->path()).filePath(QStringLiteral("logs"));
    // The file is made in both rows; in the second it just lies beside the download, which is why
    // the folder is expected to hold it at the end.
    QFile blocker(notAFolder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^%1 \"log_0_").arg(QRegularExpression::escape(warning))));
    for (int i = 0; i < 2; ++i) _controller->model()->get(i)->setSelected(true);
    // Has to exist before the download starts, as it collects the messages shown meanwhile.
    const TavTestApplication::ShownMessages shown;

    if (folderIsAFile) {
        _controller->download(notAFolder);
    } else {
        // A file-size limit below the log's size, as a full disk or a
        // quota gives: the file opens but cannot be grown.
        const FileSizeLimit limit(block);
        _controller->download(_folder->path());
    }

    // There is no wait here: the failure must be settled by the time download() returns.
    QVERIFY(!_controller->downloadingLogs());
    QCOMPARE(_controller->model()->get(0)->status(), QStringLiteral("Error"));
    // The rest of the selection is only let go.
    QCOMPARE(_controller->model()->get(1)->status(), QStringLiteral("Waiting"));
    QVERIFY(!_controller->model()->get(1)->selected());
    // The log file that was opened but could not grow must have been removed.
    QCOMPARE(QDir(_folder->path()).entryList(QDir::Files), QStringList{QStringLiteral("logs")});
    QCOMPARE(_requests(MAVLINK_MSG_ID_LOG_REQUEST_DATA), 0);
    // The pilot hears which file could not be written, and why.
    const QString failed = QDir(folderIsAFile ? notAFolder : _folder->path())
                               .filePath(QStringLiteral("log_0_%1.ulg").arg(dateText(knownTime)));
    // Filtering by the full path leaves out unrelated messages; exactly one that names the file
    // must remain.
    const QStringList told = shown.texts().filter(failed);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(reason), qPrintable(told.first()));
}

void LogDownloadControllerTransferTest::fullDiskAtTheEndIsNoDownload_data()
{
    // The number of bytes at the end of the log that no longer fit: the limit is the log's size
    // less this value. With 90-byte blocks the final 500 bytes end in a block of 50, so a value of
    // 40 cuts into that block.
    QTest::addColumn<int>("spaceLeft");

    // The file stands at its full length from the start; the disk refuses
    // the blocks that fill its tail, which the writer may still hold when
    // the last block arrives.
    QTest::newRow("full in the last block") << 40;
    QTest::newRow("full in the last 16 KB") << 9000;
}

void LogDownloadControllerTransferTest::fullDiskAtTheEndIsNoDownload()
{
    QFETCH(int, spaceLeft);

    if (!tavApp()->mainWindow()) QVERIFY(tavApp()->_initNormalBoot());
    const QList<SimulatedLog> logs = logsOfSizes({int(3 * chunk + 500), 300});
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, logs));
    QVERIFY(_listed());
    const QString failed = QDir(_folder->path()).filePath(QStringLiteral("log_0_%1.ulg").arg(dateText(knownTime)));
    const TavTestApplication::ShownMessages shown;
    for (int i = 0; i < 2; ++i) _controller->model()->get(i)->setSelected(true);

    {
        // Started without the limit, so that the file can take its full size; the limit then comes
        // down while blocks are still to arrive. The check between the two shows that download()
        // sets the size before it returns.
        _controller->download(_folder->path());
        QCOMPARE(QFileInfo(failed).size(), qint64(logs.first().data.size()));
        const FileSizeLimit limit(logs.first().data.size() - spaceLeft);
        QVERIFY(QTest::qWaitFor([this] { return !_controller->downloadingLogs(); }, doneTimeoutMs));
    }

    QCOMPARE(_controller->model()->get(0)->status(), QStringLiteral("Error"));
    QVERIFY(!QFileInfo::exists(failed));
    // Told once, among whatever else the vehicle's connection showed.
    const QStringList told = shown.texts().filter(failed);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QStringLiteral("File too large")), qPrintable(told.first()));
    // The next log, below the limit, still comes whole over the same link.
    QCOMPARE(_controller->model()->get(1)->status(), QStringLiteral("Downloaded"));
    const QString next = QStringLiteral("log_1_%1.ulg").arg(dateText(logs.at(1).timeUtc));
    QCOMPARE(fileContents(QDir(_folder->path()).filePath(next)), logs.at(1).data);
    QCOMPARE(QDir(_folder->path()).entryList(QDir::Files), QStringList{next});
}

void LogDownloadControllerTransferTest::entryNeverListedIsNotDownloaded()
{
    const QList<SimulatedLog> logs = logsOfSizes({100, 200, 300});
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, logs));
    _controller->setTiming({300, 100});
    // The vehicle never sends the entry of log 1: the list gives up on it.
    _logs()->answerListRequests(1);
    _logs()->dropEntriesOnce({1});
    QTest::ignoreMessage(QtWarningMsg, "Too many errors retreiving log list. Giving up.");
    QVERIFY(_listed());
    QCOMPARE(_controller->model()->get(1)->status(), QStringLiteral("Error"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Log 1 was never listed")));

    // Selects log 1 as well; it must be passed over with a warning and not stop the download of
    // log 2.
    QVERIFY(_downloadAll());

    QCOMPARE(_controller->model()->get(0)->status(), QStringLiteral("Downloaded"));
    QCOMPARE(_controller->model()->get(1)->status(), QStringLiteral("Error"));
    QCOMPARE(_controller->model()->get(2)->status(), QStringLiteral("Downloaded"));
    const QStringList files = QDir(_folder->path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, (QStringList{QStringLiteral("log_0_%1.ulg").arg(dateText(logs.at(0).timeUtc)),
                                 QStringLiteral("log_2_%1.ulg").arg(dateText(logs.at(2).timeUtc))}));
    const QList<mavlink_message_t> requests =
        _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_LOG_REQUEST_DATA);
    // PX4 numbers from 0, so id 1 in a request is entry 1. No request may carry it.
    for (const mavlink_message_t& message : requests) {
        QVERIFY(mavlink_msg_log_request_data_get_id(&message) != 1);
    }
}

void LogDownloadControllerTest::refusesEntriesOutsideTheList_data()
{
    QTest::addColumn<MAV_AUTOPILOT>("autopilot");
    QTest::addColumn<uint16_t>("strayId");

    // Index 3 in a list of three, as is ArduPilot's id 4 below: one past the end.
    QTest::newRow("PX4 id past its last") << MAV_AUTOPILOT_PX4 << uint16_t(3);
    QTest::newRow("highest possible id") << MAV_AUTOPILOT_PX4 << uint16_t(65535);
    // With the first id taken off, this would become -1, or 65535 if kept in 16 bits.
    QTest::newRow("ArduPilot id 0, before its first") << MAV_AUTOPILOT_ARDUPILOTMEGA << uint16_t(0);
    QTest::newRow("ArduPilot id past its last") << MAV_AUTOPILOT_ARDUPILOTMEGA << uint16_t(4);
}

// An entry whose id lies outside the announced list marks no entry, however
// its id is shifted to an index.
void LogDownloadControllerTest::refusesEntriesOutsideTheList()
{
    QFETCH(MAV_AUTOPILOT, autopilot);
    QFETCH(uint16_t, strayId);

    constexpr int logCount = 3;
    constexpr uint32_t straySize = 999999;
    QVERIFY(_connect(autopilot, logsOfSizes({100, 200, 300})));
    // Only the entries sent below answer the request, and the listing ends
    // as they arrive, never on a time-out.
    _logs()->answerListRequests(0);
    _controller->setTiming({doneTimeoutMs, doneTimeoutMs});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("out-of-bound index")));

    // The listing has to be open before the entries arrive, as the test sends them itself and not
    // in answer to a request.
    _controller->refresh();
    const uint16_t firstId = autopilot == MAV_AUTOPILOT_ARDUPILOTMEGA ? 1 : 0;
    // Each entry announces the same list of three logs, so the one with the bad id is refused for
    // its id alone.
    auto sendEntry = [this](uint16_t id, uint32_t size) {
        mavlink_log_entry_t entry{};
        entry.id = id;
        entry.num_logs = logCount;
        entry.time_utc = knownTime;
        entry.size = size;
        _connection.simulated()->sendMessage(MAVLINK_MSG_ID_LOG_ENTRY, entry);
    };
    sendEntry(strayId, straySize);
    for (int i = 0; i < logCount; ++i) sendEntry(uint16_t(firstId + i), uint32_t(100 * (i + 1)));
    QVERIFY(QTest::qWaitFor([this] { return !_controller->requestingList(); }, doneTimeoutMs));

    QCOMPARE(_controller->model()->count(), logCount);
    for (int i = 0; i < logCount; ++i) {
        QCOMPARE(_controller->model()->get(i)->size(), uint(100 * (i + 1)));
        QCOMPARE(_controller->model()->get(i)->status(), QStringLiteral("Available"));
    }
}

// The longest list a vehicle can announce, numbered from 1 as ArduPilot
// does: asking again for its missing entries reaches exactly the last id the
// 16-bit field holds, with no wrap to the start.
void LogDownloadControllerTest::asksUpToTheHighestId()
{
    // Ids run from 1 to 65535, the largest value of 16 bits; one step further would be 0.
    QVERIFY(_connect(MAV_AUTOPILOT_ARDUPILOTMEGA, QVector<SimulatedLog>(65535, SimulatedLog{knownTime, QByteArray()}).toList()));
    _controller->setTiming({2000, 100});
    _logs()->answerListRequests(1);
    QTest::ignoreMessage(QtWarningMsg, "Too many errors retreiving log list. Giving up.");

    QVERIFY(_listed());

    QCOMPARE(_controller->model()->count(), 65535);
    const QList<mavlink_message_t> listRequests =
        _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_LOG_REQUEST_LIST);
    QVERIFY(listRequests.size() > 1);
    // Starts at 1 to pass over the opening request. In the others a wrapped end would be smaller
    // than the start.
    for (int i = 1; i < listRequests.size(); ++i) {
        mavlink_log_request_list_t request;
        mavlink_msg_log_request_list_decode(&listRequests.at(i), &request);
        QVERIFY(request.start <= request.end);
        QCOMPARE(request.end, uint16_t(65535));
    }
    // Index 65534 is id 65535, which the one answered request did not reach.
    QCOMPARE(_controller->model()->get(65534)->status(), QStringLiteral("Error"));
}

// One page stays open while an ArduPilot vehicle, numbering its logs from 1,
// gives way to a PX4 one, numbering from 0.
void LogDownloadControllerTest::followsTheNextVehiclesNumbering()
{
    QVERIFY(_connect(MAV_AUTOPILOT_ARDUPILOTMEGA, logsOfSizes({100, 200})));
    QVERIFY(_listed());
    // Keeps the first page alive: _connect() puts a new controller into _object and _controller,
    // and would destroy this one.
    const std::unique_ptr<QObject> page = std::move(_object);
    auto* controller = _controller;
    QSignalSpy cleared(controller->model(), &TavLogModel::countChanged);

    QVERIFY(_connect(MAV_AUTOPILOT_PX4, logsOfSizes({300, 400, 500})));
    // The list may be cleared during _connect() or after it. wait() sees just signals still to
    // come, so the count is looked at first.
    QVERIFY(cleared.count() || cleared.wait(doneTimeoutMs));
    controller->refresh();
    QVERIFY(QTest::qWaitFor([controller] { return !controller->requestingList(); }, doneTimeoutMs));

    QCOMPARE(controller->model()->count(), 3);
    // Sizes 300, 400 and 500 in this order show that ids are no longer shifted by one: with the
    // shift kept, id 1 would fill entry 0.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(controller->model()->get(i)->size(), uint(300 + 100 * i));
        QCOMPARE(controller->model()->get(i)->status(), QStringLiteral("Available"));
    }
}

void LogDownloadControllerTest::stopsMidDownload_data()
{
    QTest::addColumn<bool>("changeVehicle");

    QTest::newRow("cancel") << false;
    QTest::newRow("active vehicle changes") << true;
}

void LogDownloadControllerTest::stopsMidDownload()
{
    QFETCH(bool, changeVehicle);

    QVERIFY(_stallAfterFirstChunk());
    Vehicle* vehicle = _connection.vehicle();
    QVERIFY(!vehicle->vehicleLinkManager()->communicationLostEnabled());
    QCOMPARE(QDir(_folder->path()).entryList(QDir::Files).size(), 1);
    // Each unanswered re-request refreshes the rate shown: the bytes held,
    // then the rate.
    const QString received = TavMapEngine::byteSizeToString(chunk);
    // Matches the bytes of one chunk followed by a rate in brackets, ending in /s. The rate itself
    // depends on timing, so it is left open.
    const QRegularExpression rateText(QStringLiteral("^%1 \\(\\S.*/s\\)$").arg(QRegularExpression::escape(received)));
    QTRY_VERIFY_WITH_TIMEOUT(rateText.match(_controller->model()->get(0)->status()).hasMatch(), doneTimeoutMs);

    if (changeVehicle) {
        QSignalSpy cleared(_controller->model(), &TavLogModel::countChanged);
        // Taking the active vehicle away must stop the download and empty the list; the vehicle
        // itself stays connected, so its loss detection can be checked below.
        multiVehicleManager()->setActiveVehicle(nullptr);
        QVERIFY(cleared.count() || cleared.wait(doneTimeoutMs));
        QCOMPARE(_controller->model()->count(), 0);
    } else {
        _controller->cancel();
        QCOMPARE(_controller->model()->get(0)->status(), QStringLiteral("Canceled"));
        QCOMPARE(_controller->model()->get(1)->status(), QStringLiteral("Canceled"));
        QVERIFY(!_controller->model()->get(1)->selected());
    }

    QVERIFY(!_controller->downloadingLogs());
    // The unfinished file must be gone, whichever way the download ended.
    QVERIFY(QDir(_folder->path()).isEmpty());
    QVERIFY(vehicle->vehicleLinkManager()->communicationLostEnabled());
}

void LogDownloadControllerTest::eraseAllEmptiesVehicleStorage()
{
    QVERIFY(_connect(MAV_AUTOPILOT_ARDUPILOTMEGA, logsOfSizes({100, 200})));
    QVERIFY(_listed());
    QCOMPARE(_controller->model()->count(), 2);

    _controller->eraseAll();
    // Erasing goes straight on to a new listing, so requestingList() is true at once and the wait
    // below covers both.
    QVERIFY(_controller->requestingList());
    QVERIFY(QTest::qWaitFor([this] { return !_controller->requestingList(); }, doneTimeoutMs));

    QCOMPARE(_requests(MAVLINK_MSG_ID_LOG_ERASE), 1);
    QVERIFY(_logs()->logs().isEmpty());
    QCOMPARE(_controller->model()->count(), 0);
}

void LogDownloadControllerTest::listingAgainEndsTheDownloadFirst_data()
{
    QTest::addColumn<bool>("erase");

    QTest::newRow("refresh") << false;
    QTest::newRow("erase all") << true;
}

void LogDownloadControllerTest::listingAgainEndsTheDownloadFirst()
{
    QFETCH(bool, erase);

    QVERIFY(_stallAfterFirstChunk());
    Vehicle* vehicle = _connection.vehicle();

    if (erase) {
        _controller->eraseAll();
    } else {
        _controller->refresh();
    }
    // Checked before the event loop runs again: the old download must be over by the time
    // refresh() or eraseAll() returns.
    QVERIFY(!_controller->downloadingLogs());
    QVERIFY(QDir(_folder->path()).isEmpty());
    // A block of the stopped download still on its way finds no transfer
    // and no entry of the list that was cleared.
    mavlink_log_data_t late{};
    late.id = 0;
    // The offset right after the first chunk, where the stopped download would have gone on.
    late.ofs = chunk;
    late.count = uint8_t(block);
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_LOG_DATA, late);
    QVERIFY(QTest::qWaitFor([this] { return !_controller->requestingList(); }, doneTimeoutMs));

    // A refresh lists the same two logs again, an erase leaves none; neither may be disturbed by
    // the late block.
    QCOMPARE(_controller->model()->count(), erase ? 0 : 2);
    QVERIFY(QDir(_folder->path()).isEmpty());
    QVERIFY(vehicle->vehicleLinkManager()->communicationLostEnabled());
}

#include "LogDownloadControllerTest.moc"

// The two classes are registered separately, so each runs with its own vehicle and engine; the
// base class holds no tests and is not registered.
TAV_REGISTER_APP_TEST(LogDownloadControllerTest)
TAV_REGISTER_APP_TEST(LogDownloadControllerTransferTest)
