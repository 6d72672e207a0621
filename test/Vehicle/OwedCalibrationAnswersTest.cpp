#include "OwedCalibrationAnswers.h"

#include "TavTestRegistry.h"

#include <QTest>

namespace {

constexpr int compassMotKind = 7;
constexpr int answerMsecs = 5000;

} // namespace

// The calibration answers a vehicle owes, on a clock that moves only when told.
class OwedCalibrationAnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void vehicleSayingItWorksKeepsAStartOwedForSoLongOnly_data();
    void vehicleSayingItWorksKeepsAStartOwedForSoLongOnly();
};

void OwedCalibrationAnswersTest::vehicleSayingItWorksKeepsAStartOwedForSoLongOnly_data()
{
    QTest::addColumn<bool>("byProgressAnswers");

    QTest::newRow("in-progress answers") << true;
    QTest::newRow("compass-motor statuses") << false;
}

// A vehicle that keeps saying it works on a start, well within each
// deadline, still cannot hold the start, and every start and command held
// behind it, for ever.
void OwedCalibrationAnswersTest::vehicleSayingItWorksKeepsAStartOwedForSoLongOnly()
{
    QFETCH(bool, byProgressAnswers);
    OwedCalibrationAnswers owed;
    qint64 now = 1000;
    const int request = owed.owe(compassMotKind, answerMsecs, false, now);
    const qint64 latest = now + OwedCalibrationAnswers::longestOwedMsecs;

    while (now + answerMsecs / 2 < latest) {
        now += answerMsecs / 2;
        if (byProgressAnswers) {
            QCOMPARE(owed.takeAnswer(true, now), std::optional<int>(request));
        } else {
            owed.renewKind(compassMotKind, now);
        }
        QVERIFY(owed.takeExpired(now).isEmpty());
    }
    QCOMPARE(owed.nextDeadline(), std::optional<qint64>(latest));
    QVERIFY(owed.takeExpired(latest - 1).isEmpty());
    QCOMPARE(owed.takeExpired(latest), QList<int>{request});
    QVERIFY(!owed.owesAny());
}

TAV_REGISTER_TEST(OwedCalibrationAnswersTest)

#include "OwedCalibrationAnswersTest.moc"
