#include "SensorsComponent.h"

#include "PX4SetupVehicle.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

namespace {

using Parameters = QList<SimulatedParameter>;

SimulatedParameter parameter(const char* name, double value)
{
    return {QLatin1String(name), MAV_PARAM_TYPE_REAL32, value};
}

// Gyro, accelerometer and compass calibrated, plus the case's own.
Parameters calibrated(const Parameters& more)
{
    return Parameters{parameter("CAL_GYRO0_ID", 1), parameter("CAL_ACC0_ID", 2), parameter("CAL_MAG0_ID", 3)} + more;
}

} // namespace


// Whether a PX4 vehicle's sensors are calibrated, by its type, firmware
// version and parameters.
class SensorsComponentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void setupComplete_data();
    void setupComplete();
};

void SensorsComponentTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
}

void SensorsComponentTest::cleanup()
{
    QVERIFY(VehicleTestHelpers::closeEverything());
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
    const PX4SetupVehicle::Version v20 = {2, 0, 0};
    const QStringList noTriggers;
    const QStringList oldTriggers = {QStringLiteral("SENS_DPRES_OFF"), QStringLiteral("FW_ARSP_MODE"),
        QStringLiteral("CBRK_AIRSPD_CHK")};
    const QStringList newTriggers = {QStringLiteral("SENS_DPRES_OFF"), QStringLiteral("SYS_HAS_NUM_ASPD")};

    QTest::newRow("multirotor calibrated") << int(MAV_TYPE_QUADROTOR) << v114 << calibrated({}) << true << false
                                           << false << noTriggers;
    QTest::newRow("multirotor gyro uncalibrated")
        << int(MAV_TYPE_QUADROTOR) << v114
        << Parameters{parameter("CAL_GYRO0_ID", 0), parameter("CAL_ACC0_ID", 2), parameter("CAL_MAG0_ID", 3)}
        << false << false << false << noTriggers;
    QTest::newRow("multirotor compass uncalibrated")
        << int(MAV_TYPE_QUADROTOR) << v114
        << Parameters{parameter("CAL_GYRO0_ID", 1), parameter("CAL_ACC0_ID", 2), parameter("CAL_MAG0_ID", 0)}
        << false << false << false << noTriggers;
    QTest::newRow("multirotor without compass")
        << int(MAV_TYPE_QUADROTOR) << v114
        << Parameters{parameter("CAL_GYRO0_ID", 1), parameter("CAL_ACC0_ID", 2), parameter("CAL_MAG0_ID", 0),
               parameter("SYS_HAS_MAG", 0)}
        << true << false << false << noTriggers;
    QTest::newRow("multirotor ignores airspeed")
        << int(MAV_TYPE_QUADROTOR) << v114
        << calibrated({parameter("SYS_HAS_NUM_ASPD", 1), parameter("SENS_DPRES_OFF", 0)}) << true << false << false
        << noTriggers;
    QTest::newRow("fixed wing 1.14 without airspeed sensor")
        << int(MAV_TYPE_FIXED_WING) << v114
        << calibrated({parameter("SYS_HAS_NUM_ASPD", 0), parameter("SENS_DPRES_OFF", 0)}) << true << false << false
        << newTriggers;
    QTest::newRow("fixed wing 1.14 airspeed uncalibrated")
        << int(MAV_TYPE_FIXED_WING) << v114
        << calibrated({parameter("SYS_HAS_NUM_ASPD", 1), parameter("SENS_DPRES_OFF", 0)}) << false << true << true
        << newTriggers;
    QTest::newRow("VTOL 1.14 airspeed calibrated")
        << int(MAV_TYPE_VTOL_TILTROTOR) << v114
        << calibrated({parameter("SYS_HAS_NUM_ASPD", 1), parameter("SENS_DPRES_OFF", 0.25)}) << true << true
        << false << newTriggers;
    QTest::newRow("fixed wing 1.13 airspeed check broken")
        << int(MAV_TYPE_FIXED_WING) << v113
        << calibrated({parameter("FW_ARSP_MODE", 0), parameter("CBRK_AIRSPD_CHK", 162128),
               parameter("SENS_DPRES_OFF", 0)})
        << true << false << false << oldTriggers;
    QTest::newRow("fixed wing 1.13 airspeed uncalibrated")
        << int(MAV_TYPE_FIXED_WING) << v113
        << calibrated({parameter("FW_ARSP_MODE", 0), parameter("CBRK_AIRSPD_CHK", 0), parameter("SENS_DPRES_OFF", 0)})
        << false << true << true << oldTriggers;
    // 2.0 is newer than 1.14 although its minor number is smaller.
    QTest::newRow("fixed wing 2.0 uses the new parameters")
        << int(MAV_TYPE_FIXED_WING) << v20
        << calibrated({parameter("SYS_HAS_NUM_ASPD", 0), parameter("FW_ARSP_MODE", 0), parameter("CBRK_AIRSPD_CHK", 0),
               parameter("SENS_DPRES_OFF", 0)})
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
    PX4SetupVehicle px4;
    QVERIFY(px4.connect(MAV_TYPE(vehicleType), version, parameters));

    SensorsComponent component(px4.vehicle(), px4.vehicle()->autopilotPlugin());

    QCOMPARE(component.setupComplete(), complete);
    QCOMPARE(component.airspeedCalSupported(), airspeedSupported);
    QCOMPARE(component.airspeedCalRequired(), airspeedRequired);
    QCOMPARE(component.setupCompleteTriggerList(),
        QStringList({QStringLiteral("CAL_GYRO0_ID"), QStringLiteral("CAL_ACC0_ID"), QStringLiteral("CAL_MAG0_ID"),
            QStringLiteral("SYS_HAS_MAG")}) +
            airspeedTriggers);
    const bool aircraft = !airspeedTriggers.isEmpty();
    QCOMPARE(component.summaryQmlSource(),
        QUrl(aircraft ? QStringLiteral("qrc:/qml/SensorsComponentSummaryFixedWing.qml")
                      : QStringLiteral("qrc:/qml/SensorsComponentSummary.qml")));
    QQmlEngine engine;
    QQmlComponent summary(&engine, component.summaryQmlSource());
    std::unique_ptr<QObject> page(summary.create());
    QVERIFY2(page, qPrintable(summary.errorString()));
    QCOMPARE(component.setupSource(), QUrl(QStringLiteral("qrc:/qml/SensorsComponent.qml")));
}

TAV_REGISTER_APP_TEST(SensorsComponentTest)
#include "SensorsComponentTest.moc"
