#include "OwedCalibrationAnswers.h"

#include "CompassMotorRun.h"
#include "TavTestRegistry.h"

#include <QTest>

namespace {

constexpr int answerMsecs = 5000;
constexpr int closingMsecs = 3000;
constexpr int leaveMsecs = 1000;

} // namespace

// The calibration answers a vehicle owes, on a clock that moves only when told.
class OwedCalibrationAnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void vehicleSayingItWorksKeepsAStartOwedForSoLongOnly();
    void eachAnswerIsTakenByWhatItAnswers_data();
    void eachAnswerIsTakenByWhatItAnswers();
};

// A vehicle that keeps saying it works on a start, well within each
// deadline, still cannot hold the start (and every start and command held
// behind it) for ever.
void OwedCalibrationAnswersTest::vehicleSayingItWorksKeepsAStartOwedForSoLongOnly()
{
    OwedCalibrationAnswers owed;
    qint64 now = 1000;
    constexpr int request = 7;
    owed.owe(request, answerMsecs, false, now);
    const qint64 latest = now + OwedCalibrationAnswers::longestOwedMsecs;

    while (now + answerMsecs / 2 < latest) {
        now += answerMsecs / 2;
        const std::optional<OwedCalibrationAnswers::Taken> taken =
            owed.takeAnswer(OwedCalibrationAnswers::Answer::InProgress, now);
        QVERIFY(taken && taken->request == request && !taken->beginsRun);
        QVERIFY(owed.takeExpired(now).isEmpty());
    }
    QCOMPARE(owed.nextDeadline(), std::optional<qint64>(latest));
    QVERIFY(owed.takeExpired(latest - 1).isEmpty());
    QCOMPARE(owed.takeExpired(latest), QList<int>{request});
    QVERIFY(!owed.owesAny());
    QVERIFY(!owed.nextDeadline());
}

void OwedCalibrationAnswersTest::eachAnswerIsTakenByWhatItAnswers_data()
{
    // Steps: "owe N" a start sent, "owe run N" a compass-motor start sent,
    // an answer by its result, "status" a compass-motor status report
    // ("status takes N" where it shows that start N began the run),
    // "next N" the station ends the run of start N, "outcome" the text after
    // a closing answer ("outcome N" the run of start N over, 0 for a run no
    // start of the station began), "owes?" whether a start sent now would
    // wait. An answer is seen as the request it answers, "closes" for a
    // run's closing answer, "queue" for the command queue's.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("seen");

    QTest::newRow("a start refused during the run, then the run's closing answer")
        << QStringList{"owe run 1", "ACCEPTED", "owes?", "owe 2", "FAILED", "ACCEPTED", "owes?", "outcome", "owes?"}
        << QStringList{"1", "owes none", "2", "closes", "owes", "outcome 1", "owes none"};
    QTest::newRow("the run's closing answer, then the answer of a start that came after the run")
        << QStringList{"owe run 1", "ACCEPTED", "owe 2", "ACCEPTED", "outcome", "ACCEPTED"}
        << QStringList{"1", "closes", "outcome 1", "2"};
    QTest::newRow("ended by the station: its closing answer is owed until the outcome")
        << QStringList{"owe run 1", "ACCEPTED", "next 1", "owes?", "ACCEPTED", "owes?", "outcome", "owes?"}
        << QStringList{"1", "owes", "closes", "owes", "outcome 1", "owes none"};
    QTest::newRow("ended by the station before the start's acceptance came")
        << QStringList{"owe run 1", "next 1", "ACCEPTED", "owes?", "ACCEPTED", "outcome", "owes?"}
        << QStringList{"1", "owes", "closes", "outcome 1", "owes none"};
    QTest::newRow("the start's acceptance lost, the run's status came")
        << QStringList{"owe run 1", "owes?", "status", "owes?", "ACCEPTED", "outcome"}
        << QStringList{"owes", "status takes 1", "owes none", "closes", "outcome 1"};
    QTest::newRow("a start owed during a run no start of the station began is not taken by its status")
        << QStringList{"status", "owe run 2", "status", "FAILED", "owes?"} << QStringList{"2", "owes none"};
    QTest::newRow("a run no start of the station began")
        << QStringList{"status", "owe 2", "FAILED", "owe 3", "ACCEPTED", "outcome", "ACCEPTED"}
        << QStringList{"2", "closes", "outcome 0", "3"};
    QTest::newRow("a compass-motor start refused begins no run")
        << QStringList{"owe run 1", "TEMPORARILY_REJECTED", "ACCEPTED", "owes?"}
        << QStringList{"1", "queue", "owes none"};
    QTest::newRow("a refusal during the run with no start owed is the queue's")
        << QStringList{"owe run 1", "ACCEPTED", "FAILED", "ACCEPTED"} << QStringList{"1", "queue", "closes"};
}

