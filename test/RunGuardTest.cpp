#include "RunGuard.h"
#include "TavTestRegistry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <grp.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only a hung probe meets it: a busy machine can take minutes to start a
// process built with the sanitizers.
constexpr int probeWaitMs = 300000;
// Rounds of starts at once, each a few milliseconds.
constexpr int togetherRounds = 150;
constexpr int mostProbesTogether = 3;
// What an older build used: an 8-byte segment keyed by ftok() of a key file
// with Qt's project id.
constexpr int segmentSize = 8;
constexpr int qtKeyProjectId = 'Q';
// "nobody" on Debian: a user other than the one the test runs as.
constexpr uid_t otherUserId = 65534;

// A probe run as another user, as a second user on the machine starts one.
class OtherUserProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        if (::setgroups(0, nullptr) != 0 || ::setgid(otherUserId) != 0 || ::setuid(otherUserId) != 0) {
            ::_exit(EXIT_FAILURE);
        }
    }
};

} // namespace

// The guard is checked across real processes: a probe program acquires,
// holds or crashes while this test asks from the outside.
class RunGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void hashKeyIsSha1OfKeyAndSuffix_data();
    void hashKeyIsSha1OfKeyAndSuffix();
    void secondProcessIsRefusedWhileFirstHolds();
    void newStartSucceedsAfterOwnerQuits();
    void newStartSucceedsAfterOwnerDies_data();
    void newStartSucceedsAfterOwnerDies();
    void onlyALiveHolderRefuses_data();
    void onlyALiveHolderRefuses();
    void releaseIsIdempotent();
    void startWithoutLockFileLogsTheReason();
    void anotherUsersInstanceRefusesNothing_data();
    void anotherUsersInstanceRefusesNothing();
    void startsAtOnceLeaveOneHolderAndNoneHung_data();
    void startsAtOnceLeaveOneHolderAndNoneHung();

private:
    QString _probeResult(const QString& mode);
    void _startHolder(QProcess& holder, const QString& mode);
    void _plantUnheldSegment();
    void _startTogether(int count, const QString& folder, int round);
    static QString _answer(QProcess& probe);

    QString _key;
    QTemporaryDir _tempDir;
    // The probes that start guards at once, round after round; any still
    // running when a case ends is killed, a hung one included.
    std::vector<std::unique_ptr<QProcess>> _together;
    // A segment this test made, removed after the case if the guard left it.
    key_t _plantedKey = -1;
    int _plantedId = -1;
};

void RunGuardTest::init()
{
    // A key of its own and a private temporary folder (where the guard keeps
    // its lock file) keep this test apart from a running program.
    _key = QStringLiteral("RunGuardTest-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QVERIFY(_tempDir.isValid());
    qputenv("TMPDIR", QFile::encodeName(_tempDir.path()));
}

void RunGuardTest::cleanup()
{
    for (const std::unique_ptr<QProcess>& probe : _together) {
        probe->kill();
        probe->waitForFinished(probeWaitMs);
    }
    _together.clear();
    if (_plantedId < 0) {
        return;
    }
    // Only the planted segment itself, never one that took its id since.
    shmid_ds status {};
    if (::shmctl(_plantedId, IPC_STAT, &status) == 0 && status.shm_perm.__key == _plantedKey &&
        status.shm_nattch == 0) {
        ::shmctl(_plantedId, IPC_RMID, nullptr);
    }
    _plantedId = -1;
    _plantedKey = -1;
}

void RunGuardTest::hashKeyIsSha1OfKeyAndSuffix_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("hash");
    // sha1("abc"): the suffix is appended to the key before hashing.
    QTest::newRow("split input") << "a" << "bc" << "a9993e364706816aba3e25717850c26c9cd0d89d";
    QTest::newRow("empty suffix") << "abc" << "" << "a9993e364706816aba3e25717850c26c9cd0d89d";
}

void RunGuardTest::hashKeyIsSha1OfKeyAndSuffix()
{
    QFETCH(QString, key);
    QFETCH(QString, suffix);
    QFETCH(QString, hash);
    QCOMPARE(RunGuard::hashKey(key, suffix), hash);
    QCOMPARE(RunGuard::hashKey(key, suffix).length(), 40);
}

QString RunGuardTest::_probeResult(const QString& mode)
{
    QProcess probe;
    probe.start(QStringLiteral(TAV_RUN_GUARD_PROBE), {_key, mode});
    if (!probe.waitForFinished(probeWaitMs)) {
        return QStringLiteral("timeout");
    }
    return QString::fromLatin1(probe.readAllStandardOutput()).trimmed();
}

