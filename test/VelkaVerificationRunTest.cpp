#include "SimulatedVehicle.h"
#include "TavTestRegistry.h"
#include "VelkaProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>


namespace {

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

} // namespace

// The program's self-check, as a checking script runs it: it passes, over a
// link to a vehicle, and writes its route files into a new folder of the
// user's own. One run serves every case: each start costs the program's
// whole start-up and self-check.
class VelkaVerificationRunTest : public VelkaProgramRun
{
    Q_OBJECT

public:
    ~VelkaVerificationRunTest() override;

private slots:
    void initTestCase();
    void selfCheckPassesAndWritesRouteFiles();
    void tcpSwitchReachesTheLocalVehicle();

private:
    SimulatedVehicle _vehicle;
    // Where the check wrote its route files, named in its pass line.
    QString _folder;
};

VelkaVerificationRunTest::~VelkaVerificationRunTest()
{
    if (!_folder.isEmpty()) {
        QDir(_folder).removeRecursively();
    }
}

void VelkaVerificationRunTest::initTestCase()
{
    checkTools();
    if (QTest::currentTestFailed()) {
        return;
    }
    _vehicle.setAutopilot(MAV_AUTOPILOT_GENERIC);
    _vehicle.setVehicleType(MAV_TYPE_QUADROTOR);
    _vehicle.setIds(1, MAV_COMP_ID_AUTOPILOT1);
    QVERIFY2(_vehicle.startTcpServer(), qPrintable(_vehicle.errorString()));

    QVERIFY(start({QStringLiteral("--velka-ui-test"),
                   QStringLiteral("--velka-test-tcp-port=") + QString::number(_vehicle.port())},
                  Lifetime::Class));
    QVERIFY2(passed(), qPrintable(diagnosis()));
    const QRegularExpressionMatch logged =
        QRegularExpression(passMarker + QStringLiteral(" (\\S+)")).match(output());
    QVERIFY(logged.hasMatch());
    _folder = logged.captured(1);
}

void VelkaVerificationRunTest::selfCheckPassesAndWritesRouteFiles()
{
    const QDir files(_folder);
    // The check's preferences go to a group of their own in the program's
    // settings, apart from the user's, and to no file of their own.
    const QString settingsFile =
        homePath(QStringLiteral("Documents/Orvane/Settings/维卡智能科技有限公司/Orvane.ini"));
    const auto groups = [&settingsFile] { return QSettings(settingsFile, QSettings::IniFormat).childGroups(); };
    QTRY_VERIFY_WITH_TIMEOUT(groups().contains(QStringLiteral("VelkaDesktopTest")), actionWaitMs);
    QVERIFY(!groups().contains(QStringLiteral("VelkaDesktop")));
    const QDir saveFolder(homePath(QStringLiteral("Documents/Orvane")));
    QVERIFY(!saveFolder.exists(QStringLiteral("Orvane-test-desktop.ini")));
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
    // Heartbeats of the ground station (system 255) arrive once the link is up.
    const auto stationHeartbeats = [this] {
        int count = 0;
        for (const mavlink_message_t& message : _vehicle.receivedMessages(MAVLINK_MSG_ID_HEARTBEAT)) {
            count += message.sysid == 255 ? 1 : 0;
        }
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(stationHeartbeats() >= 2, actionWaitMs);
    QCOMPARE(title(), passTitle);

    // Without a folder given, the files went to a new folder of the user's own.
    const QFileInfo folderInfo(_folder);
    QVERIFY(folderInfo.isDir());
    QCOMPARE(folderInfo.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
             QFile::Permissions());
    QVERIFY(QFileInfo::exists(_folder + QStringLiteral("/Orvane-native-behavior.vkplan")));
}

TAV_REGISTER_TEST(VelkaVerificationRunTest)
#include "VelkaVerificationRunTest.moc"
