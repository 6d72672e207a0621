#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

void (*handlerOf(int signalNumber))(int)
{
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    return current.sa_handler;
}

} // namespace

// The signals are raised in this process: while the object exists they
// reach its handler, never their default action.
class TerminationSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void signalBeforeListenIsReported_data();
    void signalBeforeListenIsReported();
    void signalIgnoredAtStartStaysIgnored_data();
    void signalIgnoredAtStartStaysIgnored();

private:
    void _addSignalRows();
};

void TerminationSignalsTest::_addSignalRows()
{
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("SIGTERM, session ending") << int(SIGTERM);
    QTest::newRow("SIGINT, Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGHUP, terminal closed") << int(SIGHUP);
}

void TerminationSignalsTest::signalBeforeListenIsReported_data()
{
    _addSignalRows();
}

// The program installs the handlers right after its single-instance guard,
// long before its event loop runs: a signal in between must wait and then be
// told, not end the program without its close steps.
void TerminationSignalsTest::signalBeforeListenIsReported()
{
    QFETCH(int, signalNumber);

    TerminationSignals termination;
    QVERIFY(std::raise(signalNumber) == 0);
    QSignalSpy receivedSpy(&termination, &TerminationSignals::received);
    termination.listen();

    QVERIFY(receivedSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(receivedSpy.count(), 1);
}

void TerminationSignalsTest::signalIgnoredAtStartStaysIgnored_data()
{
    _addSignalRows();
}

// Started under nohup, the program must outlive the terminal that closes.
void TerminationSignalsTest::signalIgnoredAtStartStaysIgnored()
{
    QFETCH(int, signalNumber);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    QVERIFY(::sigaction(signalNumber, &ignore, &before) == 0);
    bool ignoredMeanwhile = false;
    {
        const TerminationSignals termination;
        ignoredMeanwhile = handlerOf(signalNumber) == SIG_IGN;
    }
    const bool ignoredAfterwards = handlerOf(signalNumber) == SIG_IGN;
    ::sigaction(signalNumber, &before, nullptr);
    QVERIFY(ignoredMeanwhile);
    QVERIFY(ignoredAfterwards);
}

TAV_REGISTER_TEST(TerminationSignalsTest)
#include "TerminationSignalsTest.moc"
