#include "RunGuard.h"
#include "TavTestRegistry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <fcntl.h>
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

const QString runtimeVariable = QStringLiteral("XDG_RUNTIME_DIR");
const QString tempVariable = QStringLiteral("TMPDIR");

// Where a row keeps the guard's folders, and what it made odd there first.
enum class Place {
    RuntimeFolder,
    RuntimeFolderOpenToOthers,
    RuntimeFolderOfAnotherUser,
    RuntimeFolderMissing,
    TemporaryFolder,
    LockFileOfAnotherUser,
    LockFileOfAnotherUserOpenToAll,
    LinkInPlaceOfLockFile,
    TemporaryFolderNotWritable,
    TemporaryFolderAFile,
    TemporaryFolderMissing,
};

// The folder where a start holds its lock, if any.
enum class LockedIn { Nowhere, RuntimeFolder, TemporaryFolder };

// The folders of one row, below a folder that every user may enter: a probe
// run as another user must reach them.
struct Folders {
    QString runtime;
    QString temp;
    // Where the probe is started: a lock file must never land there.
    QString work;
    // Where nothing is, for a folder that is missing or a file.
    QString missing;
};

} // namespace

Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(LockedIn)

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
    void startsUnlessALiveInstanceHolds_data();
    void startsUnlessALiveInstanceHolds();
    void oneInstanceWithOrWithoutRuntimeFolder_data();
    void oneInstanceWithOrWithoutRuntimeFolder();
    void anotherUsersInstanceRefusesNothing_data();
    void anotherUsersInstanceRefusesNothing();
    void startsAtOnceLeaveOneHolderAndNoneHung_data();
    void startsAtOnceLeaveOneHolderAndNoneHung();

private:
    QString _probeResult(const QString& mode,
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    void _startHolder(QProcess& holder, const QString& mode,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    QString _lockFileName(uid_t user) const;
    static QProcessEnvironment _environment(const QString& runtimeFolder, const QString& tempFolder);
    static void _makeFolder(const QString& path, mode_t mode);
    void _place(Place place, const Folders& folders, uid_t user, QProcessEnvironment& environment,
                QString& oddPath) const;
    void _plantUnheldSegment();
    void _startTogether(int count, const QString& place, int round);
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
    // A key of its own keeps this test apart from a running program. The
    // guard keeps its lock in the runtime folder, which the test's main made
    // this process's own; the temporary folder is made private too.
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

QString RunGuardTest::_probeResult(const QString& mode, const QProcessEnvironment& environment)
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(TAV_RUN_GUARD_PROBE), {_key, mode});
    if (!probe.waitForFinished(probeWaitMs)) {
        return QStringLiteral("timeout");
    }
    return QString::fromLatin1(probe.readAllStandardOutput()).trimmed();
}

void RunGuardTest::_startHolder(QProcess& holder, const QString& mode, const QProcessEnvironment& environment)
{
    holder.setProcessEnvironment(environment);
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
    QCOMPARE(guard.acquire(), RunGuard::Start::Refused);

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
    QCOMPARE(guard.acquire(), liveHolder ? RunGuard::Start::Refused : RunGuard::Start::Guarded);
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
    QCOMPARE(guard.acquire(), RunGuard::Start::Guarded);
    QVERIFY(!guard.anotherInstanceRunning());
    guard.release();
    guard.release();
    QCOMPARE(_probeResult(QStringLiteral("try")), QStringLiteral("acquired"));
}

QString RunGuardTest::_lockFileName(uid_t user) const
{
    return QStringLiteral("%1-%2").arg(RunGuard::hashKey(_key, QStringLiteral("_memLockKey"))).arg(user);
}

// What a start sees: the runtime folder named or none, and the temporary folder.
QProcessEnvironment RunGuardTest::_environment(const QString& runtimeFolder, const QString& tempFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(runtimeVariable);
    if (!runtimeFolder.isEmpty()) {
        environment.insert(runtimeVariable, runtimeFolder);
    }
    environment.insert(tempVariable, tempFolder);
    return environment;
}

// With the mode given, whatever the umask.
void RunGuardTest::_makeFolder(const QString& path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    QVERIFY2(::mkdir(name.constData(), mode) == 0, std::strerror(errno));
    QVERIFY2(::chmod(name.constData(), mode) == 0, std::strerror(errno));
}

