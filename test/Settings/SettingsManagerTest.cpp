#include "SettingsManager.h"
#include "SettingsOnDisk.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <iterator>

namespace {

// Only a hung probe meets it: a busy machine can take minutes to start a
// process built with the sanitizers.
constexpr int settingsProbeWaitMs = 300000;

} // namespace

// The settings manager builds every group at start-up, in a fixed order,
// and hands out the same objects to native code and QML.
class SettingsManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void createsEveryGroupInFixedOrder();
    void qmlPropertiesHandOutTheGroups_data();
    void qmlPropertiesHandOutTheGroups();
    void settingsFileIsPrivateToTheUser();
    void startsWithGarbageSettingsFile();

private:
    SettingsManager* _manager() const { return tavApp()->toolbox()->settingsManager(); }
};

void SettingsManagerTest::createsEveryGroupInFixedOrder()
{
    const struct {
        const char* className;
        const char* name;
        const char* section;
    } expected[] = {
        {"UnitsSettings", "Units", "Units"},
        {"AppSettings", "App", ""},
        {"AutoConnectSettings", "AutoConnect", "LinkManager"},
        {"VideoSettings", "Video", "Video"},
        {"FlightMapSettings", "FlightMap", "FlightMap"},
        {"RTKSettings", "RTK", "RTK"},
        {"FlyViewSettings", "FlyView", "FlyView"},
        {"PlanViewSettings", "PlanView", "PlanView"},
        {"BrandImageSettings", "BrandImage", "Branding"},
        {"OfflineMapsSettings", "OfflineMaps", "OfflineMaps"},
        {"FirmwareUpgradeSettings", "FirmwareUpgrade", "FirmwareUpgrade"},
        {"ADSBVehicleManagerSettings", "ADSBVehicleManager", "ADSBVehicleManager"},
        {"GimbalControllerSettings", "GimbalController", "GimbalController"},
        {"APMMavlinkStreamRateSettings", "APMMavlinkStreamRate", "APMMavlinkStreamRate"},
        {"RemoteIDSettings", "RemoteID", "RemoteID"},
    };

    const QList<SettingsGroup*> groups =
        _manager()->findChildren<SettingsGroup*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(groups.count(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < groups.count(); ++i) {
        QCOMPARE(groups[i]->metaObject()->className(), expected[i].className);
        QCOMPARE(groups[i]->name(), QLatin1String(expected[i].name));
        QCOMPARE(groups[i]->settingsSection(), QLatin1String(expected[i].section));
    }
}

void SettingsManagerTest::qmlPropertiesHandOutTheGroups_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QObject*>("group");

    SettingsManager* const manager = _manager();
    QTest::newRow("appSettings") << "appSettings" << static_cast<QObject*>(manager->appSettings());
    QTest::newRow("unitsSettings") << "unitsSettings" << static_cast<QObject*>(manager->unitsSettings());
    QTest::newRow("autoConnectSettings") << "autoConnectSettings"
                                         << static_cast<QObject*>(manager->autoConnectSettings());
    QTest::newRow("videoSettings") << "videoSettings" << static_cast<QObject*>(manager->videoSettings());
    QTest::newRow("flightMapSettings") << "flightMapSettings" << static_cast<QObject*>(manager->flightMapSettings());
    QTest::newRow("rtkSettings") << "rtkSettings" << static_cast<QObject*>(manager->rtkSettings());
    QTest::newRow("flyViewSettings") << "flyViewSettings" << static_cast<QObject*>(manager->flyViewSettings());
    QTest::newRow("planViewSettings") << "planViewSettings" << static_cast<QObject*>(manager->planViewSettings());
    QTest::newRow("brandImageSettings") << "brandImageSettings" << static_cast<QObject*>(manager->brandImageSettings());
    QTest::newRow("offlineMapsSettings") << "offlineMapsSettings"
                                         << static_cast<QObject*>(manager->offlineMapsSettings());
    QTest::newRow("firmwareUpgradeSettings")
        << "firmwareUpgradeSettings" << static_cast<QObject*>(manager->firmwareUpgradeSettings());
    QTest::newRow("adsbVehicleManagerSettings")
        << "adsbVehicleManagerSettings" << static_cast<QObject*>(manager->adsbVehicleManagerSettings());
    QTest::newRow("gimbalControllerSettings")
        << "gimbalControllerSettings" << static_cast<QObject*>(manager->gimbalControllerSettings());
    QTest::newRow("apmMavlinkStreamRateSettings")
        << "apmMavlinkStreamRateSettings" << static_cast<QObject*>(manager->apmMavlinkStreamRateSettings());
    QTest::newRow("remoteIDSettings") << "remoteIDSettings" << static_cast<QObject*>(manager->remoteIDSettings());
}

