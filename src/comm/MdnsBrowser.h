#pragma once

#include "DnsMessage.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(MdnsBrowserLog)

class QUdpSocket;

// Finds DNS-SD services (RFC 6763) with one-shot multicast DNS queries (RFC
// 6762 section 5.1). Queries leave from a port of their own, so responders
// answer straight back to it by unicast; nothing binds the shared mDNS port.
// Each browse asks for the service types afresh and reports every service
// it can resolve to an address and port once.
//
// Answers come from anyone on the network: only those that match the
// current query, come from the local link and point at the local link are
// used, and what one browse keeps is bounded.
class MdnsBrowser : public QObject
{
    Q_OBJECT

public:
    struct Service {
        QString type;      // "_mavlink._udp.local."
        QString name;      // the instance name
        QString hostName;  // "vehicle.local."
        QHostAddress address;
        quint16 port = 0;
        QMap<QByteArray, QByteArray> attributes;
    };

    static constexpr quint16 mdnsPort = 5353;
    static QHostAddress mdnsGroup();

    // Service types as "_mavlink._udp.local."; queries go to the target,
    // which tests point at a responder of their own.
    MdnsBrowser(const QStringList& serviceTypes, const QHostAddress& target, quint16 targetPort,
                QObject* parent = nullptr);

    // Forgets what the previous browse found and asks again.
    void browse();

signals:
    void serviceAdded(const MdnsBrowser::Service& service);

private slots:
    void _readDatagrams();

private:
    using Subnet = QPair<QHostAddress, int>;

    void _send(const QList<DnsMessage::Question>& questions);
    void _handleDatagram(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort);
    void _keepRecords(const QList<DnsMessage::Record>& records);
    void _resolve();
    bool _resolveInstance(const DnsMessage::Record& pointer, Service& service);
    void _askOnce(const DnsMessage::Name& name, const QList<DnsMessage::RecordType>& types);
    const DnsMessage::Record* _findRecord(const DnsMessage::Name& name, DnsMessage::RecordType type) const;
    const DnsMessage::Record* _findLocalAddress(const DnsMessage::Name& host) const;
    bool _isOnLocalLink(const QHostAddress& address) const;
    bool _wasReported(const DnsMessage::Name& instance) const;

    // What one browse keeps, whatever the network sends.
    static constexpr int _maxRecords = 256;
    static constexpr int _maxServices = 16;
    static constexpr int _maxFollowUps = 32;

    QList<DnsMessage::Name> _serviceTypes;
    QHostAddress _target;
    quint16 _targetPort = 0;
    QUdpSocket* _socket = nullptr;
    bool _sendFailureLogged = false;

    // State of the current browse.
    bool _browsing = false;
    quint16 _queryId = 0;
    QList<Subnet> _localSubnets;
    QList<DnsMessage::Record> _records;
    QList<DnsMessage::Name> _reported;
    QList<DnsMessage::Name> _asked;
};

Q_DECLARE_METATYPE(MdnsBrowser::Service)
