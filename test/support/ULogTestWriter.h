#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

// Writes small ULog files for tests: the file header and then format,
// subscription and data messages in the order the test adds them.
class ULogTestWriter
{
public:
    ULogTestWriter();

    // A format message "name:fields".
    void addFormat(const QString& name, const QString& fields);
    void addSubscription(quint16 msgId, const QString& name, quint8 multiId = 0);
    void addData(quint16 msgId, const QByteArray& payload);
    // Any message, with a size field of the test's choosing.
    void addMessage(char type, const QByteArray& body, int declaredSize = -1);
    // Bytes that are no ULog message at all, e.g. before the header.
    void prepend(const QByteArray& bytes);

    const QByteArray& data() const { return _data; }

    // Appends a value in the little-endian layout of a ULog field.
    template<typename T>
    static void appendValue(QByteArray& payload, T value)
    {
        char bytes[sizeof(T)];
        qToLittleEndian(value, bytes);
        payload.append(bytes, int(sizeof(T)));
    }
    static void appendDouble(QByteArray& payload, double value);
    static void appendFloat(QByteArray& payload, float value);

private:
    QByteArray _data;
};
