#pragma once

#include <QGeoServiceProviderFactory>
#include <QObject>

// The application's own QtLocation geoservice plugin, linked statically.
class QGeoServiceProviderFactoryTav : public QObject, public QGeoServiceProviderFactory
{
    Q_OBJECT
    Q_INTERFACES(QGeoServiceProviderFactory)
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.geoservice.serviceproviderfactory/5.0" FILE "TavMapsPlugin.json")
};
