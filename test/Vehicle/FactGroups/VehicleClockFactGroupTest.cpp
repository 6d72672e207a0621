/*
 * Checks that the clock group starts without a time and then fills local time, UTC time and date,
 * first through a direct tick and then through its own timer. The zone is fixed before the first
 * test, so the gap between the two clocks is known. Values are read back as text and parsed into
 * QTime.
 */
#include "VehicleClockFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QDateTime>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTime>

#include <ctime>

using namespace FactGroupChecks;

namespace {

// A zone five and a half hours ahead of UTC, so local and UTC times differ
// on any test machine.
constexpr const char* testTimeZone = "ORV-05:30";
constexpr int testZoneOffsetSecs = 5 * 3600 + 30 * 60;
constexpr int secondsPerDay = 24 * 3600;
// The two clocks are read a moment apart.
constexpr int toleranceSecs = 2;

QString shortDate()
{
    return QDateTime::currentDateTime().toString(QLocale::system().dateFormat(QLocale::ShortFormat));
}

} // namespace

class VehicleClockFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsWithoutTime();
    void tickSetsTheClock();
    void updateTimerTicks();
};

void VehicleClockFactGroupTest::initTestCase()
{
    // POSIX counts the offset from local time to UTC, so the minus sign means ahead of UTC. tzset
    // makes the C library reread the variable.
    qputenv("TZ", testTimeZone);
    tzset();
}

void VehicleClockFactGroupTest::startsWithoutTime()
{
    VehicleClockFactGroup group;
    verifyRegistration(group, {"currentTime", "currentUTCTime", "currentDate"});
    for (const QString& name : group.factNames()) {
        QCOMPARE(group.getFact(name)->rawValue().toString(), QStringLiteral("nan"));
    }
    QVERIFY(!group.telemetryAvailable());
}

void VehicleClockFactGroupTest::tickSetsTheClock()
{
    VehicleClockFactGroup group;
    QSignalSpy timeSpy(group.currentTime(), &Fact::valueChanged);
    QSignalSpy availableSpy(&group, &FactGroup::telemetryAvailableChanged);

    const QString dateBefore = shortDate();
    tick(group);
    QVERIFY(group.telemetryAvailable());
    QCOMPARE(availableSpy.count(), 1);
    // The tick sets the time before it delivers the batched signals.
    QCOMPARE(timeSpy.count(), 1);

    const QTime localTime = QTime::fromString(group.currentTime()->rawValue().toString(), Qt::TextDate);
    const QTime utcTime = QTime::fromString(group.currentUTCTime()->rawValue().toString(), Qt::TextDate);
    QVERIFY(localTime.isValid());
    QVERIFY(utcTime.isValid());
    // Adding a day before the modulo handles local time already being past midnight: UTC 20:00 and
    // local 01:30 give -66600, then 19800 seconds, which is 5:30.
    const int offset = (utcTime.secsTo(localTime) + secondsPerDay) % secondsPerDay;
    QVERIFY2(qAbs(offset - testZoneOffsetSecs) <= toleranceSecs, qPrintable(QString::number(offset)));

    const QString date = group.currentDate()->rawValue().toString();
    QVERIFY(!date.isEmpty());
    // If midnight passes during the test, the date may match only the later reading.
    QVERIFY(date == dateBefore || date == shortDate());
}

void VehicleClockFactGroupTest::updateTimerTicks()
{
    VehicleClockFactGroup group;
    QSignalSpy availableSpy(&group, &FactGroup::telemetryAvailableChanged);
    // Nothing calls tick here; wait runs the event loop so the group's timer can fire, and returns
    // false on timeout.
    QVERIFY(availableSpy.wait(TavTestWaits::arrivalMs));
    QVERIFY(QTime::fromString(group.currentTime()->rawValue().toString(), Qt::TextDate).isValid());
}

TAV_REGISTER_TEST(VehicleClockFactGroupTest)

#include "VehicleClockFactGroupTest.moc"
