/*
 * Feeds reports to an ADSBVehicleManager, directly or through a local TCP server, and looks at the
 * list of ADSBVehicle objects that results. _makeManager writes the application's settings and
 * then builds the manager on them; cleanup destroys it and turns the server connection off again,
 * because those settings are shared by the tests. Time comes from _nowMs through an injected
 * clock, so a test ages aircraft by changing a number and calling _cleanupStaleVehicles itself.
 */
#include "ADSBVehicleManager.h"

#include "ADSBVehicleManagerSettings.h"
#include "Fact.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "LogRecorder.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Reports from located and named share this address, so they concern one aircraft unless a test
// changes it, mostly by counting up from here.
constexpr uint32_t address = 0x4CA2D6;

// availableMask tells which fields count. A test that fills in another field must also add its
// bit, or the value is ignored.
ADSBVehicle::ADSBVehicleInfo_t located(double latitude = 51.47, double longitude = -0.4614)
{
    ADSBVehicle::ADSBVehicleInfo_t report;
    report.icaoAddress = address;
    report.coordinate = QGeoCoordinate(latitude, longitude);
    report.availableMask = ADSBVehicle::LocationValid;
    return report;
}

// Carries no position, so it can update an aircraft already in the list but not create one.
ADSBVehicle::ADSBVehicleInfo_t named(const QString& callsign)
{
    ADSBVehicle::ADSBVehicleInfo_t report;
    report.icaoAddress = address;
    report.callsign = callsign;
    report.availableMask = ADSBVehicle::CallsignValid;
    return report;
}

ADSBVehicleManagerSettings* settings()
{
    return tavApp()->toolbox()->settingsManager()->adsbVehicleManagerSettings();
}

} // namespace

// The traffic list: aircraft made from reports with a position, merged
// updates, expiry by an injected clock and the SBS-1 server feed.
class ADSBVehicleManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // init and cleanup run around each test and around each row of a test with data, and cleanup
    // also runs after a failure.
    void init();
    void cleanup();
    void reportWithoutPositionCreatesNothing();
    void reportsMergeIntoOneAircraft();
    void fuzzyAltitudeEmitsNothingButKeepsTheAircraftFresh();
    void reportForAnotherAddressChangesNothing();
    void staleAircraftExpire_data();
    void staleAircraftExpire();
    void outOfRangeAltitudeIsRefused_data();
    void outOfRangeAltitudeIsRefused();
    void aircraftCountIsBounded();
    void serverLinesFillTheList();
    void unreachableServerIsShownOnce();

private:
    // With serverEnabled false the port does not matter, which is why it has a default.
    void _makeManager(bool serverEnabled, quint16 port = 0);
    // Gives the first entry of the list, so it is called once a report has put an aircraft there.
    ADSBVehicle* _aircraft() const;

    // The clock of the manager and its aircraft, in milliseconds. It stands still unless a test
    // moves it.
    qint64 _nowMs = 0;
    std::unique_ptr<ADSBVehicleManager> _manager;
};

void ADSBVehicleManagerTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

void ADSBVehicleManagerTest::init()
{
    _nowMs = 0;
}

void ADSBVehicleManagerTest::cleanup()
{
    // The manager goes first, so that the change of the setting below does not reach a live one.
    _manager.reset();
    settings()->adsbServerConnectEnabled()->setRawValue(false);
}

void ADSBVehicleManagerTest::_makeManager(bool serverEnabled, quint16 port)
{
    // The settings are written before the manager exists, so it finds the wanted server address
    // from the start.
    settings()->adsbServerConnectEnabled()->setRawValue(serverEnabled);
    settings()->adsbServerHostAddress()->setRawValue(QStringLiteral("127.0.0.1"));
    settings()->adsbServerPort()->setRawValue(QString::number(port));
    _manager = std::make_unique<ADSBVehicleManager>(tavApp(), tavApp()->toolbox());
    // The lambda reads _nowMs at each call, so a later assignment takes effect at once. It
    // captures this, so the manager must not outlive the test object. It is set before setToolbox,
    // ahead of the first report.
    _manager->setClock([this] { return _nowMs; });
    _manager->setToolbox(tavApp()->toolbox());
}

ADSBVehicle* ADSBVehicleManagerTest::_aircraft() const
{
    return _manager->adsbVehicles()->value<ADSBVehicle>(0);
}

