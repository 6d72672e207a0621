/*
 * Writes a mission as KML: shared styles first, then a folder with placemarks for the items that
 * specify a position, and one line for the flight path. addMissionItems brings the altitudes to
 * one reference, sea level, and hands _addItemPlacemark the finished coordinate. The folder and
 * the path placemark enter the tree empty and are filled afterwards, which works because a
 * QDomElement is a handle to its node and not a copy. The constructor creates the styles, so
 * references made later have their targets.
 */
#include "KMLPlanDomDocument.h"

#include "FactMetaData.h"
#include "MissionCommandTree.h"
#include "MissionCommandUIInfo.h"
#include "MissionItem.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavPalette.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QGeoCoordinate>

// The same name serves as the id of the Style element and, with a # in front, as the reference
// that styleUrl builds, so the two stay in step.
const char* const KMLPlanDomDocument::missionLineStyleName = "MissionLineStyle";
const char* const KMLPlanDomDocument::surveyPolygonStyleName = "SurveyPolygonStyle";

namespace {

constexpr double surveyPolygonOpacity = 0.5;
// Seven decimals of a degree of latitude are about one centimetre on the ground.
constexpr int angleDecimals = 7;
constexpr int altitudeDecimals = 2;

QString styleUrl(const char* styleName)
{
    return QStringLiteral("#%1").arg(QLatin1String(styleName));
}

// An altitude in the user's horizontal distance unit, as the description
// shows it.
QString distanceText(double meters)
{
    return QStringLiteral("%1 %2").arg(
        QString::number(FactMetaData::metersToAppSettingsHorizontalDistanceUnits(meters).toDouble(), 'f',
                        altitudeDecimals),
        FactMetaData::appSettingsHorizontalDistanceUnitsString());
}

} // namespace

KMLPlanDomDocument::KMLPlanDomDocument(const QString& name)
    : KMLDomDocument(name)
{
    _addStyles();
}

// Returns the style already attached to the document; the caller still has to fill it.
QDomElement KMLPlanDomDocument::_addStyle(const char* id)
{
    QDomElement style = createElement(QStringLiteral("Style"));
    style.setAttribute(QStringLiteral("id"), QLatin1String(id));
    _rootDocumentElement.appendChild(style);
    return style;
}

void KMLPlanDomDocument::_addStyles()
{
    const TavPalette palette;

    QDomElement missionLineStyle = _addStyle(missionLineStyleName);
    QDomElement lineStyle = createElement(QStringLiteral("LineStyle"));
    addTextElement(lineStyle, QStringLiteral("color"), kmlColorString(palette.mapMissionTrajectory(), 1.0));
    addTextElement(lineStyle, QStringLiteral("width"), QStringLiteral("4"));
    missionLineStyle.appendChild(lineStyle);

    // Interior and outline share this colour, so the outline is as translucent as the area.
    const QString surveyColor = kmlColorString(palette.surveyPolygonInterior(), surveyPolygonOpacity);
    QDomElement surveyPolygonStyle = _addStyle(surveyPolygonStyleName);
    QDomElement polyStyle = createElement(QStringLiteral("PolyStyle"));
    addTextElement(polyStyle, QStringLiteral("color"), surveyColor);
    surveyPolygonStyle.appendChild(polyStyle);
    QDomElement surveyLineStyle = createElement(QStringLiteral("LineStyle"));
    addTextElement(surveyLineStyle, QStringLiteral("color"), surveyColor);
    surveyPolygonStyle.appendChild(surveyLineStyle);
}

