/*
 * Checks that the position dialog's controller carries one coordinate between geographic, UTM and
 * MGRS fields in both directions. setCoordinate stores a position, initValues copies it into the
 * fields, and the setFrom calls read the fields or the active vehicle back into the coordinate and
 * announce it. An entry that can't be converted leaves the coordinate alone and puts the fields
 * back. Cases therefore fill one side, make one call and compare the signal count with both sides,
 * taking expected figures from TavGeo. Each case gets a new controller, and the last one also
 * connects a simulated vehicle.
 */
#include "EditPositionDialogController.h"

#include "ConnectedSimulatedVehicle.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavGeo.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace VehicleTestHelpers;

// The position dialog's controller against GeographicLib's conversions, and
// a simulated vehicle for the position taken from it.
class EditPositionDialogControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void factsCarryTheirMetadata();
    void coordinateWritesOnlyOnChange();
    void initValuesFillsEveryNotation_data();
    void initValuesFillsEveryNotation();
    void mgrsWithSpacesAndLineBreaks_data();
    void mgrsWithSpacesAndLineBreaks();
    void impossibleEntriesRewriteTheFields_data();
    void impossibleEntriesRewriteTheFields();
    void utmRoundTrip();
    void setFromGeoKeepsTheAltitude();
    void setFromVehicleTakesItsPosition();

private:
    // Made anew in init, so no field value carries over from one case to the next.
    std::unique_ptr<EditPositionDialogController> _controller;
    ConnectedSimulatedVehicle _connection;
};

void EditPositionDialogControllerTest::init()
{
    _controller = std::make_unique<EditPositionDialogController>();
}

