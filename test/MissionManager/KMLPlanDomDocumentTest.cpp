/*
 * Checks the KML that KMLPlanDomDocument writes for a mission. A case builds MissionItems and an
 * offline Vehicle through the fixture's helpers, passes them to addMissionItems(), then reparses
 * the output and compares element names, order and text. The expected strings are exact, so number
 * formats, child order and trailing newlines are part of what is tested. The fixture owns the
 * vehicle and the items until cleanup(), which also restores the distance unit that one case
 * changes for the whole application.
 */
#include "KMLPlanDomDocument.h"

#include "KmlTestDom.h"
#include "MissionItem.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "UnitsSettings.h"
#include "Vehicle.h"

#include <QDomElement>
#include <QGeoCoordinate>
#include <QTest>

#include <memory>
#include <vector>

using KmlTestDom::childNames;
using KmlTestDom::childTexts;
using KmlTestDom::reparsedDocumentElement;

namespace {

using Items = QList<MissionItem*>;

// The planned home at 100 m, then the items in the relative frame.
const QGeoCoordinate home(47.3977000, 8.5456000, 100);
// The altitude in these points reaches an item only where _mission() passes it on as param7. The
// take-off passes 30 instead, and the waypoint passes its own 50.
const QGeoCoordinate takeoffPoint(47.3978000, 8.5456000, 0);
const QGeoCoordinate roiPoint(47.3990000, 8.5470000, 0);
const QGeoCoordinate waypoint(47.3985000, 8.5460000, 50);
const QGeoCoordinate landPoint(47.3980000, 8.5465000, 0);

// The index counts from 0 among siblings of the same name and skips other elements. Past the last
// one the result is a null element, whose text and attributes are empty.
QDomElement childNamed(const QDomElement& parent, const QString& name, int index = 0)
{
    QDomElement child = parent.firstChildElement(name);
    for (int i = 0; i < index; ++i) {
        child = child.nextSiblingElement(name);
    }
    return child;
}

} // namespace

class KMLPlanDomDocumentTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void stylesFollowTheBalloonStyle();
    void emptyMissionWritesOnlyStyles();
    void homeOnlyMission();
    void flightPathAndPlacemarks_data();
    void flightPathAndPlacemarks();
    void descriptionInTheChosenUnit_data();
    void descriptionInTheChosenUnit();

private:
    Vehicle* _vehicle(int vehicleType);
    MissionItem* _item(int sequence, MAV_CMD command, MAV_FRAME frame, const QGeoCoordinate& coordinate,
                       double param7);
    Items _mission();

    std::unique_ptr<Vehicle> _offlineVehicle;
    // Owns the items behind the raw pointers that _item() returns. Growth of the vector moves the
    // unique_ptrs but not the items, so pointers already placed in a list stay valid until
    // cleanup().
    std::vector<std::unique_ptr<MissionItem>> _items;
};

// Runs after each case and each data row. The distance unit is an application-wide setting, so
// without the reset the feet row would change the texts of whatever runs later.
void KMLPlanDomDocumentTest::cleanup()
{
    _items.clear();
    _offlineVehicle.reset();
    tavApp()->toolbox()->settingsManager()->unitsSettings()->horizontalDistanceUnits()->setRawValue(
        UnitsSettings::HorizontalDistanceUnitsMeters);
}

// The returned pointer is valid until the next call or cleanup(), because each call replaces the
// vehicle that the fixture holds.
Vehicle* KMLPlanDomDocumentTest::_vehicle(int vehicleType)
{
    _offlineVehicle = std::make_unique<Vehicle>(MAV_AUTOPILOT_PX4, vehicleType,
                                                tavApp()->toolbox()->firmwarePluginManager(), nullptr);
    return _offlineVehicle.get();
}