// Makes the row's folders what the place says; the path the log must name
// for an odd place.
void RunGuardTest::_place(Place place, const Folders& folders, uid_t user, QProcessEnvironment& environment,
                          QString& oddPath) const
{
    const QString lockFile = QDir(folders.temp).filePath(_lockFileName(user));
    switch (place) {
    case Place::RuntimeFolder:
    case Place::TemporaryFolder:
        break;
    case Place::RuntimeFolderOpenToOthers:
        QVERIFY2(::chmod(QFile::encodeName(folders.runtime).constData(), 0755) == 0, std::strerror(errno));
        oddPath = folders.runtime;
        break;
    case Place::RuntimeFolderOfAnotherUser:
        QVERIFY2(::chown(QFile::encodeName(folders.runtime).constData(), otherUserId, otherUserId) == 0,
                 std::strerror(errno));
        oddPath = folders.runtime;
        break;
    case Place::RuntimeFolderMissing:
        environment.insert(runtimeVariable, folders.missing);
        oddPath = folders.missing;
        break;
    case Place::LockFileOfAnotherUser:
    case Place::LockFileOfAnotherUserOpenToAll: {
        // Made first by this process, as another user would make it.
        const mode_t mode = place == Place::LockFileOfAnotherUser ? 0600 : 0666;
        const int file = ::open(QFile::encodeName(lockFile).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
        QVERIFY2(file >= 0, std::strerror(errno));
        const bool madeOpen = ::fchmod(file, mode) == 0;
        ::close(file);
        QVERIFY(madeOpen);
        oddPath = lockFile;
        break;
    }
    case Place::LinkInPlaceOfLockFile:
        QVERIFY(QFile::link(QDir(folders.temp).filePath(QStringLiteral("elsewhere")), lockFile));
        oddPath = lockFile;
        break;
    case Place::TemporaryFolderNotWritable:
        QVERIFY2(::chmod(QFile::encodeName(folders.temp).constData(), 0555) == 0, std::strerror(errno));
        oddPath = lockFile;
        break;
    case Place::TemporaryFolderAFile: {
        QFile notAFolder(folders.missing);
        QVERIFY2(notAFolder.open(QIODevice::WriteOnly), qPrintable(notAFolder.errorString()));
        environment.insert(tempVariable, folders.missing);
        oddPath = folders.missing;
        break;
    }
    case Place::TemporaryFolderMissing:
        environment.insert(tempVariable, folders.missing);
        oddPath = folders.missing;
        break;
    }
}

void RunGuardTest::startsUnlessALiveInstanceHolds_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<bool>("runtimeFolderSet");
    QTest::addColumn<LockedIn>("lockedIn");
    // The system's reason or the guard's own, in the log with the odd path.
    QTest::addColumn<QString>("reason");

    const QString noReason;
    QTest::newRow("runtime folder") << Place::RuntimeFolder << true << LockedIn::RuntimeFolder << noReason;
    QTest::newRow("runtime folder open to others")
        << Place::RuntimeFolderOpenToOthers << true << LockedIn::TemporaryFolder << QStringLiteral("mode 0755");
    QTest::newRow("runtime folder of another user") << Place::RuntimeFolderOfAnotherUser << true
                                                    << LockedIn::TemporaryFolder
                                                    << QStringLiteral("owned by user %1").arg(otherUserId);
    QTest::newRow("runtime folder missing") << Place::RuntimeFolderMissing << true << LockedIn::TemporaryFolder
                                            << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("no runtime folder") << Place::TemporaryFolder << false << LockedIn::TemporaryFolder << noReason;
    QTest::newRow("lock file another user made first") << Place::LockFileOfAnotherUser << false << LockedIn::Nowhere
                                                       << QString::fromLocal8Bit(std::strerror(EACCES));
    QTest::newRow("lock file another user made first, open to all")
        << Place::LockFileOfAnotherUserOpenToAll << false << LockedIn::Nowhere
        << QStringLiteral("not a plain file of this user's own");
    QTest::newRow("link in place of the lock file") << Place::LinkInPlaceOfLockFile << false << LockedIn::Nowhere
                                                    << QString::fromLocal8Bit(std::strerror(ELOOP));
    QTest::newRow("temporary folder not writable") << Place::TemporaryFolderNotWritable << false
                                                   << LockedIn::Nowhere
                                                   << QString::fromLocal8Bit(std::strerror(EACCES));
    QTest::newRow("temporary folder a file") << Place::TemporaryFolderAFile << false << LockedIn::Nowhere
                                             << QString::fromLocal8Bit(std::strerror(ENOTDIR));
    QTest::newRow("temporary folder missing") << Place::TemporaryFolderMissing << false << LockedIn::Nowhere
                                              << QString::fromLocal8Bit(std::strerror(ENOENT));
}

