/*
 * Checks services of the running application: showing messages to the user, saving telemetry logs,
 * reading version text, and merging bursts of queued signal calls. The tests share one
 * application, so its window and settings carry over from one to the next. Message checks read the
 * dialog in the QML window; log checks set a save folder, hand over a temporary log and look at
 * what is on disk; burst checks emit through queued connections and compare the values that
 * arrive. The first test needs the window to be absent, so it has to stay first.
 */
#include "TavApplication.h"
#include "AppSettings.h"
#include "FileContents.h"
#include "FileSizeLimit.h"
#include "MAVLinkProtocol.h"
#include "SettingsManager.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

namespace {

// Emits a burst that a queued receiver should see only once.
class BurstSource : public QObject
{
    Q_OBJECT
signals:
    // Registered for compression in initTestCase: of the calls pending for a receiver, only the
    // newest is meant to arrive.
    void valueChanged(int value);
    // Not registered, so it serves as the comparison. It has the same signature, which lets both
    // signals feed one slot and shows their relative order in one list.
    void otherValueChanged(int value);
};

// Sends the signals its base declares, as a pattern item sends its base's.
class DerivedBurstSource : public BurstSource
{
    Q_OBJECT
};

class BurstSink : public QObject
{
    Q_OBJECT
signals:
    void tookValue(int value);

public slots:
    void takeValue(int value)
    {
        values.append(value);
        emit tookValue(value);
    }

public:
    // Grows by one per delivered call and is never cleared, so a call that should have been
    // dropped spoils every later comparison.
    QList<int> values;
};

// What the user keeps in a telemetry folder beside the logs.
enum class UserEntry { None, HiddenFile, HiddenFolder, HiddenLink, DanglingLinksAtNextNames };

// Every entry of a folder, hidden ones and links too, with what it holds:
// a file's bytes, a link's target.
QMap<QString, QByteArray> folderEntries(const QDir& folder)
{
    QMap<QString, QByteArray> entries;
    // Broken links are listed only with QDir::System, and names that begin with a dot only with
    // QDir::Hidden.
    const QFileInfoList infos =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : infos) {
        // Links are tested first because isDir and reading a file both follow a link to its
        // target.
        if (info.isSymLink()) {
            entries.insert(info.fileName(), "link to " + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            entries.insert(info.fileName(), "folder");
        } else {
            entries.insert(info.fileName(), fileContents(info.absoluteFilePath()));
        }
    }
    return entries;
}

} // namespace

Q_DECLARE_METATYPE(UserEntry)

// The user-message services need the main window; the first test checks
// what happens before it exists, the rest run with the window up.
class TavApplicationServicesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void messageBeforeWindowIsDeliveredOnceItExists();
    void criticalVehicleMessagesSkipPreflightTexts_data();
    void criticalVehicleMessagesSkipPreflightTexts();
    void rebootNoticeRepeatsOnlyAfterTwoQuietMinutes();
    void missingParametersAreReportedTogether();
    void telemetryLogGetsNextFreeName();
    void telemetryLogIsKeptWhenCopyFails_data();
    void telemetryLogIsKeptWhenCopyFails();
    void killedCopyLeavesOneWholeLogAfterTheNextStart_data();
    void killedCopyLeavesOneWholeLogAfterTheNextStart();
    void telemetryLogIsKeptWithoutSaveFolder_data();
    void telemetryLogIsKeptWithoutSaveFolder();
    void parsesVersionText_data();
    void parsesVersionText();
    void compressedSignalDeliversNewestCallOnce();
    void compressedSignalOfADerivedSenderDeliversNewestCallOnce();
    void uncompressedSignalDeliversEveryCall();
    void burstAmidOtherEventsDeliversNewestOnceInPlaceOfFirst_data();
    void burstAmidOtherEventsDeliversNewestOnceInPlaceOfFirst();
    void burstAfterDeliveredBurstIsDeliveredAgain_data();
    void burstAfterDeliveredBurstIsDeliveredAgain();
    void burstsFromSeveralSendersToSeveralReceiversCompressSeparately_data();
    void burstsFromSeveralSendersToSeveralReceiversCompressSeparately();
    void burstToReceiverInOtherThreadDeliversNewestOnce();

