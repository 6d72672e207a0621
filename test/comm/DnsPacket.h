#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

// Raw DNS wire bytes for the mDNS tests, written without the code under
// test so that its reading is checked against an independent writer.
namespace DnsPacket {

constexpr quint16 typeA = 1;
constexpr quint16 typePtr = 12;
constexpr quint16 typeTxt = 16;
constexpr quint16 typeAaaa = 28;
constexpr quint16 typeSrv = 33;
constexpr quint16 classIn = 1;
constexpr quint16 cacheFlush = 0x8000;
// QR and AA: an authoritative answer.
constexpr quint16 responseFlags = 0x8400;

QByteArray u16(quint16 value);
QByteArray u32(quint32 value);
QByteArray header(quint16 id, quint16 flags, quint16 questions, quint16 answers, quint16 authorities = 0,
                  quint16 additionals = 0);
// "a.b.local." as length-prefixed labels and the root label.
QByteArray name(const QString& text);
// A compression pointer to an offset in the message.
QByteArray pointer(int offset);
QByteArray question(const QByteArray& name, quint16 type, quint16 questionClass = classIn);
QByteArray record(const QByteArray& name, quint16 type, const QByteArray& data, quint32 ttl = 120,
                  quint16 recordClass = classIn);
QByteArray srvData(quint16 port, const QByteArray& target);
QByteArray txtData(const QList<QByteArray>& texts);
QByteArray aData(const QHostAddress& address);

} // namespace DnsPacket