// The lock is kept where no other user can write, and only a live instance
// refuses a start: whatever else keeps the lock from being had lets the
// start go on unguarded and says why, with the path. A file another user
// made first, or a link, in the shared temporary folder once kept every start
// of this user's shut; a temporary folder that was missing put the lock file
// in the folder the program was started from.
void RunGuardTest::startsUnlessALiveInstanceHolds()
{
    QFETCH(Place, place);
    QFETCH(bool, runtimeFolderSet);
    QFETCH(LockedIn, lockedIn);
    QFETCH(QString, reason);

    const bool superuser = ::geteuid() == 0;
    const bool needsAnotherUser = place == Place::RuntimeFolderOfAnotherUser || place == Place::LockFileOfAnotherUser ||
                                  place == Place::LockFileOfAnotherUserOpenToAll;
    if (needsAnotherUser && !superuser) {
        QSKIP("Only the superuser can make a file or folder of another user's.");
    }
    // The superuser writes wherever it likes: the start is another user's,
    // for whom the rights of the file and the folder hold.
    const bool asAnotherUser = superuser && (place == Place::LockFileOfAnotherUser ||
                                             place == Place::LockFileOfAnotherUserOpenToAll ||
                                             place == Place::TemporaryFolderNotWritable);
    const uid_t user = asAnotherUser ? otherUserId : ::geteuid();

    QTemporaryDir base(QStringLiteral("/tmp/RunGuardTest-XXXXXX"));
    QVERIFY(base.isValid());
    QVERIFY2(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0, std::strerror(errno));
    const Folders folders{base.filePath(QStringLiteral("runtime")), base.filePath(QStringLiteral("temp")),
                          base.filePath(QStringLiteral("work")), base.filePath(QStringLiteral("missing"))};
    _makeFolder(folders.runtime, 0700);
    // Shared by every user, as the system's temporary folder is, where
    // another user's file is met.
    _makeFolder(folders.temp, asAnotherUser ? 01777 : 0700);
    _makeFolder(folders.work, 0777);
    QProcessEnvironment environment = _environment(runtimeFolderSet ? folders.runtime : QString(), folders.temp);
    QString oddPath;
    _place(place, folders, user, environment, oddPath);
    if (QTest::currentTestFailed()) {
        return;
    }

    std::unique_ptr<QProcess> probe =
        asAnotherUser ? std::make_unique<OtherUserProcess>() : std::make_unique<QProcess>();
    probe->setProcessEnvironment(environment);
    probe->setWorkingDirectory(folders.work);
    probe->start(QStringLiteral(TAV_RUN_GUARD_PROBE), {_key, QStringLiteral("try")});
    QVERIFY(probe->waitForFinished(probeWaitMs));
    const QString log = QString::fromLocal8Bit(probe->readAllStandardError());

    QCOMPARE(QString::fromLatin1(probe->readAllStandardOutput()).trimmed(),
             lockedIn == LockedIn::Nowhere ? QStringLiteral("unguarded") : QStringLiteral("acquired"));
    if (reason.isEmpty()) {
        QVERIFY2(!log.contains(QLatin1String("single-instance lock"), Qt::CaseInsensitive), qPrintable(log));
    } else {
        QVERIFY2(log.contains(oddPath) && log.contains(reason), qPrintable(log));
    }
    QVERIFY2(QDir(folders.work).isEmpty(), "a lock file in the folder the start was made from");
    const QString lockFileName = _lockFileName(user);
    QCOMPARE(QFile::exists(QDir(folders.runtime).filePath(lockFileName)), lockedIn == LockedIn::RuntimeFolder);
    if (lockedIn == LockedIn::Nowhere) {
        return;
    }
    QVERIFY(QFile::exists(QDir(lockedIn == LockedIn::RuntimeFolder ? folders.runtime : folders.temp)
                              .filePath(lockFileName)));

    // Where it is kept, the lock refuses a second start while it is held.
    QProcess holder;
    _startHolder(holder, QStringLiteral("hold"), environment);
    QCOMPARE(_probeResult(QStringLiteral("try"), environment), QStringLiteral("refused"));
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(probeWaitMs));
    QCOMPARE(holder.exitCode(), 0);
}

void RunGuardTest::oneInstanceWithOrWithoutRuntimeFolder_data()
{
    QTest::addColumn<bool>("firstNamesRuntimeFolder");
    QTest::addColumn<bool>("runtimeFolderAtFirstStart");
    QTest::addColumn<bool>("secondNamesRuntimeFolder");

    QTest::newRow("runtime folder made after the first start") << true << false << true;
    QTest::newRow("first start without a runtime folder") << false << true << true;
    QTest::newRow("second start without a runtime folder") << true << true << false;
}

