/*
 * Checks which QML pages the "Flight Behavior" and "PID Tuning" components of a simulated PX4
 * vehicle point to. Each data row gives a vehicle type and the two expected URLs; the test
 * connects a vehicle of that type, looks both components up by name and compares their setup
 * sources. The connection is closed after each row, so the next row starts with its own vehicle.
 */
#include "PX4TuningComponent.h"

#include "PX4SetupVehicle.h"
#include "TavTestApplication.h"
#include "VehicleComponent.h"

#include <QTest>

// The pages the PX4 flight-behaviour and tuning components name by vehicle type.
class PX4ComponentPagesTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void pagesFollowVehicleType_data();
    void pagesFollowVehicleType();

private:
    PX4SetupVehicle _px4;
};

void PX4ComponentPagesTest::cleanup()
{
    QVERIFY(_px4.close());
}

void PX4ComponentPagesTest::pagesFollowVehicleType_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QUrl>("flightBehaviorPage");
    QTest::addColumn<QUrl>("tuningPage");

    QTest::newRow("hexarotor") << int(MAV_TYPE_HEXAROTOR) << QUrl("qrc:/qml/PX4FlightBehaviorCopter.qml")
                               << QUrl("qrc:/qml/PX4TuningComponentCopter.qml");
    QTest::newRow("fixed wing") << int(MAV_TYPE_FIXED_WING) << QUrl()
                                << QUrl("qrc:/qml/PX4TuningComponentPlane.qml");
    QTest::newRow("VTOL tiltrotor") << int(MAV_TYPE_VTOL_TILTROTOR) << QUrl()
                                    << QUrl("qrc:/qml/PX4TuningComponentVTOL.qml");
    // An empty URL stands for no page: a rover still has both components, but neither names a
    // setup page.
    QTest::newRow("rover") << int(MAV_TYPE_GROUND_ROVER) << QUrl() << QUrl();
}

void PX4ComponentPagesTest::pagesFollowVehicleType()
{
    QFETCH(int, vehicleType);
    QFETCH(QUrl, flightBehaviorPage);
    QFETCH(QUrl, tuningPage);

    // Flight Behavior is listed only for a vehicle that has SYS_VEHICLE_RESP; its presence counts,
    // so the value 0 will do.
    QVERIFY(_px4.connect(static_cast<MAV_TYPE>(vehicleType), PX4SetupVehicle::stableVersion,
                         {PX4SetupVehicle::intParameter("SYS_VEHICLE_RESP", 0)}));
    VehicleComponent* flightBehavior = _px4.component("Flight Behavior");
    VehicleComponent* tuning = _px4.component("PID Tuning");
    QVERIFY(flightBehavior);
    QVERIFY(tuning);
    QCOMPARE(flightBehavior->setupSource(), flightBehaviorPage);
    QCOMPARE(tuning->setupSource(), tuningPage);
}

TAV_REGISTER_APP_TEST(PX4ComponentPagesTest)
#include "PX4ComponentPagesTest.moc"