void EditPositionDialogControllerTest::cleanup()
{
    // The controller goes first, so it is no longer there while the connection and the vehicles
    // are closed.
    _controller.reset();
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

void EditPositionDialogControllerTest::factsCarryTheirMetadata()
{
    // Without a parent the unique_ptr is the sole owner; a parent would delete the controller a
    // second time.
    QCOMPARE(_controller->parent(), nullptr);
    QVERIFY(!_controller->coordinate().isValid());
    QCOMPARE(_controller->latitude()->shortDescription(), QStringLiteral("Latitude of item position"));
    QCOMPARE(_controller->latitude()->rawMax().toDouble(), 90.0);
    QCOMPARE(_controller->latitude()->decimalPlaces(), 7);
    QCOMPARE(_controller->longitude()->rawMin().toDouble(), -180.0);
    // The limits are narrower than the type: a Uint8 holds 0 to 255, while zones run from 1 to 60.
    QCOMPARE(_controller->zone()->rawMin().toInt(), 1);
    QCOMPARE(_controller->zone()->rawMax().toInt(), 60);
    QCOMPARE(_controller->zone()->type(), FactMetaData::ValueType_t::Uint8);
    // The order matters: the cases below use raw value 0 for north and 1 for south.
    QCOMPARE(_controller->hemisphere()->enumStrings(), (QStringList{QStringLiteral("North"), QStringLiteral("South")}));
    QCOMPARE(_controller->hemisphere()->shortDescription(), QStringLiteral("Hemisphere for position"));
    QCOMPARE(_controller->easting()->shortDescription(), QStringLiteral("Easting of item position"));
    QCOMPARE(_controller->northing()->decimalPlaces(), 7);
    QCOMPARE(_controller->mgrs()->type(), FactMetaData::ValueType_t::String);
    QCOMPARE(_controller->mgrs()->shortDescription(), QStringLiteral("MGRS coordinate"));
    QCOMPARE(_controller->mgrs()->componentId(), 0);
}

void EditPositionDialogControllerTest::coordinateWritesOnlyOnChange()
{
    QSignalSpy coordinateSpy(_controller.get(), &EditPositionDialogController::coordinateChanged);
    const QGeoCoordinate coordinate(47.3977, 8.5456, 488.0);

    _controller->setCoordinate(coordinate);
    // An equal coordinate is not announced again, so the count stays at 1.
    _controller->setCoordinate(coordinate);

    QCOMPARE(coordinateSpy.count(), 1);
    QCOMPARE(coordinateSpy.first().first().value<QGeoCoordinate>(), coordinate);
    // The fields wait for initValues.
    QCOMPARE(_controller->latitude()->rawValue().toDouble(), 0.0);
}

void EditPositionDialogControllerTest::initValuesFillsEveryNotation_data()
{
    QTest::addColumn<QGeoCoordinate>("coordinate");
    // 0 marks a position without a UTM zone.
    QTest::addColumn<int>("zone");
    QTest::addColumn<int>("hemisphere");

    // Zones are 6 degrees wide, counted from -180: (8.545594 + 180) / 6 is 31.4, which falls in
    // the 32nd zone. In the same way 151.2153 gives 56 and -78.5 gives 17.
    QTest::newRow("northern") << QGeoCoordinate(47.3977420, 8.5455940) << 32 << 0;
    QTest::newRow("southern") << QGeoCoordinate(-33.8568, 151.2153) << 56 << 1;
    // Latitude 0 counts as northern.
    QTest::newRow("equator") << QGeoCoordinate(0.0, -78.5) << 17 << 0;
    // Polar positions have no UTM zone: the UTM fields keep their values.
    QTest::newRow("north of 84") << QGeoCoordinate(85.0, 10.0) << 0 << 0;
}

void EditPositionDialogControllerTest::initValuesFillsEveryNotation()
{
    QFETCH(QGeoCoordinate, coordinate);
    QFETCH(int, zone);
    QFETCH(int, hemisphere);
    // Values that show whether initValues wrote a field: no row expects zone 7 or these eastings
    // and northings, and hemisphere 1 is wrong for the northern rows.
    _controller->zone()->setRawValue(7);
    _controller->hemisphere()->setRawValue(1);
    _controller->easting()->setRawValue(1234.5);
    _controller->northing()->setRawValue(6789.5);
    _controller->setCoordinate(coordinate);

    _controller->initValues();

    QCOMPARE(_controller->latitude()->rawValue().toDouble(), coordinate.latitude());
    QCOMPARE(_controller->longitude()->rawValue().toDouble(), coordinate.longitude());
    // The polar row has to find the four UTM fields just as they were filled above.
    if (zone == 0) {
        QCOMPARE(_controller->zone()->rawValue().toInt(), 7);
        QCOMPARE(_controller->hemisphere()->rawValue().toInt(), 1);
        QCOMPARE(_controller->easting()->rawValue().toDouble(), 1234.5);
        QCOMPARE(_controller->northing()->rawValue().toDouble(), 6789.5);
    } else {
        QCOMPARE(_controller->zone()->rawValue().toInt(), zone);
        QCOMPARE(_controller->hemisphere()->rawValue().toInt(), hemisphere);
        double easting = 0;
        double northing = 0;
        // Returns the zone and hands back easting and northing through its arguments. The same
        // conversion gives the expected figures, so no tolerance is needed.
        QCOMPARE(TavGeo::convertGeoToUTM(coordinate, easting, northing), zone);
        QCOMPARE(_controller->easting()->rawValue().toDouble(), easting);
        QCOMPARE(_controller->northing()->rawValue().toDouble(), northing);
    }
    const QString mgrs = _controller->mgrs()->rawValue().toString();
    // Holds for the polar row too, whose reference starts with letters alone because it has no
    // zone number. Five digits each for easting and northing resolve to one metre.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-Z]+ [0-9]{5} [0-9]{5}$")).match(mgrs).hasMatch(),
             qPrintable(mgrs));
}

void EditPositionDialogControllerTest::mgrsWithSpacesAndLineBreaks_data()
{
    // Filled with the three parts of the reference: letters, easting, northing.
    QTest::addColumn<QString>("layout");

    // Leaves out even the single spaces that the converter puts between the parts.
    QTest::newRow("compact") << QStringLiteral("%1%2%3");
    QTest::newRow("extra spaces") << QStringLiteral("  %1  %2   %3 ");
    QTest::newRow("line breaks") << QStringLiteral("%1\n%2\r\n\t%3\n");
}

