#pragma once

#include <QList>
#include <QString>

class QGeoCoordinate;

// Conversions between geographic coordinates and the local and grid
// coordinates the editors work in. The local frame is north-east-down about
// an origin on a spherical earth; UTM and MGRS follow GeographicLib. None of
// them keeps state, so any thread may call them.
namespace TavGeo {

// The compass points as azimuths, degrees clockwise from north.
inline constexpr double north = 0;
inline constexpr double east = 90;
inline constexpr double south = 180;
inline constexpr double west = -90;

// x north, y east, z down, in metres from the origin.
void convertGeoToNed(const QGeoCoordinate& coordinate, const QGeoCoordinate& origin, double& x, double& y, double& z);
void convertNedToGeo(double x, double y, double z, const QGeoCoordinate& origin, QGeoCoordinate& coordinate);

// Whether the closed outline through these vertices holds or touches a pole,
// where no local frame about a vertex can lay out a pattern.
bool enclosesPole(const QList<QGeoCoordinate>& outline);

// Returns the zone (1 to 60, 0 for the polar areas); 0 as well when the
// coordinate cannot be converted, leaving easting and northing unspecified.
int convertGeoToUTM(const QGeoCoordinate& coordinate, double& easting, double& northing);
// Sets latitude and longitude only; false leaves the coordinate unchanged.
bool convertUTMToGeo(double easting, double northing, int zone, bool southernHemisphere, QGeoCoordinate& coordinate);

// A 1 m grid reference with its trailing digits split in two groups, for
// example "32TMT 12345 67890"; empty when the coordinate cannot be converted.
QString convertGeoToMGRS(const QGeoCoordinate& coordinate);
// Accepts the reference with or without its spaces; false leaves the
// coordinate unchanged.
bool convertMGRSToGeo(const QString& mgrs, QGeoCoordinate& coordinate);

// Degrees as an online service's query takes them: six significant digits.
QString degreesText(double degrees);

} // namespace TavGeo
