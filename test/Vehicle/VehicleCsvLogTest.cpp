/*
 * Drives live vehicles over a local UDP link and checks the CSV telemetry files they write. For
 * each test, init() points the application's settings at a fresh temporary folder and opens the
 * link, and cleanup() takes both down again. The tests create a vehicle, call
 * _writeCsvTelemetryLine() themselves instead of waiting for time to pass, then read the folder
 * back. Settings a test changes must be in place before its first write, because that write can
 * already create the file and its header.
 */
#include "Vehicle.h"

#include "AppSettings.h"
#include "CommTestHelpers.h"
#include "FileContents.h"
#include "FileSizeLimit.h"
#include "MultiVehicleManager.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace CommTestHelpers;
using namespace VehicleTestHelpers;

namespace {

// These settings belong to the application and outlive a single test, so init() sets again each
// one the tests change. A test that switches logging off therefore doesn't affect the next.
AppSettings* appSettings()
{
    return tavApp()->toolbox()->settingsManager()->appSettings();
}

} // namespace

// The telemetry CSV log of live vehicles on a real UDP link, written into
// a save folder of the test's own.
class VehicleCsvLogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileStartsWhenArmedAndGoesOnAfterDisarming();
    void loggingOffWritesNothing();
    void disarmedLoggingStartsAtOnce();
    void columnsAreTheVehiclesFactsThenGroupsByName();
    void laterGroupsDoNotShiftTheColumns();
    void eachVehicleWritesItsOwnFile();
    void fullDiskKeepsEveryWholeLineWithOneMessage_data();
    void fullDiskKeepsEveryWholeLineWithOneMessage();
    void refusedFileStopsLoggingWithOneMessage();

private:
    void _setArmed(uint8_t systemId, bool armed);
    QStringList _csvFiles() const;
    QStringList _lines(const QString& fileName) const;

    std::unique_ptr<QTemporaryDir> _saveFolder;
    SharedLinkInterfacePtr _link;
    std::unique_ptr<QUdpSocket> _peer;
    // Shared by heartbeats and other messages sent as the vehicle, so that their numbers run on in
    // one series. Being eight bits wide, it wraps from 255 to 0.
    uint8_t _sequence = 1;
};

