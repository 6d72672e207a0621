/*
 * Feeds check results to a health and arming report and checks the problem rows, the arming flags
 * and the GPS state it derives from them. An update names the sending component, the results and
 * the current mode group; that group selects the rows and decides canArm, while take-off and
 * mission look at groups of their own set through setModeGroups. Updates from another component or
 * without a mode group must leave the report as it was. Replaced rows are expected to outlive the
 * update until deferred deletion runs.
 */
#include "HealthAndArmingCheckReport.h"

#include "HealthAndArmingCheckProblem.h"
#include "QmlObjectListModel.h"
#include "TavTestRegistry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using Results = events::HealthAndArmingChecks::Results;
using Check = events::HealthAndArmingChecks::Check;

namespace {

constexpr uint8_t autopilot = 1;

// modeGroups is a bit mask in which bit n stands for mode group n. logLevels holds two levels,
// with the external one in the low four bits.
Check check(const std::string& message, uint8_t logLevels, uint64_t modeGroups, const std::string& description = {})
{
    Check result;
    result.message = message;
    result.description = description;
    result.logLevels = logLevels;
    result.affectedModeGroups = modeGroups;
    return result;
}

// Groups 0 and 1 exist; only group 0 can arm.
Results twoGroups()
{
    Results results;
    results.modeGroups = {{"manual", true, false}, {"mission", false, false}};
    return results;
}

// The cast gives null if the entry is of another type. The callers use the result directly, so the
// index must refer to an existing row.
HealthAndArmingCheckProblem* row(const HealthAndArmingCheckReport& report, int index)
{
    return qobject_cast<HealthAndArmingCheckProblem*>(report.problemsForCurrentMode()->get(index));
}

} // namespace

// The report of one vehicle, fed check results directly.
class HealthAndArmingCheckReportTest : public QObject
{
    Q_OBJECT

private slots:
    void startsPermissive();
    void severityFollowsTheExternalLevel_data();
    void severityFollowsTheExternalLevel();
    void rowsAreTheChecksOfTheModeGroup();
    void armingFlagsFollowTheirModeGroups();
    void gpsStateIsATrafficLight_data();
    void gpsStateIsATrafficLight();
    void otherComponentsAndUnknownGroupsChangeNothing();
    void oldRowsAreDeletedLater();
    void expandedAlwaysSignals();
};

// A report that has received nothing must not block the user, so the three permissions start out
// true and both mode groups start at -1, meaning not set.
void HealthAndArmingCheckReportTest::startsPermissive()
{
    HealthAndArmingCheckReport report;
    QVERIFY(!report.supported());
    QVERIFY(report.canArm() && report.canTakeoff() && report.canStartMission());
    QVERIFY(!report.hasWarningsOrErrors());
    QVERIFY(report.gpsState().isEmpty());
    QCOMPARE(report.problemsForCurrentMode()->count(), 0);
    QCOMPARE(report.takeoffModeGroup(), -1);
    QCOMPARE(report.missionModeGroup(), -1);
}

void HealthAndArmingCheckReportTest::severityFollowsTheExternalLevel_data()
{
    QTest::addColumn<int>("logLevels");
    QTest::addColumn<QString>("severity");
    QTest::newRow("emergency") << 0x00 << "error";
    QTest::newRow("error") << 0x03 << "error";
    // 0x64 has 4, a warning, in the low half and 6 in the high half. Reading the whole byte or the
    // high half would not give a warning.
    QTest::newRow("warning, internal level ignored") << 0x64 << "warning";
    // Levels 5 and 6 still produce a row, but with an empty severity, and they do not raise
    // hasWarningsOrErrors.
    QTest::newRow("notice") << 0x05 << "";
    QTest::newRow("info") << 0x06 << "";
}

void HealthAndArmingCheckReportTest::severityFollowsTheExternalLevel()
{
    QFETCH(int, logLevels);
    QFETCH(QString, severity);
    HealthAndArmingCheckReport report;
    Results results = twoGroups();
    // Mask 1 is group 0, the one passed to update below, so the check is certain to become row 0.
    results.checks = {check("A", uint8_t(logLevels), 1)};
    report.update(autopilot, results, 0);
    QCOMPARE(row(report, 0)->severity(), severity);
    QCOMPARE(report.hasWarningsOrErrors(), !severity.isEmpty());
}

void HealthAndArmingCheckReportTest::rowsAreTheChecksOfTheModeGroup()
{
    HealthAndArmingCheckReport report;
    Results results;
    results.modeGroups.resize(3);
    // With group 2 current, 0b100 and 0b110 contain its bit and 0b011 does not. The rows therefore
    // are "first" and "second", in the order of the checks.
    results.checks = {check("first", 3, 0b100, "line 1\nline 2"), check("other", 3, 0b011),
                      check("second", 4, 0b110)};
    report.update(autopilot, results, 2);
    QCOMPARE(report.problemsForCurrentMode()->count(), 2);
    QCOMPARE(row(report, 0)->message(), QStringLiteral("first"));
    // The line feed in the description is expected as an HTML line break.
    QCOMPARE(row(report, 0)->description(), QStringLiteral("line 1<br/>line 2"));
    QCOMPARE(row(report, 1)->message(), QStringLiteral("second"));
    QVERIFY(!report.canArm());
}