// Latitude and longitude come from the coordinate, but the altitude is param7 alone. The
// coordinate's own altitude is ignored here.
MissionItem* KMLPlanDomDocumentTest::_item(int sequence, MAV_CMD command, MAV_FRAME frame,
                                           const QGeoCoordinate& coordinate, double param7)
{
    _items.push_back(std::make_unique<MissionItem>(sequence, command, frame, 0, 0, 0, 0, coordinate.latitude(),
                                                   coordinate.longitude(), param7, true, false, nullptr));
    return _items.back().get();
}

// A mission with absolute home and relative items, so the export has to add home's 100 m to get
// the altitudes it writes: 30 becomes 130 and 50 becomes 150.
Items KMLPlanDomDocumentTest::_mission()
{
    const MAV_FRAME relative = MAV_FRAME_GLOBAL_RELATIVE_ALT;
    return {_item(0, MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL, home, home.altitude()),
            _item(1, MAV_CMD_NAV_TAKEOFF, relative, takeoffPoint, 30),
            _item(2, MAV_CMD_DO_SET_ROI_LOCATION, relative, roiPoint, 0),
            _item(3, MAV_CMD_NAV_WAYPOINT, relative, waypoint, waypoint.altitude()),
            // No catalogue entry: neither placemark nor path point.
            _item(4, static_cast<MAV_CMD>(45678), relative, waypoint, 10),
            _item(5, MAV_CMD_NAV_LAND, relative, landPoint, 0)};
}

void KMLPlanDomDocumentTest::stylesFollowTheBalloonStyle()
{
    const KMLPlanDomDocument kml(QStringLiteral("Orvane Plan KML"));
    QDomDocument parsed;
    const QDomElement document = reparsedDocumentElement(kml, parsed);

    QCOMPARE(childNames(document), (QStringList{"name", "open", "Style", "Style", "Style"}));
    QCOMPARE(document.firstChildElement(QStringLiteral("name")).text(), QStringLiteral("Orvane Plan KML"));
    QStringList ids;
    // Fixes the order of the three styles, which the lookups by index 1 and 2 below rely on.
    for (int i = 0; i < 3; ++i) {
        ids.append(childNamed(document, QStringLiteral("Style"), i).attribute(QStringLiteral("id")));
    }
    QCOMPARE(ids, (QStringList{"BalloonStyle", "MissionLineStyle", "SurveyPolygonStyle"}));

    // The palette's mission trajectory #be781c, opaque; its survey interior
    // green, half transparent.
    const QDomElement missionLine = childNamed(document, QStringLiteral("Style"), 1);
    QCOMPARE(childNames(missionLine), QStringList{"LineStyle"});
    QCOMPARE(childNames(missionLine.firstChildElement()), (QStringList{"color", "width"}));
    // KML writes colours as alpha, blue, green, red. #be781c with full alpha therefore becomes ff,
    // 1c, 78, be.
    QCOMPARE(childTexts(missionLine.firstChildElement()), (QStringList{"ff1c78be", "4"}));

    const QDomElement survey = childNamed(document, QStringLiteral("Style"), 2);
    QCOMPARE(childNames(survey), (QStringList{"PolyStyle", "LineStyle"}));
    // In the same order, 7f is an alpha of 127 out of 255, followed by blue 00, green 80 and red
    // 00.
    QCOMPARE(childTexts(survey.firstChildElement(QStringLiteral("PolyStyle"))), QStringList{"7f008000"});
    QCOMPARE(childTexts(survey.firstChildElement(QStringLiteral("LineStyle"))), QStringList{"7f008000"});
}

// Comparing the whole text before and after shows that an empty list adds nothing, not even an
// empty folder or flight path.
void KMLPlanDomDocumentTest::emptyMissionWritesOnlyStyles()
{
    KMLPlanDomDocument kml(QStringLiteral("Empty"));
    const QString before = kml.toString();
    kml.addMissionItems(_vehicle(MAV_TYPE_QUADROTOR), {});
    QCOMPARE(kml.toString(), before);
}