private:
    QObject* _messageDialog();
    QString _dialogText() { return _messageDialog()->property("text").toString(); }
    void _setSaveFolder(const QString& folder);
    // QVERIFY in this helper returns from the helper alone, so a caller has to ask
    // currentTestFailed before it goes on.
    static void _placeUserEntry(UserEntry entry, const QDir& folder, const QString& name, const QString& userFile);

    // Long enough that a pending call's place in the posted events is far
    // from the end of the list.
    static constexpr int _burstLength = 200;

    QTemporaryDir _saveFolder;
};

void TavApplicationServicesTest::initTestCase()
{
    QVERIFY(tavApp());
    // The signal is registered once for the whole class. It is named by BurstSource, the class
    // that declares it, which is what the test with a derived sender builds on.
    tavApp()->addCompressedSignal(QMetaMethod::fromSignal(&BurstSource::valueChanged));
    QVERIFY(_saveFolder.isValid());
}

void TavApplicationServicesTest::init()
{
    // Every test but the first runs with the window up, also when it runs on
    // its own.
    if (qstrcmp(QTest::currentTestFunction(), "messageBeforeWindowIsDeliveredOnceItExists") != 0
        && !tavApp()->mainWindow()) {
        QVERIFY(tavApp()->_initNormalBoot());
    }
}

QObject* TavApplicationServicesTest::_messageDialog()
{
    // The dialog is searched by object name below the first root object, so this works only once
    // the window exists.
    QObject* root = tavApp()->qmlAppEngine()->rootObjects().first();
    return root->findChild<QObject*>(QStringLiteral("messageDialog"));
}

// The value goes through the setting object, so it takes effect in the running application and
// stays for later tests until one sets another folder.
void TavApplicationServicesTest::_setSaveFolder(const QString& folder)
{
    // As the settings page does: the setting is read from the file only at
    // start-up.
    tavApp()->toolbox()->settingsManager()->appSettings()->savePath()->setRawValue(folder);
}

void TavApplicationServicesTest::messageBeforeWindowIsDeliveredOnceItExists()
{
    // With no window to show it, the message has to be held by the application until the boot
    // below.
    tavApp()->showAppMessage(QStringLiteral("queued before the window"));
    QVERIFY(tavApp()->_initNormalBoot());
    QVERIFY(tavApp()->mainWindow());

    // A held message may arrive only through the event loop, so the text is polled for; without a
    // title of its own the message gets the default one.
    QTRY_COMPARE_WITH_TIMEOUT(_dialogText(), QStringLiteral("queued before the window"), TavTestWaits::arrivalMs);
    QCOMPARE(_messageDialog()->property("title").toString(), QStringLiteral("Orvane"));

    tavApp()->showAppMessage(QStringLiteral("direct"), QStringLiteral("A title"));
    QCOMPARE(_dialogText(), QStringLiteral("direct"));
    QCOMPARE(_messageDialog()->property("title").toString(), QStringLiteral("A title"));
}

void TavApplicationServicesTest::criticalVehicleMessagesSkipPreflightTexts_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("raised");
    // Upper and lower case matter for PreArm but not for preflight: "prearm: battery low" is
    // shown, while "preflight fail: gyro" and its upper-case form are held back.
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
    // Puts known text in the dialog first, so that a held-back message shows as text that has not
    // changed.
    tavApp()->showAppMessage(QStringLiteral("before"));
    tavApp()->showCriticalVehicleMessage(message);
    QCOMPARE(_dialogText(), raised ? message : QStringLiteral("before"));
    QCOMPARE(_messageDialog()->property("title").toString(),
             raised ? QStringLiteral("飞控消息") : QStringLiteral("Orvane"));
}

void TavApplicationServicesTest::rebootNoticeRepeatsOnlyAfterTwoQuietMinutes()
{
    // A clock of the test's own; the lambda reads this variable by reference, so each change of it
    // moves the application's time.
    QTime now(10, 0, 0);
    tavApp()->setTimeOfDaySource([&now] { return now; });
    // The steps add up to 10:00:00, 10:00:30, 10:02:10 and 10:04:11. The third call comes 130
    // seconds after the notice was shown but only 100 after the second call, so a held-back call
    // restarts the two minutes too. The fourth comes 121 seconds after the third and is shown.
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
    // The lambda refers to a local of this function, so the real clock has to be back before the
    // function ends.
    tavApp()->setTimeOfDaySource(&QTime::currentTime);
}