void ADSBVehicleManagerTest::reportWithoutPositionCreatesNothing()
{
    _makeManager(false);
    _manager->adsbVehicleUpdate(named(QStringLiteral("BAW12")));
    QCOMPARE(_manager->adsbVehicles()->count(), 0);

    _manager->adsbVehicleUpdate(located());
    QCOMPARE(_manager->adsbVehicles()->count(), 1);
    QCOMPARE(_aircraft()->icaoAddress(), int(address));
    // The call sign sent before the position was dropped, not kept for later.
    QCOMPARE(_aircraft()->callsign(), QString());
    // NaN stands for a value that has not been reported yet.
    QVERIFY(std::isnan(_aircraft()->altitude()));
    QVERIFY(std::isnan(_aircraft()->heading()));
}

void ADSBVehicleManagerTest::reportsMergeIntoOneAircraft()
{
    _makeManager(false);
    _manager->adsbVehicleUpdate(located());
    // Taken once and used to the end: updates must change this object and not replace it, or the
    // spies would stay silent.
    ADSBVehicle* const aircraft = _aircraft();
    QSignalSpy callsignSpy(aircraft, &ADSBVehicle::callsignChanged);
    QSignalSpy coordinateSpy(aircraft, &ADSBVehicle::coordinateChanged);
    QSignalSpy headingSpy(aircraft, &ADSBVehicle::headingChanged);
    QSignalSpy alertSpy(aircraft, &ADSBVehicle::alertChanged);

    // The same call sign is sent twice, and only the first may emit callsignChanged.
    _manager->adsbVehicleUpdate(named(QStringLiteral("BAW12")));
    _manager->adsbVehicleUpdate(named(QStringLiteral("BAW12")));
    ADSBVehicle::ADSBVehicleInfo_t moved = located(51.5, -0.5);
    moved.heading = 271.5;
    moved.alert = true;
    // A heading the mask does not name is not taken.
    _manager->adsbVehicleUpdate(moved);
    // The same report goes out again, now with the bits set. Heading and alert are taken this
    // time, while the unchanged coordinate must not emit a second time.
    moved.availableMask |= ADSBVehicle::HeadingValid | ADSBVehicle::AlertValid;
    _manager->adsbVehicleUpdate(moved);

    QCOMPARE(_manager->adsbVehicles()->count(), 1);
    QCOMPARE(callsignSpy.count(), 1);
    QCOMPARE(coordinateSpy.count(), 1);
    QCOMPARE(headingSpy.count(), 1);
    QCOMPARE(alertSpy.count(), 1);
    QCOMPARE(aircraft->callsign(), QStringLiteral("BAW12"));
    QCOMPARE(aircraft->coordinate(), QGeoCoordinate(51.5, -0.5));
    QCOMPARE(aircraft->heading(), 271.5);
    QVERIFY(aircraft->alert());
}

void ADSBVehicleManagerTest::fuzzyAltitudeEmitsNothingButKeepsTheAircraftFresh()
{
    _makeManager(false);
    ADSBVehicle::ADSBVehicleInfo_t report = located();
    report.altitude = 11277.6;
    report.availableMask |= ADSBVehicle::AltitudeValid;
    _manager->adsbVehicleUpdate(report);
    QSignalSpy altitudeSpy(_aircraft(), &ADSBVehicle::altitudeChanged);

    _nowMs = 100000;
    // The change is about 1.1e-10 m, a different double but far within the relative 1e-12 that
    // qFuzzyCompare treats as equal.
    report.altitude = 11277.6 * (1 + 1e-14);
    _manager->adsbVehicleUpdate(report);
    QCOMPARE(altitudeSpy.count(), 0);

    // The first report is now 200 s old, past the 120 s limit, and the second 100 s. The aircraft
    // stays only if the second counted as an update although it emitted nothing.
    _nowMs = 200000;
    _manager->_cleanupStaleVehicles();
    QCOMPARE(_manager->adsbVehicles()->count(), 1);
}

void ADSBVehicleManagerTest::reportForAnotherAddressChangesNothing()
{
    // Built without a manager, so that a report with the wrong address can be handed to it
    // directly.
    ADSBVehicle aircraft(address, [this] { return _nowMs; }, nullptr);
    aircraft.update(located());
    ADSBVehicle::ADSBVehicleInfo_t other = named(QStringLiteral("OTHER"));
    other.icaoAddress = address + 1;
    // Must be announced before the call that warns. The test fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ICAO address mismatch expected:actual"));
    aircraft.update(other);
    QCOMPARE(aircraft.callsign(), QString());
    // The mismatch did not count as an update.
    _nowMs = ADSBVehicle::expiryMs + 1;
    QVERIFY(aircraft.expired());
}

