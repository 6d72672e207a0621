#include "CompassMotorRun.h"

#include "OwedCalibrationAnswers.h"
#include "TavTestRegistry.h"

#include <QTest>

namespace {

constexpr int runStatusMsecs = 5000;
constexpr int runClosingMsecs = 3000;
constexpr int runLeaveMsecs = 1000;

// From a run begun at the start of a row and ended by Next: the steps of a
// vehicle that reports the run later than it leaves one each time the end
// goes out, and what each report is seen as, until the run's bound.
struct ReportsUpToTheBound {
    QStringList steps;
    QStringList seen;
};

ReportsUpToTheBound reportsUpToTheBound()
{
    constexpr int reportEvery = runLeaveMsecs + 100;
    ReportsUpToTheBound reports;
    for (qint64 elapsed = reportEvery; elapsed < OwedCalibrationAnswers::longestOwedMsecs; elapsed += reportEvery) {
        reports.steps << QStringLiteral("+%1").arg(reportEvery) << QStringLiteral("status");
        reports.seen << QStringLiteral("end");
    }
    return reports;
}

} // namespace

// A compass-motor run as the station follows it, on a clock that moves only
// when told.
class CompassMotorRunTest : public QObject
{
    Q_OBJECT

private slots:
    void vehicleReportingItsRunIsFollowedForSoLongOnly();
    void runIsEndedUntilTheVehicleLeavesIt_data();
    void runIsEndedUntilTheVehicleLeavesIt();
    void outcomeAndClosingAnswerEndTheRunInEitherOrder_data();
    void outcomeAndClosingAnswerEndTheRunInEitherOrder();
    void runGivenUpInSilenceIsEndedWhenItsReportsComeBack_data();
    void runGivenUpInSilenceIsEndedWhenItsReportsComeBack();

private:
    void _play(const QStringList& steps, const QStringList& seen);
    static QString _endedText(const CompassMotorRun::Ended& ended);
};

// A vehicle that keeps saying that its run goes on, well within each
// deadline, still cannot have it followed for ever. A run that outlives its
// bound may still run the motors: the station ends it.
void CompassMotorRunTest::vehicleReportingItsRunIsFollowedForSoLongOnly()
{
    CompassMotorRun run;
    run.setMsecs(runStatusMsecs, runClosingMsecs, runLeaveMsecs);
    qint64 now = 1000;
    constexpr int request = 7;
    const qint64 latest = now + OwedCalibrationAnswers::longestOwedMsecs;
    run.begin(request, latest, now);

    while (now + runStatusMsecs / 2 < latest) {
        now += runStatusMsecs / 2;
        QVERIFY(!run.reported(now));
        const CompassMotorRun::Expired expired = run.takeExpired(now);
        QVERIFY(!expired.givenUp && !expired.endRun);
    }
    QCOMPARE(run.deadline(), std::optional<qint64>(latest));
    const CompassMotorRun::Expired early = run.takeExpired(latest - 1);
    QVERIFY(!early.givenUp && !early.endRun);
    const CompassMotorRun::Expired expired = run.takeExpired(latest);
    QVERIFY(!expired.givenUp);
    QVERIFY(expired.endRun);
    QCOMPARE(run.deadline(), std::optional<qint64>(latest + runClosingMsecs));
    QVERIFY(run.awaitsClosingAnswer());
    QVERIFY(!run.takeClosingAnswer(latest + 1));
    const std::optional<CompassMotorRun::Ended> ended = run.takeOutcome(0);
    QVERIFY(ended);
    QCOMPARE(ended->request, request);
    QVERIFY(!run.owesClosingAnswer());
    QVERIFY(!run.deadline());
}

