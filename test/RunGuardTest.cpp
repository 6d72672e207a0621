#include "RunGuard.h"
#include "TavTestRegistry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

// Only a hung probe meets it: a busy machine can take minutes to start a
// process built with the sanitizers.
constexpr int probeWaitMs = 300000;

} // namespace

// The guard is checked across real processes: a probe program acquires,
// holds or crashes while this test asks from the outside.
class RunGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void hashKeyIsSha1OfKeyAndSuffix_data();
    void hashKeyIsSha1OfKeyAndSuffix();
    void secondProcessIsRefusedWhileFirstHolds();
    void newStartSucceedsAfterOwnerQuits();
    void newStartSucceedsAfterOwnerCrashes();
    void releaseIsIdempotent();

private:
    QString _probeResult(const QString& mode);
    void _startHolder(QProcess& holder, const QString& mode);

    QString _key;
    QTemporaryDir _tempDir;
};

void RunGuardTest::init()
{
    // A key of its own and a private temporary folder (where Qt keeps the
    // segment's key files) keep this test apart from a running program.
    _key = QStringLiteral("RunGuardTest-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QVERIFY(_tempDir.isValid());
    qputenv("TMPDIR", QFile::encodeName(_tempDir.path()));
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