void SettingsManagerTest::qmlPropertiesHandOutTheGroups()
{
    QFETCH(QString, property);
    QFETCH(QObject*, group);

    QVERIFY(group);
    QCOMPARE(_manager()->property(property.toLatin1()).value<QObject*>(), group);
}

void SettingsManagerTest::settingsFileIsPrivateToTheUser()
{
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    const QString fileName = QSettings().fileName();
    QCOMPARE(QFileInfo(fileName).permissions(), ownerOnly);

    // Rewriting the file keeps it private.
    QSettings().setValue(QStringLiteral("SettingsManagerTest/key"), 1);
    QCOMPARE(QFileInfo(fileName).permissions(), ownerOnly);
}

void SettingsManagerTest::startsWithGarbageSettingsFile()
{
    const QString settingsBelowHome = QDir::home().relativeFilePath(QSettings().fileName());
    // The application's threads run: the folder is the probe's HOME only.
    TempHome home(TempHome::Scope::Children);
    const QString settingsFile = QDir(home.path()).filePath(settingsBelowHome);
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile).path()));
    QFile file(settingsFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Wrong types, values out of range, an unknown section and a line that
    // is no setting at all.
    file.write("\x01\x02 this line is no setting\n"
               "[General]\n"
               "SettingsVersion=9\n"
               "audioMuted=maybe\n"
               "[Video]\n"
               "udpPort=http://nonsense\n"
               "rtspTimeout=-3\n"
               "[Units]\n"
               "speedUnits=99\n"
               "[LinkManager]\n"
               "autoConnectUDP=2\n"
               "udpListenPort=banana\n"
               "[FlyView]\n"
               "guidedMaximumAltitude=not-a-number\n"
               "[FlightMap]\n"
               "mapProvider=Esri\n"
               "[UnknownSection]\n"
               "something=else\n");
    file.close();

    QProcess probe;
    QProcessEnvironment environment = home.childEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(TAV_SETTINGS_PROBE), {QStringLiteral("report")});
    QVERIFY(probe.waitForFinished(settingsProbeWaitMs));
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
             probe.readAllStandardError().constData());

    // Each bad value falls back to its default; the good one is kept.
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()),
             QStringLiteral("audioMuted=false\n"
                            "udpPort=5600\n"
                            "rtspTimeout=8\n"
                            "speedUnits=1\n"
                            "autoConnectUDP=true\n"
                            "udpListenPort=14550\n"
                            "guidedMaximumAltitude=121.92\n"
                            "mapProvider=Esri\n"));
    // The program rewrote the file and kept what it did not understand.
    QCOMPARE(SettingsOnDisk::valueIn(settingsFile, QStringLiteral("UnknownSection"), QStringLiteral("something")),
             QStringLiteral("else"));
    QCOMPARE(SettingsOnDisk::valueIn(settingsFile, QStringLiteral("Video"), QStringLiteral("udpPort")),
             QStringLiteral("http://nonsense"));
}

TAV_REGISTER_APP_TEST(SettingsManagerTest)

#include "SettingsManagerTest.moc"
