/*
 * Runs a table of simulated PX4 vehicles through SensorsComponent and compares its completeness,
 * airspeed flags, trigger list and page URLs with the expected values in each row. The data
 * function builds the rows, and the test function hands type, version and parameters to a helper
 * that supplies a matching connected vehicle. That vehicle is kept in the test object between
 * rows, so row order decides how often a new connection is made: the ten rows need four. The
 * application must be booted before the first row, and the last vehicle is released after the
 * final one.
 */
#include "SensorsComponent.h"

#include "Fact.h"
#include "PX4SetupVehicle.h"
#include "ParameterManager.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "Vehicle.h"
#include "VehicleParameterWrite.h"
#include "VehicleTestHelpers.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

namespace {

using Parameters = QList<SimulatedParameter>;

SimulatedParameter realParameter(const char* name, double value)
{
    // Every parameter is declared as a 32-bit float, the sensor IDs included, so values should be
    // ones a float holds exactly, as 0.25 and 162128 are.
    return {QLatin1String(name), MAV_PARAM_TYPE_REAL32, value};
}

// Gyro, accelerometer and compass calibrated, plus the case's own.
Parameters withSensorsCalibrated(const Parameters& more)
{
    // The calibration IDs come first and the case's own follow. Order matters because the list of
    // names decides whether a vehicle can be reused.
    return Parameters{realParameter("CAL_GYRO0_ID", 1), realParameter("CAL_ACC0_ID", 2), realParameter("CAL_MAG0_ID", 3)} + more;
}

QStringList namesOf(const Parameters& parameters)
{
    QStringList names;
    for (const SimulatedParameter& parameter : parameters) {
        names.append(parameter.name);
    }
    return names;
}

} // namespace


// Whether a PX4 vehicle's sensors are calibrated, by its type, firmware
// version and parameters.
class SensorsComponentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void setupComplete_data();
    void setupComplete();

private:
    // A vehicle of the type and version with the parameters: the last case's
    // when only the values differ (they are written), else a new one.
    bool _vehicleWith(MAV_TYPE vehicleType, PX4SetupVehicle::Version version, const Parameters& parameters);

    // Null until the first row asks for a vehicle. The three fields below describe this one and
    // mean nothing while it is null.
    std::unique_ptr<PX4SetupVehicle> _px4;
    int _vehicleType = -1;
    PX4SetupVehicle::Version _version{};
    QStringList _names;
};

void SensorsComponentTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
}

