#include "MapProvider.h"

#include "TavLoggingCategory.h"

#include <QLocale>
#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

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
    return static_cast<int>(std::floor(std::pow(2.0, zoom) * (longitude + 180.0) / 360.0));
}

int MapProvider::latToTileY(double latitude, int zoom) const
{
    const double phi = latitude * M_PI / 180.0;
    return static_cast<int>(
        std::floor(std::pow(2.0, zoom) * (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0));
}

TileRange MapProvider::tileSetForArea(int zoom, double topleftLon, double topleftLat, double bottomRightLon,
                                      double bottomRightLat) const
{
    TileRange range;
    range.tileX0 = lonToTileX(topleftLon, zoom);
    range.tileY0 = latToTileY(topleftLat, zoom);
    range.tileX1 = lonToTileX(bottomRightLon, zoom);
    range.tileY1 = latToTileY(bottomRightLat, zoom);
    const qint64 count = (static_cast<qint64>(range.tileY1) - range.tileY0 + 1) *
                         (static_cast<qint64>(range.tileX1) - range.tileX0 + 1);
    // A corner pair given the wrong way round would otherwise wrap to an
    // astronomical download.
    range.tileCount = count > 0 ? static_cast<quint64>(count) : 0;
    range.tileSize = range.tileCount * _averageSize;
    return range;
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
