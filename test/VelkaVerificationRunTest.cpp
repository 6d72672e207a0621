#include "SimulatedVehicle.h"
#include "TavTestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/types.h>

namespace {

// A sanitizer build starting on a loaded machine, then about 2 s of
// layout check and the self-check; or ending, which checks its memory first.
constexpr int passWaitMs = 240000;
constexpr int actionWaitMs = 20000;
constexpr int toolWaitMs = 60000;
constexpr int logTailLines = 40;

const QString passTitle = QStringLiteral("Orvane TEST PASS · 维卡地面站");
const QString passMarker = QStringLiteral("VELKA_NATIVE_TEST_PASS");
const QString failMarker = QStringLiteral("VELKA_NATIVE_TEST_FAIL");
const QString layoutFailMarker = QStringLiteral("VELKA_LAYOUT_TEST_FAIL");
const QString inputTitlePrefix = QStringLiteral("Orvane INPUT ");
const QString normalTitle = QStringLiteral("Orvane · 维卡地面站 v2026.11.13.2 · 测试版");

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The waypoints among a route file's mission items; a waypoint with its own
// speed is followed by a speed change item.
QJsonArray waypointsOf(const QJsonObject& plan)
{
    QJsonArray waypoints;
    const QJsonArray items = plan.value(QStringLiteral("mission")).toObject().value(QStringLiteral("items")).toArray();
    for (const QJsonValue& item : items) {
        if (item.toObject().value(QStringLiteral("command")).toInt() == 16) {
            waypoints.append(item);
        }
    }
    return waypoints;
}

QPoint pointOf(const QJsonValue& value)
{
    const QJsonArray pair = value.toArray();
    return QPoint(qRound(pair.at(0).toDouble()), qRound(pair.at(1).toDouble()));
}

} // namespace

// The program itself, started the way a checking script starts it: in a
// fresh HOME whose settings keep automatic links off and the map offline,
// watched through its log and its window title, and driven with xdotool in
// its map-input mode. Every wait is bounded and ends on a log line or a
// title; a failure shows the title and the log's end.
class VelkaVerificationRunTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void selfCheckPassesAndWritesRouteFiles();
    void tcpSwitchReachesTheLocalVehicle();
    void inputReportFollowsTheMouse();
    void terminationSignalClosesNormally_data();
    void terminationSignalClosesNormally();
    void cleanup();

private:
    bool _start(const QStringList& arguments);
    bool _logged(const QString& marker) const { return _output.contains(marker); }
    bool _ended() const { return _program.state() == QProcess::NotRunning; }
    QString _window() const;
    QString _title() const;
    QJsonObject _report() const;
    QString _diagnosis() const;
    bool _xdotool(const QStringList& arguments) const;
    bool _passed();
    bool _click(const QPoint& point, const QString& button = QStringLiteral("1"), int repeat = 1) const;

    std::unique_ptr<QTemporaryDir> _home;
    QProcess _program;
    QString _output;
};

void VelkaVerificationRunTest::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is not installed");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X server: DISPLAY is empty");
    _program.setProcessChannelMode(QProcess::MergedChannels);
    connect(&_program, &QProcess::readyRead, this,
            [this] { _output += QString::fromUtf8(_program.readAll()); });
}

void VelkaVerificationRunTest::cleanup()
{
    if (QTest::currentTestFailed()) {
        qWarning().noquote() << _diagnosis();
    }
    // A sanitizer build checks its memory as it ends, for many seconds on a
    // loaded machine; the next case's program must not start before.
    if (!_ended()) {
        _program.terminate();
        if (!_program.waitForFinished(passWaitMs)) {
            _program.kill();
            _program.waitForFinished(-1);
        }
    }
    _output.clear();
    _home.reset();
}

