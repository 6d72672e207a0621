/*
 * Drives the radio controller against one simulated vehicle, checking what reaches the vehicle and
 * what the controller reads back. The connection is made once and shared, while each test and data
 * row gets a fresh controller. Written values therefore stay on the vehicle, and a new test must
 * not count on finding the starting parameters. Most writes are awaited twice, first on the
 * vehicle and then in the controller, which may lag behind.
 */
#include "SyslinkComponentController.h"

#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Upper bounds that only end a hung test.
constexpr int stateWaitMs = 60000;
constexpr int radioValueWaitMs = TavTestWaits::arrivalMs;

} // namespace

// The Crazyflie radio page's controller against a simulated PX4 vehicle
// that has the Syslink parameters.
class SyslinkComponentControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void addressSplitsIntoTwoWords_data();
    void addressSplitsIntoTwoWords();
    void rateTakesOnlyListedRates();
    void channelIsWrittenEvenWhenEqual();

private:
    bool _waitForValue(const QString& name, double value) const;

    ConnectedSimulatedVehicle _connection;
    std::unique_ptr<SyslinkComponentController> _controller;
};

void SyslinkComponentControllerTest::initTestCase()
{
    // Given before connect(), so that the vehicle already has the radio parameters when it is
    // asked for them.
    _connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        simulated.setParameters({{QStringLiteral("SLNK_RADIO_CHAN"), MAV_PARAM_TYPE_INT32, 80},
                                 {QStringLiteral("SLNK_RADIO_RATE"), MAV_PARAM_TYPE_INT32, 2},
                                 {QStringLiteral("SLNK_RADIO_ADDR1"), MAV_PARAM_TYPE_UINT32, 231},
                                 {QStringLiteral("SLNK_RADIO_ADDR2"), MAV_PARAM_TYPE_UINT32, 0}});
    });
    QVERIFY(_connection.connect(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR));
    ParameterManager* manager = _connection.vehicle()->parameterManager();
    // The controller is constructed without arguments, so the parameters and the active vehicle
    // must both be in place before init() builds the first one.
    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), stateWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _connection.vehicle(),
                              TavTestWaits::arrivalMs);
}

void SyslinkComponentControllerTest::cleanupTestCase()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void SyslinkComponentControllerTest::init()
{
    _controller = std::make_unique<SyslinkComponentController>();
}

// Destroys the controller after each row, so none is left when cleanupTestCase() drops the
// vehicle.
void SyslinkComponentControllerTest::cleanup()
{
    _controller.reset();
}

bool SyslinkComponentControllerTest::_waitForValue(const QString& name, double value) const
{
    // Exact comparison works because the values are whole numbers of at most 32 bits, which a
    // double holds without rounding.
    return QTest::qWaitFor([&] { return _connection.simulated()->parameterValue(name) == value; }, radioValueWaitMs);
}

void SyslinkComponentControllerTest::addressSplitsIntoTwoWords_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("lower");
    QTest::addColumn<QString>("read");

    // The address has 40 bits: the top byte, 0xE7 or 231, goes to the first word and the low 32
    // bits, 3890735079, to the second. That is beyond a signed 32-bit integer. Reading joins the
    // words in lower case.
    QTest::newRow("five bytes") << "E7E7E7E7E7" << 231.0 << double(0xE7E7E7E7u) << "e7e7e7e7e7";
    QTest::newRow("lower word only") << "1" << 0.0 << 1.0 << "1";
    // Text that is no number is written as 0 to both words, not ignored. The second word goes from
    // 1 in the row before to 0, so its wait needs a real write.
    QTest::newRow("no hexadecimal number") << "radio" << 0.0 << 0.0 << "0";
}

void SyslinkComponentControllerTest::addressSplitsIntoTwoWords()
{
    QFETCH(QString, written);
    QFETCH(double, upper);
    QFETCH(double, lower);
    QFETCH(QString, read);

    _controller->setRadioAddress(written);

    QVERIFY(_waitForValue(QStringLiteral("SLNK_RADIO_ADDR1"), upper));
    QVERIFY(_waitForValue(QStringLiteral("SLNK_RADIO_ADDR2"), lower));
    // The vehicle's confirmations of earlier values may come first.
    QTRY_COMPARE_WITH_TIMEOUT(_controller->radioAddress(), read, radioValueWaitMs);
}

void SyslinkComponentControllerTest::rateTakesOnlyListedRates()
{
    QCOMPARE(_controller->radioRates().count(), 3);
    QSignalSpy rateSpy(_controller.get(), &SyslinkComponentController::radioRateChanged);

    // Three rates have the indexes 0 to 2, so 3 and -1 are the nearest values outside on either
    // side, and 0 below is the lowest one accepted.
    _controller->setRadioRate(3);
    _controller->setRadioRate(-1);
    QCOMPARE(rateSpy.count(), 0);

    _controller->setRadioRate(0);
    QCOMPARE(rateSpy.count(), 1);
    QVERIFY(_waitForValue(QStringLiteral("SLNK_RADIO_RATE"), 0));
    QTRY_COMPARE_WITH_TIMEOUT(_controller->radioRate(), 0, radioValueWaitMs);
}

void SyslinkComponentControllerTest::channelIsWrittenEvenWhenEqual()
{
    // Drops earlier traffic, so that a PARAM_SET from connecting or from another test does not
    // satisfy the wait below.
    _connection.simulated()->clearReceivedMessages();

    _controller->setRadioChannel(_controller->radioChannel());

    // The value stays the same, so waiting for it would succeed without a write; only the received
    // message shows that one was sent.
    QTRY_VERIFY_WITH_TIMEOUT(!_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty(),
                             radioValueWaitMs);
    _controller->setRadioChannel(42);
    QVERIFY(_waitForValue(QStringLiteral("SLNK_RADIO_CHAN"), 42));
    QTRY_COMPARE_WITH_TIMEOUT(_controller->radioChannel(), 42, radioValueWaitMs);
}

TAV_REGISTER_APP_TEST(SyslinkComponentControllerTest)
#include "SyslinkComponentControllerTest.moc"
