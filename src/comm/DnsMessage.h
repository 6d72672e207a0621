#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>

// One DNS message in the wire format of RFC 1035 as multicast DNS uses it
// (RFC 6762): building a query, and reading an answer that came from an
// untrusted peer. Reading checks every length, count and compression pointer
// against the message, so a hostile packet gives an error and nothing else.
class DnsMessage
{
public:
    enum class RecordType : quint16 {
        A = 1,
        PTR = 12,
        TXT = 16,
        SRV = 33,
    };

    // A domain name as its labels, without the empty root label. Labels are
    // raw bytes: DNS-SD instance names may hold dots and any UTF-8 text.
    using Name = QList<QByteArray>;

    struct Question {
        Name name;
        RecordType type = RecordType::PTR;
    };

    // A resource record of class IN with one of the types above; what the
    // type does not use stays empty.
    struct Record {
        Name name;
        RecordType type = RecordType::A;
        quint32 ttl = 0;
        Name target;              // PTR: the instance; SRV: the host
        quint16 port = 0;         // SRV
        QHostAddress address;     // A
        QList<QByteArray> texts;  // TXT, as sent

        // The DNS-SD attributes of a TXT record (RFC 6763 section 6): "key"
        // or "key=value"; keys compare without case and the first of a key wins.
        QMap<QByteArray, QByteArray> attributes() const;
    };

    // RFC 6762 section 17: no multicast DNS message is larger.
    static constexpr int maxMessageBytes = 9000;

    quint16 id() const { return _id; }
    bool isResponse() const;
    // A standard query or response without error; mDNS ignores all others.
    bool isStandardNoError() const;
    const QList<Question>& questions() const { return _questions; }
    // Answer, authority and additional records in that order. Records of
    // other classes and types are skipped.
    const QList<Record>& records() const { return _records; }

    // False with a readable reason when the bytes are not a whole, sound
    // DNS message.
    bool parse(const QByteArray& datagram, QString& errorString);

    // Empty when a name cannot be written (a label over 63 bytes, a name
    // over 255).
    static QByteArray query(quint16 id, const QList<Question>& questions);

    // DNS compares names without regard to ASCII case.
    static bool sameName(const Name& first, const Name& second);
    // "label.label.", the fully qualified text form.
    static QString nameText(const Name& name);
    static Name nameFromText(const QString& text);

private:
    bool _read(const QByteArray& datagram, QString& errorString);

    quint16 _id = 0;
    quint16 _flags = 0;
    QList<Question> _questions;
    QList<Record> _records;
};