void TavApplicationServicesTest::missingParametersAreReportedTogether()
{
    // The same pair is reported twice on purpose: it appears once in the text, which joins number
    // and name as "1:A".
    tavApp()->reportMissingParameter(1, QStringLiteral("A"));
    tavApp()->reportMissingParameter(1, QStringLiteral("A"));
    tavApp()->reportMissingParameter(2, QStringLiteral("B"));
    QTRY_VERIFY_WITH_TIMEOUT(_dialogText().endsWith(QStringLiteral("Missing params: 1:A, 2:B")),
                             TavTestWaits::arrivalMs);
}

void TavApplicationServicesTest::telemetryLogGetsNextFreeName()
{
    _setSaveFolder(_saveFolder.path());
    const QDir telemetry(_saveFolder.path() + "/Telemetry");
    QVERIFY(QDir().mkpath(telemetry.path()));

    // Occupy the plain names of this second and the next few, so the save
    // has to step to ".1" whatever second it runs in.
    const QDateTime start = QDateTime::currentDateTime();
    // Covers the start second and the four after it: a start at 10:00:58 takes the names up to
    // 10-01-02.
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
    // The pattern leaves out the empty files made above, whose names have no ".1" before the
    // ending, so just the saved log is counted.
    const QStringList saved = telemetry.entryList({"*.1.tlog"}, QDir::Files);
    QCOMPARE(saved.count(), 1);
    QFile savedLog(telemetry.filePath(saved.first()));
    QVERIFY(savedLog.open(QIODevice::ReadOnly));
    QCOMPARE(savedLog.readAll(), QByteArray("telemetry bytes"));
}

void TavApplicationServicesTest::telemetryLogIsKeptWhenCopyFails_data()
{
    QTest::addColumn<bool>("diskFills");
    QTest::addColumn<QString>("reason");

    // A folder nobody can create files in, not even root.
    QTest::newRow("folder refuses new files") << false << QString();
    QTest::newRow("disk full part way") << true << QStringLiteral("File too large");
}

void TavApplicationServicesTest::telemetryLogIsKeptWhenCopyFails()
{
    QFETCH(bool, diskFills);
    QFETCH(QString, reason);

    QTemporaryDir saveFolder;
    const QString telemetry = saveFolder.path() + "/Telemetry";
    if (diskFills) {
        QVERIFY(QDir().mkpath(telemetry));
    } else {
        // Through the link the Telemetry folder exists, so the save gets as far as the copy and
        // fails there rather than over a missing folder.
        QVERIFY(QFile::link("/proc", telemetry));
    }
    _setSaveFolder(saveFolder.path());

    const QString tempLog = saveFolder.path() + "/flight.mavlink";
    // 200 * 1024 is 204800 bytes, so the limit below is 102400 when the disk is to fill, and
    // 409600, too large to matter, when it is not.
    const QByteArray flight(200 * 1024, 'f');
    QFile log(tempLog);
    QVERIFY(log.open(QIODevice::WriteOnly));
    QCOMPARE(log.write(flight), qint64(flight.size()));
    log.close();

    {
        const FileSizeLimit limit(diskFills ? flight.size() / 2 : flight.size() * 2);
        tavApp()->saveTelemetryLogOnMainThread(tempLog);
    }
    QVERIFY(_dialogText().startsWith(QStringLiteral("Unable to save telemetry log. Error copying telemetry to")));
    QVERIFY2(_dialogText().contains(reason), qPrintable(_dialogText()));
    QVERIFY(_dialogText().endsWith(
        QStringLiteral("The log is kept in '%1' and offered again at the next start.").arg(tempLog)));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), flight);
    // No half copy is left for a whole log.
    if (diskFills) QCOMPARE(QDir(telemetry).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TavApplicationServicesTest::_placeUserEntry(UserEntry entry, const QDir& folder, const QString& name,
                                                 const QString& userFile)
{
    switch (entry) {
    case UserEntry::None:
        return;
    case UserEntry::HiddenFile: {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("the user's own notes") > 0);
        return;
    }
    case UserEntry::HiddenFolder:
        QVERIFY(folder.mkdir(name));
        return;
    case UserEntry::HiddenLink:
        QVERIFY(QFile::link(userFile, folder.filePath(name)));
        return;
    case UserEntry::DanglingLinksAtNextNames: {
        // The plain names of this second and the next few, whatever second
        // the save runs in.
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = 0; second < 5; ++second) {
            const QString plainName = now.addSecs(second).toString("yyyy-MM-dd hh-mm-ss") + ".tlog";
            // Nothing named gone exists, so each link is broken: QFile::exists follows it and
            // reports false although the name is taken.
            QVERIFY(QFile::link(folder.filePath("gone/" + plainName), folder.filePath(plainName)));
        }
        return;
    }
    }
}

