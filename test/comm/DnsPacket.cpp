/*
 * Writes DNS messages as plain byte strings, piece by piece. u16 and u32 put numbers in big-endian
 * order, and the other functions join their output into headers, names and records. A caller adds
 * the pieces up in wire order, header first.
 */
#include "DnsPacket.h"

#include <QStringList>
#include <QtEndian>

namespace DnsPacket {

QByteArray u16(quint16 value)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, sizeof(bytes));
}

QByteArray u32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, sizeof(bytes));
}

QByteArray header(quint16 id, quint16 flags, quint16 questions, quint16 answers, quint16 authorities,
                  quint16 additionals)
{
    return u16(id) + u16(flags) + u16(questions) + u16(answers) + u16(authorities) + u16(additionals);
}

QByteArray name(const QString& text)
{
    QByteArray bytes;
    // Skipping empty parts keeps the trailing dot of "a.local." from writing a zero length of its
    // own: the result is 1 'a' 5 'local' 0.
    for (const QString& label : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        const QByteArray utf8 = label.toUtf8();
        // The length counts UTF-8 bytes, not characters.
        bytes.append(static_cast<char>(utf8.size()));
        bytes.append(utf8);
    }
    bytes.append('\0');
    return bytes;
}

QByteArray pointer(int offset)
{
    // The two top bits mark a pointer, so offset 12, just behind the header, gives C0 0C.
    return u16(static_cast<quint16>(0xC000 | offset));
}

QByteArray question(const QByteArray& name, quint16 type, quint16 questionClass)
{
    return name + u16(type) + u16(questionClass);
}

QByteArray record(const QByteArray& name, quint16 type, const QByteArray& data, quint32 ttl, quint16 recordClass)
{
    return name + u16(type) + u16(recordClass) + u32(ttl) + u16(static_cast<quint16>(data.size())) + data;
}

QByteArray srvData(quint16 port, const QByteArray& target)
{
    // Priority and weight are both zero.
    return u16(0) + u16(0) + u16(port) + target;
}

QByteArray txtData(const QList<QByteArray>& texts)
{
    QByteArray bytes;
    for (const QByteArray& text : texts) {
        bytes.append(static_cast<char>(text.size()));
        bytes.append(text);
    }
    return bytes;
}

QByteArray aData(const QHostAddress& address)
{
    return u32(address.toIPv4Address());
}

} // namespace DnsPacket
