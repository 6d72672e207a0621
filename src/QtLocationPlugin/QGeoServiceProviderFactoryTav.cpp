/*
 * Creates the plugin's engines for QtLocation: each call for geocoding or mapping makes a new
 * engine, whose constructor fills in error and errorString, and the factory keeps no pointer to
 * it.
 */
#include "QGeoServiceProviderFactoryTav.h"

#include "QGeoCodingManagerEngineTav.h"
#include "QGeoTiledMappingManagerEngineTav.h"

QGeoCodingManagerEngine* QGeoServiceProviderFactoryTav::createGeocodingManagerEngine(
    const QVariantMap& parameters, QGeoServiceProvider::Error* error, QString* errorString) const
{
    return new QGeoCodingManagerEngineTav(parameters, error, errorString);
}

QGeoMappingManagerEngine* QGeoServiceProviderFactoryTav::createMappingManagerEngine(
    const QVariantMap& parameters, QGeoServiceProvider::Error* error, QString* errorString) const
{
    return new QGeoTiledMappingManagerEngineTav(parameters, error, errorString);
}

// Routing is not offered: the null engine tells QtLocation so, and error and errorString stay
// untouched.
QGeoRoutingManagerEngine* QGeoServiceProviderFactoryTav::createRoutingManagerEngine(const QVariantMap&,
                                                                                     QGeoServiceProvider::Error*,
                                                                                     QString*) const
{
    return nullptr;
}

// Places are not offered either, and are answered in the same way as routing.
QPlaceManagerEngine* QGeoServiceProviderFactoryTav::createPlaceManagerEngine(const QVariantMap&,
                                                                             QGeoServiceProvider::Error*,
                                                                             QString*) const
{
    return nullptr;
}
