#include "TavApplication.h"
#include "AppSettings.h"
#include "SettingsManager.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Emits a burst that a queued receiver should see only once.
class BurstSource : public QObject
{
    Q_OBJECT
signals:
    void valueChanged(int value);
    void otherValueChanged(int value);
};

class BurstSink : public QObject
{
    Q_OBJECT
public slots:
    void takeValue(int value) { values.append(value); }

public:
    QList<int> values;
};

} // namespace

// The user-message services need the main window; the first test checks
// what happens before it exists, the rest run with the window up.
class TavApplicationServicesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messageBeforeWindowIsDeliveredOnceItExists();
    void criticalVehicleMessagesSkipPreflightTexts_data();
    void criticalVehicleMessagesSkipPreflightTexts();
    void rebootNoticeRepeatsOnlyAfterTwoQuietMinutes();
    void missingParametersAreReportedTogether();
    void telemetryLogGetsNextFreeName();
    void telemetryLogIsKeptWhenCopyFails();
    void telemetryLogIsKeptWithoutSaveFolder_data();
    void telemetryLogIsKeptWithoutSaveFolder();
    void parsesVersionText_data();
    void parsesVersionText();
    void compressedSignalDeliversNewestCallOnce();
    void uncompressedSignalDeliversEveryCall();

private:
    QObject* _messageDialog();
    QString _dialogText() { return _messageDialog()->property("text").toString(); }
    void _setSaveFolder(const QString& folder);

    QTemporaryDir _saveFolder;
};

void TavApplicationServicesTest::initTestCase()
{
    QVERIFY(tavApp());
    QVERIFY(_saveFolder.isValid());
}

QObject* TavApplicationServicesTest::_messageDialog()
{
    QObject* root = tavApp()->qmlAppEngine()->rootObjects().first();
    return root->findChild<QObject*>(QStringLiteral("messageDialog"));
}

void TavApplicationServicesTest::_setSaveFolder(const QString& folder)
{
    // As the settings page does: the setting is read from the file only at
    // start-up.
    tavApp()->toolbox()->settingsManager()->appSettings()->savePath()->setRawValue(folder);
}

void TavApplicationServicesTest::messageBeforeWindowIsDeliveredOnceItExists()
{
    tavApp()->showAppMessage(QStringLiteral("queued before the window"));
    QVERIFY(tavApp()->_initNormalBoot());
    QVERIFY(tavApp()->mainWindow());

    QTRY_COMPARE(_dialogText(), QStringLiteral("queued before the window"));
    QCOMPARE(_messageDialog()->property("title").toString(), QStringLiteral("Orvane"));

    tavApp()->showAppMessage(QStringLiteral("direct"), QStringLiteral("A title"));
    QCOMPARE(_dialogText(), QStringLiteral("direct"));
    QCOMPARE(_messageDialog()->property("title").toString(), QStringLiteral("A title"));
}

void TavApplicationServicesTest::criticalVehicleMessagesSkipPreflightTexts_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("raised");
    QTest::newRow("PreArm exactly") << "PreArm: Compass not calibrated" << false;
    QTest::newRow("preflight lower case") << "preflight fail: gyro" << false;
    QTest::newRow("PREFLIGHT upper case") << "PREFLIGHT FAIL: gyro" << false;
    QTest::newRow("prearm lower case") << "prearm: battery low" << true;
    QTest::newRow("ordinary error") << "EKF failure" << true;
}

void TavApplicationServicesTest::criticalVehicleMessagesSkipPreflightTexts()
{
    QFETCH(QString, message);
    QFETCH(bool, raised);
    tavApp()->showAppMessage(QStringLiteral("before"));
    tavApp()->showCriticalVehicleMessage(message);
    QCOMPARE(_dialogText(), raised ? message : QStringLiteral("before"));
}

void TavApplicationServicesTest::rebootNoticeRepeatsOnlyAfterTwoQuietMinutes()
{
    QTime now(10, 0, 0);
    tavApp()->setTimeOfDaySource([&now] { return now; });
    const struct {
        int secondsLater;
        bool shown;
    } calls[] = {{0, true}, {30, false}, {100, false}, {121, true}};

    for (const auto& call : calls) {
        now = now.addSecs(call.secondsLater);
        tavApp()->showAppMessage(QStringLiteral("marker"));
        tavApp()->showRebootAppMessage(QStringLiteral("reboot needed"));
        QCOMPARE(_dialogText(), call.shown ? QStringLiteral("reboot needed") : QStringLiteral("marker"));
    }
    tavApp()->setTimeOfDaySource(&QTime::currentTime);
}

void TavApplicationServicesTest::missingParametersAreReportedTogether()
{
    tavApp()->reportMissingParameter(1, QStringLiteral("A"));
    tavApp()->reportMissingParameter(1, QStringLiteral("A"));
    tavApp()->reportMissingParameter(2, QStringLiteral("B"));
    QTRY_VERIFY_WITH_TIMEOUT(_dialogText().endsWith(QStringLiteral("Missing params: 1:A, 2:B")), 5000);
}