void VehicleCsvLogTest::init()
{
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _saveFolder = std::make_unique<QTemporaryDir>();
    // The telemetry folder is derived from this path, so it has to be set before
    // telemetrySavePath() is asked for.
    appSettings()->savePath()->setRawValue(_saveFolder->path());
    QVERIFY(!appSettings()->telemetrySavePath().isEmpty());
    appSettings()->saveCsvTelemetry()->setRawValue(true);
    appSettings()->telemetrySaveNotArmed()->setRawValue(false);
    _peer = std::make_unique<QUdpSocket>();
    // Port 0 lets the system pick a free port. The socket must be bound before the link is opened,
    // since the link is given the port that was picked.
    QVERIFY(_peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = openUdpLink(QStringLiteral("csv link"), {_peer->localPort()});
    QVERIFY(_link);
}

void VehicleCsvLogTest::cleanup()
{
    // The test's own reference to the link goes first, then everything is closed, and only then do
    // the socket and the folder go. Destroying the QTemporaryDir deletes the folder with the logs
    // in it.
    _link.reset();
    QVERIFY(closeEverything());
    _peer.reset();
    _saveFolder.reset();
}

// Arming is done as a real autopilot reports it, through the base mode flags of a heartbeat. The
// vehicle must already exist under this system id.
void VehicleCsvLogTest::_setArmed(uint8_t systemId, bool armed)
{
    deliver(_link.get(), heartbeat(systemId, MAV_COMP_ID_AUTOPILOT1, _sequence++, false,
                                   armed ? MAV_MODE_FLAG_SAFETY_ARMED : 0));
}

QStringList VehicleCsvLogTest::_csvFiles() const
{
    return QDir(appSettings()->telemetrySavePath()).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
}

// Skipping empty parts drops the piece after the final newline, so a header and two rows give
// exactly three entries. A file that can't be opened gives an empty list; callers that take
// first() pass a name just listed by _csvFiles().
QStringList VehicleCsvLogTest::_lines(const QString& fileName) const
{
    QFile file(QDir(appSettings()->telemetrySavePath()).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void VehicleCsvLogTest::fileStartsWhenArmedAndGoesOnAfterDisarming()
{
    Vehicle* vehicle = createVehicle(_link.get(), 1);
    QVERIFY(vehicle);
    vehicle->_writeCsvTelemetryLine();
    // Logging is on, but the vehicle is disarmed and disarmed logging is off, so not even a file
    // with a header may appear.
    QVERIFY(_csvFiles().isEmpty());

    _setArmed(1, true);
    QVERIFY(vehicle->armed());
    vehicle->_writeCsvTelemetryLine();
    const QStringList files = _csvFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d vehicle1\\.csv$"))
                 .match(files.first())
                 .hasMatch(),
             qPrintable(files.first()));
    QStringList lines = _lines(files.first());
    QVERIFY(lines.first().startsWith(QStringLiteral("Timestamp,")));
    const int dataLines = lines.size() - 1;
    // Asks for at least one row, not exactly one, so further rows written in the meantime don't
    // fail the test.
    QVERIFY(dataLines >= 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},"))
                 .match(lines.last())
                 .hasMatch(),
             qPrintable(lines.last()));

    _setArmed(1, false);
    vehicle->_writeCsvTelemetryLine();
    // Once started, the log must grow while disarmed, although disarmed logging is still off.
    QVERIFY(_lines(files.first()).size() > lines.size());
}

void VehicleCsvLogTest::loggingOffWritesNothing()
{
    appSettings()->saveCsvTelemetry()->setRawValue(false);
    // Everything else that could start a log is in its favour, armed state included, so only the
    // main switch can be what holds it back.
    appSettings()->telemetrySaveNotArmed()->setRawValue(true);
    Vehicle* vehicle = createVehicle(_link.get(), 1);
    QVERIFY(vehicle);
    _setArmed(1, true);
    vehicle->_writeCsvTelemetryLine();
    QVERIFY(_csvFiles().isEmpty());
}

void VehicleCsvLogTest::disarmedLoggingStartsAtOnce()
{
    appSettings()->telemetrySaveNotArmed()->setRawValue(true);
    Vehicle* vehicle = createVehicle(_link.get(), 1);
    QVERIFY(vehicle);
    vehicle->_writeCsvTelemetryLine();
    QCOMPARE(_csvFiles().size(), 1);
}

void VehicleCsvLogTest::columnsAreTheVehiclesFactsThenGroupsByName()
{
    appSettings()->telemetrySaveNotArmed()->setRawValue(true);
    Vehicle* vehicle = createVehicle(_link.get(), 1);
    QVERIFY(vehicle);
    vehicle->_writeCsvTelemetryLine();
    const QStringList lines = _lines(_csvFiles().first());
    const QStringList header = lines.first().split(QLatin1Char(','));

    const QStringList factNames = vehicle->factNames();
    // The first column is the timestamp, hence the start at 1.
    QCOMPARE(header.mid(1, factNames.size()), factNames);
    QStringList groupsInOrder;
    for (const QString& column : header.mid(1 + factNames.size())) {
        const QString group = column.section(QLatin1Char('.'), 0, 0);
        QVERIFY2(column.contains(QLatin1Char('.')), qPrintable(column));
        // A name is added whenever the group changes, so a group split into two runs is listed
        // twice. Runs of gps, localPosition, gps would sort to gps, gps, localPosition and fail
        // the comparison below, which thus also proves that each group's columns stand together.
        if (groupsInOrder.isEmpty() || groupsInOrder.last() != group) {
            groupsInOrder.append(group);
        }
    }
    QStringList sorted = groupsInOrder;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(groupsInOrder, sorted);
    QVERIFY(groupsInOrder.indexOf(QStringLiteral("gps")) < groupsInOrder.indexOf(QStringLiteral("localPosition")));
    QVERIFY(groupsInOrder.indexOf(QStringLiteral("localPosition")) <
            groupsInOrder.indexOf(QStringLiteral("localPositionSetpoint")));
    const int gpsColumns = vehicle->getFactGroup(QStringLiteral("gps"))->factNames().size();
    // The escaped dot keeps out groups whose names merely begin with gps.
    QCOMPARE(header.filter(QRegularExpression(QStringLiteral("^gps\\."))).size(), gpsColumns);

    for (const QString& line : lines.mid(1)) {
        QCOMPARE(line.split(QLatin1Char(',')).size(), header.size());
    }
}

void VehicleCsvLogTest::laterGroupsDoNotShiftTheColumns()
{
    appSettings()->telemetrySaveNotArmed()->setRawValue(true);
    Vehicle* vehicle = createVehicle(_link.get(), 1);
    QVERIFY(vehicle);
    vehicle->_writeCsvTelemetryLine();
    const QStringList groupsBefore = vehicle->factGroupNames();

    mavlink_battery_status_t battery{};
    battery.id = 0;
    // A battery status message makes the vehicle add a fact group while its log is already open.
    deliver(_link.get(), MAVLINK_MSG_ID_BATTERY_STATUS, battery, 1, MAV_COMP_ID_AUTOPILOT1, _sequence++);
    QVERIFY(vehicle->factGroupNames().size() > groupsBefore.size());
    vehicle->_writeCsvTelemetryLine();

    const QStringList lines = _lines(_csvFiles().first());
    const int columns = lines.first().split(QLatin1Char(',')).size();
    // The header was fixed by the first write. The new group gets no column, and later rows must
    // keep the old count or their values would no longer match the header.
    QVERIFY(!lines.first().contains(QStringLiteral("battery0.")));
    QCOMPARE(lines.last().split(QLatin1Char(',')).size(), columns);
}

void VehicleCsvLogTest::eachVehicleWritesItsOwnFile()
{
    appSettings()->telemetrySaveNotArmed()->setRawValue(true);
    Vehicle* first = createVehicle(_link.get(), 1);
    Vehicle* second = createVehicle(_link.get(), 2);
    QVERIFY(first && second);
    first->_writeCsvTelemetryLine();
    second->_writeCsvTelemetryLine();
    const QStringList files = _csvFiles();
    QCOMPARE(files.size(), 2);
    // Names begin with the time, and the first vehicle writes first. Within the same second the
    // vehicle number decides, so the order holds either way.
    QVERIFY(files.at(0).endsWith(QStringLiteral(" vehicle1.csv")));
    QVERIFY(files.at(1).endsWith(QStringLiteral(" vehicle2.csv")));
}

void VehicleCsvLogTest::fullDiskKeepsEveryWholeLineWithOneMessage_data()
{
    // The room left past the log's present end, in halves of its last line.
    QTest::addColumn<int>("roomInHalfLines");
    QTest::addColumn<int>("linesAdded");

    QTest::newRow("full at its end") << 0 << 0;
    QTest::newRow("full in the middle of a line") << 1 << 0;
    QTest::newRow("room for a line and a half") << 3 << 1;
}

void VehicleCsvLogTest::fullDiskKeepsEveryWholeLineWithOneMessage()
{
    QFETCH(int, roomInHalfLines);
    QFETCH(int, linesAdded);

    if (!tavApp()->mainWindow()) {
        QVERIFY(tavApp()->_initNormalBoot());
    }
    appSettings()->telemetrySaveNotArmed()->setRawValue(true);
    Vehicle* vehicle = createVehicle(_link.get(), 1);
    QVERIFY(vehicle);
    vehicle->_writeCsvTelemetryLine();
    vehicle->_writeCsvTelemetryLine();
    QCOMPARE(_csvFiles().size(), 1);
    const QString path = QDir(appSettings()->telemetrySavePath()).filePath(_csvFiles().first());
    const QByteArray before = fileContents(path);
    QVERIFY(before.endsWith('\n'));
    // Length of the last line with its newline. Searching from size - 2 steps over the final
    // newline: for "ab\ncd\n", six bytes, it finds index 2, and 6 - 1 - 2 gives 3.
    const int lastLine = before.size() - 1 - before.lastIndexOf('\n', before.size() - 2);
    const TavTestApplication::ShownMessages shown;

    {
        // With a last line of 100 bytes and three halves, the file may grow by 150 bytes: one more
        // line fits and the next is cut after about 50. The limit is lifted at the end of this
        // block, so the write after it has room again.
        const FileSizeLimit limit(before.size() + qint64(lastLine) * roomInHalfLines / 2);
        for (int line = 0; line < 3; ++line) {
            vehicle->_writeCsvTelemetryLine();
        }
    }
    vehicle->_writeCsvTelemetryLine();

    // Told once, among whatever else the vehicle's connection showed.
    const QStringList told = shown.texts().filter(path);
    QCOMPARE(told.size(), 1);
    // The system's text for a write beyond the file size limit.
    QVERIFY2(told.first().contains(QStringLiteral("File too large")), qPrintable(told.first()));
    QVERIFY2(told.first().endsWith(QStringLiteral(". The file keeps every line written before.")),
             qPrintable(told.first()));
    // The flight so far stays, ending in a whole line; logging stays stopped,
    // also once there is room again.
    const QByteArray after = fileContents(path);
    QVERIFY(after.startsWith(before));
    QVERIFY(after.endsWith('\n'));
    const QByteArray added = after.mid(before.size());
    QCOMPARE(added.count('\n'), linesAdded);
    const int columns = before.left(before.indexOf('\n')).split(',').size();
    // Splitting leaves an empty piece after the last newline; taking only linesAdded pieces leaves
    // it out. With none added, the loop doesn't run.
    for (const QByteArray& line : added.split('\n').mid(0, linesAdded)) {
        QCOMPARE(line.split(',').size(), columns);
    }
}

void VehicleCsvLogTest::refusedFileStopsLoggingWithOneMessage()
{
    if (!tavApp()->mainWindow()) {
        QVERIFY(tavApp()->_initNormalBoot());
    }
    appSettings()->telemetrySaveNotArmed()->setRawValue(true);
    // A plain file where the folder should be: no log can be created in it,
    // whatever the user's rights.
    const QString folder = appSettings()->telemetrySavePath();
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Vehicle* vehicle = createVehicle(_link.get(), 1);
    QVERIFY(vehicle);
    const TavTestApplication::ShownMessages shown;

    vehicle->_writeCsvTelemetryLine();
    vehicle->_writeCsvTelemetryLine();
    // With the obstacle gone and the folder back, the third write could succeed if the vehicle
    // still tried, so an empty folder at the end shows that it doesn't.
    QVERIFY(blocker.remove());
    QVERIFY(QDir().mkpath(folder));
    vehicle->_writeCsvTelemetryLine();

    // The match stops at the slash after the folder, because the file name that follows contains
    // the time of writing.
    const QStringList told = shown.texts().filter(QStringLiteral("CSV telemetry logging stopped: could not write '%1/")
                                                      .arg(QDir(folder).absolutePath()));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().endsWith(QStringLiteral("Not a directory")), qPrintable(told.first()));
    // Logging stays stopped, also once the folder takes files again.
    QVERIFY(_csvFiles().isEmpty());
}

#include "VehicleCsvLogTest.moc"

TAV_REGISTER_APP_TEST(VehicleCsvLogTest)
