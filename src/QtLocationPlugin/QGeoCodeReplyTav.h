#pragma once

#include <QGeoCodeReply>
#include <QNetworkReply>

class TavReplySizeLimit;

// One geocoding request: parses the service's JSON answer into locations.
// Lives on the GUI thread.
class QGeoCodeReplyTav : public QGeoCodeReply
{
    Q_OBJECT

public:
    // Far above a real answer of the service (a few kilobytes).
    static constexpr qint64 defaultMaxReplyBytes = 1024 * 1024;

    // Takes the network reply over; an answer past maxReplyBytes is aborted
    // and fails.
    QGeoCodeReplyTav(QNetworkReply* reply, QObject* parent = nullptr, qint64 maxReplyBytes = defaultMaxReplyBytes);
    ~QGeoCodeReplyTav() override;

    void abort() override;

private slots:
    void networkReplyFinished();
    void networkReplyError(QNetworkReply::NetworkError error);

private:
    void _releaseNetworkReply();

    QNetworkReply* _networkReply;
    // The network reply's child, alive as long as it is.
    TavReplySizeLimit* _sizeLimit;
};
