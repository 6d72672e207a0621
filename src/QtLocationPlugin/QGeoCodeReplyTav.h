#pragma once

#include <QGeoCodeReply>
#include <QNetworkReply>

// One geocoding request: parses the service's JSON answer into locations.
// Lives on the GUI thread.
class QGeoCodeReplyTav : public QGeoCodeReply
{
    Q_OBJECT

public:
    // Takes the network reply over.
    QGeoCodeReplyTav(QNetworkReply* reply, QObject* parent = nullptr);
    ~QGeoCodeReplyTav() override;

    void abort() override;

private slots:
    void networkReplyFinished();
    void networkReplyError(QNetworkReply::NetworkError error);

private:
    void _releaseNetworkReply();

    QNetworkReply* _networkReply;
};
