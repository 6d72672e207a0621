#include "TavApplication.h"
#include "TavTestApplication.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// The booted planner in its map-input verification mode
// ("--velka-ui-test --velka-map-input-test") whose layout check fails: the
// input report must not start.
class MainRootWindowInputReportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failedLayoutCheckStartsNoReport();

private:
    QQuickWindow* _window = nullptr;
    QObject* _verification = nullptr;
    QObject* _inputReport = nullptr;
};

void MainRootWindowInputReportTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
    _window = tavApp()->mainWindow();
    QVERIFY(_window);
    _verification = _window->findChild<QObject*>(QStringLiteral("verification"));
    _inputReport = _window->findChild<QObject*>(QStringLiteral("inputReport"));
    QVERIFY(_verification && _inputReport);
    QVERIFY(_window->property("verificationMapInputMode").toBool());
    // Before the first tick: with its task details closed the flight data
    // has no panel left to take the place of.
    QVERIFY(_window->setProperty("showFlightData", false));
}

void MainRootWindowInputReportTest::failedLayoutCheckStartsNoReport()
{
    const int reportIntervalMs = 10;
    QVERIFY(_inputReport->setProperty("reportIntervalMs", reportIntervalMs));

    QTRY_VERIFY_WITH_TIMEOUT(_verification->property("layoutEnded").toBool(), TavTestWaits::arrivalMs);
    QCOMPARE(_window->title(), QStringLiteral("Orvane TEST FAIL · 关闭任务详情后飞行数据未补位"));
    QVERIFY(!_window->property("verificationLayoutPassed").toBool());
    QVERIFY(!_inputReport->property("reporting").toBool());

    // A report would rewrite the title within one interval; many pass.
    QSignalSpy titles(_window, &QWindow::windowTitleChanged);
    QVERIFY(!titles.wait(reportIntervalMs * 50));
    QVERIFY(!_inputReport->property("reporting").toBool());
    // The map-input mode has no self-check.
    QVERIFY(!_verification->property("selfCheckRan").toBool());
}

namespace {

const bool MainRootWindowInputReportTestRegistered = TavTestRegistry::registerTestClass(
    "MainRootWindowInputReportTest", [] { return new MainRootWindowInputReportTest; },
    {[](int& argc, char** argv) {
         return TavTestApplication::createWithArguments(
             argc, argv, {QStringLiteral("--velka-ui-test"), QStringLiteral("--velka-map-input-test")});
     },
     TavTestApplication::destroy});

} // namespace

#include "MainRootWindowInputReportTest.moc"
#include "TavTestWaits.h"