void RunGuardTest::_startHolder(QProcess& holder, const QString& mode)
{
    holder.start(QStringLiteral(TAV_RUN_GUARD_PROBE), {_key, mode});
    QVERIFY(holder.waitForStarted(probeWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() == QProcess::NotRunning, probeWaitMs);
    QCOMPARE(QString::fromLatin1(holder.readLine()).trimmed(), QStringLiteral("holding"));
}

void RunGuardTest::secondProcessIsRefusedWhileFirstHolds()
{
    QProcess holder;
    _startHolder(holder, QStringLiteral("hold"));

    QCOMPARE(_probeResult(QStringLiteral("try")), QStringLiteral("refused"));
    RunGuard guard(_key);
    QVERIFY(guard.anotherInstanceRunning());
    QVERIFY(!guard.acquire());

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(probeWaitMs));
    QCOMPARE(holder.exitCode(), 0);
}

void RunGuardTest::newStartSucceedsAfterOwnerQuits()
{
    QProcess holder;
    _startHolder(holder, QStringLiteral("hold"));
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(probeWaitMs));

    QCOMPARE(_probeResult(QStringLiteral("try")), QStringLiteral("acquired"));
}

void RunGuardTest::newStartSucceedsAfterOwnerDies_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("aborted") << false;
    QTest::newRow("killed") << true;
}

// Neither way of dying runs a line of the owner's own: the lock is let go by
// the kernel, with the process.
void RunGuardTest::newStartSucceedsAfterOwnerDies()
{
    QFETCH(bool, killed);

    QProcess holder;
    _startHolder(holder, killed ? QStringLiteral("hold") : QStringLiteral("crash"));
    if (killed) {
        holder.kill();
    }
    QTRY_COMPARE_WITH_TIMEOUT(holder.state(), QProcess::NotRunning, TavTestWaits::arrivalMs);
    QCOMPARE(holder.exitStatus(), QProcess::CrashExit);

    QCOMPARE(_probeResult(QStringLiteral("try")), QStringLiteral("acquired"));
}

// What an older build that died leaves behind: its 8-byte segment,
// attached by no process, on the key of its key file in this folder.
void RunGuardTest::_plantUnheldSegment()
{
    const QSharedMemory guardSegment(RunGuard::hashKey(_key, QStringLiteral("_sharedmemKey")));
    QFile keyFile(guardSegment.nativeKey());
    QVERIFY2(keyFile.open(QIODevice::WriteOnly), qPrintable(keyFile.errorString()));
    keyFile.close();
    _plantedKey = ::ftok(QFile::encodeName(keyFile.fileName()).constData(), qtKeyProjectId);
    QVERIFY2(_plantedKey != -1, std::strerror(errno));
    _plantedId = ::shmget(_plantedKey, segmentSize, 0600 | IPC_CREAT | IPC_EXCL);
    QVERIFY2(_plantedId != -1, std::strerror(errno));
}

void RunGuardTest::onlyALiveHolderRefuses_data()
{
    QTest::addColumn<bool>("liveHolder");
    QTest::addColumn<bool>("askedFirst");

    QTest::newRow("segment an older build left, acquire decides") << false << false;
    QTest::newRow("segment an older build left, asked first") << false << true;
    QTest::newRow("held by a live instance") << true << false;
    QTest::newRow("held by a live instance, asked first") << true << true;
}

// What the guard meets after its construction decides: a live holder stops
// the start, the segment an older build left when it died does not.
void RunGuardTest::onlyALiveHolderRefuses()
{
    QFETCH(bool, liveHolder);
    QFETCH(bool, askedFirst);

    RunGuard guard(_key);
    QProcess holder;
    if (liveHolder) {
        _startHolder(holder, QStringLiteral("hold"));
    } else {
        _plantUnheldSegment();
    }
    if (QTest::currentTestFailed()) {
        return;
    }

    if (askedFirst) {
        QCOMPARE(guard.anotherInstanceRunning(), liveHolder);
    }
    QCOMPARE(guard.acquire(), !liveHolder);
    // Whichever process won holds the lock that refuses the next start.
    QCOMPARE(_probeResult(QStringLiteral("try")), QStringLiteral("refused"));

    if (liveHolder) {
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(probeWaitMs));
        QCOMPARE(holder.exitCode(), 0);
    }
}

void RunGuardTest::releaseIsIdempotent()
{
    RunGuard guard(_key);
    QVERIFY(guard.acquire());
    QVERIFY(!guard.anotherInstanceRunning());
    guard.release();
    guard.release();
    QCOMPARE(_probeResult(QStringLiteral("try")), QStringLiteral("acquired"));
}

// The guard is the first thing the program does, so its warning is the
// process's first message: the reason logged is the system's own for the
// lock file, here a temporary folder that is a file.
void RunGuardTest::startWithoutLockFileLogsTheReason()
{
    QFile notAFolder(_tempDir.filePath(QStringLiteral("not-a-folder")));
    QVERIFY2(notAFolder.open(QIODevice::WriteOnly), qPrintable(notAFolder.errorString()));
    notAFolder.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), notAFolder.fileName());
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(TAV_RUN_GUARD_PROBE), {_key, QStringLiteral("try")});
    QVERIFY(probe.waitForFinished(probeWaitMs));

    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), QStringLiteral("refused"));
    const QString log = QString::fromLocal8Bit(probe.readAllStandardError());
    QVERIFY2(log.contains(QLatin1String(std::strerror(ENOTDIR))), qPrintable(log));
}