void CompassMotorRunTest::runIsEndedUntilTheVehicleLeavesIt_data()
{
    // Steps: "begin N" the start N began the run, "status" a status report
    // of the run (seen as "end" where it shows that the end was lost),
    // "next N" the station ends the run of start N, "ACCEPTED" the closing
    // answer (seen as "closes"), "outcome" the text naming the outcome, the
    // run then seen as "outcome N" where it is over (the run of start N, 0
    // for a run no start of the station began), "owes?" whether a start
    // sent now would wait, and "+N"
    // the clock moves on N ms, after which what passed its deadline is
    // taken: "end" the station is to send the end of the run (again),
    // "unanswered N" the run of start N given up.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("seen");

    QTest::newRow("a report on its way as the end went out asks for nothing")
        << QStringList{"begin 1", "next 1", "+900", "status", "+100", "ACCEPTED", "outcome"}
        << QStringList{"closes", "outcome 1"};
    QTest::newRow("end lost: reported on, ended again, then closed")
        << QStringList{"begin 1", "next 1", "+500", "status", "+600", "status", "+500", "status",
                       "+200", "ACCEPTED", "outcome", "owes?"}
        << QStringList{"end", "closes", "outcome 1", "owes none"};
    // Past its bound, the run is ended at each deadline a few times more.
    const ReportsUpToTheBound reports = reportsUpToTheBound();
    QTest::newRow("every end lost: ended again on each report up to the run's bound, then given up")
        << QStringList{"begin 1", "next 1"} + reports.steps +
               QStringList{"+1100", "status", "+1900", "+3000", "+3000", "status", "+3000", "status", "owes?",
                           "ACCEPTED", "outcome"}
        << reports.seen + QStringList{"end", "end", "end", "unanswered 1", "owes none", "closes", "outcome 0"};
    QTest::newRow("the vehicle silent after the end: ended again at each deadline, then given up")
        << QStringList{"begin 1", "next 1", "+3000", "+3000", "+3000", "owes?", "+3000", "owes?"}
        << QStringList{"end", "end", "end", "owes", "unanswered 1", "owes none"};
    // The report shows the vehicle still runs it: the ends into the silence
    // after it are counted anew.
    QTest::newRow("silent, a report, silent again: as many ends again, then given up")
        << QStringList{"begin 1", "next 1", "+3000", "+3000", "+1100", "status", "+3000", "+3000", "+3000", "+3000"}
        << QStringList{"end", "end", "end", "end", "end", "end", "unanswered 1"};
    QTest::newRow("the closing answer later than its first deadline is still the run's")
        << QStringList{"begin 1", "next 1", "+3000", "owes?", "ACCEPTED", "outcome"}
        << QStringList{"end", "owes", "closes", "outcome 1"};
    QTest::newRow("ended before the start's acceptance, reported on after it")
        << QStringList{"next 1", "+2000", "begin 1", "+900", "status", "+200", "status"} << QStringList{"end"};
    QTest::newRow("a run gone silent is ended by the station")
        << QStringList{"begin 1", "+4000", "status", "+4999", "+1", "owes?", "ACCEPTED", "outcome"}
        << QStringList{"end", "owes", "closes", "outcome 1"};
    QTest::newRow("a run no start of the station began is not the station's to end")
        << QStringList{"status", "+5000", "owes?"} << QStringList{"unanswered 0", "owes none"};
    QTest::newRow("closed, its outcome lost: given up, not ended again")
        << QStringList{"begin 1", "next 1", "ACCEPTED", "+3000", "owes?"}
        << QStringList{"closes", "unanswered 1", "owes none"};
}

// Only a COMMAND_ACK of the station stops ArduCopter's motors during a
// compass-motor run, and nothing answers it: the station sends it again
// while the vehicle shows that it still runs the run later than it leaves
// one, up to the run's bound, and while the closing answer does not come
// from a silent vehicle, a few times only. A run of its own it can no
// longer follow, it ends.
void CompassMotorRunTest::runIsEndedUntilTheVehicleLeavesIt()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, seen);
    _play(steps, seen);
}

