/*
 * Checks the exit code of the test main by running this same executable again as a child process,
 * once per data row. Each row names one of the small fixture classes, which skip or fail at a
 * chosen point, and the code expected for it. The fixtures are registered like real tests, since
 * the child looks its class up by name.
 */
#include "TavTestExitCodes.h"
#include "TavTestRegistry.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

namespace {

// Run by the test below in a process of their own, never by CTest.
class SkipsAtStartFixture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QSKIP("cannot run here"); }
    void aCase() {}
    void cleanupTestCase() {}
};

class SkipsAtStartThenFailsFixture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QSKIP("cannot run here"); }
    void aCase() {}
    // Still runs after initTestCase has skipped, so the run has both a skip and a failure.
    void cleanupTestCase() { QFAIL("left something behind"); }
};

class SkipsOneCaseFixture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() {}
    // Skips one case only, so the class as a whole still counts as passed.
    void skipped() { QSKIP("not here"); }
    void passes() {}
};

class FailsOneCaseFixture : public QObject
{
    Q_OBJECT

private slots:
    void fails() { QFAIL("wrong"); }
};

} // namespace

TAV_REGISTER_TEST(SkipsAtStartFixture)
TAV_REGISTER_TEST(SkipsAtStartThenFailsFixture)
TAV_REGISTER_TEST(SkipsOneCaseFixture)
TAV_REGISTER_TEST(FailsOneCaseFixture)

// What the test main ends a class with, which is all CTest goes by.
class TavTestMainTest : public QObject
{
    Q_OBJECT

private slots:
    void exitCodeTellsCTestTheOutcome_data();
    void exitCodeTellsCTestTheOutcome();
};

void TavTestMainTest::exitCodeTellsCTestTheOutcome_data()
{
    QTest::addColumn<QString>("testClass");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("skipped at the start: skipped") << "SkipsAtStartFixture" << tavTestSkippedExitCode;
    // QtTest returns the number of failures, here one, and the main replaces only a result of 0
    // with the skip code.
    QTest::newRow("skipped at the start, then a failure: failed") << "SkipsAtStartThenFailsFixture" << 1;
    QTest::newRow("one case skipped, the others passed: passed") << "SkipsOneCaseFixture" << 0;
    QTest::newRow("a case failed: failed") << "FailsOneCaseFixture" << 1;
}

void TavTestMainTest::exitCodeTellsCTestTheOutcome()
{
    QFETCH(QString, testClass);
    QFETCH(int, exitCode);

    QProcess run;
    // The child's error output goes straight to this test's own, while its standard output is kept
    // for the checks below.
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {testClass});
    QVERIFY(run.waitForFinished(60000));
    const QByteArray output = run.readAllStandardOutput();
    // Checked before the exit code, which means nothing if the child crashed.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(run.exitCode() == exitCode, output.constData());
    // The usual log still reaches the output.
    QVERIFY2(output.contains("Totals: "), output.constData());
}

TAV_REGISTER_TEST(TavTestMainTest)

#include "TavTestMainTest.moc"
