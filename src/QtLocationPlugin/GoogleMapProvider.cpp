/*
 * Builds Google tile addresses and keeps the version strings they carry up to date. The first
 * address built also starts a single request for the maps page; tiles go on using the versions at
 * hand until the reply arrives. The finished handler then picks the newer versions out of the
 * page, and a failed request leaves the old ones in place. _versionMutex guards the versions, the
 * reply pointer and the flag that keeps the request from being repeated.
 */
#include "GoogleMapProvider.h"

#include "TavMapEngine.h"
#include "TavReplySizeLimit.h"

#include <QMetaEnum>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString googleReferrerPage = QStringLiteral("https://www.google.com/maps/preview");
const QString versionPath = QStringLiteral("/maps/api/js?v=3.2&sensor=false");
const QString securityWord = QStringLiteral("Galileo");

constexpr int securityRowMin = 10000;
constexpr int securityRowMax = 99999;
constexpr int securityWordModulus = 8;

// The parts of a tile address that depend on the layer: the server name's word, the path's word
// and the query key in front of the version.
struct LayerInfo {
    const char* serverWord;
    const char* requestWord;
    const char* versionKey;
};

LayerInfo layerInfo(GoogleMapProvider::Layer layer)
{
    switch (layer) {
    case GoogleMapProvider::Layer::Street:
        return {"mt", "vt", "lyrs"};
    case GoogleMapProvider::Layer::Satellite:
        return {"khm", "kh", "v"};
    case GoogleMapProvider::Layer::Labels:
        return {"mts", "vt", "lyrs"};
    case GoogleMapProvider::Layer::Terrain:
        return {"mt", "vt", "v"};
    case GoogleMapProvider::Layer::Hybrid:
        return {"mt", "vt", "lyrs"};
    }
    // Every Layer returns above. A new one needs a case here and in version().
    Q_UNREACHABLE();
}

// The versions as the maps page names them in its tile addresses.
const QRegularExpression mapVersionPattern(QStringLiteral("\"*https?://mt\\D?\\d..*/vt\\?lyrs=m@(\\d*)"));
// The captured digits alone become the satellite version, while the map and terrain versions get
// their letter prefixes put back.
const QRegularExpression satelliteVersionPattern(
    QStringLiteral("\"*https?://khm\\D?\\d.googleapis\\.com/kh\\?v=(\\d*)"));
const QRegularExpression terrainVersionPattern(QStringLiteral("\"*https?://mt\\D?\\d..*/vt\\?lyrs=t@(\\d*),r@(\\d*)"));

} // namespace

GoogleMapProvider::GoogleMapProvider(Layer layer, const QString& imageFormat, quint32 averageSize,
                                     MapStyle mapStyle, const QString& tileAddress,
                                     const QString& versionAddress, QObject* parent)
    : MapProvider(googleReferrerPage, imageFormat, averageSize, mapStyle, tileAddress, parent)
    , _layer(layer)
    , _versionAddress(versionAddress)
{
}

// Returns a copy made under the lock, so the reply handler can replace the version while an
// address is being built.
QString GoogleMapProvider::version() const
{
    QMutexLocker lock(&_versionMutex);
    switch (_layer) {
    case Layer::Street:
        return _mapVersion;
    case Layer::Satellite:
        return _satelliteVersion;
    case Layer::Labels:
        return _labelsVersion;
    case Layer::Terrain:
        return _terrainVersion;
    case Layer::Hybrid:
        return _hybridVersion;
    }
    Q_UNREACHABLE();
}

QPair<QString, QString> GoogleMapProvider::securityWords(int x, int y)
{
    // Only rows of five digits, 10000 to 99999, get the extra fragment.
    const QString rowFragment = y >= securityRowMin && y <= securityRowMax ? QStringLiteral("&s=") : QString();
    // The length runs from 0 to 7: x 5, y 3 gives 18 % 8 = 2 and "Ga"; x 1, y 4 gives 7 and the
    // whole word.
    const int wordLength = (3 * x + y) % securityWordModulus;
    return {rowFragment, securityWord.left(wordLength)};
}

