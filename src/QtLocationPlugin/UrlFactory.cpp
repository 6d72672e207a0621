/*
 * Builds the table of map types and answers questions about tiles by looking a type up in it. The
 * constructor resolves the services' addresses from the settings, or takes their built-in
 * defaults, and gives them to the providers, which are registered by name and by numeric id. Calls
 * that bring an id turn it into a name first and then go the way of the calls by name: find the
 * provider and pass the question on. An unregistered type ends in an empty or default answer. The
 * id comes from the name alone and starts the key of a cached tile, so renaming a map type cuts it
 * off from its stored tiles.
 */
#include "UrlFactory.h"

#include "BingMapProvider.h"
#include "CopernicusElevationProvider.h"
#include "CustomURLMapProvider.h"
#include "EniroMapProvider.h"
#include "GoogleMapProvider.h"
#include "JapanGSIMapProvider.h"
#include "LINZBasemapMapProvider.h"
#include "MapboxMapProvider.h"
#include "StatkartMapProvider.h"
#include "VWorldMapProvider.h"

#include <QSettings>
#include <QUrl>

namespace {

// Each family's public endpoint and the key that overrides it.
struct ServiceAddress {
    const char* key;
    // Returned as it stands, without the check an override goes through; placeholders such as
    // {server} are still in it.
    const char* defaultAddress;
};
const ServiceAddress googleTiles{"Google", "http://{word}{server}.google.com"};
const ServiceAddress googleMapsPage{"GoogleMaps", "https://maps.googleapis.com"};
// The VWorld providers are given this address too, so an override also moves the tiles they show
// outside Korea.
const ServiceAddress bing{"Bing", "http://ecn.t{server}.tiles.virtualearth.net"};
const ServiceAddress vworld{"VWorld", "https://api.vworld.kr"};
const ServiceAddress mapbox{"Mapbox", "https://api.mapbox.com"};
const ServiceAddress japanGsi{"JapanGSI", "https://cyberjapandata.gsi.go.jp"};
const ServiceAddress linz{"LINZ", "https://basemaps.linz.govt.nz"};
const ServiceAddress statkart{"Statkart", "http://opencache.statkart.no"};
const ServiceAddress eniro{"Eniro", "http://map.eniro.com"};
const ServiceAddress copernicus{"Elevation", "https://terrain-ce.suite.auterion.com"};

// An override is scheme, host and optional port, nothing else; the server
// placeholders may stand in the host.
bool isServiceAddress(const QString& address)
{
    QString probe = address;
    probe.replace(QLatin1String("{word}"), QLatin1String("a")).replace(QLatin1String("{server}"), QLatin1String("0"));
    const QUrl url(probe, QUrl::StrictMode);
    const bool webScheme = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    // Even a lone "/" counts as a path, so a closing slash has to be removed before this test.
    return url.isValid() && webScheme && !url.host().isEmpty() && url.path().isEmpty() && !url.hasQuery() &&
           !url.hasFragment() && url.userInfo().isEmpty();
}

// Expects settings to be inside hostSettingsGroup already, as the key is looked up relative to the
// current group.
QString serviceAddress(const QSettings& settings, const ServiceAddress& service)
{
    const QString defaultAddress = QLatin1String(service.defaultAddress);
    QString address = settings.value(QLatin1String(service.key)).toString().trimmed();
    if (address.endsWith(QLatin1Char('/'))) {
        address.chop(1);
    }
    // A missing key, a blank value and a single "/" all arrive here as empty text and mean no
    // override, so no warning is logged.
    if (address.isEmpty()) {
        return defaultAddress;
    }
    if (!isServiceAddress(address)) {
        qCWarning(TavMapUrlEngineLog) << "Ignoring map service address" << UrlFactory::hostSettingsGroup << service.key
                                      << address << "- expected scheme://host[:port]; using" << defaultAddress;
        return defaultAddress;
    }
    return address;
}

} // namespace