void RunGuardTest::anotherUsersInstanceRefusesNothing_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("while it runs") << true;
    QTest::newRow("after it ended") << false;
}

// One instance per user, in the temporary folder that all users share when
// none is set: what an instance of another user holds or left there, a file
// this user can neither open nor remove, never refuses a start.
void RunGuardTest::anotherUsersInstanceRefusesNothing()
{
    QFETCH(bool, running);
    if (::geteuid() != 0) {
        QSKIP("Only the superuser can start a process as another user.");
    }
    QTemporaryDir shared(QStringLiteral("/tmp/RunGuardTest-XXXXXX"));
    QVERIFY(shared.isValid());
    QVERIFY2(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0, std::strerror(errno));
    qputenv("TMPDIR", QFile::encodeName(shared.path()));

    RunGuard guard(_key);
    QVERIFY(guard.acquire());
    if (!running) {
        guard.release();
    }
    OtherUserProcess probe;
    probe.start(QStringLiteral(TAV_RUN_GUARD_PROBE), {_key, QStringLiteral("try")});
    QVERIFY(probe.waitForFinished(probeWaitMs));
    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), QStringLiteral("acquired"));
}

void RunGuardTest::startsAtOnceLeaveOneHolderAndNoneHung_data()
{
    QTest::addColumn<bool>("newFolderEachRound");
    QTest::newRow("new temporary folder each round") << true;
    QTest::newRow("one temporary folder") << false;
}

// Instances started within a millisecond of each other, round after round,
// as a double click or a script starts them: exactly one holds, the others
// are refused, and each one ends when it should. What goes wrong here goes
// wrong in few rounds of many, so the rounds are many and cheap: a guard's
// start and end in probes that stay. A hung start never answers, and the
// bounded wait for its answer fails the case.
void RunGuardTest::startsAtOnceLeaveOneHolderAndNoneHung()
{
    QFETCH(bool, newFolderEachRound);

    for (int i = 0; i < mostProbesTogether; ++i) {
        _together.push_back(std::make_unique<QProcess>());
        _together.back()->start(QStringLiteral(TAV_RUN_GUARD_PROBE), {_key, QStringLiteral("rounds")});
        QVERIFY(_together.back()->waitForStarted(probeWaitMs));
    }
    for (int round = 0; round < togetherRounds; ++round) {
        QString folder = _tempDir.path();
        if (newFolderEachRound) {
            folder = _tempDir.filePath(QString::number(round));
            QVERIFY(QDir().mkpath(folder));
        }
        // Two or three at once, in turns.
        _startTogether(round % 2 == 0 ? mostProbesTogether : mostProbesTogether - 1, folder, round);
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    for (const std::unique_ptr<QProcess>& probe : _together) {
        probe->closeWriteChannel();
        QVERIFY(probe->waitForFinished(probeWaitMs));
        QCOMPARE(probe->exitCode(), 0);
    }
}

// The first probes of the fixture each make a guard in the folder at once:
// the lines go out one right after the other, each written through at once
// rather than when its probe is next waited for.
void RunGuardTest::_startTogether(int count, const QString& folder, int round)
{
    const QByteArray line = QFile::encodeName(folder) + '\n';
    for (int i = 0; i < count; ++i) {
        _together[i]->write(line);
        QVERIFY(_together[i]->waitForBytesWritten(TavTestWaits::arrivalMs));
    }

    QProcess* holder = nullptr;
    for (int i = 0; i < count; ++i) {
        const QString answer = _answer(*_together[i]);
        if (answer == QLatin1String("holding")) {
            QVERIFY2(!holder, qPrintable(QStringLiteral("round %1: two holders").arg(round)));
            holder = _together[i].get();
            continue;
        }
        QVERIFY2(answer == QLatin1String("refused"),
                 qPrintable(QStringLiteral("round %1: a start answered \"%2\"").arg(round).arg(answer)));
        QVERIFY2(_answer(*_together[i]) == QLatin1String("ended"),
                 qPrintable(QStringLiteral("round %1: a refused start hung at its end").arg(round)));
    }
    QVERIFY2(holder, qPrintable(QStringLiteral("round %1: every start refused").arg(round)));

    holder->write("end\n");
    QVERIFY2(_answer(*holder) == QLatin1String("ended"),
             qPrintable(QStringLiteral("round %1: the holder hung at its end").arg(round)));
}

// The probe's next line, or nothing when it did not come in time or the probe
// ended: a hung start never answers.
QString RunGuardTest::_answer(QProcess& probe)
{
    const QDeadlineTimer deadline(TavTestWaits::arrivalMs);
    while (!probe.canReadLine()) {
        if (!probe.waitForReadyRead(int(deadline.remainingTime()))) {
            return QString();
        }
    }
    return QString::fromLatin1(probe.readLine()).trimmed();
}

TAV_REGISTER_TEST(RunGuardTest)
#include "RunGuardTest.moc"
#include "TavTestWaits.h"
