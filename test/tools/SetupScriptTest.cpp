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
class SetupScriptTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void waitsForPackageManager_data();
    void waitsForPackageManager();
    void rejectsBadBound_data();
    void rejectsBadBound();

private:
    bool _writeStandIn(const QString& name, const QByteArray& body) const;
    void _startScript(QProcess& script, const QString& bound) const;
    QStringList _aptGetCalls() const;
    QString _heldLock() const { return _dir->filePath(QStringLiteral("held.lock")); }

    std::unique_ptr<QTemporaryDir> _dir;
};

namespace {

// The one package the stand-in dpkg-query reports missing; the build cannot
// do without it, so the list always holds it.
constexpr char missingPackage[] = "cmake";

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
    QVERIFY(_writeStandIn(QStringLiteral("apt-get"),
                          "printf '%s\\n' \"$*\" >>'" + QFile::encodeName(_dir->filePath("apt-get-calls")) + "'\n"));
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

void SetupScriptTest::_startScript(QProcess& script, const QString& bound) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString path = environment.value(QStringLiteral("PATH"));
    environment.insert(QStringLiteral("PATH"), _dir->filePath(QStringLiteral("bin")) + QLatin1Char(':') + path);
    // A lock file that is not there, one that nobody holds and the one a case holds.
    environment.insert(QStringLiteral("ORVANE_APT_LOCKS"),
                       QStringList{_dir->filePath(QStringLiteral("absent.lock")),
                                   _dir->filePath(QStringLiteral("free.lock")), _heldLock()}
                           .join(QLatin1Char(':')));
    if (bound.isNull()) {
        environment.remove(QStringLiteral("ORVANE_APT_LOCK_WAIT"));
    } else {
        environment.insert(QStringLiteral("ORVANE_APT_LOCK_WAIT"), bound);
    }
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral(TAV_SETUP_SCRIPT), QStringList());
}

QStringList SetupScriptTest::_aptGetCalls() const
{
    QFile file(_dir->filePath(QStringLiteral("apt-get-calls")));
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

    QTest::newRow("no lock held") << QString() << 600 << false << false;
    // Read as octal, 08 is no number at all.
    QTest::newRow("bound with a leading zero") << QStringLiteral("08") << 8 << false << false;
    QTest::newRow("lock let go while waiting") << QString() << 600 << true << true;
    QTest::newRow("lock held past the bound") << QStringLiteral("1") << 1 << true << false;
    QTest::newRow("lock held with no wait allowed") << QStringLiteral("0") << 0 << true << false;
}

void SetupScriptTest::waitsForPackageManager()
{
    QFETCH(QString, bound);
    QFETCH(int, boundSeconds);
    QFETCH(bool, held);
    QFETCH(bool, releasedWhileWaiting);

    QProcess holder;
    QByteArray holderOutput;
    if (held) {
        holder.start(QStringLiteral(TAV_LOCK_HOLDER_PROBE), {_heldLock()});
        QVERIFY2(readUntil(holder, holderOutput, "locked\n"), holderOutput + holder.readAllStandardError());
    }
    const QByteArray holderName = "process " + QByteArray::number(holder.processId());

    QProcess script;
    _startScript(script, bound);
    QByteArray output;
    if (releasedWhileWaiting) {
        QVERIFY2(readUntil(script, output, QFile::encodeName(_heldLock())), output + script.readAllStandardError());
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
        QVERIFY2(errors.contains(QFile::encodeName(_heldLock())) && errors.contains(holderName), errors);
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
    _startScript(script, bound);
    QVERIFY(script.waitForFinished(TavTestWaits::arrivalMs));
    const QByteArray errors = script.readAllStandardError();
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QVERIFY(script.exitCode() != 0);
    QVERIFY2(errors.contains("ORVANE_APT_LOCK_WAIT") && errors.contains(bound.toLocal8Bit()), errors);
    QCOMPARE(_aptGetCalls(), QStringList());
}

TAV_REGISTER_TEST(SetupScriptTest)
#include "SetupScriptTest.moc"