// The settings are read once, here: an address changed later reaches the providers only when a new
// factory is built. The order of the calls below is the order mapTypeNames() reports.
UrlFactory::UrlFactory(QObject* parent)
    : QObject(parent)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(hostSettingsGroup));
    const QString googleAddress = serviceAddress(settings, googleTiles);
    const QString googleVersionAddress = serviceAddress(settings, googleMapsPage);
    const QString bingAddress = serviceAddress(settings, bing);
    const QString vworldAddress = serviceAddress(settings, vworld);
    const QString mapboxAddress = serviceAddress(settings, mapbox);
    const QString japanAddress = serviceAddress(settings, japanGsi);
    const QString statkartAddress = serviceAddress(settings, statkart);

    // The table keeps plain pointers; each provider gets the factory as its parent, which ties its
    // lifetime to the factory.
    _register(QStringLiteral("Google Street Map"),
              new GoogleStreetMapProvider(googleAddress, googleVersionAddress, this));
    _register(QStringLiteral("Google Satellite"),
              new GoogleSatelliteMapProvider(googleAddress, googleVersionAddress, this));
    _register(QStringLiteral("Google Terrain"),
              new GoogleTerrainMapProvider(googleAddress, googleVersionAddress, this));
    _register(QStringLiteral("Google Hybrid"), new GoogleHybridMapProvider(googleAddress, googleVersionAddress, this));
    _register(QStringLiteral("Google Labels"), new GoogleLabelsMapProvider(googleAddress, googleVersionAddress, this));

    _register(QStringLiteral("Bing Road"), new BingRoadMapProvider(bingAddress, this));
    _register(QStringLiteral("Bing Satellite"), new BingSatelliteMapProvider(bingAddress, this));
    _register(QStringLiteral("Bing Hybrid"), new BingHybridMapProvider(bingAddress, this));

    _register(QStringLiteral("Statkart Topo"), new StatkartMapProvider(statkartAddress, this));
    _register(QStringLiteral("Statkart Basemap"), new StatkartBaseMapProvider(statkartAddress, this));

    _register(QStringLiteral("Eniro Topo"), new EniroMapProvider(serviceAddress(settings, eniro), this));

    _register(QStringLiteral("Mapbox Streets"), new MapboxStreetMapProvider(mapboxAddress, this));
    _register(QStringLiteral("Mapbox Light"), new MapboxLightMapProvider(mapboxAddress, this));
    _register(QStringLiteral("Mapbox Dark"), new MapboxDarkMapProvider(mapboxAddress, this));
    _register(QStringLiteral("Mapbox Satellite"), new MapboxSatelliteMapProvider(mapboxAddress, this));
    _register(QStringLiteral("Mapbox Hybrid"), new MapboxHybridMapProvider(mapboxAddress, this));
    _register(QStringLiteral("Mapbox StreetsBasic"), new MapboxStreetsBasicMapProvider(mapboxAddress, this));
    _register(QStringLiteral("Mapbox Outdoors"), new MapboxOutdoorsMapProvider(mapboxAddress, this));
    _register(QStringLiteral("Mapbox Bright"), new MapboxBrightMapProvider(mapboxAddress, this));
    _register(QStringLiteral("Mapbox Custom"), new MapboxCustomMapProvider(mapboxAddress, this));

    _register(QStringLiteral("VWorld Street Map"), new VWorldStreetMapProvider(vworldAddress, bingAddress, this));
    _register(QStringLiteral("VWorld Satellite Map"), new VWorldSatMapProvider(vworldAddress, bingAddress, this));

    // Registered under the shared constant, so code that looks up the terrain heights by
    // elevationMapType finds this entry.
    _register(QString::fromLatin1(elevationMapType),
              new CopernicusElevationProvider(serviceAddress(settings, copernicus), this));

    _register(QStringLiteral("Japan-GSI Contour"), new JapanStdMapProvider(japanAddress, this));
    _register(QStringLiteral("Japan-GSI Seamless"), new JapanSeamlessMapProvider(japanAddress, this));
    _register(QStringLiteral("Japan-GSI Anaglyph"), new JapanAnaglyphMapProvider(japanAddress, this));
    _register(QStringLiteral("Japan-GSI Slope"), new JapanSlopeMapProvider(japanAddress, this));
    _register(QStringLiteral("Japan-GSI Relief"), new JapanReliefMapProvider(japanAddress, this));

    _register(QStringLiteral("LINZ Basemap"), new LINZBasemapMapProvider(serviceAddress(settings, linz), this));

    _register(QStringLiteral("CustomURL Custom"), new CustomURLMapProvider(this));
}