// The vehicle answers in order, save that ArduCopter answers a calibration
// start at once, refused, while its compass-motor run goes on: each answer
// is taken by the start or run it answers, never by a later one. The steps
// are played as the vehicle plays them: an ACCEPTED goes to a run that
// awaits its closing answer, every other answer to the owed starts, and a
// report of a run not yet followed first to an owed compass-motor start.
void OwedCalibrationAnswersTest::eachAnswerIsTakenByWhatItAnswers()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, seen);

    using Answer = OwedCalibrationAnswers::Answer;
    const QHash<QString, Answer> results = {{QStringLiteral("ACCEPTED"), Answer::Accepted},
                                            {QStringLiteral("FAILED"), Answer::Refused},
                                            {QStringLiteral("TEMPORARILY_REJECTED"), Answer::Refused}};
    OwedCalibrationAnswers owed;
    CompassMotorRun run;
    run.setMsecs(answerMsecs, closingMsecs, leaveMsecs);
    constexpr qint64 now = 1000;
    constexpr int outcome = 1;
    QStringList taken;
    for (const QString& step : std::as_const(steps)) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words.first() == QLatin1String("owe")) {
            owed.owe(words.last().toInt(), answerMsecs, words.size() == 3, now);
        } else if (step == QLatin1String("ACCEPTED") && run.awaitsClosingAnswer()) {
            QVERIFY(!run.takeClosingAnswer(now));
            taken.append(QStringLiteral("closes"));
        } else if (results.contains(step)) {
            const std::optional<OwedCalibrationAnswers::Taken> answered = owed.takeAnswer(results.value(step), now);
            if (answered && answered->beginsRun) {
                run.begin(answered->request, answered->latestDeadline, now);
            }
            taken.append(answered ? QString::number(answered->request) : QStringLiteral("queue"));
        } else if (step == QLatin1String("status")) {
            if (!run.follows()) {
                if (const std::optional<OwedCalibrationAnswers::Taken> start = owed.takeRunStart()) {
                    run.begin(start->request, start->latestDeadline, now);
                    taken.append(QStringLiteral("status takes %1").arg(start->request));
                }
            }
            QVERIFY(!run.reported(now));
        } else if (words.first() == QLatin1String("next")) {
            run.endByStation(words.last().toInt(), now);
        } else if (step == QLatin1String("outcome")) {
            const std::optional<CompassMotorRun::Ended> ended = run.takeOutcome(outcome);
            QVERIFY(ended);
            taken.append(QStringLiteral("outcome %1").arg(ended->request));
        } else {
            QCOMPARE(step, QStringLiteral("owes?"));
            const bool owes = owed.owesAny() || run.owesClosingAnswer();
            taken.append(owes ? QStringLiteral("owes") : QStringLiteral("owes none"));
        }
    }
    QCOMPARE(taken, seen);
}

TAV_REGISTER_TEST(OwedCalibrationAnswersTest)

#include "OwedCalibrationAnswersTest.moc"
