/*
 * Answers DNS queries on a loopback UDP socket from a list of registered services, and remembers
 * each query so that tests can inspect it. _readQueries() passes every question to
 * _answerRecords(), which picks from the four records that serviceRecords() builds. Tests use the
 * same static builders to make answers of their own and send them with sendToQuerier(), which has
 * a destination only after a first query.
 */
#include "MdnsResponder.h"

#include "DnsPacket.h"

#include <QNetworkDatagram>

namespace {

// The type already ends with the root dot: "Vehicle" and "_mavlink._udp.local." give
// "Vehicle._mavlink._udp.local.".
QString instanceName(const MdnsResponder::Service& service)
{
    return service.instance + QLatin1Char('.') + service.type;
}

bool sameName(const DnsMessage::Name& name, const QString& text)
{
    return DnsMessage::sameName(name, DnsMessage::nameFromText(text));
}

} // namespace

MdnsResponder::MdnsResponder(QObject* parent)
    : QObject(parent)
{
    // Port 0 lets the system choose a free port, which port() then tells.
    _socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    connect(&_socket, &QUdpSocket::readyRead, this, &MdnsResponder::_readQueries);
}

void MdnsResponder::sendToQuerier(const QByteArray& bytes)
{
    _socket.writeDatagram(bytes, _querier, _querierPort);
}

QList<QByteArray> MdnsResponder::serviceRecords(const Service& service, quint32 ttl)
{
    using namespace DnsPacket;
    const QByteArray instance = name(instanceName(service));
    // A TXT record must hold at least one string, so a service without texts gets a single empty
    // one.
    const QList<QByteArray> texts = service.texts.isEmpty() ? QList<QByteArray>{QByteArray()} : service.texts;
    // _answerRecords() picks by position, and tests change the first or last entry, so the order
    // is fixed. The PTR goes without the cache-flush bit because many instances share the name of
    // a type.
    return {
        record(name(service.type), typePtr, instance, ttl),
        record(instance, typeSrv, srvData(service.port, name(service.host)), ttl, classIn | cacheFlush),
        record(instance, typeTxt, txtData(texts), ttl, classIn | cacheFlush),
        record(name(service.host), typeA, aData(service.address), ttl, classIn | cacheFlush),
    };
}

QByteArray MdnsResponder::response(quint16 id, const QList<QByteArray>& records, quint16 flags)
{
    return DnsPacket::header(id, flags, 0, static_cast<quint16>(records.size())) + records.join();
}

void MdnsResponder::_readQueries()
{
    // Reads until nothing is left, because one readyRead may stand for several datagrams.
    while (_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _socket.receiveDatagram();
        DnsMessage query;
        QString errorString;
        if (!query.parse(datagram.data(), errorString) || query.isResponse()) {
            continue;
        }
        // Stored before the reply, which sendToQuerier() addresses from these members.
        ++_queryCount;
        _lastQueryId = query.id();
        _querier = datagram.senderAddress();
        _querierPort = static_cast<quint16>(datagram.senderPort());
        _questions.append(query.questions());

        QList<QByteArray> records;
        QByteArray questions;
        for (const DnsMessage::Question& question : query.questions()) {
            records.append(_answerRecords(question));
            questions.append(DnsPacket::question(DnsPacket::name(DnsMessage::nameText(question.name)),
                                                 static_cast<quint16>(question.type)));
        }
        // With no match it stays silent, as multicast DNS responders do, instead of sending an
        // empty answer.
        if (!records.isEmpty()) {
            // A legacy unicast answer repeats the questions.
            sendToQuerier(DnsPacket::header(query.id(), DnsPacket::responseFlags,
                                            static_cast<quint16>(query.questions().size()),
                                            static_cast<quint16>(records.size())) +
                          questions + records.join());
        }
        // Emitted even when nothing was answered: tests without registered services wait for it
        // before sending their own answers.
        emit queryReceived();
    }
}

QList<QByteArray> MdnsResponder::_answerRecords(const DnsMessage::Question& question) const
{
    QList<QByteArray> records;
    for (const Service& service : _services) {
        const QList<QByteArray> all = serviceRecords(service);
        switch (question.type) {
        case DnsMessage::RecordType::PTR:
            if (sameName(question.name, service.type)) {
                // Position 0 alone is the PTR record.
                records.append(_answersComplete ? all : all.mid(0, 1));
            }
            break;
        case DnsMessage::RecordType::SRV:
            if (sameName(question.name, instanceName(service))) {
                records.append(all.at(1));
            }
            break;
        case DnsMessage::RecordType::TXT:
            if (sameName(question.name, instanceName(service))) {
                records.append(all.at(2));
            }
            break;
        case DnsMessage::RecordType::A:
            if (sameName(question.name, service.host)) {
                records.append(all.at(3));
            }
            break;
        }
    }
    return records;
}
