#pragma once

#include <QByteArray>
#include <QHash>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QStringList>

class MapProvider;
class QNetworkAccessManager;

// The registry of every map type, by name. Filled by the constructor and
// never changed afterwards, so the tile-cache worker reads it without a
// lock.
class UrlFactory : public QObject
{
    Q_OBJECT

public:
    explicit UrlFactory(QObject* parent = nullptr);

    // The empty request for an unregistered type.
    QNetworkRequest getTileURL(int id, int x, int y, int zoom, QNetworkAccessManager* networkManager) const;
    QNetworkRequest getTileURL(const QString& type, int x, int y, int zoom,
                               QNetworkAccessManager* networkManager) const;

    // The empty text for an unregistered type.
    QString getImageFormat(int id, const QByteArray& image) const;
    QString getImageFormat(const QString& type, const QByteArray& image) const;

    quint32 averageSizeForType(const QString& type) const;

    // The empty text when no registered name has this id.
    QString getTypeFromId(int id) const;

    // The key every cached tile carries: changing it orphans the cache.
    static int mapIdFromType(const QString& type);
    static QString tileHash(const QString& type, int x, int y, int zoom);

    // No provider for an unregistered name.
    MapProvider* provider(const QString& type) const { return _providers.value(type); }
    // In registration order.
    QStringList mapTypeNames() const { return _typeNames; }

    static constexpr quint32 defaultAverageSize = 13652;
    // The terrain heights' type, which a map download can fetch along.
    static constexpr const char* elevationMapType = "Copernicus Elevation";

    // The settings group that overrides the services' addresses: one key per
    // family, holding scheme, host and port.
    static constexpr const char* hostSettingsGroup = "MapProviderHosts";
    // The address of one service: its key's value in hostSettingsGroup when
    // that is a valid address, otherwise the default.
    static QString hostAddress(const char* key, const char* defaultAddress);

private:
    void _register(const QString& type, MapProvider* provider);

    QHash<QString, MapProvider*> _providers;
    QStringList _typeNames;
    QHash<int, QString> _idToType;
};