void CompassMotorRunTest::outcomeAndClosingAnswerEndTheRunInEitherOrder_data()
{
    // Steps as above.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("seen");

    QTest::newRow("ended by the station: the closing answer, then the outcome")
        << QStringList{"begin 1", "next 1", "ACCEPTED", "owes?", "outcome", "owes?"}
        << QStringList{"closes", "owes", "outcome 1", "owes none"};
    QTest::newRow("ended by the station: the outcome, then the closing answer")
        << QStringList{"begin 1", "next 1", "outcome", "owes?", "ACCEPTED", "owes?"}
        << QStringList{"owes", "closes", "outcome 1", "owes none"};
    QTest::newRow("the outcome first, then reports on their way: the end is not sent again")
        << QStringList{"begin 1", "next 1", "+1100", "outcome", "status", "ACCEPTED"}
        << QStringList{"closes", "outcome 1"};
    QTest::newRow("the outcome first, its closing answer lost: given up, not ended again")
        << QStringList{"begin 1", "next 1", "outcome", "+3000", "owes?"}
        << QStringList{"unanswered 1", "owes none"};
    QTest::newRow("an outcome text while the run goes is no run's")
        << QStringList{"begin 1", "outcome", "next 1", "ACCEPTED", "owes?", "outcome"}
        << QStringList{"closes", "owes", "outcome 1"};
    QTest::newRow("an outcome text, then reports: the run goes on, the text is no run's")
        << QStringList{"begin 1", "outcome", "status", "ACCEPTED", "owes?", "outcome"}
        << QStringList{"closes", "owes", "outcome 1"};
    QTest::newRow("ended by the vehicle: the closing answer, then the outcome")
        << QStringList{"begin 1", "status", "ACCEPTED", "outcome"} << QStringList{"closes", "outcome 1"};
    QTest::newRow("ended by the vehicle: the outcome, then the closing answer")
        << QStringList{"begin 1", "status", "outcome", "ACCEPTED", "owes?"}
        << QStringList{"closes", "outcome 1", "owes none"};
}

// ArduCopter sends the outcome text from inside the run's routine and the
// closing answer once it returns: on a slow link either may come first.
// Once the station, or the vehicle itself, ended the run, the run is over
// when both came, and tells the outcome; a start held meanwhile waits for
// both. A report after the text shows the run going on: the text was not
// its outcome.
void CompassMotorRunTest::outcomeAndClosingAnswerEndTheRunInEitherOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, seen);
    _play(steps, seen);
}

void CompassMotorRunTest::runGivenUpInSilenceIsEndedWhenItsReportsComeBack_data()
{
    // Steps as above; a run ended once its reports came back is over as
    // "outcome N after the link returned".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("seen");

    const QStringList silentAfterNext = {"begin 1", "next 1", "+3000", "+3000", "+3000", "+3000"};
    const QStringList givenUp = {"end", "end", "end", "unanswered 1"};
    QTest::newRow("ended by Next, every end lost, then reported on")
        << silentAfterNext + QStringList{"status", "owes?", "+500", "status", "ACCEPTED", "outcome", "owes?"}
        << givenUp + QStringList{"end", "owes", "closes", "outcome 1 after the link returned", "owes none"};
    QTest::newRow("gone silent while it went, every end lost, then reported on")
        << QStringList{"begin 1", "+5000", "+3000", "+3000", "+3000", "+3000", "status", "outcome", "ACCEPTED"}
        << QStringList{"end", "end", "end", "end", "unanswered 1", "end", "closes",
                       "outcome 1 after the link returned"};
    QTest::newRow("ended again, silent again: ended again once its reports come back once more")
        << silentAfterNext + QStringList{"status", "+3000", "+3000", "+3000", "+3000", "status"}
        << givenUp + QStringList{"end", "end", "end", "end", "unanswered 1", "end"};
    QTest::newRow("reported on before any end gets through: ended again on every report")
        << silentAfterNext + QStringList{"status", "+1100", "status", "+1100", "status", "+1100", "status", "+1100",
                                         "status", "+1100", "status", "+1100", "status", "ACCEPTED", "outcome"}
        << givenUp + QStringList{"end", "end", "end", "end", "end", "end", "end", "closes",
                                 "outcome 1 after the link returned"};
    QTest::newRow("closed, its outcome lost: the vehicle left it, its reports are another run's")
        << QStringList{"begin 1", "next 1", "ACCEPTED", "+3000", "status", "owes?"}
        << QStringList{"closes", "unanswered 1", "owes none"};
    QTest::newRow("another start of the station began a run since: the one given up is over")
        << silentAfterNext + QStringList{"begin 2", "next 2", "ACCEPTED", "outcome", "status", "owes?"}
        << givenUp + QStringList{"closes", "outcome 2", "owes none"};
    QTest::newRow("reported on only after the run's bound: no longer the station's")
        << silentAfterNext + QStringList{"+600000", "status", "owes?"} << givenUp + QStringList{"owes none"};
}

