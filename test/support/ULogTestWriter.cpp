/*
 * Builds a ULog file in memory: the constructor writes the header, and the add methods append
 * messages through addMessage(), which frames each as size, type and body. Nothing checks that a
 * format or subscription precedes its data, so a test can also write broken files.
 */
#include "ULogTestWriter.h"

#include <cstring>

ULogTestWriter::ULogTestWriter()
{
    // Seven magic bytes, one version byte and the eight-byte time make a 16-byte header.
    _data = QByteArray("ULog\x01\x12\x35", 7);
    _data.append(char(1));                       // version
    appendValue<quint64>(_data, 1234567);        // start time, microseconds
}

void ULogTestWriter::addMessage(char type, const QByteArray& body, int declaredSize)
{
    // The size counts the body alone, without the three bytes of size and type.
    appendValue<quint16>(_data, quint16(declaredSize >= 0 ? declaredSize : body.size()));
    _data.append(type);
    _data.append(body);
}

void ULogTestWriter::addFormat(const QString& name, const QString& fields)
{
    addMessage('F', (name + QLatin1Char(':') + fields).toLatin1());
}

void ULogTestWriter::addSubscription(quint16 msgId, const QString& name, quint8 multiId)
{
    QByteArray body;
    body.append(char(multiId));
    appendValue<quint16>(body, msgId);
    body.append(name.toLatin1());
    addMessage('A', body);
}

void ULogTestWriter::addData(quint16 msgId, const QByteArray& payload)
{
    QByteArray body;
    appendValue<quint16>(body, msgId);
    body.append(payload);
    addMessage('D', body);
}

void ULogTestWriter::prepend(const QByteArray& bytes)
{
    _data.prepend(bytes);
}

void ULogTestWriter::appendDouble(QByteArray& payload, double value)
{
    quint64 bits;
    // Copying the bits into an integer lets appendValue() order the bytes without changing the
    // value.
    std::memcpy(&bits, &value, sizeof bits);
    appendValue(payload, bits);
}

void ULogTestWriter::appendFloat(QByteArray& payload, float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendValue(payload, bits);
}