void TavApplicationServicesTest::killedCopyLeavesOneWholeLogAfterTheNextStart_data()
{
    QTest::addColumn<UserEntry>("userEntry");
    // "%1" stands for the date of a log saved on another day.
    QTest::addColumn<QString>("name");

    QTest::newRow("nothing else in the folder") << UserEntry::None << QString();
    QTest::newRow("user's hidden file named like a copy") << UserEntry::HiddenFile << ".notes.tlog.copying";
    // This name begins exactly like a copy's and differs only in its ending, so matching by the
    // start alone would take the user's file for a leftover.
    QTest::newRow("user's hidden file past a copy's name") << UserEntry::HiddenFile << ".%1.tlog.copying.keep";
    QTest::newRow("hidden folder under a copy's name") << UserEntry::HiddenFolder << ".%1.tlog.copying";
    QTest::newRow("hidden link under a copy's name") << UserEntry::HiddenLink << ".%1.tlog.copying";
    QTest::newRow("dangling links at the next names") << UserEntry::DanglingLinksAtNextNames << QString();
}

// The program ends during the copy of a log, killed by the system at
// 204800 of 524288 bytes; the next start copies the log left in the
// temporary folder.
void TavApplicationServicesTest::killedCopyLeavesOneWholeLogAfterTheNextStart()
{
    QFETCH(UserEntry, userEntry);
    QFETCH(QString, name);

    QTemporaryDir saveFolder;
    const QDir telemetry(saveFolder.path() + "/Telemetry");
    QVERIFY(QDir().mkpath(telemetry.path()));
    _setSaveFolder(saveFolder.path());
    const QString userFile = saveFolder.path() + "/user.txt";
    QFile user(userFile);
    QVERIFY(user.open(QIODevice::WriteOnly));
    QVERIFY(user.write("kept outside the telemetry folder") > 0);
    user.close();
    // Two days back, so that no name made from this date meets one the save takes from the current
    // time.
    const QDateTime earlier = QDateTime::currentDateTime().addDays(-2);
    _placeUserEntry(userEntry, telemetry, QString(name).replace("%1", earlier.toString("yyyy-MM-dd hh-mm-ss")),
                    userFile);
    // Goes with the QVERIFY calls in the helper: without this the test would carry on with an
    // entry that was never placed.
    if (QTest::currentTestFailed()) return;
    const QMap<QString, QByteArray> usersOwn = folderEntries(telemetry);

    QVERIFY(QDir().mkpath(MAVLinkProtocol::tempLogFolder()));
    const QString tempLog = MAVLinkProtocol::tempLogFolder() + "/FlightData104857.mavlink";
    QByteArray flight(512 * 1024, '\0');
    char* bytes = flight.data();
    // The first term repeats every 256 bytes and the second moves it on by one every 509, so
    // stretches of the log differ: byte 1 is 13, byte 256 is 0 again, byte 512 is 1. A piece lost
    // or out of place shows in the comparison.
    for (int i = 0; i < flight.size(); ++i) bytes[i] = char((i * 13 + i / 509) & 0xff);
    QFile log(tempLog);
    QVERIFY(log.open(QIODevice::WriteOnly));
    QCOMPARE(log.write(flight), qint64(flight.size()));
    log.close();
    // On Unix Qt reports the rights of a file of the current user under both the Owner and the
    // User flags, so both are needed for the equality check further down.
    const QFile::Permissions privateFile = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QVERIFY(log.setPermissions(privateFile));
    // Removes the log also when a check returns early, so that it is not left for a later start to
    // find.
    const auto removeLog = qScopeGuard([&] { QFile::remove(tempLog); });

    qRegisterMetaType<QProcess::ExitStatus>();
    QProcess copy;
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    QSignalSpy finished(&copy, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // The arguments are the log, the name to copy it to and 204800, the size at which the copy is
    // to be cut off. The name lies 60 seconds past that of the user's entry, so the two do not
    // collide.
    copy.start(QStringLiteral(TAV_COPY_PROBE),
               {tempLog, telemetry.filePath(earlier.addSecs(60).toString("yyyy-MM-dd hh-mm-ss") + ".tlog"),
                QString::number(200 * 1024)});
    QVERIFY(finished.wait(TavTestWaits::arrivalMs));
    // A process ended by a signal is reported as CrashExit; a normal exit would mean that the copy
    // was not cut off.
    QCOMPARE(copy.exitStatus(), QProcess::CrashExit);
    // The killed copy left its part hidden, and never readable by others.
    QMap<QString, QByteArray> left = folderEntries(telemetry);
    for (const QString& own : usersOwn.keys()) left.remove(own);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().size(), 200 * 1024);
    QVERIFY2(left.firstKey().startsWith(QLatin1Char('.')), qPrintable(left.firstKey()));
    // Clearing the owner's bits leaves those for group, others and execution, and none of them may
    // be set.
    QCOMPARE(QFile::permissions(telemetry.filePath(left.firstKey())) & ~privateFile, QFile::Permissions());

    // Stands in for the next start. The checks follow without a wait, so the handling has to be
    // complete when emit returns.
    emit tavApp()->checkForLostLogFiles();

    QVERIFY(!QFile::exists(tempLog));
    QMap<QString, QByteArray> saved = folderEntries(telemetry);
    // take also removes the entry, so that what remains in saved is what the application itself
    // made.
    for (auto entry = usersOwn.cbegin(); entry != usersOwn.cend(); ++entry) {
        QCOMPARE(saved.take(entry.key()), entry.value());
    }
    // One entry means that the cut-off copy is gone too, not merely joined by a whole log.
    QCOMPARE(saved.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d(\\.\\d+)?\\.tlog$"))
                 .match(saved.firstKey())
                 .hasMatch(),
             qPrintable(saved.firstKey()));
    QVERIFY(saved.first() == flight);
    // The saved log must be no more open than the temporary one: it keeps its owner-only rights.
    QCOMPARE(QFile::permissions(telemetry.filePath(saved.firstKey())), privateFile);
    QCOMPARE(fileContents(userFile), QByteArray("kept outside the telemetry folder"));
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

    // Apart from the save folder, since that one may just have been removed and the log must
    // survive.
    QTemporaryDir tempFolder;
    const QString tempLog = tempFolder.path() + "/flight.mavlink";
    QFile log(tempLog);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("the only record of a flight");
    log.close();

    tavApp()->saveTelemetryLogOnMainThread(tempLog);

    // The whole text is compared. A reason without %1 passes through arg unchanged.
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
    // A match needs a v and three numbers, and other text may stand before or after them.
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
    // Rows that fail expect 0, 0, 0, so a refused text must not leave parts behind: "v1.2" may not
    // yield 1 and 2.
    QCOMPARE(TavApplication::_parseVersionText(text, parsedMajor, parsedMinor, parsedBuild), ok);
    QCOMPARE(parsedMajor, major);
    QCOMPARE(parsedMinor, minor);
    QCOMPARE(parsedBuild, build);
}

