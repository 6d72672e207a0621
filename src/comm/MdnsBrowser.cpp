/*
 * Finds services on the local network by multicast DNS and pieces the answers together. A call to
 * browse() clears the state, picks a new query id and sends a PTR question for each service type;
 * before the first call incoming datagrams are dropped. Answers that pass the filters add to one
 * record list, and resolution runs again over that whole list, because the PTR, SRV and A records
 * of a service may come in different packets. What is still lacking is asked for under the same
 * id, and those answers take the same path.
 */
#include "MdnsBrowser.h"

#include "TavLoggingCategory.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QRandomGenerator>
#include <QUdpSocket>

TAV_LOGGING_CATEGORY(MdnsBrowserLog, "MdnsBrowserLog")

namespace {

const char* const mdnsGroupAddress = "224.0.0.251";
// RFC 6762 section 11: multicast DNS is sent with the largest hop limit.
constexpr int mdnsMulticastTtl = 255;

} // namespace

QHostAddress MdnsBrowser::mdnsGroup()
{
    return QHostAddress(QLatin1String(mdnsGroupAddress));
}

MdnsBrowser::MdnsBrowser(const QStringList& serviceTypes, const QHostAddress& target, quint16 targetPort,
                         QObject* parent)
    : QObject(parent)
    , _target(target)
    , _targetPort(targetPort)
    , _socket(new QUdpSocket(this))
{
    qRegisterMetaType<MdnsBrowser::Service>();
    for (const QString& type : serviceTypes) {
        _serviceTypes.append(DnsMessage::nameFromText(type));
    }
    // Port 0 lets the system pick a free port, which is where the answers come back.
    if (!_socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        qCWarning(MdnsBrowserLog) << "Unable to open a socket for mDNS queries:" << _socket->errorString();
    }
    // This follows the bind because Qt ignores socket options until a native socket exists. A
    // unicast target keeps the system's default.
    if (_target.isMulticast()) {
        _socket->setSocketOption(QAbstractSocket::MulticastTtlOption, mdnsMulticastTtl);
    }
    connect(_socket, &QUdpSocket::readyRead, this, &MdnsBrowser::_readDatagrams);
}

void MdnsBrowser::browse()
{
    _browsing = true;
    // A late answer to the previous browse carries the old id and is dropped, except for a chance
    // match of 1 in 65536, so it does not refill the lists cleared below.
    _queryId = static_cast<quint16>(QRandomGenerator::global()->generate());
    _records.clear();
    _reported.clear();
    _asked.clear();

    // RFC 6762 section 11: answers from beyond the local link are not ours.
    _localSubnets.clear();
    for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces()) {
        if (!(networkInterface.flags() & QNetworkInterface::IsUp)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                _localSubnets.append(Subnet(entry.ip(), entry.prefixLength()));
            }
        }
    }

    QList<DnsMessage::Question> questions;
    for (const DnsMessage::Name& type : qAsConst(_serviceTypes)) {
        questions.append({type, DnsMessage::RecordType::PTR});
    }
    _send(questions);
}

void MdnsBrowser::_send(const QList<DnsMessage::Question>& questions)
{
    const QByteArray query = DnsMessage::query(_queryId, questions);
    if (query.isEmpty()) {
        return;
    }
    // Without a route for multicast this fails every time: said once.
    if (_socket->writeDatagram(query, _target, _targetPort) < 0 && !_sendFailureLogged) {
        _sendFailureLogged = true;
        qCWarning(MdnsBrowserLog) << "Unable to send mDNS query to" << _target << _targetPort << ":"
                                  << _socket->errorString();
    }
}

void MdnsBrowser::_readDatagrams()
{
    while (_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _socket->receiveDatagram();
        if (datagram.isValid()) {
            _handleDatagram(datagram.data(), datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()));
        }
    }
}

void MdnsBrowser::_handleDatagram(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort)
{
    // RFC 6762 section 6.7: a responder answers a one-shot query from the
    // port it was sent to.
    if (!_browsing || senderPort != _targetPort || !_isOnLocalLink(sender)) {
        qCDebug(MdnsBrowserLog) << "Ignoring datagram from" << sender << senderPort;
        return;
    }
    DnsMessage message;
    QString errorString;
    if (!message.parse(datagram, errorString)) {
        qCDebug(MdnsBrowserLog) << "Ignoring malformed mDNS answer from" << sender << ":" << errorString;
        return;
    }
    if (!message.isResponse() || !message.isStandardNoError() || message.id() != _queryId) {
        qCDebug(MdnsBrowserLog) << "Ignoring mDNS message from" << sender << "that answers no query of ours";
        return;
    }
    _keepRecords(message.records());
    _resolve();
}

void MdnsBrowser::_keepRecords(const QList<DnsMessage::Record>& records)
{
    for (const DnsMessage::Record& record : records) {
        // Once 256 records are held, later ones are dropped until browse() empties the list.
        if (_records.size() >= _maxRecords) {
            return;
        }
        // A time to live of 0 announces that the record goes away.
        if (record.ttl > 0) {
            _records.append(record);
        }
    }
}