void ADSBVehicleManagerTest::staleAircraftExpire_data()
{
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<bool>("kept");

    QTest::newRow("119 s") << qint64(119000) << true;
    // The limit itself still belongs to the kept side: an aircraft goes only once it is older than
    // 120 s.
    QTest::newRow("120 s") << qint64(120000) << true;
    QTest::newRow("121 s") << qint64(121000) << false;
}

void ADSBVehicleManagerTest::staleAircraftExpire()
{
    QFETCH(qint64, ageMs);
    QFETCH(bool, kept);

    _makeManager(false);
    // Starting above zero shows that age counts from the last report. In the 120 s row the clock
    // reads 125000 at the sweep, yet the aircraft is kept.
    _nowMs = 5000;
    _manager->adsbVehicleUpdate(located());
    ADSBVehicle::ADSBVehicleInfo_t fresh = located();
    fresh.icaoAddress = address + 1;
    _nowMs += ageMs;
    // This aircraft is heard at the time of the sweep, so it has age 0 and must survive in every
    // row.
    _manager->adsbVehicleUpdate(fresh);
    // A QPointer turns null when its object is deleted, which a plain pointer could not show.
    QPointer<ADSBVehicle> aircraft = _aircraft();

    _manager->_cleanupStaleVehicles();

    QCOMPARE(_manager->adsbVehicles()->count(), kept ? 2 : 1);
    if (kept) {
        QCOMPARE(_aircraft(), aircraft.data());
        return;
    }
    QCOMPARE(_aircraft()->icaoAddress(), int(address + 1));
    // The aircraft leaves the list at once, but its object may live until the event loop runs, so
    // its deletion is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(aircraft.isNull(), TavTestWaits::arrivalMs);
    // Gone from the map as well: a report without a position is dropped.
    _manager->adsbVehicleUpdate(named(QStringLiteral("LATE")));
    QCOMPARE(_manager->adsbVehicles()->count(), 1);
}

void ADSBVehicleManagerTest::outOfRangeAltitudeIsRefused_data()
{
    QTest::addColumn<double>("altitude");
    QTest::addColumn<bool>("taken");
    QTest::newRow("flight level 370") << 11277.6 << true;
    QTest::newRow("below the sea, within ADS-B") << -300.0 << true;
    // The lowest 32-bit integer read as feet is about -6.5e8 m. The next row reads it as
    // millimetres, about -2147 km.
    QTest::newRow("most negative feet") << -2147483648.0 * 0.3048 << false;
    QTest::newRow("most negative millimetres") << -2147483.648 << false;
    QTest::newRow("beyond what ADS-B encodes") << 40000.0 << false;
    // NaN compares false with both limits, so a check that only asks for too low or too high would
    // let it through.
    QTest::newRow("not a number") << std::nan("") << false;
}

// The position of a report with such an altitude is still taken.
void ADSBVehicleManagerTest::outOfRangeAltitudeIsRefused()
{
    QFETCH(double, altitude);
    QFETCH(bool, taken);
    _makeManager(false);
    ADSBVehicle::ADSBVehicleInfo_t report = located();
    report.altitude = altitude;
    report.availableMask |= ADSBVehicle::AltitudeValid;
    _manager->adsbVehicleUpdate(report);

    QCOMPARE(_manager->adsbVehicles()->count(), 1);
    QCOMPARE(_aircraft()->coordinate(), report.coordinate);
    if (taken) {
        QCOMPARE(_aircraft()->altitude(), altitude);
    } else {
        QVERIFY(std::isnan(_aircraft()->altitude()));
    }
}

