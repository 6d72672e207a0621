#include "OwedCalibrationAnswers.h"

#include "TavTestRegistry.h"

#include <QTest>

namespace {

constexpr int answerMsecs = 5000;
constexpr int closingMsecs = 3000;
constexpr int leaveMsecs = 1000;

// What each answer of a sequence turned out to be, in the words the table
// uses: the request it answers, "closes N" for the closing answer of the run
// of start N (0: a run no start began), "queue" for the command queue's.
QString takenText(const std::optional<OwedCalibrationAnswers::Taken>& taken)
{
    if (!taken) {
        return QStringLiteral("queue");
    }
    if (taken->closesRun) {
        return QStringLiteral("closes %1").arg(taken->request);
    }
    return QString::number(taken->request);
}

} // namespace

// The calibration answers a vehicle owes, on a clock that moves only when told.
class OwedCalibrationAnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void vehicleSayingItWorksKeepsAStartOwedForSoLongOnly_data();
    void vehicleSayingItWorksKeepsAStartOwedForSoLongOnly();
    void eachAnswerIsTakenByWhatItAnswers_data();
    void eachAnswerIsTakenByWhatItAnswers();
    void runIsEndedUntilTheVehicleLeavesIt_data();
    void runIsEndedUntilTheVehicleLeavesIt();

private:
    void _play(const QStringList& steps, const QStringList& seen);
};

void OwedCalibrationAnswersTest::vehicleSayingItWorksKeepsAStartOwedForSoLongOnly_data()
{
    QTest::addColumn<bool>("byProgressAnswers");

    QTest::newRow("in-progress answers") << true;
    QTest::newRow("compass-motor statuses") << false;
}

// A vehicle that keeps saying it works on a start, or that its compass-motor
// run goes on, well within each deadline, still cannot hold the start (and
// every start and command held behind it) or the run for ever. A run that
// outlives its bound may still run the motors: the station ends it.
void OwedCalibrationAnswersTest::vehicleSayingItWorksKeepsAStartOwedForSoLongOnly()
{
    QFETCH(bool, byProgressAnswers);
    OwedCalibrationAnswers owed;
    owed.setRunMsecs(answerMsecs, closingMsecs, leaveMsecs);
    qint64 now = 1000;
    constexpr int request = 7;
    owed.owe(request, answerMsecs, !byProgressAnswers, now);
    const qint64 latest = now + OwedCalibrationAnswers::longestOwedMsecs;
    if (!byProgressAnswers) {
        QCOMPARE(takenText(owed.takeAnswer(OwedCalibrationAnswers::Answer::Accepted, now)), QStringLiteral("7"));
    }

    while (now + answerMsecs / 2 < latest) {
        now += answerMsecs / 2;
        if (byProgressAnswers) {
            QCOMPARE(takenText(owed.takeAnswer(OwedCalibrationAnswers::Answer::InProgress, now)), QStringLiteral("7"));
        } else {
            owed.runReported(now);
        }
        const OwedCalibrationAnswers::Expired expired = owed.takeExpired(now);
        QVERIFY(expired.starts.isEmpty() && !expired.run);
    }
    QCOMPARE(owed.nextDeadline(), std::optional<qint64>(latest));
    const OwedCalibrationAnswers::Expired early = owed.takeExpired(latest - 1);
    QVERIFY(early.starts.isEmpty() && !early.run && !early.endRun);
    const OwedCalibrationAnswers::Expired expired = owed.takeExpired(latest);
    QVERIFY(!expired.run);
    QCOMPARE(expired.starts, byProgressAnswers ? QList<int>{request} : QList<int>{});
    QCOMPARE(expired.endRun, !byProgressAnswers);
    if (!byProgressAnswers) {
        QCOMPARE(owed.nextDeadline(), std::optional<qint64>(latest + closingMsecs));
        QCOMPARE(takenText(owed.takeAnswer(OwedCalibrationAnswers::Answer::Accepted, latest + 1)), QStringLiteral("closes 7"));
        QCOMPARE(owed.takeRunOutcome(), request);
    }
    QVERIFY(!owed.owesAny());
    QVERIFY(!owed.nextDeadline());
}