// The smallest mission that writes anything: home gets a placemark in the folder, and the flight
// path is still written, with a single point.
void KMLPlanDomDocumentTest::homeOnlyMission()
{
    KMLPlanDomDocument kml(QStringLiteral("Home"));
    kml.addMissionItems(_vehicle(MAV_TYPE_QUADROTOR), {_item(0, MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL, home, 100)});

    QDomDocument parsed;
    const QDomElement document = reparsedDocumentElement(kml, parsed);
    QCOMPARE(childNames(document), (QStringList{"name", "open", "Style", "Style", "Style", "Folder", "Placemark"}));

    const QDomElement folder = document.firstChildElement(QStringLiteral("Folder"));
    QCOMPARE(childNames(folder), (QStringList{"name", "Placemark"}));
    QCOMPARE(folder.firstChildElement(QStringLiteral("name")).text(), QStringLiteral("Items"));

    const QDomElement flightPath = document.firstChildElement(QStringLiteral("Placemark"));
    QCOMPARE(childNames(flightPath), (QStringList{"styleUrl", "name", "visibility", "LookAt", "LineString"}));
    QCOMPARE(childTexts(flightPath).mid(0, 3), (QStringList{"#MissionLineStyle", "Flight Path", "1"}));
    // The view has latitude before longitude, while the coordinates text of the line below has
    // longitude first.
    QCOMPARE(childTexts(flightPath.firstChildElement(QStringLiteral("LookAt"))),
             (QStringList{"47.3977000", "8.5456000", "100.00", "-100", "45", "2500"}));
    const QDomElement lineString = flightPath.firstChildElement(QStringLiteral("LineString"));
    QCOMPARE(childNames(lineString), (QStringList{"extruder", "tessellate", "altitudeMode", "coordinates"}));
    QCOMPARE(childTexts(lineString), (QStringList{"1", "1", "absolute", "8.5456000,47.3977000,100.00\n"}));
}

void KMLPlanDomDocumentTest::flightPathAndPlacemarks_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QStringList>("path");

    // Longitude, latitude, then altitude with home's 100 m added: take-off 130, waypoint 150,
    // landing 100. The region of interest and the item without a catalogue entry add no point to
    // the path.
    const QStringList afterClimb{"8.5456000,47.3978000,130.00", "8.5460000,47.3985000,150.00",
                                 "8.5465000,47.3980000,100.00"};
    // A multi-rotor rises to the take-off altitude above home before it moves sideways, so home's
    // position appears twice, at 100 and at 130. The fixed wing row goes from home straight to the
    // take-off point.
    QTest::newRow("multi-rotor climbs over home")
        << int(MAV_TYPE_QUADROTOR)
        << QStringList{"8.5456000,47.3977000,100.00", "8.5456000,47.3977000,130.00"} + afterClimb;
    QTest::newRow("fixed wing has no vertical take-off")
        << int(MAV_TYPE_FIXED_WING) << QStringList{"8.5456000,47.3977000,100.00"} + afterClimb;
}

