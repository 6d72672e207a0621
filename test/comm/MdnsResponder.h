#pragma once

#include "DnsMessage.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUdpSocket>

// A multicast DNS responder on the loopback interface: it answers the
// one-shot queries sent to its port as RFC 6762 section 6.7 asks, from that
// port, to the querier's port, with the query's id and its questions.
class MdnsResponder : public QObject
{
    Q_OBJECT

public:
    struct Service {
        QString type = QStringLiteral("_mavlink._udp.local.");
        QString instance = QStringLiteral("Vehicle");
        QString host = QStringLiteral("vehicle.local.");
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 14550;
        QList<QByteArray> texts;
    };

    explicit MdnsResponder(QObject* parent = nullptr);

    quint16 port() const { return _socket.localPort(); }
    void addService(const Service& service) { _services.append(service); }
    // Most responders send the SRV, TXT and A records along with the PTR
    // answer; without them the browser has to ask.
    void setAnswersComplete(bool complete) { _answersComplete = complete; }

    // Every question received, in order.
    const QList<DnsMessage::Question>& questions() const { return _questions; }
    int queryCount() const { return _queryCount; }
    quint16 lastQueryId() const { return _lastQueryId; }
    QHostAddress querier() const { return _querier; }
    quint16 querierPort() const { return _querierPort; }

    // Bytes to where the last query came from, as an answer goes.
    void sendToQuerier(const QByteArray& bytes);

    // The PTR, SRV, TXT and A records of a service, in that order.
    static QList<QByteArray> serviceRecords(const Service& service, quint32 ttl = 120);
    static QByteArray response(quint16 id, const QList<QByteArray>& records, quint16 flags);

signals:
    void queryReceived();

private slots:
    void _readQueries();

private:
    QList<QByteArray> _answerRecords(const DnsMessage::Question& question) const;

    QUdpSocket _socket;
    QList<Service> _services;
    bool _answersComplete = true;
    QList<DnsMessage::Question> _questions;
    int _queryCount = 0;
    quint16 _lastQueryId = 0;
    QHostAddress _querier;
    quint16 _querierPort = 0;
};
