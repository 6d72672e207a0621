#pragma once

#include <QGeoServiceProviderFactory>
#include <QObject>

// The application's own QtLocation geoservice plugin "Tavrion", linked into
// the program and registered as a static plugin: maps from the provider
// catalogue through the tile cache, and geocoding. QtLocation makes one
// instance per process.
class QGeoServiceProviderFactoryTav : public QObject, public QGeoServiceProviderFactory
{
    Q_OBJECT
    Q_INTERFACES(QGeoServiceProviderFactory)
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.geoservice.serviceproviderfactory/5.0" FILE "TavMapsPlugin.json")

public:
    // The parameter that names the user agent the engines' requests carry.
    static constexpr const char* userAgentParameter = "useragent";

    QGeoCodingManagerEngine* createGeocodingManagerEngine(const QVariantMap& parameters,
                                                          QGeoServiceProvider::Error* error,
                                                          QString* errorString) const override;
    QGeoMappingManagerEngine* createMappingManagerEngine(const QVariantMap& parameters,
                                                         QGeoServiceProvider::Error* error,
                                                         QString* errorString) const override;
    QGeoRoutingManagerEngine* createRoutingManagerEngine(const QVariantMap& parameters,
                                                         QGeoServiceProvider::Error* error,
                                                         QString* errorString) const override;
    QPlaceManagerEngine* createPlaceManagerEngine(const QVariantMap& parameters, QGeoServiceProvider::Error* error,
                                                  QString* errorString) const override;
};