void KMLPlanDomDocumentTest::flightPathAndPlacemarks()
{
    QFETCH(int, vehicleType);
    QFETCH(QStringList, path);

    KMLPlanDomDocument kml(QStringLiteral("Mission"));
    kml.addMissionItems(_vehicle(vehicleType), _mission());
    QDomDocument parsed;
    const QDomElement document = reparsedDocumentElement(kml, parsed);

    // firstChildElement() looks at direct children only, so this finds the flight path and not the
    // item placemarks, which lie inside the folder.
    const QDomElement lineString =
        document.firstChildElement(QStringLiteral("Placemark")).firstChildElement(QStringLiteral("LineString"));
    QCOMPARE(lineString.firstChildElement(QStringLiteral("coordinates")).text(), path.join('\n') + '\n');

    // Every item with a coordinate, the region of interest too.
    const QDomElement folder = document.firstChildElement(QStringLiteral("Folder"));
    QStringList names;
    QStringList points;
    for (QDomElement placemark = folder.firstChildElement(QStringLiteral("Placemark")); !placemark.isNull();
         placemark = placemark.nextSiblingElement(QStringLiteral("Placemark"))) {
        QCOMPARE(childNames(placemark), (QStringList{"name", "styleUrl", "description", "Point"}));
        QCOMPARE(placemark.firstChildElement(QStringLiteral("styleUrl")).text(), QStringLiteral("#BalloonStyle"));
        const QDomElement point = placemark.firstChildElement(QStringLiteral("Point"));
        QCOMPARE(childNames(point), (QStringList{"altitudeMode", "coordinates", "extrude"}));
        QCOMPARE(childTexts(point).at(0), QStringLiteral("absolute"));
        QCOMPARE(childTexts(point).at(2), QStringLiteral("1"));
        names.append(placemark.firstChildElement(QStringLiteral("name")).text());
        // Index 1 is the coordinates element, as the check of the child names above established.
        points.append(childTexts(point).at(1));
    }
    // A name is the sequence number, a space and the item's label. The home and waypoint items
    // have no label, which leaves the trailing space. Number 4 is absent because its command has
    // no catalogue entry.
    QCOMPARE(names, (QStringList{"0 ", "1 Takeoff", "2 Region of interest (ROI)", "3 ", "5 Land"}));
    // The region of interest is listed here although the flight path leaves it out. Its relative
    // altitude of 0 becomes 100.00.
    QCOMPARE(points, (QStringList{"8.5456000,47.3977000,100.00", "8.5456000,47.3978000,130.00",
                                  "8.5470000,47.3990000,100.00", "8.5460000,47.3985000,150.00",
                                  "8.5465000,47.3980000,100.00"}));
}

// The horizontal distance unit governs the altitudes in the text: 150 m / 0.3048 is 492.13 ft and
// 50 m / 0.3048 is 164.04 ft. Latitude and longitude are the same in both rows.
void KMLPlanDomDocumentTest::descriptionInTheChosenUnit_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<QString>("description");

    QTest::newRow("metres") << int(UnitsSettings::HorizontalDistanceUnitsMeters)
                            << QStringLiteral("Index: 3\nWaypoint\nAlt AMSL: 150.00 m\nAlt Rel: 50.00 m\n"
                                              "Lat: 47.3985000\nLon: 8.5460000\n");
    QTest::newRow("feet") << int(UnitsSettings::HorizontalDistanceUnitsFeet)
                          << QStringLiteral("Index: 3\nWaypoint\nAlt AMSL: 492.13 ft\nAlt Rel: 164.04 ft\n"
                                            "Lat: 47.3985000\nLon: 8.5460000\n");
}

void KMLPlanDomDocumentTest::descriptionInTheChosenUnit()
{
    QFETCH(int, units);
    QFETCH(QString, description);
    // Set before the items are added, so that the unit is in place when the descriptions are
    // produced.
    tavApp()->toolbox()->settingsManager()->unitsSettings()->horizontalDistanceUnits()->setRawValue(units);

    KMLPlanDomDocument kml(QStringLiteral("Mission"));
    kml.addMissionItems(_vehicle(MAV_TYPE_QUADROTOR), _mission());
    QDomDocument parsed;
    const QDomElement folder = reparsedDocumentElement(kml, parsed).firstChildElement(QStringLiteral("Folder"));

    // Placemark index 3 is item 3, because the one item that gets no placemark, number 4, comes
    // after it. The name check below guards this assumption.
    const QDomElement waypointPlacemark = childNamed(folder, QStringLiteral("Placemark"), 3);
    QCOMPARE(waypointPlacemark.firstChildElement(QStringLiteral("name")).text(), QStringLiteral("3 "));
    const QDomNode descriptionNode = waypointPlacemark.firstChildElement(QStringLiteral("description")).firstChild();
    // The description has to be a CDATA section. For another kind of node toCDATASection() would
    // return a null node, and the text comparison would then fail without showing why.
    QVERIFY(descriptionNode.isCDATASection());
    QCOMPARE(descriptionNode.toCDATASection().data(), description);
}

TAV_REGISTER_APP_TEST(KMLPlanDomDocumentTest)
#include "KMLPlanDomDocumentTest.moc"