// With the link down both ways, the station's ends reach nothing and the
// run is given up, while the vehicle still runs the motors. Once its
// reports come back, the run is the station's still: it is ended as Next
// ends it, its end repeated as often: on every report while the station's
// sends still do not get through. A run given up though the vehicle
// reported on after its last end got them, or, past its bound, never will:
// it is not ended again, nor is one the vehicle left or one begun since.
void CompassMotorRunTest::runGivenUpInSilenceIsEndedWhenItsReportsComeBack()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, seen);
    _play(steps, seen);
}

// Plays the steps of a table row and compares what each turned out to be.
void CompassMotorRunTest::_play(const QStringList& steps, const QStringList& seen)
{
    CompassMotorRun run;
    run.setMsecs(runStatusMsecs, runClosingMsecs, runLeaveMsecs);
    constexpr int outcome = 1;
    qint64 now = 1000;
    QStringList taken;
    for (const QString& step : std::as_const(steps)) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (step.startsWith(QLatin1Char('+'))) {
            now += step.mid(1).toInt();
            const CompassMotorRun::Expired expired = run.takeExpired(now);
            if (expired.endRun) {
                taken.append(QStringLiteral("end"));
            }
            if (expired.givenUp) {
                taken.append(QStringLiteral("unanswered %1").arg(*expired.givenUp));
            }
        } else if (words.first() == QLatin1String("begin")) {
            run.begin(words.last().toInt(), now + OwedCalibrationAnswers::longestOwedMsecs, now);
        } else if (step == QLatin1String("status")) {
            if (run.reported(now)) {
                taken.append(QStringLiteral("end"));
            }
        } else if (words.first() == QLatin1String("next")) {
            run.endByStation(words.last().toInt(), now);
        } else if (step == QLatin1String("ACCEPTED")) {
            QVERIFY(run.awaitsClosingAnswer());
            const std::optional<CompassMotorRun::Ended> ended = run.takeClosingAnswer(now);
            taken.append(QStringLiteral("closes"));
            if (ended) {
                taken.append(_endedText(*ended));
            }
        } else if (step == QLatin1String("outcome")) {
            if (const std::optional<CompassMotorRun::Ended> ended = run.takeOutcome(outcome)) {
                taken.append(_endedText(*ended));
            }
        } else {
            QCOMPARE(step, QStringLiteral("owes?"));
            taken.append(run.owesClosingAnswer() ? QStringLiteral("owes") : QStringLiteral("owes none"));
        }
    }
    QCOMPARE(taken, seen);
}

QString CompassMotorRunTest::_endedText(const CompassMotorRun::Ended& ended)
{
    const QString text = QStringLiteral("outcome %1").arg(ended.request);
    return ended.afterLinkReturned ? text + QStringLiteral(" after the link returned") : text;
}

TAV_REGISTER_TEST(CompassMotorRunTest)

#include "CompassMotorRunTest.moc"