void MdnsBrowser::_resolve()
{
    // Services are collected first and emitted after the loop, because a receiver that calls
    // browse() from its slot clears _records, which must not happen while the list is being
    // walked.
    QList<Service> found;
    for (const DnsMessage::Record& record : qAsConst(_records)) {
        if (record.type != DnsMessage::RecordType::PTR) {
            continue;
        }
        for (const DnsMessage::Name& type : qAsConst(_serviceTypes)) {
            Service service;
            if (DnsMessage::sameName(record.name, type) && _resolveInstance(record, service)) {
                found.append(service);
            }
        }
    }
    // A receiver may drop this browser.
    const QPointer<MdnsBrowser> self(this);
    for (const Service& service : qAsConst(found)) {
        emit serviceAdded(service);
        if (!self) {
            return;
        }
    }
}

// Joins a PTR record with the SRV and A records it leads to and fills service only when both are
// there. False can also mean not yet: a missing record is asked for, and the next accepted answer
// runs this again.
bool MdnsBrowser::_resolveInstance(const DnsMessage::Record& pointer, Service& service)
{
    // RFC 6763 section 4.1: the instance is one label in front of the
    // service type it is listed under.
    const DnsMessage::Name& instance = pointer.target;
    // For the type _mavlink._udp.local an instance must have one label more, such as
    // Plane._mavlink._udp.local, and dropping its first label must give the type again. The size
    // check also guarantees that first() below has a label to return.
    if (instance.size() != pointer.name.size() + 1 || !DnsMessage::sameName(instance.mid(1), pointer.name) ||
        _wasReported(instance)) {
        return false;
    }
    // The pointer leads into _records and stays valid here because neither the lookups nor
    // _askOnce() change that list.
    const DnsMessage::Record* server = _findRecord(instance, DnsMessage::RecordType::SRV);
    if (!server) {
        _askOnce(instance, {DnsMessage::RecordType::SRV, DnsMessage::RecordType::TXT});
        return false;
    }
    if (server->port == 0) {
        return false;
    }
    const DnsMessage::Record* address = _findLocalAddress(server->target);
    if (!address) {
        _askOnce(server->target, {DnsMessage::RecordType::A});
        return false;
    }
    if (_reported.size() >= _maxServices) {
        return false;
    }
    // Noted at once, so a second PTR record for the same instance in this pass is turned away by
    // _wasReported().
    _reported.append(instance);

    service.type = DnsMessage::nameText(pointer.name);
    service.name = QString::fromUtf8(instance.first());
    service.hostName = DnsMessage::nameText(server->target);
    service.address = address->address;
    service.port = server->port;
    // TXT is optional: a service whose TXT record has not arrived is reported with empty
    // attributes rather than held back.
    if (const DnsMessage::Record* text = _findRecord(instance, DnsMessage::RecordType::TXT)) {
        service.attributes = text->attributes();
    }
    return true;
}

// Keeps repeated passes over the same incomplete records from sending the same question each time.
// Names are compared without their types, and at most 32 names are asked for in one browse.
void MdnsBrowser::_askOnce(const DnsMessage::Name& name, const QList<DnsMessage::RecordType>& types)
{
    for (const DnsMessage::Name& asked : qAsConst(_asked)) {
        if (DnsMessage::sameName(asked, name)) {
            return;
        }
    }
    if (_asked.size() >= _maxFollowUps) {
        return;
    }
    _asked.append(name);
    QList<DnsMessage::Question> questions;
    for (const DnsMessage::RecordType type : types) {
        questions.append({name, type});
    }
    _send(questions);
}

const DnsMessage::Record* MdnsBrowser::_findRecord(const DnsMessage::Name& name, DnsMessage::RecordType type) const
{
    for (const DnsMessage::Record& record : _records) {
        if (record.type == type && DnsMessage::sameName(record.name, name)) {
            return &record;
        }
    }
    return nullptr;
}

const DnsMessage::Record* MdnsBrowser::_findLocalAddress(const DnsMessage::Name& host) const
{
    // A peer may name any address; only one on the local link is a peer.
    for (const DnsMessage::Record& record : _records) {
        if (record.type == DnsMessage::RecordType::A && DnsMessage::sameName(record.name, host) &&
            _isOnLocalLink(record.address)) {
            return &record;
        }
    }
    return nullptr;
}

bool MdnsBrowser::_isOnLocalLink(const QHostAddress& address) const
{
    // Loopback passes before the subnets are tried, so a responder on the same machine is accepted
    // whatever interfaces are up.
    if (address.isLoopback()) {
        return true;
    }
    for (const Subnet& subnet : _localSubnets) {
        if (address.isInSubnet(subnet)) {
            return true;
        }
    }
    return false;
}

bool MdnsBrowser::_wasReported(const DnsMessage::Name& instance) const
{
    for (const DnsMessage::Name& reported : _reported) {
        if (DnsMessage::sameName(reported, instance)) {
            return true;
        }
    }
    return false;
}