void OwedCalibrationAnswersTest::eachAnswerIsTakenByWhatItAnswers_data()
{
    // Steps: "owe N" a start sent, "owe run N" a compass-motor start sent,
    // an answer by its result, "status" a compass-motor status report
    // ("status takes N" where it shows that start N began the run),
    // "next N" the station ends the run of start N, "outcome" the text after
    // a closing answer, "owes?" whether a start sent now would wait.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("seen");

    QTest::newRow("a start refused during the run, then the run's closing answer")
        << QStringList{"owe run 1", "ACCEPTED", "owes?", "owe 2", "FAILED", "ACCEPTED", "owes?", "outcome", "owes?"}
        << QStringList{"1", "owes none", "2", "closes 1", "owes", "outcome 1", "owes none"};
    QTest::newRow("the run's closing answer, then the answer of a start that came after the run")
        << QStringList{"owe run 1", "ACCEPTED", "owe 2", "ACCEPTED", "outcome", "ACCEPTED"}
        << QStringList{"1", "closes 1", "outcome 1", "2"};
    QTest::newRow("ended by the station: its closing answer is owed until the outcome")
        << QStringList{"owe run 1", "ACCEPTED", "next 1", "owes?", "ACCEPTED", "owes?", "outcome", "owes?"}
        << QStringList{"1", "owes", "closes 1", "owes", "outcome 1", "owes none"};
    QTest::newRow("ended by the station before the start's acceptance came")
        << QStringList{"owe run 1", "next 1", "ACCEPTED", "owes?", "ACCEPTED", "outcome", "owes?"}
        << QStringList{"1", "owes", "closes 1", "outcome 1", "owes none"};
    QTest::newRow("the start's acceptance lost, the run's status came")
        << QStringList{"owe run 1", "owes?", "status", "owes?", "ACCEPTED", "outcome"}
        << QStringList{"owes", "status takes 1", "owes none", "closes 1", "outcome 1"};
    QTest::newRow("a start owed during a run no start of the station began is not taken by its status")
        << QStringList{"status", "owe run 2", "status", "FAILED", "owes?"} << QStringList{"2", "owes none"};
    QTest::newRow("a run no start of the station began")
        << QStringList{"status", "owe 2", "FAILED", "owe 3", "ACCEPTED", "outcome", "ACCEPTED"}
        << QStringList{"2", "closes 0", "outcome 0", "3"};
    QTest::newRow("a compass-motor start refused begins no run")
        << QStringList{"owe run 1", "TEMPORARILY_REJECTED", "ACCEPTED", "owes?"}
        << QStringList{"1", "queue", "owes none"};
    QTest::newRow("a refusal during the run with no start owed is the queue's")
        << QStringList{"owe run 1", "ACCEPTED", "FAILED", "ACCEPTED"} << QStringList{"1", "queue", "closes 1"};
}

// The vehicle answers in order, save that ArduCopter answers a calibration
// start at once, refused, while its compass-motor run goes on: each answer
// is taken by the start or run it answers, never by a later one.
void OwedCalibrationAnswersTest::eachAnswerIsTakenByWhatItAnswers()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, seen);
    _play(steps, seen);
}

