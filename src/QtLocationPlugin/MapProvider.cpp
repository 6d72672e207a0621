#include "MapProvider.h"

#include "TavLoggingCategory.h"

#include <QLocale>
#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <limits>

TAV_LOGGING_CATEGORY(TavMapUrlEngineLog, "TavMapUrlEngineLog")

namespace {

const QByteArray pngSignature = QByteArrayLiteral("\x89\x50\x4E\x47\x0D\x0A\x1A\x0A");
const QByteArray jpegSignature = QByteArrayLiteral("\xFF\xD8\xFF");
const QByteArray gifSignature = QByteArrayLiteral("GIF8");
constexpr int shortestImage = 3;

constexpr int tileServerCount = 4;

const QString serverPlaceholder = QStringLiteral("{server}");
const QString serverWordPlaceholder = QStringLiteral("{word}");

const QString hiddenSecret = QStringLiteral("HIDDEN");
// The one service that carries its key in the path: the segment after this.
const QString pathTokenPrefix = QStringLiteral("/req/wmts/1.0.0/");

// The grid's columns or rows at the zoom, as far as an int holds them.
double gridSize(int zoom)
{
    return std::min(std::ldexp(1.0, zoom), static_cast<double>(std::numeric_limits<int>::max()));
}

// A column or row of the grid: what lies outside the world stays one past
// its edge, however far out, and what is no number lies before its start;
// the cast never sees a value an int cannot hold.
int gridIndex(double index, int zoom)
{
    if (std::isnan(index)) {
        return -1;
    }
    return static_cast<int>(std::clamp(std::floor(index), -1.0, gridSize(zoom)));
}

bool isSecretQueryKey(const QString& key)
{
    const QString lower = key.toLower();
    return lower == QLatin1String("api") || lower.contains(QLatin1String("token")) ||
           lower.contains(QLatin1String("key"));
}

} // namespace

MapProvider::MapProvider(const QString& referrer, const QString& imageFormat, quint32 averageSize,
                         MapStyle mapStyle, const QString& serverAddress, QObject* parent)
    : QObject(parent)
    , _referrer(referrer)
    , _imageFormat(imageFormat)
    , _averageSize(averageSize)
    , _language(QLocale::system().uiLanguages().value(0))
    , _mapStyle(mapStyle)
    , _serverAddressTemplate(serverAddress)
{
}

QNetworkRequest MapProvider::getTileURL(int x, int y, int zoom, QNetworkAccessManager* networkManager)
{
    const QString url = _tileUrl(x, y, zoom, networkManager);
    if (url.isEmpty()) {
        return QNetworkRequest();
    }
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setRawHeader("Accept", "*/*");
    // The services have always been sent this spelling.
    request.setRawHeader("Referrer", _referrer.toUtf8());
    // A null value removes the header.
    request.setRawHeader("User-Agent", _userAgent);
    return request;
}

int MapProvider::lonToTileX(double longitude, int zoom) const
{
    return gridIndex(std::ldexp(1.0, zoom) * (longitude + 180.0) / 360.0, zoom);
}

int MapProvider::latToTileY(double latitude, int zoom) const
{
    // At the poles and beyond them the projection gives infinities or no
    // number; this close to a pole it gives a row far past the grid's edge
    // at every zoom, which is where such a latitude belongs.
    constexpr double nearPole = 89.9999;
    const double phi = std::clamp(latitude, -nearPole, nearPole) * M_PI / 180.0;
    return gridIndex(std::ldexp(1.0, zoom) * (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0,
                     zoom);
}

TileRange MapProvider::tileSetForArea(int zoom, double topleftLon, double topleftLat, double bottomRightLon,
                                      double bottomRightLat) const
{
    TileRange range;
    for (const double corner : {topleftLon, topleftLat, bottomRightLon, bottomRightLat}) {
        if (!std::isfinite(corner)) {
            return range;
        }
    }
    // Only the world's own tiles: a corner past its edge adds none.
    const QSize grid = _tileGrid(zoom);
    range.tileX0 = std::max(lonToTileX(topleftLon, zoom), 0);
    range.tileY0 = std::max(latToTileY(topleftLat, zoom), 0);
    range.tileX1 = std::min(lonToTileX(bottomRightLon, zoom), grid.width() - 1);
    range.tileY1 = std::min(latToTileY(bottomRightLat, zoom), grid.height() - 1);
    // A corner pair given the wrong way round holds nothing: two negative
    // sides must not multiply into a download.
    const qint64 rows = std::max<qint64>(static_cast<qint64>(range.tileY1) - range.tileY0 + 1, 0);
    const qint64 columns = std::max<qint64>(static_cast<qint64>(range.tileX1) - range.tileX0 + 1, 0);
    range.tileCount = static_cast<quint64>(rows * columns);
    range.tileSize = range.tileCount * _averageSize;
    return range;
}

QSize MapProvider::_tileGrid(int zoom) const
{
    const int size = static_cast<int>(gridSize(zoom));
    return {size, size};
}

QString MapProvider::detectImageFormat(const QByteArray& bytes) const
{
    if (bytes.size() < shortestImage) {
        return QString();
    }
    if (bytes.startsWith(pngSignature)) {
        return QStringLiteral("png");
    }
    if (bytes.startsWith(jpegSignature)) {
        return QStringLiteral("jpg");
    }
    if (bytes.startsWith(gifSignature)) {
        return QStringLiteral("gif");
    }
    return _imageFormat;
}

QString MapProvider::quadKey(int x, int y, int zoom)
{
    QString key;
    for (int level = zoom; level > 0; --level) {
        const int mask = 1 << (level - 1);
        int digit = 0;
        digit += (x & mask) ? 1 : 0;
        digit += (y & mask) ? 2 : 0;
        key.append(QChar('0' + digit));
    }
    return key;
}

int MapProvider::serverNumber(int x, int y)
{
    return (x + 2 * y) % tileServerCount;
}

QString MapProvider::loggableUrl(const QUrl& url)
{
    QUrl safe = url.adjusted(QUrl::RemovePassword);

    QUrlQuery query(safe);
    auto items = query.queryItems(QUrl::FullyEncoded);
    for (auto& item : items) {
        if (isSecretQueryKey(item.first)) {
            item.second = hiddenSecret;
        }
    }
    query.setQueryItems(items);
    safe.setQuery(query);

    const QString path = safe.path();
    if (path.startsWith(pathTokenPrefix)) {
        const int tokenEnd = path.indexOf(QLatin1Char('/'), pathTokenPrefix.size());
        const QString rest = tokenEnd < 0 ? QString() : path.mid(tokenEnd);
        safe.setPath(pathTokenPrefix + hiddenSecret + rest);
    }
    return safe.toString();
}

QString MapProvider::_serverAddress(const QString& addressTemplate, int server, const QString& serverWord)
{
    QString address = addressTemplate;
    address.replace(serverWordPlaceholder, serverWord);
    address.replace(serverPlaceholder, QString::number(server));
    return address;
}

QString MapProvider::_serverAddress(int server, const QString& serverWord) const
{
    return _serverAddress(_serverAddressTemplate, server, serverWord);
}

QString MapProvider::_appSetting(const char* name)
{
    // Read from the settings file rather than through the settings facts:
    // addresses are built on whatever thread asks for a tile, and the facts
    // belong to the GUI thread. Every change of a fact is written there at
    // once.
    return QSettings().value(QLatin1String(name)).toString();
}