void HealthAndArmingCheckReportTest::armingFlagsFollowTheirModeGroups()
{
    HealthAndArmingCheckReport report;
    report.update(autopilot, twoGroups(), 1);
    QVERIFY(!report.canArm());
    // Without their groups, take-off and mission stay allowed.
    QVERIFY(report.canTakeoff() && report.canStartMission());

    // Take-off now looks at group 0, which can arm, and the mission at group 5, which twoGroups()
    // does not contain. The flags are read after the next update.
    report.setModeGroups(0, 5);
    report.update(autopilot, twoGroups(), 0);
    QVERIFY(report.canArm());
    QVERIFY(report.canTakeoff());
    // A group beyond the reported ones cannot arm.
    QVERIFY(!report.canStartMission());
    // The current group itself may lie outside the reported ones as well. The answer is then no,
    // and the update must not read past the end of the list.
    report.update(autopilot, twoGroups(), 7);
    QVERIFY(!report.canArm());
}

void HealthAndArmingCheckReportTest::gpsStateIsATrafficLight_data()
{
    QTest::addColumn<bool>("healthWarning");
    QTest::addColumn<bool>("armingError");
    QTest::addColumn<QString>("state");
    QTest::newRow("no flags") << false << false << "green";
    QTest::newRow("health warning") << true << false << "yellow";
    // Both flags are set here, which shows that the arming error takes precedence over the
    // warning.
    QTest::newRow("arming error") << true << true << "red";
}

void HealthAndArmingCheckReportTest::gpsStateIsATrafficLight()
{
    QFETCH(bool, healthWarning);
    QFETCH(bool, armingError);
    QFETCH(QString, state);
    HealthAndArmingCheckReport report;
    Results results = twoGroups();
    events::HealthAndArmingChecks::HealthComponent gps;
    gps.name = "gps";
    gps.healthWarning = healthWarning;
    gps.armingError = armingError;
    // emplace stores a copy, so the flags have to be set before this line.
    results.healthComponents.emplace("gps", gps);
    report.update(autopilot, results, 0);
    QCOMPARE(report.gpsState(), state);
    // Results without a GPS keep the last state.
    report.update(autopilot, twoGroups(), 0);
    QCOMPARE(report.gpsState(), state);
}

void HealthAndArmingCheckReportTest::otherComponentsAndUnknownGroupsChangeNothing()
{
    HealthAndArmingCheckReport report;
    QSignalSpy updatedSpy(&report, &HealthAndArmingCheckReport::updated);
    Results results = twoGroups();
    results.checks = {check("A", 3, 0b10)};
    // The sender is component 2 and not the autopilot, so its results are dropped, although the
    // group and the check in them are valid.
    report.update(2, results, 1);
    // Must come before the update that logs the warning. It also makes the test fail if the
    // warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, "Flight mode group not set");
    report.update(autopilot, results, -1);
    // Covers both updates above: neither may signal. The following checks then find the starting
    // values unchanged.
    QCOMPARE(updatedSpy.count(), 0);
    QVERIFY(!report.supported());
    QVERIFY(report.canArm());
    QCOMPARE(report.problemsForCurrentMode()->count(), 0);
}

void HealthAndArmingCheckReportTest::oldRowsAreDeletedLater()
{
    HealthAndArmingCheckReport report;
    Results results = twoGroups();
    results.checks = {check("A", 3, 1)};
    report.update(autopilot, results, 0);
    // A QPointer turns null when its object is destroyed, which lets the test watch the row
    // without owning it.
    QPointer<HealthAndArmingCheckProblem> oldRow = row(report, 0);
    report.update(autopilot, results, 0);
    QCOMPARE(report.problemsForCurrentMode()->count(), 1);
    // Even identical results build a new row. The old one still exists at this point, so its
    // address cannot have been reused and the comparison is meaningful.
    QVERIFY(row(report, 0) != oldRow.data());
    QVERIFY(oldRow);
    // Deferred deletions wait for an event loop, which does not run here, so they are delivered by
    // hand. The row must be alive before this call and gone after it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!oldRow);
}

// The second call sets the value that is already there and still signals, hence two signals for
// one actual change. A listener cannot take the signal as proof that the value differs.
void HealthAndArmingCheckReportTest::expandedAlwaysSignals()
{
    HealthAndArmingCheckProblem problem(QStringLiteral("m"), QStringLiteral("d"), QStringLiteral("error"));
    QSignalSpy expandedSpy(&problem, &HealthAndArmingCheckProblem::expandedChanged);
    QVERIFY(!problem.expanded());
    problem.setExpanded(true);
    problem.setExpanded(true);
    QVERIFY(problem.expanded());
    QCOMPARE(expandedSpy.count(), 2);
}

TAV_REGISTER_TEST(HealthAndArmingCheckReportTest)

#include "HealthAndArmingCheckReportTest.moc"
