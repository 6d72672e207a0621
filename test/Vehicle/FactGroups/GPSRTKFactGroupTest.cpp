/*
 * Tests how the RTK group follows the GPS manager. The tests emit the manager's signals themselves
 * and read the facts of the application's group straight afterwards: raw values change with the
 * signal, while valueChanged waits for the group's tick. Only the defaults are read from a group
 * made for the purpose.
 */
#include "GPSRTKFactGroup.h"

#include "FactGroupChecks.h"
#include "GPSManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"

#include <QSignalSpy>
#include <QTest>

using namespace FactGroupChecks;

// The application's group, written from the GPS manager's signals.
class GPSRTKFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void startsDisconnected();
    void followsConnection();
    void surveyInStatus();
    void satelliteCount();

private:
    GPSRTKFactGroup* _group = nullptr;
    GPSManager* _gpsManager = nullptr;
};

// QtTest runs this before each test function and skips that function if a check here fails, so the
// tests use both pointers unchecked.
void GPSRTKFactGroupTest::init()
{
    _group = tavApp()->gpsRtkFactGroup();
    _gpsManager = tavApp()->toolbox()->gpsManager();
    QVERIFY(_group);
    QVERIFY(_gpsManager);
}

void GPSRTKFactGroupTest::startsDisconnected()
{
    GPSRTKFactGroup group;
    verifyRegistration(group,
                       {"connected", "currentDuration", "currentAccuracy", "currentLatitude", "currentLongitude",
                        "currentAltitude", "valid", "active", "numSatellites"});
    verifyFacts(
        group,
        {{"connected", false}, {"currentDuration", 0.0}, {"valid", false}, {"active", false}, {"numSatellites", 0}});
    QCOMPARE(group.currentAccuracy()->cookedUnits(), QStringLiteral("m"));
}

void GPSRTKFactGroupTest::followsConnection()
{
    emit _gpsManager->onConnect();
    verifyFacts(*_group, {{"connected", true}});
    emit _gpsManager->onDisconnect();
    verifyFacts(*_group, {{"connected", false}});
}

void GPSRTKFactGroupTest::surveyInStatus()
{
    // The spy starts before the signal, so a valueChanged sent at once would be counted and fail
    // the zero check.
    QSignalSpy valueSpy(_group->currentAccuracy(), &Fact::valueChanged);
    // The accuracy arrives in thousandths of the fact's metres, so 1500 becomes 1.5. The last two
    // arguments are valid, then active.
    emit _gpsManager->surveyInStatus(95.0f, 1500.0f, 47.3977419, 8.5455938, 488.25f, false, true);
    verifyFacts(*_group,
                {{"currentDuration", 95.0},
                 {"currentAccuracy", 1.5},
                 {"currentLatitude", 47.3977419},
                 {"currentLongitude", 8.5455938},
                 {"currentAltitude", 488.25},
                 {"valid", false},
                 {"active", true}});
    // Shown at the group's next tick, not at once.
    QCOMPARE(valueSpy.count(), 0);
    // The wait runs an event loop, which the group's timer needs in order to fire.
    QVERIFY(valueSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(valueSpy.last().at(0).toDouble(), 1.5);

    emit _gpsManager->surveyInStatus(300.0f, 800.0f, 47.3977419, 8.5455938, 488.25f, true, false);
    verifyFacts(*_group, {{"currentDuration", 300.0}, {"currentAccuracy", 0.8}, {"valid", true}, {"active", false}});
}

void GPSRTKFactGroupTest::satelliteCount()
{
    emit _gpsManager->satelliteUpdate(17);
    verifyFacts(*_group, {{"numSatellites", 17}});
}

TAV_REGISTER_APP_TEST(GPSRTKFactGroupTest)

#include "GPSRTKFactGroupTest.moc"