// The same user's starts do not all see a runtime folder: one started under
// sudo or cron names none, and one started before the login made the folder
// finds none. Whichever start locked where, the other is refused.
void RunGuardTest::oneInstanceWithOrWithoutRuntimeFolder()
{
    QFETCH(bool, firstNamesRuntimeFolder);
    QFETCH(bool, runtimeFolderAtFirstStart);
    QFETCH(bool, secondNamesRuntimeFolder);

    const QTemporaryDir folders;
    QVERIFY(folders.isValid());
    const QString runtime = folders.filePath(QStringLiteral("runtime"));
    const QString temp = folders.filePath(QStringLiteral("temp"));
    _makeFolder(temp, 0700);
    if (runtimeFolderAtFirstStart) {
        _makeFolder(runtime, 0700);
    }

    QProcess holder;
    _startHolder(holder, QStringLiteral("hold"), _environment(firstNamesRuntimeFolder ? runtime : QString(), temp));
    if (!runtimeFolderAtFirstStart) {
        _makeFolder(runtime, 0700);
    }
    QCOMPARE(_probeResult(QStringLiteral("try"), _environment(secondNamesRuntimeFolder ? runtime : QString(), temp)),
             QStringLiteral("refused"));
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(probeWaitMs));
    QCOMPARE(holder.exitCode(), 0);
}

void RunGuardTest::anotherUsersInstanceRefusesNothing_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("while it runs") << true;
    QTest::newRow("after it ended") << false;
}

// One instance per user, in the temporary folder that all users share when
// there is no runtime folder: what an instance of another user holds or left
// there, a file this user can neither open nor remove, never refuses a
// start.
void RunGuardTest::anotherUsersInstanceRefusesNothing()
{
    QFETCH(bool, running);
    if (::geteuid() != 0) {
        QSKIP("Only the superuser can start a process as another user.");
    }
    QTemporaryDir shared(QStringLiteral("/tmp/RunGuardTest-XXXXXX"));
    QVERIFY(shared.isValid());
    QVERIFY2(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0, std::strerror(errno));
    const QProcessEnvironment environment = _environment(QString(), shared.path());

    QProcess holder;
    _startHolder(holder, QStringLiteral("hold"), environment);
    if (!running) {
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(probeWaitMs));
    }
    OtherUserProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(TAV_RUN_GUARD_PROBE), {_key, QStringLiteral("try")});
    QVERIFY(probe.waitForFinished(probeWaitMs));
    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), QStringLiteral("acquired"));
    if (running) {
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(probeWaitMs));
    }
}

void RunGuardTest::startsAtOnceLeaveOneHolderAndNoneHung_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<bool>("newFolderEachRound");
    QTest::newRow("new runtime folder each round") << runtimeVariable << true;
    QTest::newRow("one runtime folder") << runtimeVariable << false;
    QTest::newRow("new temporary folder each round") << tempVariable << true;
    QTest::newRow("one temporary folder") << tempVariable << false;
}

// Instances started within a millisecond of each other, round after round,
// as a double click or a script starts them: exactly one holds, the others
// are refused, and each one ends when it should. What goes wrong here goes
// wrong in few rounds of many, so the rounds are many and cheap: a guard's
// start and end in probes that stay. A hung start never answers, and the
// bounded wait for its answer fails the case. The probes have no runtime
// folder of their own: each round names the folder the guard is to use.
void RunGuardTest::startsAtOnceLeaveOneHolderAndNoneHung()
{
    QFETCH(QString, variable);
    QFETCH(bool, newFolderEachRound);

    // Private, as the runtime folder must be.
    const QTemporaryDir folders;
    QVERIFY(folders.isValid());
    const QProcessEnvironment environment = _environment(QString(), folders.path());
    for (int i = 0; i < mostProbesTogether; ++i) {
        _together.push_back(std::make_unique<QProcess>());
        _together.back()->setProcessEnvironment(environment);
        _together.back()->start(QStringLiteral(TAV_RUN_GUARD_PROBE), {_key, QStringLiteral("rounds")});
        QVERIFY(_together.back()->waitForStarted(probeWaitMs));
    }
    for (int round = 0; round < togetherRounds; ++round) {
        QString folder = folders.path();
        if (newFolderEachRound) {
            folder = folders.filePath(QString::number(round));
            _makeFolder(folder, 0700);
        }
        // Two or three at once, in turns.
        _startTogether(round % 2 == 0 ? mostProbesTogether : mostProbesTogether - 1, variable + '=' + folder,
                       round);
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

// The first probes of the fixture each make a guard with the folder at
// once: the lines go out one right after the other, each written through at
// once rather than when its probe is next waited for.
void RunGuardTest::_startTogether(int count, const QString& place, int round)
{
    const QByteArray line = QFile::encodeName(place) + '\n';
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
