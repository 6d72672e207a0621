#pragma once

#include <QByteArray>
#include <QGeoCodingManagerEngine>
#include <QGeoServiceProvider>
#include <QVariantMap>

class QNetworkAccessManager;
class QUrlQuery;

// Geocoding of the "Tavrion" plugin through a web geocoding service that
// answers in JSON. Lives on the GUI thread.
class QGeoCodingManagerEngineTav : public QGeoCodingManagerEngine
{
    Q_OBJECT

public:
    QGeoCodingManagerEngineTav(const QVariantMap& parameters, QGeoServiceProvider::Error* error,
                               QString* errorString);

    QGeoCodeReply* geocode(const QString& address, int limit, int offset, const QGeoShape& bounds) override;
    QGeoCodeReply* geocode(const QGeoAddress& address, const QGeoShape& bounds) override;
    QGeoCodeReply* reverseGeocode(const QGeoCoordinate& coordinate, const QGeoShape& bounds) override;

    // The key under UrlFactory::hostSettingsGroup that moves the service.
    static constexpr const char* hostSettingsKey = "Geocoding";

private slots:
    void replyFinished();
    void replyError(QGeoCodeReply::Error errorCode, const QString& errorString);

private:
    QUrlQuery _baseQuery() const;
    QGeoCodeReply* _send(const QUrlQuery& query);

    QNetworkAccessManager* const _networkManager;
    QByteArray _userAgent;
};