void TavApplicationServicesTest::compressedSignalDeliversNewestCallOnce()
{
    BurstSource source;
    BurstSink sink;
    connect(&source, &BurstSource::valueChanged, &sink, &BurstSink::takeValue, Qt::QueuedConnection);

    // The queued connection posts each call as an event though sender and receiver share a thread,
    // so all three calls are made before the first delivery.
    emit source.valueChanged(1);
    emit source.valueChanged(2);
    emit source.valueChanged(3);
    // 1 and 2 are dropped. Had either arrived, the list would have kept it and never become equal
    // to just 3.
    QTRY_COMPARE_WITH_TIMEOUT(sink.values, QList<int>{3}, TavTestWaits::arrivalMs);
}

void TavApplicationServicesTest::compressedSignalOfADerivedSenderDeliversNewestCallOnce()
{
    // The sender's own class is not the one the signal was registered with, so a lookup by the
    // sender's class alone would miss it.
    DerivedBurstSource source;
    BurstSink sink;
    connect(&source, &BurstSource::valueChanged, &sink, &BurstSink::takeValue, Qt::QueuedConnection);
    connect(&source, &BurstSource::otherValueChanged, &sink, &BurstSink::takeValue, Qt::QueuedConnection);

    emit source.valueChanged(1);
    emit source.valueChanged(2);
    emit source.valueChanged(3);
    emit source.otherValueChanged(4);
    emit source.otherValueChanged(5);
    QTRY_COMPARE_WITH_TIMEOUT(sink.values, (QList<int>{3, 4, 5}), TavTestWaits::arrivalMs);
}