QString GoogleMapProvider::_tileUrl(int x, int y, int zoom, QNetworkAccessManager* networkManager)
{
    const QPair<QString, QString> security = securityWords(x, y);
    // Returns without waiting for the reply and releases the lock before version() takes it below.
    _fetchVersions(networkManager);
    const LayerInfo info = layerInfo(_layer);
    // The first fragment goes right after the column.
    const QString column = QString::number(x) + security.first;
    return QStringLiteral("%1/%2/%3=%4&hl=%5&x=%6&y=%7&z=%8&s=%9")
        .arg(_serverAddress(serverNumber(x, y), QLatin1String(info.serverWord)), QLatin1String(info.requestWord),
             QLatin1String(info.versionKey), version(), language(), column, QString::number(y),
             QString::number(zoom), security.second);
}

void GoogleMapProvider::_fetchVersions(QNetworkAccessManager* networkManager)
{
    QMutexLocker lock(&_versionMutex);
    if (_versionRetrieved) {
        return;
    }
    // Also without a manager: a provider whose first address is built
    // without one never asks.
    _versionRetrieved = true;
    if (!networkManager) {
        return;
    }

    // The manager belongs to the caller, so its proxy is changed for this one request and put back
    // at the end.
    const QNetworkProxy savedProxy = networkManager->proxy();
    networkManager->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkRequest request(QUrl(_versionAddress + versionPath));
    request.setRawHeader("User-Agent", TavMapEngine::instance()->userAgent().toLatin1());
    _versionReply = networkManager->get(request);
    new TavReplySizeLimit(_versionReply);
    // A failed request emits errorOccurred and then finished, so both handlers run for it, in that
    // order.
    connect(_versionReply, &QNetworkReply::finished, this, &GoogleMapProvider::_googleVersionCompleted);
    connect(_versionReply, &QObject::destroyed, this, &GoogleMapProvider::_replyDestroyed);
    connect(_versionReply, &QNetworkReply::errorOccurred, this, &GoogleMapProvider::_networkReplyError);
    networkManager->setProxy(savedProxy);
}

void GoogleMapProvider::_networkReplyError(QNetworkReply::NetworkError error)
{
    qCWarning(TavMapUrlEngineLog) << "Could not connect to google maps. Error:"
                                  << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    QMutexLocker lock(&_versionMutex);
    if (_versionReply) {
        // Deleted later, since the reply is still emitting the signal that led here. With the
        // pointer cleared, the finished handler that follows finds nothing left to release.
        _versionReply->deleteLater();
        _versionReply = nullptr;
    }
}

void GoogleMapProvider::_googleVersionCompleted()
{
    QNetworkReply* reply = nullptr;
    {
        // Takes the reply out under the lock, then reads and searches the page without it, so
        // threads asking for a version don't wait for the parsing.
        QMutexLocker lock(&_versionMutex);
        reply = _versionReply;
        _versionReply = nullptr;
    }
    // The pointer is null here when the error handler has already dealt with the reply.
    if (!reply || reply->error() != QNetworkReply::NoError) {
        qCDebug(TavMapUrlEngineLog) << "Error collecting Google maps version info";
        if (reply) {
            reply->deleteLater();
        }
        return;
    }
    const QString page = QString::fromUtf8(reply->readAll());
    reply->deleteLater();

    const QRegularExpressionMatch mapMatch = mapVersionPattern.match(page);
    const QRegularExpressionMatch satelliteMatch = satelliteVersionPattern.match(page);
    const QRegularExpressionMatch terrainMatch = terrainVersionPattern.match(page);

    QMutexLocker lock(&_versionMutex);
    // A pattern that finds nothing leaves its version as it was, so a changed page cannot blank
    // one out.
    if (mapMatch.hasMatch()) {
        _mapVersion = QStringLiteral("m@") + mapMatch.captured(1);
    }
    if (satelliteMatch.hasMatch()) {
        _satelliteVersion = satelliteMatch.captured(1);
    }
    if (terrainMatch.hasMatch()) {
        // Terrain needs two numbers: "t@132,r@354" on the page is rebuilt in that same form.
        _terrainVersion = QStringLiteral("t@%1,r@%2").arg(terrainMatch.captured(1), terrainMatch.captured(2));
    }
}

// Keeps the pointer from dangling when the reply is destroyed before it finishes, for instance
// along with its manager.
void GoogleMapProvider::_replyDestroyed()
{
    QMutexLocker lock(&_versionMutex);
    _versionReply = nullptr;
}
