#include "TavTestRegistry.h"
#include "VelkaProgramRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString normalTitle = QStringLiteral("Orvane · 维卡地面站 v2026.11.13.2 · 测试版");

// Whether a start could take the program's single-instance lock now: the
// lock on the file named by the SHA-1 of its key "TavrionRunGuardKey" and
// "_memLockKey" and by the user's id, in the runtime folder, which the
// program holds while it runs. The program gets this test's runtime folder,
// which the test's main made this process's own. Taken on an open file of its
// own and let go with it.
bool guardLockFree()
{
    const QString path = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                             .filePath(QStringLiteral("%1-%2")
                                           .arg(QString::fromLatin1(QCryptographicHash::hash(
                                               "TavrionRunGuardKey_memLockKey", QCryptographicHash::Sha1).toHex()))
                                           .arg(::geteuid()));
    const int file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool taken = ::fcntl(file, F_OFD_SETLK, &lock) == 0;
    ::close(file);
    return taken;
}

// Whether the process has a handler of its own for the signal, as the
// kernel shows it in the process's caught-signal mask.
bool catches(qint64 processId, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(processId));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray field("SigCgt:");
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            bool ok = false;
            const qulonglong mask = line.mid(field.size()).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ULL << (signalNumber - 1))) != 0;
        }
    }
    return false;
}

} // namespace

// The end of a desktop session, as the program sees it: a termination
// signal while its window is open.
class VelkaSignalRunTest : public VelkaProgramRun
{
    Q_OBJECT

protected:
    // Each run starts the whole program: the terminal's hang-ups run as a
    // class of their own, so that neither class takes long.
    bool _hangUps = false;

private slots:
    void initTestCase();
    void terminationSignalClosesNormally_data();
    void terminationSignalClosesNormally();
};

void VelkaSignalRunTest::initTestCase()
{
    checkTools();
    // The program keeps a signal ignored that it inherits ignored, as under
    // nohup; a run of this test in such a session still starts it as a
    // terminal does.
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        QVERIFY(::sigaction(signalNumber, nullptr, &current) == 0);
        if (current.sa_handler == SIG_IGN) {
            QVERIFY(std::signal(signalNumber, SIG_DFL) != SIG_ERR);
        }
    }
}

void VelkaSignalRunTest::terminationSignalClosesNormally_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("duringStartUp");
    QTest::addColumn<bool>("unsavedRoute");
    QTest::addColumn<bool>("outputPiped");

    if (!_hangUps) {
        QTest::newRow("SIGTERM, session ending") << int(SIGTERM) << false << false << false;
        QTest::newRow("SIGINT with an unsaved route") << int(SIGINT) << false << true << false;
        return;
    }
    QTest::newRow("SIGHUP, terminal closed") << int(SIGHUP) << false << false << false;
    QTest::newRow("SIGHUP while the program starts") << int(SIGHUP) << true << false << false;
    QTest::newRow("SIGHUP, terminal closed, output piped to tee") << int(SIGHUP) << false << false << true;
}

// A desktop session ending or the terminal closing must not drop the links
// and the telemetry log as a kill would: the program closes the way its
// window does, without asking anything, ends with code 0 and leaves no
// single-instance guard behind that would refuse the next start.
void VelkaSignalRunTest::terminationSignalClosesNormally()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, duringStartUp);
    QFETCH(bool, unsavedRoute);
    QFETCH(bool, outputPiped);

    // As "./run.sh 2>&1 | tee log": the reader is in the same job, so the
    // terminal's hang-up ends it at once, before the program's close steps
    // write their log lines into its pipe.
    QProcess reader;
    if (outputPiped) {
        program().setStandardOutputProcess(&reader);
        reader.setStandardOutputFile(QProcess::nullDevice());
        reader.start(QStringLiteral("cat"), QStringList());
        QVERIFY(reader.waitForStarted(passWaitMs));
    }
    QVERIFY(start({}));
    const qint64 processId = program().processId();
    if (duringStartUp) {
        // The handler is in place right after the guard, seconds before the
        // window: the signal comes while the program is still being built.
        QTRY_VERIFY_WITH_TIMEOUT(catches(processId, signalNumber) || !title().isEmpty() || ended(), passWaitMs);
        QVERIFY2(catches(processId, signalNumber), "no handler before the window was up");
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(title() == normalTitle, passWaitMs);
    }
    QVERIFY2(!guardLockFree(), "the program runs without its single-instance lock");
    if (unsavedRoute) {
        // The middle of the window is open map: a double click adds a
        // waypoint, which makes a window close ask first.
        QVERIFY(click(QPoint(720, 450), QStringLiteral("1"), 2));
    }

    if (outputPiped) {
        QVERIFY(::kill(static_cast<pid_t>(reader.processId()), signalNumber) == 0);
        QVERIFY(reader.waitForFinished(passWaitMs));
    }
    QVERIFY(::kill(static_cast<pid_t>(processId), signalNumber) == 0);
    QVERIFY2(program().waitForFinished(passWaitMs), "the program did not end");
    QCOMPARE(program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program().exitCode(), 0);
    QVERIFY2(guardLockFree(), "the single-instance lock was left held");
}

// The terminal that started the program closing.
class VelkaHangUpRunTest : public VelkaSignalRunTest
{
    Q_OBJECT

public:
    VelkaHangUpRunTest() { _hangUps = true; }
};

TAV_REGISTER_TEST(VelkaSignalRunTest)
TAV_REGISTER_TEST(VelkaHangUpRunTest)
#include "VelkaSignalRunTest.moc"