void TavApplicationServicesTest::uncompressedSignalDeliversEveryCall()
{
    BurstSource source;
    BurstSink sink;
    connect(&source, &BurstSource::otherValueChanged, &sink, &BurstSink::takeValue, Qt::QueuedConnection);

    emit source.otherValueChanged(1);
    emit source.otherValueChanged(2);
    QTRY_COMPARE_WITH_TIMEOUT(sink.values, (QList<int>{1, 2}), TavTestWaits::arrivalMs);
}

void TavApplicationServicesTest::burstAmidOtherEventsDeliversNewestOnceInPlaceOfFirst_data()
{
    QTest::addColumn<int>("callsBetween");
    QTest::addColumn<int>("deletesBetween");

    QTest::newRow("burst alone") << 0 << 0;
    QTest::newRow("other calls to the receiver between") << 3 << 0;
    QTest::newRow("deferred deletes between") << 0 << 3;
    QTest::newRow("calls and deletes between") << 2 << 2;
}

void TavApplicationServicesTest::burstAmidOtherEventsDeliversNewestOnceInPlaceOfFirst()
{
    QFETCH(int, callsBetween);
    QFETCH(int, deletesBetween);
    BurstSource source;
    BurstSink sink;
    QObject doomedOwner;
    connect(&source, &BurstSource::valueChanged, &sink, &BurstSink::takeValue, Qt::QueuedConnection);
    connect(&source, &BurstSource::otherValueChanged, &sink, &BurstSink::takeValue, Qt::QueuedConnection);

    // Value 199 comes first although it is emitted late: it takes the place of the burst's first
    // call, ahead of every other call.
    QList<int> expected{_burstLength - 1};
    for (int value = 0; value < _burstLength; ++value) {
        emit source.valueChanged(value);
        for (int call = 0; call < callsBetween; ++call) {
            // Gives each other call a negative number of its own, so it cannot be mistaken for a
            // burst value: with 3 calls between, value 2 and call 1 give -8.
            const int otherValue = -1 - (value * callsBetween + call);
            emit source.otherValueChanged(otherValue);
            expected.append(otherValue);
        }
        for (int deletion = 0; deletion < deletesBetween; ++deletion) {
            (new QObject(&doomedOwner))->deleteLater();
        }
    }

    QTRY_COMPARE_WITH_TIMEOUT(sink.values, expected, TavTestWaits::arrivalMs);
    // Deferred deletes are posted events too; each one must still run while the calls around it
    // are merged.
    QTRY_VERIFY_WITH_TIMEOUT(doomedOwner.children().isEmpty(), TavTestWaits::arrivalMs);
}

void TavApplicationServicesTest::burstAfterDeliveredBurstIsDeliveredAgain_data()
{
    QTest::addColumn<bool>("eventLoopBetween");

    // The event loop compacts the posted events, so other events take the
    // delivered call's place; sending only the receiver's events leaves the
    // delivered call's place empty.
    QTest::newRow("event loop ran between") << true;
    QTest::newRow("receiver's events sent between") << false;
}

void TavApplicationServicesTest::burstAfterDeliveredBurstIsDeliveredAgain()
{
    QFETCH(bool, eventLoopBetween);
    BurstSource source;
    BurstSink sink;
    connect(&source, &BurstSource::valueChanged, &sink, &BurstSink::takeValue, Qt::QueuedConnection);
    connect(&source, &BurstSource::otherValueChanged, &sink, &BurstSink::takeValue, Qt::QueuedConnection);

    // Sending every pending event empties the posted-event list, so that the
    // first burst's call sits where the second burst's other calls go.
    QCoreApplication::sendPostedEvents();
    const auto postBurst = [&source](int first) {
        for (int value = first; value < first + _burstLength; ++value) {
            emit source.valueChanged(value);
        }
    };
    // Other calls ahead of each burst make its calls go through compression;
    // those ahead of the second one take the first one's place in the list.
    emit source.otherValueChanged(-1);
    postBurst(1000);
    if (eventLoopBetween) {
        QTRY_COMPARE_WITH_TIMEOUT(sink.values.size(), 2, TavTestWaits::arrivalMs);
    } else {
        QCoreApplication::sendPostedEvents(&sink, QEvent::MetaCall);
    }
    // The burst ran from 1000 to 1199, so only 1199 follows the -1 sent ahead of it.
    QList<int> expected{-1, 1000 + _burstLength - 1};
    QCOMPARE(sink.values, expected);

    // Sends 200 calls, -2 down to -201, as many as the burst has.
    for (int otherValue = -2; otherValue > -2 - _burstLength; --otherValue) {
        emit source.otherValueChanged(otherValue);
        expected.append(otherValue);
    }
    postBurst(2000);
    expected.append(2000 + _burstLength - 1);
    QTRY_COMPARE_WITH_TIMEOUT(sink.values, expected, TavTestWaits::arrivalMs);
}