bool VelkaVerificationRunTest::_start(const QStringList& arguments)
{
    _home = std::make_unique<QTemporaryDir>();
    if (!_home->isValid()) {
        qWarning() << "No temporary HOME:" << _home->errorString();
        return false;
    }
    const QString home = _home->path();

    // Where the program keeps its settings below the documents folder.
    QSettings settings(home + QStringLiteral("/Documents/Orvane/Settings/维卡智能科技有限公司/Orvane.ini"),
                       QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("LinkManager"));
    for (const char* key : {"autoConnectUDP", "autoConnectPixhawk", "autoConnectSiKRadio", "autoConnectPX4Flow",
                            "autoConnectRTKGPS", "autoConnectLibrePilot", "autoConnectZeroConf"}) {
        settings.setValue(QLatin1String(key), false);
    }
    settings.endGroup();
    // Nothing listens on port 1: the map believes itself offline and asks
    // no elevation of the internet.
    settings.beginGroup(QStringLiteral("MapProviderHosts"));
    settings.setValue(QStringLiteral("InternetCheck"), QStringLiteral("127.0.0.1:1"));
    settings.setValue(QStringLiteral("Elevation"), QStringLiteral("http://127.0.0.1:1"));
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qWarning() << "Could not write the settings" << settings.fileName();
        return false;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LOGGING_TO_CONSOLE"), QStringLiteral("1"));
    _program.setProcessEnvironment(environment);
    _program.start(QStringLiteral(ORVANE_PROGRAM), arguments);
    if (!_program.waitForStarted(toolWaitMs)) {
        qWarning() << "Could not start the program:" << _program.errorString();
        return false;
    }
    return true;
}

QString VelkaVerificationRunTest::_window() const
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                             QString::number(_program.processId()), QStringLiteral("--name"),
                                             QStringLiteral("^Orvane")});
    if (!search.waitForFinished(toolWaitMs)) {
        return QString();
    }
    return QString::fromUtf8(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString VelkaVerificationRunTest::_title() const
{
    const QString window = _window();
    if (window.isEmpty()) {
        return QString();
    }
    QProcess name;
    name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window});
    if (!name.waitForFinished(toolWaitMs)) {
        return QString();
    }
    QString title = QString::fromUtf8(name.readAllStandardOutput());
    title.chop(title.endsWith(QLatin1Char('\n')) ? 1 : 0);
    return title;
}

QJsonObject VelkaVerificationRunTest::_report() const
{
    const QString title = _title();
    if (!title.startsWith(inputTitlePrefix)) {
        return {};
    }
    return QJsonDocument::fromJson(title.mid(inputTitlePrefix.size()).toUtf8()).object();
}

QString VelkaVerificationRunTest::_diagnosis() const
{
    const QStringList lines = _output.split(QLatin1Char('\n'));
    const QString state =
        _ended() ? QStringLiteral("ended with code %1").arg(_program.exitCode()) : QStringLiteral("running");
    return QStringLiteral("window title: \"%1\"\nprogram %2\nlast lines of its log:\n%3")
        .arg(_title(), state, lines.mid(qMax(0, lines.size() - logTailLines)).join(QLatin1Char('\n')));
}

bool VelkaVerificationRunTest::_xdotool(const QStringList& arguments) const
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(toolWaitMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The self-check's pass marker in the log, then its title.
bool VelkaVerificationRunTest::_passed()
{
    const bool checked =
        QTest::qWaitFor([this] { return _logged(passMarker) || _logged(failMarker) || _ended(); }, passWaitMs);
    return checked && _logged(passMarker) && QTest::qWaitFor([this] { return _title() == passTitle; }, actionWaitMs);
}

// Window coordinates: xdotool moves relative to the window's own corner.
bool VelkaVerificationRunTest::_click(const QPoint& point, const QString& button, int repeat) const
{
    return _xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), _window(), QString::number(point.x()),
                     QString::number(point.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                     QString::number(repeat), QStringLiteral("--delay"), QStringLiteral("80"), button});
}