void SensorsComponentTest::cleanupTestCase()
{
    // The simulated vehicle goes before everything is closed, the same order as when one row's
    // vehicle replaces another's.
    _px4.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

bool SensorsComponentTest::_vehicleWith(
    MAV_TYPE vehicleType, PX4SetupVehicle::Version version, const Parameters& parameters)
{
    // The names are compared in order, so the same parameters listed differently force a new
    // connection. The patch number is not compared: 1.13.3 and 1.13.0 would share a vehicle.
    const bool same = _px4 && _vehicleType == vehicleType && _version.major == version.major &&
                      _version.minor == version.minor && _names == namesOf(parameters);
    if (same) {
        // All values are written, not just the changed ones, so nothing from the previous row
        // remains. One unconfirmed write fails the row.
        for (const SimulatedParameter& parameter : parameters) {
            Fact* fact = _px4->vehicle()->parameterManager()->getParameter(-1, parameter.name);
            if (!VehicleParameterWrite::setAndConfirm(fact, parameter.value)) return false;
        }
        return true;
    }
    _px4.reset();
    if (!VehicleTestHelpers::closeEverything()) return false;
    _px4 = std::make_unique<PX4SetupVehicle>();
    _vehicleType = vehicleType;
    _version = version;
    _names = namesOf(parameters);
    return _px4->connect(vehicleType, version, parameters);
}

void SensorsComponentTest::setupComplete_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<PX4SetupVehicle::Version>("version");
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("airspeedSupported");
    QTest::addColumn<bool>("airspeedRequired");
    QTest::addColumn<QStringList>("airspeedTriggers");

    const PX4SetupVehicle::Version v113 = {1, 13, 3};
    const PX4SetupVehicle::Version v114 = {1, 14, 0};
    // Its row sets SYS_HAS_NUM_ASPD to 0 but leaves FW_ARSP_MODE, CBRK_AIRSPD_CHK and
    // SENS_DPRES_OFF at 0, which under the 1.13 rules means incomplete. Expecting complete
    // therefore shows which rules were applied.
    const PX4SetupVehicle::Version v20 = {2, 0, 0};
    const QStringList noTriggers;
    const QStringList oldTriggers = {QStringLiteral("SENS_DPRES_OFF"), QStringLiteral("FW_ARSP_MODE"),
        QStringLiteral("CBRK_AIRSPD_CHK")};
    const QStringList newTriggers = {QStringLiteral("SENS_DPRES_OFF"), QStringLiteral("SYS_HAS_NUM_ASPD")};

    // Cases on the same vehicle follow each other and name the same parameters.
    const auto quad = [](double gyro, double mag, double hasMag) {
        // One airspeed sensor with a zero offset is what makes a fixed wing incomplete below, so a
        // complete multirotor proves that airspeed is ignored.
        return Parameters{realParameter("CAL_GYRO0_ID", gyro), realParameter("CAL_ACC0_ID", 2), realParameter("CAL_MAG0_ID", mag),
            realParameter("SYS_HAS_MAG", hasMag), realParameter("SYS_HAS_NUM_ASPD", 1), realParameter("SENS_DPRES_OFF", 0)};
    };
    QTest::newRow("multirotor calibrated, airspeed ignored")
        << int(MAV_TYPE_QUADROTOR) << v114 << quad(1, 3, 1) << true << false << false << noTriggers;
    QTest::newRow("multirotor gyro uncalibrated")
        << int(MAV_TYPE_QUADROTOR) << v114 << quad(0, 3, 1) << false << false << false << noTriggers;
    QTest::newRow("multirotor compass uncalibrated")
        << int(MAV_TYPE_QUADROTOR) << v114 << quad(1, 0, 1) << false << false << false << noTriggers;
    // Differs from the row above only in SYS_HAS_MAG: a compass ID of 0 no longer counts once that
    // is 0.
    QTest::newRow("multirotor without compass")
        << int(MAV_TYPE_QUADROTOR) << v114 << quad(1, 0, 0) << true << false << false << noTriggers;

    QTest::newRow("fixed wing 1.14 without airspeed sensor")
        << int(MAV_TYPE_FIXED_WING) << v114
        << withSensorsCalibrated({realParameter("SYS_HAS_NUM_ASPD", 0), realParameter("SENS_DPRES_OFF", 0)}) << true << false << false
        << newTriggers;
    QTest::newRow("fixed wing 1.14 airspeed uncalibrated")
        << int(MAV_TYPE_FIXED_WING) << v114
        << withSensorsCalibrated({realParameter("SYS_HAS_NUM_ASPD", 1), realParameter("SENS_DPRES_OFF", 0)}) << false << true << true
        << newTriggers;
    // A nonzero offset counts as calibrated: calibration stays supported but is no longer
    // required.
    QTest::newRow("fixed wing 1.14 airspeed calibrated")
        << int(MAV_TYPE_FIXED_WING) << v114
        << withSensorsCalibrated({realParameter("SYS_HAS_NUM_ASPD", 1), realParameter("SENS_DPRES_OFF", 0.25)}) << true << true
        << false << newTriggers;

    const auto old = [](double breaker) {
        return withSensorsCalibrated(
            {realParameter("FW_ARSP_MODE", 0), realParameter("CBRK_AIRSPD_CHK", breaker), realParameter("SENS_DPRES_OFF", 0)});
    };
    QTest::newRow("fixed wing 1.13 airspeed check broken")
        << int(MAV_TYPE_FIXED_WING) << v113 << old(162128) << true << false << false << oldTriggers;
    QTest::newRow("fixed wing 1.13 airspeed uncalibrated")
        << int(MAV_TYPE_FIXED_WING) << v113 << old(0) << false << true << true << oldTriggers;

    // 2.0 is newer than 1.14 although its minor number is smaller.
    QTest::newRow("fixed wing 2.0 uses the new parameters")
        << int(MAV_TYPE_FIXED_WING) << v20
        << withSensorsCalibrated({realParameter("SYS_HAS_NUM_ASPD", 0), realParameter("FW_ARSP_MODE", 0), realParameter("CBRK_AIRSPD_CHK", 0),
               realParameter("SENS_DPRES_OFF", 0)})
        << true << false << false << newTriggers;
}

void SensorsComponentTest::setupComplete()
{
    QFETCH(int, vehicleType);
    QFETCH(PX4SetupVehicle::Version, version);
    QFETCH(Parameters, parameters);
    QFETCH(bool, complete);
    QFETCH(bool, airspeedSupported);
    QFETCH(bool, airspeedRequired);
    QFETCH(QStringList, airspeedTriggers);
    QVERIFY(_vehicleWith(MAV_TYPE(vehicleType), version, parameters));

    // Built anew for each row, after the parameters are in place, and destroyed before a later row
    // can replace the vehicle it points to.
    SensorsComponent component(_px4->vehicle(), _px4->vehicle()->autopilotPlugin());

    QCOMPARE(component.setupComplete(), complete);
    QCOMPARE(component.airspeedCalSupported(), airspeedSupported);
    QCOMPARE(component.airspeedCalRequired(), airspeedRequired);
    // The order is compared too. SYS_HAS_MAG is expected even for the fixed wings, whose simulated
    // parameters do not include it.
    QCOMPARE(component.setupCompleteTriggerList(),
        QStringList({QStringLiteral("CAL_GYRO0_ID"), QStringLiteral("CAL_ACC0_ID"), QStringLiteral("CAL_MAG0_ID"),
            QStringLiteral("SYS_HAS_MAG")}) +
            airspeedTriggers);
    // Only the multirotor rows have an empty airspeed list, so it also tells which summary page to
    // expect.
    const bool aircraft = !airspeedTriggers.isEmpty();
    QCOMPARE(component.summaryQmlSource(),
        QUrl(aircraft ? QStringLiteral("qrc:/qml/SensorsComponentSummaryFixedWing.qml")
                      : QStringLiteral("qrc:/qml/SensorsComponentSummary.qml")));
    // Declared first so that it is destroyed last, after the page and the component that use it.
    QQmlEngine engine;
    QQmlComponent summary(&engine, component.summaryQmlSource());
    std::unique_ptr<QObject> page(summary.create());
    // A missing file or a QML error leaves the page null, and the message then carries the QML
    // errors.
    QVERIFY2(page, qPrintable(summary.errorString()));
    QCOMPARE(component.setupSource(), QUrl(QStringLiteral("qrc:/qml/SensorsComponent.qml")));
}

TAV_REGISTER_APP_TEST(SensorsComponentTest)
#include "SensorsComponentTest.moc"
