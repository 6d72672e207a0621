#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// tools/setup.sh runs first in run.sh and test.sh. On a fresh machine the
// system's own package updates hold the package manager's locks just after
// boot, and apt-get then failed at once: the script waits for them, within a
// bound. It runs here as it is, in front of stand-ins for dpkg-query (one
// package is missing), apt-get (records what it was asked) and sudo, with
// lock files of the test's own held from a process of its own.
namespace {

// Where the held lock file lies. The kernel lists a lock under the device of
// the file system the file is mounted from, which on an overlay of two file
// systems is not the one stat gives: for that case the holder makes such an
// overlay in a mount namespace of its own, and the script runs in it. In a
// chroot, findmnt finds no mount at all: a stand-in for it finds none either.
enum class LockPlace { plainFile, overlayOfTwoFileSystems, noMountFound };

} // namespace

Q_DECLARE_METATYPE(LockPlace)

class SetupScriptTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void waitsForPackageManager_data();
    void waitsForPackageManager();
    void updatesAgainAfterLockTakenMeanwhile();
    void rejectsBadBound_data();
    void rejectsBadBound();

private:
    bool _writeStandIn(const QString& name, const QByteArray& body) const;
    QString _aptGetCallsFile() const { return _dir->filePath(QStringLiteral("apt-get-calls")); }
    QByteArray _recordAptGetCall() const;
    bool _startHolder(QProcess& holder, LockPlace place) const;
    void _startScript(QProcess& script, const QString& bound, const QString& heldLock, qint64 namespaceOf) const;
    QStringList _aptGetCalls() const;
    QString _heldLock(LockPlace place) const;

    std::unique_ptr<QTemporaryDir> _dir;
};

namespace {

// The one package the stand-in dpkg-query reports missing; the build cannot
// do without it, so the list always holds it.
constexpr char missingPackage[] = "cmake";

// Exit code of overlayHolderScript on a machine that lets it make no mount
// namespace or overlay (a container, user namespaces turned off).
constexpr int noOverlayExitCode = 77;

// Run by sh with the test's folder and the probe: mounts, in a user and mount
// namespace of its own, an overlay of the folder's file system and a tmpfs
// (xino=off, the kernel's default), then becomes the probe holding a
// lock file on it. Each exec keeps the process id, so the probe's is the
// holder's.
constexpr char overlayHolderScript[] =
    "unshare --user --map-root-user --mount true 2>/dev/null || exit 77\n"
    "exec unshare --user --map-root-user --mount sh -c '"
    "mount -t tmpfs tmpfs \"$1/upper\" && mkdir \"$1/upper/files\" \"$1/upper/work\" &&"
    " mount -t overlay -o \"lowerdir=$1/lower,upperdir=$1/upper/files,workdir=$1/upper/work,xino=off\""
    " overlay \"$1/merged\" || exit 77\n"
    "exec \"$2\" \"$1/merged/held.lock\"' sh \"$1\" \"$2\"\n";

// Reads the process's output until it holds the text; false if the process
// ended or the wait ran out first.
bool readUntil(QProcess& process, QByteArray& output, const QByteArray& text)
{
    const QDeadlineTimer deadline(TavTestWaits::arrivalMs);
    while (!output.contains(text)) {
        if (!process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
        output += process.readAllStandardOutput();
    }
    return true;
}

} // namespace

void SetupScriptTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    QVERIFY(QDir(_dir->path()).mkdir(QStringLiteral("bin")));
    // dpkg-query is asked about one package at a time, named last.
    const QByteArray dpkgQuery = QByteArray("for package; do :; done\n") + "[ \"$package\" = " + missingPackage +
                                 " ] && exit 1\n" + "printf 'install ok installed'\n";
    QVERIFY(_writeStandIn(QStringLiteral("dpkg-query"), dpkgQuery));
    QVERIFY(_writeStandIn(QStringLiteral("apt-get"), _recordAptGetCall()));
    // Run by another user than root, the script asks sudo to run apt-get.
    QVERIFY(_writeStandIn(QStringLiteral("sudo"), "exec \"$@\"\n"));
    QFile freeLock(_dir->filePath(QStringLiteral("free.lock")));
    QVERIFY(freeLock.open(QIODevice::WriteOnly));
}

void SetupScriptTest::cleanup()
{
    _dir.reset();
}

bool SetupScriptTest::_writeStandIn(const QString& name, const QByteArray& body) const
{
    QFile file(_dir->filePath(QStringLiteral("bin/") + name));
    return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + body) > 0 &&
           file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QByteArray SetupScriptTest::_recordAptGetCall() const
{
    return "printf '%s\\n' \"$*\" >>'" + QFile::encodeName(_aptGetCallsFile()) + "'\n";
}

QString SetupScriptTest::_heldLock(LockPlace place) const
{
    return _dir->filePath(place == LockPlace::overlayOfTwoFileSystems ? QStringLiteral("merged/held.lock")
                                                                       : QStringLiteral("held.lock"));
}

