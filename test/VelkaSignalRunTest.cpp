#include "TavTestRegistry.h"
#include "VelkaProgramRun.h"

#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {

const QString normalTitle = QStringLiteral("Orvane · 维卡地面站 v2026.11.13.2 · 测试版");

} // namespace

// The end of a desktop session, as the program sees it: a termination
// signal while its window is open.
class VelkaSignalRunTest : public VelkaProgramRun
{
    Q_OBJECT

private slots:
    void terminationSignalClosesNormally_data();
    void terminationSignalClosesNormally();
};

void VelkaSignalRunTest::terminationSignalClosesNormally_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("unsavedRoute");

    QTest::newRow("SIGTERM, session ending") << int(SIGTERM) << false;
    QTest::newRow("SIGINT with an unsaved route") << int(SIGINT) << true;
}

// A desktop session ending must not drop the links and the telemetry log
// as a kill would: the program closes the way its window does, without
// asking anything, and ends with code 0.
void VelkaSignalRunTest::terminationSignalClosesNormally()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, unsavedRoute);

    QVERIFY(start({}));
    QTRY_VERIFY_WITH_TIMEOUT(title() == normalTitle, passWaitMs);
    if (unsavedRoute) {
        // The middle of the window is open map: a double click adds a
        // waypoint, which makes a window close ask first.
        QVERIFY(click(QPoint(720, 450), QStringLiteral("1"), 2));
    }

    QVERIFY(::kill(static_cast<pid_t>(program().processId()), signalNumber) == 0);
    QVERIFY2(program().waitForFinished(passWaitMs), "the program did not end");
    QCOMPARE(program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program().exitCode(), 0);
}

TAV_REGISTER_TEST(VelkaSignalRunTest)
#include "VelkaSignalRunTest.moc"