void VelkaVerificationRunTest::selfCheckPassesAndWritesRouteFiles()
{
    QTemporaryDir files;
    QVERIFY(files.isValid());
    QVERIFY(_start({QStringLiteral("--velka-ui-test"), QStringLiteral("--velka-test-dir=") + files.path()}));
    QVERIFY(_passed());
    QVERIFY(_output.contains(passMarker + QLatin1Char(' ') + files.path()));
    // The check's preferences go to a file of their own, beside the user's.
    const QDir saveFolder(_home->filePath(QStringLiteral("Documents/Orvane")));
    QTRY_VERIFY_WITH_TIMEOUT(saveFolder.exists(QStringLiteral("Orvane-test-desktop.ini")), actionWaitMs);
    QVERIFY(!saveFolder.exists(QStringLiteral("Orvane-desktop.ini")));

    const QJsonObject verification = readJson(files.filePath(QStringLiteral("Orvane-native-verification.vkplan")));
    const QJsonArray waypoints = waypointsOf(verification);
    QCOMPARE(waypoints.size(), 10);
    const QJsonArray firstParams = waypoints.first().toObject().value(QStringLiteral("params")).toArray();
    QVERIFY(qAbs(firstParams.at(6).toDouble() - 50) <= 0.001);
    QCOMPARE(verification.value(QStringLiteral("velka")).toObject().value(QStringLiteral("version")).toInt(), 2);

    const QJsonObject homeDrag = readJson(files.filePath(QStringLiteral("Orvane-home-drag.vkplan")));
    QCOMPARE(waypointsOf(homeDrag).size(), 10);

    // The jump goes back to the item made from the route's first waypoint.
    const QJsonObject behavior = readJson(files.filePath(QStringLiteral("Orvane-native-behavior.vkplan")));
    const QJsonArray generated =
        behavior.value(QStringLiteral("mission")).toObject().value(QStringLiteral("items")).toArray();
    int firstWaypointSequence = -1;
    int jumpTarget = -1;
    for (const QJsonValue& value : generated) {
        const QJsonObject item = value.toObject();
        const QJsonArray params = item.value(QStringLiteral("params")).toArray();
        const int command = item.value(QStringLiteral("command")).toInt();
        const bool atFirstWaypoint = qAbs(params.at(4).toDouble() - firstParams.at(4).toDouble()) < 1e-7 &&
                                     qAbs(params.at(5).toDouble() - firstParams.at(5).toDouble()) < 1e-7;
        if (firstWaypointSequence < 0 && command == 16 && atFirstWaypoint) {
            firstWaypointSequence = item.value(QStringLiteral("doJumpId")).toInt();
        }
        if (command == 177) {
            jumpTarget = qRound(params.at(0).toDouble());
        }
    }
    QVERIFY(firstWaypointSequence > 0);
    QCOMPARE(jumpTarget, firstWaypointSequence);
}