void TavApplicationServicesTest::telemetryLogGetsNextFreeName()
{
    _setSaveFolder(_saveFolder.path());
    const QDir telemetry(_saveFolder.path() + "/Telemetry");
    QVERIFY(QDir().mkpath(telemetry.path()));

    // Occupy the plain names of this second and the next few, so the save
    // has to step to ".1" whatever second it runs in.
    const QDateTime start = QDateTime::currentDateTime();
    for (int second = 0; second < 5; ++second) {
        QFile occupied(telemetry.filePath(start.addSecs(second).toString("yyyy-MM-dd hh-mm-ss") + ".tlog"));
        QVERIFY(occupied.open(QIODevice::WriteOnly));
    }

    const QString tempLog = _saveFolder.path() + "/flight.mavlink";
    QFile log(tempLog);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("telemetry bytes");
    log.close();

    tavApp()->saveTelemetryLogOnMainThread(tempLog);

    QVERIFY(!QFile::exists(tempLog));
    const QStringList saved = telemetry.entryList({"*.1.tlog"}, QDir::Files);
    QCOMPARE(saved.count(), 1);
    QFile savedLog(telemetry.filePath(saved.first()));
    QVERIFY(savedLog.open(QIODevice::ReadOnly));
    QCOMPARE(savedLog.readAll(), QByteArray("telemetry bytes"));
}

void TavApplicationServicesTest::telemetryLogIsKeptWhenCopyFails()
{
    // A folder nobody can create files in, not even root.
    QTemporaryDir saveFolder;
    QVERIFY(QFile::link("/proc", saveFolder.path() + "/Telemetry"));
    _setSaveFolder(saveFolder.path());

    const QString tempLog = saveFolder.path() + "/flight.mavlink";
    QFile log(tempLog);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();

    tavApp()->saveTelemetryLogOnMainThread(tempLog);
    QVERIFY(_dialogText().startsWith(QStringLiteral("Unable to save telemetry log. Error copying telemetry to")));
    QVERIFY(_dialogText().endsWith(
        QStringLiteral("The log is kept in '%1' and offered again at the next start.").arg(tempLog)));
    QVERIFY(QFile::exists(tempLog));
}

void TavApplicationServicesTest::telemetryLogIsKeptWithoutSaveFolder_data()
{
    QTest::addColumn<bool>("saveFolderSet");
    // Removed after it was chosen: "" the save folder itself, as an
    // unplugged drive, "Telemetry" only its sub-folder.
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("reason");

    const QString notSet = QStringLiteral("Unable to save telemetry log. Application save directory is not set.");
    QTest::newRow("save folder not set") << false << QString() << notSet;
    QTest::newRow("save folder unplugged") << true << "" << notSet;
    QTest::newRow("telemetry folder removed")
        << true << "Telemetry"
        << "Unable to save telemetry log. Telemetry save directory \"%1/Telemetry\" does not exist.";
}

void TavApplicationServicesTest::telemetryLogIsKeptWithoutSaveFolder()
{
    QFETCH(bool, saveFolderSet);
    QFETCH(QString, removed);
    QFETCH(QString, reason);

    // An empty save folder prepares its sub-folders in the working folder.
    QTemporaryDir workingFolder;
    const QString previousWorkingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workingFolder.path()));
    QTemporaryDir saveFolder;
    _setSaveFolder(saveFolderSet ? saveFolder.path() : QString());
    QDir::setCurrent(previousWorkingFolder);
    if (!removed.isNull()) {
        QVERIFY(QDir(QDir(saveFolder.path()).filePath(removed)).removeRecursively());
    }

    QTemporaryDir tempFolder;
    const QString tempLog = tempFolder.path() + "/flight.mavlink";
    QFile log(tempLog);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("the only record of a flight");
    log.close();

    tavApp()->saveTelemetryLogOnMainThread(tempLog);

    QCOMPARE(_dialogText(), reason.arg(saveFolder.path()) + QLatin1Char(' ') +
                                QStringLiteral("The log is kept in '%1' and offered again at the next start.")
                                    .arg(tempLog));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("the only record of a flight"));
}

void TavApplicationServicesTest::parsesVersionText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("build");
    QTest::newRow("with build suffix") << "v1.2.3-4-gabcdef0" << true << 1 << 2 << 3;
    QTest::newRow("inside text") << "Orvane v10.20.30 stable" << true << 10 << 20 << 30;
    QTest::newRow("missing v") << "1.2.3" << false << 0 << 0 << 0;
    QTest::newRow("two numbers") << "v1.2" << false << 0 << 0 << 0;
}

void TavApplicationServicesTest::parsesVersionText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, build);
    int parsedMajor = 0;
    int parsedMinor = 0;
    int parsedBuild = 0;
    QCOMPARE(TavApplication::_parseVersionText(text, parsedMajor, parsedMinor, parsedBuild), ok);
    QCOMPARE(parsedMajor, major);
    QCOMPARE(parsedMinor, minor);
    QCOMPARE(parsedBuild, build);
}

void TavApplicationServicesTest::compressedSignalDeliversNewestCallOnce()
{
    BurstSource source;
    BurstSink sink;
    tavApp()->addCompressedSignal(QMetaMethod::fromSignal(&BurstSource::valueChanged));
    connect(&source, &BurstSource::valueChanged, &sink, &BurstSink::takeValue, Qt::QueuedConnection);

    emit source.valueChanged(1);
    emit source.valueChanged(2);
    emit source.valueChanged(3);
    QTRY_COMPARE(sink.values, QList<int>{3});
}

void TavApplicationServicesTest::uncompressedSignalDeliversEveryCall()
{
    BurstSource source;
    BurstSink sink;
    connect(&source, &BurstSource::otherValueChanged, &sink, &BurstSink::takeValue, Qt::QueuedConnection);

    emit source.otherValueChanged(1);
    emit source.otherValueChanged(2);
    QTRY_COMPARE(sink.values, (QList<int>{1, 2}));
}

TAV_REGISTER_APP_TEST(TavApplicationServicesTest)
#include "TavApplicationServicesTest.moc"