void TavApplicationServicesTest::burstsFromSeveralSendersToSeveralReceiversCompressSeparately_data()
{
    QTest::addColumn<int>("receiverCount");

    QTest::newRow("two receivers") << 2;
    // Enough receivers that the previous round's places, all delivered,
    // outnumber the pending events.
    QTest::newRow("many receivers") << 100;
}

void TavApplicationServicesTest::burstsFromSeveralSendersToSeveralReceiversCompressSeparately()
{
    QFETCH(int, receiverCount);
    constexpr int rounds = 2;
    // Larger than the burst length, so the two senders' values never overlap: 0 to 199 and 1000 to
    // 1199.
    constexpr int secondSenderOffset = 1000;
    BurstSource firstSource;
    BurstSource secondSource;

    // Fresh receivers each round, so that the previous round's are gone.
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<BurstSink>> sinks;
        for (int receiver = 0; receiver < receiverCount; ++receiver) {
            sinks.push_back(std::make_unique<BurstSink>());
            BurstSink* sink = sinks.back().get();
            connect(&firstSource, &BurstSource::valueChanged, sink, &BurstSink::takeValue, Qt::QueuedConnection);
            connect(&secondSource, &BurstSource::valueChanged, sink, &BurstSink::takeValue, Qt::QueuedConnection);
        }
        for (int value = 0; value < _burstLength; ++value) {
            // The senders take turns, so the pending calls of one are mixed with those of the
            // other. With 100 receivers a round makes 40000 calls before merging.
            emit firstSource.valueChanged(value);
            emit secondSource.valueChanged(secondSenderOffset + value);
        }

        // One value per sender, 199 and 1199, in the order in which the senders first emitted.
        const QList<int> expected{_burstLength - 1, secondSenderOffset + _burstLength - 1};
        for (const auto& sink : sinks) {
            QTRY_COMPARE_WITH_TIMEOUT(sink->values, expected, TavTestWaits::arrivalMs);
        }
    }
}

void TavApplicationServicesTest::burstToReceiverInOtherThreadDeliversNewestOnce()
{
    BurstSource source;
    // Lives in the test's thread and gets the values by queued call, so the test never reads
    // sink.values while the other thread may be writing to it.
    BurstSink collector;
    QThread thread;
    QSemaphore burstPosted;
    BurstSink sink;
    sink.moveToThread(&thread);
    connect(&source, &BurstSource::valueChanged, &sink, &BurstSink::takeValue, Qt::QueuedConnection);
    connect(&sink, &BurstSink::tookValue, &collector, &BurstSink::takeValue, Qt::QueuedConnection);
    thread.start();
    // Declared last and so run first on leaving: the thread has stopped before sink and
    // burstPosted, which it uses, are destroyed.
    const auto stopThread = qScopeGuard([&thread] {
        thread.quit();
        thread.wait();
    });

    // The receiver's thread waits until the whole burst is posted, so that
    // none of it is delivered early.
    QMetaObject::invokeMethod(
        &sink, [&burstPosted] { burstPosted.acquire(); }, Qt::QueuedConnection);
    for (int value = 0; value < _burstLength; ++value) {
        emit source.valueChanged(value);
    }
    burstPosted.release();

    QTRY_COMPARE_WITH_TIMEOUT(collector.values, QList<int>{_burstLength - 1}, TavTestWaits::arrivalMs);
}

TAV_REGISTER_APP_TEST(TavApplicationServicesTest)
#include "TavApplicationServicesTest.moc"