bool SetupScriptTest::_startHolder(QProcess& holder, LockPlace place) const
{
    if (place != LockPlace::overlayOfTwoFileSystems) {
        holder.start(QStringLiteral(TAV_LOCK_HOLDER_PROBE), {_heldLock(place)});
        return true;
    }
    const QDir dir(_dir->path());
    if (!dir.mkdir(QStringLiteral("lower")) || !dir.mkdir(QStringLiteral("upper")) ||
        !dir.mkdir(QStringLiteral("merged"))) {
        return false;
    }
    holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(overlayHolderScript),
                                        QStringLiteral("sh"), _dir->path(), QStringLiteral(TAV_LOCK_HOLDER_PROBE)});
    return true;
}

// With namespaceOf, the script runs in that process's user and mount namespace.
void SetupScriptTest::_startScript(QProcess& script, const QString& bound, const QString& heldLock,
                                   qint64 namespaceOf) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString path = environment.value(QStringLiteral("PATH"));
    environment.insert(QStringLiteral("PATH"), _dir->filePath(QStringLiteral("bin")) + QLatin1Char(':') + path);
    // A lock file that is not there, one that nobody holds and the one a case holds.
    environment.insert(QStringLiteral("ORVANE_APT_LOCKS"),
                       QStringList{_dir->filePath(QStringLiteral("absent.lock")),
                                   _dir->filePath(QStringLiteral("free.lock")), heldLock}
                           .join(QLatin1Char(':')));
    if (bound.isNull()) {
        environment.remove(QStringLiteral("ORVANE_APT_LOCK_WAIT"));
    } else {
        environment.insert(QStringLiteral("ORVANE_APT_LOCK_WAIT"), bound);
    }
    script.setProcessEnvironment(environment);
    if (namespaceOf == 0) {
        script.start(QStringLiteral(TAV_SETUP_SCRIPT), QStringList());
        return;
    }
    script.start(QStringLiteral("nsenter"),
                 {QStringLiteral("--target"), QString::number(namespaceOf), QStringLiteral("--user"),
                  QStringLiteral("--mount"), QStringLiteral("--preserve-credentials"), QStringLiteral(TAV_SETUP_SCRIPT)});
}