void EditPositionDialogControllerTest::mgrsWithSpacesAndLineBreaks()
{
    QFETCH(QString, layout);
    const QString reference = TavGeo::convertGeoToMGRS(QGeoCoordinate(47.3977420, 8.5455940));
    const QStringList parts = reference.split(QLatin1Char(' '));
    // Guards the three at() calls below.
    QCOMPARE(parts.count(), 3);
    QGeoCoordinate expected;
    // Converted from the reference as it came, so the layouts differ from it in white space alone.
    QVERIFY(TavGeo::convertMGRSToGeo(reference, expected));
    QSignalSpy coordinateSpy(_controller.get(), &EditPositionDialogController::coordinateChanged);
    _controller->mgrs()->setRawValue(layout.arg(parts.at(0), parts.at(1), parts.at(2)));

    _controller->setFromMGRS();

    QCOMPARE(coordinateSpy.count(), 1);
    QCOMPARE(_controller->coordinate().latitude(), expected.latitude());
    QCOMPARE(_controller->coordinate().longitude(), expected.longitude());
    // The reference names a metre square, so the result is near the original position but not
    // equal to it; 1e-4 degrees of latitude is about 11 m.
    QVERIFY(qAbs(expected.latitude() - 47.3977420) < 1e-4);
}

void EditPositionDialogControllerTest::impossibleEntriesRewriteTheFields_data()
{
    // Picks the call to make. The values a row gives for the other notation are leftovers that
    // have to be gone afterwards as well.
    QTest::addColumn<QString>("notation");
    QTest::addColumn<int>("zone");
    QTest::addColumn<double>("northing");
    QTest::addColumn<QString>("mgrs");

    // 0 and 61 lie just outside the range of 1 to 60.
    QTest::newRow("UTM zone 0") << QStringLiteral("UTM") << 0 << 5000000.0 << QString();
    QTest::newRow("UTM zone 61") << QStringLiteral("UTM") << 61 << 5000000.0 << QString();
    // The zone is possible here, so the northing alone makes the conversion fail.
    QTest::newRow("UTM northing") << QStringLiteral("UTM") << 32 << 1.0e9 << QString();
    // A single digit can't be split evenly into easting and northing.
    QTest::newRow("MGRS malformed") << QStringLiteral("MGRS") << 0 << 0.0 << QStringLiteral("32TXX1");
    QTest::newRow("MGRS empty") << QStringLiteral("MGRS") << 0 << 0.0 << QString();
}

void EditPositionDialogControllerTest::impossibleEntriesRewriteTheFields()
{
    QFETCH(QString, notation);
    QFETCH(int, zone);
    QFETCH(double, northing);
    QFETCH(QString, mgrs);
    const QGeoCoordinate coordinate(47.3977420, 8.5455940, 488.0);
    _controller->setCoordinate(coordinate);
    _controller->initValues();
    // Read back after initValues, so the fields are later compared with what the controller itself
    // wrote for this coordinate.
    const QString mgrsOfCoordinate = _controller->mgrs()->rawValue().toString();
    const double northingOfCoordinate = _controller->northing()->rawValue().toDouble();
    // Latitude belongs to neither notation under test; spoiling it shows that a refused entry
    // rewrites the other fields too.
    _controller->latitude()->setRawValue(1.0);
    _controller->zone()->setRawValue(zone);
    _controller->northing()->setRawValue(northing);
    _controller->mgrs()->setRawValue(mgrs);
    QSignalSpy coordinateSpy(_controller.get(), &EditPositionDialogController::coordinateChanged);

    if (notation == QLatin1String("UTM")) {
        _controller->setFromUTM();
    } else {
        _controller->setFromMGRS();
    }

    // A refused entry is silent: no signal, the same coordinate including its altitude, and fields
    // that match it again.
    QCOMPARE(coordinateSpy.count(), 0);
    QCOMPARE(_controller->coordinate(), coordinate);
    QCOMPARE(_controller->latitude()->rawValue().toDouble(), coordinate.latitude());
    QCOMPARE(_controller->zone()->rawValue().toInt(), 32);
    QCOMPARE(_controller->northing()->rawValue().toDouble(), northingOfCoordinate);
    QCOMPARE(_controller->mgrs()->rawValue().toString(), mgrsOfCoordinate);
}