void KMLPlanDomDocument::addMissionItems(Vehicle* vehicle, const QList<MissionItem*>& items)
{
    // Without items there is no home to measure from, and first() must not be called on an empty
    // list.
    if (items.isEmpty()) {
        return;
    }

    QDomElement itemFolder = createElement(QStringLiteral("Folder"));
    _rootDocumentElement.appendChild(itemFolder);
    addTextElement(itemFolder, QStringLiteral("name"), QStringLiteral("Items"));

    QDomElement flightPath = createElement(QStringLiteral("Placemark"));
    _rootDocumentElement.appendChild(flightPath);
    addTextElement(flightPath, QStringLiteral("styleUrl"), styleUrl(missionLineStyleName));
    addTextElement(flightPath, QStringLiteral("name"), QStringLiteral("Flight Path"));
    addTextElement(flightPath, QStringLiteral("visibility"), QStringLiteral("1"));
    addLookAt(flightPath, items.first()->coordinate());

    // The planned home comes first; relative altitudes are above it.
    const QGeoCoordinate home = items.first()->coordinate();
    const bool fixedWing = TavMAVLink::vehicleClass(vehicle->vehicleType()) == TavMAVLink::VehicleClassFixedWing;
    MissionCommandTree* commandTree = tavApp()->toolbox()->missionCommandTree();
    QString pathCoordinates;

    for (const MissionItem* item : items) {
        const MissionCommandUIInfo* uiInfo = commandTree->getUIInfo(
            vehicle, TavMAVLink::VehicleClassGeneric, static_cast<MAV_CMD>(item->command()));
        // An item whose command the tree does not describe adds neither a placemark nor a path
        // point.
        if (!uiInfo) {
            continue;
        }
        // With home at 100 m, an item altitude of 50 stays 50 in MAV_FRAME_GLOBAL and becomes 150
        // in any other frame.
        const double altitudeAdjustment = item->frame() == MAV_FRAME_GLOBAL ? 0 : home.altitude();

        // A fixed-wing aircraft gains height along the way, so its path has no such point. With
        // home at 100 m and a relative take-off altitude of 20, the line rises to 120 over home.
        if (uiInfo->isTakeoffCommand() && !fixedWing) {
            // The vertical climb above home before the take-off point.
            QGeoCoordinate climbTop = home;
            climbTop.setAltitude(item->param7() + altitudeAdjustment);
            pathCoordinates += QStringLiteral("%1\n").arg(kmlCoordString(climbTop));
        }
        if (uiInfo->specifiesCoordinate()) {
            QGeoCoordinate coordinate = item->coordinate();
            coordinate.setAltitude(coordinate.altitude() + altitudeAdjustment);
            // A standalone coordinate gets its placemark but stays out of the path, which would
            // otherwise bend towards it.
            if (!uiInfo->isStandaloneCoordinate()) {
                pathCoordinates += QStringLiteral("%1\n").arg(kmlCoordString(coordinate));
            }
            _addItemPlacemark(itemFolder, *item, *uiInfo, coordinate, home.altitude());
        }
    }

    // Built last, because the text of the path is complete only after the loop.
    QDomElement lineString = createElement(QStringLiteral("LineString"));
    addTextElement(lineString, QStringLiteral("extruder"), QStringLiteral("1"));
    addTextElement(lineString, QStringLiteral("tessellate"), QStringLiteral("1"));
    addTextElement(lineString, QStringLiteral("altitudeMode"), QStringLiteral("absolute"));
    addTextElement(lineString, QStringLiteral("coordinates"), pathCoordinates);
    flightPath.appendChild(lineString);
}

// The coordinate is the converted one, with its altitude above sea level, while item.coordinate()
// may still be relative to home. homeAltitude only serves to get the relative altitude back for
// the description.
void KMLPlanDomDocument::_addItemPlacemark(QDomElement& folder, const MissionItem& item,
                                           const MissionCommandUIInfo& uiInfo, const QGeoCoordinate& coordinate,
                                           double homeAltitude)
{
    QDomElement placemark = createElement(QStringLiteral("Placemark"));
    folder.appendChild(placemark);

    // Waypoints go without the command's friendly name; other commands add it after the sequence
    // number.
    const QString nameSuffix = item.command() == MAV_CMD_NAV_WAYPOINT ? QString() : uiInfo.friendlyName();
    addTextElement(
        placemark, QStringLiteral("name"), QStringLiteral("%1 %2").arg(item.sequenceNumber()).arg(nameSuffix));
    addTextElement(placemark, QStringLiteral("styleUrl"), styleUrl(balloonStyleName));

    // With home at 100 m and the coordinate at 150 m, a user who works in metres sees 150 as AMSL
    // and 50 as Rel.
    const QString description
        = QStringLiteral("Index: %1\n%2\nAlt AMSL: %3\nAlt Rel: %4\nLat: %5\nLon: %6\n")
              .arg(QString::number(item.sequenceNumber()), uiInfo.friendlyName(), distanceText(coordinate.altitude()),
                   distanceText(coordinate.altitude() - homeAltitude),
                   QString::number(coordinate.latitude(), 'f', angleDecimals),
                   QString::number(coordinate.longitude(), 'f', angleDecimals));
    QDomElement descriptionElement = createElement(QStringLiteral("description"));
    // CDATA keeps the line breaks and characters such as < or & in the text as they are.
    descriptionElement.appendChild(createCDATASection(description));
    placemark.appendChild(descriptionElement);

    QDomElement point = createElement(QStringLiteral("Point"));
    // Matches the conversion in addMissionItems: a viewer must not add the ground height to these
    // altitudes.
    addTextElement(point, QStringLiteral("altitudeMode"), QStringLiteral("absolute"));
    addTextElement(point, QStringLiteral("coordinates"), kmlCoordString(coordinate));
    addTextElement(point, QStringLiteral("extrude"), QStringLiteral("1"));
    placemark.appendChild(point);
}