// A feed making up addresses: the list stays at its bound, the aircraft
// heard of longest ago (not the first made) makes room, said once.
void ADSBVehicleManagerTest::aircraftCountIsBounded()
{
    _makeManager(false);
    // Each aircraft gets its own address and a time 1 ms after the one before, so there is no tie
    // over which is the stalest.
    for (int i = 0; i < ADSBVehicleManager::maxVehicles; ++i) {
        ADSBVehicle::ADSBVehicleInfo_t report = located();
        report.icaoAddress = address + uint32_t(i);
        _manager->adsbVehicleUpdate(report);
        ++_nowMs;
    }
    // The first one is heard again: the second is now the stalest.
    _manager->adsbVehicleUpdate(located());
    // Both are taken before the newcomers arrive. The first was last heard at time maxVehicles,
    // the second at time 1.
    QPointer<ADSBVehicle> first = _aircraft();
    QPointer<ADSBVehicle> second = _manager->adsbVehicles()->value<ADSBVehicle>(1);
    QCOMPARE(_manager->adsbVehicles()->count(), ADSBVehicleManager::maxVehicles);

    // Recording starts with the list exactly full, so the one line expected below belongs to the
    // newcomers.
    LogRecorder log;
    // Three newcomers push out three aircraft, yet the log line must appear once and not three
    // times.
    constexpr uint32_t newcomers = 3;
    for (uint32_t i = 0; i < newcomers; ++i) {
        ADSBVehicle::ADSBVehicleInfo_t report = located();
        report.icaoAddress = 0xF00000 + i;
        _manager->adsbVehicleUpdate(report);
        ++_nowMs;
    }

    QCOMPARE(_manager->adsbVehicles()->count(), ADSBVehicleManager::maxVehicles);
    QCOMPARE(log.linesWith(QStringLiteral("aircraft, the ones heard of longest ago make room")).size(), 1);
    QVERIFY(first);
    QCOMPARE(_aircraft(), first.data());
    QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), TavTestWaits::arrivalMs);
    // New aircraft go to the end of the list, so the last newcomer, 0xF00002, holds the last
    // index.
    const ADSBVehicle* const newest =
        _manager->adsbVehicles()->value<ADSBVehicle>(ADSBVehicleManager::maxVehicles - 1);
    QCOMPARE(newest->icaoAddress(), int(0xF00000 + newcomers - 1));
}

void ADSBVehicleManagerTest::serverLinesFillTheList()
{
    QTcpServer server;
    // The server listens before the manager is made, because its port has to be in the settings by
    // then.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    _makeManager(true, server.serverPort());
    QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(TavTestWaits::arrivalMs));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    // The call sign comes first, for an aircraft not yet known, and is dropped; the position after
    // it makes the aircraft. TCP keeps the order, so once the count is 1 the first line has been
    // dealt with.
    peer->write("MSG,1,1,1,4CA2D6,1,,,,,BAW12,,,,,,,,,,,\r\n"
                "MSG,3,1,1,4CA2D6,1,,,,,,37000,,,51.47,-0.4614,,,,0,,0\r\n");
    QVERIFY(peer->waitForBytesWritten(TavTestWaits::arrivalMs));
    QTRY_COMPARE_WITH_TIMEOUT(_manager->adsbVehicles()->count(), 1, TavTestWaits::arrivalMs);
    ADSBVehicle* const aircraft = _aircraft();
    QCOMPARE(aircraft->coordinate(), QGeoCoordinate(51.47, -0.4614));
    QCOMPARE(aircraft->callsign(), QString());

    // The line that was dropped before is now taken, as the aircraft exists.
    peer->write("MSG,1,1,1,4CA2D6,1,,,,,BAW12,,,,,,,,,,,\r\n");
    QVERIFY(peer->waitForBytesWritten(TavTestWaits::arrivalMs));
    QTRY_COMPARE_WITH_TIMEOUT(aircraft->callsign(), QStringLiteral("BAW12"), TavTestWaits::arrivalMs);

    // Lines from the server are stamped by the injected clock too, so moving it one millisecond
    // past the limit is enough.
    _nowMs += ADSBVehicle::expiryMs + 1;
    _manager->_cleanupStaleVehicles();
    QCOMPARE(_manager->adsbVehicles()->count(), 0);
}

void ADSBVehicleManagerTest::unreachableServerIsShownOnce()
{
    // As nothing listens on this port once the block has closed its server, the connection attempt
    // fails.
    quint16 port = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    _makeManager(true, port);
    QTRY_VERIFY_WITH_TIMEOUT(TavTestApplication::shownMessage().startsWith(QStringLiteral("ADSB Server Error: ")),
                             TavTestWaits::arrivalMs);
    // A reason must follow the prefix.
    QVERIFY(TavTestApplication::shownMessage().size() > QStringLiteral("ADSB Server Error: ").size());

    // The failed connection does not keep the manager from taking reports handed to it directly.
    _manager->adsbVehicleUpdate(located());
    QCOMPARE(_manager->adsbVehicles()->count(), 1);
}

TAV_REGISTER_APP_TEST(ADSBVehicleManagerTest)

#include "ADSBVehicleManagerTest.moc"