// Reads the settings anew at each call, unlike the addresses fixed in the constructor, so the two
// can differ after a settings change.
QString UrlFactory::hostAddress(const char* key, const char* defaultAddress)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(hostSettingsGroup));
    return serviceAddress(settings, ServiceAddress{key, defaultAddress});
}

// Expects a name not registered before: a repeated one would replace the provider but be listed
// twice in _typeNames. Names whose ids coincide would leave only the later one reachable by id.
void UrlFactory::_register(const QString& type, MapProvider* provider)
{
    _providers.insert(type, provider);
    _typeNames.append(type);
    _idToType.insert(mapIdFromType(type), type);
}

QNetworkRequest UrlFactory::getTileURL(int id, int x, int y, int zoom, QNetworkAccessManager* networkManager) const
{
    // An unknown id gives an empty name, which is not registered either, so the call by name also
    // covers that case.
    return getTileURL(getTypeFromId(id), x, y, zoom, networkManager);
}

QNetworkRequest UrlFactory::getTileURL(const QString& type, int x, int y, int zoom,
                                       QNetworkAccessManager* networkManager) const
{
    MapProvider* const mapProvider = provider(type);
    if (!mapProvider) {
        qCDebug(TavMapUrlEngineLog) << "getTileURL : map not registered :" << type;
        return QNetworkRequest();
    }
    return mapProvider->getTileURL(x, y, zoom, networkManager);
}

QString UrlFactory::getImageFormat(int id, const QByteArray& image) const
{
    return getImageFormat(getTypeFromId(id), image);
}

QString UrlFactory::getImageFormat(const QString& type, const QByteArray& image) const
{
    const MapProvider* const mapProvider = provider(type);
    if (!mapProvider) {
        qCDebug(TavMapUrlEngineLog) << "getImageFormat : Map not registered :" << type;
        return QString();
    }
    return mapProvider->detectImageFormat(image);
}

quint32 UrlFactory::averageSizeForType(const QString& type) const
{
    const MapProvider* const mapProvider = provider(type);
    if (!mapProvider) {
        qCDebug(TavMapUrlEngineLog) << "UrlFactory::averageSizeForType " + type + " Not registered";
        return defaultAverageSize;
    }
    return mapProvider->averageSize();
}

QString UrlFactory::getTypeFromId(int id) const
{
    // A single lookup that tells a missing id from a stored name and, being const, never detaches
    // the shared table.
    const auto found = _idToType.constFind(id);
    if (found == _idToType.constEnd()) {
        qCDebug(TavMapUrlEngineLog) << "getTypeFromId : id not found" << id;
        return QString();
    }
    return found.value();
}

int UrlFactory::mapIdFromType(const QString& type)
{
    // The string hash of Qt 5 with seed 0, halved to stay positive: cached
    // tiles have always been keyed this way.
    quint32 hash = 0;
    for (const QChar character : type) {
        // Unsigned arithmetic wraps at 32 bits, which is part of the result for longer names. "ab"
        // gives 31 * 97 + 98 = 3105.
        hash = 31 * hash + character.unicode();
    }
    // The shift drops the lowest bit, so "aa" (3104) and "ab" (3105) both become 1552. Check a new
    // map type's name for such a clash with the registered ones.
    return static_cast<int>(hash >> 1);
}

QString UrlFactory::tileHash(const QString& type, int x, int y, int zoom)
{
    // Fixed widths keep the fields apart without separators: id 1552, x 53, y 22, zoom 6 gives
    // "00000015520000005300000022006". The widths are minimums; the largest id has ten digits, and
    // x and y fit in eight up to zoom 26.
    return QString::asprintf("%010d%08d%08d%03d", mapIdFromType(type), x, y, zoom);
}
