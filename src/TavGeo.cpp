/*
 * Converts positions between geographic coordinates and three other forms: metres north, east and
 * down from an origin, UTM, and MGRS text. The local conversions are computed here on a sphere,
 * while the grid ones go through GeographicLib, with UtmPosition as the step between a coordinate
 * and an MGRS reference. Library exceptions end in the helpers and MGRS functions, which turn them
 * into false, zero or an empty string. A separate test tells whether an outline runs around a
 * pole. No state is kept between calls.
 */
#include "TavGeo.h"

#include <QGeoCoordinate>

#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <cmath>
#include <exception>
#include <string>

namespace TavGeo {

namespace {

// Both local conversions must use the same radius, or a point converted there and back would not
// return to its place.
constexpr double earthRadiusM = 6371000.0;
constexpr double degreesToRadians = 0.017453292519943295;
constexpr double radiansToDegrees = 57.29577951308232;
constexpr double epsilon = 2.220446049250313e-16;
constexpr double fullTurnDegrees = 360.0;
constexpr double poleLatitude = 90.0;
// 1 m resolution: five digits each for easting and northing.
constexpr int mgrsPrecision = 5;

struct UtmPosition {
    int zone = 0;
    bool northernHemisphere = true;
    double easting = 0;
    double northing = 0;
};

// GeographicLib refuses input either by throwing or, for some input (a
// latitude beyond the poles, NaN), by answering with its invalid zone; both
// become a false result so no exception leaves this file.
bool isValidZone(int zone)
{
    // Zone 0 is within the range: the library uses it for the polar UPS grid, and 1 to 60 for UTM.
    return zone >= GeographicLib::UTMUPS::MINZONE && zone <= GeographicLib::UTMUPS::MAXZONE;
}

// The library writes straight into utm, so its contents count only after a true result.
bool utmForward(const QGeoCoordinate& coordinate, UtmPosition& utm)
{
    try {
        GeographicLib::UTMUPS::Forward(coordinate.latitude(), coordinate.longitude(), utm.zone,
                                       utm.northernHemisphere, utm.easting, utm.northing);
    } catch (const std::exception&) {
        return false;
    }
    return isValidZone(utm.zone);
}

bool utmReverse(const UtmPosition& utm, QGeoCoordinate& coordinate)
{
    if (!isValidZone(utm.zone)) {
        return false;
    }
    double latitude = 0;
    double longitude = 0;
    try {
        GeographicLib::UTMUPS::Reverse(utm.zone, utm.northernHemisphere, utm.easting, utm.northing, latitude,
                                       longitude);
    } catch (const std::exception&) {
        return false;
    }
    if (std::isnan(latitude) || std::isnan(longitude)) {
        return false;
    }
    // Written only after all checks, so a refused position leaves the caller's coordinate as it
    // was. The altitude is not touched, as a grid position has none.
    coordinate.setLatitude(latitude);
    coordinate.setLongitude(longitude);
    return true;
}

// Splits the trailing digits of a grid reference into easting and northing
// groups; an odd count puts the extra digit in the first group.
QString spacedMgrs(const QString& mgrs)
{
    int lastNonDigit = mgrs.size() - 1;
    while (lastNonDigit >= 0 && mgrs.at(lastNonDigit).isDigit()) {
        --lastNonDigit;
    }
    // Nothing but digits, or an empty string: there is no prefix to split from, so the text goes
    // back unchanged.
    if (lastNonDigit < 0) {
        return mgrs;
    }
    const QString digits = mgrs.mid(lastNonDigit + 1);
    // Ten digits give 5, so 32TMT1234567890 becomes 32TMT 12345 67890; three digits give (3 + 1) /
    // 2 = 2, a group of two and a group of one.
    const int firstGroupLength = (digits.size() + 1) / 2;
    return mgrs.left(lastNonDigit + 1) + QLatin1Char(' ') + digits.left(firstGroupLength) + QLatin1Char(' ')
           + digits.mid(firstGroupLength);
}

} // namespace

void convertGeoToNed(const QGeoCoordinate& coordinate, const QGeoCoordinate& origin, double& x, double& y, double& z)
{
    // Two coordinates without altitude also compare equal; the subtraction below would give them a
    // z of NaN instead of 0.
    if (coordinate == origin) {
        x = y = z = 0;
        return;
    }

    const double latitude = coordinate.latitude() * degreesToRadians;
    const double originLatitude = origin.latitude() * degreesToRadians;
    const double deltaLongitude = (coordinate.longitude() - origin.longitude()) * degreesToRadians;

    const double sinLatitude = std::sin(latitude);
    const double cosLatitude = std::cos(latitude);
    const double sinOriginLatitude = std::sin(originLatitude);
    const double cosOriginLatitude = std::cos(originLatitude);
    const double cosDeltaLongitude = std::cos(deltaLongitude);

    // Azimuthal equidistant projection about the origin.
    const double c = std::acos(sinOriginLatitude * sinLatitude + cosOriginLatitude * cosLatitude * cosDeltaLongitude);
    // c is the angle between the two points seen from the earth's centre. At the origin c / sin(c)
    // would be 0 / 0, so its limit 1 is used. One degree due north of an origin on the equator
    // gives c = 0.0174533 and x of about 111195 m.
    const double k = std::fabs(c) < epsilon ? 1.0 : c / std::sin(c);

    x = k * (cosOriginLatitude * sinLatitude - sinOriginLatitude * cosLatitude * cosDeltaLongitude) * earthRadiusM;
    y = k * cosLatitude * std::sin(deltaLongitude) * earthRadiusM;
    // Down is positive: a point at 120 m over an origin at 100 m gets z = -20.
    z = -(coordinate.altitude() - origin.altitude());
}

void convertNedToGeo(double x, double y, double z, const QGeoCoordinate& origin, QGeoCoordinate& coordinate)
{
    const double xRad = x / earthRadiusM;
    const double yRad = y / earthRadiusM;
    // In this projection the distance from the origin is true to scale, so the length of the
    // offset divided by the radius is the angle travelled.
    const double c = std::sqrt(xRad * xRad + yRad * yRad);
    const double sinC = std::sin(c);
    const double cosC = std::cos(c);

    const double originLatitude = origin.latitude() * degreesToRadians;
    const double originLongitude = origin.longitude() * degreesToRadians;
    const double sinOriginLatitude = std::sin(originLatitude);
    const double cosOriginLatitude = std::cos(originLatitude);

    // An offset of zero keeps the origin's position, since the formulas below divide by c or lose
    // their direction there.
    double latitude = originLatitude;
    double longitude = originLongitude;
    if (std::fabs(c) > epsilon) {
        latitude = std::asin(cosC * sinOriginLatitude + xRad * sinC * cosOriginLatitude / c);
        longitude = originLongitude
                    + std::atan2(yRad * sinC, c * cosOriginLatitude * cosC - xRad * sinOriginLatitude * sinC);
    }

    coordinate.setLatitude(latitude * radiansToDegrees);
    // Near the antimeridian the sum leaves -180..180, where Qt takes no
    // longitude.
    coordinate.setLongitude(std::remainder(longitude * radiansToDegrees, fullTurnDegrees));
    coordinate.setAltitude(origin.altitude() - z);
}

// The last point is joined to the first, so the outline need not repeat it; an empty one gives
// false. Points at latitude 80 with longitudes 0, 90, 180 and -90 make four steps of 90, a sum of
// 360, and so enclose the pole.
bool enclosesPole(const QList<QGeoCoordinate>& outline)
{
    // Around a pole the edges' longitude steps add up to a full turn; around
    // anything else they cancel.
    double turn = 0;
    for (int i = 0; i < outline.count(); ++i) {
        const QGeoCoordinate& from = outline[i];
        const QGeoCoordinate& to = outline[(i + 1) % outline.count()];
        // At the pole itself longitude has no meaning and a step from there would spoil the sum,
        // so a corner on it decides at once.
        if (std::fabs(from.latitude()) >= poleLatitude) {
            return true;
        }
        // The remainder takes the short way round: from 179 to -179 the plain difference is -358,
        // the step counted is 2.
        turn += std::remainder(to.longitude() - from.longitude(), fullTurnDegrees);
    }
    // The sum is close to either 0 or a full turn, in either direction, so half a turn separates
    // the two despite rounding.
    return std::fabs(turn) > fullTurnDegrees / 2;
}

int convertGeoToUTM(const QGeoCoordinate& coordinate, double& easting, double& northing)
{
    UtmPosition utm;
    if (!utmForward(coordinate, utm)) {
        return 0;
    }
    // Reached only on success; after a refusal the caller's easting and northing are unchanged.
    easting = utm.easting;
    northing = utm.northing;
    return utm.zone;
}

bool convertUTMToGeo(double easting, double northing, int zone, bool southernHemisphere, QGeoCoordinate& coordinate)
{
    // The values follow the member order of UtmPosition, and the hemisphere flag is inverted
    // because the struct stores north as true.
    const UtmPosition utm{zone, !southernHemisphere, easting, northing};
    return utmReverse(utm, coordinate);
}

QString convertGeoToMGRS(const QGeoCoordinate& coordinate)
{
    UtmPosition utm;
    if (!utmForward(coordinate, utm)) {
        return QString();
    }
    std::string mgrs;
    try {
        // The latitude lets the library pick the band letter directly instead of working it out
        // from the northing.
        GeographicLib::MGRS::Forward(utm.zone, utm.northernHemisphere, utm.easting, utm.northing,
                                     coordinate.latitude(), mgrsPrecision, mgrs);
    } catch (const std::exception&) {
        return QString();
    }
    return spacedMgrs(QString::fromStdString(mgrs));
}

bool convertMGRSToGeo(const QString& mgrs, QGeoCoordinate& coordinate)
{
    // Any white space is dropped, so the spaced form made by convertGeoToMGRS can be read back.
    const QString compact = mgrs.simplified().remove(QLatin1Char(' '));
    UtmPosition utm;
    int precision = 0;
    try {
        GeographicLib::MGRS::Reverse(compact.toStdString(), utm.zone, utm.northernHemisphere, utm.easting,
                                     utm.northing, precision);
    } catch (const std::exception&) {
        return false;
    }
    // A reference names a square, and the library answers with its centre by default. A reference
    // it reads as invalid without throwing is stopped by the zone check in utmReverse.
    return utmReverse(utm, coordinate);
}

QString degreesText(double degrees)
{
    // Digits before the point count too: 47.397742 becomes 47.3977 and 122.123456 becomes 122.123.
    // Trailing zeros are dropped, and very small values turn to exponent form, 0.00001 to 1e-05.
    constexpr int significantDigits = 6;
    return QString::number(degrees, 'g', significantDigits);
}

} // namespace TavGeo
