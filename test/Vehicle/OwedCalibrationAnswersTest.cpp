#include "OwedCalibrationAnswers.h"

#include "MAVLinkLib.h"
#include "TavTestRegistry.h"

#include <QTest>

namespace {

constexpr int answerMsecs = 5000;
constexpr int closingMsecs = 3000;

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
    void closingAnswerIsOwedForALittleWhileOnly();
};

void OwedCalibrationAnswersTest::vehicleSayingItWorksKeepsAStartOwedForSoLongOnly_data()
{
    QTest::addColumn<bool>("byProgressAnswers");

    QTest::newRow("in-progress answers") << true;
    QTest::newRow("compass-motor statuses") << false;
}

// A vehicle that keeps saying it works on a start, or that its compass-motor
// run goes on, well within each deadline, still cannot hold the start (and
// every start and command held behind it) or the run for ever.
void OwedCalibrationAnswersTest::vehicleSayingItWorksKeepsAStartOwedForSoLongOnly()
{
    QFETCH(bool, byProgressAnswers);
    OwedCalibrationAnswers owed;
    owed.setRunMsecs(answerMsecs, closingMsecs);
    qint64 now = 1000;
    constexpr int request = 7;
    owed.owe(request, answerMsecs, !byProgressAnswers, now);
    const qint64 latest = now + OwedCalibrationAnswers::longestOwedMsecs;
    if (!byProgressAnswers) {
        QCOMPARE(takenText(owed.takeAnswer(MAV_RESULT_ACCEPTED, now)), QStringLiteral("7"));
    }

    while (now + answerMsecs / 2 < latest) {
        now += answerMsecs / 2;
        if (byProgressAnswers) {
            QCOMPARE(takenText(owed.takeAnswer(MAV_RESULT_IN_PROGRESS, now)), QStringLiteral("7"));
        } else {
            owed.runReported(now);
        }
        const OwedCalibrationAnswers::Expired expired = owed.takeExpired(now);
        QVERIFY(expired.starts.isEmpty() && !expired.run);
    }
    QCOMPARE(owed.nextDeadline(), std::optional<qint64>(latest));
    const OwedCalibrationAnswers::Expired early = owed.takeExpired(latest - 1);
    QVERIFY(early.starts.isEmpty() && !early.run);
    const OwedCalibrationAnswers::Expired expired = owed.takeExpired(latest);
    QCOMPARE(expired.starts, byProgressAnswers ? QList<int>{request} : QList<int>{});
    QCOMPARE(expired.run, byProgressAnswers ? std::nullopt : std::optional<int>(request));
    QVERIFY(!owed.owesAny());
    QVERIFY(!owed.nextDeadline());
}

void OwedCalibrationAnswersTest::eachAnswerIsTakenByWhatItAnswers_data()
{
    // Steps: "owe N" a start sent, "owe run N" a compass-motor start sent,
    // an answer by its result, "status" a compass-motor status report,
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
        << QStringList{"owes", "owes none", "closes 1", "outcome 1"};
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
    const QHash<QString, int> results = {{QStringLiteral("ACCEPTED"), MAV_RESULT_ACCEPTED},
                                         {QStringLiteral("FAILED"), MAV_RESULT_FAILED},
                                         {QStringLiteral("TEMPORARILY_REJECTED"), MAV_RESULT_TEMPORARILY_REJECTED}};
    OwedCalibrationAnswers owed;
    owed.setRunMsecs(answerMsecs, closingMsecs);
    constexpr qint64 now = 1000;
    QStringList taken;
    for (const QString& step : std::as_const(steps)) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words.first() == QLatin1String("owe")) {
            owed.owe(words.last().toInt(), answerMsecs, words.size() == 3, now);
        } else if (results.contains(step)) {
            taken.append(takenText(owed.takeAnswer(results.value(step), now)));
        } else if (step == QLatin1String("status")) {
            owed.runReported(now);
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

// The station's COMMAND_ACK that ends a run was lost: the run goes on and
// says so, but a start waits for its closing answer for a little while
// only. Later reports show a run that a start sent now would meet, which
// refuses it at once: nothing is owed.
void OwedCalibrationAnswersTest::closingAnswerIsOwedForALittleWhileOnly()
{
    OwedCalibrationAnswers owed;
    owed.setRunMsecs(answerMsecs, closingMsecs);
    qint64 now = 1000;
    owed.owe(1, answerMsecs, true, now);
    owed.takeAnswer(MAV_RESULT_ACCEPTED, now);
    now += answerMsecs / 2;
    owed.runEndedByStation(1, now);
    const qint64 closingDeadline = now + closingMsecs;

    owed.runReported(now + closingMsecs / 2);
    QCOMPARE(owed.nextDeadline(), std::optional<qint64>(closingDeadline));
    QVERIFY(owed.owesAny());
    QVERIFY(!owed.takeExpired(closingDeadline - 1).run);
    QCOMPARE(owed.takeExpired(closingDeadline).run, std::optional<int>(1));
    QVERIFY(!owed.owesAny());

    owed.runReported(closingDeadline + 1);
    QVERIFY(!owed.owesAny());
    QCOMPARE(takenText(owed.takeAnswer(MAV_RESULT_ACCEPTED, closingDeadline + 2)), QStringLiteral("closes 0"));
}

TAV_REGISTER_TEST(OwedCalibrationAnswersTest)

#include "OwedCalibrationAnswersTest.moc"