void OwedCalibrationAnswersTest::runIsEndedUntilTheVehicleLeavesIt_data()
{
    // Steps as above, and "+N" the clock moves on N ms, after which what
    // passed its deadline is taken: "end" the station is to send the end of
    // the run (again), "unanswered N" the run of start N given up; a status
    // report is seen as "end" where it shows that the end was lost.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("seen");

    QTest::newRow("a report on its way as the end went out asks for nothing")
        << QStringList{"owe run 1", "ACCEPTED", "next 1", "+900", "status", "+100", "ACCEPTED", "outcome"}
        << QStringList{"1", "closes 1", "outcome 1"};
    QTest::newRow("end lost: reported on, ended again, then closed")
        << QStringList{"owe run 1", "ACCEPTED", "next 1", "+500", "status", "+600", "status", "+500", "status",
                       "+200", "ACCEPTED", "outcome", "owes?"}
        << QStringList{"1", "end", "closes 1", "outcome 1", "owes none"};
    QTest::newRow("every end lost: ended again so often only, then given up")
        << QStringList{"owe run 1", "ACCEPTED", "next 1", "+1100", "status", "+1100", "status", "+1100", "status",
                       "+1100", "status", "owes?", "+1899", "+1", "status", "owes?", "ACCEPTED"}
        << QStringList{"1", "end", "end", "end", "owes", "unanswered 1", "owes none", "closes 0"};
    QTest::newRow("the vehicle silent after the end: ended again at each deadline, then given up")
        << QStringList{"owe run 1", "ACCEPTED", "next 1", "+3000", "+3000", "+3000", "owes?", "+3000", "owes?"}
        << QStringList{"1", "end", "end", "end", "owes", "unanswered 1", "owes none"};
    QTest::newRow("the closing answer later than its first deadline is still the run's")
        << QStringList{"owe run 1", "ACCEPTED", "next 1", "+3000", "owes?", "owe 2", "ACCEPTED", "outcome", "FAILED"}
        << QStringList{"1", "end", "owes", "closes 1", "outcome 1", "2"};
    QTest::newRow("ended before the start's acceptance, reported on after it")
        << QStringList{"owe run 1", "next 1", "+2000", "ACCEPTED", "+900", "status", "+200", "status"}
        << QStringList{"1", "end"};
    QTest::newRow("a run gone silent is ended by the station")
        << QStringList{"owe run 1", "ACCEPTED", "+4000", "status", "+4999", "+1", "owes?", "ACCEPTED", "outcome"}
        << QStringList{"1", "end", "owes", "closes 1", "outcome 1"};
    QTest::newRow("a run no start of the station began is not the station's to end")
        << QStringList{"status", "+5000", "owes?"} << QStringList{"unanswered 0", "owes none"};
    QTest::newRow("closed, its outcome lost: given up, not ended again")
        << QStringList{"owe run 1", "ACCEPTED", "next 1", "ACCEPTED", "+3000", "owes?"}
        << QStringList{"1", "closes 1", "unanswered 1", "owes none"};
}

// Only a COMMAND_ACK of the station stops ArduCopter's motors during a
// compass-motor run, and nothing answers it: the station sends it again
// while the vehicle shows that it still runs the run later than it leaves
// one, or while the closing answer does not come, a few times only. A run
// of its own it can no longer follow, it ends.
void OwedCalibrationAnswersTest::runIsEndedUntilTheVehicleLeavesIt()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, seen);
    _play(steps, seen);
}

// Plays the steps of a table row and compares what each turned out to be.
void OwedCalibrationAnswersTest::_play(const QStringList& steps, const QStringList& seen)
{
    using Answer = OwedCalibrationAnswers::Answer;
    const QHash<QString, Answer> results = {{QStringLiteral("ACCEPTED"), Answer::Accepted},
                                            {QStringLiteral("FAILED"), Answer::Refused},
                                            {QStringLiteral("TEMPORARILY_REJECTED"), Answer::Refused}};
    OwedCalibrationAnswers owed;
    owed.setRunMsecs(answerMsecs, closingMsecs, leaveMsecs);
    qint64 now = 1000;
    QStringList taken;
    for (const QString& step : std::as_const(steps)) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (step.startsWith(QLatin1Char('+'))) {
            now += step.mid(1).toInt();
            const OwedCalibrationAnswers::Expired expired = owed.takeExpired(now);
            QVERIFY(expired.starts.isEmpty());
            if (expired.endRun) {
                taken.append(QStringLiteral("end"));
            }
            if (expired.run) {
                taken.append(QStringLiteral("unanswered %1").arg(*expired.run));
            }
        } else if (words.first() == QLatin1String("owe")) {
            owed.owe(words.last().toInt(), answerMsecs, words.size() == 3, now);
        } else if (results.contains(step)) {
            taken.append(takenText(owed.takeAnswer(results.value(step), now)));
        } else if (step == QLatin1String("status")) {
            const OwedCalibrationAnswers::RunReport report = owed.runReported(now);
            if (report.startTaken != 0) {
                taken.append(QStringLiteral("status takes %1").arg(report.startTaken));
            }
            if (report.endLost) {
                taken.append(QStringLiteral("end"));
            }
        } else if (words.first() == QLatin1String("next")) {
            owed.runEndedByStation(words.last().toInt(), now);
        } else if (step == QLatin1String("outcome")) {
            QVERIFY(owed.awaitsRunOutcome());
            taken.append(QStringLiteral("outcome %1").arg(owed.takeRunOutcome()));
        } else {
            QCOMPARE(step, QStringLiteral("owes?"));
            taken.append(owed.owesAny() ? QStringLiteral("owes") : QStringLiteral("owes none"));
        }
    }
    QCOMPARE(taken, seen);
}

TAV_REGISTER_TEST(OwedCalibrationAnswersTest)

#include "OwedCalibrationAnswersTest.moc"
