#include "RunGuard.h"
#include "TavTestRegistry.h"

#include <QFile>
#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// Only a hung probe meets it: a busy machine can take minutes to start a
// process built with the sanitizers.
constexpr int probeWaitMs = 300000;
constexpr int segmentSize = 8;
// Qt keys a segment by ftok() of its key file with this project id.
constexpr int qtKeyProjectId = 'Q';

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
    void newStartSucceedsAfterOwnerCrashes();
    void segmentMetAfterConstruction_data();
    void segmentMetAfterConstruction();
    void releaseIsIdempotent();

private:
    QString _probeResult(const QString& mode);
    void _startHolder(QProcess& holder, const QString& mode);
    void _plantUnheldSegment();

    QString _key;
    QTemporaryDir _tempDir;
    // A segment this test made, removed after the case if the guard left it.
    key_t _plantedKey = -1;
    int _plantedId = -1;
};

void RunGuardTest::init()
{
    // A key of its own and a private temporary folder (where Qt keeps the
    // segment's key files) keep this test apart from a running program.
    _key = QStringLiteral("RunGuardTest-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QVERIFY(_tempDir.isValid());
    qputenv("TMPDIR", QFile::encodeName(_tempDir.path()));
}

void RunGuardTest::cleanup()
{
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

void RunGuardTest::newStartSucceedsAfterOwnerCrashes()
{
    QProcess holder;
    _startHolder(holder, QStringLiteral("crash"));
    QTRY_COMPARE_WITH_TIMEOUT(holder.state(), QProcess::NotRunning, TavTestWaits::arrivalMs);
    QCOMPARE(holder.exitStatus(), QProcess::CrashExit);

    QCOMPARE(_probeResult(QStringLiteral("try")), QStringLiteral("acquired"));
}

// What an instance that died leaves behind: a segment attached by no
// process, on the key that the guard's key file has.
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

void RunGuardTest::segmentMetAfterConstruction_data()
{
    QTest::addColumn<bool>("liveHolder");
    QTest::addColumn<bool>("askedFirst");

    QTest::newRow("left by a dead instance, acquire decides") << false << false;
    QTest::newRow("left by a dead instance, asked first") << false << true;
    QTest::newRow("held by a live instance") << true << false;
}

// The guard meets the segment only after its construction: a new temporary
// folder has no key file yet, and the key file made when the segment is
// created can get the key of a segment that an instance which died left
// under an older key file with the same low inode bits. Only a live holder
// stops the start.
void RunGuardTest::segmentMetAfterConstruction()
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
    // Whichever process won holds a segment that refuses the next start.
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

TAV_REGISTER_TEST(RunGuardTest)
#include "RunGuardTest.moc"
#include "TavTestWaits.h"