void VelkaVerificationRunTest::tcpSwitchReachesTheLocalVehicle()
{
    SimulatedVehicle vehicle;
    vehicle.setAutopilot(MAV_AUTOPILOT_GENERIC);
    vehicle.setVehicleType(MAV_TYPE_QUADROTOR);
    vehicle.setIds(1, MAV_COMP_ID_AUTOPILOT1);
    QVERIFY2(vehicle.startTcpServer(), qPrintable(vehicle.errorString()));

    QVERIFY(_start({QStringLiteral("--velka-ui-test"),
            QStringLiteral("--velka-test-tcp-port=") + QString::number(vehicle.port())}));
    QVERIFY(_passed());

    // Heartbeats of the ground station (system 255) arrive once the link is up.
    const auto stationHeartbeats = [&vehicle] {
        int count = 0;
        for (const mavlink_message_t& message : vehicle.receivedMessages(MAVLINK_MSG_ID_HEARTBEAT)) {
            count += message.sysid == 255 ? 1 : 0;
        }
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(stationHeartbeats() >= 2, actionWaitMs);
    QCOMPARE(_title(), passTitle);

    // Without a folder given, the files went to a new folder of the user's own.
    const QRegularExpressionMatch logged =
        QRegularExpression(passMarker + QStringLiteral(" (\\S+)")).match(_output);
    QVERIFY(logged.hasMatch());
    const QString folder = logged.captured(1);
    const QFileInfo folderInfo(folder);
    QVERIFY(folderInfo.isDir());
    QCOMPARE(folderInfo.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
             QFile::Permissions());
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Orvane-native-behavior.vkplan")));
    QDir(folder).removeRecursively();
}

void VelkaVerificationRunTest::inputReportFollowsTheMouse()
{
    QVERIFY(_start({QStringLiteral("--velka-ui-test"), QStringLiteral("--velka-map-input-test")}));
    QJsonObject report;
    QTRY_VERIFY_WITH_TIMEOUT(!(report = _report()).isEmpty() || _logged(layoutFailMarker) || _ended(), passWaitMs);
    QVERIFY(!report.isEmpty());
    QCOMPARE(report.value(QStringLiteral("count")).toInt(), 0);
    QCOMPARE(report.value(QStringLiteral("flightModeText")).toString(), QStringLiteral("飞行模式 —"));
    QVERIFY(report.value(QStringLiteral("flightModeInHeader")).toBool());

    QVERIFY(_click(pointOf(report.value(QStringLiteral("blank"))), QStringLiteral("1"), 2));
    QTRY_VERIFY_WITH_TIMEOUT(_report().value(QStringLiteral("count")).toInt() == 1, actionWaitMs);

    QVERIFY(_click(pointOf(_report().value(QStringLiteral("handButton")))));
    QTRY_VERIFY_WITH_TIMEOUT(_report().value(QStringLiteral("hand")).toBool(), actionWaitMs);

    // A right click clear of the route and the corners to come.
    QVERIFY(_click(pointOf(_report().value(QStringLiteral("measurePoint"))), QStringLiteral("3")));
    QTRY_VERIFY_WITH_TIMEOUT(_report().value(QStringLiteral("menu")).toBool(), actionWaitMs);
    QVERIFY(_click(pointOf(_report().value(QStringLiteral("placeAxes")))));
    QTRY_VERIFY_WITH_TIMEOUT(_report().value(QStringLiteral("axes")).toBool(), actionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!_report().value(QStringLiteral("menu")).toBool(), actionWaitMs);

    // Two diagonals of a square cross once.
    const QJsonArray corners = _report().value(QStringLiteral("crossCorners")).toArray();
    QCOMPARE(corners.size(), 4);
    for (int i = 0; i < corners.size(); ++i) {
        QVERIFY(_click(pointOf(corners.at(i)), QStringLiteral("1"), 2));
        QTRY_VERIFY_WITH_TIMEOUT(_report().value(QStringLiteral("count")).toInt() == i + 2, actionWaitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(_report().value(QStringLiteral("intersections")).toArray().size() == 1, actionWaitMs);

    // A drag in the hand mode, pressed on waypoint 1 and moved in steps.
    report = _report();
    const QJsonArray before = report.value(QStringLiteral("firstCoordinate")).toArray();
    const QPoint start = pointOf(report.value(QStringLiteral("firstPosition")));
    const QString window = _window();
    QVERIFY(_xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(start.x()),
                       QString::number(start.y()), QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int step = 1; step <= 6; ++step) {
        QVERIFY(_xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                           QString::number(start.x() - 10 * step), QString::number(start.y() - 6 * step)}));
    }
    QVERIFY(_xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(_report().value(QStringLiteral("firstCoordinate")).toArray() != before, actionWaitMs);
    QCOMPARE(_report().value(QStringLiteral("count")).toInt(), 5);
}

void VelkaVerificationRunTest::terminationSignalClosesNormally_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("unsavedRoute");

    QTest::newRow("SIGTERM, session ending") << int(SIGTERM) << false;
    QTest::newRow("SIGINT with an unsaved route") << int(SIGINT) << true;
}

// A desktop session ending must not drop the links and the telemetry log
// as a kill would: the program closes the way its window does, without
// asking anything, and ends with code 0.
void VelkaVerificationRunTest::terminationSignalClosesNormally()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, unsavedRoute);

    QVERIFY(_start({}));
    QTRY_VERIFY_WITH_TIMEOUT(_title() == normalTitle, passWaitMs);
    if (unsavedRoute) {
        // The middle of the window is open map: a double click adds a
        // waypoint, which makes a window close ask first.
        QVERIFY(_click(QPoint(720, 450), QStringLiteral("1"), 2));
    }

    QVERIFY(::kill(static_cast<pid_t>(_program.processId()), signalNumber) == 0);
    QVERIFY2(_program.waitForFinished(passWaitMs), "the program did not end");
    QCOMPARE(_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(_program.exitCode(), 0);
}

TAV_REGISTER_TEST(VelkaVerificationRunTest)
#include "VelkaVerificationRunTest.moc"