QStringList SetupScriptTest::_aptGetCalls() const
{
    QFile file(_aptGetCallsFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void SetupScriptTest::waitsForPackageManager_data()
{
    QTest::addColumn<QString>("bound");
    QTest::addColumn<int>("boundSeconds");
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("releasedWhileWaiting");
    QTest::addColumn<LockPlace>("place");

    const LockPlace plain = LockPlace::plainFile;
    QTest::newRow("no lock held") << QString() << 600 << false << false << plain;
    // Read as octal, 08 is no number at all.
    QTest::newRow("bound with a leading zero") << QStringLiteral("08") << 8 << false << false << plain;
    QTest::newRow("lock let go while waiting") << QString() << 600 << true << true << plain;
    QTest::newRow("lock held past the bound") << QStringLiteral("1") << 1 << true << false << plain;
    QTest::newRow("lock held with no wait allowed") << QStringLiteral("0") << 0 << true << false << plain;
    QTest::newRow("lock held on an overlay of two file systems")
        << QStringLiteral("1") << 1 << true << false << LockPlace::overlayOfTwoFileSystems;
    QTest::newRow("lock held where findmnt finds no mount")
        << QStringLiteral("1") << 1 << true << false << LockPlace::noMountFound;
}

void SetupScriptTest::waitsForPackageManager()
{
    QFETCH(QString, bound);
    QFETCH(int, boundSeconds);
    QFETCH(bool, held);
    QFETCH(bool, releasedWhileWaiting);
    QFETCH(LockPlace, place);

    const bool onOverlay = place == LockPlace::overlayOfTwoFileSystems;
    const QString heldLock = _heldLock(place);
    QProcess holder;
    QByteArray holderOutput;
    if (place == LockPlace::noMountFound) {
        QVERIFY(_writeStandIn(QStringLiteral("findmnt"), "exit 1\n"));
    }
    if (held) {
        QVERIFY(_startHolder(holder, place));
        if (!readUntil(holder, holderOutput, "locked\n")) {
            const bool ended =
                holder.state() == QProcess::NotRunning || holder.waitForFinished(TavTestWaits::arrivalMs);
            if (onOverlay && ended && holder.exitCode() == noOverlayExitCode) {
                QSKIP("This machine lets no process mount an overlay in a namespace of its own.");
            }
            QFAIL((holderOutput + holder.readAllStandardError()).constData());
        }
    }
    const QByteArray holderName = "process " + QByteArray::number(holder.processId());

    QProcess script;
    _startScript(script, bound, heldLock, onOverlay ? holder.processId() : 0);
    QByteArray output;
    if (releasedWhileWaiting) {
        QVERIFY2(readUntil(script, output, QFile::encodeName(heldLock)), output + script.readAllStandardError());
        QVERIFY2(output.contains(holderName), output);
        QCOMPARE(_aptGetCalls(), QStringList());
        holder.closeWriteChannel();
    }
    QVERIFY(script.waitForFinished(TavTestWaits::arrivalMs));
    output += script.readAllStandardOutput();
    const QByteArray errors = script.readAllStandardError();
    holder.closeWriteChannel();
    QVERIFY(holder.state() == QProcess::NotRunning || holder.waitForFinished(TavTestWaits::arrivalMs));
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);

    if (held && !releasedWhileWaiting) {
        QVERIFY2(script.exitCode() != 0, output);
        QVERIFY2(errors.contains(QFile::encodeName(heldLock)) && errors.contains(holderName), errors);
        QCOMPARE(_aptGetCalls(), QStringList());
        return;
    }
    QVERIFY2(script.exitCode() == 0, output + errors);
    QVERIFY2(errors.isEmpty(), errors);
    // Only a wait names a lock file.
    QCOMPARE(output.contains(QFile::encodeName(_dir->path())), held);
    const QStringList calls = _aptGetCalls();
    const QStringList commands{QStringLiteral("update"),
                               QStringLiteral("install -y --no-install-recommends ") + missingPackage};
    QCOMPARE(calls.size(), commands.size());
    // apt-get itself waits out what is left of the bound, for a process that
    // takes its lock after the script looked.
    const QRegularExpression withLockTimeout(QStringLiteral("^-o DPkg::Lock::Timeout=(\\d+) (.*)$"));
    for (int i = 0; i < commands.size(); ++i) {
        const QRegularExpressionMatch match = withLockTimeout.match(calls.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(calls.at(i)));
        QCOMPARE(match.captured(2), commands.at(i));
        bool ok = false;
        const int timeout = match.captured(1).toInt(&ok);
        QVERIFY2(ok && timeout > 0 && timeout <= boundSeconds, qPrintable(calls.at(i)));
    }
}

// apt-get waits for dpkg's locks when told to, but "apt-get update" fails at
// once on apt's lists lock. Here another process takes that lock after the
// script looked and before the update locks it: the stand-in's first call
// fails then, as apt-get does, and the script waits and runs it again.
void SetupScriptTest::updatesAgainAfterLockTakenMeanwhile()
{
    const QByteArray failsFirst = _recordAptGetCall() + "[ \"$(wc -l <'" +
                                  QFile::encodeName(_aptGetCallsFile()) + "')\" -gt 1 ] && exit 0\n" +
                                  "echo 'apt-get started'\nread -r _\nexit 100\n";
    QVERIFY(_writeStandIn(QStringLiteral("apt-get"), failsFirst));
    const QString heldLock = _heldLock(LockPlace::plainFile);

    QProcess script;
    _startScript(script, QString(), heldLock, 0);
    QByteArray output;
    QVERIFY2(readUntil(script, output, "apt-get started\n"), output + script.readAllStandardError());
    QProcess holder;
    QByteArray holderOutput;
    QVERIFY(_startHolder(holder, LockPlace::plainFile));
    QVERIFY2(readUntil(holder, holderOutput, "locked\n"), holderOutput + holder.readAllStandardError());
    // The stand-in reads the script's input: this lets its first call fail.
    script.write("\n");
    QVERIFY2(readUntil(script, output, QFile::encodeName(heldLock)), output + script.readAllStandardError());
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(TavTestWaits::arrivalMs));
    QVERIFY(script.waitForFinished(TavTestWaits::arrivalMs));
    const QByteArray errors = script.readAllStandardError();
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QVERIFY2(script.exitCode() == 0, output + script.readAllStandardOutput() + errors);
    const QStringList calls = _aptGetCalls();
    QCOMPARE(calls.size(), 3);
    QVERIFY2(calls.at(0).endsWith(QLatin1String(" update")) && calls.at(1).endsWith(QLatin1String(" update")) &&
                 calls.at(2).contains(QLatin1String(" install ")),
             qPrintable(calls.join(QLatin1Char('\n'))));
}

void SetupScriptTest::rejectsBadBound_data()
{
    QTest::addColumn<QString>("bound");

    QTest::newRow("with a unit") << QStringLiteral("10m");
    QTest::newRow("negative") << QStringLiteral("-1");
    QTest::newRow("fraction") << QStringLiteral("2.5");
    QTest::newRow("longer than a day") << QStringLiteral("86401");
    QTest::newRow("past the shell's integers") << QStringLiteral("99999999999999999999");
}

void SetupScriptTest::rejectsBadBound()
{
    QFETCH(QString, bound);

    QProcess script;
    _startScript(script, bound, _heldLock(LockPlace::plainFile), 0);
    QVERIFY(script.waitForFinished(TavTestWaits::arrivalMs));
    const QByteArray errors = script.readAllStandardError();
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QVERIFY(script.exitCode() != 0);
    QVERIFY2(errors.contains("ORVANE_APT_LOCK_WAIT") && errors.contains(bound.toLocal8Bit()), errors);
    QCOMPARE(_aptGetCalls(), QStringList());
}

TAV_REGISTER_TEST(SetupScriptTest)
#include "SetupScriptTest.moc"