void EditPositionDialogControllerTest::utmRoundTrip()
{
    _controller->setCoordinate(QGeoCoordinate(-33.8568, 151.2153, 12.0));
    _controller->initValues();
    // Moves the coordinate away while the fields keep the southern position, because setCoordinate
    // does not touch them. setFromUTM then has to rebuild it from zone 56, south, easting and
    // northing.
    _controller->setCoordinate(QGeoCoordinate(0.0, 0.0, 12.0));
    QSignalSpy coordinateSpy(_controller.get(), &EditPositionDialogController::coordinateChanged);

    _controller->setFromUTM();

    QCOMPARE(coordinateSpy.count(), 1);
    // 1e-7 degrees is about a centimetre on the ground, which leaves room for rounding on the way
    // there and back.
    QVERIFY(qAbs(_controller->coordinate().latitude() - -33.8568) < 1e-7);
    QVERIFY(qAbs(_controller->coordinate().longitude() - 151.2153) < 1e-7);
    // UTM carries no altitude, so it is kept from the coordinate held before the call.
    QCOMPARE(_controller->coordinate().altitude(), 12.0);
}

void EditPositionDialogControllerTest::setFromGeoKeepsTheAltitude()
{
    const QGeoCoordinate coordinate(10.0, 20.0, 30.0);
    _controller->setCoordinate(coordinate);
    _controller->initValues();
    QSignalSpy coordinateSpy(_controller.get(), &EditPositionDialogController::coordinateChanged);

    // Announced also when nothing changed.
    _controller->setFromGeo();
    QCOMPARE(coordinateSpy.count(), 1);
    QCOMPARE(_controller->coordinate(), coordinate);

    // Latitude and longitude are all that is entered, so the 30 m expected below come from the
    // coordinate already held.
    _controller->latitude()->setRawValue(-45.5);
    _controller->longitude()->setRawValue(170.25);
    _controller->setFromGeo();
    QCOMPARE(coordinateSpy.count(), 2);
    QCOMPARE(_controller->coordinate(), QGeoCoordinate(-45.5, 170.25, 30.0));
}

void EditPositionDialogControllerTest::setFromVehicleTakesItsPosition()
{
    const QGeoCoordinate coordinate(10.0, 20.0, 30.0);
    _controller->setCoordinate(coordinate);
    QSignalSpy coordinateSpy(_controller.get(), &EditPositionDialogController::coordinateChanged);

    // Without an active vehicle there is no position to take.
    QCOMPARE(multiVehicleManager()->activeVehicle(), nullptr);
    _controller->setFromVehicle();
    QCOMPARE(coordinateSpy.count(), 0);
    QCOMPARE(_controller->coordinate(), coordinate);

    // Set before connecting, so the simulated vehicle already has the rate when it starts. The
    // wait for a valid coordinate below depends on this message.
    _connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        simulated.setTelemetryRate(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 20.0);
    });
    QVERIFY(_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA));
    Vehicle* vehicle = _connection.vehicle();
    // setFromVehicle takes the active vehicle, and being connected does not yet mean being active
    // or having a position, hence the two waits.
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), vehicle, TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->coordinate().isValid(), TavTestWaits::arrivalMs);

    _controller->setFromVehicle();

    QCOMPARE(coordinateSpy.count(), 1);
    QCOMPARE(_controller->coordinate(), vehicle->coordinate());
    // Here the altitude does change: it is the vehicle's, not the 30 m held before.
    QCOMPARE(_controller->coordinate().altitude(), vehicle->coordinate().altitude());
    // The message carries degrees as whole numbers of 1e-7, so the tolerance lies above its
    // rounding.
    QVERIFY(qAbs(_controller->coordinate().latitude() - 47.3977420) < 1e-6);
}

TAV_REGISTER_APP_TEST(EditPositionDialogControllerTest)
#include "EditPositionDialogControllerTest.moc"
